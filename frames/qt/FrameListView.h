#pragma once

#include <QListWidget>

#include "frames/FrameList.h"
#include "frames/qt/ThumbnailList.h"

// The row of thumbnails: item i shows thumbnail i and the file name of entry i, placed at
// x = 16 + 112 i. The editing commands change the frame list first and then call the operation
// that keeps the items in step; the caller suspends redrawing around them (CRedrawSuspended).
class CFrameListView : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kLeftMargin = 16;
    static constexpr int kItemStep = 112;  // one thumbnail width and a gap of 16

    explicit CFrameListView(QWidget* parent = nullptr);

    const ThumbnailList& Thumbnails() const { return thumbnails; }

    // A thumbnail and an item for every entry from position k to the end.
    void AppendItems(const FrameList& frames, int k);
    // Drops thumbnail i (whose entry the list has already removed) and rebuilds the items.
    void RemoveItem(int i, const FrameList& frames);
    void RebuildItems(const FrameList& frames);
    // Exchanges thumbnails a and b and the texts of items a and b.
    void SwapItems(int a, int b);
    // Item i selected and focused, scrolled into view.
    void ShowSelection(int i);
    void ClearItems();
    void PlaceItem(int i);
    // Every insertion or removal makes the view lay its items out afresh, which forgets where
    // they were put; so after each change, and after every layout, all items are placed again.
    void PlaceItems();
    void doItemsLayout() override;

    // Where item i stands in the row, in content coordinates.
    QPoint ItemPosition(int i) const;

signals:
    // The position of the item under a left click, -1 for empty space.
    void ClickedAt(int position);
    // Left, Right and Delete, after the view has handled the key itself.
    void LeftKey();
    void RightKey();
    void DeleteKey();
    // Any other key that moved the highlight (Home, End, Up, Down, the page keys, a typed name):
    // the highlighted item's position.
    void HighlightMovedByKey(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InsertItem(int i, const QString& text);

    ThumbnailList thumbnails;
    bool placing = false;
};

// Holds a widget's repainting off for one command, so the view repaints once at its end, on every
// way out of the command.
class CRedrawSuspended {
public:
    explicit CRedrawSuspended(QWidget* widget);
    ~CRedrawSuspended();
    CRedrawSuspended(const CRedrawSuspended&) = delete;
    CRedrawSuspended& operator=(const CRedrawSuspended&) = delete;

private:
    QWidget* widget;
    bool wasEnabled;
};
