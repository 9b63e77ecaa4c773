/*
 * Tests CRasterGIF::Encode, which writes a list of indexed CRaster frames to a stream as one
 * GIF89a file. The first frame sets the logical screen size and the global table. Later frames may
 * carry local tables. Every frame gets a graphic control block with delay, disposal and
 * transparency, and a loop block and a comment block may be added. WalkBlocks splits the output
 * into typed blocks, so tests can compare the block order as a short string and check each block's
 * bytes by position. Further tests cover refused input, failing streams, frames left unchanged,
 * and giflib decoding the files back to the same data.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "GifTestHelpers.h"
#include "imaging/ByteStream.h"
#include "gif/RasterGIF.h"
#include "support/TestSupport.h"

using giftest::MakeFrame;
using giftest::MakeIndices;
using giftest::Pattern;
using giftest::ReadSubBlocks;

namespace {

// Compared whole with lastError, so the text must match exactly.
const std::string kTrueColourRefusal =
    "CRasterGIF::Encode cannot create animated GIFs with a true color frame. Use DecreaseBpp before";

struct EncodeResult {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// Returns the stream contents even when Encode fails, so failure cases can also inspect what was
// written.
EncodeResult EncodeFrames(CRasterGIF& writer, std::vector<CRaster*> frames, bool localColourTables = true,
                          bool perFrameDisposal = false)
{
    CMemoryStream stream;
    EncodeResult result;
    result.ok = writer.Encode(&stream, frames.data(), static_cast<int>(frames.size()), localColourTables,
                              perFrameDisposal);
    result.bytes = stream.Contents();
    return result;
}

// Returns an empty vector instead of reading past the end, so a short file fails the comparison
// instead of running off the buffer.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& from, size_t offset, size_t length)
{
    if (offset + length > from.size())
        return {};
    return std::vector<uint8_t>(from.begin() + static_cast<long>(offset),
                                from.begin() + static_cast<long>(offset + length));
}

// Flattens the first ColoursUsed palette entries to red, green, blue triples, the layout of a GIF
// colour table; the fourth byte of each entry is dropped.
std::vector<uint8_t> PaletteAsRgb(const CRaster& frame)
{
    std::vector<uint8_t> rgb;
    for (uint32_t i = 0; i < frame.ColoursUsed(); ++i) {
        rgb.push_back(frame.Palette()[i].red);
        rgb.push_back(frame.Palette()[i].green);
        rgb.push_back(frame.Palette()[i].blue);
    }
    return rgb;
}

// The blocks of a GIF file in order: S screen (with its global table), L loop, C control,
// M comment, X other extension, I image (descriptor, local table, code size, data), T trailer.
struct Block {
    char kind;
    // Byte position of the block's first byte in the file.
    size_t offset;
    // Bytes from offset to the end of the block, including its sub-block terminator; 0 for an
    // unrecognised byte.
    size_t length;
};

// Skips the 13-byte header, plus the global table when bit 0x80 of byte 10 is set, with 3 *
// 2^((flags & 7) + 1) bytes. For example, 0xE7 gives 768 bytes, so blocks start at 781. Each
// extension then runs to the end of its sub-blocks. An image runs past its 10-byte descriptor, any
// local table sized the same way, the code size byte and its sub-blocks. The walk stops at the
// trailer, or marks '?' and stops on any other byte, including a truncated descriptor.
std::vector<Block> WalkBlocks(const std::vector<uint8_t>& bytes)
{
    std::vector<Block> blocks;
    if (bytes.size() < 13)
        return blocks;
    size_t position = 13;
    if (bytes[10] & 0x80)
        position += 3u * (1u << ((bytes[10] & 7) + 1));
    blocks.push_back({'S', 0, position});
    while (position < bytes.size()) {
        const uint8_t introducer = bytes[position];
        if (introducer == 0x3B) {
            blocks.push_back({'T', position, 1});
            break;
        }
        if (introducer == 0x21 && position + 1 < bytes.size()) {
            const uint8_t label = bytes[position + 1];
            // Sub-blocks start right after the label; sub.end points past their zero terminator.
            const auto sub = ReadSubBlocks(bytes, position + 2);
            const char kind = label == 0xF9 ? 'C' : label == 0xFE ? 'M' : label == 0xFF ? 'L' : 'X';
            blocks.push_back({kind, position, sub.end - position});
            position = sub.end;
        } else if (introducer == 0x2C && position + 10 < bytes.size()) {
            size_t data = position + 10;
            if (bytes[position + 9] & 0x80)
                data += 3u * (1u << ((bytes[position + 9] & 7) + 1));
            // data holds the code size byte, so the sub-blocks begin one byte later.
            const auto sub = ReadSubBlocks(bytes, data + 1);
            blocks.push_back({'I', position, sub.end - position});
            position = sub.end;
        } else {
            blocks.push_back({'?', position, 0});
            break;
        }
    }
    return blocks;
}

// Joins the block kinds into a string such as "SLCICIT", so a test can check the block order in
// one comparison.
std::string Kinds(const std::vector<Block>& blocks)
{
    std::string kinds;
    for (const Block& block : blocks)
        kinds += block.kind;
    return kinds;
}

std::vector<Block> BlocksOf(const std::vector<Block>& blocks, char kind)
{
    std::vector<Block> found;
    for (const Block& block : blocks)
        if (block.kind == kind)
            found.push_back(block);
    return found;
}

}  // namespace

TEST(RasterGif, OneFrameFileByteForByte)
{
    auto frame = MakeFrame(2, 2, 8, {0, 0, 0, 0});
    frame->frameDelay = 100;
    CRasterGIF writer;
    writer.disposalMethod = 2;
    const auto result = EncodeFrames(writer, {frame.get()});
    ASSERT_TRUE(result.ok) << writer.lastError;

    // 0xE7 sets the global table flag with 256 entries, the size an 8-bit frame's palette fills.
    std::vector<uint8_t> expected = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0xE7, 0x00, 0x00};
    const auto palette = PaletteAsRgb(*frame);
    ASSERT_EQ(palette.size(), 768u);
    expected.insert(expected.end(), palette.begin(), palette.end());
    const std::vector<uint8_t> rest = {
        // loop block
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
        // graphic control: disposal 2, no transparency, delay 100, index 0xFF
        0x21, 0xF9, 0x04, 0x08, 0x64, 0x00, 0xFF, 0x00,
        // image descriptor at 0,0, 2x2, no local table
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
        // code size, one data sub-block, terminator
        0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00,
        // trailer
        0x3B};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(result.bytes, expected);
    // 821 bytes are fixed for one frame: 781 of screen and table, 19 of loop, 8 of control, 10 of
    // descriptor, a code size byte, a terminator and the trailer. The 7 bytes are the single data
    // sub-block, its length byte included.
    EXPECT_EQ(result.bytes.size(), 821u + 7u);
}

TEST(RasterGif, DepthSetsThePackedBytesTablesAndCodeSize)
{
    struct Case {
        int bits;
        uint8_t screenPacked;
        size_t tableBytes;
        uint8_t localPacked;
        uint8_t codeSize;
    };
    // For each depth, the expected screen flags, table size (3 * 2^bits bytes), local descriptor
    // flags and LZW code size. 1 bit still gets code size 2, and its screen flags 0x80 carry no
    // colour-resolution bits, unlike 0xE3 and 0xE7.
    const Case cases[] = {{1, 0x80, 6, 0x80, 2}, {4, 0xE3, 48, 0x83, 4}, {8, 0xE7, 768, 0x87, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto first = MakeFrame(5, 3, c.bits, MakeIndices(5, 3, c.bits, Pattern::Noise, 1));
        auto second = MakeFrame(5, 3, c.bits, MakeIndices(5, 3, c.bits, Pattern::Noise, 2), 40);
        CRasterGIF writer;
        const auto result = EncodeFrames(writer, {first.get(), second.get()});
        ASSERT_TRUE(result.ok) << writer.lastError;
        const auto& bytes = result.bytes;
        EXPECT_EQ(bytes[10], c.screenPacked);
        EXPECT_EQ(Bytes(bytes, 13, c.tableBytes), PaletteAsRgb(*first));

        const auto blocks = WalkBlocks(bytes);
        ASSERT_EQ(Kinds(blocks), "SLCICIT");
        const auto images = BlocksOf(blocks, 'I');
        // The first frame uses the global table, so its descriptor flags are 0 and the code size
        // follows the descriptor directly.
        EXPECT_EQ(bytes[images[0].offset + 9], 0x00);
        EXPECT_EQ(bytes[images[0].offset + 10], c.codeSize);
        // The second frame carries its own palette as a local table, and its code size comes after
        // that table.
        EXPECT_EQ(bytes[images[1].offset + 9], c.localPacked);
        EXPECT_EQ(Bytes(bytes, images[1].offset + 10, c.tableBytes), PaletteAsRgb(*second));
        EXPECT_EQ(bytes[images[1].offset + 10 + c.tableBytes], c.codeSize);
    }
}

TEST(RasterGif, LoopBlockFollowsLoopCount)
{
    struct Case {
        int32_t loopCount;
        bool written;
        uint8_t low;
        uint8_t high;
    };
    // Count 1 writes no loop block. Any other count is stored minus one, with 0 and negative
    // counts becoming 0 (endless). 70000 becomes 69999 = 0x1116F, whose low 16 bits 0x116F are
    // stored as 0x6F, 0x11.
    const Case cases[] = {{0, true, 0, 0}, {1, false, 0, 0}, {2, true, 1, 0}, {5, true, 4, 0},
                          {-3, true, 0, 0}, {70000, true, 0x6F, 0x11}};  // 69999 cut to 16 bits
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopCount);
        auto frame = MakeFrame(2, 2, 8, {1, 2, 3, 4});
        CRasterGIF writer;
        writer.loopCount = c.loopCount;
        const auto result = EncodeFrames(writer, {frame.get()});
        ASSERT_TRUE(result.ok);
        const auto blocks = WalkBlocks(result.bytes);
        EXPECT_EQ(Kinds(blocks), c.written ? "SLCIT" : "SCIT");
        if (!c.written)
            continue;
        const std::vector<uint8_t> expected = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                               'E',  '2',  '.',  '0', 0x03, 0x01, c.low, c.high, 0x00};
        // blocks[1] is the loop block whenever it is written, since it comes straight after the
        // screen block.
        EXPECT_EQ(Bytes(result.bytes, blocks[1].offset, blocks[1].length), expected);
    }
}

TEST(RasterGif, ControlBlockCarriesDisposalDelayAndTransparency)
{
    struct Case {
        const char* name;
        uint8_t writerDisposal;
        bool perFrameDisposal;
        uint8_t frameDisposal;
        int32_t transparentIndex;
        int frameDelay;
        std::vector<uint8_t> expected;
    };
    // The flags byte is (disposal & 7) << 2 plus 1 when an index is set: 2 gives 0x08, 9 & 7 = 1
    // gives 0x04, and 3 with index 7 gives 0x0D. The frame's own disposal counts only with
    // perFrameDisposal. The index byte is 0xFF without transparency, else its low 8 bits (300
    // gives 0x2C). The delay keeps 16 bits (70000 gives 0x1170).
    const Case cases[] = {
        {"no transparency", 2, false, 0, -1, 100, {0x21, 0xF9, 0x04, 0x08, 0x64, 0x00, 0xFF, 0x00}},
        {"transparent index 3", 2, false, 0, 3, 100, {0x21, 0xF9, 0x04, 0x09, 0x64, 0x00, 0x03, 0x00}},
        {"the frame's own disposal is ignored", 0, false, 2, -1, 7, {0x21, 0xF9, 0x04, 0x00, 0x07, 0x00, 0xFF, 0x00}},
        {"per-frame disposal 1", 2, true, 1, -1, 5, {0x21, 0xF9, 0x04, 0x04, 0x05, 0x00, 0xFF, 0x00}},
        {"per-frame disposal 3 with index 7", 2, true, 3, 7, 0, {0x21, 0xF9, 0x04, 0x0D, 0x00, 0x00, 0x07, 0x00}},
        {"disposal cut to 3 bits", 9, false, 0, -1, 1, {0x21, 0xF9, 0x04, 0x04, 0x01, 0x00, 0xFF, 0x00}},
        {"delay cut to 16 bits", 2, false, 0, -1, 70000, {0x21, 0xF9, 0x04, 0x08, 0x70, 0x11, 0xFF, 0x00}},
        {"index cut to 8 bits", 2, false, 0, 300, 2, {0x21, 0xF9, 0x04, 0x09, 0x02, 0x00, 0x2C, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = MakeFrame(2, 1, 8, {0, 1});
        auto second = MakeFrame(2, 1, 8, {1, 0});
        for (CRaster* frame : {first.get(), second.get()}) {
            frame->disposalMethod = c.frameDisposal;
            frame->transparentIndex = c.transparentIndex;
            frame->frameDelay = c.frameDelay;
        }
        CRasterGIF writer;
        writer.disposalMethod = c.writerDisposal;
        const auto result = EncodeFrames(writer, {first.get(), second.get()}, true, c.perFrameDisposal);
        ASSERT_TRUE(result.ok);
        // Both frames share the settings, so both control blocks must match the same bytes.
        const auto controls = BlocksOf(WalkBlocks(result.bytes), 'C');
        ASSERT_EQ(controls.size(), 2u);
        for (const Block& control : controls)
            EXPECT_EQ(Bytes(result.bytes, control.offset, control.length), c.expected);
        EXPECT_EQ(first->disposalMethod, c.frameDisposal) << "frames are not changed";
    }
}

TEST(RasterGif, CommentBlockFollowsTheFirstControlBlockOnly)
{
    auto first = MakeFrame(2, 1, 8, {0, 1});
    auto second = MakeFrame(2, 1, 8, {1, 0});
    struct Case {
        std::string text;
        size_t written;
    };
    // Empty text writes no comment. Longer text is cut to 255 bytes so it fits one sub-block: 300
    // characters store only their first 255.
    const Case cases[] = {{"", 0}, {"made by hand", 12}, {std::string(255, 'a'), 255}, {std::string(300, 'b'), 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        CRasterGIF writer;
        writer.commentText = c.text;
        const auto result = EncodeFrames(writer, {first.get(), second.get()});
        ASSERT_TRUE(result.ok);
        const auto blocks = WalkBlocks(result.bytes);
        if (c.written == 0) {
            EXPECT_EQ(Kinds(blocks), "SLCICIT");
            continue;
        }
        // The comment sits between the first control block and its image, at blocks[3]; the second
        // frame gets none.
        ASSERT_EQ(Kinds(blocks), "SLCMICIT");
        std::vector<uint8_t> expected = {0x21, 0xFE, static_cast<uint8_t>(c.written)};
        expected.insert(expected.end(), c.text.begin(), c.text.begin() + static_cast<long>(c.written));
        expected.push_back(0x00);
        EXPECT_EQ(Bytes(result.bytes, blocks[3].offset, blocks[3].length), expected);
    }
}

TEST(RasterGif, EachImageDescriptorCarriesItsFrameSizeAndPosition)
{
    auto first = MakeFrame(4, 3, 8, MakeIndices(4, 3, 8, Pattern::Noise));
    auto second = MakeFrame(300, 2, 8, MakeIndices(300, 2, 8, Pattern::Noise));
    auto third = MakeFrame(4, 3, 4, MakeIndices(4, 3, 4, Pattern::Noise));
    first->offsetX = 1;
    first->offsetY = 2;
    second->offsetX = 0x1234;
    third->offsetY = 5;
    for (bool local : {true, false}) {
        SCOPED_TRACE(local);
        CRasterGIF writer;
        const auto result = EncodeFrames(writer, {first.get(), second.get(), third.get()}, local);
        ASSERT_TRUE(result.ok);
        const auto& bytes = result.bytes;
        // The logical screen is 4x3 from the first frame, though the second frame is 300 pixels
        // wide and lies at x 0x1234.
        EXPECT_EQ(Bytes(bytes, 6, 4), (std::vector<uint8_t>{4, 0, 3, 0}));
        const auto images = BlocksOf(WalkBlocks(bytes), 'I');
        ASSERT_EQ(images.size(), 3u);
        EXPECT_EQ(Bytes(bytes, images[0].offset, 10), (std::vector<uint8_t>{0x2C, 1, 0, 2, 0, 4, 0, 3, 0, 0x00}));
        // Width 300 = 0x012C is stored as 0x2C, 0x01. With local tables an 8-bit frame gets flags
        // 0x87 and a 4-bit frame 0x83; without them every descriptor carries 0.
        EXPECT_EQ(Bytes(bytes, images[1].offset, 10),
                  (std::vector<uint8_t>{0x2C, 0x34, 0x12, 0, 0, 0x2C, 0x01, 2, 0, uint8_t(local ? 0x87 : 0x00)}));
        EXPECT_EQ(Bytes(bytes, images[2].offset, 10),
                  (std::vector<uint8_t>{0x2C, 0, 0, 5, 0, 4, 0, 3, 0, uint8_t(local ? 0x83 : 0x00)}));
    }
}

TEST(RasterGif, FileLengthIsTheFixedPartsPlusTheData)
{
    std::vector<std::unique_ptr<CRaster>> owned;
    std::vector<CRaster*> frames;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // Each round adds one more 40x30 8-bit frame, with the pattern alternating between noise
        // and stripes and a seed of n.
        owned.push_back(MakeFrame(40, 30, 8, MakeIndices(40, 30, 8, n % 2 ? Pattern::Noise : Pattern::Stripes, n)));
        frames.push_back(owned.back().get());
        CRasterGIF writer;
        writer.disposalMethod = 2;
        const auto result = EncodeFrames(writer, frames);
        ASSERT_TRUE(result.ok);
        size_t dataBytes = 0;
        for (const Block& image : BlocksOf(WalkBlocks(result.bytes), 'I')) {
            // Every frame here is 8-bit, so any local table flag means 768 bytes.
            const size_t table = result.bytes[image.offset + 9] ? 768 : 0;
            const auto sub = ReadSubBlocks(result.bytes, image.offset + 10 + table + 1);
            // Counts each sub-block's data bytes plus its length byte, the part of the file that
            // depends on the pixels.
            dataBytes += sub.data.size() + sub.sizes.size();
        }
        // Each frame after the first adds 788 fixed bytes: 8 control, 10 descriptor, 768 local
        // table, a code size byte and a terminator.
        EXPECT_EQ(result.bytes.size(), 821 + 788 * (static_cast<size_t>(n) - 1) + dataBytes);
    }
}

TEST(RasterGif, RefusalsWriteNothing)
{
    auto good = MakeFrame(2, 2, 8, {0, 1, 2, 3});
    CRaster empty;
    CRaster trueColour;
    ASSERT_NE(trueColour.Create(2, 2, 24, kFormatBmp), nullptr);
    CRaster tooWide;
    ASSERT_NE(tooWide.Create(65536, 1, 8, kFormatGif), nullptr);

    struct Case {
        const char* name;
        std::vector<CRaster*> frames;
        int count;
        bool nullArray;
        std::string message;
    };
    // Checks run before anything is written, frame by frame in order. A missing array, a
    // non-positive count or a missing first frame all report no images, while a missing later
    // frame reports a bad pointer. With an empty frame before a missing one, the empty frame is
    // reported.
    const Case cases[] = {
        {"count 0", {good.get()}, 0, false, "multipage GIF, no images!"},
        {"negative count", {good.get()}, -2, false, "multipage GIF, no images!"},
        {"no array", {}, 1, true, "multipage GIF, no images!"},
        {"no first frame", {nullptr, good.get()}, 2, false, "multipage GIF, no images!"},
        {"missing frame in the middle", {good.get(), nullptr, good.get()}, 3, false, "Bad image pointer"},
        {"empty frame in the middle", {good.get(), &empty, good.get()}, 3, false, "Empty image"},
        {"true-colour frame in the middle", {good.get(), &trueColour, good.get()}, 3, false, kTrueColourRefusal},
        {"true-colour last frame", {good.get(), good.get(), &trueColour}, 3, false, kTrueColourRefusal},
        {"first of two faults wins", {good.get(), &empty, nullptr}, 3, false, "Empty image"},
        {"frame wider than 16 bits", {good.get(), &tooWide}, 2, false,
         "CRasterGIF::Encode cannot write a frame wider or taller than 65535 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRasterGIF writer;
        CMemoryStream stream;
        EXPECT_FALSE(writer.Encode(&stream, c.nullArray ? nullptr : c.frames.data(), c.count, true, false));
        EXPECT_EQ(writer.lastError, c.message);
        // An empty stream shows that every refusal comes before the first write.
        EXPECT_TRUE(stream.Contents().empty());
    }

    CRasterGIF writer;
    CRaster* frames[] = {good.get()};
    // A null stream is refused with its own message, separate from the frame checks.
    EXPECT_FALSE(writer.Encode(nullptr, frames, 1, true, false));
    EXPECT_EQ(writer.lastError, "invalid file pointer");
}

TEST(RasterGif, FramesAreLeftAsTheyWere)
{
    auto first = MakeFrame(33, 17, 4, MakeIndices(33, 17, 4, Pattern::Noise));
    auto second = MakeFrame(20, 9, 8, MakeIndices(20, 9, 8, Pattern::Noise));
    second->transparentIndex = 4;
    second->disposalMethod = 3;
    const std::vector<uint8_t> firstBlock(first->PixelBlock(), first->PixelBlock() + first->PixelBlockSize());
    const std::vector<uint8_t> secondBlock(second->PixelBlock(), second->PixelBlock() + second->PixelBlockSize());
    CRasterGIF writer;
    // The writer disposal differs from the second frame's own disposal of 3, which must still read
    // 3 afterwards.
    writer.disposalMethod = 2;
    ASSERT_TRUE(EncodeFrames(writer, {first.get(), second.get()}).ok);
    EXPECT_EQ(std::vector<uint8_t>(first->PixelBlock(), first->PixelBlock() + first->PixelBlockSize()), firstBlock);
    EXPECT_EQ(std::vector<uint8_t>(second->PixelBlock(), second->PixelBlock() + second->PixelBlockSize()), secondBlock);
    EXPECT_EQ(second->transparentIndex, 4);
    EXPECT_EQ(second->disposalMethod, 3);
}

TEST(RasterGif, AFailingStreamMakesEncodeFail)
{
    auto first = MakeFrame(120, 90, 8, MakeIndices(120, 90, 8, Pattern::Noise, 1));
    auto second = MakeFrame(120, 90, 8, MakeIndices(120, 90, 8, Pattern::Noise, 2));
    CRasterGIF reference;
    const auto complete = EncodeFrames(reference, {first.get(), second.get()});
    ASSERT_TRUE(complete.ok);
    const size_t size = complete.bytes.size();

    // Limits that cut the screen block, the global table, the loop block, a sub-block length
    // byte, the data of both frames, the local table and the trailer.
    const auto images = BlocksOf(WalkBlocks(complete.bytes), 'I');
    ASSERT_EQ(images.size(), 2u);
    // The first frame has no local table, so 10 descriptor bytes and the code size byte put its
    // first sub-block length byte here.
    const size_t firstData = images[0].offset + 11;
    // The second frame's local table starts right after its descriptor. Adding 768 + 2 passes the
    // table and code size byte and lands on the first data byte after the length byte.
    const size_t localTable = images[1].offset + 10;
    const size_t limits[] = {0, 5, 13, 500, 781, 790, firstData, firstData + 1, firstData + 100, size / 2,
                             localTable + 100, localTable + 768 + 2, size - 800, size - 2, size - 1};
    for (size_t limit : limits) {
        SCOPED_TRACE(limit);
        CRasterGIF writer;
        CMemoryStream stream;
        stream.SetWriteLimit(limit);
        CRaster* frames[] = {first.get(), second.get()};
        EXPECT_FALSE(writer.Encode(&stream, frames, 2, true, false));
        // rfind with position 0 succeeds only at index 0, so this checks that the message starts
        // with the prefix.
        EXPECT_EQ(writer.lastError.rfind("GIF write failed", 0), 0u) << writer.lastError;
        // The stream never holds more than the limit.
        EXPECT_LE(stream.Contents().size(), limit);
    }

    CRasterGIF writer;
    CMemoryStream exact;
    // A limit equal to the full size must succeed with identical bytes, so Encode writes exactly
    // that many bytes.
    exact.SetWriteLimit(size);
    CRaster* frames[] = {first.get(), second.get()};
    EXPECT_TRUE(writer.Encode(&exact, frames, 2, true, false)) << writer.lastError;
    EXPECT_EQ(exact.Contents(), complete.bytes);
}

TEST(RasterGif, AFileStreamThatCannotWriteMakesEncodeFail)
{
    auto frame = MakeFrame(16, 16, 8, MakeIndices(16, 16, 8, Pattern::Noise));
    CRaster* frames[] = {frame.get()};

    testsupport::TempFolder folder;
    CFileStream notOpened;
    // The folders do not exist, so the stream never opens; Encode is given a non-null but unusable
    // stream.
    ASSERT_FALSE(notOpened.OpenStream((folder / "no" / "such" / "folder.gif").string(), "wb"));
    CRasterGIF writer;
    EXPECT_FALSE(writer.Encode(&notOpened, frames, 1, true, false));
    EXPECT_EQ(writer.lastError.rfind("GIF write failed", 0), 0u) << writer.lastError;

    // /dev/full opens but fails every write for lack of space; the check runs only where that
    // device exists.
    if (std::filesystem::exists("/dev/full")) {
        CFileStream full;
        ASSERT_TRUE(full.OpenStream("/dev/full", "wb"));
        CRasterGIF fullWriter;
        EXPECT_FALSE(fullWriter.Encode(&full, frames, 1, true, false));
        EXPECT_EQ(fullWriter.lastError.rfind("GIF write failed", 0), 0u) << fullWriter.lastError;
    }
}

// giflib reads every file back to the same indices, palettes, delays, disposal, transparency
// and repeat count.
TEST(RasterGif, GiflibReadsBackEveryFrame)
{
    struct FrameRecipe {
        int bits;
        int width;
        int height;
        Pattern pattern;
        int delay;
        int32_t transparentIndex;
        uint8_t disposal;
    };
    struct Case {
        const char* name;
        std::vector<FrameRecipe> frames;
        int32_t loopCount;
        bool perFrameDisposal;
        bool localColourTables;
    };
    const Case cases[] = {
        {"one flat frame", {{8, 64, 64, Pattern::Flat, 100, -1, 0}}, 0, false, true},
        {"noise that resets the table many times",
         {{8, 301, 203, Pattern::Noise, 10, -1, 0}, {8, 301, 203, Pattern::Noise, 20, 17, 0}}, 0, false, true},
        {"gradients at odd widths",
         {{8, 129, 65, Pattern::DiagonalGradient, 5, 0, 1},
          {8, 77, 31, Pattern::HorizontalGradient, 6, 255, 3},
          {8, 1, 1, Pattern::Flat, 7, -1, 2}},
         3, true, true},
        {"4-bit frames",
         {{4, 33, 17, Pattern::HorizontalGradient, 1, -1, 0}, {4, 255, 99, Pattern::Noise, 2, 15, 0},
          {4, 7, 5, Pattern::Stripes, 3, -1, 0}},
         2, false, true},
        {"1-bit frames",
         {{1, 37, 19, Pattern::Noise, 50, -1, 0}, {1, 400, 300, Pattern::Noise, 60, 1, 0},
          {1, 9, 9, Pattern::Stripes, 70, -1, 0}},
         0, false, true},
        {"mixed depths without local tables",
         {{8, 50, 40, Pattern::Noise, 4, -1, 0}, {4, 50, 40, Pattern::Noise, 4, -1, 0},
          {1, 50, 40, Pattern::Noise, 4, -1, 0}},
         7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CRaster>> owned;
        std::vector<std::vector<uint8_t>> indices;
        std::vector<CRaster*> frames;
        // Each frame gets its own seed, so frames of the same recipe still hold different indices.
        unsigned seed = 1;
        for (const FrameRecipe& recipe : c.frames) {
            indices.push_back(MakeIndices(recipe.width, recipe.height, recipe.bits, recipe.pattern, seed));
            owned.push_back(MakeFrame(recipe.width, recipe.height, recipe.bits, indices.back(), static_cast<uint8_t>(seed * 31)));
            ++seed;
            owned.back()->frameDelay = recipe.delay;
            owned.back()->transparentIndex = recipe.transparentIndex;
            owned.back()->disposalMethod = recipe.disposal;
            frames.push_back(owned.back().get());
        }
        CRasterGIF writer;
        writer.disposalMethod = 2;
        writer.loopCount = c.loopCount;
        const auto result = EncodeFrames(writer, frames, c.localColourTables, c.perFrameDisposal);
        ASSERT_TRUE(result.ok) << writer.lastError;

        auto gif = giftest::SlurpWithGiflib(result.bytes);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(gif->ImageCount, static_cast<int>(frames.size()));
        EXPECT_EQ(gif->SWidth, frames[0]->Width());
        EXPECT_EQ(gif->SHeight, frames[0]->Height());
        // giflib reports no repeat count (-1) when the loop block is missing, which happens for
        // count 1, and count minus one otherwise, never below 0.
        EXPECT_EQ(giftest::LoopRepeatCount(gif.get()), c.loopCount == 1 ? -1 : std::max(0, c.loopCount - 1));
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const SavedImage& image = gif->SavedImages[i];
            const CRaster& frame = *frames[i];
            ASSERT_EQ(image.ImageDesc.Width, frame.Width());
            ASSERT_EQ(image.ImageDesc.Height, frame.Height());
            EXPECT_FALSE(image.ImageDesc.Interlace);
            // Rows are compared with the top row first, against the indices the frame was built
            // from.
            EXPECT_EQ(giftest::IndicesTopFirst(image.RasterBits, frame.Width() * frame.Height()), indices[i]);

            // Frame 0's palette is the global table. Later frames have a local table only when
            // localColourTables is set, and their table must have exactly ColoursUsed entries.
            const ColorMapObject* map = i == 0 ? gif->SColorMap : image.ImageDesc.ColorMap;
            if (i > 0 && !c.localColourTables) {
                EXPECT_EQ(map, nullptr);
            } else {
                ASSERT_NE(map, nullptr);
                ASSERT_EQ(static_cast<uint32_t>(map->ColorCount), frame.ColoursUsed());
                for (int k = 0; k < map->ColorCount; ++k) {
                    const RGBQuad& entry = frame.Palette()[k];
                    ASSERT_EQ(map->Colors[k].Red, entry.red) << "entry " << k;
                    ASSERT_EQ(map->Colors[k].Green, entry.green) << "entry " << k;
                    ASSERT_EQ(map->Colors[k].Blue, entry.blue) << "entry " << k;
                }
            }

            GraphicsControlBlock control{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), static_cast<int>(i), &control), GIF_OK);
            EXPECT_EQ(control.DelayTime, frame.frameDelay);
            // Without perFrameDisposal every frame gets the writer's disposal of 2, whatever the
            // frame holds.
            EXPECT_EQ(control.DisposalMode, c.perFrameDisposal ? frame.disposalMethod : 2);
            EXPECT_EQ(control.TransparentColor,
                      frame.transparentIndex < 0 ? NO_TRANSPARENT_COLOR : frame.transparentIndex);
        }
    }
}
