#include "app/LoomwickApp.h"

#include <QImageReader>

#include "ui/LoomwickDlg.h"

namespace {

// Decoding a picture for a thumbnail or the preview may take at most this much memory; a larger
// picture is refused and shown as unreadable instead of exhausting the machine.
constexpr int kImageAllocationLimitMegabytes = 512;

}  // namespace

CLoomwickApp::CLoomwickApp(int& argc, char** argv) : application(argc, argv) {}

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
        mainWindow.AddCommandLineFiles(QCoreApplication::arguments());
        mainWindow.exec();
    }
    // No message loop follows: the program goes straight on to its end.
}

int CLoomwickApp::ExitInstance()
{
    return 0;
}
