/*
 * Lays a transparent child over a preview widget so a crop can be set by dragging on the picture
 * or by typing WxH+X+Y in a text field, with a button that clears it. An event filter keeps the
 * overlay on the preview's contents rectangle. ShownRect scales the stored CropSpec from picture
 * pixels to widget coordinates; a drag edits dragRect in widget coordinates, and on release
 * CropOfShownRect maps it back to pixels or percent. Change applies a crop and emits CropChanged
 * only when it differs; drags are refused until SetPictureSize gives a non-empty size.
 */
#include "ui/CropOverlay.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "pipeline/ShapeTexts.h"

namespace {

constexpr qreal kHandleReach = 6;  // how far from a side or corner a press still grabs it
constexpr qreal kHandleSize = 7;
constexpr qreal kShortestDrag = 3;  // a shorter drag outside the rectangle is a click, not a new crop

}  // namespace

CCropOverlay::CCropOverlay(QWidget* preview) : QWidget(preview), preview(preview)
{
    setObjectName(QStringLiteral("cropOverlay"));
    setMouseTracking(true);
    field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("cropText"));
    // Neither takes a tab stop, so the window's tab order stays that of its template.
    field->setFocusPolicy(Qt::ClickFocus);
    resetButton = new QToolButton(this);
    resetButton->setObjectName(QStringLiteral("cropReset"));
    resetButton->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addStretch();
    row->addWidget(field);
    row->addWidget(resetButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addStretch();
    layout->addLayout(row);
    // Wide enough for the longest percent form the field shows.
    field->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000%x0000%+000%+000%")));

    // editingFinished comes on Enter or when the field loses focus.
    connect(field, &QLineEdit::editingFinished, this, &CCropOverlay::ReadField);
    connect(resetButton, &QToolButton::clicked, this, &CCropOverlay::Reset);
    preview->installEventFilter(this);
    SetTexts();
    FollowPreview();
    ShowText();
}

void CCropOverlay::SetTexts()
{
    field->setPlaceholderText(tr("Crop: drag on the picture"));
    field->setToolTip(tr("The part of every picture that is kept, in its pixels: width x height + left + top "
                         "(such as 200x100+10+20), or in percent of each picture (50%x50%+25%+25%). Empty: the "
                         "whole picture."));
    resetButton->setText(tr("Whole picture"));
    resetButton->setToolTip(tr("Forget the crop: every picture is used whole"));
}

void CCropOverlay::SetPictureSize(QSize size)
{
    if (size == pictureSize) return;
    pictureSize = size;
    update();
}

void CCropOverlay::SetCrop(const CropSpec& changed)
{
    // Applies without CropChanged; Change is the path that signals.
    crop = changed;
    ShowText();
    update();
}

QSizeF CCropOverlay::Scale() const
{
    if (pictureSize.isEmpty()) return {};
    // Each axis scales on its own: a 400 x 300 overlay on an 800 x 600 picture gives 0.5 both
    // ways.
    return QSizeF(qreal(width()) / pictureSize.width(), qreal(height()) / pictureSize.height());
}

QRectF CCropOverlay::ShownRect() const
{
    // During a drag the rectangle under the mouse is shown instead of the stored crop.
    if (grab != Grab::None) return dragRect;
    // An empty rectangle means nothing is drawn and no edge can be grabbed.
    if (!crop.IsSet() || pictureSize.isEmpty()) return {};
    const std::optional<CropRect> kept = CropOfPicture(crop, pictureSize.width(), pictureSize.height());
    if (!kept) return {};
    const QSizeF scale = Scale();
    return QRectF(kept->x * scale.width(), kept->y * scale.height(), kept->width * scale.width(),
                  kept->height * scale.height());
}

