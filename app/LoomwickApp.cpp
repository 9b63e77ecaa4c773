#include "app/LoomwickApp.h"

#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QTextStream>

#include "ui/ControlNumbers.h"
#include "ui/LoomwickDlg.h"
#include "ui/PictureButton.h"
#include "ui/QuitSignals.h"

namespace {

// Decoding a picture for a thumbnail or the preview may take at most this much memory; a larger
// picture is refused and shown as unreadable instead of exhausting the machine.
constexpr int kImageAllocationLimitMegabytes = 512;

// With BRELVON_PRINT_TEXTS set, the window is set up as for a person and then, instead of being
// shown, prints where its texts and help page came from and what its controls say. Lets a test of
// an installed copy see the language and data folders the real start-up picked.
void PrintWindowTexts(const CLoomwickDlg& window)
{
    QTextStream out(stdout);
    out << "translation: " << LanguageFileInUse() << '\n';
    out << "help: " << CLoomwickDlg::HelpPagePath(window.Language()) << '\n';
    using namespace control;
    for (int number : {kDisplayTimeGroup, kDisplayTimeLabel, kDisplayTimeHint, kImageSizeGroup, kWidthLabel,
                       kHeightLabel}) {
        QString text;
        if (auto* box = qobject_cast<QGroupBox*>(window.Control(number))) text = box->title();
        if (auto* label = qobject_cast<QLabel*>(window.Control(number))) text = label->text();
        out << "label " << number << ": " << text << '\n';
    }
    for (int number : {kAddButton, kDeleteButton, kMoveLeftButton, kMoveRightButton, kRemoveAllButton, kMakeButton,
                       kHelpButton}) {
        out << "tooltip " << number << ": " << window.Button(number)->toolTip() << '\n';
    }
    out << "cancel: " << CLoomwickDlg::tr("Cancel") << '\n';
}

}  // namespace

CLoomwickApp::CLoomwickApp(int& argc, char** argv) : application(argc, argv)
{
    // Ties the window to its desktop entry and icon (share/applications, share/icons).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brelvon.Brelvon"));
}

int CLoomwickApp::Run()
{
    InitInstance();
    return ExitInstance();
}

void CLoomwickApp::InitInstance()
{
    QImageReader::setAllocationLimit(kImageAllocationLimitMegabytes);
    {
        CLoomwickDlg mainWindow;
        if (qEnvironmentVariableIsSet("BRELVON_PRINT_TEXTS")) {
            PrintWindowTexts(mainWindow);
            return;
        }
        // Killed by a logout or `kill`, the window still closes as on Esc and takes its frame files along.
        CQuitSignals quitSignals;
        QObject::connect(&quitSignals, &CQuitSignals::QuitAsked, &mainWindow, &CLoomwickDlg::QuitWithoutAsking);
        mainWindow.AddCommandLineFiles(QCoreApplication::arguments());
        mainWindow.exec();
    }
    // No message loop follows: the program goes straight on to its end.
}

int CLoomwickApp::ExitInstance()
{
    return 0;
}
