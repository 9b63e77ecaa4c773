#pragma once

#include <atomic>

#include <QDialog>
#include <QImage>
#include <QThreadPool>

#include "video/ClipProbe.h"
#include "video/ClipRange.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimer;
class CRangeSlider;

// The part of a video clip to take and the rate to take it at: a two-handle slider and time
// fields for the start and the end, a frame rate field, the frames at both ends of the range, and
// the number of frames and the time the range will give. Range() is what the user left; OK is
// only enabled while the fields make a range the clip can give.
class CClipImportDlg : public QDialog {
    Q_OBJECT

public:
    CClipImportDlg(const QString& path, const ClipProbe& probe, const ClipRange& range, QWidget* parent = nullptr);
    ~CClipImportDlg() override;

    ClipRange Range() const;
    bool RangeUsable() const { return usable; }

    QLineEdit* StartField() const { return startEdit; }
    QLineEdit* EndField() const { return endEdit; }
    QLineEdit* RateField() const { return rateEdit; }
    CRangeSlider* Slider() const { return slider; }
    QLabel* Summary() const { return summary; }
    // The frames shown at the range's ends, once they have arrived (null images before).
    QImage StartFrame() const { return shownFrames[0]; }
    QImage EndFrame() const { return shownFrames[1]; }
    // True until both frames asked for the current range have arrived or failed.
    bool FramesPending() const { return pendingFrames > 0; }

private:
    void SliderMoved(int lowerMs, int upperMs);
    void FieldsEdited();
    // Reads the fields into `range`; false with the reason shown when one of them is no value.
    bool ReadFields(ClipRange& read, QString& reason) const;
    void ShowPlan();
    void RequestFrames();
    void FrameArrived(int end, int generation, const QImage& image, const QString& reason);

    QString path;
    ClipProbe probe;
    ClipRange range;
    bool usable = false;
    // The times of the frames the previews should show: the range's first and last frame.
    ClipMicroseconds frameTimes[2] = {0, 0};

    CRangeSlider* slider = nullptr;
    QLineEdit* startEdit = nullptr;
    QLineEdit* endEdit = nullptr;
    QLineEdit* rateEdit = nullptr;
    QLabel* summary = nullptr;
    QLabel* previews[2] = {nullptr, nullptr};
    QLabel* previewTimes[2] = {nullptr, nullptr};
    QDialogButtonBox* buttons = nullptr;
    QTimer* frameDelay = nullptr;

    QImage shownFrames[2];
    int pendingFrames = 0;
    // A newer request makes the older reads stop; closing stops them all.
    std::atomic<int> generations[2] = {0, 0};
    std::atomic<bool> closing = false;
    QThreadPool frameReaders;
};
