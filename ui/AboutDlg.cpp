/*
 * Builds a fixed-size About box from DialogRect positions: an icon, a plain-text name and version,
 * and a default OK button that accepts. F1 runs the help callback when one is given.
 */
#include "ui/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "ui/DialogUnits.h"
#include "ui/Resources.h"

CAboutDlg::CAboutDlg(QWidget* parent, std::function<void()> help) : QDialog(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(tr("About Brelvon"));
    // CustomizeWindowHint drops Qt's default title-bar buttons, so only a title, a system menu and
    // a close button appear.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const QRect whole = DialogRect(0, 0, 253, 56);
    setFixedSize(whole.size());

    const QIcon icon = LoadIconResource(136);
    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    // Only the top-left corner comes from DialogRect; the label's size stays the pixmap's 32 by
    // 32.
    picture->setGeometry(QRect(DialogRect(7, 7, 0, 0).topLeft(), QSize(32, 32)));

    auto* text = new QLabel(tr("Brelvon, Version 1.0"), this);
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(DialogRect(40, 10, 144, 8));

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(DialogRect(196, 7, 50, 14));
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // An empty callback gives no shortcut, so F1 then does nothing here.
    if (help) {
        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
        connect(f1, &QShortcut::activated, this, help);
    }
}
