#pragma once

#include <functional>

#include <QDialog>

// The About box: the icon, the program's name and version, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // help runs on F1, as in the main window.
    explicit CAboutDlg(QWidget* parent = nullptr, std::function<void()> help = {});
};
