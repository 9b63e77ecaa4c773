#include "gif/LossyLzw.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/GreyActivity.h"
#include "imaging/LastError.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;
constexpr int kNone = -1;

}  // namespace

// The code table as a trie: each code lists its children (first child, next sibling), and a hashed
// map answers the exact question "which code is string `prefix` + `index`" at once.
class CodeTrie {
public:
    CodeTrie() { Reset(); }

    void Reset()
    {
        for (int i = 0; i < kMaxCodes; ++i) {
            firstChild[i] = kNone;
            nextSibling[i] = kNone;
        }
        for (uint32_t& slot : hash)
            slot = 0;
    }

    int Find(int prefix, int index) const
    {
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(index);
        for (uint32_t at = Slot(key);; at = (at + 1) & (kHashSize - 1)) {
            const uint32_t held = hash[at];
            if (held == 0)
                return kNone;
            if ((held >> 12) == key + 1)
                return static_cast<int>(held & 0xFFF);
        }
    }

    void Add(int prefix, int index, int code)
    {
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(index);
        uint32_t at = Slot(key);
        while (hash[at] != 0)
            at = (at + 1) & (kHashSize - 1);
        hash[at] = (key + 1) << 12 | static_cast<uint32_t>(code);
        suffix[code] = static_cast<uint8_t>(index);
        parent[code] = static_cast<int16_t>(prefix);
        nextSibling[code] = firstChild[prefix];
        firstChild[prefix] = code;
    }

    int FirstChild(int code) const { return firstChild[code]; }
    int NextSibling(int code) const { return nextSibling[code]; }
    uint8_t Suffix(int code) const { return suffix[code]; }
    int Parent(int code) const { return parent[code]; }

private:
    static constexpr uint32_t kHashSize = 8192;
    static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 19; }

    int firstChild[kMaxCodes];
    int nextSibling[kMaxCodes];
    uint8_t suffix[kMaxCodes] = {};
    int16_t parent[kMaxCodes] = {};
    uint32_t hash[kHashSize];
};

namespace {

class BitPacker {
public:
    explicit BitPacker(std::vector<uint8_t>& out) : out(out) {}

    void Put(int code, int width)
    {
        accumulator |= static_cast<uint32_t>(code) << pending;
        pending += width;
        while (pending >= 8) {
            PutByte(static_cast<uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            pending -= 8;
        }
    }

    void Finish()
    {
        if (pending > 0)
            PutByte(static_cast<uint8_t>(accumulator & 0xFF));
        accumulator = 0;
        pending = 0;
        if (blockStart != SIZE_MAX)
            out[blockStart] = static_cast<uint8_t>(blockFill);
        out.push_back(0);    // the block terminator
    }

private:
    // Data sub-blocks: a length byte, then up to 255 bytes.
    void PutByte(uint8_t byte)
    {
        if (blockStart == SIZE_MAX || blockFill == 255) {
            if (blockStart != SIZE_MAX)
                out[blockStart] = 255;
            blockStart = out.size();
            out.push_back(0);
            blockFill = 0;
        }
        out.push_back(byte);
        ++blockFill;
    }

    std::vector<uint8_t>& out;
    uint32_t accumulator = 0;
    int pending = 0;
    size_t blockStart = SIZE_MAX;
    int blockFill = 0;
};

// How far the string `prefix` can go on from the pixel at `at`: the deepest code below it whose
// every step takes an index the pixel at that step may take, found by a search through the code
// tree. Among strings of one length the one of least summed distance wins, so an exact
// continuation is never passed over for a lossy one of the same length. Without `lossy` only the
// exact path counts.
struct Continuation {
    int code = kNone;
    size_t length = 0;
};

class ContinuationSearch {
public:
    Continuation Longest(const CodeTrie& trie, int prefix, const uint8_t* indices, size_t at, size_t count,
                         const LossyLzwMatch* lossy)
    {
        Continuation best;
        if (lossy == nullptr) {
            for (int code = prefix; at + best.length < count;) {
                code = trie.Find(code, indices[at + best.length]);
                if (code == kNone)
                    break;
                best.code = code;
                ++best.length;
            }
            return best;
        }
        int64_t bestCost = 0;
        stack.clear();
        stack.push_back(Step{prefix, 0, 0});
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            if (step.length > best.length || (step.length == best.length && step.length > 0 && step.cost < bestCost)) {
                best = Continuation{step.code, step.length};
                bestCost = step.cost;
            }
            const size_t pixel = at + step.length;
            if (pixel >= count)
                continue;
            for (int child = trie.FirstChild(step.code); child != kNone; child = trie.NextSibling(child)) {
                const int d = Distance(*lossy, pixel, trie.Suffix(child), indices[pixel]);
                if (d >= 0)
                    stack.push_back(Step{child, step.length + 1, step.cost + d});
            }
        }
        return best;
    }

private:
    static int ColourDistance(const LossyLzwMatch& lossy, RgbColour a, RgbColour b)
    {
        return lossy.weighsLuma ? LumaWeightedDistance(a, b) : PerceivedDistance(a, b);
    }

