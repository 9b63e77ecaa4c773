/*
 * Builds the GIF89a byte blocks of the quality road and writes them to a CByteStream. Begin writes
 * the signature and a logical screen whose 256-entry global table is left as zeros, and remembers
 * where that table lies. FrameBlocks assembles each frame in memory, so the caller can hold it
 * back and patch its delay with SetDelay before WriteBlocks sends it. Finish writes the trailer,
 * seeks back to fill the global table, then returns to the end, so the stream must support Tell
 * and Seek.
 */
#include "gif/QualityGifWriter.h"

#include <cstdio>

#include "imaging/ByteStream.h"
#include "imaging/LastError.h"

namespace {

// Little-endian 16-bit field, as GIF stores every word; only the low 16 bits of value are kept.
void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The size field of a colour table: the table holds 2^(field + 1) entries.
int TableSizeField(size_t entries)
{
    // Finds the smallest field whose table holds at least `entries`, capped at 7 (256 entries).
    // Example: for 5 entries, 2 < 5 and 4 < 5 but 8 >= 5, so field 2 and a table of 8; 0 to 2
    // entries give field 0, a table of 2.
    int field = 0;
    while ((size_t{2} << field) < entries && field < 7)
        ++field;
    return field;
}

void PutColourTable(std::vector<uint8_t>& out, const std::vector<RgbColour>& palette, size_t entries)
{
    for (size_t i = 0; i < entries; ++i) {
        // Entries past the palette are padded with a default-constructed colour, so the table
        // reaches the size its field announces.
        const RgbColour c = i < palette.size() ? palette[i] : RgbColour{};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}


}  // namespace

bool CQualityGifWriter::Begin(CByteStream& stream, int width, int height, int32_t plays)
{
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    // Logical screen descriptor: a global table of 256 entries, 8 bits of colour resolution.
    PutWord(head, width);
    PutWord(head, height);
    // Packed byte 0xF7: global table flag set, colour resolution field 7, size field 7 (256
    // entries).
    head.push_back(0xF7);
    head.push_back(0);  // background colour index
    head.push_back(0);  // no pixel aspect ratio
    // Offset of the global table: the stream position plus the 6-byte signature and the 7-byte
    // screen descriptor. Finish seeks back to it.
    tableOffset = stream.Tell() + static_cast<int64_t>(head.size());
    head.resize(head.size() + 256 * 3, 0);
    // Application extension NETSCAPE2.0 with the repeat count (0: endlessly); none plays once.
    if (plays != 1) {
        // plays 3 gives a repeat count of 2; plays 0 or a negative value gives 0, which loops
        // endlessly.
        const uint32_t repeats = plays > 1 ? static_cast<uint32_t>(plays - 1) : 0;
        const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01,
                                static_cast<uint8_t>(repeats & 0xFF), static_cast<uint8_t>((repeats >> 8) & 0xFF), 0x00};
        head.insert(head.end(), std::begin(loop), std::end(loop));
    }
    return WriteBlocks(stream, head);
}

void CQualityGifWriter::FrameBlocks(const ScreenRect& rect, int delay, int transparentIndex,
                                    const std::vector<RgbColour>* localPalette, const std::vector<uint8_t>& imageData,
                                    std::vector<uint8_t>& blocks, int disposal)
{
    blocks.clear();
    // Graphic control extension.
    blocks.push_back(0x21);
    blocks.push_back(0xF9);
    blocks.push_back(0x04);
    // Packed byte: disposal in bits 2-4 and the transparency flag in bit 0, so disposal 1 with
    // transparency gives 0x05.
    blocks.push_back(static_cast<uint8_t>(disposal << 2 | (transparentIndex >= 0 ? 1 : 0)));
    // The delay lands at bytes 4 and 5 of the blocks, the position SetDelay overwrites.
    PutWord(blocks, delay);
    // With no transparency the index byte is 0, and the cleared flag makes it meaningless.
    blocks.push_back(static_cast<uint8_t>(transparentIndex >= 0 ? transparentIndex : 0));
    blocks.push_back(0);
    // Image descriptor.
    blocks.push_back(0x2C);
    PutWord(blocks, rect.left);
    PutWord(blocks, rect.top);
    PutWord(blocks, rect.width);
    PutWord(blocks, rect.height);
    if (localPalette != nullptr) {
        size_t entries = localPalette->size();
        // A transparent index past the palette enlarges the table to contain it: a 4-colour
        // palette with index 4 needs 5 entries, padded to 8.
        if (transparentIndex >= 0 && static_cast<size_t>(transparentIndex) >= entries)
            entries = static_cast<size_t>(transparentIndex) + 1;
        const int field = TableSizeField(entries);
        blocks.push_back(static_cast<uint8_t>(0x80 | field));
        PutColourTable(blocks, *localPalette, size_t{2} << field);
    } else {
        blocks.push_back(0);
    }
    blocks.insert(blocks.end(), imageData.begin(), imageData.end());
}

void CQualityGifWriter::SetDelay(std::vector<uint8_t>& blocks, int delay)
{
    // Assumes the blocks start with the graphic control extension from FrameBlocks, where bytes 4
    // and 5 hold the delay.
    blocks[4] = static_cast<uint8_t>(delay & 0xFF);
    blocks[5] = static_cast<uint8_t>((delay >> 8) & 0xFF);
}

bool CQualityGifWriter::WriteBlocks(CByteStream& stream, const std::vector<uint8_t>& blocks)
{
    // Nothing to write counts as success and leaves the stream untouched.
    if (blocks.empty())
        return true;
    // A short write and an error the stream reports afterwards both count as failure.
    if (stream.Write(blocks.data(), 1, blocks.size()) != blocks.size() || stream.Error())
        return Fail(lastError, errortext::kStreamShort);
    return true;
}

bool CQualityGifWriter::Finish(CByteStream& stream, const std::vector<RgbColour>& globalPalette)
{
    // The trailer goes first; the table then overwrites the zeros Begin reserved.
    if (!WriteBlocks(stream, {0x3B}))  // trailer
        return false;
    std::vector<uint8_t> table;
    PutColourTable(table, globalPalette, 256);
    const int64_t end = stream.Tell();
    if (!stream.Seek(tableOffset, SEEK_SET))
        return Fail(lastError, errortext::kCannotSeek);
    if (!WriteBlocks(stream, table))
        return false;
    // Returns to the end, so the stream's position stays after the trailer.
    if (!stream.Seek(end, SEEK_SET))
        return Fail(lastError, errortext::kCannotSeek);
    return true;
}
