#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QHash>
#include <QListWidget>
#include <QThreadPool>

#include "frames/FrameList.h"
#include "frames/qt/ThumbnailList.h"

// The row of thumbnails: item i shows thumbnail i and the file name of entry i, placed at
// x = 16 + 112 i, and, when entry i has a display time of its own, that time in a small box on the
// thumbnail. Thumbnails are made on worker threads and fill in as they arrive. A thumbnail dragged
// to another place asks for the move with DraggedTo. The editing commands change the frame list first and then call the operation
// that keeps the items in step; the caller suspends redrawing around them (CRedrawSuspended).
class CFrameListView : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kLeftMargin = 16;
    static constexpr int kItemStep = 112;  // one thumbnail width and a gap of 16

    explicit CFrameListView(QWidget* parent = nullptr);
    ~CFrameListView() override;

    // The item role that holds an entry's own display time (an int; absent for the common time).
    static constexpr int kDisplayTimeRole = Qt::UserRole + 1;
    // The item role that holds a clip's badge text (the length of its range; absent for a picture).
    static constexpr int kClipBadgeRole = Qt::UserRole + 3;
    // The drag format of a thumbnail moved within the row.
    static const char* const kEntryMimeType;

    const ThumbnailList& Thumbnails() const { return thumbnails; }
    // The text of a clip entry's badge; the window knows the clips' lengths.
    void SetClipBadgeText(std::function<QString(const ImageEntry&)> text) { clipBadgeText = std::move(text); }
    // What a thumbnail is made from: the file, and for a clip also where its range starts, so a
    // clip whose start moved gets a new thumbnail.
    static QString ThumbnailKey(const ImageEntry& entry);

    // A thumbnail and an item for every entry from position k to the end.
    void AppendItems(const FrameList& frames, int k);
    // Drops thumbnail i (whose entry the list has already removed) and rebuilds the items.
    void RemoveItem(int i, const FrameList& frames);
    void RebuildItems(const FrameList& frames);
    // Items and thumbnails for the list as it now is, after a command that changed it anyhow (an
    // undo, a sort, several entries at once): thumbnails already made are reused, missing ones asked for.
    void ShowEntries(const FrameList& frames);
    // The selected items' positions, ascending.
    std::vector<int> SelectedPositions() const;
    // Exactly the items at `positions` selected, item `current` focused and scrolled into view.
    void ShowSelection(const std::vector<int>& positions, int current);
    // Exchanges thumbnails a and b and the texts of items a and b.
    void SwapItems(int a, int b);
    // Thumbnail and item `from` go to position `to`, the ones between closing up.
    void MoveItem(int from, int to);
    // Item i shows entry i's own display time, or none for the common time.
    void ShowDisplayTime(int i, const ImageEntry& entry);
    // The position a drop at `point` (viewport coordinates) moves the dragged entry `from` to.
    int DropPosition(int from, QPoint point) const;
    // The entries of `path` show `word` on their thumbnail and `why` in their tooltip, until
    // ClearUnusable: the file is in the list but cannot be used.
    void MarkUnusable(const QString& path, const QString& word, const QString& why);
    void ClearUnusable(const QString& path);
    bool IsMarkedUnusable(const QString& path) const { return unusable.contains(path); }
    // The item role that holds the reason an entry cannot be used (a QString; absent when it can).
    static constexpr int kUnusableRole = Qt::UserRole + 2;
    // True until every thumbnail asked for has arrived.
    bool ThumbnailsPending() const { return thumbnails.PendingCount() > 0; }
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
    // Ctrl+Left and Ctrl+Right (a move by -1 or +1), Ctrl+Home and Ctrl+End (to the front or the end).
    void MoveKey(int step);
    void MoveToEndKey(bool toFront);
    // Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y: the view would otherwise take them for a typed name.
    void UndoKey();
    void RedoKey();
    // A double click on an item, and a context menu asked for over the row (-1: no item there).
    void DoubleClickedAt(int position);
    void ContextMenuAt(int position, QPoint globalPosition);
    // A thumbnail was dragged from position `from` and dropped to go to position `to`.
    void DraggedTo(int from, int to);
    // Any other key that moved the highlight (Home, End, Up, Down, the page keys, a typed name),
    // or a press of another button than the left one: the highlighted item's position.
    void HighlightMoved(int position);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void InsertItem(int i, const QString& text, const ImageEntry& entry);
    // Item i's tooltip and unusable mark, from the path of thumbnail i.
    void ShowUsability(int i);
    void RequestThumbnail(const QString& key, const ImageEntry& entry);
    void ThumbnailArrived(const QString& path, const QImage& image);
    // The entry position a drag of ours carries, -1 for any other drag.
    int DraggedPosition(const QMimeData* data) const;

    ThumbnailList thumbnails;
    struct Unusable {
        QString word;
        QString why;
    };
    QHash<QString, Unusable> unusable;
    std::function<QString(const ImageEntry&)> clipBadgeText;
    // Set when the view goes, so a clip's ffmpeg is ended rather than waited for.
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool thumbnailWorkers;
    bool placing = false;
    int pressedPosition = -1;
    QPoint pressPoint;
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
