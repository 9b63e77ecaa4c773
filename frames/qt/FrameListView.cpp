/*
 * Shows the frame list as one horizontal row of thumbnails, one item per entry, each placed by
 * hand one step apart. Thumbnails are made on a thread pool and posted back by queued calls, keyed
 * by path (a clip's key also carries the start of its range) and kept by position in thumbnails. A
 * map of unusable paths overrides those images with a marked one and adds the reason to the
 * tooltip. Drags within the row, keys and clicks become signals; the owner changes its FrameList
 * and then calls AppendItems, MoveItem, SwapItems, RemoveItem or ShowEntries so the row follows
 * it.
 */
#include "frames/qt/FrameListView.h"

#include <algorithm>

#include <QApplication>
#include <QDrag>
#include <QHash>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>

#include "video/ClipStill.h"

namespace {

// QFile::decodeName turns the local 8-bit name bytes into a QString, so keys and labels match how
// Qt names files.
QString DisplayName(const std::string& text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

QString KeyOf(const FrameList& frames, int i)
{
    return CFrameListView::ThumbnailKey(frames.At(i));
}

// The first frame of the clip's range, its shape kept on a black ground; a placeholder when
// ffmpeg cannot give it.
QImage ClipThumbnail(const ImageEntry& entry, qreal pixelRatio, const std::function<bool()>& stop)
{
    ClipProbe probe;
    ClipFailure failure;
    ClipStill still;
    const std::string path = entry.FullPath();
    const ClipMicroseconds from = entry.clip ? entry.clip->from : 0;
    // Either step failing, or stop returning true, gives the placeholder. The still is asked for
    // at device-pixel size: with a ratio of 2, twice kWidth by twice kHeight, rounded.
    if (!ProbeClip(path, probe, failure, stop) ||
        !ReadClipStill(path, probe, from, qRound(ThumbnailList::kWidth * pixelRatio),
                       qRound(ThumbnailList::kHeight * pixelRatio), still, failure, stop)) {
        return ThumbnailList::Placeholder(pixelRatio);
    }
    // The QImage wraps still.rgb without taking ownership. Its rows are width*3 bytes of packed
    // RGB, and it is only drawn while still lives in this function.
    const QImage frame(still.rgb.data(), still.width, still.height, still.width * 3, QImage::Format_RGB888);
    QImage thumbnail = ThumbnailList::Placeholder(pixelRatio);
    thumbnail.fill(Qt::black);
    // Painted in device pixels: the still was read at the device size.
    thumbnail.setDevicePixelRatio(1);
    QPainter painter(&thumbnail);
    // Centred in the black ground: a 150 pixel wide still on a 200 pixel wide thumbnail starts at
    // x 25.
    painter.drawImage(QPoint((thumbnail.width() - still.width) / 2, (thumbnail.height() - still.height) / 2), frame);
    painter.end();
    // The ratio is set back so the thumbnail shows at its logical size.
    thumbnail.setDevicePixelRatio(pixelRatio);
    return thumbnail;
}

// Keeps every item within its slot of the row, so a long file name is shortened with an ellipsis
// instead of running into the neighbouring items.
class CSlotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width is capped just under one item step, so the text is elided in the middle rather
        // than spreading over the next slot.
        size.setWidth(std::min(size.width(), CFrameListView::kItemStep - 8));
        return size;
    }

    // An entry with a display time of its own carries it in a small box at the thumbnail's top
    // right corner, so the row shows at a glance which frames linger or hurry.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant badge = index.data(CFrameListView::kClipBadgeRole);
        if (badge.isValid()) PaintClipBadge(painter, option, badge.toString());
        const QVariant time = index.data(CFrameListView::kDisplayTimeRole);
        if (!time.isValid()) return;
        const QString text = QString::number(time.toInt());
        QFont font = option.font;
        font.setBold(true);
        const QFontMetrics metrics(font);
        // The icon is centred in the item's rect. The time box is set 2 pixels in from the icon's
        // right edge and 4 below the rect's top.
        const int iconLeft = option.rect.left() + (option.rect.width() - ThumbnailList::kWidth) / 2;
        QRect box(0, 0, metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
        box.moveTopRight(QPoint(iconLeft + ThumbnailList::kWidth - 2, option.rect.top() + 4));
        painter->save();
        painter->setFont(font);
        painter->setPen(QColor(90, 60, 0));
        painter->setBrush(QColor(255, 214, 64));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->drawText(box, Qt::AlignCenter, text);
        painter->restore();
    }

