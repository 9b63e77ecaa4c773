/*
 * Drives the main window through Qt Test as a user would, with clicks, keys, drops and answers to
 * modal boxes, then checks the frame list, its view, the preview and what the injected animation
 * maker receives. init gives each test a new shown window, and cleanup destroys it. The folder,
 * chooser and opener come from WindowTestBench and stand in for the file dialogs and the desktop.
 * AddThroughDialog waits for picture checks and thumbnails, so asserts see the settled state.
 * AnswerModals collects the message boxes a step raises; boxes matched by a filter such as
 * IsProgress go to the handler instead and are not counted.
 */
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/AboutDlg.h"
#include "ui/ArrowButtons.h"
#include "pipeline/OptionTexts.h"
#include "ui/ControlNumbers.h"
#include "ui/OptionsDlg.h"
#include "ui/LoomwickDlg.h"
#include "ui/PictureButton.h"

using namespace uitest;
using namespace control;

// Lets QFETCH and QTest::addColumn hold a DialogLanguage, since test data columns are stored as
// QVariant values.
Q_DECLARE_METATYPE(DialogLanguage)

namespace {

// The five commands that change the list. The make tests expect all five disabled while a build
// runs and enabled again afterwards, while Make and Help stay enabled.
constexpr int kEditingButtons[] = {kDeleteButton, kAddButton, kMoveLeftButton, kMoveRightButton, kRemoveAllButton};

// Returns null when the numbered control is not a QLineEdit, so a wrong number in a test crashes
// at the first use instead of reading some other widget.
QLineEdit* Field(const CLoomwickDlg& dialog, int number)
{
    return qobject_cast<QLineEdit*>(dialog.Control(number));
}

// Group boxes give their title and labels their text; any other control gives an empty string,
// which makes a wrong control number fail the comparison.
QString TextOf(const CLoomwickDlg& dialog, int number)
{
    QWidget* control = dialog.Control(number);
    if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    return {};
}

// Only the entries' file names, without their folders, so expanded GIF frames in a temporary
// folder compare by name alone.
QStringList FileNames(const FrameList& frames)
{
    QStringList names;
    for (const ImageEntry& entry : frames.Entries()) names << QString::fromStdString(entry.fileName);
    return names;
}

// Each entry's name with its own display time, as the list holds it and as the row shows it.
QStringList TimesInList(const FrameList& frames)
{
    // Each string reads as name=time, for example "B.png=250", so a list that lost or swapped a
    // time fails with both sides readable.
    QStringList times;
    for (const ImageEntry& entry : frames.Entries()) {
        times << QStringLiteral("%1=%2").arg(QString::fromStdString(entry.fileName)).arg(entry.displayTime);
    }
    return times;
}

// Builds the same name=time strings from the rows; a row with no time role gives -1, which is how
// the list writes entries without their own time, so the two lists compare equal.
QStringList TimesInView(const CFrameListView& view)
{
    QStringList times;
    for (int i = 0; i < view.count(); ++i) {
        const QVariant time = view.item(i)->data(CFrameListView::kDisplayTimeRole);
        times << QStringLiteral("%1=%2").arg(view.item(i)->text()).arg(time.isValid() ? time.toInt() : -1);
    }
    return times;
}

// Drops the thumbnail at `from` on the list at `point` (viewport coordinates), as a drag within the
// row delivers it.
void DropThumbnail(CFrameListView* view, int from, QPoint point)
{
    // The payload names the sending view by its address and the dragged row after a colon, for
    // example "…:1" for the second thumbnail, the form the view's own drags carry under
    // kEntryMimeType.
    QMimeData data;
    data.setData(QLatin1String(CFrameListView::kEntryMimeType),
                 QByteArray::number(reinterpret_cast<quintptr>(view)) + ':' + QByteArray::number(from));
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // The view must accept the enter, or Qt sends no move or drop to it and the later checks would
    // test nothing.
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(QPointF(point), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

// The state the move commands keep in step: names, thumbnails, highlight, current entry, preview.
struct RowState {
    QStringList names;
    QList<QRgb> thumbnails;
    int current;
    int highlighted;
    QRgb preview;
    // The defaulted comparison checks every field, so one QCOMPARE of two states covers order,
    // thumbnails, highlight, current entry and preview together.
    friend bool operator==(const RowState&, const RowState&) = default;
};

// Each name gets "|" and its row's text added, so a model and a view that disagree give a state
// unequal to a correct one. The view is expected to have as many rows as the list has entries.
RowState StateOf(const CLoomwickDlg& window)
{
    RowState state{FileNames(window.Frames()), {}, window.Frames().CurrentIndex(), window.ListView()->currentRow(),
                   MiddleColour(window.Preview()->Canvas()).rgb()};
    for (int i = 0; i < window.ListView()->count(); ++i) {
        state.thumbnails << MiddleColour(window.ListView()->Thumbnails().Image(i)).rgb();
        state.names[i] += QLatin1Char('|') + window.ListView()->item(i)->text();
    }
    return state;
}

}  // namespace

// Takes folder, chooser and opener from WindowTestBench privately; the tests set the chooser's
// answers before each command and read back what it and the opener were asked.
class WindowTest : public QObject, private WindowTestBench {
    Q_OBJECT

private:
    // Replaced by init and reset by cleanup, so no test sees a window, temporary frame files or
    // selection left over from another.
    std::unique_ptr<CLoomwickDlg> dialog;

    QString Picture(const QString& name, QColor colour) { return WritePicture(folder.filePath(name), colour); }

    // Returns void because QVERIFY and QTRY_VERIFY return from the function they are in. It waits
    // for both the picture checks and the thumbnails, because the preview and the row colours are
    // checked right after it.
    void AddThroughDialog(const QStringList& paths)
    {
        chooser.filesToOpen = paths;
        dialog->Button(kAddButton)->click();
        QVERIFY(WaitForPictureChecks(*dialog));
        QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending());
    }

    // Writes the texts without reading them back; they reach the settings only when a command such
    // as Make or an arrow reads the fields.
    void SetFields(const QString& time, const QString& width, const QString& height)
    {
        Field(*dialog, kDisplayTimeEdit)->setText(time);
        Field(*dialog, kWidthEdit)->setText(width);
        Field(*dialog, kHeightEdit)->setText(height);
    }

    // Clicks the up or down arrow of the arrow pair beside the display time field.
    void ClickArrow(bool up)
    {
        auto* arrows = qobject_cast<CArrowButtons*>(dialog->Control(kDisplayTimeArrows));
        QTest::mouseClick(up ? arrows->UpArrow() : arrows->DownArrow(), Qt::LeftButton);
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    // Waits for activation because key clicks and focus checks go to the active window.
    void init()
    {
        dialog = ShowNewWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

    void cleanup() { dialog.reset(); }

    // Only Chinese in China with the simplified script, or no script given, chooses Chinese;
    // Taiwan, Hong Kong, Singapore, the traditional script in China, English and the C locale all
    // choose English.
    void ChoosesLanguageOnlyForSimplifiedChineseInChina_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<DialogLanguage>("expected");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << DialogLanguage::Chinese;
        QTest::newRow("zh_Hans_CN") << QLocale("zh_Hans_CN") << DialogLanguage::Chinese;
        QTest::newRow("zh_TW") << QLocale(QLocale::Chinese, QLocale::Taiwan) << DialogLanguage::English;
        QTest::newRow("zh_HK") << QLocale(QLocale::Chinese, QLocale::HongKong) << DialogLanguage::English;
        QTest::newRow("zh_SG") << QLocale(QLocale::Chinese, QLocale::Singapore) << DialogLanguage::English;
        QTest::newRow("zh_Hant_CN") << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::China)
                                    << DialogLanguage::English;
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << DialogLanguage::English;
        QTest::newRow("C") << QLocale::c() << DialogLanguage::English;
    }

    void ChoosesLanguageOnlyForSimplifiedChineseInChina()
    {
        QFETCH(QLocale, locale);
        QFETCH(DialogLanguage, expected);
        QCOMPARE(ChooseLanguage(locale), expected);
    }

    // Each row lists the texts in the order of the arrays inside the test, six labels and seven
    // tooltips, so a missing string shifts every later comparison.
    void LabelsAndTooltipsInBothLanguages_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("labels");    // in the order of labelControls below
        QTest::addColumn<QStringList>("tooltips");  // in the order of buttons below
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                 << QStringList{"Display time", "Display time",
                                                "Display time '1' is 1/100 sec. if you enter 100,the frame will be "
                                                "displayed for 1 sec.",
                                                "Image Size", "Width", "Height"}
                                 << QStringList{"Add image files to list", "Delete a image file from list",
                                                "Left move", "Right move", "Remove All",
                                                "make a GIF animited file(.gif)", "Help"};
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China)
                                 << QStringList{"时间设置", "显示时间", "'1'个单位表示1/100秒,如果是100 则代表图片显示1秒钟",
                                                "图片大小设置", "宽度", "高度"}
                                 << QStringList{"添加图片文件到列表中", "从列表中移除当前的图片", "左移图片", "右移图片",
                                                "清空所有图片", "制做GIF动画文件(.gif)", "帮助"};
    }

    void LabelsAndTooltipsInBothLanguages()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, tooltips);
        // Built with the row's locale rather than taken from init, because the language is fixed
        // when the window is made.
        CLoomwickDlg window(locale);
        const int labelControls[] = {kDisplayTimeGroup, kDisplayTimeLabel, kDisplayTimeHint, kImageSizeGroup, kWidthLabel, kHeightLabel};
        for (int i = 0; i < 6; ++i) QCOMPARE(TextOf(window, labelControls[i]), labels[i]);
        const int buttons[] = {kAddButton, kDeleteButton, kMoveLeftButton, kMoveRightButton, kRemoveAllButton, kMakeButton, kHelpButton};
        for (int i = 0; i < 7; ++i) QCOMPARE(window.Button(buttons[i])->toolTip(), tooltips[i]);
        // The title is the same in both languages; the window menu speaks the window's language.
        QCOMPARE(window.windowTitle(), QStringLiteral("Brelvon"));
        // The About entry is the last action in the window menu; its text and accelerator change
        // with the language chosen at construction.
        QCOMPARE(window.SystemMenu()->actions().last()->text(),
                 window.Language() == DialogLanguage::Chinese ? QStringLiteral("关于 Brelvon(&A)...")
                                                              : QStringLiteral("&About Brelvon..."));
    }

    void WindowLayoutFollowsTheTemplate()
    {
        // The template's 692 x 616 and, below it, the strip of the preview panel (Play, size line):
        // the size the window opens at and the smallest it takes.
        QCOMPARE(dialog->size(), QSize(692, 648));
        QCOMPARE(dialog->minimumSize(), QSize(692, 648));
        QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(dialog->Control(kFrameList)->geometry(), QRect(5, 11, 417, 132));
        QCOMPARE(dialog->Control(kPreview)->geometry(), QRect(8, 192, 672, 404));
        QCOMPARE(dialog->Control(kDisplayTimeEdit)->geometry(), QRect(540, 20, 107, 24));
        // Picture buttons keep their template corner and take the size of their masks.
        QCOMPARE(dialog->Button(kAddButton)->geometry(), QRect(6, 154, 70, 24));
        QCOMPARE(dialog->Button(kMakeButton)->geometry(), QRect(525, 150, 90, 30));
        QCOMPARE(dialog->Button(kHelpButton)->geometry(), QRect(642, 166, 16, 16));
        // The Make mask covers 90 by 29 while the button is 30 high, and the Help mask leaves out
        // its top left corner, so clicks there miss the button.
        QCOMPARE(dialog->Button(kMakeButton)->mask().boundingRect(), QRect(0, 0, 90, 29));
        QVERIFY(!dialog->Button(kHelpButton)->mask().contains(QPoint(0, 0)));
    }

    void StartsWithDefaultsAndFocusInList()
    {
        // The defaults: a display time of 100, and 256 by 192 for the output size.
        QCOMPARE(Field(*dialog, kDisplayTimeEdit)->text(), QStringLiteral("100"));
        QCOMPARE(Field(*dialog, kWidthEdit)->text(), QStringLiteral("256"));
        QCOMPARE(Field(*dialog, kHeightEdit)->text(), QStringLiteral("192"));
        QCOMPARE(QApplication::focusWidget(), dialog->Control(kFrameList));
    }

    void TabOrderVisitsTheTabStops()
    {
        // Begins and ends on the list, so the last Tab also checks that the cycle wraps back to
        // the start. Controls carry their number as objectName, which the loop compares.
        const int order[] = {kFrameList, kDeleteButton, kAddButton, kMoveLeftButton, kMoveRightButton, kRemoveAllButton, kMakeButton, kDisplayTimeEdit, kWidthEdit, kHeightEdit, kHelpButton, kFrameList};
        dialog->Control(kFrameList)->setFocus();
        for (size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::number(order[i]));
        }
        // The arrows take no focus, which is why they are missing from the Tab cycle above.
        QCOMPARE(dialog->Control(kDisplayTimeArrows)->focusPolicy(), Qt::NoFocus);
    }

    // Return in the time field and Enter in the list must neither close the window nor raise a
    // box. The settings keep 100 while the field reads 5, because neither key reads the fields
    // back.
    void EnterDoesNothing()
    {
        Field(*dialog, kDisplayTimeEdit)->setFocus();
        Field(*dialog, kDisplayTimeEdit)->setText(QStringLiteral("5"));
        const auto seen = AnswerModals([&] {
            QTest::keyClick(Field(*dialog, kDisplayTimeEdit), Qt::Key_Return);
            QTest::keyClick(dialog->Control(kFrameList), Qt::Key_Enter);
        });
        QVERIFY(seen.isEmpty());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Settings().displayTime, 100);
    }

    // A three-frame GIF expands into three temporary files. Escape closes without asking and
    // removes the files and then the folder that held them.
    void EscapeClosesAtOnceAndDeletesFrameFiles()
    {
        AddThroughDialog({WriteAnimatedGif(folder.filePath("Esc.gif"), 3)});
        QCOMPARE(dialog->Frames().Count(), 3);
        const QStringList written = [&] {
            QStringList list;
            for (const std::string& path : dialog->TempFiles().Paths()) list << QString::fromStdString(path);
            return list;
        }();
        QCOMPARE(written.size(), 3);
        for (const QString& path : written) QVERIFY(QFileInfo::exists(path));
        const auto seen = AnswerModals([&] { QTest::keyClick(dialog->Control(kFrameList), Qt::Key_Escape); });
        QVERIFY(seen.isEmpty());
        QVERIFY(!dialog->isVisible());
        for (const QString& path : written) QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(written.first()).path()));
    }

    void TwelveFrameGifExpandsAndCloseLeavesNothing()
    {
        const QString loop = WriteAnimatedGif(folder.filePath("Loop.gif"), 12);
        AddThroughDialog({Picture("first.png", Qt::red), loop});
        QCOMPARE(chooser.lastOpenFilter, AddFilesFilter());
        QStringList expected{"first.png"};
        // A GIF's frames are named after it, from Loop_frame0.gif to Loop_frame11.gif, and follow
        // the pictures added before it.
        for (int j = 0; j < 12; ++j) expected << QStringLiteral("Loop_frame%1.gif").arg(j);
        QCOMPARE(FileNames(dialog->Frames()), expected);
        QCOMPARE(dialog->Frames().CurrentIndex(), 0);

        const std::string frameFolder = dialog->Frames().At(1).folder;
        // The frames live in a folder of their own, not beside the source GIF; each of the 12
        // shares it, and the list shows 1 + 12 = 13 rows with a thumbnail each.
        QVERIFY(QString::fromStdString(frameFolder) != folder.path() + "/");
        QCOMPARE(dialog->TempFiles().Paths().size(), size_t(12));
        for (int i = 1; i <= 12; ++i) {
            QCOMPARE(dialog->Frames().At(i).folder, frameFolder);
            QVERIFY(QFileInfo::exists(QString::fromStdString(dialog->Frames().FullPath(i))));
        }
        QCOMPARE(dialog->ListView()->count(), 13);
        QCOMPARE(dialog->ListView()->Thumbnails().ImageCount(), 13);

        const std::vector<std::string> written = dialog->TempFiles().Paths();
        // Closing the window, like Escape, must delete every frame file and their folder.
        dialog->close();
        for (const std::string& path : written) QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(frameFolder)));
    }

    // Adds to a list that already holds one picture, so the current entry can be checked against
    // the first new one rather than the first row.
    void AddMakesFirstNewEntryCurrentAndPlacesItems()
    {
        AddThroughDialog({Picture("a.png", Qt::red)});
        dialog->ListView()->setFocus();
        // Another name than a picture's is asked of ffprobe, which may take long enough for the box.
        const auto seen = AnswerModals(
            [&] {
                AddThroughDialog(
                    {Picture("b.bmp", Qt::green), Picture("skip.txt", Qt::gray), Picture("c.png", Qt::blue)});
            },
            IsProgress);
        QCOMPARE(FileNames(dialog->Frames()), (QStringList{"a.png", "b.bmp", "c.png"}));
        // skip.txt is left out, so the three chosen files add two entries. The current index 1 is
        // b.bmp, the first new one, not the last.
        QCOMPARE(seen.size(), 1);  // the skipped file is named, once, after the add
        QVERIFY2(seen[0].text.contains(QStringLiteral("skip.txt")), qPrintable(seen[0].text));
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        QCOMPARE(dialog->ListView()->currentRow(), 1);
        // Rows are laid out 112 pixels apart from x = 16, so the positions are 16, 128 and 240.
        for (int i = 0; i < 3; ++i) QCOMPARE(dialog->ListView()->ItemPosition(i).x(), 16 + 112 * i);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::green));
        QCOMPARE(dialog->focusWidget(), dialog->Control(kFrameList));  // where focus returns after the message

        // An empty choice stands for a cancelled open box; the add must change neither the count
        // nor the current entry.
        chooser.filesToOpen.clear();  // cancelled
        dialog->Button(kAddButton)->click();
        QCOMPARE(dialog->Frames().Count(), 3);
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
    }

    // The two local files are added in the order they were dropped, not by name, and the web
    // address is left out without a message.
    void DroppedFilesAreAddedInOrder()
    {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(Picture("drop2.png", Qt::blue)), QUrl::fromLocalFile(Picture("drop1.png", Qt::red)),
                       QUrl(QStringLiteral("https://example.invalid/x.png"))});
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &drop);
        QCOMPARE(FileNames(dialog->Frames()), (QStringList{"drop2.png", "drop1.png"}));
        QCOMPARE(dialog->ListView()->count(), 2);
        // A drop adds directly and never opens the file chooser.
        QCOMPARE(chooser.openCalls, 0);
        // Deleted only after both events, because the events hold the pointer and do not own it.
        delete data;
    }

    // verifyRow checks after each command that the model, the row texts, the positions, the
    // highlight and the preview colour agree.
    void EditingButtonsKeepListViewAndPreviewInStep()
    {
        AddThroughDialog({Picture("A.png", Qt::red), Picture("B.png", Qt::green), Picture("C.png", Qt::blue),
                          Picture("D.png", Qt::yellow)});
        auto colourOf = [&](int i) { return MiddleColour(dialog->ListView()->Thumbnails().Image(i)); };
        auto verifyRow = [&](const QStringList& names) {
            QCOMPARE(FileNames(dialog->Frames()), names);
            for (int i = 0; i < names.size(); ++i) {
                QCOMPARE(dialog->ListView()->item(i)->text(), names[i]);
                QCOMPARE(dialog->ListView()->ItemPosition(i).x(), 16 + 112 * i);
            }
            QCOMPARE(dialog->ListView()->currentRow(), dialog->Frames().CurrentIndex());
            QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), colourOf(dialog->Frames().CurrentIndex()));
        };

        // A double click on move left is two moves: A travels to the end, then one place back.
        // Through the window, as the window system delivers it: press, release, press as a double
        // click, release.
        CPictureButton* moveLeft = dialog->Button(kMoveLeftButton);
        QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {},
                           moveLeft->mapTo(dialog.get(), moveLeft->rect().center()));
        // Move left on the first entry trades it with the last: A B C D becomes D B C A. The
        // second click moves A one place left to D B A C, and A stays current at index 2.
        verifyRow({"D.png", "B.png", "A.png", "C.png"});
        QCOMPARE(colourOf(0), QColor(Qt::yellow));
        QCOMPARE(dialog->Frames().CurrentIndex(), 2);

        dialog->Button(kMoveRightButton)->click();
        verifyRow({"D.png", "B.png", "C.png", "A.png"});
        // A is now last, so Move right trades it with D at the front, which gives back A B C D
        // with index 0 current.
        dialog->Button(kMoveRightButton)->click();  // from the last place it trades with the first
        verifyRow({"A.png", "B.png", "C.png", "D.png"});
        QCOMPARE(dialog->Frames().CurrentIndex(), 0);

        // Deleting the current first entry keeps index 0, so B becomes current and the preview
        // shows green.
        dialog->Button(kDeleteButton)->click();
        verifyRow({"B.png", "C.png", "D.png"});
        QCOMPARE(colourOf(0), QColor(Qt::green));

        // The Delete key in the list runs the same command.
        QTest::keyClick(dialog->Control(kFrameList), Qt::Key_Right);
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        QTest::keyClick(dialog->Control(kFrameList), Qt::Key_Delete);
        verifyRow({"B.png", "D.png"});
        // Deleting C at index 1 of B C D leaves the current index at 0 (B), not at D, which took
        // C's place.
        QCOMPARE(dialog->Frames().CurrentIndex(), 0);

        QTest::keyClick(dialog->Control(kFrameList), Qt::Key_Right);
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        dialog->Button(kRemoveAllButton)->click();
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);  // kept while the list is empty; the add sets it
        QCOMPARE(dialog->Frames().Count(), 0);
        QCOMPARE(dialog->ListView()->count(), 0);
        QCOMPARE(dialog->ListView()->Thumbnails().ImageCount(), 0);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), dialog->Preview()->palette().color(QPalette::Window));

        AddThroughDialog({Picture("E.png", Qt::magenta)});
        QCOMPARE(dialog->ListView()->ItemPosition(0).x(), 16);
        QCOMPARE(dialog->Frames().CurrentIndex(), 0);
    }

    // Every key that moves the highlight moves the current entry with it, so the preview and the
    // editing commands act on the highlighted entry.
    void KeysThatMoveTheHighlightSelectItsEntry()
    {
        // Covers every navigation key the view handles, checking after each that the current entry
        // and the preview follow the highlighted row.
        AddThroughDialog({Picture("A.png", Qt::red), Picture("B.png", Qt::green), Picture("C.png", Qt::blue),
                          Picture("D.png", Qt::yellow)});
        QListWidget* view = dialog->ListView();
        view->setFocus();
        auto verifyInStep = [&] {
            QCOMPARE(dialog->Frames().CurrentIndex(), view->currentRow());
            QCOMPARE(MiddleColour(dialog->Preview()->Canvas()),
                     MiddleColour(dialog->ListView()->Thumbnails().Image(view->currentRow())));
        };
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(dialog->Frames().CurrentIndex(), 3);
        verifyInStep();
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(dialog->Frames().CurrentIndex(), 0);
        verifyInStep();
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Up}) {
            QTest::keyClick(view, key);
            verifyInStep();
        }
        QTest::keyClick(view, Qt::Key_End);
        // End then Delete removes D, which shows Delete acts on the entry that the key made
        // current.
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(FileNames(dialog->Frames()), (QStringList{"A.png", "B.png", "C.png"}));
    }

    // The chooser changes the working folder while its open box is up; the add must put back the
    // folder it had before.
    void WorkingFolderSavedBeforeTheOpenDialogIsRestored()
    {
        const QString working = QDir::currentPath();
        QTemporaryDir elsewhere;
        chooser.whileOpen = [&] { QDir::setCurrent(elsewhere.path()); };
        AddThroughDialog({Picture("w.png", Qt::red)});
        QCOMPARE(QDir::currentPath(), working);
        QDir::setCurrent(working);
    }

    // One long GIF is one file, yet its expansion shows the progress box, which cancels it.
    void OneLongGifShowsProgressAndCancels()
    {
        // 4000 frames of 48 by 36 take long enough to expand that the progress box appears, though
        // only one file is added.
        const QString longGif = WriteAnimatedGif(folder.filePath("Long.gif"), 4000, 48, 36);
        chooser.filesToOpen = {Picture("before.png", Qt::red), longGif};
        QString label;
        // The handler keeps the label text before cancelling, since the box is gone afterwards.
        const auto seen = AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress, [&](QWidget* box) {
            auto* progress = qobject_cast<QProgressDialog*>(box);
            label = progress->labelText();
            progress->cancel();
        });
        QVERIFY(seen.isEmpty());
        QVERIFY2(label.contains(QStringLiteral("Long.gif")), qPrintable(label));
        // A cancel drops the whole GIF; the picture added before it in the same choice stays.
        QCOMPARE(FileNames(dialog->Frames()), QStringList{"before.png"});
        QCOMPARE(dialog->ListView()->count(), 1);
    }

    void ClickInListSelectsEntry()
    {
        AddThroughDialog({Picture("A.png", Qt::red), Picture("B.png", Qt::green)});
        QListWidget* view = dialog->ListView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(1)).center());
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::green));
        // A click near the top right of the viewport hits no row and leaves the current entry
        // unchanged.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 4, 4));
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
    }

    // The fields are read in order (time, width, height) and the first bad one stops the read; the
    // last two columns give the settings that were left behind.
    void ReadBackFailuresWarnAndSelectTheField_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("field");
        QTest::addColumn<QStringList>("warningHas");
        QTest::addColumn<int>("displayTime");  // what the read-back left in the settings
        QTest::addColumn<int>("height");
        QTest::newRow("empty time") << QStringList{"", "256", "192"} << kDisplayTimeEdit << QStringList{"Display time: "} << 100 << 192;
        // Width 7 is below 8 and fails first, so the warning gives the range 8 to 65535 and the
        // height of 9999 never reaches the settings (192 stays), while 50 for the time was already
        // stored.
        QTest::newRow("width 7") << QStringList{"50", "7", "9999"} << kWidthEdit << QStringList{"Width: ", "8", "65535"} << 50 << 192;
        // -5 is a number, so the settings are expected to hold -5 even though the warning gives
        // the range 1 to 65535.
        QTest::newRow("time -5") << QStringList{"-5", "256", "192"} << kDisplayTimeEdit << QStringList{"Display time: ", "1", "65535"} << -5 << 192;
        // "+5" reads as 5 and "300px" as its leading 300, while "abc" has no digits, so the height
        // fails and keeps 192.
        QTest::newRow("height letters") << QStringList{"+5", "300px", "abc"} << kHeightEdit << QStringList{"Height: "} << 5 << 192;
    }

    void ReadBackFailuresWarnAndSelectTheField()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, field);
        QFETCH(QStringList, warningHas);
        QFETCH(int, displayTime);
        QFETCH(int, height);
        AddThroughDialog({Picture("one.png", Qt::red)});
        SetFields(texts[0], texts[1], texts[2]);
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("test_window"));
        for (const QString& part : warningHas) QVERIFY2(seen[0].text.contains(part), qPrintable(seen[0].text));
        QCOMPARE(chooser.saveCalls, 0);
        QCOMPARE(dialog->focusWidget(), dialog->Control(field));
        // The whole text is selected, so typing replaces it; an empty field has nothing to select.
        QLineEdit* failed = Field(*dialog, field);
        // The selection check is skipped for an empty field, which has nothing to select.
        if (!failed->text().isEmpty()) {
            QCOMPARE(failed->selectionStart(), 0);
            QCOMPARE(failed->selectedText(), failed->text());
        }
        QCOMPARE(dialog->Settings().displayTime, displayTime);
        QCOMPARE(dialog->Settings().outputHeight, height);
        // A failed read leaves the editing buttons enabled, as they were before Make was clicked.
        for (int number : kEditingButtons) QVERIFY(dialog->Button(number)->isEnabled());
    }

    void ArrowsStepByOneAndRewriteFields()
    {
        // 65535 stays 65535 after the up arrow, so the step stops at the top of the range. The
        // click also rewrites the width field in the form it was read, "300".
        SetFields("65535", "300px", "192");
        ClickArrow(true);
        QCOMPARE(Field(*dialog, kDisplayTimeEdit)->text(), QStringLiteral("65535"));
        QCOMPARE(Field(*dialog, kWidthEdit)->text(), QStringLiteral("300"));
        SetFields("1", "256", "192");
        // From 1 the down arrow stays at 1, the lower end; two ups then give 3.
        ClickArrow(false);
        QCOMPARE(dialog->Settings().displayTime, 1);
        ClickArrow(true);
        ClickArrow(true);
        QCOMPARE(Field(*dialog, kDisplayTimeEdit)->text(), QStringLiteral("3"));

        SetFields("40", "300px", "abc");
        // When the height cannot be read there is one warning and nothing is stepped or rewritten:
        // the time stays 40, the width keeps "300px" and focus goes to the bad field.
        const auto seen = AnswerModals([&] { ClickArrow(true); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(dialog->Settings().displayTime, 40);  // read, not stepped
        QCOMPARE(Field(*dialog, kWidthEdit)->text(), QStringLiteral("300px"));
        QCOMPARE(dialog->focusWidget(), dialog->Control(kHeightEdit));
    }

    void HeldArrowWarnsOnceForABadField()
    {
        SetFields("40", "256", "abc");
        auto* arrows = qobject_cast<CArrowButtons*>(dialog->Control(kDisplayTimeArrows));
        const auto seen = AnswerModals([&] {
            QTest::mousePress(arrows->UpArrow(), Qt::LeftButton);
            // The wait lets the arrow repeat several times; each repeat meets the same bad height,
            // yet only one warning may appear.
            QTest::qWait(1200);  // long enough for the arrow to start repeating
            QTest::mouseRelease(arrows->UpArrow(), Qt::LeftButton);
        });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(dialog->Settings().displayTime, 40);
    }

    void EmptyListAsksForFiles()
    {
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, QStringLiteral("Please add image files to list"));
        QCOMPARE(seen[0].title, QStringLiteral("test_window"));
        QCOMPARE(chooser.saveCalls, 0);
    }

    // The maker stub records only the format it receives, so each save name checks the suffix
    // mapping alone.
    void TheSavedNamePicksTheFormat()
    {
        AddThroughDialog({Picture("f1.png", Qt::red)});
        std::vector<OutputFormat> received;
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                      const MakeProgress&, const MakeOptions& options) {
            received.push_back(options.format);
            return MakeResult::Done();
        });
        // The suffix picks the format without regard to case, so ".PNG" gives animated PNG. The
        // format set in the options stays GIF.
        for (const char* name : {"a.webp", "a.PNG", "a.mp4", "a.webm", "a.gif"}) {
            chooser.fileToSave = folder.filePath(QString::fromLatin1(name));
            AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        }
        QCOMPARE(received, (std::vector<OutputFormat>{OutputFormat::Webp, OutputFormat::Apng, OutputFormat::Mp4,
                                                      OutputFormat::Webm, OutputFormat::Gif}));
        // The options the user set stay as they were.
        QCOMPARE(dialog->Options().format, OutputFormat::Gif);

        // ".jpg" matches no output format, so one message lists the accepted suffixes, ".webp"
        // among them, and the maker is not called; the list stays at five.
        chooser.fileToSave = folder.filePath("a.jpg");
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(".webp"), qPrintable(seen[0].text));
        QCOMPARE(received.size(), size_t{5});
    }

    void MakeRunsOffTheWindowWithButtonsDisabled()
    {
        AddThroughDialog({Picture("m1.png", Qt::red), Picture("m2.png", Qt::blue)});
        SetFields("25", "64", "48");
        chooser.fileToSave = folder.filePath("made.gif");
        // The maker blocks on the semaphore until the progress handler releases it. Were the maker
        // on the GUI thread, the box could never show and the test would hang, so passing shows
        // the build runs elsewhere.
        QSemaphore release;
        std::vector<ImageEntry> receivedEntries;
        AnimationSettings receivedSettings;
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                                      const std::string& target, const MakeProgress& progress, const MakeOptions&) {
            receivedEntries = entries;
            receivedSettings = settings;
            progress(1, 2);
            release.acquire();
            progress(2, 2);
            // A wrong target turns into a failure message, which the empty list of seen messages
            // below rules out.
            return target == chooser.fileToSave.toStdString() ? MakeResult::Done() : MakeResult::Failed({}, "wrong target");
        });
        QList<bool> enabledDuring;
        bool sawProgress = false;
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress, [&](QWidget*) {
            // The handler may run again while the box stays up; only the first run records and
            // releases.
            if (sawProgress) return;
            sawProgress = true;
            for (int number : kEditingButtons) enabledDuring << dialog->Button(number)->isEnabled();
            enabledDuring << dialog->Button(kMakeButton)->isEnabled() << dialog->Button(kHelpButton)->isEnabled();
            release.release();
        });
        QVERIFY(seen.isEmpty());
        QVERIFY(sawProgress);
        // Five editing buttons disabled, then Make and Help still enabled, in the order they were
        // appended.
        QCOMPARE(enabledDuring, (QList<bool>{false, false, false, false, false, true, true}));
        for (int number : kEditingButtons) {
            QVERIFY(dialog->Button(number)->isEnabled());
            QCOMPARE(dialog->Button(number)->CurrentPicture(), ButtonPicture::Normal);
        }
        QCOMPARE(chooser.lastSaveFilter, QString::fromLatin1(kAnimationFileFilter));
        QCOMPARE(chooser.lastSuffix, QStringLiteral("gif"));
        QCOMPARE(receivedEntries, dialog->Frames().Entries());
        QCOMPARE(receivedSettings.displayTime, 25);
        QCOMPARE(receivedSettings.outputWidth, 64);
        QCOMPARE(receivedSettings.outputHeight, 48);
        QCOMPARE(opener.opened, QStringList{chooser.fileToSave});
    }

    void DisabledButtonsShowTheirGreyPicture()
    {
        dialog->SetAnimationMaker([](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                     const MakeProgress&, const MakeOptions&) {
            // The pause keeps the build running long enough for the progress box to appear and for
            // the handler to read the buttons.
            QThread::msleep(200);
            return MakeResult::Done();
        });
        AddThroughDialog({Picture("g.png", Qt::red)});
        chooser.fileToSave = folder.filePath("grey.gif");
        QList<ButtonPicture> during;
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress, [&](QWidget*) {
            if (during.isEmpty()) {
                for (int number : kEditingButtons) during << dialog->Button(number)->CurrentPicture();
            }
        });
        QCOMPARE(during, QList<ButtonPicture>(5, ButtonPicture::Disabled));
    }

    void CancelledMakeShowsAndOpensNothing()
    {
        AddThroughDialog({Picture("c1.png", Qt::red)});
        chooser.fileToSave = folder.filePath("cancelled.gif");
        // Atomic because the maker writes it on its own thread and the test reads it here.
        std::atomic<bool> askedToStop{false};
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                      const MakeProgress& progress, const MakeOptions&) {
            // Polls progress for up to 2000 times 5 ms, about ten seconds; once a stop is asked
            // progress returns false and the maker returns Cancelled.
            for (int i = 0; i < 2000; ++i) {
                if (!progress(0, 1)) {
                    askedToStop = true;
                    return MakeResult::Cancelled();
                }
                QThread::msleep(5);
            }
            return MakeResult::Done();
        });
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress, [&](QWidget* box) {
            // Escape asks for the stop; the box stays until the build has stopped.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QVERIFY(askedToStop);
        QVERIFY(seen.isEmpty());
        QVERIFY(opener.opened.isEmpty());
        for (int number : kEditingButtons) QVERIFY(dialog->Button(number)->isEnabled());
    }

    void FailedMakeNamesFileAndReason()
    {
        AddThroughDialog({Picture("f1.png", Qt::red)});
        chooser.fileToSave = folder.filePath("failed.gif");
        dialog->SetAnimationMaker([](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                     const MakeProgress&, const MakeOptions&) {
            // The failure names a file by a full path; the message is expected to show its name
            // followed by the reason, together with the target name.
            return MakeResult::Failed("/somewhere/f1.png", "the file is not a picture");
        });
        // On a slow machine the progress box may show before the run ends; only the message counts.
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].text.contains(QStringLiteral("failed.gif")));
        QVERIFY(seen[0].text.contains(QStringLiteral("f1.png: the file is not a picture")));
        QVERIFY(opener.opened.isEmpty());
        for (int number : kEditingButtons) QVERIFY(dialog->Button(number)->isEnabled());
    }

    // Uses the window's own maker, with PNG, BMP and TIFF sources scaled to 32 by 24, and checks
    // the output by its six-byte GIF89a signature.
    void RealMakeWritesTheAnimationAndOpensIt()
    {
        AddThroughDialog({Picture("r1.png", Qt::red), Picture("r2.bmp", Qt::blue), Picture("r3.tif", Qt::green)});
        SetFields("100", "32", "24");
        chooser.fileToSave = folder.filePath("real.gif");
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QVERIFY2(seen.isEmpty(), seen.isEmpty() ? "" : qPrintable(seen[0].text));
        QFile made(chooser.fileToSave);
        QVERIFY(made.open(QIODevice::ReadOnly));
        QCOMPARE(made.read(6), QByteArray("GIF89a"));
        QCOMPARE(opener.opened, QStringList{chooser.fileToSave});
    }

    void HelpButtonOpensOnlyAnExistingPageAndF1Always()
    {
        const QString page = CLoomwickDlg::HelpPagePath();
        // The page lies at Help/Help.htm beside the executable. The test deletes it and its folder
        // to start from nothing.
        QCOMPARE(page, QCoreApplication::applicationDirPath() + QStringLiteral("/Help/Help.htm"));
        const QDir executableFolder(QCoreApplication::applicationDirPath());
        QFile::remove(page);
        executableFolder.rmdir(QStringLiteral("Help"));
        QVERIFY(!executableFolder.exists(QStringLiteral("Help")));
        // The button opens only a page that exists, while F1 asks the opener for the path even
        // when it is missing.
        dialog->Button(kHelpButton)->click();
        QVERIFY(opener.opened.isEmpty());
        QTest::keyClick(dialog.get(), Qt::Key_F1);
        QCOMPARE(opener.opened, QStringList{page});

        // The folder alone is not the page.
        QVERIFY(executableFolder.mkpath(QStringLiteral("Help")));
        dialog->Button(kHelpButton)->click();
        QCOMPARE(opener.opened, QStringList{page});

        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // With an empty file present the button opens the page, the second entry in the list.
        dialog->Button(kHelpButton)->click();
        QCOMPARE(opener.opened, (QStringList{page, page}));
        QFile::remove(page);
        QDir(QCoreApplication::applicationDirPath()).rmdir(QStringLiteral("Help"));
    }

    void AboutMenuOnlyOnTheBackground()
    {
        // Reads whether the menu appeared and then hides it, so each call starts with the menu
        // hidden.
        auto rightClickAt = [&](QPoint at) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog->mapToGlobal(at));
            QApplication::sendEvent(dialog.get(), &event);
            const bool shown = dialog->SystemMenu()->isVisible();
            dialog->SystemMenu()->hide();
            return shown;
        };
        // Three pixels in from the bottom right corner no control lies, so the click lands on the
        // window's background.
        QVERIFY(rightClickAt(QPoint(dialog->width() - 3, dialog->height() - 3)));  // bare background
        QVERIFY(!rightClickAt(dialog->Control(kPreview)->geometry().center()));
        // Alt+Space opens the same menu from the keyboard.
        QTest::keyClick(dialog.get(), Qt::Key_Space, Qt::AltModifier);
        QVERIFY(dialog->SystemMenu()->isVisible());
        dialog->SystemMenu()->hide();
    }

    void AboutBoxClosesWithOkEnterAndEscape()
    {
        // Key 0 stands for clicking the OK button; the other two close the box by key. F1 is
        // pressed first each time and must call the help callback.
        for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            bool helped = false;
            CAboutDlg about(dialog.get(), [&] { helped = true; });
            QCOMPARE(about.windowTitle(), QStringLiteral("About Brelvon"));
            QVERIFY(about.findChild<QLabel*>() != nullptr);
            // Runs after exec has started its loop. If the box never becomes active, done(-1) ends
            // the exec so the test goes on and fails on helped.
            QTimer::singleShot(0, &about, [&] {
                // A dialog shares activation with its parent, so ask which window really has it.
                if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &about; })) return about.done(-1);
                QTest::keyClick(&about, Qt::Key_F1);
                if (key == 0) about.findChild<QPushButton*>()->click();
                else QTest::keyClick(&about, Qt::Key(key));
            });
            about.exec();
            QVERIFY(helped);
            QVERIFY(!about.isVisible());
        }
    }

    // QtNameFilters breaks the filter strings into the list form Qt's file dialogs take, with one
    // entry for each description and its patterns.
    void FilterStringsBecomeQtFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("images") << QString::fromLatin1(kImageFilesFilter)
                                << QStringList{"Image file (*.bmp *.jpg *.jpeg *.jpe *.gif *.tif *.tiff *.png)", "all Files (*)"};
        QTest::newRow("animation") << QString::fromLatin1(kAnimationFileFilter)
                                   << QStringList{"GIF animited File (*.gif)", "Animated WebP (*.webp)",
                                                  "Animated PNG (*.png *.apng)", "MP4 video (*.mp4)", "WebM video (*.webm)"};
    }

    void FilterStringsBecomeQtFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }

    void AboutAnswersToCommandsSixteenToThirtyOne()
    {
        const QList<QAction*> actions = dialog->SystemMenu()->actions();
        QVERIFY(actions.size() >= 2);
        QVERIFY(actions[actions.size() - 2]->isSeparator());
        // 16 and 31 are the ends of the range and 17 a step inside; each opens the About box. 32
        // is the first value past the end and opens nothing.
        for (int command : {16, 17, 31}) {
            const auto seen = AnswerModals([&] { dialog->SystemCommand(command); });
            QCOMPARE(seen.size(), 1);
            QCOMPARE(seen[0].title, QStringLiteral("About Brelvon"));
        }
        const auto seen = AnswerModals([&] { dialog->SystemCommand(32); });
        QVERIFY(seen.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    // Files the add rules leave out are named once per add, each with its reason; the others are added.
    void SkippedFilesAreNamedOnceWithTheirReasons()
    {
        // A .gif name with text inside, so it passes a check by name and must be refused when it
        // is read.
        QFile notGif(folder.filePath("notes.gif"));
        QVERIFY(notGif.open(QIODevice::WriteOnly));
        notGif.write("plain text, not a picture");
        notGif.close();
        // Three pictures with accepted suffixes, then a name without a suffix, a missing file and
        // the text posing as a GIF.
        chooser.filesToOpen = {Picture("photo.jpeg", Qt::red), Picture("kept.png", Qt::green),
                               Picture("scan.tiff", Qt::blue), folder.filePath("typed name"),
                               folder.filePath("gone.gif"), notGif.fileName()};
        const auto seen = AnswerModals(
            [&] {
                dialog->Button(kAddButton)->click();
                WaitForPictureChecks(*dialog);
            },
            IsProgress);
        QCOMPARE(FileNames(dialog->Frames()), (QStringList{"photo.jpeg", "kept.png", "scan.tiff"}));
        QCOMPARE(seen.size(), 1);
        const QString& text = seen[0].text;
        for (const char* name : {"typed name", "gone.gif", "notes.gif"}) {
            QVERIFY2(text.contains(QString::fromUtf8(name)), qPrintable(text));
        }
        for (const char* name : {"photo.jpeg", "kept.png", "scan.tiff"}) {
            QVERIFY2(!text.contains(QString::fromUtf8(name)), qPrintable(text));
        }
        // Each reason appears: the not-an-image text and the system's message for a missing file
        // (ENOENT) from strerror.
        QVERIFY2(text.contains(QString::fromLatin1(kNotAnImageName)), qPrintable(text));
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(text));

        // Nothing left out: no message.
        const auto none = AnswerModals([&] { AddThroughDialog({Picture("more.png", Qt::blue)}); });
        QVERIFY(none.isEmpty());
    }

    // Without a program to open the animation or the help page, the window says so and shows the path.
    void FailedOpensAreReportedWithThePath()
    {
        // With no launcher, opening the made file fails; the opener still records the attempt, and
        // the window names the path in a message.
        opener.launcherPresent = false;
        AddThroughDialog({Picture("o1.png", Qt::red)});
        chooser.fileToSave = folder.filePath("unopened.gif");
        dialog->SetAnimationMaker([](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string& target,
                                     const MakeProgress&, const MakeOptions&) {
            QFile file(QString::fromStdString(target));
            if (!file.open(QIODevice::WriteOnly)) return MakeResult::Failed(target, "cannot write");
            file.write(QByteArray(3000, 'x'));
            return MakeResult::Done();
        });
        auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QDir::toNativeSeparators(chooser.fileToSave)), qPrintable(seen[0].text));
        // 3000 bytes written is 3000 / 1024 = 2.93 KB, shown as 2.9 KB.
        QVERIFY2(seen[0].text.contains(QStringLiteral("(2.9 KB)")), qPrintable(seen[0].text));
        QCOMPARE(opener.opened, QStringList{chooser.fileToSave});

        dialog->activateWindow();  // back from the message box
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        seen = AnswerModals([&] { QTest::keyClick(dialog.get(), Qt::Key_F1); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QDir::toNativeSeparators(CLoomwickDlg::HelpPagePath())), qPrintable(seen[0].text));

        opener.launcherPresent = true;
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        seen = AnswerModals([&] { QTest::keyClick(dialog.get(), Qt::Key_F1); });
        QVERIFY(seen.isEmpty());
        // The animation, the failed F1, then the F1 that worked: three requests in all.
        QCOMPARE(opener.opened.size(), 3);  // the animation, then the page twice
    }

    void TitleTellsTheSizeOfTheFileWritten()
    {
        AddThroughDialog({Picture("s1.png", Qt::red), Picture("s2.png", Qt::blue)});
        SetFields("10", "32", "24");
        chooser.fileToSave = folder.filePath("sized.gif");
        const auto seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QVERIFY(seen.isEmpty());
        const qint64 size = QFileInfo(chooser.fileToSave).size();
        QVERIFY(size > 0);
        const QString title = dialog->windowTitle();
        QVERIFY2(title.startsWith(QStringLiteral("Brelvon")), qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("sized.gif")), qPrintable(title));
        // In the units of --max-size (K = 1024), as the options and the size line write them.
        const RoundedByteSize rounded = RoundByteSize(static_cast<uint64_t>(size));
        QVERIFY(rounded.unit != ByteUnit::Bytes);
        const QString expected = QStringLiteral("%1 %2").arg(QString::fromStdString(rounded.number),
                                                               rounded.unit == ByteUnit::KB ? "KB" : "MB");
        QVERIFY2(title.endsWith(expected), qPrintable(title + " / " + expected));
    }

    // The save box opens where the last animation went (remembered between runs), else beside the
    // first picture, named after it.
    void SaveBoxProposesTheFirstPicturesNameAndRemembersTheFolder()
    {
        // The first picture sits in its own subfolder, so the proposal can be told apart from the
        // bench folder.
        const QString pictures = folder.filePath("pictures");
        QDir().mkpath(pictures);
        AddThroughDialog({WritePicture(pictures + "/Holiday 1.png", Qt::red), Picture("second.png", Qt::blue)});
        dialog->SetAnimationMaker([](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                     const MakeProgress&, const MakeOptions&) { return MakeResult::Done(); });
        chooser.fileToSave.clear();
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        // With nothing remembered yet, the proposal is the first picture's folder and its name
        // with .gif in place of .png, the space kept.
        QCOMPARE(chooser.lastProposedPath, pictures + "/Holiday 1.gif");

        const QString elsewhere = folder.filePath("made");
        QDir().mkpath(elsewhere);
        chooser.fileToSave = elsewhere + "/mine.gif";
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        // The first make saves into the made folder; the second shows its proposal, now that
        // folder with the first picture's name.
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(chooser.lastProposedPath, elsewhere + "/Holiday 1.gif");

        // A new window (a new run) still opens there.
        dialog.reset();
        // A new window, with nothing carried over but the stored settings, still proposes the made
        // folder, now named after its own first picture.
        dialog = std::make_unique<CLoomwickDlg>(QLocale(QLocale::English, QLocale::UnitedStates));
        dialog->SetFileChooser(&chooser);
        dialog->SetDocumentOpener(&opener);
        AddThroughDialog({Picture("third.png", Qt::green)});
        chooser.fileToSave.clear();
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(chooser.lastProposedPath, elsewhere + "/third.gif");
    }

    // An entry's own display time stays with its picture through every edit, and the make gets it.
    void EntryDisplayTimeSurvivesMoveDeleteAndDrag()
    {
        // Each entry may hold its own time, and the list and the view must show the same times
        // after each edit.
        AddThroughDialog({Picture("A.png", Qt::red), Picture("B.png", Qt::green), Picture("C.png", Qt::blue),
                          Picture("D.png", Qt::yellow)});
        auto isAsk = [](QWidget* modal) { return qobject_cast<QInputDialog*>(modal) != nullptr; };
        auto answer = [](int time) {
            return [time](QWidget* modal) {
                auto* ask = qobject_cast<QInputDialog*>(modal);
                ask->setIntValue(time);
                ask->accept();
            };
        };
        // By the context menu of B, and by a double click on C.
        CFrameListView* view = dialog->ListView();
        dialog->ShowEntryMenu(1, view->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        // The menu's first action sets an own time and the second returns the entry to the common
        // time; the second is disabled until the entry has an own time.
        QAction* ownTime = dialog->EntryMenu()->actions().value(0);
        QVERIFY(ownTime);
        QVERIFY(!dialog->EntryMenu()->actions().value(1)->isEnabled());  // B has no own time yet
        dialog->EntryMenu()->hide();
        // The ask box is answered with 250 for B, and the double click on C with 7; the double
        // click also makes C current.
        AnswerModals([&] { ownTime->trigger(); }, isAsk, answer(250));
        AnswerModals([&] {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(2)).center());
        }, isAsk, answer(7));
        QCOMPARE(dialog->Frames().CurrentIndex(), 2);
        QStringList expected{"A.png=-1", "B.png=250", "C.png=7", "D.png=-1"};
        QCOMPARE(TimesInList(dialog->Frames()), expected);
        QCOMPARE(TimesInView(*view), expected);

        dialog->Button(kMoveRightButton)->click();  // C and D trade places
        expected = QStringList{"A.png=-1", "B.png=250", "D.png=-1", "C.png=7"};
        QCOMPARE(TimesInList(dialog->Frames()), expected);
        QCOMPARE(TimesInView(*view), expected);

        // Dragging B from index 1 onto the last place gives A D C B: the others close up and B
        // carries its 250 along.
        DropThumbnail(view, 1, view->visualItemRect(view->item(3)).center());  // B onto C's place
        expected = QStringList{"A.png=-1", "D.png=-1", "C.png=7", "B.png=250"};
        QCOMPARE(TimesInList(dialog->Frames()), expected);
        QCOMPARE(TimesInView(*view), expected);

        QTest::keyClick(view, Qt::Key_Home);
        // Home makes A current, so Delete removes A and every later entry keeps its time.
        dialog->Button(kDeleteButton)->click();
        expected = QStringList{"D.png=-1", "C.png=7", "B.png=250"};
        QCOMPARE(TimesInList(dialog->Frames()), expected);
        QCOMPARE(TimesInView(*view), expected);

        // Back to the common time from the menu.
        dialog->ShowEntryMenu(1, view->mapToGlobal(QPoint(10, 10)));
        QAction* common = dialog->EntryMenu()->actions().value(1);
        QVERIFY(common->isEnabled());
        dialog->EntryMenu()->hide();
        // C goes back to the common time and shows -1 again, while B keeps 250.
        common->trigger();
        expected = QStringList{"D.png=-1", "C.png=-1", "B.png=250"};
        QCOMPARE(TimesInView(*view), expected);

        std::vector<ImageEntry> received;
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>& entries, const AnimationSettings&,
                                      const std::string&, const MakeProgress&, const MakeOptions&) {
            received = entries;
            return MakeResult::Done();
        });
        chooser.fileToSave = folder.filePath("timed.gif");
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(received.size(), size_t(3));
        // D never had an own time, so the make receives the common marker for it and 250 for B.
        QCOMPARE(received[0].displayTime, ImageEntry::kCommonDisplayTime);
        QCOMPARE(received[2].displayTime, 250);
    }

    // What the options dialog leaves reaches the make, and a new window remembers it.
    void OptionsDialogChoicesReachTheMakeAndAreRemembered()
    {
        // A new settings folder gives the exact road with level 0 and stretch fitting.
        QCOMPARE(dialog->Options().quality.level, 0);  // nothing chosen yet: the exact road
        QCOMPARE(dialog->Options().fit, FitMode::Stretch);
        {
            std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
            // Written before the window is made, because the window reads the store at
            // construction; the value must reach the make unchanged.
            store->setValue(QStringLiteral("make/background"), 0x336699);  // as a colour choice leaves it
        }
        dialog = std::make_unique<CLoomwickDlg>(QLocale(QLocale::English, QLocale::UnitedStates));
        dialog->SetFileChooser(&chooser);
        dialog->SetDocumentOpener(&opener);
        dialog->show();
        QVERIFY(dialog->OptionsButton()->isVisible());
        QCOMPARE(dialog->OptionsButton()->focusPolicy(), Qt::NoFocus);

        bool sawOptions = false;
        AnswerModals([&] { dialog->OptionsButton()->click(); },
                     [](QWidget* modal) { return qobject_cast<COptionsDlg*>(modal) != nullptr; },
                     [&](QWidget* modal) {
                         if (sawOptions) return;
                         sawOptions = true;
                         // The dialog's controls are found by objectName; checking "quality"
                         // enables the level and the limit, which are then set to 60 and 500 KB.
                         auto* fit = modal->findChild<QComboBox*>(QStringLiteral("fit"));
                         fit->setCurrentIndex(fit->findData(static_cast<int>(FitMode::Contain)));
                         modal->findChild<QRadioButton*>(QStringLiteral("quality"))->setChecked(true);
                         modal->findChild<QSpinBox*>(QStringLiteral("level"))->setValue(60);
                         modal->findChild<QCheckBox*>(QStringLiteral("limit"))->setChecked(true);
                         modal->findChild<QSpinBox*>(QStringLiteral("limitKilobytes"))->setValue(500);
                         qobject_cast<QDialog*>(modal)->accept();
                     });
        QVERIFY(sawOptions);

        MakeOptions received;
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                      const MakeProgress&, const MakeOptions& options) {
            received = options;
            return MakeResult::Done();
        });
        AddThroughDialog({Picture("opt.png", Qt::red)});
        chooser.fileToSave = folder.filePath("options.gif");
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(received.fit, FitMode::Contain);
        QCOMPARE(received.background, 0x336699u);
        QCOMPARE(received.quality.level, 60);
        // The limit is entered in kilobytes of 1024 bytes: 500 × 1024 = 512000 bytes.
        QCOMPARE(received.quality.maxFileBytes, uint64_t(500) * 1024);

        // A separate window made now reads back the choices the accepted dialog stored.
        CLoomwickDlg next(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(next.Options().fit, FitMode::Contain);
        QCOMPARE(next.Options().quality.level, 60);
        QCOMPARE(next.Options().quality.maxFileBytes, uint64_t(500) * 1024);

        // Cancel keeps what was there; the exact road again clears level and limit.
        AnswerModals([&] { next.ShowOptionsDialog(); });
        QCOMPARE(next.Options().quality.level, 60);
        // Built from the stored options; checking "exact" clears both the level and the limit and
        // keeps the fit.
        COptionsDlg exact(next.Options());
        exact.findChild<QRadioButton*>(QStringLiteral("exact"))->setChecked(true);
        QCOMPARE(exact.Options().quality.level, 0);
        QCOMPARE(exact.Options().quality.maxFileBytes, uint64_t(0));
        QCOMPARE(exact.Options().fit, FitMode::Contain);
    }

    // Each stored value is unusable in its own way: a fit out of range, a background that is text,
    // a level of 101, and a limit with no quality level to go with it.
    void StoredOptionsOutOfRangeReadAsDefaults()
    {
        std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
        store->setValue(QStringLiteral("make/fit"), 7);
        store->setValue(QStringLiteral("make/background"), QStringLiteral("green"));
        store->setValue(QStringLiteral("make/qualityLevel"), 101);
        store->setValue(QStringLiteral("make/maxFileBytes"), 4096);
        const MakeOptions read = LoadMakeOptions(*store);
        QCOMPARE(read.fit, FitMode::Stretch);
        QCOMPARE(read.background, 0u);
        QCOMPARE(read.quality.level, 0);
        // A limit of 4096 is dropped because the level read back as 0, the exact road.
        QCOMPARE(read.quality.maxFileBytes, uint64_t(0));  // a limit only on the quality road
    }

    // Dragging a thumbnail to its neighbour's place ends as the move command does.
    void DragReorderMatchesTheMoveCommands()
    {
        // Two windows get the same four pictures; one uses the move command and the other a drop,
        // and their states must come out equal.
        const QStringList pictures{Picture("A.png", Qt::red), Picture("B.png", Qt::green), Picture("C.png", Qt::blue),
                                   Picture("D.png", Qt::yellow)};
        AddThroughDialog(pictures);
        CLoomwickDlg dragged(QLocale(QLocale::English, QLocale::UnitedStates));
        dragged.show();
        dragged.AddPaths(pictures);
        QTRY_VERIFY(!dragged.ListView()->ThumbnailsPending());

        // C current; move right, and drag C onto D.
        QTest::mouseClick(dialog->ListView()->viewport(), Qt::LeftButton, {},
                          dialog->ListView()->visualItemRect(dialog->ListView()->item(2)).center());
        dialog->Button(kMoveRightButton)->click();
        CFrameListView* view = dragged.ListView();
        // Dropping C (index 2) on D's place has to match Move right on C, which gives A B D C with
        // index 3 current.
        DropThumbnail(view, 2, view->visualItemRect(view->item(3)).center());
        QCOMPARE(StateOf(dragged), StateOf(*dialog));
        QCOMPARE(dragged.Frames().CurrentIndex(), 3);

        // A dragged to the far end: the others close up, A current and in the preview.
        DropThumbnail(view, 0, QPoint(view->viewport()->width() - 2, 20));
        // Dropped two pixels from the right edge, past the last row, A goes to the end and B D C
        // close up in front of it.
        QCOMPARE(FileNames(dragged.Frames()), (QStringList{"B.png", "D.png", "C.png", "A.png"}));
        const RowState state = StateOf(dragged);
        QCOMPARE(state.current, 3);
        QCOMPARE(state.highlighted, 3);
        QCOMPARE(QColor(state.preview), QColor(Qt::red));
        QCOMPARE(QColor(state.thumbnails[3]), QColor(Qt::red));
        QCOMPARE(QColor(state.thumbnails[0]), QColor(Qt::green));
        for (int i = 0; i < 4; ++i) QCOMPARE(view->ItemPosition(i).x(), 16 + 112 * i);

        // Files dropped on the row still go to the window's add command.
        auto* files = new QMimeData;
        // A file drop lands over row 1 yet is added at the end, as the add command does, not at
        // the drop point.
        files->setUrls({QUrl::fromLocalFile(Picture("dropped.png", Qt::cyan))});
        const QPoint at = view->visualItemRect(view->item(1)).center();
        QDragEnterEvent enter(at, Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        delete files;
        QCOMPARE(dragged.Frames().Count(), 5);
        QCOMPARE(FileNames(dragged.Frames()).last(), QStringLiteral("dropped.png"));
    }

    // A thousand photographs: every entry is there when the add returns, the thumbnails fill in from
    // worker threads, and the event loop keeps turning throughout.
    void ThousandEntriesAddWhileTheWindowKeepsAnswering()
    {
        // A timer firing every 2 ms records the longest gap between its runs, which measures how
        // long the event loop was held up while the add and the thumbnails ran.
        constexpr int kCount = 1000;
        QTemporaryDir photos;
        QStringList paths;
        const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::white};
        for (int i = 0; i < kCount; ++i) {
            // Zero padding, as in photo0007.jpg, keeps the name order equal to the index order,
            // and the seven colours repeat so each thumbnail's colour is known from its index.
            paths << WritePicture(photos.filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
                                  palette[i % 7], 160, 120);
        }
        QElapsedTimer sinceTurn;
        qint64 longestGap = 0;
        QTimer turns;
        turns.setInterval(2);
        connect(&turns, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTurn.restart());
        });
        int countWhenAdded = -1;
        bool pendingWhenAdded = false;
        sinceTurn.start();
        turns.start();
        // The add runs from the event loop, so the gaps it causes are timed; the count and the
        // pending flag are taken as soon as AddPaths returns.
        QTimer::singleShot(0, [&] {
            dialog->AddPaths(paths);
            countWhenAdded = dialog->Frames().Count();
            pendingWhenAdded = dialog->ListView()->ThumbnailsPending();
        });
        QTRY_COMPARE(countWhenAdded, kCount);
        // While thumbnails still come in, the list answers to keys.
        QTest::keyClick(dialog->ListView(), Qt::Key_End);
        QCOMPARE(dialog->Frames().CurrentIndex(), kCount - 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->ListView()->ThumbnailsPending(), 120000);
        QTest::qWait(50);  // the turns after the last wait count too
        turns.stop();
        qInfo("longest gap between event-loop turns: %lld ms (thumbnails still pending when the add returned: %d)",
              longestGap, pendingWhenAdded);
        // Passes only if no turn of the loop was held up for two seconds or more during the whole
        // add.
        QVERIFY2(longestGap < 2000, qPrintable(QString::number(longestGap)));
        // The thumbnails come after the add: it did not make them itself.
        QVERIFY(pendingWhenAdded);
        const ThumbnailList& thumbnails = dialog->ListView()->Thumbnails();
        QCOMPARE(thumbnails.ImageCount(), kCount);
        for (int i = 0; i < kCount; ++i) {
            // 160 by 120 pictures give 96 by 72 thumbnails, both scaled by 0.6, so the 4:3 shape
            // is kept.
            QCOMPARE(thumbnails.Image(i).size(), QSize(96, 72));
            const QColor middle = MiddleColour(thumbnails.Image(i));
            const QColor expected = palette[i % 7];
            // JPEG changes the colours slightly, so red and blue may each be off by up to 23;
            // green is not compared.
            QVERIFY2(std::abs(middle.red() - expected.red()) < 24 && std::abs(middle.blue() - expected.blue()) < 24,
                     qPrintable(QString::number(i)));
        }
    }

    void CommandLineFilesAreAddedAsIfChosen()
    {
        const QString working = QDir::currentPath();
        // Relative arguments are resolved against the working folder, so the test moves into the
        // bench folder and moves back afterwards.
        QVERIFY(QDir::setCurrent(folder.path()));
        Picture("cl1.png", Qt::red);
        Picture("cl4.jpeg", Qt::gray);
        // A folder adds its pictures in name order.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("seq")));
        // s10 sorts before s2 as plain text, but the expected list has s2 first, so the folder's
        // pictures come in number-aware name order.
        Picture("seq/s10.png", Qt::blue);
        Picture("seq/s2.png", Qt::red);
        const QStringList arguments{"brelvon", "cl1.png", Picture("cl2.bmp", Qt::green),
                                    QUrl::fromLocalFile(Picture("cl3.png", Qt::blue)).toString(), "cl4.jpeg", "seq",
                                    "cl5.txt"};
        // The first argument, the program name, is dropped. Relative names become absolute paths,
        // the file URL becomes its path, and the folder and the .txt are passed on for the add to
        // handle.
        QCOMPARE(CLoomwickDlg::PathsFromCommandLine(arguments),
                 (QStringList{folder.filePath("cl1.png"), folder.filePath("cl2.bmp"), folder.filePath("cl3.png"),
                              folder.filePath("cl4.jpeg"), folder.filePath("seq"), folder.filePath("cl5.txt")}));
        const auto seen = AnswerModals([&] {
            dialog->AddCommandLineFiles(arguments);
            QTRY_COMPARE(dialog->Frames().Count(), 6);
            // The extra wait lets the message about cl5.txt appear before AnswerModals returns, so
            // it is counted.
            QTest::qWait(50);
        });
        QDir::setCurrent(working);
        QCOMPARE(FileNames(dialog->Frames()),
                 (QStringList{"cl1.png", "cl2.bmp", "cl3.png", "cl4.jpeg", "s2.png", "s10.png"}));
        QCOMPARE(seen.size(), 1);  // cl5.txt, named
        QVERIFY(seen[0].text.contains(QStringLiteral("cl5.txt")));
        QCOMPARE(chooser.openCalls, 0);
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
