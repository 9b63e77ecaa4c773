/*
 * Checks the bytes CQualityGifWriter produces. Begin writes the GIF89a signature, the logical
 * screen descriptor, a zero-filled 256-entry global table and an endless loop block. Finish later
 * overwrites that reserved table and appends the trailer, so Begin must run first and the stream
 * must keep its contents between the two calls. FrameBlocks builds one frame's control block,
 * image descriptor, optional local table and data into a byte vector, and SetDelay patches the
 * delay in such a vector afterwards. A stream write limit shows how a short write is reported
 * through lastError.
 */
#include <gtest/gtest.h>

#include "gif/QualityGifWriter.h"
#include "imaging/ByteStream.h"
#include "imaging/LastError.h"

namespace {

// Returns a copy of the count bytes starting at index from, so a whole run can be compared with
// one EXPECT_EQ.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

constexpr size_t kScreenEnd = 13;                   // signature and logical screen descriptor
constexpr size_t kLoopStart = kScreenEnd + 256 * 3;  // after the global colour table

TEST(QualityGifWriter, HeaderReservesTheGlobalTableAndLoopsEndlessly)
{
    CMemoryStream stream;
    CQualityGifWriter writer;
    ASSERT_TRUE(writer.Begin(stream, 0x1234, 0x0056)) << writer.lastError;
    const std::vector<uint8_t>& bytes = stream.Contents();
    // 13 screen bytes plus 768 table bytes give 781, then the 19-byte loop block; Begin writes
    // nothing beyond these.
    ASSERT_EQ(bytes.size(), kLoopStart + 19);
    const std::vector<uint8_t> screen = {'G', 'I', 'F', '8', '9', 'a',
                                         0x34, 0x12, 0x56, 0x00,  // width, height
                                         0xF7,                    // global table of 256, 8 bits of colour
                                         0x00, 0x00};             // background index, no aspect ratio
    EXPECT_EQ(Slice(bytes, 0, kScreenEnd), screen);
    // The table bytes stay zero until Finish overwrites them.
    EXPECT_EQ(Slice(bytes, kScreenEnd, 256 * 3), std::vector<uint8_t>(256 * 3, 0));
    const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                       0x03, 0x01, 0x00, 0x00,  // sub-block: loop count 0, endless
                                       0x00};
    EXPECT_EQ(Slice(bytes, kLoopStart, loop.size()), loop);

    // The trailer goes at the end, the table into the place Begin left for it.
    const std::vector<RgbColour> global = {{1, 2, 3}, {250, 251, 252}};
    ASSERT_TRUE(writer.Finish(stream, global)) << writer.lastError;
    const std::vector<uint8_t>& finished = stream.Contents();
    // Finish adds one byte only: the table goes over the reserved bytes, not after them.
    ASSERT_EQ(finished.size(), kLoopStart + 19 + 1);
    EXPECT_EQ(finished.back(), 0x3B);
    // Two colours fill six bytes; the entries after them keep the zeros Begin wrote.
    EXPECT_EQ(Slice(finished, kScreenEnd, 9), (std::vector<uint8_t>{1, 2, 3, 250, 251, 252, 0, 0, 0}));
    // The 0xF7 flags still claim 256 entries after Finish, although only two colours were given.
    EXPECT_EQ(Slice(finished, 0, kScreenEnd), screen);
}

TEST(QualityGifWriter, FrameBlocksCarryDisposalDelayTransparencyAndATableThatHoldsEveryIndex)
{
    struct Case {
        const char* name;
        size_t paletteSize;  // 0: the frame takes the global table
        int transparentIndex;
        uint8_t controlFlags;  // disposal 1 (leave in place) << 2 | transparency
        // 0x80 marks a local table; the low three bits n give 2^(n+1) entries, so 0x81 means 4,
        // 0x82 means 8 and 0x80 means 2.
        uint8_t descriptorFlags;
        size_t tableEntries;
    };
    const Case cases[] = {
        {"global table, no transparency", 0, -1, 0x04, 0x00, 0},
        {"global table, transparent 200", 0, 200, 0x05, 0x00, 0},
        {"3 colours + transparent 3", 3, 3, 0x05, 0x81, 4},
        // The transparent index lies past a full power of two: the table doubles to hold it.
        {"4 colours + transparent 4", 4, 4, 0x05, 0x82, 8},
        {"4 colours, opaque", 4, -1, 0x04, 0x81, 4},
        {"1 colour", 1, -1, 0x04, 0x80, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RgbColour> palette;
        for (size_t i = 0; i < c.paletteSize; ++i)
            palette.push_back(RgbColour{static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i), static_cast<uint8_t>(30 + i)});
        const std::vector<uint8_t> imageData = {0x02, 0x01, 0x44, 0x00};
        std::vector<uint8_t> blocks;
        // The rectangle appears in the descriptor as four little-endian words: 0x0102 as
        // 0x02,0x01, then 3, then 0x0405 as 0x05,0x04, then 6. The delay 0x1F2E appears as
        // 0x2E,0x1F.
        CQualityGifWriter::FrameBlocks(ScreenRect{0x0102, 3, 0x0405, 6}, 0x1F2E, c.transparentIndex,
                                       c.paletteSize > 0 ? &palette : nullptr, imageData, blocks);
        const std::vector<uint8_t> control = {0x21, 0xF9, 0x04, c.controlFlags, 0x2E, 0x1F,
                                              static_cast<uint8_t>(c.transparentIndex >= 0 ? c.transparentIndex : 0), 0x00};
        EXPECT_EQ(Slice(blocks, 0, 8), control);
        const std::vector<uint8_t> descriptor = {0x2C, 0x02, 0x01, 0x03, 0x00, 0x05, 0x04, 0x06, 0x00, c.descriptorFlags};
        EXPECT_EQ(Slice(blocks, 8, 10), descriptor);
        // 8 control bytes and 10 descriptor bytes come first, then 3 bytes per table entry, then
        // imageData unchanged. For example, 4 colours plus transparent 4 give 18 + 24 + 4 = 46.
        ASSERT_EQ(blocks.size(), 18 + c.tableEntries * 3 + imageData.size());
        for (size_t i = 0; i < c.tableEntries; ++i) {
            // Table entries past the palette are expected to equal a default-constructed
            // RgbColour.
            const RgbColour expected = i < palette.size() ? palette[i] : RgbColour{};
            EXPECT_EQ(Slice(blocks, 18 + i * 3, 3), (std::vector<uint8_t>{expected.r, expected.g, expected.b})) << "entry " << i;
        }
        EXPECT_EQ(Slice(blocks, blocks.size() - imageData.size(), imageData.size()), imageData);

        // SetDelay rewrites bytes 4 and 5 of the control block in place, low byte first.
        CQualityGifWriter::SetDelay(blocks, 0xABCD);
        EXPECT_EQ(Slice(blocks, 4, 2), (std::vector<uint8_t>{0xCD, 0xAB}));
    }
}

TEST(QualityGifWriter, ShortStreamIsReportedWithTheSharedReason)
{
    CMemoryStream stream;
    // 100 bytes is less than the 800 Begin writes, so the stream cuts its output short.
    stream.SetWriteLimit(100);
    CQualityGifWriter writer;
    EXPECT_FALSE(writer.Begin(stream, 10, 10));
    EXPECT_EQ(writer.lastError, errortext::kStreamShort);
}

}  // namespace