CropSpec CCropOverlay::CropOfShownRect(const QRectF& rect) const
{
    const QSizeF scale = Scale();
    const int w = pictureSize.width();
    const int h = pictureSize.height();
    // Divides by the scale and rounds, then clamps so at least one pixel stays inside the picture:
    // with the scale above, a rectangle at 50,25 sized 100 x 50 gives left 100, top 50, right 300,
    // bottom 150, so 200x100+100+50.
    const int left = std::clamp(int(std::lround(rect.left() / scale.width())), 0, w - 1);
    const int top = std::clamp(int(std::lround(rect.top() / scale.height())), 0, h - 1);
    const int right = std::clamp(int(std::lround(rect.right() / scale.width())), left + 1, w);
    const int bottom = std::clamp(int(std::lround(rect.bottom() / scale.height())), top + 1, h);
    CropSpec result;
    // Percent is kept only when the current crop is in percent; an unset crop gets pixels.
    result.unit = crop.unit == CropSpec::Unit::Percent ? CropSpec::Unit::Percent : CropSpec::Unit::Pixels;
    result.x = left;
    result.y = top;
    result.width = right - left;
    result.height = bottom - top;
    if (result.unit == CropSpec::Unit::Percent) {
        // Kept in percent, so the pictures of other sizes are cut alike; to 1/100 of a percent,
        // which the field shows without a long tail.
        const auto percent = [](double part, int whole) { return std::round(part * 10000.0 / whole) / 100.0; };
        // Left 100 of 800 gives 100 x 10000 / 800 = 1250, rounded and divided by 100: 12.5
        // percent.
        result.x = percent(left, w);
        result.y = percent(top, h);
        result.width = percent(right - left, w);
        result.height = percent(bottom - top, h);
    }
    return result;
}

void CCropOverlay::Change(const CropSpec& changed)
{
    // Compared before SetCrop overwrites crop.
    const bool differs = !(changed == crop);
    SetCrop(changed);
    if (differs) emit CropChanged(crop);
}

void CCropOverlay::ReadField()
{
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        // An empty field means no crop.
        Change(CropSpec{});
        return;
    }
    const std::optional<CropSpec> read = ReadCropText(text.toStdString());
    if (!read) {
        // Left as typed, marked, so the user sees what was refused; the crop stays as it was.
        field->setStyleSheet(QStringLiteral("color: #c00000;"));
        field->setToolTip(tr("%1 is not a crop: give WxH+X+Y in pixels (200x100+10+20) or in percent "
                             "(50%x50%+25%+25%)")
                              .arg(text));
        return;
    }
    Change(*read);
}

void CCropOverlay::Reset()
{
    Change(CropSpec{});
}

void CCropOverlay::ShowText()
{
    // Clears the red marking a refused entry left, and SetTexts restores the tooltip that entry
    // replaced.
    field->setStyleSheet(QString());
    field->setText(QString::fromStdString(CropText(crop)));
    SetTexts();
}

void CCropOverlay::FollowPreview()
{
    const QRect area = preview->contentsRect();
    if (geometry() != area) setGeometry(area);
}

bool CCropOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == preview && event->type() == QEvent::Resize) FollowPreview();
    // The preview's events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

int CCropOverlay::EdgesAt(QPointF point) const
{
    const QRectF rect = ShownRect();
    if (rect.isEmpty()) return 0;
    // A point outside the rectangle grown by kHandleReach grabs nothing.
    const bool withinX = point.x() > rect.left() - kHandleReach && point.x() < rect.right() + kHandleReach;
    const bool withinY = point.y() > rect.top() - kHandleReach && point.y() < rect.bottom() + kHandleReach;
    if (!withinX || !withinY) return 0;
    int edges = 0;
    // Left is tested before right and top before bottom, so on a rectangle narrower than twice the
    // reach the left or top side wins; a corner yields two bits, such as kLeft | kTop.
    if (std::abs(point.x() - rect.left()) <= kHandleReach) edges |= kLeft;
    else if (std::abs(point.x() - rect.right()) <= kHandleReach) edges |= kRight;
    if (std::abs(point.y() - rect.top()) <= kHandleReach) edges |= kTop;
    else if (std::abs(point.y() - rect.bottom()) <= kHandleReach) edges |= kBottom;
    return edges;
}

void CCropOverlay::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and any press before a picture size is known, go to QWidget.
    if (event->button() != Qt::LeftButton || pictureSize.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPoint = event->position();
    pressRect = ShownRect();
    grabbedEdges = EdgesAt(pressPoint);
    // An edge wins over the inside, and a press off the rectangle starts a new crop.
    if (grabbedEdges != 0) grab = Grab::Resize;
    else if (pressRect.contains(pressPoint)) grab = Grab::Move;
    else grab = Grab::New;
    // A new crop starts empty; a move or resize starts from the rectangle as shown.
    dragRect = grab == Grab::New ? QRectF() : pressRect;
    event->accept();
}

void CCropOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // The drag point is clamped to the overlay, so a drawn rectangle cannot leave it.
    const QPointF point(std::clamp(event->position().x(), 0.0, qreal(width())),
                        std::clamp(event->position().y(), 0.0, qreal(height())));
    if (grab == Grab::None) {
        // Hovering only sets the cursor, from the unclamped position.
        const int edges = EdgesAt(event->position());
        const bool diagonal = (edges & (kLeft | kRight)) && (edges & (kTop | kBottom));
        // The top-left and bottom-right corners take the falling diagonal, the other two the
        // rising one.
        if (diagonal) setCursor(((edges & kLeft) != 0) == ((edges & kTop) != 0) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        else if (edges & (kLeft | kRight)) setCursor(Qt::SizeHorCursor);
        else if (edges & (kTop | kBottom)) setCursor(Qt::SizeVerCursor);
        else if (ShownRect().contains(event->position())) setCursor(Qt::SizeAllCursor);
        else setCursor(pictureSize.isEmpty() ? Qt::ArrowCursor : Qt::CrossCursor);
        return;
    }
    if (grab == Grab::New) {
        // Normalized, so a drag up or to the left still gives a positive size.
        dragRect = QRectF(pressPoint, point).normalized();
    } else if (grab == Grab::Move) {
        QRectF moved = pressRect.translated(point - pressPoint);
        // The whole rectangle stays on the picture while it moves.
        moved.moveLeft(std::clamp(moved.left(), 0.0, std::max(0.0, width() - moved.width())));
        moved.moveTop(std::clamp(moved.top(), 0.0, std::max(0.0, height() - moved.height())));
        dragRect = moved;
    } else {
        QRectF resized = pressRect;
        if (grabbedEdges & kLeft) resized.setLeft(point.x());
        if (grabbedEdges & kRight) resized.setRight(point.x());
        if (grabbedEdges & kTop) resized.setTop(point.y());
        if (grabbedEdges & kBottom) resized.setBottom(point.y());
        // Pulling an edge past the opposite one flips the rectangle instead of leaving a negative
        // size.
        dragRect = resized.normalized();
    }
    update();
}

void CCropOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (grab == Grab::None || event->button() != Qt::LeftButton) return;
    const Grab ended = grab;
    const QRectF rect = dragRect;
    grab = Grab::None;
    dragRect = QRectF();
    // Only a new crop is dropped when too small; a short move or resize is still applied.
    const bool tooSmall = rect.width() < kShortestDrag || rect.height() < kShortestDrag;
    // The old crop is kept and the painting returns to it.
    if (ended == Grab::New && tooSmall) {
        update();
        return;
    }
    // A rectangle of no area changes nothing.
    if (rect.isValid() && !rect.isEmpty()) Change(CropOfShownRect(rect));
    update();
}

void CCropOverlay::paintEvent(QPaintEvent*)
{
    const QRectF rect = ShownRect();
    // With no crop nothing is painted and the preview shows through untouched.
    if (rect.isEmpty()) return;
    QPainter painter(this);
    // The part cut away stays visible, darkened, so the crop is seen in its place.
    QPainterPath outside;
    outside.addRect(QRectF(this->rect()));
    QPainterPath kept;
    kept.addRect(rect);
    painter.fillPath(outside.subtracted(kept), QColor(0, 0, 0, 130));
    painter.setPen(QPen(Qt::white, 1));
    // A solid white line under a black dashed one stays visible on light and dark pictures; the -1
    // pulls the right and bottom lines in by a pixel.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    const qreal half = kHandleSize / 2;
    // Handles go on the four corners and the four side midpoints; the center is skipped.
    for (qreal x : {rect.left(), rect.center().x(), rect.right()}) {
        for (qreal y : {rect.top(), rect.center().y(), rect.bottom()}) {
            if (x == rect.center().x() && y == rect.center().y()) continue;
            painter.drawRect(QRectF(x - half, y - half, kHandleSize, kHandleSize));
        }
    }
}