    // A clip shows the length of its range in a dark box at the thumbnail's bottom left, as video
    // players mark a clip in a row of pictures.
    static void PaintClipBadge(QPainter* painter, const QStyleOptionViewItem& option, const QString& text)
    {
        QFont font = option.font;
        font.setBold(true);
        const QFontMetrics metrics(font);
        const int iconLeft = option.rect.left() + (option.rect.width() - ThumbnailList::kWidth) / 2;
        QRect box(0, 0, metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
        // The clip box's bottom left sits 2 pixels in from the icon's left edge, kHeight below the
        // top of the rect.
        box.moveBottomLeft(QPoint(iconLeft + 2, option.rect.top() + 2 + ThumbnailList::kHeight - 2));
        painter->save();
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->setBrush(QColor(0, 0, 0, 170));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->drawText(box, Qt::AlignCenter, text);
        painter->restore();
    }
};

}  // namespace

CFrameListView::CFrameListView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Free);  // items stand where PlaceItem puts them
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    // No wrapping and a fixed resize mode keep a single row; PlaceItems then sets every item's x.
    setResizeMode(QListView::Fixed);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(ThumbnailList::kWidth, ThumbnailList::kHeight));
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    // Qt's own item drag is off: mouseMoveEvent starts the drag itself. Drops are switched on
    // again below so dragEnterEvent and dropEvent see them.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new CSlotDelegate(this));
    // Our own drag of a thumbnail within the row; dropped files fall through to the window.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // idealThreadCount may be below one, so at least one worker is kept.
    thumbnailWorkers.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// closing is shared with the clip workers. Setting it first makes ClipThumbnail stop and keeps
// those workers from posting. clear drops queued tasks that have not started, and waitForDone
// waits for the running ones.
CFrameListView::~CFrameListView()
{
    *closing = true;
    // No worker may post a thumbnail to a view that is gone.
    thumbnailWorkers.clear();
    thumbnailWorkers.waitForDone();
}

// The payload is "view address:position", written in mouseMoveEvent and checked by
// DraggedPosition.
const char* const CFrameListView::kEntryMimeType = "application/x-brelvon-frame-position";

// A picture's key is its display path. A clip's key is the path, "\n@" and the start of its range,
// so two ranges of one clip get separate thumbnails.
QString CFrameListView::ThumbnailKey(const ImageEntry& entry)
{
    const QString path = DisplayName(entry.FullPath());
    if (!entry.clip) return path;
    // A line break cannot end a file's path in a frame list, so no picture's key looks like this.
    return path + QStringLiteral("\n@") + QString::number(entry.clip->from);
}

// AddPending runs before InsertItem, so position i already has a slot when InsertItem checks
// ImageCount for an icon. Placing waits until all items are in.
void CFrameListView::AppendItems(const FrameList& frames, int k)
{
    for (int i = k; i < frames.Count(); ++i) {
        const QString key = KeyOf(frames, i);
        thumbnails.AddPending(key);
        InsertItem(i, DisplayName(frames.At(i).fileName), frames.At(i));
        RequestThumbnail(key, frames.At(i));
    }
    PlaceItems();
}

