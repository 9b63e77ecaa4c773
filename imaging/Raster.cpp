/*
 * Manages one raster's pixel block: a header, then a palette, then the rows, all in one calloc'd
 * allocation freed by BlockDeleter, with process-wide counts of live blocks and of their peak.
 * Create drops any earlier block, rounds the depth up to a supported one, checks the size against
 * kRasterMaxMemory and writes the header at the front. TakeOver moves another raster's block and
 * fields into this one and then empties the other. CopyImageFields copies only the descriptive
 * fields, and only into a raster that has no pixels.
 */
#include "imaging/Raster.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultPelsPerMeter = 3780;  // 96 dots per inch
constexpr size_t kMaxErrorLength = 255;

// Shared by every raster on every thread; relaxed operations are enough because these counters
// order no other memory.
std::atomic<size_t> liveBlocks{0};
std::atomic<size_t> peakLiveBlocks{0};

void CountNewBlock()
{
    const size_t live = liveBlocks.fetch_add(1, std::memory_order_relaxed) + 1;
    size_t peak = peakLiveBlocks.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once peak is at least live, even if another
    // thread raised it first.
    while (live > peak && !peakLiveBlocks.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// Rounds up to the next supported depth: 2 becomes 4, 5 becomes 8, 16 or 32 becomes 24, and zero
// or below becomes 1.
int SupportedDepth(int bitsPerPixel)
{
    if (bitsPerPixel <= 1)
        return 1;
    if (bitsPerPixel <= 4)
        return 4;
    if (bitsPerPixel <= 8)
        return 8;
    return 24;
}

uint32_t PaletteSizeFor(int depth)
{
    // 1-bit gets 2 entries, 4-bit gets 16 and 8-bit gets 256; 24-bit has no palette.
    return depth == 24 ? 0u : (1u << depth);
}

}  // namespace

void CRaster::BlockDeleter::operator()(uint8_t* block) const
{
    std::free(block);
    // Only blocks counted by CountNewBlock reach here, so the live count stays balanced.
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

size_t CRaster::LivePixelBlocks()
{
    return liveBlocks.load(std::memory_order_relaxed);
}

size_t CRaster::PeakLivePixelBlocks()
{
    return peakLiveBlocks.load(std::memory_order_relaxed);
}

void CRaster::ResetPeakLivePixelBlocks()
{
    // Peak restarts from the current live count, so later readings measure only from this point
    // on.
    peakLiveBlocks.store(liveBlocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

CRaster::CRaster(int format) : formatType(format) {}

CRaster::~CRaster() = default;

void CRaster::SetLastError(std::string_view message)
{
    // Messages longer than 255 characters are cut.
    lastError.assign(message.substr(0, kMaxErrorLength));
}

void CRaster::Release()
{
    pixelBlock.reset();
    pixelBlockSize = 0;
    rowStride = 0;
    rowsOffset = 0;
    lastValid = false;
}

uint8_t* CRaster::Create(int64_t width, int64_t height, int bitsPerPixel, int format)
{
    // Released first, so every failed Create leaves the raster without pixels.
    Release();
    if (width <= 0 || height <= 0) {
        SetLastError("CRaster::Create : width and height must be greater than zero");
        return nullptr;
    }
    const int depth = SupportedDepth(bitsPerPixel);
    // Rows are padded to 4 bytes, so a narrow picture stores many times its pixel bits (a row one
    // 1-bit pixel wide takes 32 bits): the padded rows are held to the same limit.
    if (static_cast<double>(width) * static_cast<double>(height) * depth / 8.0 > kRasterMaxMemory ||
        width > INT32_MAX || height > INT32_MAX ||
        static_cast<double>(RowStrideFor(width, depth)) * static_cast<double>(height) > kRasterMaxMemory) {
        // The products are computed in double, so they cannot overflow; a 1 × 1000000 1-bit
        // picture has 125000 bytes of pixel bits but 4000000 bytes of padded rows.
        SetLastError("RASTER_MAX_MEMORY exceeded");
        return nullptr;
    }
    const uint32_t coloursUsed = PaletteSizeFor(depth);
    const size_t stride = RowStrideFor(width, depth);
    const size_t imageSize = stride * static_cast<size_t>(height);
    const size_t blockSize = sizeof(RasterHeader) + coloursUsed * sizeof(RGBQuad) + imageSize;

    // calloc: the palette must start zeroed, and zeroed rows keep row padding deterministic
    // at no cost for large blocks, which come from fresh zero pages.
    auto* block = static_cast<uint8_t*>(std::calloc(blockSize, 1));
    if (block == nullptr) {
        SetLastError("CRaster::Create can't allocate memory");
        return nullptr;
    }
    // Counted only after a successful allocation, which matches the decrement in BlockDeleter.
    CountNewBlock();
    RasterHeader header{};
    header.size = sizeof(RasterHeader);
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(depth);
    header.compression = 0;
    header.sizeImage = static_cast<uint32_t>(imageSize);
    header.xPelsPerMeter = kDefaultPelsPerMeter;
    header.yPelsPerMeter = kDefaultPelsPerMeter;
    header.clrUsed = coloursUsed;
    header.clrImportant = 0;
    std::memcpy(block, &header, sizeof header);

    pixelBlock.reset(block);
    pixelBlockSize = blockSize;
    rowStride = stride;
    rowsOffset = sizeof(RasterHeader) + coloursUsed * sizeof(RGBQuad);
    formatType = format;
    return block;
}

void CRaster::SetResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    if (!HasPixels())
        return;
    MutableHeader().xPelsPerMeter = xPelsPerMeter;
    MutableHeader().yPelsPerMeter = yPelsPerMeter;
}

void CRaster::CopyImageFields(const CRaster& other)
{
    // Does nothing when this raster already holds pixels or when other is this raster.
    if (HasPixels() || &other == this)
        return;
    AssignImageFields(other);
}

void CRaster::AssignImageFields(const CRaster& other)
{
    formatType = other.formatType;
    lastError = other.lastError;
    transparentIndex = other.transparentIndex;
    transparentColour = other.transparentColour;
    frameIndex = other.frameIndex;
    frameCount = other.frameCount;
    frameDelay = other.frameDelay;
    disposalMethod = other.disposalMethod;
    offsetX = other.offsetX;
    offsetY = other.offsetY;
    decodeAllFrames = other.decodeAllFrames;
}

void CRaster::ClearImageFields()
{
    formatType = kFormatUnknown;
    lastError.clear();
    transparentIndex = -1;
    transparentColour = RGBQuad{};
    frameIndex = 0;
    frameCount = 0;
    frameDelay = 0;
    disposalMethod = 0;
    offsetX = 0;
    offsetY = 0;
    decodeAllFrames = false;
    lastColour = RGBQuad{};
    lastIndex = 0;
    lastValid = false;
}

bool CRaster::TakeOver(CRaster& other, bool withFrames)
{
    if (&other == this)
        return true;
    Release();
    pixelBlock = std::move(other.pixelBlock);
    pixelBlockSize = other.pixelBlockSize;
    rowStride = other.rowStride;
    rowsOffset = other.rowsOffset;

    AssignImageFields(other);
    // These cached colour fields move with the block but are left out of AssignImageFields.
    lastColour = other.lastColour;
    lastIndex = other.lastIndex;
    lastValid = other.lastValid;
    // Without withFrames, both rasters keep their own decodedFrames.
    if (withFrames)
        decodedFrames = std::move(other.decodedFrames);

    // Release resets the sizes of the block that was moved out, and ClearImageFields returns the
    // other raster's fields to their defaults.
    other.Release();
    other.ClearImageFields();
    if (withFrames)
        other.decodedFrames.clear();
    return true;
}
