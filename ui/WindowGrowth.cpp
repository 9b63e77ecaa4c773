#include "ui/WindowGrowth.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// How long a resize must rest before the preview is drawn again at its new size.
constexpr int kRegrowSettleMs = 40;

// Maps a coordinate of the old span [from, from + length) onto the grown one of `grownLength`.
int ScaledEdge(int edge, int from, int length, int grownLength)
{
    if (length <= 0) return edge;
    return from + static_cast<int>(std::lround(double(edge - from) * grownLength / length));
}

}  // namespace

QRect GrownRect(const QRect& templateRect, QSize extra, const GrowthZones& zones)
{
    const int dw = std::max(0, extra.width());
    const int dh = std::max(0, extra.height());
    const QRect& area = zones.preview;
    QRect grown = templateRect;
    if (templateRect == zones.list) {
        grown.setWidth(templateRect.width() + dw);
    } else if (templateRect.contains(area)) {
        // The frame around the preview, or a pane the size of the preview itself.
        grown.setSize(templateRect.size() + QSize(dw, dh));
    } else if (area.contains(templateRect)) {
        const int left = ScaledEdge(templateRect.left(), area.left(), area.width(), area.width() + dw);
        const int right = ScaledEdge(templateRect.left() + templateRect.width(), area.left(), area.width(),
                                     area.width() + dw);
        const int top = ScaledEdge(templateRect.top(), area.top(), area.height(), area.height() + dh);
        const int bottom = ScaledEdge(templateRect.top() + templateRect.height(), area.top(), area.height(),
                                      area.height() + dh);
        grown = QRect(left, top, right - left, bottom - top);
    } else if (templateRect.top() >= area.top() + area.height()) {
        // The row under the preview: down with its bottom edge; a line that reaches the preview's
        // right edge takes the new width too.
        grown.translate(0, dh);
        if (templateRect.right() >= area.right()) grown.setWidth(templateRect.width() + dw);
    } else if (templateRect.left() >= zones.settingsLeft) {
        grown.translate(dw, 0);
    }
    return grown;
}

CWindowGrowth::CWindowGrowth(QWidget* window, const GrowthZones& zones)
    : QObject(window), window(window), zones(zones), templateSize(window->size())
{
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) placed.push_back({child, child->geometry()});
    }
    window->setMinimumSize(templateSize);
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kRegrowSettleMs);
    connect(settle, &QTimer::timeout, this, &CWindowGrowth::Regrown);
    window->installEventFilter(this);
}

bool CWindowGrowth::PlaceControls()
{
    const QSize extra = window->size() - templateSize;
    bool moved = false;
    for (const Placed& control : placed) {
        if (!control.widget) continue;
        const QRect target = GrownRect(control.templateRect, extra, zones);
        if (control.widget->geometry() == target) continue;
        control.widget->setGeometry(target);
        moved = true;
    }
    return moved;
}

bool CWindowGrowth::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::Resize) {
        // A resize that moved nothing (the first show) must not draw the preview again: a
        // picture with see-through parts would be laid over itself.
        if (PlaceControls()) settle->start();
    }
    return QObject::eventFilter(watched, event);
}
