#pragma once

#include <QRectF>
#include <QSize>
#include <QWidget>

#include "pipeline/FrameCrop.h"

class QLineEdit;
class QToolButton;

// The crop of the whole list, drawn over the still preview: the part cut away is dimmed, the
// rectangle has handles at its corners and sides, and a field in the corner holds its numbers as
// the CLI's --crop takes them, with a reset beside it. Dragging on the picture outside the
// rectangle draws a new one; dragging inside moves it; dragging a handle resizes it. The preview
// shows each picture stretched over the whole area, so each axis maps to the picture's pixels on
// its own.
class CCropOverlay : public QWidget {
    Q_OBJECT

public:
    // Covers the contents of `preview` and follows its size.
    explicit CCropOverlay(QWidget* preview);

    // The pixel size of the picture on the preview; empty when there is none (an empty list, a
    // file the preview cannot read), which leaves only the field to edit the crop with.
    void SetPictureSize(QSize size);
    void SetCrop(const CropSpec& crop);
    const CropSpec& Crop() const { return crop; }

    QLineEdit* Field() const { return field; }
    QToolButton* ResetButton() const { return resetButton; }
    // Where the crop lies on the overlay; empty when none is set or no picture is shown.
    QRectF ShownRect() const;
    void SetTexts();

signals:
    // The user changed the crop: by a drag, in the field, or by the reset.
    void CropChanged(const CropSpec& crop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What a press grabbed: nothing, a new rectangle, the whole one, or a side or corner.
    enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
    enum class Grab { None, New, Move, Resize };

    void FollowPreview();
    void ReadField();
    void Reset();
    void ShowText();
    void Change(const CropSpec& changed);
    int EdgesAt(QPointF point) const;
    // The rectangle on the overlay in the picture's whole pixels, as the crop it stands for.
    CropSpec CropOfShownRect(const QRectF& rect) const;
    QSizeF Scale() const;

    QWidget* preview;
    QSize pictureSize;
    CropSpec crop;
    QLineEdit* field = nullptr;
    QToolButton* resetButton = nullptr;

    Grab grab = Grab::None;
    int grabbedEdges = 0;
    QPointF pressPoint;
    QRectF pressRect;
    QRectF dragRect;  // the rectangle while a drag is under way
};
