// Micro benchmarks, one per stage of the frame road, on fixed frames made in code.
//
// The frames are deterministic and photographic-like: smooth gradients and low-frequency waves
// per channel plus a little noise from a fixed-seed generator, so the octree sees many colours and
// the compressors see realistic entropy. Nothing is read from disk except by BM_BuildFrame, which
// writes its input files once into a private temporary folder.
//
// Run: out-bench/bench/brelvon-micro-bench [--benchmark_filter=REGEX] [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <png.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/FrameBuilder.h"
#include "imaging/Quantizer.h"
#include "frames/FrameList.h"
#include "imaging/ByteStream.h"
#include "gif/RasterGIF.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"

namespace {

// ---- deterministic frames ------------------------------------------------------------------

// Interleaved RGB, top row first.
struct RgbImage {
    // Width and height are in pixels. Once MakePhotoLike has filled it, rgb holds width * height *
    // 3 bytes, and row y starts at y * width * 3.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Advances the generator held in `state` and returns the new value. Callers keep the state between
// calls, so one state run through a whole image gives one fixed stream of values.
uint32_t NextRandom(uint32_t& state)
{
    // xorshift32: fixed sequence per seed, same on every machine.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Rounds a channel value to the nearest whole number and pins it to 0..255: 254.6 becomes 255,
// 300.2 becomes 255 and -3.1 becomes 0. The sums of waves and noise below may therefore leave the
// byte range.
uint8_t ClampByte(double v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// Builds a width x height image whose pixels depend only on the arguments, so every run measures
// the same data. Photo, its only caller here, passes seed 7.
RgbImage MakePhotoLike(int width, int height, uint32_t seed)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    // The seed is mixed into a fixed start value. A zero state is moved to 1 because xorshift32
    // maps 0 to 0 and would give no noise at all.
    uint32_t state = 0x9E3779B9u ^ (seed * 2654435761u);
    if (state == 0)
        state = 1;
    // Each seed shifts both waves; seed 7 gives a phase of 2.59.
    const double phase = seed * 0.37;
    for (int y = 0; y < height; ++y) {
        // fx and fy run from 0 at the left or top edge to just under 1 at the far edge, so the
        // picture has the same shape at every size, only sampled more finely.
        const double fy = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width;
            // Sky-like vertical gradient, a warm horizontal one and two soft waves.
            const double wave1 = std::sin(fx * 6.1 + phase) * std::cos(fy * 4.3 - phase);
            const double wave2 = std::sin((fx + fy) * 11.7 + 2 * phase);
            // Before noise, red spans from about 40 - 35 - 12 = -7 at the left to 40 + 150 + 35 +
            // 12 = 237 at the right. Blue can reach 90 + 140 + 25 = 255, so ClampByte cuts at both
            // ends once noise is added.
            const double r = 40 + 150 * fx + 35 * wave1 + 12 * wave2;
            const double g = 60 + 110 * (1 - fy) + 30 * wave1 * wave2 + 20 * fx * fy;
            const double b = 90 + 140 * fy * (1 - 0.5 * fx) - 25 * wave2;
            // One draw per pixel supplies the noise of all three channels from its low twelve
            // bits, four bits each.
            const uint32_t noise = NextRandom(state);
            // Four bits give 0..15, and subtracting 7.5 centres them, so each channel moves by one
            // of -7.5, -6.5, ... up to +7.5 before rounding.
            const double nr = static_cast<int>(noise & 15) - 7.5;
            const double ng = static_cast<int>((noise >> 4) & 15) - 7.5;
            const double nb = static_cast<int>((noise >> 8) & 15) - 7.5;
            // The offset is computed in size_t rather than int, so large frames do not overflow
            // the multiplication.
            uint8_t* px = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = ClampByte(r + nr);
            px[1] = ClampByte(g + ng);
            px[2] = ClampByte(b + nb);
        }
    }
    return image;
}

// A 24-bit CRaster of the image: BGR, bottom-up rows.
void ToRaster(const RgbImage& image, CRaster& raster)
{
    // Create reshapes `raster` to the image's size at 24 bits. A nullptr result ends setup with an
    // exception that carries the raster's own error text.
    if (raster.Create(image.width, image.height, 24, kFormatBmp) == nullptr)
        throw std::runtime_error("Create failed: " + raster.lastError);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = &image.rgb[static_cast<size_t>(y) * image.width * 3];
        uint8_t* dst = raster.RowFromTop(y);
        for (int x = 0; x < image.width; ++x) {
            // RGB to BGR: the first and third bytes trade places and green stays, so an RgbImage
            // pixel (200, 120, 40) lands as 40, 120, 200.
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
}

// Gives `target` a pixel block equal to that of `source`.
void CopyRaster(const CRaster& source, CRaster& target)
{
    // Create runs on every call, even when `target` already holds pixels. A raster that an earlier
    // pass resampled to another size is first given the source's size again. Without this, the
    // memcpy below would write PixelBlockSize bytes of the source into a block of a different
    // size.
    if (target.Create(source.Width(), source.Height(), source.BitsPerPixel(), source.formatType) == nullptr)
        throw std::runtime_error("Create failed: " + target.lastError);
    // The whole block is copied at once, which relies on both rasters having been created with the
    // same width, height, bit depth and format.
    std::memcpy(target.PixelBlock(), source.PixelBlock(), source.PixelBlockSize());
    target.lastValid = false;
}

// ---- in-memory encoders (setup only) ---------------------------------------------------------

std::vector<uint8_t> EncodePng(const RgbImage& image)
{
    // Bytes arrive through the write callback below and are appended to `out`, so the whole PNG
    // file ends up in memory.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, where the structs are freed and the
    // failure becomes an exception. On the first pass setjmp returns 0 and the normal path
    // continues.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + length);
        },
        [](png_structp) {});
    // Eight bits per channel, RGB and no interlace match the RgbImage layout byte for byte, so
    // each row can be handed over as it lies.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Returns a baseline JPEG of the image at the given libjpeg quality (1 to 100); the callers here
// use 90.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The default libjpeg error handler prints its message and exits the process, so a libjpeg
    // failure here ends the benchmark run instead of throwing.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate and grow `buffer` itself, and leaves the final length in
    // `size` after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    // The colour space and component count are set before jpeg_set_defaults, which chooses its
    // defaults from in_color_space.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables, so even low qualities give tables that
    // a baseline decoder accepts.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop hands over each row once, top row
    // first.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[static_cast<size_t>(cinfo.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out before release. The buffer is freed with std::free because
    // jpeg_mem_dest allocates it with malloc.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// ---- shared fixtures, built once per process --------------------------------------------------

const RgbImage& Photo(int width, int height)
{
    // Keyed by (width, height): the first call for a size builds the image and later calls return
    // the same object. std::map does not move its elements on insert, so references handed out
    // earlier stay valid as new sizes are added.
    static std::map<std::pair<int, int>, RgbImage> cache;
    auto key = std::make_pair(width, height);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, MakePhotoLike(width, height, 7)).first;
    return it->second;
}

const CRaster& PhotoRaster(int width, int height)
{
    // Each 24-bit raster is built once per size from Photo's image and kept for the life of the
    // process. Benchmarks that change pixels work on a copy made with CopyRaster.
    static std::map<std::pair<int, int>, std::unique_ptr<CRaster>> cache;
    auto key = std::make_pair(width, height);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto raster = std::make_unique<CRaster>();
        // ToRaster runs before the raster enters the map, so if it throws, the cache holds no
        // half-made raster.
        ToRaster(Photo(width, height), *raster);
        it = cache.emplace(key, std::move(raster)).first;
    }
    return *it->second;
}

