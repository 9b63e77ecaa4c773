#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <thread>

#include "UiTestSupport.h"
#include "gif/QualityTestHelpers.h"
#include "pipeline/PreviewFrames.h"
#include "ui/ControlNumbers.h"
#include "ui/LoomwickDlg.h"
#include "ui/PreviewPanel.h"
#include "ui/PreviewPlayer.h"
#include "ui/StillAsMade.h"

namespace {

struct Solid {
    QColor colour;
    int delay;     // hundredths
    int playedMs;  // how long it stays on screen
};

// Distinct solid colours with distinct times; 1 hundredth plays as 10, as in browsers.
const Solid kSolids[] = {{QColor(220, 30, 30), 5, 50}, {QColor(30, 200, 40), 20, 200}, {QColor(40, 60, 230), 1, 100},
                         {QColor(240, 220, 20), 30, 300}};

std::vector<ImageEntry> SolidEntries(const QTemporaryDir& folder)
{
    std::vector<ImageEntry> entries;
    for (size_t i = 0; i < std::size(kSolids); ++i) {
        const QString name = QStringLiteral("solid%1.png").arg(i);
        uitest::WritePicture(folder.filePath(name), kSolids[i].colour, 40, 30);
        ImageEntry entry{folder.path().toStdString() + "/", name.toStdString()};
        entry.displayTime = kSolids[i].delay;
        entries.push_back(entry);
    }
    return entries;
}

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

class SilentOpener : public IDocumentOpener {
public:
    bool Open(const QString&) override { return true; }
};

struct Shown {
    int index;
    qint64 at;
    QColor colour;
};

// A picture of many colours, so the palette step has work to do, with a patch that differs for
// each `seed`: the rest stays the same from picture to picture, so the quality road keeps pixels
// of the frame before and a frame made without its predecessors shows.
QString WriteBusyPicture(const QString& path, int seed)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool patch = x >= 8 * seed && x < 8 * seed + 16 && y >= 10 && y < 30;
            image.setPixel(x, y, patch ? qRgb(250 - seed * 60, 40 + seed * 70, 90) : qRgb(x * 4, y * 5, (x * y) & 255));
        }
    image.save(path);
    return path;
}

// The first pixel where `image` differs from `picture`, or an empty text when they are the same.
QString FirstDifference(const QImage& image, const RgbPicture& picture)
{
    if (image.width() != picture.width || image.height() != picture.height)
        return QStringLiteral("%1x%2 against %3x%4").arg(image.width()).arg(image.height()).arg(picture.width).arg(picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const QRgb shown = image.pixel(x, y);
            const RgbColour made = picture.At(x, y);
            if (qRed(shown) != made.r || qGreen(shown) != made.g || qBlue(shown) != made.b)
                return QStringLiteral("pixel %1,%2").arg(x).arg(y);
        }
    return {};
}

std::vector<uint8_t> FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

class TestPreviewPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        uitest::UseSettingsFolder(settingsFolder.path());
    }

    void init() { uitest::ResetSettings(); }

    // The player shows the frames in the sequence's order, each for its own time on the clock,
    // round and round; reverse and ping-pong change the order, and the frames come from the
    // workers, never from the GUI thread.
    void PlaysTheColoursInOrderForTheirTimes_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<int>>("entries");
        QTest::newRow("forward, exact") << int(ShapeOptions::Order::Forward) << 0 << QList<int>{0, 1, 2, 3};
        QTest::newRow("forward, quality 60") << int(ShapeOptions::Order::Forward) << 60 << QList<int>{0, 1, 2, 3};
        QTest::newRow("reverse") << int(ShapeOptions::Order::Reverse) << 0 << QList<int>{3, 2, 1, 0};
        QTest::newRow("ping-pong") << int(ShapeOptions::Order::PingPong) << 0 << QList<int>{0, 1, 2, 3, 2, 1};
    }
    void PlaysTheColoursInOrderForTheirTimes()
    {
        QFETCH(int, order);
        QFETCH(int, level);
        QFETCH(QList<int>, entries);
        QTemporaryDir folder;
        CPreviewPlayer player;
        qint64 now = 1000;
        player.SetClock([&now] { return now; });
        QList<Shown> shown;
        connect(&player, &CPreviewPlayer::FrameShown, this, [&](int index, qint64 at) {
            shown.append({index, at, uitest::MiddleColour(player.ShownResult())});
            QVERIFY(player.ShownFrame()->madeOn != std::this_thread::get_id());
        });
        MakeOptions options;
        options.shape.order = static_cast<ShapeOptions::Order>(order);
        options.quality.level = level;
        AnimationSettings settings;
        settings.outputWidth = 40;
        settings.outputHeight = 30;
        player.Play(SolidEntries(folder), settings, options);
        QCOMPARE(player.FrameCount(), entries.size());
        QTRY_VERIFY(player.AllFramesMade());
        player.Tick();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].at, 1000);
        // Two plays, the clock moving a millisecond at a time.
        qint64 expectedAt = 1000;
        QList<qint64> expectedTimes;
        for (int play = 0; play < 2; ++play)
            for (int entry : entries) {
                expectedTimes << expectedAt;
                expectedAt += kSolids[entry].playedMs;
            }
        while (now < expectedTimes.back()) {
            ++now;
            player.Tick();
        }
        QCOMPARE(shown.size(), expectedTimes.size());
        for (int i = 0; i < shown.size(); ++i) {
            const int entry = entries[i % entries.size()];
            QCOMPARE(shown[i].index, i % entries.size());
            QCOMPARE(shown[i].at, expectedTimes[i]);
            QVERIFY2(Near(shown[i].colour, kSolids[entry].colour), qPrintable(shown[i].colour.name()));
        }
        QVERIFY(player.HasRaisedDelays());
    }

    // A late tick does not make the next frame late: it goes on screen when its predecessor's
    // time was up. Pause holds the frame and keeps what was left of its time.
    void LateTicksAndPauseKeepTheTimes()
    {
        QTemporaryDir folder;
        CPreviewPlayer player;
        qint64 now = 0;
        player.SetClock([&now] { return now; });
        QList<Shown> shown;
        connect(&player, &CPreviewPlayer::FrameShown, this,
                [&](int index, qint64 at) { shown.append({index, at, QColor()}); });
        AnimationSettings settings;
        player.Play(SolidEntries(folder), settings, MakeOptions{});
        QTRY_VERIFY(player.AllFramesMade());
        player.Tick();
        now = 57;  // 7 ms after frame 0's 50 ms
        player.Tick();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].at, 50);
        now = 100;
        player.Pause();
        now = 5000;
        player.Tick();
        QCOMPARE(shown.size(), 2);
        player.Resume();  // frame 1 had 150 of its 200 ms left
        now = 5149;
        player.Tick();
        QCOMPARE(shown.size(), 2);
        now = 5150;
        player.Tick();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2].index, 2);
    }

    // The window: F5 plays over the preview, Original puts the source beside it, a change of a
    // setting starts the playing again on the new state, the size line follows within a second
    // and gives the written size after a make.
    void WindowPlaysAndShowsTheSize()
    {
        QTemporaryDir folder;
        uitest::FakeChooser chooser;
        SilentOpener opener;
        for (size_t i = 0; i < std::size(kSolids); ++i)
            chooser.filesToOpen << uitest::WritePicture(folder.filePath(QStringLiteral("w%1.png").arg(i)), kSolids[i].colour);
        CLoomwickDlg window;
        window.SetFileChooser(&chooser);
        window.SetDocumentOpener(&opener);
        window.show();
        window.AddImageFiles();
        CPreviewPanel* panel = window.PreviewPanel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->SizeLine()->text().startsWith(QStringLiteral("About ")), 1500);
        QVERIFY(panel->SizeLine()->text().contains(QStringLiteral("4 frames, 4.0 s")));
        QVERIFY(panel->ActiveLine()->text().isEmpty());

        QTest::keyClick(&window, Qt::Key_F5);
        CPreviewPlayer* player = panel->Player();
        QVERIFY(player->IsPlaying());
        QVERIFY(player->isVisible());
        QCOMPARE(panel->PlayButton()->text(), QStringLiteral("Pause"));
        QTRY_VERIFY(player->ShownIndex() >= 0);
        panel->OriginalButton()->click();
        QVERIFY(player->ShowsOriginal());
        QVERIFY(Near(uitest::MiddleColour(player->ShownOriginal()), uitest::MiddleColour(player->ShownResult())));

        auto* time = qobject_cast<QLineEdit*>(window.Control(control::kDisplayTimeEdit));
        time->setText(QStringLiteral("1"));
        panel->CheckForChanges();
        QVERIFY(player->IsPlaying());
        QVERIFY(player->HasRaisedDelays());
        QTRY_VERIFY_WITH_TIMEOUT(panel->SizeLine()->text().contains(QStringLiteral("0.0 s")), 1500);
        QVERIFY(panel->ActiveLine()->text().contains(CPreviewPanel::RaisedDelaysNote()));

        QTest::keyClick(&window, Qt::Key_F5);
        QVERIFY(!player->IsPlaying());
        QCOMPARE(panel->PlayButton()->text(), QStringLiteral("Play"));

        chooser.fileToSave = folder.filePath(QStringLiteral("made.gif"));
        // The progress box stays up by itself; only a message box would be answered.
        uitest::AnswerModals([&] { window.MakeAnimation(); },
                             [](QWidget* box) { return qobject_cast<QProgressDialog*>(box) != nullptr; });
        const qint64 made = QFileInfo(chooser.fileToSave).size();
        QVERIFY(made > 0);
        QCOMPARE(panel->SizeLine()->text(), QStringLiteral("%1 bytes written").arg(QLocale().toString(made)));
    }

    // "As made" shows the selected picture as the made file shows it, to the pixel: on the exact
    // road its own palette, on the quality road drawn over the frames before it. It follows the
    // selection and the settings, and an answer to an older request never replaces a newer one.
    void StillAsMadeIsTheMadeFilesFrame_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("exact") << 0;
        QTest::newRow("quality 60") << 60;
    }
    void StillAsMadeIsTheMadeFilesFrame()
    {
        QFETCH(int, level);
        {
            std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
            store->setValue(QStringLiteral("make/qualityLevel"), level);
        }
        QTemporaryDir folder;
        uitest::FakeChooser chooser;
        SilentOpener opener;
        for (int i = 0; i < 3; ++i)
            chooser.filesToOpen << WriteBusyPicture(folder.filePath(QStringLiteral("busy%1.png").arg(i)), i);
        const auto shownWindow = uitest::ShowWindow(chooser, opener);
        CLoomwickDlg& window = *shownWindow;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.AddImageFiles();
        qobject_cast<QLineEdit*>(window.Control(control::kWidthEdit))->setText(QStringLiteral("40"));
        qobject_cast<QLineEdit*>(window.Control(control::kHeightEdit))->setText(QStringLiteral("30"));
        CPreviewPanel* panel = window.PreviewPanel();
        CStillAsMade* still = panel->StillAsMade();
        const auto select = [&](int position) {
            uitest::ClickEntry(window, position);
            panel->CheckForChanges();
        };
        select(1);
        panel->AsMadeButton()->click();
        QVERIFY(still->isVisible());
        QTRY_VERIFY(!still->Waiting());
        QVERIFY(still->ShownFrame() != nullptr);
        QVERIFY(still->ShownFrame()->madeOn != std::this_thread::get_id());
        const QImage selectedAsMade = still->MadeImage();

        chooser.fileToSave = folder.filePath(QStringLiteral("made.gif"));
        uitest::AnswerModals([&] { window.MakeAnimation(); }, uitest::IsProgress);
        const auto shown = qualitytest::ComposeWithGiflib(FileBytes(chooser.fileToSave));
        QCOMPARE(int(shown.size()), 3);
        QCOMPARE(FirstDifference(selectedAsMade, shown[1].picture), QString());

        // Two selections in a row: only the later one is answered on screen.
        select(2);
        select(0);
        QTRY_VERIFY(!still->Waiting());
        QCOMPARE(FirstDifference(still->MadeImage(), shown[0].picture), QString());

        qobject_cast<QLineEdit*>(window.Control(control::kHeightEdit))->setText(QStringLiteral("20"));
        panel->CheckForChanges();
        QTRY_VERIFY(!still->Waiting());
        QCOMPARE(still->MadeImage().size(), QSize(40, 20));

        panel->AsMadeButton()->click();
        QVERIFY(!still->isVisible());
    }

    void ActiveOptionsAreNamed()
    {
        MakeOptions options;
        SizeEstimate estimate;
        QCOMPARE(CPreviewPanel::ActiveOptionsText(options, estimate), QString());
        options.quality.level = 70;
        options.fit = FitMode::Cover;
        options.shape.order = ShapeOptions::Order::PingPong;
        options.shape.step = 2;
        QCOMPARE(CPreviewPanel::ActiveOptionsText(options, estimate),
                 QStringLiteral("quality 70 \u00b7 fit: cover \u00b7 ping-pong \u00b7 step 2"));
        // Looping for ever is the default and goes unsaid; a count of plays is named.
        const std::pair<int, const char*> plays[] = {{1, "plays once"}, {3, "plays 3 times"}};
        for (const auto& [count, text] : plays) {
            MakeOptions played;
            played.plays = count;
            QCOMPARE(CPreviewPanel::ActiveOptionsText(played, estimate), QString::fromLatin1(text));
        }
        // A crop is named in the pixels or percent it was given in, the offsets without grouping.
        const std::pair<CropSpec, const char*> crops[] = {
            {CropSpec{CropSpec::Unit::Pixels, 1200, 80, 10, 2000}, "crop 1200\u00d780 at 10,2000"},
            {CropSpec{CropSpec::Unit::Pixels, 64, 48, -5, 0}, "crop 64\u00d748 at -5,0"},
            {CropSpec{CropSpec::Unit::Percent, 50, 33.25, 12.5, 0}, "crop 50%\u00d733.25% at 12.5%,0%"}};
        for (const auto& [crop, text] : crops) {
            MakeOptions cropped;
            cropped.shape.crop = crop;
            QCOMPARE(CPreviewPanel::ActiveOptionsText(cropped, estimate), QString::fromUtf8(text));
        }
        MakeOptions croppedAndFitted = options;
        croppedAndFitted.shape.crop = crops[0].first;
        QCOMPARE(CPreviewPanel::ActiveOptionsText(croppedAndFitted, estimate),
                 QStringLiteral("quality 70 \u00b7 crop 1200\u00d780 at 10,2000 \u00b7 fit: cover \u00b7 ping-pong \u00b7 step 2"));
        // In the units of --max-size: 2,000,000 bytes is 1.9 M there, not the 2.0 of a thousand.
        options.quality.maxFileBytes = 2000000;
        estimate.ok = true;
        estimate.level = 63;
        QCOMPARE(CPreviewPanel::ActiveOptionsText(options, estimate).section(QStringLiteral(" \u00b7 "), 0, 0),
                 QStringLiteral("size limit 1.9 MB: quality 63"));
    }
};

QTEST_MAIN(TestPreviewPlayer)
#include "test_preview_player.moc"