    // The distance of taking `index` for the pixel, or -1 when it may not take it.
    static int Distance(const LossyLzwMatch& lossy, size_t at, int index, int wantedIndex)
    {
        if (index == wantedIndex)
            return 0;
        if (lossy.exact != nullptr && lossy.exact[at] != 0)
            return -1;
        const int tolerance = lossy.tolerances != nullptr ? lossy.tolerances[at] : lossy.tolerance;
        if (index == lossy.transparentIndex) {
            if (lossy.shown == nullptr)
                return -1;
            const int d = ColourDistance(lossy, lossy.shown[at], lossy.wanted[at]);
            return d <= tolerance ? d : -1;
        }
        if (index >= lossy.paletteSize)
            return -1;
        const int d = ColourDistance(lossy, lossy.palette[index], lossy.wanted[at]);
        return d <= tolerance ? d : -1;
    }

    struct Step {
        int code;
        size_t length;
        int64_t cost;
    };
    std::vector<Step> stack;
};

// The codes of one image as the decoder will read them: the table fills from the first free
// code, the width grows one code after the decoder's table reaches 2^width, and a full table is
// kept while its strings still pay. Decoders stop adding codes at 4096 and go on reading, as the
// format allows.
class CodeStream {
public:
    CodeStream(CodeTrie& trie, int minCodeSize, std::vector<uint8_t>& out)
        : trie(trie), packer(out), minCodeSize(minCodeSize), clearCode(1 << minCodeSize), endCode(clearCode + 1)
    {
        out.push_back(static_cast<uint8_t>(minCodeSize));
        trie.Reset();
        Restart(0);
        packer.Put(clearCode, width);
    }

    // Ends the string `code` before the pixel at `at` (index `nextIndex`), which starts the next.
    void EndString(int code, int nextIndex, size_t at)
    {
        packer.Put(code, width);
        if (nextCode < kMaxCodes)
            AddCode(code, nextIndex, at);
        else if (FullTableStopsPaying(at))
            Clear(at);
    }

    // Writes the last string, if any, and the end code.
    void Finish(int lastCode)
    {
        if (lastCode != kNone) {
            packer.Put(lastCode, width);
            // The decoder adds a code for this last string too before it reads the end code.
            if (nextCode >= (1 << width) && width < kMaxCodeWidth)
                ++width;
        }
        packer.Put(endCode, width);
        packer.Finish();
    }

private:
    void Restart(size_t at)
    {
        width = minCodeSize + 1;
        nextCode = endCode + 1;
        fillStart = at;
        fillBits = 0;
    }

    void AddCode(int prefix, int index, size_t at)
    {
        fillBits += static_cast<uint64_t>(width);
        trie.Add(prefix, index, nextCode++);
        // The decoder learns each code one step later, so it widens one code after this.
        if (nextCode > (1 << width) && width < kMaxCodeWidth)
            ++width;
        if (nextCode == kMaxCodes) {
            fillBitsPerPixel = static_cast<double>(fillBits) / static_cast<double>(at - fillStart);
            stretchCodes = 0;
            stretchStart = at;
        }
    }