// The octree palette of a frame, as BuildFrame makes it.
void OctreeTable(const CRaster& frame, RGBQuad (&table)[256])
{
    // One quantizer per call, fed the whole frame and then asked for its palette.
    CQuantizer quantizer(256, 7);
    quantizer.FeedImage(frame.PixelBlock());
    // The table is cleared first, so any entry that ExportPalette does not write reads as zeros
    // rather than as leftover stack bytes.
    for (RGBQuad& entry : table)
        entry = RGBQuad{};
    quantizer.ExportPalette(table);
}

// A mapped 8-bit frame, as BuildFrame leaves it.
const CRaster& MappedRaster(int width, int height)
{
    // Built once per size: a copy of the cached 24-bit raster, its octree palette, then mapping to
    // 8 bits with that palette. Copying first keeps PhotoRaster's raster at 24 bits for the other
    // benchmarks, since DecreaseBpp changes the raster it is called on.
    static std::map<std::pair<int, int>, std::unique_ptr<CRaster>> cache;
    auto key = std::make_pair(width, height);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto raster = std::make_unique<CRaster>();
        CopyRaster(PhotoRaster(width, height), *raster);
        RGBQuad table[256];
        OctreeTable(*raster, table);
        // The bit depth is checked as well as the return value, so a call that returns true yet
        // leaves another depth still stops setup.
        if (!raster->DecreaseBpp(8, true, table, 256) || raster->BitsPerPixel() != 8)
            throw std::runtime_error("DecreaseBpp failed: " + raster->lastError);
        raster->frameDelay = 100;
        it = cache.emplace(key, std::move(raster)).first;
    }
    return *it->second;
}

