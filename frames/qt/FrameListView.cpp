#include "frames/qt/FrameListView.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {

QString Display(const std::string& text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

QString PathOf(const FrameList& frames, int i)
{
    return Display(frames.FullPath(i));
}

// Keeps every item within its slot of the row, so a long file name is shortened with an ellipsis
// instead of running into the neighbouring items.
class CSlotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::min(size.width(), CFrameListView::kItemStep - 8));
        return size;
    }
};

}  // namespace

CFrameListView::CFrameListView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Free);  // items stand where PlaceItem puts them
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setResizeMode(QListView::Fixed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(ThumbnailList::kWidth, ThumbnailList::kHeight));
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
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
}

void CFrameListView::AppendItems(const FrameList& frames, int k)
{
    for (int i = k; i < frames.Count(); ++i) {
        thumbnails.Add(ThumbnailList::MakeThumbnail(PathOf(frames, i)));
        InsertItem(i, Display(frames.At(i).fileName));
    }
    PlaceItems();
}

void CFrameListView::RemoveItem(int i, const FrameList& frames)
{
    thumbnails.Remove(i);
    delete takeItem(i);
    RebuildItems(frames);
}

void CFrameListView::RebuildItems(const FrameList& frames)
{
    if (count() > 0) clear();
    for (int i = 0; i < frames.Count(); ++i) InsertItem(i, Display(frames.At(i).fileName));
    PlaceItems();
}

void CFrameListView::SwapItems(int a, int b)
{
    if (a == b) return;
    QListWidgetItem* first = item(a);
    QListWidgetItem* second = item(b);
    if (!first || !second) return;
    thumbnails.Swap(a, b);
    const QString text = first->text();
    first->setText(second->text());
    second->setText(text);
    first->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(a))));
    second->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(b))));
}

void CFrameListView::ShowSelection(int i)
{
    QListWidgetItem* shown = item(i);
    if (!shown) return;
    setCurrentItem(shown, QItemSelectionModel::ClearAndSelect);
    scrollToItem(shown, QAbstractItemView::EnsureVisible);
}

void CFrameListView::ClearItems()
{
    thumbnails.Clear();
    if (count() > 0) clear();
}

void CFrameListView::PlaceItem(int i)
{
    const QModelIndex index = model()->index(i, 0);
    if (!index.isValid()) return;
    const int y = rectForIndex(index).top();
    setPositionForIndex(QPoint(kLeftMargin + kItemStep * i, y), index);
}

void CFrameListView::PlaceItems()
{
    if (placing) return;
    placing = true;
    for (int i = 0; i < count(); ++i) PlaceItem(i);
    placing = false;
}

void CFrameListView::doItemsLayout()
{
    QListWidget::doItemsLayout();
    PlaceItems();
}

QPoint CFrameListView::ItemPosition(int i) const
{
    return rectForIndex(model()->index(i, 0)).topLeft();
}

void CFrameListView::InsertItem(int i, const QString& text)
{
    auto* newItem = new QListWidgetItem(text);
    if (i < thumbnails.ImageCount()) newItem->setIcon(QIcon(QPixmap::fromImage(thumbnails.Image(i))));
    newItem->setToolTip(text);
    insertItem(i, newItem);
}

void CFrameListView::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        emit ClickedAt(index.isValid() ? index.row() : -1);
    }
}

void CFrameListView::keyPressEvent(QKeyEvent* event)
{
    const int highlightBefore = currentRow();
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
        if (currentRow() >= 0 && currentRow() != highlightBefore) emit HighlightMovedByKey(currentRow());
        break;
    }
}

CRedrawSuspended::CRedrawSuspended(QWidget* widget) : widget(widget), wasEnabled(widget->updatesEnabled())
{
    widget->setUpdatesEnabled(false);
}

CRedrawSuspended::~CRedrawSuspended()
{
    widget->setUpdatesEnabled(wasEnabled);
}
