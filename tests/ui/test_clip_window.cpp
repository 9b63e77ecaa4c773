/*
 * Tests how the main window handles video clips from start to finish. ffmpeg makes a three-second
 * clip once for the run. Each test then adds it through a scripted importer or the real import
 * dialog and checks the frame list, thumbnails, still preview, saved list, the CLI and the GIF's
 * frame delays as giflib reads them. Before each test the settings are reset and a fresh chooser,
 * importer counter and window are made. Tests that hide the programs change PATH only inside a
 * scoped guard, and the whole class is skipped when ffmpeg or ffprobe cannot be found.
 */
#include <cstring>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <gif_lib.h>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ClipImportDlg.h"
#include "ui/LoomwickDlg.h"
#include "ui/RangeSlider.h"

using namespace uitest;

namespace {

// The frame delays of a GIF, as giflib reads them; empty when it cannot be read.
QList<int> GifDelays(const QString& path)
{
    QList<int> delays;
    int error = 0;
    // The error code is not looked at; any failure to open or read just gives an empty list, which
    // the callers' size checks then catch.
    GifFileType* file = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!file) return delays;
    if (DGifSlurp(file) == GIF_OK) {
        for (int i = 0; i < file->ImageCount; ++i) {
            // Zeroed first, so a frame whose control block the call cannot find reads as a delay
            // of 0 hundredths.
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(file, i, &control);
            delays << control.DelayTime;
        }
    }
    // Closed whether or not the slurp worked, so the handle is released on both paths.
    DGifCloseFile(file, &error);
    return delays;
}

// Puts PATH back however the test ends, so a failed check cannot hide the programs from the rest.
class PathOverride {
public:
    // The old PATH is captured before it is replaced; the destructor puts it back even when a
    // failed QVERIFY returns early from the test.
    explicit PathOverride(const QString& path) : saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(path)); }
    ~PathOverride() { qputenv("PATH", saved); }
    // Copying is refused so two guards can never both restore the same saved value.
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    QByteArray saved;
};

}  // namespace

class ClipWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Handed to UseSettingsFolder before any window exists, so the tests' settings stay inside
    // this temporary folder.
    QTemporaryDir settingsFolder;
    // Answers the window's file dialogs: filesToOpen for adding, fileToSave for making and saving.
    FakeChooser chooser;
    // Its opened list shows whether the window tried to open a made GIF.
    RecordingOpener opener;
    std::unique_ptr<CLoomwickDlg> dialog;
    QString clip;
    // Counts only calls to importers made by Choosing, so a test can prove that a step never
    // prompted.
    int importerCalls = 0;

    // Every window shares the same chooser and opener, so a second window opened in a test reads
    // the file the first one saved.
    std::unique_ptr<CLoomwickDlg> NewWindow() { return ShowWindow(chooser, opener); }

    // An importer that sets a range without showing the dialog.
    ClipImporter Choosing(ClipRange chosen)
    {
        // Captures the range by value and always accepts, as if the user had pressed OK on it.
        return [this, chosen](QWidget*, const QString&, const ClipProbe&, ClipRange& range) {
            ++importerCalls;
            range = chosen;
            return true;
        };
    }