void CFrameListView::RequestThumbnail(const QString& key, const ImageEntry& entry)
{
    // A marked path is not decoded. The queued call runs after the caller's items exist, and
    // ThumbnailArrived swaps in the marked image.
    if (unusable.contains(key)) {
        // The row shows why, not what the desktop's reader may still make of the file.
        QMetaObject::invokeMethod(this, [this, key] { ThumbnailArrived(key, QImage()); }, Qt::QueuedConnection);
        return;
    }
    if (entry.clip) {
        // The entry is captured by value, and closing is checked again after the read, which may
        // be long, before anything is posted.
        thumbnailWorkers.start([this, key, entry, ratio = devicePixelRatioF(), closing = closing] {
            const QImage image = ClipThumbnail(entry, ratio, [closing] { return closing->load(); });
            if (closing->load()) return;
            QMetaObject::invokeMethod(this, [this, key, image] { ThumbnailArrived(key, image); }, Qt::QueuedConnection);
        });
        return;
    }
    // For a picture the key is its path, so MakeThumbnail reads the file named by the key.
    thumbnailWorkers.start([this, key, ratio = devicePixelRatioF()] {
        const QImage image = ThumbnailList::MakeThumbnail(key, ratio);
        QMetaObject::invokeMethod(this, [this, key, image] { ThumbnailArrived(key, image); }, Qt::QueuedConnection);
    });
}

void CFrameListView::ThumbnailArrived(const QString& path, const QImage& arrived)
{
    // An unusable mark wins over the decoded image. An empty list from Fill means no slot waits
    // for this key, so no icon is built.
    const auto mark = unusable.constFind(path);
    const QImage image =
        mark == unusable.constEnd() ? arrived : ThumbnailList::Unusable(mark->word, devicePixelRatioF());
    const QList<int> filled = thumbnails.Fill(path, image);
    if (filled.isEmpty()) return;
    const QIcon icon(QPixmap::fromImage(image));
    for (int i : filled) {
        if (QListWidgetItem* shown = item(i)) shown->setIcon(icon);
    }
}

void CFrameListView::MarkUnusable(const QString& path, const QString& word, const QString& why)
{
    // Records the short word painted on the image and the reason used in the tooltip. The marked
    // image then replaces the stored one at every position Replace reports.
    unusable.insert(path, Unusable{word, why});
    const QImage image = ThumbnailList::Unusable(word, devicePixelRatioF());
    const QIcon icon(QPixmap::fromImage(image));
    for (int i : thumbnails.Replace(path, image)) {
        if (QListWidgetItem* shown = item(i)) shown->setIcon(icon);
        ShowUsability(i);
    }
}

void CFrameListView::ClearUnusable(const QString& path)
{
    // A path that was not marked needs nothing. Otherwise tooltips are reset at every position
    // holding the path. The real thumbnail is then made again, because the stored image is still
    // the marked one.
    if (unusable.remove(path) == 0) return;
    for (int i = 0; i < count() && i < thumbnails.ImageCount(); ++i) {
        if (thumbnails.Path(i) == path) ShowUsability(i);
    }
    thumbnailWorkers.start([this, path, ratio = devicePixelRatioF()] {
        const QImage image = ThumbnailList::MakeThumbnail(path, ratio);
        // Replace is used rather than Fill, since the slot already holds the marked image.
        QMetaObject::invokeMethod(
            this,
            [this, path, image] {
                const QIcon icon(QPixmap::fromImage(image));
                for (int i : thumbnails.Replace(path, image)) {
                    if (QListWidgetItem* shown = item(i)) shown->setIcon(icon);
                }
            },
            Qt::QueuedConnection);
    });
}

void CFrameListView::ShowUsability(int i)
{
    QListWidgetItem* shown = item(i);
    if (!shown) return;
    // A position without an image slot is looked up with an empty path.
    const QString path = i < thumbnails.ImageCount() ? thumbnails.Path(i) : QString();
    const auto mark = unusable.constFind(path);
    if (mark == unusable.constEnd()) {
        shown->setData(kUnusableRole, QVariant());
        shown->setToolTip(shown->text());
    } else {
        // kUnusableRole carries the reason, and the tooltip shows the name, then the reason on its
        // own line.
        shown->setData(kUnusableRole, mark->why);
        shown->setToolTip(shown->text() + QLatin1Char('\n') + mark->why);
    }
}

void CFrameListView::RemoveItem(int i, const FrameList& frames)
{
    // The slot and the item go first; the rebuild then gives every later item the text, icon and
    // roles of its new position.
    thumbnails.Remove(i);
    delete takeItem(i);
    RebuildItems(frames);
}

