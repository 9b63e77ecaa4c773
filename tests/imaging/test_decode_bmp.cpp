/*
 * Tests for the BMP decoder. A parameterised suite decodes every bmp_*.bmp conformance fixture and
 * checks its size, depth, resolution and pixels against its MANIFEST.tsv row and the expected PPM
 * picture. MakeBmp builds small files from a BmpSpec to test row order, stream offsets, short
 * palettes, bit masks and RLE4/RLE8 streams. ExpectRefused runs truncated, malformed and oversized
 * files, which must fail, leave the image without pixels and name the problem in lastError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "imaging/DecoderManifest.h"
#include "support/TestSupport.h"

namespace {

using testsupport::DecoderFixture;
using testsupport::MaxChannelDifference;
using testsupport::PictureOf;
using testsupport::ReadFileBytes;
using testsupport::ReadPpm;

// ----- the conformance images -----------------------------------------------------------------

std::vector<std::string> BmpFixtureNames()
{
    std::vector<std::string> names;
    // DecoderFixture("") is the fixture folder; names are sorted so that the test order and names
    // stay stable.
    for (const auto& entry : std::filesystem::directory_iterator(DecoderFixture(""))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bmp_", 0) == 0 && entry.path().extension() == ".bmp")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BmpConformance : public ::testing::TestWithParam<std::string> {};

TEST_P(BmpConformance, DecodesToTheExpectedPixels)
{
    const std::string name = GetParam();
    const auto rows = decodermanifest::RowsOfFormat("BMP");
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const decodermanifest::Row& row) { return row.file == name; });
    ASSERT_NE(found, rows.end()) << name << " has no row in MANIFEST.tsv";
    const decodermanifest::Row& row = *found;

    CRaster image;
    ASSERT_TRUE(image.LoadFile(DecoderFixture(name).string(), kFormatBmp)) << image.lastError;
    EXPECT_EQ(image.Width(), row.width);
    EXPECT_EQ(image.Height(), row.height);
    // Files above 8 bits per pixel are expected to load as 24-bit images, and palette files to
    // keep their depth.
    EXPECT_EQ(image.BitsPerPixel(), row.bits <= 8 ? row.bits : 24);
    EXPECT_EQ(image.transparentIndex, -1);

    // Every header but OS/2's carries the resolution at bytes 38..45.
    const std::vector<uint8_t> bytes = ReadFileBytes(DecoderFixture(name));
    // Reads a little-endian 32-bit value; the top byte is widened to uint32_t first, so shifting
    // it by 24 cannot overflow int.
    const auto le32 = [&](size_t at) {
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
    };
    // A header size of 12 marks the OS/2 header, which has no resolution fields, so 3780 is
    // expected instead.
    const bool core = le32(14) == 12;
    EXPECT_EQ(image.Header().xPelsPerMeter, core ? 3780 : le32(38));
    EXPECT_EQ(image.Header().yPelsPerMeter, core ? 3780 : le32(42));

    const int difference = MaxChannelDifference(PictureOf(image), ReadPpm(DecoderFixture(row.expectedPpm)));
    // MaxChannelDifference is negative when the two pictures differ in size.
    EXPECT_GE(difference, 0) << "size differs from the expected picture";
    EXPECT_LE(difference, row.tolerance);
}

INSTANTIATE_TEST_SUITE_P(EveryBmpFixture, BmpConformance, ::testing::ValuesIn(BmpFixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest names allow only letters, digits and underscores: ".bmp" is
                             // dropped and every other character becomes '_'.
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name) {
                                 // The cast to unsigned char keeps a negative char from reaching
                                 // isalnum.
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(BmpLoading, UnknownTypeFallsBackToTheBmpDecoder)
{
    // An RLE4 fixture loaded with an unknown type must still go through the BMP decoder.
    const std::string path = DecoderFixture("bmp_rle4_oddruns_bottomup.bmp").string();
    CRaster image;
    ASSERT_TRUE(image.LoadFile(path, kFormatUnknown)) << image.lastError;
    EXPECT_EQ(image.BitsPerPixel(), 4);
    EXPECT_EQ(MaxChannelDifference(PictureOf(image), ReadPpm(DecoderFixture("expected/bmp_rle4_oddruns_bottomup.ppm"))), 0);
}

// ----- files made here ------------------------------------------------------------------------

struct BmpSpec {
    // 12 selects the OS/2 header with 16-bit sizes; 40 and above write the 32-bit fields.
    uint32_t headerSize = 40;
    int32_t width = 2;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    // The two resolutions differ so that swapped fields would be caught.
    int32_t xPelsPerMeter = 2835;
    int32_t yPelsPerMeter = 1417;
    std::vector<RGBQuad> palette;   // 3 bytes each in an OS/2 file, else 4
    std::vector<uint32_t> masks;    // in the header from V2 on, else after it
    std::vector<uint8_t> pixels;
    std::optional<uint32_t> dataOffset;  // default: right after the palette
};

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<uint8_t> MakeBmp(const BmpSpec& spec)
{
    std::vector<uint8_t> header;
    Put32(header, spec.headerSize);
    if (spec.headerSize == 12) {
        Put16(header, uint32_t(spec.width));
        Put16(header, uint32_t(spec.height));
        Put16(header, spec.planes);
        Put16(header, spec.bits);
    } else {
        Put32(header, uint32_t(spec.width));
        Put32(header, uint32_t(spec.height));
        Put16(header, spec.planes);
        Put16(header, spec.bits);
        Put32(header, spec.compression);
        // The image-size field is the byte count of the pixel data.
        Put32(header, uint32_t(spec.pixels.size()));
        Put32(header, uint32_t(spec.xPelsPerMeter));
        Put32(header, uint32_t(spec.yPelsPerMeter));
        Put32(header, spec.clrUsed);
        Put32(header, 0);  // colours important
        // Above 40 bytes the masks go inside the header, and resize pads the rest with zeros; for
        // 56 with three masks the fourth mask becomes 0.
        if (spec.headerSize > 40) {
            for (uint32_t mask : spec.masks)
                Put32(header, mask);
        }
        header.resize(spec.headerSize, 0);
    }
    // A 40-byte header takes the masks after it, where BI_BITFIELDS files keep them.
    if (spec.headerSize == 40) {
        for (uint32_t mask : spec.masks)
            Put32(header, mask);
    }
    for (const RGBQuad& entry : spec.palette) {
        header.push_back(entry.blue);
        header.push_back(entry.green);
        header.push_back(entry.red);
        // OS/2 palette entries have 3 bytes, the others 4 with a zero fourth byte.
        if (spec.headerSize != 12)
            header.push_back(0);
    }
    const uint32_t offset = spec.dataOffset.value_or(uint32_t(14 + header.size()));
    std::vector<uint8_t> file = {'B', 'M'};
    // The file-size field counts headers and pixels but not any zero padding up to the offset.
    Put32(file, uint32_t(14 + header.size() + spec.pixels.size()));
    Put32(file, 0);  // reserved
    Put32(file, offset);
    file.insert(file.end(), header.begin(), header.end());
    // Zeros fill the gap when the offset lies past the headers; an offset inside them cuts
    // nothing, and the pixels still follow the headers.
    file.resize(std::max<size_t>(file.size(), offset), 0);
    file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
    return file;
}

bool DecodeBytes(const std::vector<uint8_t>& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
    return DecodeBmp(stream, image);
}

RGBQuad Bgr(uint8_t blue, uint8_t green, uint8_t red)
{
    return RGBQuad{blue, green, red, 0};
}

// The arguments run blue, green, red, as RGBQuad stores them.
const RGBQuad kRed = Bgr(0, 0, 255);
const RGBQuad kGreen = Bgr(0, 255, 0);
const RGBQuad kBlue = Bgr(255, 0, 0);
const RGBQuad kWhite = Bgr(255, 255, 255);

// A 2x2 24-bit picture: the first stored row is red, blue; the second green, white.
BmpSpec TwoByTwo24(int32_t height)
{
    BmpSpec spec;
    spec.height = height;
    // Each row of 2 pixels takes 6 bytes and is padded to 8, a multiple of 4.
    spec.pixels = {0, 0, 255, 255, 0, 0, 0, 0,            // red, blue, 2 padding bytes
                   0, 255, 0, 255, 255, 255, 0, 0};       // green, white, 2 padding bytes
    return spec;
}

TEST(BmpDecode, StorageRowZeroIsTheBottomRowForEitherOrientation)
{
    struct Case {
        const char* name;
        int32_t height;
        RGBQuad bottomLeft, bottomRight, topLeft, topRight;
    };
    // A positive height stores the bottom row first; a negative one stores the top row first, so
    // the decoder must reverse the rows to keep storage row 0 at the bottom.
    const Case cases[] = {
        {"bottom-up", 2, kRed, kBlue, kGreen, kWhite},
        {"top-down", -2, kGreen, kWhite, kRed, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        ASSERT_TRUE(DecodeBytes(MakeBmp(TwoByTwo24(c.height)), image)) << image.lastError;
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.RawPixelColour(0, 0), c.bottomLeft);
        EXPECT_EQ(image.RawPixelColour(1, 0), c.bottomRight);
        EXPECT_EQ(image.RawPixelColour(0, 1), c.topLeft);
        EXPECT_EQ(image.RawPixelColour(1, 1), c.topRight);
        EXPECT_EQ(image.Header().xPelsPerMeter, 2835);
        EXPECT_EQ(image.Header().yPelsPerMeter, 1417);
    }
}

TEST(BmpDecode, OffsetsCountFromWhereTheStreamStood)
{
    // Five bytes come before the BMP, so the pixel offset in the file only works when counted from
    // where the stream stood.
    std::vector<uint8_t> bytes = {'j', 'u', 'n', 'k', '!'};
    const std::vector<uint8_t> bmp = MakeBmp(TwoByTwo24(2));
    bytes.insert(bytes.end(), bmp.begin(), bmp.end());
    CMemoryStream stream(bytes);
    ASSERT_TRUE(stream.Seek(5, SEEK_SET));
    CRaster image;
    ASSERT_TRUE(DecodeBmp(stream, image)) << image.lastError;
    EXPECT_EQ(image.RawPixelColour(0, 0), kRed);
    EXPECT_EQ(image.RawPixelColour(1, 1), kWhite);
}

TEST(BmpDecode, CreatesWithTheFormatTypeTheImageCarries)
{
    // The format type set before decoding must survive the decoder's Create.
    CRaster image(kFormatGif);
    ASSERT_TRUE(DecodeBytes(MakeBmp(TwoByTwo24(2)), image));
    EXPECT_EQ(image.formatType, kFormatGif);
}

TEST(BmpDecode, IndexBeyondAShortPaletteKeepsItsIndexAndShowsBlack)
{
    // 8 bits, two palette entries, pixels 1 and 200; then the same as RLE8.
    BmpSpec plain;
    plain.bits = 8;
    plain.width = 2;
    plain.height = 1;
    plain.clrUsed = 2;
    plain.palette = {kRed, kGreen};
    plain.pixels = {1, 200, 0, 0};
    BmpSpec rle = plain;
    rle.compression = 1;
    // RLE8 pairs: a run of one pixel of index 1, a run of one of index 200, then 0,1 for the end
    // of the bitmap.
    rle.pixels = {1, 1, 1, 200, 0, 1};

    for (const BmpSpec* spec : {&plain, &rle}) {
        SCOPED_TRACE(spec->compression);
        CRaster image;
        ASSERT_TRUE(DecodeBytes(MakeBmp(*spec), image)) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), 8);
        EXPECT_EQ(image.Row(0)[0], 1);
        EXPECT_EQ(image.Row(0)[1], 200);
        EXPECT_EQ(image.Palette()[0], kRed);
        EXPECT_EQ(image.Palette()[1], kGreen);
        // Entries past the two stored ones are zero, so index 200 keeps its value but shows black.
        EXPECT_EQ(image.Palette()[2], RGBQuad{});
        EXPECT_EQ(image.PixelColour(1, 0), RGBQuad{});
    }
}

TEST(BmpDecode, PixelOffsetBoundsThePaletteAndTheMissingEntriesStayZero)
{
    // OS/2 8-bit file whose pixels start after two of the 256 palette entries.
    BmpSpec spec;
    // An OS/2 8-bit file implies 256 entries, but the pixel offset right after two 3-byte entries
    // leaves room for only those two.
    spec.headerSize = 12;
    spec.bits = 8;
    spec.width = 3;
    spec.height = 1;
    spec.palette = {kBlue, kWhite};
    spec.pixels = {1, 0, 1, 0};
    CRaster image;
    ASSERT_TRUE(DecodeBytes(MakeBmp(spec), image)) << image.lastError;
    EXPECT_EQ(image.Palette()[0], kBlue);
    EXPECT_EQ(image.Palette()[1], kWhite);
    EXPECT_EQ(image.Palette()[2], RGBQuad{});
    EXPECT_EQ(image.Row(0)[0], 1);
    EXPECT_EQ(image.Row(0)[1], 0);
    EXPECT_EQ(image.Row(0)[2], 1);
    // An OS/2 header has no resolution, so the default of 3780 is expected.
    EXPECT_EQ(image.Header().xPelsPerMeter, 3780);
}

TEST(BmpDecode, MissingPixelOffsetMeansRightAfterTheMasks)
{
    // 40-byte header with BI_ALPHABITFIELDS: four masks follow it, and bfOffBits is 0.
    BmpSpec spec;
    spec.bits = 32;
    spec.width = 1;
    spec.height = 1;
    // Compression 6 is BI_ALPHABITFIELDS; the offset of 0 makes the decoder look for the pixels
    // right after the four masks.
    spec.compression = 6;
    spec.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    spec.pixels = {0x11, 0x22, 0x33, 0x44};
    spec.dataOffset = 0;
    CRaster image;
    ASSERT_TRUE(DecodeBytes(MakeBmp(spec), image)) << image.lastError;
    // The bytes form 0x44332211: the red mask 0xFF picks 0x11, green 0x22, blue 0x33, and the
    // alpha byte does not appear in the colour.
    EXPECT_EQ(image.RawPixelColour(0, 0), Bgr(0x33, 0x22, 0x11));
}

TEST(BmpDecode, MaskFieldsScaleToFullEightBitLevels)
{
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint32_t pixel;
        RGBQuad colour;
    };
    // A field scales to level * 255 / its maximum, rounded. 565 0x0821 has 1 of 31, 1 of 63 and 1
    // of 31, giving 8, 4, 8. 0x8410 has 16 of 31, giving 132, and 32 of 63, giving 130. In the
    // 10-bit case blue is 512 of 1023, giving 128. Compression 0 at 16 bits is 5-5-5 with the top
    // bit unused.
    const Case cases[] = {
        {"555 implicit white", 16, 0, {}, 0x7FFF, kWhite},
        {"555 implicit red", 16, 0, {}, 0x7C00, kRed},
        {"555 ignores the top bit", 16, 0, {}, 0x8000, Bgr(0, 0, 0)},
        {"565 green only", 16, 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, kGreen},
        {"565 lowest levels", 16, 3, {0xF800, 0x07E0, 0x001F}, 0x0821, Bgr(8, 4, 8)},
        {"565 mid levels", 16, 3, {0xF800, 0x07E0, 0x001F}, 0x8410, Bgr(132, 130, 132)},
        {"32-bit implicit BGRX", 32, 0, {}, 0xAA102030, Bgr(0x30, 0x20, 0x10)},
        {"10-bit fields", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF00200, Bgr(128, 0, 255)},
        {"1-bit red field", 32, 3, {0x1, 0x0, 0x0}, 0x1, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        // A 56-byte header keeps the masks inside it, so mask-less cases get zeros there.
        spec.headerSize = 56;
        spec.bits = c.bits;
        spec.compression = c.compression;
        spec.masks = c.masks;
        spec.width = 1;
        spec.height = 1;
        // Four bytes are always written: one 32-bit pixel, or a 16-bit pixel with two padding
        // bytes to finish the row.
        spec.pixels = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), uint8_t(c.pixel >> 16), uint8_t(c.pixel >> 24)};
        CRaster image;
        ASSERT_TRUE(DecodeBytes(MakeBmp(spec), image)) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), 24);
        EXPECT_EQ(image.RawPixelColour(0, 0), c.colour);
    }
}

TEST(BmpDecode, RunLengthDeltaEndOfLineAndUntouchedPixels)
{
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        std::vector<uint8_t> stream;
        std::vector<std::vector<uint8_t>> indices;  // per storage row, left to right
    };
    const Case cases[] = {
        {"RLE8 delta skips pixels that stay 0", 8, 1,
         {2, 7, 0, 2, 1, 1, 1, 9, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1},
         // row 0: 7 7 0 0; delta (1,1) -> row 1 from x 3: 9; EOL; row 2: absolute 4 5 6 + pad
         {{7, 7, 0, 0}, {0, 0, 0, 9}, {4, 5, 6, 0}}},
        {"RLE8 run past the width is dropped", 8, 1,
         {6, 3, 0, 0, 1, 8, 0, 1},
         {{3, 3, 3, 3}, {8, 0, 0, 0}, {0, 0, 0, 0}}},
        {"RLE4 odd runs alternate nibbles and pad", 4, 2,
         // an absolute run of 5 takes 3 bytes and a pad byte; its fifth pixel lies past the width
         {3, 0x12, 0, 0, 0, 5, 0x45, 0x67, 0x80, 0x00, 0, 0, 1, 0xF0, 0, 1},
         {{1, 2, 1, 0}, {4, 5, 6, 7}, {15, 0, 0, 0}}},
        {"every row complete without the end mark", 8, 1,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0},
         {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.bits = c.bits;
        spec.compression = c.compression;
        spec.width = 4;
        spec.height = 3;
        // Every entry is white, so only the indices matter.
        spec.palette.assign(size_t{1} << c.bits, kWhite);
        spec.pixels = c.stream;
        CRaster image;
        ASSERT_TRUE(DecodeBytes(MakeBmp(spec), image)) << image.lastError;
        ASSERT_EQ(image.BitsPerPixel(), c.bits);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const uint8_t* row = image.Row(y);
                // In a 4-bit row the high nibble is the left pixel.
                const int index = c.bits == 8 ? row[x] : ((x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4);
                EXPECT_EQ(index, c.indices[y][x]) << "x " << x << " y " << y;
            }
        }
    }
}

// ----- hostile and broken files ---------------------------------------------------------------

void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& fragment)
{
    CRaster image;
    // A previous picture must not survive the failure.
    ASSERT_NE(image.Create(3, 3, 8, 0), nullptr);
    EXPECT_FALSE(DecodeBytes(bytes, image));
    EXPECT_FALSE(image.HasPixels());
    EXPECT_FALSE(image.lastError.empty());
    EXPECT_NE(image.lastError.find(fragment), std::string::npos) << "lastError: " << image.lastError;
}

BmpSpec Palette8(int32_t width, int32_t height, std::vector<uint8_t> pixels)
{
    BmpSpec spec;
    spec.bits = 8;
    spec.width = width;
    spec.height = height;
    // Four palette entries, so indices 0 to 3 are valid.
    spec.clrUsed = 4;
    spec.palette = {kRed, kGreen, kBlue, kWhite};
    spec.pixels = std::move(pixels);
    return spec;
}

BmpSpec Rle8(std::vector<uint8_t> stream)
{
    BmpSpec spec = Palette8(4, 3, std::move(stream));
    spec.compression = 1;
    return spec;
}

TEST(BmpRefuses, NotABmpFileAtOnce)
{
    // Empty input, a lone 'B', "MB" in the wrong order and a PNG signature must all fail with the
    // same exact message.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'B'},
                                              std::vector<uint8_t>{'M', 'B', 0, 0}, std::vector<uint8_t>{0x89, 'P', 'N', 'G'}}) {
        CRaster image;
        EXPECT_FALSE(DecodeBytes(bytes, image));
        EXPECT_EQ(image.lastError, "BMP: not a BMP file");
        EXPECT_FALSE(image.HasPixels());
    }
}

TEST(BmpRefuses, EveryTruncationOfAPlainFile)
{
    const std::vector<BmpSpec> specs = {
        Palette8(3, 2, {0, 1, 2, 0, 3, 2, 1, 0}),
        [] {
            BmpSpec spec;  // 16-bit BI_BITFIELDS with the masks after a 40-byte header
            spec.bits = 16;
            spec.compression = 3;
            spec.masks = {0xF800, 0x07E0, 0x001F};
            spec.width = 2;
            spec.height = 2;
            spec.pixels.assign(8, 0xAB);
            return spec;
        }(),
    };
    for (const BmpSpec& spec : specs) {
        const std::vector<uint8_t> whole = MakeBmp(spec);
        CRaster complete;
        // The whole file must decode first, so every refusal below comes from the cut alone.
        ASSERT_TRUE(DecodeBytes(whole, complete)) << complete.lastError;
        // Every proper prefix is tried, from zero bytes up to one short of the file.
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + length), "");
        }
    }
}

TEST(BmpRefuses, TruncatedConformanceFiles)
{
    for (const std::string& name : BmpFixtureNames()) {
        const std::vector<uint8_t> whole = ReadFileBytes(DecoderFixture(name));
        const bool runLength = name.find("rle") != std::string::npos;
        // Cuts at fixed points and at half the file reach the header, the palette and the pixel
        // data.
        std::vector<size_t> cuts = {1, 10, 20, 60, whole.size() / 2};
        if (!runLength)
            cuts.push_back(whole.size() - 1);  // an RLE file cut in its end mark still has every row
        for (size_t cut : cuts) {
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), "");
        }
    }
}

TEST(BmpRefuses, BrokenHeadersAndData)
{
    struct Case {
        const char* name;
        BmpSpec spec;
        const char* fragment;
    };
    // Copies the spec and applies one change to it, so each case differs from its base in a single
    // way.
    auto with = [](BmpSpec spec, auto change) {
        change(spec);
        return spec;
    };
    // Two rows of 2 pixels, each padded to 4 bytes.
    const BmpSpec base = Palette8(2, 2, {0, 1, 0, 0, 2, 3, 0, 0});
    // A huge plain picture fails as truncated, since its rows cannot fit in the file. An RLE
    // stream can describe 30000 x 30000 = 900,000,000 one-byte pixels in two bytes, so it must hit
    // the memory limit instead. The RLE cases use a 4x3 image: three end-of-line codes use up all
    // rows, a delta of 4 rows or one from x 2 to x 5 leaves the image, and an absolute run of 3
    // needs a pad byte to end on an even count.
    const Case cases[] = {
        {"zero width", with(base, [](BmpSpec& s) { s.width = 0; }), "width"},
        {"negative width", with(base, [](BmpSpec& s) { s.width = -2; }), "width"},
        {"zero height", with(base, [](BmpSpec& s) { s.height = 0; }), "height"},
        {"most negative height", with(base, [](BmpSpec& s) { s.height = INT32_MIN; }), "height"},
        {"OS/2 zero width", with(base, [](BmpSpec& s) { s.headerSize = 12; s.width = 0; s.palette.clear(); }), "zero"},
        {"huge plain picture in a small file", with(base, [](BmpSpec& s) { s.width = 100000; s.height = 100000; }),
         "truncated"},
        {"huge RLE picture", with(Rle8({0, 1}), [](BmpSpec& s) { s.width = 30000; s.height = 30000; }),
         "RASTER_MAX_MEMORY exceeded"},
        {"planes 0", with(base, [](BmpSpec& s) { s.planes = 0; }), "plane"},
        {"header size 20", with(base, [](BmpSpec& s) { s.headerSize = 20; }), "header size"},
        {"header size 64", with(base, [](BmpSpec& s) { s.headerSize = 64; }), "header size"},
        {"2 bits per pixel", with(base, [](BmpSpec& s) { s.bits = 2; }), "bits per pixel"},
        {"0 bits per pixel", with(base, [](BmpSpec& s) { s.bits = 0; }), "bits per pixel"},
        {"48 bits per pixel", with(base, [](BmpSpec& s) { s.bits = 48; }), "bits per pixel"},
        {"OS/2 with 16 bits", with(base, [](BmpSpec& s) { s.headerSize = 12; s.bits = 16; s.palette.clear(); }),
         "bits per pixel"},
        {"JPEG compression", with(base, [](BmpSpec& s) { s.compression = 4; }), "compression 4"},
        {"unknown compression", with(base, [](BmpSpec& s) { s.compression = 0x7FFFFFFF; }), "compression"},
        {"RLE8 at 4 bits", with(base, [](BmpSpec& s) { s.compression = 1; s.bits = 4; }), "does not go with"},
        {"RLE4 at 8 bits", with(base, [](BmpSpec& s) { s.compression = 2; }), "does not go with"},
        {"bitfields at 24 bits", with(TwoByTwo24(2), [](BmpSpec& s) { s.compression = 3; s.masks = {0xFF, 0xFF00, 0xFF0000}; }),
         "does not go with"},
        {"top-down RLE", with(Rle8({0, 1}), [](BmpSpec& s) { s.height = -3; }), "top-down"},
        {"split colour mask", with(base, [](BmpSpec& s) {
             s.headerSize = 56; s.bits = 16; s.compression = 3; s.masks = {0xF00F, 0x07E0, 0x001F}; s.palette.clear();
         }), "0x0000F00F"},
        {"masks cut off after the header", with(base, [](BmpSpec& s) {
             s.bits = 32; s.compression = 3; s.palette.clear(); s.pixels.clear(); s.dataOffset = 54;
         }), "masks"},
        {"palette larger than the depth allows", with(base, [](BmpSpec& s) { s.clrUsed = 300; }), "palette"},
        {"pixel offset beyond the file", with(base, [](BmpSpec& s) { s.dataOffset = 5000; s.pixels.clear(); }),
         "beyond the end"},
        {"pixel offset inside the headers", with(base, [](BmpSpec& s) { s.dataOffset = 20; }), "inside the headers"},
        {"rows missing", with(base, [](BmpSpec& s) { s.height = 3; }), "truncated"},
        {"RLE run after the last row", Rle8({4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 0, 2, 1, 0, 1}), "past the last row"},
        {"RLE absolute run after the last row", Rle8({0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0}), "past the last row"},
        {"RLE delta above the image", Rle8({0, 2, 0, 4, 0, 1}), "delta"},
        {"RLE delta right of the image", Rle8({2, 1, 0, 2, 3, 0, 0, 1}), "delta"},
        {"RLE stream ends mid-picture", Rle8({4, 1, 0, 0}), "end-of-bitmap"},
        {"RLE absolute run cut short", Rle8({0, 4, 1, 2}), "absolute run"},
        {"RLE absolute run without its pad byte", Rle8({4, 1, 0, 0, 4, 1, 0, 0, 0, 3, 1, 2, 3}), "absolute run"},
        {"RLE delta cut short", Rle8({0, 2, 1}), "delta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(MakeBmp(c.spec), c.fragment);
    }
}

}  // namespace
