#include "gif/LossyLzw.h"

#include <memory>

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kNone = -1;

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
        nextSibling[code] = firstChild[prefix];
        firstChild[prefix] = code;
    }

    int FirstChild(int code) const { return firstChild[code]; }
    int NextSibling(int code) const { return nextSibling[code]; }
    uint8_t Suffix(int code) const { return suffix[code]; }

private:
    static constexpr uint32_t kHashSize = 8192;
    static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 19; }

    int firstChild[kMaxCodes];
    int nextSibling[kMaxCodes];
    uint8_t suffix[kMaxCodes] = {};
    uint32_t hash[kHashSize];
};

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

bool MayTake(const LossyLzwMatch& lossy, size_t at, int index, int wantedIndex)
{
    if (index == wantedIndex)
        return true;
    if (index == lossy.transparentIndex)
        return lossy.shown != nullptr && PerceivedDistance(lossy.shown[at], lossy.wanted[at]) <= lossy.tolerance;
    if (index >= lossy.paletteSize)
        return false;
    return PerceivedDistance(lossy.palette[index], lossy.wanted[at]) <= lossy.tolerance;
}

}  // namespace

int MinimumCodeSizeFor(int largestIndex)
{
    int size = 2;
    while (size < 8 && (1 << size) <= largestIndex)
        ++size;
    return size;
}

bool EncodeLzwImageData(uint8_t* indices, size_t count, int minCodeSize, const LossyLzwMatch* lossy,
                        std::vector<uint8_t>& out, std::string& error)
{
    if (minCodeSize < 2 || minCodeSize > 8) {
        error = "LZW minimum code size " + std::to_string(minCodeSize) + " is outside 2..8";
        return false;
    }
    const int roots = 1 << minCodeSize;
    for (size_t i = 0; i < count; ++i)
        if (indices[i] >= roots) {
            error = "palette index " + std::to_string(indices[i]) + " does not fit LZW minimum code size " + std::to_string(minCodeSize);
            return false;
        }
    if (lossy != nullptr && (lossy->wanted == nullptr || lossy->palette == nullptr))
        lossy = nullptr;

    const int clearCode = roots;
    const int endCode = roots + 1;
    const auto trie = std::make_unique<CodeTrie>();
    out.push_back(static_cast<uint8_t>(minCodeSize));
    BitPacker packer(out);
    int width = minCodeSize + 1;
    int nextCode = endCode + 1;
    packer.Put(clearCode, width);
    if (count == 0) {
        packer.Put(endCode, width);
        packer.Finish();
        return true;
    }

    // A full table is kept while its strings still pay: it is cleared only once a stretch of
    // codes covers fewer pixels per bit than the table managed while it was filling. Decoders stop
    // adding codes at 4096 and go on reading, as the format allows.
    constexpr int kStretchCodes = 256;
    size_t fillStart = 0;        // pixel where the table was last cleared
    uint64_t fillBits = 0;       // bits written since then, until the table filled
    double fillBitsPerPixel = 0; // of the filling, once full
    int stretchCodes = 0;
    size_t stretchStart = 0;
    int prefix = indices[0];
    for (size_t at = 1; at < count; ++at) {
        const int index = indices[at];
        int code = trie->Find(prefix, index);
        if (code == kNone && lossy != nullptr) {
            // The closest child that the pixel may take continues the string.
            int bestDistance = lossy->tolerance + 1;
            for (int child = trie->FirstChild(prefix); child != kNone; child = trie->NextSibling(child)) {
                const int taken = trie->Suffix(child);
                if (!MayTake(*lossy, at, taken, index))
                    continue;
                const int d = taken == lossy->transparentIndex || taken >= lossy->paletteSize
                                  ? 0
                                  : PerceivedDistance(lossy->palette[taken], lossy->wanted[at]);
                if (d < bestDistance) {
                    bestDistance = d;
                    code = child;
                }
            }
            if (code != kNone)
                indices[at] = trie->Suffix(code);
        }
        if (code != kNone) {
            prefix = code;
            continue;
        }
        packer.Put(prefix, width);
        if (nextCode < kMaxCodes) {
            fillBits += static_cast<uint64_t>(width);
            trie->Add(prefix, index, nextCode++);
            // The decoder learns each code one step later, so it widens one code after this.
            if (nextCode > (1 << width) && width < 12)
                ++width;
            if (nextCode == kMaxCodes) {
                fillBitsPerPixel = static_cast<double>(fillBits) / static_cast<double>(at - fillStart);
                stretchCodes = 0;
                stretchStart = at;
            }
        } else {
            bool clear = false;
            if (++stretchCodes == kStretchCodes) {
                const double stretchBitsPerPixel = 12.0 * kStretchCodes / static_cast<double>(at - stretchStart);
                clear = stretchBitsPerPixel > fillBitsPerPixel;
                stretchCodes = 0;
                stretchStart = at;
            }
            if (clear) {
                packer.Put(clearCode, width);
                trie->Reset();
                width = minCodeSize + 1;
                nextCode = endCode + 1;
                fillStart = at;
                fillBits = 0;
            }
        }
        prefix = index;
    }
    packer.Put(prefix, width);
    // The decoder adds a code for this last string too before it reads the end code.
    if (nextCode >= (1 << width) && width < 12)
        ++width;
    packer.Put(endCode, width);
    packer.Finish();
    return true;
}
