#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QRegion>

// The four pictures of a skinned button, in the order the state test tries them.
enum class ButtonPicture { Disabled, Pressed, Hover, Normal };

// The first state that holds wins: a disabled button never shows pressed or hover.
ButtonPicture ChooseButtonPicture(bool enabled, bool pressed, bool hover);

// The button's shape: every run of pixels that are not pure white (255, 255, 255), as one-pixel
// high rectangles. A mask with light but not white corners therefore keeps the full rectangle.
QRegion ButtonRegionFromMask(const QImage& mask);

// Whether a point in button coordinates lands on the button.
bool ButtonHit(const QRegion& shape, const QPoint& point);

// Hover as the mouse moves over the button: it lights up on the first move while no leave is
// awaited, goes out when the mouse leaves, and goes out on a press; while the button is held no
// hover is shown. Each call answers whether the picture changed.
class CButtonHover {
public:
    bool MouseMoved();
    bool MouseLeft();
    bool Pressed();
    bool Released();
    bool FocusLost() { return Released(); }

    bool Hover() const { return hover; }
    bool Held() const { return held; }

private:
    bool hover = false;
    bool awaitingLeave = false;
    bool held = false;
};

// A push button drawn entirely from bitmaps: no border, no caption, no focus rectangle. The mask
// both shapes the button (clicks outside it reach whatever lies beneath) and decides, bit by bit,
// where the picture covers the background.
class CPictureButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CPictureButton(QWidget* parent = nullptr);

    // Resource numbers of the four state bitmaps and the mask, in the language of languageSuffix
    // where a bitmap has one (LoadBitmapResource). Resizes the button to the mask, keeping its
    // top-left corner. False when a bitmap is missing; the button then stays as it was.
    bool SetSkin(int normal, int pressed, int hover, int disabled, int mask, const QString& languageSuffix = QString());
    void SetTooltipText(const QString& text);

    ButtonPicture CurrentPicture() const;
    const QImage& Picture(ButtonPicture which) const;
    const QRegion& Shape() const { return shape; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QImage pictures[4];
    QImage maskImage;
    QRegion shape;
    CButtonHover hoverState;
};