    // A full table is cleared only once a stretch of codes covers fewer pixels per bit than the
    // table managed while it was filling: repeating content keeps its long strings, content whose
    // strings never come back gets a fresh table.
    bool FullTableStopsPaying(size_t at)
    {
        if (++stretchCodes < kStretchCodes)
            return false;
        const double stretchBitsPerPixel = 12.0 * kStretchCodes / static_cast<double>(at - stretchStart);
        stretchCodes = 0;
        stretchStart = at;
        return stretchBitsPerPixel > fillBitsPerPixel;
    }

    void Clear(size_t at)
    {
        packer.Put(clearCode, width);
        trie.Reset();
        Restart(at);
    }

    static constexpr int kStretchCodes = 256;
    CodeTrie& trie;
    BitPacker packer;
    const int minCodeSize;
    const int clearCode;
    const int endCode;
    int width = 0;
    int nextCode = 0;
    size_t fillStart = 0;         // pixel where the table was last cleared
    uint64_t fillBits = 0;        // bits written since then, until the table filled
    double fillBitsPerPixel = 0;  // of the filling, once full
    int stretchCodes = 0;
    size_t stretchStart = 0;
};

}  // namespace

// Error hides in busy texture and shows in flat areas, where a string that runs on across a slow
// gradient draws a contour band: so the tolerance of a pixel follows its activity.
void ActivityScaledTolerances(const std::vector<RgbColour>& wanted, int width, int height, int tolerance, std::vector<int>& tolerances)
{
    tolerances.resize(wanted.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int activity = GreyActivity(wanted.data(), width, height, x, y);
            const int quarters = std::clamp(2 + activity / 18, 2, 8);
            tolerances[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = tolerance * quarters / 4;
        }
}

int MinimumCodeSizeFor(int largestIndex)
{
    int size = 2;
    while (size < 8 && (1 << size) <= largestIndex)
        ++size;
    return size;
}

CLzwImageEncoder::CLzwImageEncoder() : trie(std::make_unique<CodeTrie>()) {}

CLzwImageEncoder::~CLzwImageEncoder() = default;

bool CLzwImageEncoder::CheckInput(const uint8_t* indices, size_t count, int minCodeSize)
{
    if (minCodeSize < 2 || minCodeSize > 8)
        return Fail(lastError, "LZW minimum code size " + std::to_string(minCodeSize) + " is outside 2..8");
    const int roots = 1 << minCodeSize;
    for (size_t i = 0; i < count; ++i)
        if (indices[i] >= roots)
            return Fail(lastError, "palette index " + std::to_string(indices[i]) + " does not fit LZW minimum code size " +
                                       std::to_string(minCodeSize));
    return true;
}

bool CLzwImageEncoder::Encode(uint8_t* indices, size_t count, int minCodeSize, const LossyLzwMatch* lossy,
                              std::vector<uint8_t>& out)
{
    if (!CheckInput(indices, count, minCodeSize))
        return false;
    if (lossy != nullptr && (lossy->wanted == nullptr || lossy->palette == nullptr))
        lossy = nullptr;
    CodeStream stream(*trie, minCodeSize, out);
    if (count == 0) {
        stream.Finish(kNone);
        return true;
    }
    ContinuationSearch search;
    int prefix = indices[0];
    size_t at = 1;
    while (at < count) {
        const Continuation next = search.Longest(*trie, prefix, indices, at, count, lossy);
        // The indices become those of the string taken, so the caller knows what is shown.
        size_t written = at + next.length;
        for (int code = next.code; written > at; code = trie->Parent(code))
            indices[--written] = trie->Suffix(code);
        at += next.length;
        if (next.code != kNone)
            prefix = next.code;
        if (at >= count)
            break;
        stream.EndString(prefix, indices[at], at);
        prefix = indices[at];
        ++at;
    }
    stream.Finish(prefix);
    return true;
}
