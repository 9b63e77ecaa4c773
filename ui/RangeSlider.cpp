/*
 * A two-handle slider widget that keeps lower <= upper inside 0..maximum through SetValues and
 * MoveActiveHandleTo. Pixels map to values over a track inset by half a handle on each side,
 * through ValueAt and PositionOf. Mouse presses and keys choose or move the active handle, and
 * every user move goes through MoveActiveHandleTo. That method clamps against the other handle and
 * emits Moved only on a real change. paintEvent draws the track, the chosen span and both handles
 * from this state.
 */
#include "ui/RangeSlider.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int kHandleWidth = 10;
constexpr int kHandleHeight = 20;
constexpr int kTrackHeight = 6;

}  // namespace

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CRangeSlider::SetMaximum(int newMaximum)
{
    // At least 1, so ValueAt and PositionOf never divide by zero; the values are then clamped into
    // the new range, e.g. lower 40 and upper 90 become 40 and 50 under a new maximum of 50.
    maximum = std::max(1, newMaximum);
    SetValues(lower, upper);
}

void CRangeSlider::SetValues(int lowerValue, int upperValue)
{
    // The arguments may come in either order: SetValues(80, 20) gives lower 20 and upper 80.
    lower = std::clamp(std::min(lowerValue, upperValue), 0, maximum);
    upper = std::clamp(std::max(lowerValue, upperValue), 0, maximum);
    update();
}

int CRangeSlider::TrackLeft() const
{
    // Half a handle plus one pixel, so a handle at value 0 stays inside the widget: 6 for the
    // 10-pixel handle.
    return kHandleWidth / 2 + 1;
}

int CRangeSlider::TrackRight() const
{
    // At least one pixel past TrackLeft, so the span used as a divisor is never zero even in a
    // very narrow widget; for a width of 300 it is 293.
    return std::max(TrackLeft() + 1, width() - kHandleWidth / 2 - 2);
}

int CRangeSlider::ValueAt(int x) const
{
    const int span = TrackRight() - TrackLeft();
    // 64-bit so that offset * maximum cannot overflow with a large maximum.
    const int64_t offset = std::clamp(x - TrackLeft(), 0, span);
    // Rounds to the nearest value: width 300 gives a span of 287, and x 150 gives offset 144, so
    // (14400 + 143) / 287 = 50.
    return static_cast<int>((offset * maximum + span / 2) / span);
}

int CRangeSlider::PositionOf(int value) const
{
    const int span = TrackRight() - TrackLeft();
    // Truncates, so it inverts ValueAt only up to rounding: value 50 of 100 on a span of 287 lands
    // at 6 + 143 = 149.
    return TrackLeft() + static_cast<int>(static_cast<int64_t>(value) * span / maximum);
}

QRect CRangeSlider::HandleRect(int value) const
{
    const int top = (height() - kHandleHeight) / 2;
    return QRect(PositionOf(value) - kHandleWidth / 2, top, kHandleWidth, kHandleHeight);
}

QSize CRangeSlider::sizeHint() const
{
    return QSize(300, kHandleHeight + 6);
}

QSize CRangeSlider::minimumSizeHint() const
{
    return QSize(4 * kHandleWidth, kHandleHeight + 6);
}

void CRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const int middle = height() / 2;
    const QRect track(TrackLeft(), middle - kTrackHeight / 2, TrackRight() - TrackLeft(), kTrackHeight);
    painter.setPen(colours.color(QPalette::Mid));
    painter.setBrush(colours.color(QPalette::Base));
    painter.drawRoundedRect(track, 2, 2);
    // The filled part runs from one handle's centre to the other's.
    const QRect chosen(PositionOf(lower), track.top(), PositionOf(upper) - PositionOf(lower), kTrackHeight);
    painter.setBrush(colours.color(isEnabled() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(chosen);
    for (const bool isUpper : {false, true}) {
        const QRect handle = HandleRect(isUpper ? upper : lower);
        // Only the handle that the keys move is outlined in the highlight colour, and only while
        // the widget has focus.
        const bool active = hasFocus() && isUpper == upperActive;
        painter.setPen(active ? colours.color(QPalette::Highlight) : colours.color(QPalette::Dark));
        painter.setBrush(colours.color(QPalette::Button));
        painter.drawRoundedRect(handle.adjusted(0, 0, -1, -1), 2, 2);
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    const int toLower = std::abs(x - PositionOf(lower));
    const int toUpper = std::abs(x - PositionOf(upper));
    // Handles on one spot: the one that can move toward the press.
    if (toLower == toUpper)
        upperActive = x >= PositionOf(upper);
    else
        upperActive = toUpper < toLower;
    dragging = true;
    // The press itself moves the chosen handle to the pressed value, so a click on the track jumps
    // it there; it then follows the mouse until the left button is released.
    MoveActiveHandleTo(ValueAt(x));
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging)
        MoveActiveHandleTo(ValueAt(event->position().toPoint().x()));
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void CRangeSlider::keyPressEvent(QKeyEvent* event)
{
    const int value = upperActive ? upper : lower;
    // A tenth of the range, at least one: 25 for a maximum of 250, and 1 for a maximum of 5.
    const int page = std::max(1, maximum / 10);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        MoveActiveHandleTo(value - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        MoveActiveHandleTo(value + 1);
        return;
    case Qt::Key_PageDown:
        MoveActiveHandleTo(value - page);
        return;
    case Qt::Key_PageUp:
        MoveActiveHandleTo(value + page);
        return;
    case Qt::Key_Home:
        MoveActiveHandleTo(0);
        return;
    case Qt::Key_End:
        MoveActiveHandleTo(maximum);
        return;
    case Qt::Key_Space:
        // Swaps which handle the keys move; only the outline changes, so nothing is emitted.
        upperActive = !upperActive;
        update();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CRangeSlider::MoveActiveHandleTo(int value)
{
    // A handle stops at the other one instead of pushing it.
    if (upperActive)
        value = std::clamp(value, lower, maximum);
    else
        value = std::clamp(value, 0, upper);
    int& moving = upperActive ? upper : lower;
    // No change, e.g. an arrow key pressed against the other handle: repainting still shows the
    // active outline, but Moved is not emitted.
    if (moving == value) {
        update();
        return;
    }
    moving = value;
    update();
    emit Moved(lower, upper);
}