void CFrameListView::RebuildItems(const FrameList& frames)
{
    // Icons come from thumbnails by position, so thumbnails must already be in the order of
    // frames.
    if (count() > 0) clear();
    for (int i = 0; i < frames.Count(); ++i) InsertItem(i, DisplayName(frames.At(i).fileName), frames.At(i));
    PlaceItems();
}

void CFrameListView::ShowEntries(const FrameList& frames)
{
    QStringList keys;
    QHash<QString, int> entryOfKey;
    for (int i = 0; i < frames.Count(); ++i) {
        keys << KeyOf(frames, i);
        // For a repeated key, entryOfKey keeps the last index; the entries share one image, so any
        // of them serves for the request.
        entryOfKey.insert(keys.last(), i);
    }
    // Rearrange orders the slots by keys and returns the keys it holds no image for; only those
    // are requested after the rebuild.
    const QStringList wanted = thumbnails.Rearrange(keys);
    RebuildItems(frames);
    for (const QString& key : wanted) RequestThumbnail(key, frames.At(entryOfKey.value(key)));
}

std::vector<int> CFrameListView::SelectedPositions() const
{
    std::vector<int> positions;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) positions.push_back(index.row());
    // selectedIndexes comes in no set order, so positions are sorted ascending.
    std::sort(positions.begin(), positions.end());
    return positions;
}

void CFrameListView::ShowSelection(const std::vector<int>& positions, int current)
{
    QItemSelection selection;
    for (int position : positions) {
        const QModelIndex index = model()->index(position, 0);
        if (index.isValid()) selection.select(index, index);
    }
    const QModelIndex focused = model()->index(current, 0);
    // The current index is set with NoUpdate so it does not change the selection; ClearAndSelect
    // then replaces the old selection. Positions outside the list are skipped.
    if (focused.isValid()) selectionModel()->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (QListWidgetItem* shown = item(current)) scrollToItem(shown, QAbstractItemView::EnsureVisible);
}

void CFrameListView::SwapItems(int a, int b)
{
    if (a == b) return;
    QListWidgetItem* first = item(a);
    QListWidgetItem* second = item(b);
    if (!first || !second) return;
    // The contents of the two items are swapped rather than the items themselves, so their
    // positions stay. thumbnails is swapped first because ShowUsability reads each position's path
    // from it.
    thumbnails.Swap(a, b);
    const QString text = first->text();
    first->setText(second->text());
    second->setText(text);
    ShowUsability(a);
    ShowUsability(b);
    for (const int role : {kDisplayTimeRole, kClipBadgeRole}) {
        const QVariant value = first->data(role);
        first->setData(role, second->data(role));
        second->setData(role, value);
    }
    first->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(a))));
    second->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(b))));
}

void CFrameListView::MoveItem(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= count() || to >= count()) return;
    // The slot moves the same way as the item. Free movement keeps the old coordinates, so every
    // item is placed again.
    thumbnails.Move(from, to);
    QListWidgetItem* moving = takeItem(from);
    insertItem(to, moving);
    PlaceItems();
}

void CFrameListView::ShowDisplayTime(int i, const ImageEntry& entry)
{
    QListWidgetItem* shown = item(i);
    if (!shown) return;
    if (entry.displayTime == ImageEntry::kCommonDisplayTime) {
        // The common display time clears the role, so the delegate paints no time box.
        shown->setData(kDisplayTimeRole, QVariant());
    } else {
        shown->setData(kDisplayTimeRole, static_cast<int>(entry.displayTime));
    }
}

int CFrameListView::DropPosition(int from, QPoint point) const
{
    if (count() == 0) return -1;
    // Dropped on an item, the entry takes that item's place; between items, the nearest gap.
    const QModelIndex under = indexAt(point);
    if (under.isValid()) return under.row();
    // Half a step is added so a point rounds to the nearest gap. With no margin, a step of 100 and
    // no scroll, x 260 becomes 310, which is gap 3.
    const int x = point.x() + horizontalOffset() - kLeftMargin + kItemStep / 2;
    const int gap = std::clamp(x >= 0 ? x / kItemStep : 0, 0, count());
    // Dragged from before the gap, the entry's own removal shifts the gap left: from 0, gap 3
    // gives 2; from 5, gap 3 gives 3.
    const int to = gap > from ? gap - 1 : gap;
    return std::clamp(to, 0, count() - 1);
}

