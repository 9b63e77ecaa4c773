#pragma once

#include <memory>
#include <vector>

#include <QImage>
#include <QWidget>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

class CPreviewFrames;
struct PreviewFrame;

// The selected picture as it is beside the same picture as the make will write it: the output
// size, fit and crop, and the chosen road's colours (on the quality road drawn over the frames
// before it, as a viewer shows it). The made picture comes from CPreviewFrames on its worker
// thread; this widget only asks and paints. A new request drops what an older one brings.
class CStillAsMade : public QWidget {
    Q_OBJECT

public:
    explicit CStillAsMade(QWidget* parent = nullptr);
    ~CStillAsMade() override;

    // Makes entry `selected` of `entries` as the make would; -1 or an empty list shows nothing.
    void Request(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options,
                 int selected);
    // Drops the request under way and what was shown.
    void Clear();

    // The made picture on show, or null while it is being made or there is none.
    std::shared_ptr<const PreviewFrame> ShownFrame() const { return made; }
    // The made picture as the viewer shows it; null while none is shown.
    QImage MadeImage() const;
    // The text shown in place of the made picture ("Making…", why there is none); empty with one.
    QString Message() const { return message; }
    // The latest request is not answered yet.
    bool Waiting() const { return job != nullptr; }

signals:
    // The latest request is answered: a picture or a message.
    void Answered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Arrived(int generation, int index);
    void Retire();
    void LoadOriginal(const ImageEntry& entry);

    std::unique_ptr<CPreviewFrames> job;
    // Jobs asked to stop that may still be finishing a frame; dropped once their worker returned,
    // so a change of selection never waits for a frame nobody wants any more.
    std::vector<std::unique_ptr<CPreviewFrames>> retired;
    int generation = 0;
    std::shared_ptr<const PreviewFrame> made;
    QImage original;
    QSize originalSize;  // as its file holds it
    QRect cropOnOriginal;  // in the file's pixels; empty without a crop
    QSize outputSize;
    QString message;
    int qualityLevel = 0;
};
