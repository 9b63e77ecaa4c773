#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QTimer;
class QWidget;

// Where the room a grown window gains goes, told by the template's own rectangles: the list strip
// takes the new width, the preview the new width and height, the settings column keeps its size
// and stays beside the right edge, the row under the preview stays under it.
struct GrowthZones {
    QRect list;          // the thumbnail strip
    QRect preview;       // the picture area; what lies inside it scales with it
    int settingsLeft;    // the settings column and the buttons under it start here
};

// Where a control that stands at `templateRect` when the window has its template's size stands
// when the window is `extra` larger. Edges inside the preview are scaled one by one and rounded, so
// panes that meet there still meet.
QRect GrownRect(const QRect& templateRect, QSize extra, const GrowthZones& zones);

// Lets a window built at fixed template positions grow: it remembers where each control stands at
// the template's size and, on every resize, puts each where GrownRect says. The template's size is
// the smallest the window takes, so at that size every control stands where the template puts it.
class CWindowGrowth : public QObject {
    Q_OBJECT

public:
    // Call once every control of `window` exists and stands at its template position.
    CWindowGrowth(QWidget* window, const GrowthZones& zones);

    QSize TemplateSize() const { return templateSize; }

signals:
    // The controls stand in their new places; shortly after a resize, so a drag of the window's
    // edge redraws the preview once, not at every step.
    void Regrown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when any control moved or changed its size.
    bool PlaceControls();

    struct Placed {
        QPointer<QWidget> widget;
        QRect templateRect;
    };
    QWidget* window;
    GrowthZones zones;
    QSize templateSize;
    std::vector<Placed> placed;
    QTimer* settle = nullptr;
};
