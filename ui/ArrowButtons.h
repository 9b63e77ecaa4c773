#pragma once

#include <QWidget>

class QToolButton;

// The display-time arrows: an upper and a lower arrow that repeat while held. Each press or repeat
// reports a step, +1 from the upper arrow and -1 from the lower; the arrows keep no value of their
// own. Not a tab stop.
class CArrowButtons : public QWidget {
    Q_OBJECT

public:
    explicit CArrowButtons(QWidget* parent = nullptr);

    QToolButton* UpArrow() const { return up; }
    QToolButton* DownArrow() const { return down; }

signals:
    void Stepped(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up;
    QToolButton* down;
};
