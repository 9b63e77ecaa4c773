// Shows the window as a person sees it and saves it as a PNG:
//   brelvon_screenshot OUTPUT.png [window|times|selection|options|clip-import|make-failure|crop|grown|playing|playing-beside|as-made]
// window: a few pictures in the list; times: the same with two pictures that have display times of
// their own; selection: three pictures selected together and given one display time; options: the options dialog;
// clip-import: the import dialog of a video clip (made with ffmpeg); make-failure: the message of a make
// into a folder that is not there; crop: a crop rectangle over the preview; grown: the same in a window grown to 1600 x 1000; playing: the animation playing in the preview, the second
// frame on screen; playing-beside: later, the third frame, with the original beside the result; as-made: the second picture
// as it is beside the same picture as made at quality 30 with a crop. The labels follow the system locale (LANG / LC_ALL), as in
// the program itself.

#include <cstdlib>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "ui/ClipImportDlg.h"
#include "ui/ControlNumbers.h"
#include "ui/CropOverlay.h"
#include "ui/LoomwickDlg.h"
#include "ui/OptionsDlg.h"
#include "ui/PictureButton.h"
#include "ui/PreviewPanel.h"
#include "video/ClipReader.h"
#include <QToolButton>

namespace {

QString Scene(const QString& path, int index)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor::fromHsv((200 + 40 * index) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((230 + 40 * index) % 360, 90, 255));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 210, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(60 + 60 * index, 70), 30, 30);
    painter.setBrush(QColor(40, 130, 60));
    painter.drawRect(0, 180, 320, 60);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(image.rect().adjusted(0, 0, 0, -80), Qt::AlignCenter, QStringLiteral("Frame %1").arg(index + 1));
    painter.end();
    image.save(path);
    return path;
}

// Answers the display-time question of the next entry with `time`.
void AnswerDisplayTime(int time)
{
    QTimer::singleShot(100, [time] {
        if (auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            ask->setIntValue(time);
            ask->accept();
        }
    });
}

// The import dialog over an eight-second clip made here by ffmpeg, with a range from 2 s to 6.5 s
// at 12 frames a second, grabbed once both end frames have arrived.
int ShowClipImport(const QTemporaryDir& folder, const QString& output)
{
    const QString clip = folder.filePath(QStringLiteral("harbour walk.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "testsrc2=s=640x360:r=25:d=8", "-c:v", "libx264", "-pix_fmt",
                                            "yuv420p", clip});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg could not make the clip");
        return 1;
    }
    ClipProbe probe;
    ClipFailure failure;
    if (!ProbeClip(QFile::encodeName(clip).toStdString(), probe, failure)) {
        qWarning("%s", failure.reason.c_str());
        return 1;
    }
    CClipImportDlg dialog(clip, probe, ClipRange{2000000, 6500000, -1, FrameRate{12, 1}});
    dialog.show();
    QTest::qWaitFor([&] { return !dialog.FramesPending(); }, 30000);
    QTest::qWait(200);
    dialog.grab().save(output);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // As the window does when it is set up, so that the options dialog alone speaks the same language.
    UseLanguage(ChooseLanguage(QLocale::system()));
    if (argc < 2 || argc > 3) {
        qWarning("usage: brelvon_screenshot OUTPUT.png [window|times|selection|options|clip-import|make-failure|crop|grown|playing|playing-beside|as-made]");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString scene = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("window");
    QTemporaryDir folder;
    // The user's remembered options stay out of the picture and untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath(QStringLiteral("settings")));

    if (scene == QLatin1String("clip-import")) return ShowClipImport(folder, output);
    if (scene == QLatin1String("options")) {
        MakeOptions options;
        options.fit = FitMode::Contain;
        options.background = 0x203040;
        options.quality.level = 80;
        COptionsDlg dialog(options);
        dialog.show();
        QTimer::singleShot(300, [&] {
            dialog.grab().save(output);
            dialog.reject();
        });
        dialog.exec();
        return 0;
    }

    if (scene == QLatin1String("as-made")) {
        std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
        store->setValue(QStringLiteral("make/qualityLevel"), 30);
    }

    uitest::FakeChooser chooser;
    // One long name shows how the row treats names wider than a thumbnail.
    const QStringList names{"scene1.png", "a rather long name for the second scene.png", "scene3.png", "scene4.png",
                            "scene5.png"};
    for (int i = 0; i < names.size(); ++i) chooser.filesToOpen << Scene(folder.filePath(names[i]), i);

    CLoomwickDlg window;
    window.SetFileChooser(&chooser);
    // As on a full-HD screen with the window maximised.
    if (scene == QLatin1String("grown")) window.resize(1600, 1000);
    window.show();
    window.AddImageFiles();
    if (scene == QLatin1String("times")) {
        AnswerDisplayTime(250);
        window.AskEntryDisplayTime(1);
        AnswerDisplayTime(40);
        window.AskEntryDisplayTime(2);
    }
    if (scene == QLatin1String("selection")) {
        // Clicked as a person does: the second picture, then the fourth with Shift.
        CFrameListView* view = window.ListView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(1)).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          view->visualItemRect(view->item(3)).center());
        AnswerDisplayTime(40);
        window.AskSelectionDisplayTime(false);
    }
    if (scene == QLatin1String("crop") || scene == QLatin1String("grown")) {
        window.CropOverlay()->SetCrop(CropSpec{CropSpec::Unit::Pixels, 200, 130, 70, 40});
    }
    if (scene == QLatin1String("as-made")) {
        // As a drawn crop reaches the make.
        const CropSpec crop{CropSpec::Unit::Pixels, 200, 130, 70, 40};
        window.CropOverlay()->SetCrop(crop);
        emit window.CropOverlay()->CropChanged(crop);
        CFrameListView* view = window.ListView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(1)).center());
        QTimer::singleShot(700, [&] { window.PreviewPanel()->AsMadeButton()->click(); });
    }
    if (scene == QLatin1String("make-failure")) {
        chooser.fileToSave = folder.filePath(QStringLiteral("gone/animation.gif"));
        auto* watch = new QTimer(&window);
        QObject::connect(watch, &QTimer::timeout, [&output] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QTest::qWait(200);
                box->grab().save(output);
                std::_Exit(0);
            }
        });
        watch->start(50);
        QTimer::singleShot(600, [&] { window.Button(control::kMakeButton)->click(); });
    }
    // Playing starts once the size line has its estimate; every picture shows for a second.
    // The failure scene saves its box and ends before this.
    int grabAfter = scene == QLatin1String("as-made") ? 2500 : scene == QLatin1String("make-failure") ? 30000 : 600;
    if (scene == QLatin1String("playing") || scene == QLatin1String("playing-beside")) {
        QTimer::singleShot(700, [&] {
            if (scene == QLatin1String("playing-beside")) window.PreviewPanel()->OriginalButton()->click();
            window.PreviewPanel()->TogglePlay();
        });
        grabAfter = scene == QLatin1String("playing") ? 700 + 1500 : 700 + 2500;
    }
    QTimer::singleShot(grabAfter, [&] {
        window.grab().save(output);
        // Closing a window whose list was changed asks first; the picture is all that was wanted.
        std::_Exit(0);
    });
    window.exec();
    return 0;
}
