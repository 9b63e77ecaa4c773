#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"
#include "video/ClipProbe.h"
#include "video/ClipReader.h"

struct MakeOptions;
struct MakeResult;

// A clip entry resolved against its file before the make: what ffprobe said, the frames the range
// gives, and the size ffmpeg scales them to.
struct PreparedClip {
    ClipProbe probe;
    ClipPlan plan;
    int scaledWidth = 0;
    int scaledHeight = 0;
};

// One slot per entry; empty for pictures.
using PreparedClips = std::vector<std::optional<PreparedClip>>;

// Probes every clip entry and plans its range. On failure the result names the entry's file and
// says why; programMissing is set when ffprobe is not installed.
bool PrepareClips(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options,
                  PreparedClips& clips, MakeResult& failure);

// The display times of a prepared clip's frames, in order.
std::vector<int32_t> ClipFrameTimes(const PreparedClip& clip);

// The frames `numbers` of a prepared clip (any order, repeats allowed; frames[i] is frame
// numbers[i]) from one decode of its range that scales and hands out only those: for work that
// wants a few frames spread over a clip. False with reason (and programMissing for a missing
// ffmpeg); cancelled when stopTest ended the read.
bool ReadClipFrames(const std::string& path, const PreparedClip& clip, const std::vector<int>& numbers,
                    std::vector<std::unique_ptr<CRaster>>& frames, std::string& reason, bool& programMissing,
                    bool& cancelled, const std::function<bool()>& stopTest = {});

struct FrameSequence;

// The frames of a backward stretch are read ahead and held until they are handed out: at most
// this much of them at once, whatever the clip's length. With the frames in flight the make then
// stays within 64 MiB; 150 frames of 480 x 270 take two decodes.
inline constexpr std::size_t kBackwardClipBytes = std::size_t{48} << 20;

// Where the sequence goes backwards through a clip (reverse, the way back of ping-pong) from frame
// `index` on: the clip's frame numbers of the following sequence frames of that clip, each before
// the one before it, at most `maxFrames`. Fewer than two: the clip is read forwards there.
std::vector<int> BackwardClipBlock(const FrameSequence& sequence, int index, int maxFrames);

struct AcquiredFrame;

// Hands out clip frames in the order the frame sequence asks for them, read on the caller's
// thread. Forwards, one ffmpeg child per clip, started at the clip's first frame asked for and
// ended when another entry's frame is asked for; a frame before the last one read starts the clip
// over. Backwards, one decode per stretch: the stretch's frames are read forwards and held (at
// most backwardBytes of them) until the sequence asks for them.
class CClipFrameSource {
public:
    CClipFrameSource(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                     std::function<bool()> stopTest, std::size_t backwardBytes = kBackwardClipBytes);
    ~CClipFrameSource();
    CClipFrameSource(const CClipFrameSource&) = delete;
    CClipFrameSource& operator=(const CClipFrameSource&) = delete;

    // Takes sequence frame `index` into `acquired` when its entry is a clip; leaves `acquired`
    // alone for a picture, which its build stage decodes itself.
    void Acquire(int index, AcquiredFrame& acquired);

    enum class Outcome { Frame, Failed, Cancelled };
    // The clip frame sequence frame `index` shows. On Failed, reason says why (the entry's file
    // is the caller's to name) and programMissing tells a missing ffmpeg apart.
    Outcome Take(int index, CRaster& frame, std::string& reason, bool& programMissing);

private:
    bool StartEntry(int entry, std::string& reason, bool& programMissing);
    Outcome TakeForwards(int entry, int frameOfEntry, CRaster& frame, std::string& reason, bool& programMissing);
    // Nothing when frame `index` lies on no backward stretch.
    std::optional<Outcome> TakeBackwards(int index, CRaster& frame, std::string& reason, bool& programMissing);

    const std::vector<ImageEntry>& entries;
    const FrameSequence& sequence;
    std::function<bool()> stopTest;
    std::size_t backwardBytes;
    std::unique_ptr<CClipReader> reader;
    int readerEntry = -1;
    int nextFrame = 0;  // of readerEntry
    CRaster lastFrame;  // stands in for a last frame or so the clip ends short of its plan
    int heldEntry = -1;
    std::map<int, std::unique_ptr<CRaster>> held;  // a backward stretch's frames not yet handed out, by number
};

// A clip's frame taken in the ordered acquire stage of a road, for its build stage.
struct AcquiredFrame {
    bool fromClip = false;
    bool cancelled = false;
    std::string error;  // not empty: the frame could not be taken
    CRaster picture;
};
