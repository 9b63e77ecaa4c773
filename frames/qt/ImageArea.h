#pragma once

#include <QFrame>
#include <QImage>

// The preview panel. It keeps what it shows in a canvas of its own size: each picture is read from
// its file when it is drawn and laid over the canvas stretched to the whole panel, so transparent
// parts let the earlier picture show through, and a file that cannot be read leaves the panel as it
// was.
class CImageArea : public QFrame {
    Q_OBJECT

public:
    explicit CImageArea(QWidget* parent = nullptr);

    // False when the file cannot be read; nothing changes then.
    bool DrawPicture(const QString& path);
    // Lays a picture already read over the canvas as DrawPicture does; sourceSize is the size of
    // what it shows (a clip's frame as the clip holds it), reported as the picture's size.
    void DrawImage(const QImage& picture, QSize sourceSize);
    // Back to the empty panel, at once.
    void Clear();

    const QImage& Canvas() const { return canvas; }
    // The pixel size of the picture last drawn, as its file holds it; empty after Clear.
    QSize PictureSize() const { return pictureSize; }

signals:
    // The panel shows another picture, or none (an empty size).
    void PictureChanged(QSize pictureSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage canvas;
    QSize pictureSize;
};
