#include "ui/PictureButton.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Resources.h"

ButtonPicture ChooseButtonPicture(bool enabled, bool pressed, bool hover)
{
    if (!enabled) return ButtonPicture::Disabled;
    if (pressed) return ButtonPicture::Pressed;
    if (hover) return ButtonPicture::Hover;
    return ButtonPicture::Normal;
}

QRegion ButtonRegionFromMask(const QImage& mask)
{
    if (mask.isNull()) return {};
    // Pure white becomes bit 0 and everything else bit 1; QRegion then unites the rows' runs of
    // set bits. The colour table says which bit is which, as QBitmap reads colours, not indexes.
    const QImage rgb = mask.convertToFormat(QImage::Format_RGB32);
    QImage bits = rgb.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor);
    bits.setColorTable({QColor(Qt::color0).rgb(), QColor(Qt::color1).rgb()});
    return QRegion(QBitmap::fromImage(bits));
}

bool ButtonHit(const QRegion& shape, const QPoint& point)
{
    return shape.contains(point);
}

bool CButtonHover::MouseMoved()
{
    if (held || awaitingLeave) return false;
    awaitingLeave = true;
    hover = true;
    return true;
}

bool CButtonHover::MouseLeft()
{
    awaitingLeave = false;
    const bool changed = hover;
    hover = false;
    return changed;
}

bool CButtonHover::Pressed()
{
    held = true;
    return MouseLeft();
}

bool CButtonHover::Released()
{
    held = false;
    return false;
}

CPictureButton::CPictureButton(QWidget* parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CPictureButton::SetSkin(int normal, int pressed, int hover, int disabled, int mask, const QString& languageSuffix)
{
    QImage loaded[4];
    loaded[static_cast<int>(ButtonPicture::Normal)] = LoadBitmapResource(normal, languageSuffix);
    loaded[static_cast<int>(ButtonPicture::Pressed)] = LoadBitmapResource(pressed, languageSuffix);
    loaded[static_cast<int>(ButtonPicture::Hover)] = LoadBitmapResource(hover, languageSuffix);
    loaded[static_cast<int>(ButtonPicture::Disabled)] = LoadBitmapResource(disabled, languageSuffix);
    QImage loadedMask = LoadBitmapResource(mask, languageSuffix);
    if (loadedMask.isNull()) return false;
    for (QImage& image : loaded) {
        if (image.isNull()) return false;
        // The raster operations below combine whole 32-bit pixels; an opaque RGB32 picture keeps
        // the alpha byte at 0xff through xor, and, xor.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    for (int i = 0; i < 4; ++i) pictures[i] = loaded[i];
    maskImage = loadedMask.convertToFormat(QImage::Format_RGB32);
    shape = ButtonRegionFromMask(maskImage);
    setMask(shape);
    setGeometry(QRect(geometry().topLeft(), maskImage.size()));
    update();
    return true;
}

void CPictureButton::SetTooltipText(const QString& text)
{
    setToolTip(text);
}

ButtonPicture CPictureButton::CurrentPicture() const
{
    return ChooseButtonPicture(isEnabled(), isDown(), hoverState.Hover());
}

const QImage& CPictureButton::Picture(ButtonPicture which) const
{
    return pictures[static_cast<int>(which)];
}

QSize CPictureButton::sizeHint() const
{
    return maskImage.isNull() ? QSize(16, 16) : maskImage.size();
}

void CPictureButton::paintEvent(QPaintEvent*)
{
    const QImage& picture = Picture(CurrentPicture());
    if (picture.isNull() || maskImage.isNull()) return;
    // What lies beneath is already in the backing store, so B = ((B xor I) and M) xor I leaves the
    // picture where the mask is black and the background where it is white.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(0, 0, picture);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(0, 0, maskImage);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(0, 0, picture);
}

bool CPictureButton::hitButton(const QPoint& pos) const
{
    return ButtonHit(shape, pos);
}

void CPictureButton::mouseMoveEvent(QMouseEvent* event)
{
    if (hoverState.MouseMoved()) update();
    QAbstractButton::mouseMoveEvent(event);
}

void CPictureButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && hoverState.Pressed()) update();
    QAbstractButton::mousePressEvent(event);
}

void CPictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) hoverState.Released();
    QAbstractButton::mouseReleaseEvent(event);
}

void CPictureButton::leaveEvent(QEvent* event)
{
    if (hoverState.MouseLeft()) update();
    QAbstractButton::leaveEvent(event);
}

void CPictureButton::focusOutEvent(QFocusEvent* event)
{
    hoverState.FocusLost();
    QAbstractButton::focusOutEvent(event);
}
