/*
 * A widget that paints the selected picture beside that picture as made. Request loads the
 * original from its file, works out the crop in the file's pixels and starts a CPreviewFrames job
 * limited to the selected entry's first frame. The job's callback runs on the worker and posts
 * Arrived to this widget's thread. Each Retire raises generation, so an answer with an older run
 * number is dropped, and moves the running job into retired until its worker has finished. Arrived
 * stores the frame or a message, retires the job and emits Answered, while paintEvent only reads
 * this state.
 */
#include "ui/StillAsMade.h"

#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include "pipeline/FrameCrop.h"
#include "pipeline/PreviewFrames.h"

namespace {

// The picture as a QImage over the frame's own memory; valid while the frame is held.
QImage ImageOf(const RgbPicture& picture)
{
    // The stride below is width * 3 bytes, which holds only while RgbColour has no padding.
    static_assert(sizeof(RgbColour) == 3, "RgbColour is packed as RGB888");
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty())
        return {};
    // Nothing is copied: the image points into the frame's pixels, which is why MadeImage copies
    // it.
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                  picture.width * 3, QImage::Format_RGB888);
}

// Where a picture of `size` goes in `area`: at its own pixels when it fits, so the output size
// can be judged, else scaled down to fit; centred either way.
QRect PlaceIn(const QSize& size, const QRect& area)
{
    // E.g. 200×100 in a 400×300 area at (0, 20) stays 200×100 at (100, 120), while 800×400 is
    // scaled to 400×200 at (0, 70).
    const QSize shown = size.width() <= area.width() && size.height() <= area.height()
                            ? size
                            : size.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - shown.width()) / 2, area.top() + (area.height() - shown.height()) / 2,
                 shown.width(), shown.height());
}

QString SizeText(const QSize& size)
{
    return QStringLiteral("%1\u00d7%2").arg(size.width()).arg(size.height());
}

}  // namespace

