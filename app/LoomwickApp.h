#pragma once

#include <QApplication>

// CLoomwickApp is the application and CLoomwickDlg (ui/) its main window; "Loomwick" is only the
// name the two classes have always had. The application prepares image input, runs the main window
// modally, with the files named on the command line added, and ends the program when the window
// closes. There is one main window per run and no way
// to reopen it.
class CLoomwickApp {
public:
    CLoomwickApp(int& argc, char** argv);

    // Start-up, the window's whole life, and shut-down; the exit code of the program.
    int Run();

private:
    void InitInstance();
    int ExitInstance();

    QApplication application;
};
