#pragma once

#include <QApplication>

// The application object: prepares image input and output, runs the main window modally and ends
// the program when the window closes. There is one main window per run and no way to reopen it.
class CLoomwickApp {
public:
    CLoomwickApp(int& argc, char** argv);

    // Start-up, the window's whole life, and shut-down; the exit code of the program.
    int Run();

private:
    bool InitInstance();
    int ExitInstance();

    QApplication application;
    bool imageInputStarted = false;
};
