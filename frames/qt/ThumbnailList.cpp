/*
 * Makes the 96 x 72 thumbnails and keeps one slot per entry, holding the image, the path it came
 * from and whether it is final. The pending counter counts slots that are not ready. AddPending,
 * Fill, Replace, Remove, Clear and Rearrange each adjust it, so PendingCount reaches zero once
 * every thumbnail asked for has arrived.
 */
#include "frames/qt/ThumbnailList.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace {

// An image of the thumbnail's size in points, in device pixels, painted in points.
QImage ThumbnailCanvas(qreal pixelRatio)
{
    // A ratio of zero or below counts as 1. At 1.5 the image is 144 x 108 pixels, still 96 x 72
    // points.
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1;
    QImage image(qRound(ThumbnailList::kWidth * ratio), qRound(ThumbnailList::kHeight * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

QImage ThumbnailList::MakeThumbnail(const QString& path, qreal pixelRatio)
{
    QImage thumbnail = ThumbnailCanvas(pixelRatio);
    QImageReader reader(path);
    // JPEG scales while decoding; the other formats are scaled by the reader after decoding.
    reader.setScaledSize(thumbnail.size());
    const QImage picture = reader.read();
    if (picture.isNull()) return Placeholder(pixelRatio);
    // The black under the picture is what its transparent parts show.
    thumbnail.fill(Qt::black);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn over the whole rectangle in points, which stretches any picture to 96 x 72.
    painter.drawImage(QRectF(QPointF(0, 0), thumbnail.deviceIndependentSize()), picture);
    return thumbnail;
}

QImage ThumbnailList::Placeholder(qreal pixelRatio)
{
    QImage image = ThumbnailCanvas(pixelRatio);
    image.fill(QColor(224, 224, 224));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(150, 150, 150), 2));
    // Inset by 1 so the 2-wide border stays inside. Coordinates are points, so the drawing scales
    // with the ratio.
    painter.drawRect(QRect(0, 0, kWidth, kHeight).adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(200, 60, 60), 3));
    // The cross is centred at 48, 36 and spans 24 points each way.
    painter.drawLine(QPoint(36, 24), QPoint(60, 48));
    painter.drawLine(QPoint(60, 24), QPoint(36, 48));
    return image;
}

QImage ThumbnailList::Unusable(const QString& word, qreal pixelRatio)
{
    QImage image = Placeholder(pixelRatio);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(150, 30, 30));
    // The word sits in the strip from y = 50 to the bottom, below the cross.
    painter.drawText(QRect(2, 50, kWidth - 4, kHeight - 52), Qt::AlignHCenter | Qt::AlignTop, word);
    return image;
}

QImage ThumbnailList::Waiting()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    return image;
}

void ThumbnailList::Add(const QImage& image)
{
    // With no path, this slot never matches Fill, Replace or Rearrange and never counts as
    // pending.
    items.append(Slot{image, QString(), true});
}

void ThumbnailList::AddPending(const QString& path)
{
    // One image is built on first use and shared by every waiting slot.
    static const QImage waiting = Waiting();
    items.append(Slot{waiting, path, false});
    ++pending;
}

QList<int> ThumbnailList::Fill(const QString& path, const QImage& image)
{
    QList<int> filled;
    for (int i = 0; i < items.size(); ++i) {
        Slot& slot = items[i];
        // Ready slots are skipped, so a late arrival cannot overwrite an image set by Replace.
        if (slot.ready || slot.path != path) continue;
        slot.image = image;
        slot.ready = true;
        --pending;
        filled << i;
    }
    return filled;
}

QList<int> ThumbnailList::Replace(const QString& path, const QImage& image)
{
    QList<int> replaced;
    for (int i = 0; i < items.size(); ++i) {
        Slot& slot = items[i];
        if (slot.path != path) continue;
        // A waiting slot that is replaced stops counting, and Fill later skips it as ready.
        if (!slot.ready) --pending;
        slot.image = image;
        slot.ready = true;
        replaced << i;
    }
    return replaced;
}

void ThumbnailList::Remove(int i)
{
    if (i < 0 || i >= items.size()) return;
    if (!items[i].ready) --pending;
    items.removeAt(i);
}

void ThumbnailList::Swap(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= items.size() || b >= items.size()) return;
    items.swapItemsAt(a, b);
}

void ThumbnailList::Move(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= items.size() || to >= items.size()) return;
    items.move(from, to);
}

void ThumbnailList::Clear()
{
    items.clear();
    pending = 0;
}

QStringList ThumbnailList::Rearrange(const QStringList& paths)
{
    QHash<QString, Slot> known;
    for (const Slot& slot : items) {
        // Per path, a ready slot wins over a waiting one. Slots without a path are dropped, since
        // nothing can match them.
        if (!slot.path.isEmpty() && (slot.ready || !known.contains(slot.path))) known.insert(slot.path, slot);
    }
    static const QImage waiting = Waiting();
    QList<Slot> rearranged;
    QStringList wanted;
    // Recounted over the new order, so two entries waiting on one path count twice.
    pending = 0;
    for (const QString& path : paths) {
        const auto found = known.constFind(path);
        if (found != known.constEnd()) {
            rearranged.append(*found);
        } else {
            rearranged.append(Slot{waiting, path, false});
            // A path new to the list is asked for once, whatever number of entries name it.
            known.insert(path, rearranged.last());
            wanted << path;
        }
        if (!rearranged.last().ready) ++pending;
    }
    items = std::move(rearranged);
    return wanted;
}
