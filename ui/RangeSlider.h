#pragma once

#include <QWidget>

// A slider with two handles over 0..Maximum(): the start and the end of a part of something. The
// handles never cross (lower <= upper). A press takes the nearer handle (the end one where they
// meet past the middle, so a range at the far end can still be shortened); the arrow keys move
// the handle last taken, Page Up/Down by a tenth of the whole.
class CRangeSlider : public QWidget {
    Q_OBJECT

public:
    explicit CRangeSlider(QWidget* parent = nullptr);

    void SetMaximum(int maximum);
    int Maximum() const { return maximum; }
    // Clamped into 0..Maximum() and put in order; emits nothing.
    void SetValues(int lowerValue, int upperValue);
    int Lower() const { return lower; }
    int Upper() const { return upper; }
    // Which handle the keys move: false for the lower one.
    bool UpperHandleActive() const { return upperActive; }

    // The value under x (widget coordinates) and the x of a value, for painting and for tests.
    int ValueAt(int x) const;
    int PositionOf(int value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A handle moved by the user (mouse or keys).
    void Moved(int lower, int upper);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MoveActiveHandleTo(int value);
    QRect HandleRect(int value) const;
    int TrackLeft() const;
    int TrackRight() const;

    int maximum = 100;
    int lower = 0;
    int upper = 100;
    bool upperActive = false;
    bool dragging = false;
};
