/*
 * Keeps the preview as a canvas image sized in device pixels to the panel's contents area.
 * DrawPicture decodes a file straight to that size and DrawImage paints it over the canvas, which
 * paintEvent then copies to the screen. A resize that changes the device size starts a fresh
 * canvas through Clear, dropping whatever was shown.
 */
#include "frames/qt/ImageArea.h"

#include <QImageReader>
#include <QPainter>

CImageArea::CImageArea(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    Clear();
}

namespace {

// The panel's contents in device pixels: at 200 % the canvas holds twice the points each way, so
// the picture is scaled once, from the file to the screen's own pixels.
QSize DeviceSize(const QWidget& widget, QSize size)
{
    const qreal ratio = widget.devicePixelRatioF();
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

}  // namespace

bool CImageArea::DrawPicture(const QString& path)
{
    QImageReader reader(path);
    const QSize size = contentsRect().size();
    // A panel with no contents area refuses the draw before any decoding, so nothing changes.
    if (size.isEmpty()) return false;
    // Read before setScaledSize, so the size reported is the file's own and not the canvas's.
    const QSize fileSize = reader.size();
    // Decodes to the canvas's device pixels: 400 x 300 points at ratio 2 gives 800 x 600, so the
    // painter below draws pixel for pixel.
    reader.setScaledSize(canvas.size());
    const QImage picture = reader.read();
    if (picture.isNull()) return false;
    DrawImage(picture, fileSize);
    return true;
}

void CImageArea::DrawImage(const QImage& picture, QSize sourceSize)
{
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), canvas.deviceIndependentSize()), picture);
    painter.end();
    update();
    pictureSize = sourceSize;
    emit PictureChanged(pictureSize);
}

void CImageArea::Clear()
{
    // At least 1 x 1, so the canvas is never a null image.
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    canvas = QImage(DeviceSize(*this, size), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(devicePixelRatioF());
    canvas.fill(palette().color(QPalette::Window));
    update();
    // PictureChanged fires only when a picture was shown, so repeated clears stay silent.
    if (pictureSize.isEmpty()) return;
    pictureSize = QSize();
    emit PictureChanged(pictureSize);
}

void CImageArea::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), canvas);
}

void CImageArea::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Compared in device pixels, so a move to a screen of another ratio also clears the canvas.
    if (canvas.size() != DeviceSize(*this, contentsRect().size().expandedTo(QSize(1, 1)))) Clear();
}