// Reports throughput from the final iteration count, so it is called after the timing loop. For a
// 1920x1080 frame, one iteration counts 2,073,600 items and 6,220,800 bytes.
void SetPixelCounters(benchmark::State& state, int64_t pixelsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * pixelsPerIteration);
    // Bytes: the 24-bit pixels that the stage takes in.
    state.SetBytesProcessed(state.iterations() * pixelsPerIteration * 3);
    // The per-iteration pixel count is also kept as a plain counter, so the report shows the frame
    // size next to the rates.
    state.counters["pixels"] = static_cast<double>(pixelsPerIteration);
}

// ---- decode -------------------------------------------------------------------------------

void BM_DecodePng(benchmark::State& state)
{
    // range(0) and range(1) are the width and height given by the Args below.
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // The PNG is encoded before the loop, so only the decode is timed.
    const std::vector<uint8_t> file = EncodePng(Photo(w, h));
    CMemoryStream stream(file);
    for (auto _ : state) {
        // Decode reads from the stream's current position, so the stream is rewound to the first
        // byte before every pass.
        stream.Seek(0, SEEK_SET);
        // The raster lives inside the loop, so its allocation and release are part of each timed
        // pass.
        CRaster image;
        if (!image.Decode(stream, kFormatPng)) {
            // After SkipWithError the loop is left with break, so no further pass runs after a
            // decode has failed.
            state.SkipWithError(("PNG decode failed: " + image.lastError).c_str());
            break;
        }
        // DoNotOptimize stops the compiler from treating the decoded pixels as unused and dropping
        // the work.
        benchmark::DoNotOptimize(image.PixelBlock());
    }
    SetPixelCounters(state, int64_t{w} * h);
    // file_bytes shows the compressed size that was decoded, which differs between the PNG and the
    // JPEG of the same frame.
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
// Each decode benchmark runs at 1280x720 and at 1920x1080, reported in milliseconds.
BENCHMARK(BM_DecodePng)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Quality 90, as WriteInputFile uses, so this decode and BM_BuildFrame's JPEG case read
    // comparable files.
    const std::vector<uint8_t> file = EncodeJpeg(Photo(w, h), 90);
    CMemoryStream stream(file);
    for (auto _ : state) {
        stream.Seek(0, SEEK_SET);
        CRaster image;
        if (!image.Decode(stream, kFormatJpeg)) {
            state.SkipWithError(("JPEG decode failed: " + image.lastError).c_str());
            break;
        }
        benchmark::DoNotOptimize(image.PixelBlock());
    }
    SetPixelCounters(state, int64_t{w} * h);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_DecodeJpeg)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// ---- resample -------------------------------------------------------------------------------