private slots:
    void initTestCase()
    {
        // QSKIP in initTestCase skips every test in the class, not just this setup.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
            QSKIP("the ffmpeg programs are not installed");
        }
        QVERIFY(folder.isValid());
        UseSettingsFolder(settingsFolder.path());
        // Three seconds of blue at 10 frames a second.
        clip = folder.filePath(QStringLiteral("blue clip.mp4"));
        QProcess ffmpeg;
        // A lavfi colour source, 64x48 at 10 frames a second for 3 s; the space in the file name
        // is checked for later in the error text.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=3", "-c:v",
                      "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", clip});
        // Encoding can be slow on a loaded machine, hence the full minute.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    void init()
    {
        ResetSettings();
        chooser = FakeChooser();
        importerCalls = 0;
        dialog = NewWindow();
    }

    void cleanup() { dialog.reset(); }

    // Through the add button a clip becomes one entry; what the import dialog was given reaches
    // the GIF: 0.5 s to 1.5 s at 5 a second is five frames of 20 hundredths.
    void AClipAddedIsOneEntryAndItsImportSettingsReachTheMake()
    {
        bool framesShown = false;
        QString summary;
        // Drives the real import dialog by typing into its fields, as a user would, instead of
        // setting the range directly.
        dialog->SetClipImporter([&](QWidget* owner, const QString& path, const ClipProbe& probe, ClipRange& range) {
            CClipImportDlg import(path, probe, range, owner);
            TypeInto(import.StartField(), QStringLiteral("0.5"));
            TypeInto(import.EndField(), QStringLiteral("0:01.5"));
            TypeInto(import.RateField(), QStringLiteral("5"));
            summary = import.Summary()->text();
            // The start and end frame pictures are decoded in the background; waiting up to 20 s
            // lets framesShown reflect them.
            QTest::qWaitFor([&] { return !import.FramesPending(); }, 20000);
            framesShown = !import.StartFrame().isNull() && !import.EndFrame().isNull();
            // Returning false stands for cancelling the dialog.
            if (!import.RangeUsable()) return false;
            range = import.Range();
            return true;
        });
        // The picture comes first, so the clip must end up as entry 1.
        chooser.filesToOpen = {WritePicture(folder.filePath(QStringLiteral("red.png")), Qt::red, 64, 48), clip};
        // The call must bring up no message box; progress dialogs are passed through by
        // IsProgress, and the first unexpected text is printed on failure.
        const auto seen = AnswerModals([&] { dialog->AddImageFiles(); }, IsProgress);
        QVERIFY2(seen.isEmpty(), seen.isEmpty() ? "" : qPrintable(seen[0].text));

        QCOMPARE(dialog->Frames().Count(), 2);
        const ImageEntry& entry = dialog->Frames().At(1);
        QVERIFY(entry.clip.has_value());
        // The typed 0.5 and 0:01.5 become 500000 and 1500000 microseconds, and the rate 5 becomes
        // 5/1.
        QCOMPARE(*entry.clip, (ClipRange{500000, 1500000, -1, FrameRate{5, 1}}));
        QVERIFY2(summary.startsWith(QStringLiteral("5 frames")), qPrintable(summary));
        QVERIFY(framesShown);

        CFrameListView* view = dialog->ListView();
        // The badge shows the range's length: 1.5 s minus 0.5 s is one second, shown as 0:01.
        QCOMPARE(view->item(1)->data(CFrameListView::kClipBadgeRole).toString(), QStringLiteral("0:01"));
        QTRY_VERIFY_WITH_TIMEOUT(!view->ThumbnailsPending(), 20000);
        // Blue high and red low means the clip's thumbnail is shown, not the red picture beside
        // it.
        QCOMPARE(MiddleColour(view->Thumbnails().Image(1)).blue() > 200 &&
                     MiddleColour(view->Thumbnails().Image(1)).red() < 60,
                 true);

        chooser.fileToSave = folder.filePath(QStringLiteral("made.gif"));
        const auto made = AnswerModals([&] { dialog->MakeButtonClicked(); }, IsProgress);
        QVERIFY2(made.isEmpty(), made.isEmpty() ? "" : qPrintable(made[0].text));
        const QList<int> delays = GifDelays(chooser.fileToSave);
        // Six frames: the picture's one plus five from the clip; mid(1) drops the picture's delay.
        QCOMPARE(delays.size(), 6);
        QCOMPARE(delays.mid(1), (QList<int>{20, 20, 20, 20, 20}));
    }

    // A double click changes a clip's range as one undoable step, a saved list keeps it, opening
    // the list asks nothing, and the CLI makes the same frames from it.
    void ClipRangesAreUndoneSavedAndReadBack()
    {
        // An end of -1 runs to the clip's end: from 1 s on the 3 s clip gives the 0:02 badge
        // checked below.
        const ClipRange first{1000000, -1, -1, FrameRate{}};
        // 800000 microseconds of length at 5/2, that is 2.5 frames a second.
        const ClipRange second{0, -1, 800000, FrameRate{5, 2}};
        dialog->SetClipImporter(Choosing(first));
        AnswerModals([&] { dialog->AddPaths({clip}); }, IsProgress);
        QCOMPARE(dialog->Frames().Count(), 1);
        QCOMPARE(*dialog->Frames().At(0).clip, first);

        dialog->SetClipImporter(Choosing(second));
        // A double click on an entry runs the importer again, and its answer replaces the entry's
        // range.
        emit dialog->ListView()->DoubleClickedAt(0);
        QCOMPARE(*dialog->Frames().At(0).clip, second);
        QCOMPARE(dialog->ListView()->item(0)->data(CFrameListView::kClipBadgeRole).toString(), QStringLiteral("0:00.8"));
        dialog->UndoListChange();
        QCOMPARE(*dialog->Frames().At(0).clip, first);
        QCOMPARE(dialog->ListView()->item(0)->data(CFrameListView::kClipBadgeRole).toString(), QStringLiteral("0:02"));
        dialog->RedoListChange();
        QCOMPARE(*dialog->Frames().At(0).clip, second);
        // One call for the add and one for the double click; undo and redo reuse the stored ranges
        // without asking.
        QCOMPARE(importerCalls, 2);

        chooser.fileToSave = folder.filePath(QStringLiteral("clip list.txt"));
        QVERIFY(AnswerModals([&] { dialog->SaveList(); }).isEmpty());
        auto reopened = NewWindow();
        // This importer would answer first, so finding second below proves the range came from the
        // saved file.
        reopened->SetClipImporter(Choosing(first));
        AnswerModals([&] { reopened->OpenListFile(chooser.fileToSave); }, IsProgress);
        QCOMPARE(reopened->Frames().Count(), 1);
        QCOMPARE(*reopened->Frames().At(0).clip, second);
        QCOMPARE(importerCalls, 2);

        // 0.8 s at 2.5 a second: two frames of 40 hundredths.
        const QString cliGif = folder.filePath(QStringLiteral("cli.gif"));
        QProcess cli;
        // The CLI's path comes from the build as BRELVON_CLI_PATH.
        cli.start(QStringLiteral(BRELVON_CLI_PATH), {"--frames-from", chooser.fileToSave, "-o", cliGif});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        // 0.8 s at 2.5 a second is 2 frames, each lasting 100 / 2.5 = 40 hundredths.
        QCOMPARE(GifDelays(cliGif), (QList<int>{40, 40}));
    }

    // Without the programs a clip's name brings one message naming the package, however often the
    // clip was read before in this process; nothing is added. ffprobe alone is not enough either.
    void MissingProgramsNameThePackageOnce_data()
    {
        QTest::addColumn<QStringList>("programsLeft");
        QTest::newRow("neither") << QStringList{};
        QTest::newRow("ffprobe only") << QStringList{QStringLiteral("ffprobe")};
    }

    void MissingProgramsNameThePackageOnce()
    {
        QFETCH(QStringList, programsLeft);
        ClipProbe probe;
        ClipFailure failure;
        // Probed under the full PATH first, so the clip has already been read once in this process
        // before the programs vanish.
        QVERIFY2(ProbeClip(clip.toStdString(), probe, failure), failure.reason.c_str());
        QTemporaryDir programs;
        // Links to the real programs, so only the ones named in the row can be found.
        for (const QString& program : programsLeft)
            QVERIFY(QFile::link(QStandardPaths::findExecutable(program), programs.filePath(program)));
        QList<SeenModal> seen;
        {
            // The inner scope restores PATH before any check can fail.
            const PathOverride onlyThese(programs.path());
            // The same clip twice must still bring exactly one message.
            seen = AnswerModals([&] { dialog->AddPaths({clip, clip}); }, IsProgress);
        }
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("\"ffmpeg\"")), qPrintable(seen[0].text));
        QVERIFY2(seen[0].text.contains(QStringLiteral("blue clip.mp4")), qPrintable(seen[0].text));
        QCOMPARE(dialog->Frames().Count(), 0);
        QCOMPARE(importerCalls, 0);
    }

    // A clip in the list when the programs have gone since: the make says which package to
    // install, once, and the GIF made before is kept as it was.
    void AMakeWithoutTheProgramsNamesThePackageAndKeepsTheOldTarget()
    {
        // A default range is accepted without a dialog, giving a plain clip entry.
        dialog->SetClipImporter(Choosing(ClipRange{}));
        AnswerModals([&] { dialog->AddPaths({clip}); }, IsProgress);
        QCOMPARE(dialog->Frames().Count(), 1);
        // Thumbnails are finished under the real PATH before it is emptied for the make.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->ListView()->ThumbnailsPending(), 20000);
        chooser.fileToSave = folder.filePath(QStringLiteral("kept.gif"));
        // Stands in the target's place, so an overwrite would show up as changed bytes.
        const QByteArray before("an older animation");
        {
            QFile target(chooser.fileToSave);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(before);
        }
        // Cleared so that only an open caused by this make would show.
        opener.opened.clear();
        QTemporaryDir noPrograms;
        QList<SeenModal> seen;
        {
            const PathOverride none(noPrograms.path());
            seen = AnswerModals([&] { dialog->MakeButtonClicked(); }, IsProgress);
        }
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("\"ffmpeg\"")), qPrintable(seen[0].text));
        QFile target(chooser.fileToSave);
        QVERIFY(target.open(QIODevice::ReadOnly));
        // The earlier file must be byte for byte unchanged after the failed make.
        QCOMPARE(target.readAll(), before);
        QVERIFY(opener.opened.isEmpty());
    }

    // Selecting a clip entry shows the frame at its range's start in the still preview, never the
    // picture selected before it, and the clip's shown size.
    void TheStillPreviewShowsTheFrameAtTheRangeStart()
    {
        // One second of blue, then one of yellow.
        const QString twoColours = folder.filePath(QStringLiteral("two colours.mp4"));
        QProcess ffmpeg;
        // Two one-second colour sources joined end to end: blue from 0 s to 1 s, yellow from 1 s
        // to 2 s.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=1",
                      "-f", "lavfi", "-i", "color=c=yellow:s=64x48:r=10:d=1", "-filter_complex",
                      "[0][1]concat=n=2:v=1", "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", twoColours});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        // A red picture as entry 0, to catch the preview leaving an earlier picture on screen.
        AnswerModals([&] { dialog->AddPaths({WritePicture(folder.filePath(QStringLiteral("red.png")), Qt::red, 64, 48)}); });
        // Starting at 1.5 s falls in the yellow second.
        dialog->SetClipImporter(Choosing(ClipRange{1500000, -1, -1, FrameRate{}}));
        AnswerModals([&] { dialog->AddPaths({twoColours}); }, IsProgress);
        // A default range starts at 0 s, so the frame there is blue.
        dialog->SetClipImporter(Choosing(ClipRange{}));
        AnswerModals([&] { dialog->AddPaths({twoColours}); }, IsProgress);
        QCOMPARE(dialog->Frames().Count(), 3);

        const struct {
            int entry;
            QColor colour;
        } selections[] = {{0, Qt::red}, {1, Qt::yellow}, {0, Qt::red}, {2, Qt::blue}};
        for (const auto& selection : selections) {
            ClickEntry(*dialog, selection.entry);
            const auto shown = [&] {
                const QColor middle = MiddleColour(dialog->Preview()->Canvas());
                // Each channel may be 40 off, since the video frames are lossy.
                return qAbs(middle.red() - selection.colour.red()) < 40 &&
                       qAbs(middle.green() - selection.colour.green()) < 40 &&
                       qAbs(middle.blue() - selection.colour.blue()) < 40;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(QStringLiteral("entry %1 shows %2")
                                                              .arg(selection.entry)
                                                              .arg(MiddleColour(dialog->Preview()->Canvas()).name())),
                                      20000);
            // The clip is 64x48, and its size is shown after every selection.
            QCOMPARE(dialog->Preview()->PictureSize(), QSize(64, 48));
        }
    }

    void TheImportDialogRefusesRangesTheClipCannotGive_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("said");
        // An unreadable start is reported under the field's own label, Start:.
        QTest::newRow("no time") << "1.5s" << "" << "" << "Start:";
        QTest::newRow("end before start") << "2" << "1" << "" << "holds no time";
        // 3.5 s lies past the end of the 3 s clip.
        QTest::newRow("past the end") << "3.5" << "" << "" << "the clip ends at";
        QTest::newRow("no rate") << "0" << "1" << "0" << "Frame rate:";
        QTest::newRow("too fast") << "0" << "1" << "120" << "Frame rate:";
    }

    void TheImportDialogRefusesRangesTheClipCannotGive()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, rate);
        QFETCH(QString, said);
        ClipProbe probe;
        ClipFailure failure;
        QVERIFY(ProbeClip(clip.toStdString(), probe, failure));
        CClipImportDlg import(clip, probe, ClipRange{}, nullptr);
        // The default range is usable, so any refusal below comes from the typed text.
        QVERIFY(import.RangeUsable());
        TypeInto(import.StartField(), start);
        TypeInto(import.EndField(), end);
        TypeInto(import.RateField(), rate);
        QVERIFY(!import.RangeUsable());
        // The OK button follows RangeUsable, so a refused range cannot be accepted.
        QVERIFY(!import.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY2(import.Summary()->text().contains(said), qPrintable(import.Summary()->text()));
    }

    // The slider's handles never cross, and moving one writes its time into the field.
    void TheSliderMovesTheNearerHandleUpToTheOther()
    {
        ClipProbe probe;
        ClipFailure failure;
        QVERIFY(ProbeClip(clip.toStdString(), probe, failure));
        CClipImportDlg import(clip, probe, ClipRange{}, nullptr);
        import.show();
        CRangeSlider* slider = import.Slider();
        // The slider counts milliseconds: the 3 s clip gives 3000.
        QCOMPARE(slider->Maximum(), 3000);
        const int y = slider->height() / 2;
        // With the handles at 0 and 3000, a press at 1000 is nearer the lower one (1000 against
        // 2000), so that one moves.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->PositionOf(1000), y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->PositionOf(1000), y));
        QVERIFY(!slider->UpperHandleActive());
        // A 20 ms allowance covers the rounding of a time to a pixel and back.
        QVERIFY(qAbs(slider->Lower() - 1000) <= 20);
        // The slider's milliseconds times 1000 give the field's microseconds.
        QCOMPARE(import.StartField()->text(), QString::fromStdString(ClockText(slider->Lower() * 1000)));
        QCOMPARE(import.Range().from, slider->Lower() * 1000);
        // Dragged past the end handle, the start handle stops on it.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->PositionOf(1200), y));
        // The move is built by hand so that it carries the held left button, well past the
        // slider's right edge.
        QMouseEvent move(QEvent::MouseMove, QPointF(slider->width() + 50, y), slider->mapToGlobal(QPointF(slider->width() + 50, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        QCOMPARE(slider->Lower(), slider->Upper());
        QCOMPARE(slider->Upper(), 3000);
        // Upper at the maximum is stored as -1, the clip's end.
        QCOMPARE(import.Range().to, ClipMicroseconds{-1});
        // Start on end holds no time, so the range is refused.
        QVERIFY(!import.RangeUsable());
    }
};

QTEST_MAIN(ClipWindowTest)
#include "test_clip_window.moc"
