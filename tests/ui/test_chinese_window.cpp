#include <thread>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "ui/AboutDlg.h"
#include "ui/ClipImportDlg.h"
#include "ui/ControlNumbers.h"
#include "ui/DesktopServices.h"
#include "ui/LoomwickDlg.h"
#include "ui/MakeFailure.h"
#include "ui/OptionsDlg.h"
#include "ui/PictureButton.h"
#include "ui/PreviewPanel.h"
#include "ui/Resources.h"
#include "video/ClipProbe.h"

using namespace uitest;
using namespace control;

namespace {

// The English words left in `text` once the file names and the names that stay Latin in Chinese
// (the program, the formats, the units, the programs video needs) are taken out. Paths and the
// patterns of file types are file names too.
QStringList EnglishWords(QString text, const QStringList& fileNames = {})
{
    for (const QString& name : fileNames) text.remove(name);
    static const QRegularExpression kept(
        QStringLiteral("\\b(Brelvon|GIF|WebP|APNG|PNG|MP4|WebM|KB|MB|GB|ffmpeg|ffprobe|HTML|Alt|Ctrl|Shift|Esc|Del)\\b"));
    text.remove(kept);
    static const QRegularExpression paths(QStringLiteral("(^|\\s)/\\S*|\\*|\\.\\w+"));
    text.remove(paths);
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (auto match = word.globalMatch(text); match.hasNext();) words << match.next().captured();
    return words;
}

QString PlainText(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Every text a user can read in `root` as it stands: its title, and of each child that is shown
// the label, caption, group title, list entries, field affixes and tooltip, the headers of views
// and the entries of menus. The entries of item views are file names and are left out.
QStringList ReadableTexts(QWidget* root)
{
    QStringList texts{root->windowTitle(), root->toolTip()};
    if (auto* box = qobject_cast<QMessageBox*>(root)) texts << box->text() << box->informativeText();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) continue;
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << PlainText(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            texts << spin->prefix() << spin->suffix() << spin->specialValueText();
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
            texts << spin->prefix() << spin->suffix() << spin->specialValueText();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts << field->placeholderText();
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->model()) {
                for (int i = 0; i < header->count(); ++i)
                    texts << header->model()->headerData(i, header->orientation()).toString();
            }
        }
    }
    for (QAction* action : root->findChildren<QAction*>()) texts << action->text() << action->toolTip();
    texts.removeAll(QString());
    return texts;
}

// The English words of every readable text of `root`, each with the text it was found in.
QStringList EnglishIn(QWidget* root, const QStringList& fileNames = {})
{
    QStringList found;
    // The caption of every box is the program file's name.
    const QStringList names = QStringList(fileNames) << ApplicationTitle();
    for (const QString& text : ReadableTexts(root)) {
        const QStringList words = EnglishWords(text, names);
        if (!words.isEmpty()) found << words.join(QLatin1Char(' ')) + QStringLiteral(" in \"") + text + QLatin1Char('"');
    }
    return found;
}