// Args: source width, source height, target width, target height. The fresh copy of the source
// that every iteration needs is made outside the timing.
void BM_Resample(benchmark::State& state)
{
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int tw = static_cast<int>(state.range(2)), th = static_cast<int>(state.range(3));
    // ResampleTo works in place, so each pass resamples a fresh copy of the cached sw x sh raster
    // held in `work`.
    const CRaster& source = PhotoRaster(sw, sh);
    CRaster work;
    for (auto _ : state) {
        // `work` is reused across passes, and CopyRaster gives it the source's size again after
        // the previous pass changed it.
        state.PauseTiming();
        CopyRaster(source, work);
        state.ResumeTiming();
        if (!work.ResampleTo(tw, th, 0)) {
            state.SkipWithError(("ResampleTo failed: " + work.lastError).c_str());
            break;
        }
        benchmark::DoNotOptimize(work.PixelBlock());
    }
    // Items and bytes count source pixels. out_pixels gives the target size, which for 1280x720 to
    // 256x192 is 49,152.
    SetPixelCounters(state, int64_t{sw} * sh);
    state.counters["out_pixels"] = static_cast<double>(int64_t{tw} * th);
}
BENCHMARK(BM_Resample)
    ->ArgNames({"sw", "sh", "tw", "th"})
    ->Args({1280, 720, 256, 192})   // shrink: box average
    ->Args({1280, 720, 640, 480})   // shrink with split rows and edge-aligned columns
    ->Args({320, 240, 640, 480})    // enlarge: bilinear
    ->Unit(benchmark::kMillisecond);

// ---- octree ---------------------------------------------------------------------------------

void BM_OctreeFeedExport(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const CRaster& frame = PhotoRaster(w, h);
    RGBQuad table[256];
    unsigned leaves = 0;
    for (auto _ : state) {
        // A new quantizer each pass, so every pass builds the octree from an empty tree; its
        // construction and destruction are timed too.
        CQuantizer quantizer(256, 7);
        if (!quantizer.FeedImage(frame.PixelBlock())) {
            state.SkipWithError("FeedImage failed");
            break;
        }
        quantizer.ExportPalette(table);
        // Only the last pass's leaf count is kept for the report.
        leaves = quantizer.LeafCount();
        benchmark::DoNotOptimize(table);
    }
    SetPixelCounters(state, int64_t{w} * h);
    state.counters["leaves"] = leaves;
}
BENCHMARK(BM_OctreeFeedExport)->Args({256, 192})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// ---- palette mapping with error diffusion ---------------------------------------------------

void BM_MapDiffusion(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const CRaster& source = PhotoRaster(w, h);
    RGBQuad table[256];
    // The palette is made once before the loop, so the octree is not timed here, only the mapping.
    OctreeTable(source, table);
    CRaster work;
    for (auto _ : state) {
        state.PauseTiming();
        // DecreaseBpp rewrites `work` in place, so each pass maps a fresh 24-bit copy made outside
        // the timing.
        CopyRaster(source, work);
        state.ResumeTiming();
        // As in MappedRaster, a call that returns true but leaves another bit depth counts as
        // failed.
        if (!work.DecreaseBpp(8, true, table, 256) || work.BitsPerPixel() != 8) {
            state.SkipWithError(("DecreaseBpp failed: " + work.lastError).c_str());
            break;
        }
        benchmark::DoNotOptimize(work.PixelBlock());
    }
    SetPixelCounters(state, int64_t{w} * h);
}
BENCHMARK(BM_MapDiffusion)->Args({256, 192})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// ---- LZW / GIF writer -----------------------------------------------------------------------

