/*
 * Two arrow tool buttons stacked to split the widget's height turn each click, and each
 * auto-repeat while held, into a Stepped signal of +1 or -1.
 */
#include "ui/ArrowButtons.h"

#include <QToolButton>

namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType type)
{
    auto* arrow = new QToolButton(parent);
    arrow->setArrowType(type);
    arrow->setAutoRepeat(true);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setAutoRaise(false);
    return arrow;
}

}  // namespace

CArrowButtons::CArrowButtons(QWidget* parent)
    : QWidget(parent), up(MakeArrow(this, Qt::UpArrow)), down(MakeArrow(this, Qt::DownArrow))
{
    setFocusPolicy(Qt::NoFocus);
    connect(up, &QToolButton::clicked, this, [this] { emit Stepped(1); });
    connect(down, &QToolButton::clicked, this, [this] { emit Stepped(-1); });
}

void CArrowButtons::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the remainder, so an odd height leaves no gap: 21 pixels gives 10
    // above and 11 below.
    down->setGeometry(0, half, width(), height() - half);
}