void CFrameListView::ShowSelection(int i)
{
    QListWidgetItem* shown = item(i);
    if (!shown) return;
    // Replaces the selection with the one item and makes it current.
    setCurrentItem(shown, QItemSelectionModel::ClearAndSelect);
    scrollToItem(shown, QAbstractItemView::EnsureVisible);
}

void CFrameListView::ClearItems()
{
    // Queued thumbnail tasks that have not started are dropped along with the slots and items.
    thumbnailWorkers.clear();
    thumbnails.Clear();
    if (count() > 0) clear();
}

void CFrameListView::PlaceItem(int i)
{
    const QModelIndex index = model()->index(i, 0);
    if (!index.isValid()) return;
    // The view's own y is kept. x is kLeftMargin plus one step per position, so item 3 sits three
    // steps past the margin.
    const int y = rectForIndex(index).top();
    setPositionForIndex(QPoint(kLeftMargin + kItemStep * i, y), index);
}

void CFrameListView::PlaceItems()
{
    // Guards against re-entry, since doItemsLayout calls PlaceItems as well.
    if (placing) return;
    placing = true;
    for (int i = 0; i < count(); ++i) PlaceItem(i);
    placing = false;
}

void CFrameListView::doItemsLayout()
{
    // The base layout puts items where it chooses, so they are placed again afterwards.
    QListWidget::doItemsLayout();
    PlaceItems();
}

QPoint CFrameListView::ItemPosition(int i) const
{
    return rectForIndex(model()->index(i, 0)).topLeft();
}

void CFrameListView::InsertItem(int i, const QString& text, const ImageEntry& entry)
{
    auto* newItem = new QListWidgetItem(text);
    // A position without a slot gets no icon until a thumbnail arrives. The clip badge is shown
    // only when clipBadgeText is set.
    if (i < thumbnails.ImageCount()) newItem->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(i))));
    if (entry.clip && clipBadgeText) newItem->setData(kClipBadgeRole, clipBadgeText(entry));
    insertItem(i, newItem);
    ShowUsability(i);
    ShowDisplayTime(i, entry);
}

void CFrameListView::mousePressEvent(QMouseEvent* event)
{
    // A press with another button that moves the highlight is reported. A left press records the
    // item and point a drag would start from, and ClickedAt gets -1 for empty space.
    const int highlightBefore = currentRow();
    QListWidget::mousePressEvent(event);
    pressedPosition = -1;
    if (event->button() != Qt::LeftButton && currentRow() >= 0 && currentRow() != highlightBefore) {
        emit HighlightMoved(currentRow());
    }
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        pressedPosition = index.isValid() ? index.row() : -1;
        pressPoint = event->position().toPoint();
        emit ClickedAt(pressedPosition);
    }
}

void CFrameListView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts only from a press on an item, after the pointer has moved the platform's drag
    // distance. pressedPosition is reset so one press starts at most one drag.
    const bool dragging = (event->buttons() & Qt::LeftButton) && pressedPosition >= 0 &&
                          (event->position().toPoint() - pressPoint).manhattanLength() >=
                              QApplication::startDragDistance();
    if (!dragging) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    const int from = pressedPosition;
    pressedPosition = -1;
    auto* data = new QMimeData;
    data->setData(QLatin1String(kEntryMimeType),
                  QByteArray::number(reinterpret_cast<quintptr>(this)) + ':' + QByteArray::number(from));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (from < thumbnails.ImageCount()) {
        drag->setPixmap(QPixmap::fromImage(thumbnails.Image(from)));
        drag->setHotSpot(QPoint(ThumbnailList::kWidth / 2, ThumbnailList::kHeight / 2));
    }
    // exec returns once the drag ends. The item does not move here; dropEvent emits DraggedTo and
    // the owner moves the entry.
    drag->exec(Qt::MoveAction);
}

void CFrameListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) emit DoubleClickedAt(index.row());
    }
}

void CFrameListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // From the keyboard, the menu opens at the centre of the current item, or at the viewport's
    // origin when there is none.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect shown = currentItem() ? visualItemRect(currentItem()) : QRect();
        emit ContextMenuAt(currentRow(), viewport()->mapToGlobal(shown.isValid() ? shown.center() : QPoint()));
        return;
    }
    // The event's position is given in this widget's coordinates, and indexAt needs viewport
    // coordinates.
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    emit ContextMenuAt(index.isValid() ? index.row() : -1, event->globalPos());
}

int CFrameListView::DraggedPosition(const QMimeData* data) const
{
    if (!data || !data->hasFormat(QLatin1String(kEntryMimeType))) return -1;
    const QList<QByteArray> parts = data->data(QLatin1String(kEntryMimeType)).split(':');
    // The payload must have exactly two parts, the first naming this view, and a position inside
    // the row.
    if (parts.size() != 2 || parts[0] != QByteArray::number(reinterpret_cast<quintptr>(this))) return -1;
    bool ok = false;
    const int position = parts[1].toInt(&ok);
    return ok && position >= 0 && position < count() ? position : -1;
}

void CFrameListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (DraggedPosition(event->mimeData()) < 0) {
        // Ignoring the drag lets it go on to the window.
        event->ignore();  // files go on to the window
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CFrameListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (DraggedPosition(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CFrameListView::dropEvent(QDropEvent* event)
{
    const int from = DraggedPosition(event->mimeData());
    if (from < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const int to = DropPosition(from, event->position().toPoint());
    // A drop back on the entry's own place emits nothing.
    if (to >= 0 && to != from) emit DraggedTo(from, to);
}

namespace {

bool IsRedoKey(const QKeyEvent* event)
{
    // The platform's Redo sequence, and also Ctrl+Shift+Z and Ctrl+Y.
    return event->matches(QKeySequence::Redo) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

}  // namespace

bool CFrameListView::event(QEvent* event)
{
    // Claimed before the window's shortcuts see them, so the keys work the same whether the view
    // or another control has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || IsRedoKey(key)) {
            // Accepting the override sends the key on as a key press, which keyPressEvent turns
            // into a signal.
            event->accept();
            return true;
        }
    }
    return QListWidget::event(event);
}

void CFrameListView::keyPressEvent(QKeyEvent* event)
{
    // These keys return before the base class, so the list's highlight stays where it is; the
    // owner acts on the signals.
    if (event->matches(QKeySequence::Undo)) {
        emit UndoKey();
        return;
    }
    if (IsRedoKey(event)) {
        emit RedoKey();
        return;
    }
    // Ctrl with the arrows, Home and End moves pictures instead of only the highlight.
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
            emit MoveKey(-1);
            return;
        case Qt::Key_Right:
            emit MoveKey(1);
            return;
        case Qt::Key_Home:
            emit MoveToEndKey(true);
            return;
        case Qt::Key_End:
            emit MoveToEndKey(false);
            return;
        default:
            break;
        }
    }
    const int highlightBefore = currentRow();
    // The base class moves the highlight first. Left, Right and Delete are then signalled, and any
    // other key is reported only when it moved the highlight.
    QListWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
        emit LeftKey();
        break;
    case Qt::Key_Right:
        emit RightKey();
        break;
    case Qt::Key_Delete:
        emit DeleteKey();
        break;
    default:
        if (currentRow() >= 0 && currentRow() != highlightBefore) emit HighlightMoved(currentRow());
        break;
    }
}

// Keeps the widget's earlier state, so a nested suspension does not turn updates back on too
// early.
CRedrawSuspended::CRedrawSuspended(QWidget* widget) : widget(widget), wasEnabled(widget->updatesEnabled())
{
    widget->setUpdatesEnabled(false);
}

CRedrawSuspended::~CRedrawSuspended()
{
    widget->setUpdatesEnabled(wasEnabled);
}