#define VERIFY_NO_ENGLISH(root, ...)                                       \
    do {                                                                   \
        const QStringList english = EnglishIn(root, ##__VA_ARGS__);        \
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n')))); \
    } while (false)

// An answerer's wait for a modal of one kind: looks at it once with `look`, then closes it.
template <class Modal>
std::function<void(QWidget*)> LookThenClose(const std::function<void(Modal*)>& look, int& looked)
{
    return [look, &looked](QWidget* modal) {
        auto* wanted = qobject_cast<Modal*>(modal);
        if (!wanted) return;
        ++looked;
        look(wanted);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->done(0);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    };
}

}  // namespace

class ChineseWindowTest : public QObject, private WindowTestBench {
    Q_OBJECT

private:
    std::unique_ptr<CLoomwickDlg> dialog;

    // A new window, which reads the remembered options.
    void OpenWindow()
    {
        dialog.reset();
        dialog = ShowWindow(chooser, opener, QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    void init()
    {
        ResetSettings();
        chooser = FakeChooser();
        OpenWindow();
    }

    void cleanup() { dialog.reset(); }

    // Qt's own buttons, the window menu and the About box speak Chinese.
    void QtTextsTheMenuAndTheAboutBox()
    {
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(EnglishWords(box.button(QMessageBox::Yes)->text()).isEmpty(), qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY2(EnglishWords(box.button(QMessageBox::No)->text()).isEmpty(), qPrintable(box.button(QMessageBox::No)->text()));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QVERIFY(EnglishWords(buttons.button(QDialogButtonBox::Cancel)->text()).isEmpty());

        for (QAction* action : dialog->SystemMenu()->actions()) {
            QVERIFY2(EnglishWords(action->text()).isEmpty(), qPrintable(action->text()));
        }
        CAboutDlg about(dialog.get(), {});
        QVERIFY2(EnglishWords(about.windowTitle()).isEmpty(), qPrintable(about.windowTitle()));
        for (QWidget* child : about.findChildren<QWidget*>()) {
            const QString text = child->property("text").toString();
            QVERIFY2(EnglishWords(text).isEmpty(), qPrintable(text));
        }
    }

    // The messages of the add and of a field, the core's reasons among them, keep to Chinese but
    // for the file names.
    void MessagesWithReasonsFromTheCore()
    {
        QFile text(folder.filePath("notes.jpg"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
        text.close();
        chooser.filesToOpen = {WritePicture(folder.filePath("good.png"), Qt::red), folder.filePath("notes.jpg"),
                               folder.filePath("missing.png")};
        QList<SeenModal> seen = AnswerModals(
            [&] {
                dialog->Button(kAddButton)->click();
                WaitForPictureChecks(*dialog);
            },
            IsProgress);
        QCOMPARE(seen.size(), 1);
        const QStringList names = {QDir::toNativeSeparators(folder.path()), QStringLiteral("notes.jpg"),
                                   QStringLiteral("missing.png")};
        QVERIFY2(EnglishWords(seen[0].text, names).isEmpty(),
                 qPrintable(EnglishWords(seen[0].text, names).join(' ') + " in " + seen[0].text));
        QVERIFY(seen[0].text.contains(QStringLiteral("notes.jpg")));

        qobject_cast<QLineEdit*>(dialog->Control(kWidthEdit))->setText(QStringLiteral("7"));
        seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(EnglishWords(seen[0].text).isEmpty(), qPrintable(seen[0].text));
        QVERIFY(seen[0].text.contains(QStringLiteral("宽度")));
    }

    // The window as it stands with pictures, its entry menu, and the empty list's message.
    void TheWindowAndItsEntryMenu()
    {
        QList<SeenModal> seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(EnglishWords(seen[0].text).isEmpty(), qPrintable(seen[0].text));

        chooser.filesToOpen = {WritePicture(folder.filePath("first.png"), Qt::red),
                               WritePicture(folder.filePath("second.png"), Qt::blue)};
        AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress);
        QCOMPARE(dialog->ListView()->count(), 2);
        VERIFY_NO_ENGLISH(dialog.get(), {"first.png", "second.png"});
        emit dialog->ListView()->ContextMenuAt(0, dialog->mapToGlobal(QPoint(20, 20)));
        QVERIFY(dialog->EntryMenu());
        QVERIFY(!dialog->EntryMenu()->actions().isEmpty());
        VERIFY_NO_ENGLISH(dialog->EntryMenu());
        dialog->EntryMenu()->close();

        // The line under the preview names a remembered crop.
        MakeOptions cropped;
        cropped.shape.crop = CropSpec{CropSpec::Unit::Pixels, 120, 80, 10, 20};
        const QString active = CPreviewPanel::ActiveOptionsText(cropped, SizeEstimate{});
        QVERIFY2(!active.isEmpty() && EnglishWords(active).isEmpty(), qPrintable(active));
    }

    // The options dialog as it shows each type, with the exact and the quality road, and the
    // colour dialog of its background.
    void TheOptionsDialogOfEveryType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        for (OutputFormat type : {OutputFormat::Gif, OutputFormat::Webp, OutputFormat::Apng, OutputFormat::Mp4,
                                  OutputFormat::Webm}) {
            const QByteArray name = QByteArray::fromStdString(FormatText(type));
            QTest::newRow(name + " exact") << static_cast<int>(type) << 0;
            QTest::newRow(name + " quality") << static_cast<int>(type) << 70;
        }
    }

    void TheOptionsDialogOfEveryType()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        MakeOptions options;
        options.fit = FitMode::Contain;  // the background colour is chosen for padding
        options.quality.level = level;
        options.quality.maxFileBytes = level > 0 ? 500 * 1024 : 0;
        COptionsDlg options_(options, dialog.get(), static_cast<OutputFormat>(type));
        options_.show();
        VERIFY_NO_ENGLISH(&options_);

        auto* background = options_.findChild<QPushButton*>(QStringLiteral("background"));
        if (!background) {
            for (QPushButton* button : options_.findChildren<QPushButton*>()) {
                if (button->isVisible() && button->text().contains(QStringLiteral("颜色"))) background = button;
            }
        }
        QVERIFY(background);
        int looked = 0;
        AnswerModals([&] { background->click(); }, [](QWidget*) { return true; },
                     LookThenClose<QColorDialog>([](QColorDialog* colours) { VERIFY_NO_ENGLISH(colours); }, looked));
        QCOMPARE(looked, 1);
    }

    // The box of a running make, while it runs and while it stops.
    void TheMakeProgressBox()
    {
        chooser.filesToOpen = {WritePicture(folder.filePath("first.png"), Qt::red)};
        AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress);
        chooser.fileToSave = folder.filePath("made.gif");
        std::atomic<bool> stopAsked = false;
        dialog->SetAnimationMaker([&](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                      const MakeProgress& progress, const MakeOptions&) {
            // Stands still on its first frame until the box asks it to stop.
            for (int i = 0; i < 2000 && progress(0, 1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stopAsked = true;
            return MakeResult::Cancelled();
        });
        int looked = 0;
        QString stopping;
        const QList<SeenModal> seen = AnswerModals(
            [&] { dialog->Button(kMakeButton)->click(); }, [](QWidget*) { return true; },
            LookThenClose<QProgressDialog>(
                [&](QProgressDialog* progress) {
                    VERIFY_NO_ENGLISH(progress, {"made.gif"});
                    QVERIFY(progress->labelText().contains(QStringLiteral("made.gif")));
                },
                looked));
        QCOMPARE(looked, 1);
        QVERIFY(stopAsked);
        QVERIFY(seen.isEmpty());
    }

    // Makes that fail, in the window: the box says what and why in Chinese, the file names
    // aside, and keeps the core's own words in its details.
    void MakeFailureMessages_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("no such folder") << "gone/made.gif" << 0 << QStringLiteral("文件夹不存在");
        QTest::newRow("a folder") << "a folder.gif" << 0 << QStringLiteral("文件夹");
        QTest::newRow("size limit") << "made.gif" << 40 << QStringLiteral("大小上限");
    }

    void MakeFailureMessages()
    {
        QFETCH(QString, target);
        QFETCH(int, maxBytes);
        QFETCH(QString, why);
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a folder.gif")));
        if (maxBytes > 0) {
            MakeOptions options;
            options.quality.level = 90;
            options.quality.maxFileBytes = static_cast<std::uint64_t>(maxBytes);
            SaveMakeOptions(*std::unique_ptr<QSettings>(CLoomwickDlg::NewSettingsStore()), options);
            OpenWindow();
        }
        chooser.filesToOpen = {WritePicture(folder.filePath("first.png"), Qt::red)};
        AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress);
        chooser.fileToSave = folder.filePath(target);
        int looked = 0;
        QString details;
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, [](QWidget*) { return true; },
                     LookThenClose<QMessageBox>(
                         [&](QMessageBox* box) {
                             const QStringList names{QDir::toNativeSeparators(folder.path()), target};
                             VERIFY_NO_ENGLISH(box, names);
                             QVERIFY2(box->text().contains(why), qPrintable(box->text()));
                             details = box->detailedText();
                         },
                         looked));
        QCOMPARE(looked, 1);
        QVERIFY2(!EnglishWords(details).isEmpty(), qPrintable(details));
    }

    // Every failure code has a Chinese sentence of its own.
    void EveryFailureCodeIsWorded()
    {
        QSet<QString> sentences;
        for (int code = static_cast<int>(MakeProblem::Other); code <= static_cast<int>(MakeProblem::OverSizeLimit);
             ++code) {
            const QString sentence = MakeProblemText(static_cast<MakeProblem>(code));
            QVERIFY2(!sentence.isEmpty(), qPrintable(QString::number(code)));
            QVERIFY2(EnglishWords(sentence).isEmpty(), qPrintable(sentence));
            sentences << sentence;
        }
        QCOMPARE(sentences.size(), static_cast<int>(MakeProblem::OverSizeLimit));
    }

    // The add, save and list dialogs name the file types in Chinese; the add and save dialogs
    // are Qt's own here, and everything they show is looked at.
    void TheFileDialogs()
    {
        chooser.filesToOpen = {WritePicture(folder.filePath("first.png"), Qt::red)};
        AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress);
        for (const QString& filter : {chooser.lastOpenFilter}) {
            for (const QString& name : QtNameFilters(filter)) QVERIFY2(EnglishWords(name).isEmpty(), qPrintable(name));
        }
        QVERIFY(QtNameFilters(chooser.lastOpenFilter).contains(QStringLiteral("所有文件 (*)")));

        dialog->SetFileChooser(nullptr);
        for (int button : {kAddButton, kMakeButton}) {
            int looked = 0;
            QStringList filters;
            AnswerModals([&] { dialog->Button(button)->click(); }, [](QWidget*) { return true; },
                         LookThenClose<QFileDialog>(
                             [&](QFileDialog* files) {
                                 VERIFY_NO_ENGLISH(files, {"first.gif"});
                                 filters = files->nameFilters();
                             },
                             looked));
            QCOMPARE(looked, 1);
            QVERIFY2(filters.contains(button == kMakeButton ? QStringLiteral("GIF 动画文件 (*.gif)")
                                                            : QStringLiteral("图片文件 (*.bmp *.jpg *.jpeg *.jpe *.gif "
                                                                             "*.tif *.tiff *.png)")),
                     qPrintable(filters.join('\n')));
        }
    }

    // The import dialog of a video clip, with its end frames shown.
    void TheClipImportDialog()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
            QSKIP("the ffmpeg programs are not installed");
        }
        const QString clip = folder.filePath(QStringLiteral("blue clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                "color=c=blue:s=64x48:r=10:d=2", "-pix_fmt", "yuv420p", clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        ClipProbe probe;
        ClipFailure failure;
        QVERIFY(ProbeClip(clip.toStdString(), probe, failure));
        CClipImportDlg import(clip, probe, ClipRange{}, dialog.get());
        import.show();
        QTRY_VERIFY(!import.FramesPending());
        const QStringList names{QStringLiteral("blue clip.mp4")};
        VERIFY_NO_ENGLISH(&import, names);
        // Refused fields and ranges are told in Chinese too (the clip reader words them in English).
        const struct {
            const char* start;
            const char* end;
            const char* rate;
        } refused[] = {{"abc", "", ""}, {"0", "x1", ""}, {"0", "", "0"}, {"1.5", "0.5", ""}, {"5", "", ""}};
        for (const auto& fields : refused) {
            TypeInto(import.StartField(), QString::fromLatin1(fields.start));
            TypeInto(import.EndField(), QString::fromLatin1(fields.end));
            TypeInto(import.RateField(), QString::fromLatin1(fields.rate));
            QVERIFY2(!import.RangeUsable(), fields.start);
            QVERIFY2(EnglishWords(import.Summary()->text(), names).isEmpty(), qPrintable(import.Summary()->text()));
        }
    }

    // The make button's caption is drawn into its pictures: the Chinese window shows its own, of
    // the English button's shape.
    void TheMakeButtonHasTheChineseCaption()
    {
        CPictureButton* make = dialog->Button(kMakeButton);
        const QImage chinese = LoadBitmapResource(162, QStringLiteral("zh_CN")).convertToFormat(QImage::Format_RGB32);
        const QImage english = LoadBitmapResource(162).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!chinese.isNull());
        QCOMPARE(chinese.size(), english.size());
        QVERIFY(chinese != english);
        QCOMPARE(make->Picture(ButtonPicture::Normal), chinese);
        QCOMPARE(make->size(), english.size());
        CLoomwickDlg englishWindow(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(englishWindow.Button(kMakeButton)->Picture(ButtonPicture::Normal), english);
    }
};

QTEST_MAIN(ChineseWindowTest)
#include "test_chinese_window.moc"
