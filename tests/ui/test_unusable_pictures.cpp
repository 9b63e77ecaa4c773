#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ControlNumbers.h"
#include "ui/LoomwickDlg.h"
#include "ui/PictureButton.h"

using namespace uitest;
using namespace control;

namespace {

// The first 60 bytes of a good PNG: its signature and header, then nothing.
QString WriteCutPicture(const QString& path)
{
    const QString whole = WritePicture(path + QStringLiteral(".whole.png"), Qt::blue);
    QFile source(whole);
    source.open(QIODevice::ReadOnly);
    QFile cut(path);
    cut.open(QIODevice::WriteOnly);
    cut.write(source.read(60));
    return path;
}

QString WriteText(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("a shopping list, not a picture\n");
    return path;
}

}  // namespace

class UnusablePicturesTest : public QObject, private WindowTestBench {
    Q_OBJECT

private:
    std::unique_ptr<CLoomwickDlg> dialog;
    int makes = 0;

    QList<SeenModal> Add(const QStringList& paths)
    {
        chooser.filesToOpen = paths;
        // The pictures are read after the add, and their message comes when they are.
        const QList<SeenModal> seen = AnswerModals(
            [&] {
                dialog->Button(kAddButton)->click();
                WaitForPictureChecks(*dialog);
            },
            IsProgress);
        [&] { QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending()); }();
        return seen;
    }

    void Select(int position) { ClickEntry(*dialog, position); }

    // good.png (red), cut.png (a PNG cut short), notes.jpg (text), then green.png.
    QStringList MixedFiles()
    {
        return {WritePicture(folder.filePath("good.png"), Qt::red), WriteCutPicture(folder.filePath("cut.png")),
                WriteText(folder.filePath("notes.jpg")), WritePicture(folder.filePath("green.png"), Qt::green)};
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    void init()
    {
        makes = 0;
        dialog = ShowNewWindow(true);
        dialog->SetAnimationMaker([this](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                         const MakeProgress&, const MakeOptions&) {
            ++makes;
            return MakeResult::Done();
        });
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

    void cleanup() { dialog.reset(); }

    // One message at the add names every file that cannot be read with its reason, beside the files
    // left out; the broken ones stay in the list and their row item says why.
    void OneMessageAtAddNamesEachBrokenFile()
    {
        const QStringList files = MixedFiles() << WriteText(folder.filePath("readme.txt"));
        const QList<SeenModal> seen = Add(files);
        QCOMPARE(seen.size(), 1);
        const QString text = seen[0].text;
        QVERIFY2(text.contains(QStringLiteral("cut.png: the picture is damaged (")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("notes.jpg: not a picture of a type Brelvon reads")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("readme.txt")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("good.png")) && !text.contains(QStringLiteral("green.png")),
                 qPrintable(text));

        CFrameListView* view = dialog->ListView();
        QCOMPARE(dialog->Frames().Count(), 4);
        const bool unusable[] = {false, true, true, false};
        for (int i = 0; i < 4; ++i) {
            const QVariant why = view->item(i)->data(CFrameListView::kUnusableRole);
            QCOMPARE(why.isValid(), unusable[i]);
            QCOMPARE(view->item(i)->toolTip().contains(QLatin1Char('\n')), unusable[i]);
            if (unusable[i]) QVERIFY(view->item(i)->toolTip().endsWith(why.toString()));
        }
        // The row shows the word, not whatever the desktop's reader made of the file's first rows.
        QCOMPARE(view->Thumbnails().Image(1), ThumbnailList::Unusable(QStringLiteral("damaged")));
        QCOMPARE(view->Thumbnails().Image(2), ThumbnailList::Unusable(QStringLiteral("not a picture")));
        QCOMPARE(MiddleColour(view->Thumbnails().Image(0)), QColor(Qt::red));

        // Moving an entry carries its mark and tooltip with it.
        Select(1);
        dialog->MoveCurrentLeft();
        QVERIFY(view->item(0)->data(CFrameListView::kUnusableRole).isValid());
        QVERIFY(!view->item(1)->data(CFrameListView::kUnusableRole).isValid());
        QCOMPARE(view->item(1)->toolTip(), QStringLiteral("good.png"));
    }

    void SelectingABrokenFileClearsThePreview()
    {
        Add(MixedFiles());
        Select(0);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::red));
        Select(1);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), dialog->Preview()->palette().color(QPalette::Window));
        Select(3);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::green));
        Select(2);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), dialog->Preview()->palette().color(QPalette::Window));
    }

    // Make names every broken entry at once, selects the first and makes nothing; once the file is
    // mended and the other removed, the make runs.
    void MakeNamesEveryBrokenEntryAndSelectsTheFirst()
    {
        Add(MixedFiles());
        Select(3);
        chooser.fileToSave = folder.filePath("out.gif");
        QList<SeenModal> seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("cut.png")) && seen[0].text.contains(QStringLiteral("notes.jpg")),
                 qPrintable(seen[0].text));
        QCOMPARE(makes, 0);
        QCOMPARE(chooser.saveCalls, 0);
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        QCOMPARE(dialog->ListView()->currentRow(), 1);

        QFile::remove(folder.filePath("cut.png"));
        WritePicture(folder.filePath("cut.png"), Qt::blue);
        Select(2);
        dialog->DeleteCurrentEntry();
        seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); }, IsProgress);
        QCOMPARE(makes, 1);
        QVERIFY(!dialog->ListView()->item(1)->data(CFrameListView::kUnusableRole).isValid());
    }

    // The list is there as soon as the add returns, its pictures read behind it; a make asked for
    // before they are read waits for them and refuses the broken ones, with one message.
    void AMakeRightAfterTheAddWaitsForThePicturesToBeRead()
    {
        chooser.filesToOpen = MixedFiles();
        chooser.fileToSave = folder.filePath("out.gif");
        bool pendingAfterAdd = false;
        const QList<SeenModal> seen = AnswerModals(
            [&] {
                dialog->Button(kAddButton)->click();
                QCOMPARE(dialog->Frames().Count(), 4);
                pendingAfterAdd = dialog->PictureChecksPending();
                dialog->Button(kMakeButton)->click();
            },
            IsProgress);
        QVERIFY(pendingAfterAdd);
        QVERIFY(!dialog->PictureChecksPending());
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("cut.png")) && seen[0].text.contains(QStringLiteral("notes.jpg")),
                 qPrintable(seen[0].text));
        QCOMPARE(makes, 0);
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
    }
};

QTEST_MAIN(UnusablePicturesTest)
#include "test_unusable_pictures.moc"