CStillAsMade::CStillAsMade(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CStillAsMade::~CStillAsMade()
{
    // Each job waits for its worker as it goes.
    if (job)
        job->RequestStop();
    for (auto& old : retired)
        old->RequestStop();
}

void CStillAsMade::Retire()
{
    ++generation;
    // Jobs whose worker has returned are freed first, so the list holds only jobs that are still
    // stopping.
    std::erase_if(retired, [](const std::unique_ptr<CPreviewFrames>& old) { return old->Finished(); });
    if (job) {
        job->RequestStop();
        retired.push_back(std::move(job));
    }
}

void CStillAsMade::Clear()
{
    Retire();
    made.reset();
    original = QImage();
    originalSize = QSize();
    cropOnOriginal = QRect();
    message.clear();
    update();
}

void CStillAsMade::Request(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                           const MakeOptions& options, int selected)
{
    Clear();
    // Answered at once with nothing shown, so that a caller waiting for the signal is not left
    // waiting.
    if (selected < 0 || selected >= static_cast<int>(entries.size())) {
        emit Answered();
        return;
    }
    outputSize = QSize(settings.outputWidth, settings.outputHeight);
    qualityLevel = options.quality.level;
    LoadOriginal(entries[static_cast<size_t>(selected)]);
    if (originalSize.isValid()) {
        // The crop is kept only when one is set and CropOfPicture yields a rectangle for this
        // picture's size.
        if (const auto kept = CropOfPicture(options.shape.crop, originalSize.width(), originalSize.height());
            kept && options.shape.crop.IsSet())
            cropOnOriginal = QRect(kept->x, kept->y, kept->width, kept->height);
    }
    message = tr("Making\u2026");
    job = std::make_unique<CPreviewFrames>(entries, settings, options);
    job->MakeOnlyFirstFrameOf(selected);
    QPointer<CStillAsMade> self(this);
    // The run number travels with each callback, and Arrived compares it with generation.
    const int run = generation;
    job->onFrameReady = [self, run](int index) {
        // The callback runs on the worker thread; the queued call moves Arrived onto the widget's
        // thread, and QPointer makes it skip a widget destroyed in the meantime.
        QMetaObject::invokeMethod(self.data(), [self, run, index] {
            if (self)
                self->Arrived(run, index);
        }, Qt::QueuedConnection);
    };
    job->Start();
    update();
}

void CStillAsMade::LoadOriginal(const ImageEntry& entry)
{
    // Read as the still preview reads it, scaled on reading to the half it is shown in.
    QImageReader reader(QString::fromStdString(entry.FullPath()));
    // Only the file's header is read here; an invalid size, such as for a file Qt cannot read,
    // leaves original null.
    originalSize = reader.size();
    if (!originalSize.isValid())
        return;
    // Half the widget less the gap between the halves, at least 1 pixel each way.
    const QSize room(std::max(1, width() / 2 - 4), std::max(1, height()));
    if (originalSize.width() > room.width() || originalSize.height() > room.height())
        reader.setScaledSize(originalSize.scaled(room, Qt::KeepAspectRatio));
    original = reader.read();
    if (original.isNull())
        originalSize = QSize();
}

void CStillAsMade::Arrived(int run, int index)
{
    if (run != generation || !job)
        return;  // an answer to a request since replaced
    // A negative index means the selected entry makes no frame.
    if (index < 0) {
        message = tr("This picture is left out of the animation by the frame step");
    } else {
        const int wanted = job->WantedFrame();
        auto frame = wanted >= 0 ? job->Frame(wanted) : nullptr;
        if (!frame)
            return;  // another frame of the run; the wanted one follows
        made = std::move(frame);
        if (made->ok)
            message.clear();
        else
            message = tr("It cannot be made: %1").arg(QString::fromStdString(made->reason));
    }
    // Once the request is answered the job is no longer needed; it is retired rather than
    // destroyed here, so this thread does not wait on its worker.
    job->RequestStop();
    retired.push_back(std::move(job));
    update();
    emit Answered();
}

QImage CStillAsMade::MadeImage() const
{
    // Null unless a frame is held and was made without failure.
    return made && made->ok ? ImageOf(made->shown).copy() : QImage();
}

void CStillAsMade::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const int half = width() / 2;
    const int caption = fontMetrics().height() + 2;
    const QRect left(0, caption, half - 2, height() - caption);
    const QRect right(half + 2, caption, width() - half - 2, height() - caption);
    painter.setPen(palette().color(QPalette::BrightText));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A clip's frame is not a file Qt reads: its fitted frame stands in.
    QImage shownOriginal = original;
    QSize originalPixels = originalSize;
    if (shownOriginal.isNull() && made && made->ok) {
        shownOriginal = ImageOf(made->original);
        originalPixels = shownOriginal.size();
    }
    if (!shownOriginal.isNull()) {
        painter.drawText(QRect(0, 0, half, caption), Qt::AlignCenter, tr("As it is, %1").arg(SizeText(originalPixels)));
        const QRect place = PlaceIn(originalPixels, left);
        painter.drawImage(place, shownOriginal);
        if (!cropOnOriginal.isEmpty()) {
            // The crop in the file's pixels, drawn where it lies on the shown picture.
            const double scale = static_cast<double>(place.width()) / originalPixels.width();
            const QRectF crop(place.left() + cropOnOriginal.x() * scale, place.top() + cropOnOriginal.y() * scale,
                              cropOnOriginal.width() * scale, cropOnOriginal.height() * scale);
            QPen pen(palette().color(QPalette::Highlight));
            pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawRect(crop.adjusted(0, 0, -1, -1));
            painter.setPen(palette().color(QPalette::BrightText));
        }
    }

    // A quality level above zero is named in the caption, and zero is shown as exact colours.
    const QString road = qualityLevel > 0 ? tr("quality %1").arg(qualityLevel) : tr("exact colours");
    painter.drawText(QRect(half, 0, width() - half, caption), Qt::AlignCenter,
                     tr("As made, %1, %2").arg(SizeText(outputSize), road));
    const QImage result = MadeImage();
    if (!result.isNull())
        painter.drawImage(PlaceIn(result.size(), right), result);
    else if (!message.isEmpty())
        painter.drawText(right.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, message);
}
