#include "frames/qt/ThumbnailList.h"

#include <QImageReader>
#include <QPainter>

QImage ThumbnailList::MakeThumbnail(const QString& path)
{
    QImageReader reader(path);
    // JPEG scales while decoding; the other formats are scaled by the reader after decoding.
    reader.setScaledSize(QSize(kWidth, kHeight));
    const QImage picture = reader.read();
    if (picture.isNull()) return Placeholder();
    QImage thumbnail(kWidth, kHeight, QImage::Format_RGB32);
    thumbnail.fill(Qt::black);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(thumbnail.rect(), picture);
    return thumbnail;
}

QImage ThumbnailList::Placeholder()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(224, 224, 224));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(150, 150, 150), 2));
    painter.drawRect(image.rect().adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(200, 60, 60), 3));
    painter.drawLine(QPoint(36, 24), QPoint(60, 48));
    painter.drawLine(QPoint(60, 24), QPoint(36, 48));
    return image;
}

void ThumbnailList::Remove(int i)
{
    if (i >= 0 && i < images.size()) images.removeAt(i);
}

void ThumbnailList::Swap(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= images.size() || b >= images.size()) return;
    images.swapItemsAt(a, b);
}