void BM_GifEncode(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // The cached 8-bit frame comes from MappedRaster. Encode takes non-const pointers, so the
    // const of the cached reference is cast away, and each pass encodes that same frame.
    CRaster& frame = const_cast<CRaster&>(MappedRaster(w, h));
    CRaster* frames[1] = {&frame};
    size_t written = 0;
    for (auto _ : state) {
        // A new memory stream and writer each pass, so every pass writes a complete GIF from an
        // empty stream.
        CMemoryStream out;
        CRasterGIF gif;
        gif.loopCount = 0;
        if (!gif.Encode(&out, frames, 1, true, false)) {
            state.SkipWithError(("Encode failed: " + gif.lastError).c_str());
            break;
        }
        // Only the last pass's output size is kept, and it is reported as gif_bytes.
        written = out.Contents().size();
        benchmark::DoNotOptimize(out.Contents().data());
    }
    // Counted here rather than with SetPixelCounters, since the input is one byte per pixel:
    // 2,073,600 items and 2,073,600 bytes per pass at 1920x1080.
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
    // Bytes: the 8-bit indices taken in.
    state.SetBytesProcessed(state.iterations() * int64_t{w} * h);
    state.counters["gif_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_GifEncode)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// ---- the whole frame road ---------------------------------------------------------------------

struct TempFolder {
    // Holds a fresh folder under the system temporary directory. The folder is made on
    // construction and removed, with everything in it, on destruction.
    std::filesystem::path path;
    TempFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so `pattern` holds
        // the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "brelvon-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempFolder()
    {
        // remove_all is given an error_code, so a failed removal is ignored instead of throwing
        // from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A function-local static: made on first use and removed when static objects are destroyed as the
// process ends.
TempFolder& BenchFolder()
{
    static TempFolder folder;
    return folder;
}

// Writes the Photo of w x h as a PNG or a quality-90 JPEG into the bench folder, named like
// "1280x720.png". Returns the bare name without the folder.
std::string WriteInputFile(int w, int h, bool jpeg)
{
    const std::string name = std::to_string(w) + "x" + std::to_string(h) + (jpeg ? ".jpg" : ".png");
    const std::filesystem::path full = BenchFolder().path / name;
    // The file is written only when missing, so benchmarks that share a size and kind share one
    // file, and the encode runs once per process.
    if (!std::filesystem::exists(full)) {
        const std::vector<uint8_t> bytes = jpeg ? EncodeJpeg(Photo(w, h), 90) : EncodePng(Photo(w, h));
        std::FILE* f = std::fopen(full.c_str(), "wb");
        // A file that cannot be opened or written in full ends setup with an exception.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            throw std::runtime_error("cannot write " + full.string());
        std::fclose(f);
    }
    return name;
}

// Args: input width, input height, output width, output height, 1 for a JPEG input (else PNG).
void BM_BuildFrame(benchmark::State& state)
{
    // Five arguments, as the Args list below gives them: input width and height, output width and
    // height, and a JPEG flag.
    const int iw = static_cast<int>(state.range(0)), ih = static_cast<int>(state.range(1));
    AnimationSettings settings;
    settings.outputWidth = static_cast<int32_t>(state.range(2));
    settings.outputHeight = static_cast<int32_t>(state.range(3));
    settings.displayTime = 100;
    ImageEntry entry;
    // The folder keeps a trailing slash, because fileName below is only the bare name.
    entry.folder = BenchFolder().path.string() + "/";
    // The input file is written here, before the loop, so no timed pass pays for encoding it.
    entry.fileName = WriteInputFile(iw, ih, state.range(4) != 0);
    std::string error;
    for (auto _ : state) {
        CRaster frame;
        // Each pass runs BuildFrame on the file from disk, so everything BuildFrame does, from
        // reading the file on, is timed.
        if (!BuildFrame(entry, settings, frame, error)) {
            state.SkipWithError(("BuildFrame failed: " + error).c_str());
            break;
        }
        benchmark::DoNotOptimize(frame.PixelBlock());
    }
    // Items and bytes count input pixels, so runs with different output sizes are rated against
    // the same input.
    SetPixelCounters(state, int64_t{iw} * ih);
}
BENCHMARK(BM_BuildFrame)
    ->ArgNames({"iw", "ih", "ow", "oh", "jpeg"})
    ->Args({1280, 720, 256, 192, 0})     // like W1
    ->Args({1920, 1080, 1920, 1080, 0})  // like W2
    ->Args({320, 240, 320, 240, 0})      // like W3
    ->Args({1280, 720, 640, 480, 1})     // like W4
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the --benchmark_ flags and runs every registered benchmark.
BENCHMARK_MAIN();
