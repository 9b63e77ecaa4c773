#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QObject>
#include <QRect>
#include <QString>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/SizeEstimate.h"

class QLabel;
class QTimer;
class QToolButton;
class QWidget;
class CPreviewPlayer;
class CStillAsMade;

// What the make would use now: the list, the settings as the fields read, the options.
struct AnimationState {
    bool settingsValid = true;  // the fields read back without a warning
    std::vector<ImageEntry> entries;
    AnimationSettings settings;
    MakeOptions options;

    friend bool operator==(const AnimationState&, const AnimationState&) = default;
};

// The window's view of the animation before it is made: Play/Pause (and F5) with the player over
// the preview, the Original/Result toggle, and the size line with what is active beyond the
// defaults. It watches the window's state; a change stops the playing (which starts again on the
// new state) and, once the state has stayed the same for a moment, estimates the size on a
// thread of its own.
class CPreviewPanel : public QObject {
    Q_OBJECT

public:
    using StateSource = std::function<AnimationState()>;
    // The entry the still preview shows; -1 for none.
    using SelectionSource = std::function<int()>;

    // The player covers `previewRect` of `window`; the controls lie in `stripRect` below it.
    CPreviewPanel(QWidget* window, const QRect& previewRect, const QRect& stripRect, StateSource source);
    ~CPreviewPanel() override;

    QToolButton* PlayButton() const { return playButton; }
    QToolButton* OriginalButton() const { return originalButton; }
    QToolButton* AsMadeButton() const { return asMadeButton; }
    CStillAsMade* StillAsMade() const { return stillAsMade; }
    // Lets "As made" follow the selected entry.
    void SetSelectionSource(SelectionSource selectionSource);
    QLabel* SizeLine() const { return sizeLine; }
    QLabel* ActiveLine() const { return activeLine; }
    CPreviewPlayer* Player() const { return player; }

    // Play, Pause and Play again from the frame on screen.
    void TogglePlay();
    // After a make: the file's true size until the state changes.
    void ShowWrittenSize(qint64 bytes);
    // Reads the state and reacts to a change; a timer calls it, tests may call it at once.
    void CheckForChanges();
    // The last estimate shown, and whether one is being made.
    const SizeEstimate& LastEstimate() const { return estimate; }
    bool Estimating() const { return estimating; }

    // "About 2.4 MB, 48 frames, 4.8 s".
    static QString SizeText(const SizeEstimate& estimate);
    // What is set beyond the defaults, "quality 70 · fit: contain", and the level a size limit
    // leads to; empty with the defaults.
    static QString ActiveOptionsText(const MakeOptions& options, const SizeEstimate& estimate);
    // Times under 2 hundredths play as browsers play them; the one-line note.
    static QString RaisedDelaysNote();
    void SetTexts();

signals:
    // An estimate reached the size line.
    void EstimateShown();

private:
    // The crop as the list of active options names it: "crop 120×80 at 10,20", percent marked.
    static QString CropPart(const CropSpec& crop);
    void StartEstimate();
    void EstimateFinished(int generation, const SizeEstimate& result, bool raisedDelays);
    void ShowEstimateLines();
    void UpdatePlayText();
    void ShowStillAsMade(bool show);
    // Asks for the selected entry as made, when "As made" is on.
    void RequestStillAsMade();

    QWidget* window;
    StateSource source;
    AnimationState state;
    bool haveState = false;
    CPreviewPlayer* player = nullptr;
    QToolButton* playButton = nullptr;
    QToolButton* originalButton = nullptr;
    QToolButton* asMadeButton = nullptr;
    CStillAsMade* stillAsMade = nullptr;
    SelectionSource selection;
    int selected = -1;
    bool stillRequested = false;
    QLabel* sizeLine = nullptr;
    QLabel* activeLine = nullptr;
    QTimer* watch = nullptr;
    QTimer* settle = nullptr;

    SizeEstimate estimate;
    bool raisedDelays = false;
    bool estimating = false;
    bool estimateWanted = false;
    int generation = 0;
    std::shared_ptr<std::atomic<bool>> cancelEstimate;
    std::thread estimator;
};
