// Draws the window's bitmaps (133-171) and its icon (136) and writes them as uncompressed 24-bit
// BMP files and one ICO file into the folder named on the command line. The build runs it and
// compiles the files into the Qt resource system, so the artwork is reproducible from this source.
// The same icon also goes out as the desktop's theme icons: PNG files with a transparent
// surround at the usual sizes (icon-16.png ... icon-256.png) and a scalable icon.svg.
//
// Every picture is described by signed distance functions and sampled 4x4 per pixel, which gives
// smooth edges without any drawing library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Lighter(Rgb c, double amount)
{
    return Mix(c, {255, 255, 255}, amount);
}

Rgb Darker(Rgb c, double amount)
{
    return Mix(c, {0, 0, 0}, amount);
}

struct Picture {
    int width;
    int height;
    std::vector<Rgb> pixels;  // top row first

    Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    Rgb& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Negative inside, positive outside, in pixels.
using Shape = std::function<double(double x, double y)>;

Shape RoundedRect(double left, double top, double right, double bottom, double radius)
{
    return [=](double x, double y) {
        double cx = (left + right) / 2, cy = (top + bottom) / 2;
        double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
        double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return outside + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

Shape Disc(double cx, double cy, double radius)
{
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - radius; };
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by)
{
    double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - dx * t, py - dy * t);
}

struct Point {
    double x, y;
};

// A stroked polyline with round caps and joins.
Shape Stroke(std::vector<Point> points, double halfWidth)
{
    return [=](double x, double y) {
        double best = 1e9;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            best = std::min(best, SegmentDistance(x, y, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y));
        }
        return best - halfWidth;
    };
}

// An arc of a circle from angle a0 to a1 (degrees, clockwise on screen, 0 = pointing right).
Shape Arc(double cx, double cy, double radius, double a0, double a1, double halfWidth)
{
    std::vector<Point> points;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        double a = (a0 + (a1 - a0) * i / steps) * M_PI / 180.0;
        points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return Stroke(points, halfWidth);
}

Shape Triangle(Point a, Point b, Point c)
{
    return [=](double x, double y) {
        const Point v[3] = {a, b, c};
        double edge = 1e9;
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            const Point& p = v[i];
            const Point& q = v[(i + 1) % 3];
            edge = std::min(edge, SegmentDistance(x, y, p.x, p.y, q.x, q.y));
            double cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
            if (cross < 0) inside = false;
        }
        return inside ? -edge : edge;
    };
}

Shape Union(Shape a, Shape b)
{
    return [=](double x, double y) { return std::min(a(x, y), b(x, y)); };
}

Shape Grow(Shape a, double by)
{
    return [=](double x, double y) { return a(x, y) - by; };
}

// Paints `shape` over the picture with a colour that may vary per pixel.
void Fill(Picture& picture, const Shape& shape, const std::function<Rgb(double x, double y)>& colour)
{
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) <= 0) ++hits;
                }
            }
            if (hits > 0) {
                picture.At(x, y) = Mix(picture.At(x, y), colour(x + 0.5, y + 0.5), hits / 16.0);
            }
        }
    }
}

void Fill(Picture& picture, const Shape& shape, Rgb colour)
{
    Fill(picture, shape, [colour](double, double) { return colour; });
}

// Pixels whose centre lies inside the shape become black, the others `outside`; masks have hard
// edges because the window combines them bit by bit.
Picture Mask(int width, int height, const Shape& shape, Rgb outside)
{
    Picture mask(width, height, outside);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (shape(x + 0.5, y + 0.5) <= 0) mask.At(x, y) = {0, 0, 0};
        }
    }
    return mask;
}

uint8_t Channel(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// BITMAPINFOHEADER followed by the 24-bit rows, bottom row first, each padded to 4 bytes.
void PutDib(std::vector<uint8_t>& out, const Picture& picture, int headerHeight)
{
    const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    PutLe(out, 40, 4);
    PutLe(out, static_cast<uint32_t>(picture.width), 4);
    PutLe(out, static_cast<uint32_t>(headerHeight), 4);
    PutLe(out, 1, 2);   // planes
    PutLe(out, 24, 2);  // bits per pixel
    PutLe(out, 0, 4);   // BI_RGB
    PutLe(out, stride * picture.height, 4);
    PutLe(out, 2835, 4);  // 72 dpi
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    for (int y = picture.height - 1; y >= 0; --y) {
        const Picture& p = picture;
        for (int x = 0; x < p.width; ++x) {
            Rgb c = p.pixels[static_cast<size_t>(y) * p.width + x];
            out.push_back(Channel(c.b));
            out.push_back(Channel(c.g));
            out.push_back(Channel(c.r));
        }
        for (uint32_t pad = static_cast<uint32_t>(p.width) * 3; pad < stride; ++pad) out.push_back(0);
    }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool WriteBmp(const std::string& path, const Picture& picture)
{
    std::vector<uint8_t> dib;
    PutDib(dib, picture, picture.height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLe(out, static_cast<uint32_t>(14 + dib.size()), 4);
    PutLe(out, 0, 4);
    PutLe(out, 14 + 40, 4);  // pixels follow the two headers directly: no palette at 24 bits
    out.insert(out.end(), dib.begin(), dib.end());
    return WriteFile(path, out);
}

// ICONDIR, one ICONDIRENTRY per image, then per image a DIB of doubled height (colour rows, then
// an all-zero AND mask that keeps every pixel).
bool WriteIco(const std::string& path, const std::vector<Picture>& images)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (const Picture& picture : images) {
        std::vector<uint8_t> dib;
        PutDib(dib, picture, picture.height * 2);
        const uint32_t maskStride = ((static_cast<uint32_t>(picture.width) + 31) / 32) * 4;
        dib.insert(dib.end(), maskStride * picture.height, 0);
        blocks.push_back(std::move(dib));
    }
    std::vector<uint8_t> out;
    PutLe(out, 0, 2);
    PutLe(out, 1, 2);  // icon, not cursor
    PutLe(out, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<uint8_t>(images[i].width));
        out.push_back(static_cast<uint8_t>(images[i].height));
        out.push_back(0);  // no palette
        out.push_back(0);
        PutLe(out, 1, 2);
        PutLe(out, 24, 2);
        PutLe(out, static_cast<uint32_t>(blocks[i].size()), 4);
        PutLe(out, offset, 4);
        offset += static_cast<uint32_t>(blocks[i].size());
    }
    for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return WriteFile(path, out);
}

enum class State { Normal, Pressed, Hover, Disabled };

// The face colour of a state at the top and the bottom of a button.
struct Face {
    Rgb top, bottom, glyph, outline;
};

Face FaceOf(State state, Rgb top, Rgb bottom)
{
    Face face{top, bottom, {255, 255, 255}, {0, 0, 0}};
    switch (state) {
    case State::Normal:
        break;
    case State::Hover:
        face.top = Lighter(top, 0.35);
        face.bottom = Lighter(bottom, 0.3);
        break;
    case State::Pressed:
        face.top = Darker(bottom, 0.35);
        face.bottom = Darker(top, 0.3);
        break;
    case State::Disabled:
        face = {{205, 205, 205}, {160, 160, 160}, {232, 232, 232}, {120, 120, 120}};
        break;
    }
    return face;
}

const Rgb kCornerFill{236, 236, 236};

// A 70x24 bar with the glyph drawn white on a black outline.
Picture SmallButton(State state, const Shape& glyph)
{
    const Face face = FaceOf(state, {96, 150, 230}, {30, 78, 170});
    Picture picture(70, 24, kCornerFill);
    Shape bar = RoundedRect(0.5, 0.5, 69.5, 23.5, 7);
    Fill(picture, bar, Darker(face.bottom, 0.35));
    Fill(picture, Grow(bar, -1), [&](double, double y) { return Mix(face.top, face.bottom, y / 24.0); });
    Fill(picture, Grow(glyph, 1.3), face.outline);
    Fill(picture, glyph, face.glyph);
    return picture;
}

// The word "Make" as strokes, laid out for the 90x30 button.
Shape MakeWord(double halfWidth)
{
    Shape m = Stroke({{24, 21}, {24, 9}, {30, 17}, {36, 9}, {36, 21}}, halfWidth);
    Shape a = Union(Arc(44, 17, 3.6, 0, 360, halfWidth), Stroke({{47.6, 13}, {47.6, 21}}, halfWidth));
    Shape k = Union(Stroke({{52.5, 8.5}, {52.5, 21}}, halfWidth),
                    Union(Stroke({{58.5, 13}, {52.5, 18}}, halfWidth), Stroke({{54.8, 16.2}, {58.8, 21}}, halfWidth)));
    Shape e = Union(Arc(64.5, 17, 3.8, 25, 360, halfWidth), Stroke({{60.8, 17}, {68.2, 17}}, halfWidth));
    return Union(Union(m, a), Union(k, e));
}

// The caption of a Chinese window, 制作 ("make"), drawn with the same round strokes as the
// English word, each character on a 17-pixel square whose corner is (left, top). The strokes
// follow the characters' usual order; thinner than the Latin letters, as the characters have more.
Shape ChineseMakeWord(double halfWidth)
{
    const auto character = [halfWidth](double left, double top, const std::vector<std::vector<Point>>& strokes) {
        constexpr double kSize = 17;
        Shape shape = [](double, double) { return 1e9; };
        for (const std::vector<Point>& stroke : strokes) {
            std::vector<Point> placed;
            for (const Point& p : stroke) placed.push_back({left + p.x * kSize, top + p.y * kSize});
            shape = Union(shape, Stroke(placed, halfWidth));
        }
        return shape;
    };
    const Shape zhi = character(27, 6,
                                {{{0.22, 0.04}, {0.09, 0.26}},
                                 {{0.09, 0.25}, {0.56, 0.25}},
                                 {{0.02, 0.45}, {0.62, 0.45}},
                                 {{0.10, 0.63}, {0.10, 0.93}},
                                 {{0.10, 0.63}, {0.53, 0.63}, {0.53, 0.86}, {0.46, 0.82}},
                                 {{0.31, 0.02}, {0.31, 1.0}},
                                 {{0.73, 0.14}, {0.73, 0.72}},
                                 {{0.94, 0.02}, {0.94, 0.97}, {0.84, 0.91}}});
    const Shape zuo = character(47.5, 6,
                                {{{0.28, 0.02}, {0.02, 0.50}},
                                 {{0.16, 0.32}, {0.16, 1.0}},
                                 {{0.52, 0.02}, {0.38, 0.38}},
                                 {{0.45, 0.22}, {0.98, 0.22}},
                                 {{0.52, 0.22}, {0.52, 1.0}},
                                 {{0.52, 0.52}, {0.93, 0.52}},
                                 {{0.52, 0.77}, {0.95, 0.77}}});
    return Union(zhi, zuo);
}

Shape MakeOutline()
{
    return RoundedRect(0.5, 0.5, 89.5, 28.5, 8);  // the bottom row stays outside
}

Picture MakeButton(State state, const Shape& caption)
{
    const Face face = FaceOf(state, {236, 92, 80}, {170, 24, 20});
    Picture picture(90, 30, {255, 255, 255});
    Shape body = MakeOutline();
    Fill(picture, body, Darker(face.bottom, 0.35));
    Fill(picture, Grow(body, -1), [&](double, double y) { return Mix(face.top, face.bottom, y / 29.0); });
    Rgb text = state == State::Pressed ? Rgb{0, 0, 0} : face.glyph;
    Fill(picture, caption, text);
    return picture;
}

Shape HelpDisc()
{
    return Disc(8, 8, 7.9);
}

Picture HelpButton(State state)
{
    const Face face = FaceOf(state, {110, 165, 240}, {20, 70, 180});
    Picture picture(16, 16, {255, 255, 255});
    Fill(picture, HelpDisc(), Darker(face.bottom, 0.3));
    Fill(picture, Disc(8, 8, 6.9), [&](double, double y) { return Mix(face.top, face.bottom, y / 16.0); });
    Shape mark = Union(Arc(8, 5.8, 2.6, 180, 405, 1.0), Stroke({{9.85, 7.65}, {8, 9.2}, {8, 10.2}}, 1.0));
    Fill(picture, mark, face.glyph);
    Fill(picture, Disc(8, 12.6, 1.1), face.glyph);
    return picture;
}

// Three picture frames fanned out on a dark blue tile: the program's list of stills.
Picture IconImage(int size)
{
    const double s = size / 48.0;
    Picture picture(size, size, {24, 40, 90});
    Fill(picture, RoundedRect(0, 0, size, size, 8 * s), [&](double, double y) {
        return Mix(Rgb{46, 86, 170}, Rgb{20, 36, 90}, y / size);
    });
    const Rgb fills[3] = {{240, 170, 40}, {80, 190, 110}, {230, 80, 70}};
    for (int i = 0; i < 3; ++i) {
        double left = (6 + 9 * i) * s, top = (8 + 7 * i) * s;
        Shape frame = RoundedRect(left, top, left + 20 * s, top + 16 * s, 1.5 * s);
        Fill(picture, frame, {255, 255, 255});
        Fill(picture, Grow(frame, -2 * s), fills[i]);
    }
    return picture;
}

// The icon's tile as coverage, 0 outside and 1 inside, with the same 4x4 samples as Fill.
std::vector<double> IconCoverage(int size)
{
    const double s = size / 48.0;
    const Shape tile = RoundedRect(0, 0, size, size, 8 * s);
    std::vector<double> coverage(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (tile(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) <= 0) ++hits;
                }
            }
            coverage[static_cast<size_t>(y) * size + x] = hits / 16.0;
        }
    }
    return coverage;
}

// libpng reports errors by longjmp, so nothing here changes after setjmp.
bool WritePngRows(png_structp png, png_infop info, FILE* file, int size, const std::vector<uint8_t>& rows)
{
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rows[static_cast<size_t>(y) * size * 4]));
    }
    png_write_end(png, nullptr);
    return true;
}

// 8-bit RGBA PNG; the corners outside the tile are transparent, as themes expect.
bool WriteIconPng(const std::string& path, int size)
{
    const Picture picture = IconImage(size);
    const std::vector<double> coverage = IconCoverage(size);
    std::vector<uint8_t> rows(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
        const Rgb c = picture.pixels[i];
        rows[i * 4 + 0] = Channel(c.r);
        rows[i * 4 + 1] = Channel(c.g);
        rows[i * 4 + 2] = Channel(c.b);
        rows[i * 4 + 3] = Channel(coverage[i] * 255);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = png && info && WritePngRows(png, info, file, size, rows);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// The icon drawn as vectors on the 48-unit grid of IconImage, for any size.
std::string IconSvg()
{
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"#2e56aa\"/>\n"
        "      <stop offset=\"1\" stop-color=\"#14245a\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect width=\"48\" height=\"48\" rx=\"8\" fill=\"url(#tile)\"/>\n";
    const char* fills[3] = {"#f0aa28", "#50be6e", "#e65046"};
    for (int i = 0; i < 3; ++i) {
        const int left = 6 + 9 * i, top = 8 + 7 * i;
        svg += "  <rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) +
               "\" width=\"20\" height=\"16\" rx=\"1.5\" fill=\"#ffffff\"/>\n";
        svg += "  <rect x=\"" + std::to_string(left + 2) + "\" y=\"" + std::to_string(top + 2) +
               "\" width=\"16\" height=\"12\" fill=\"" + fills[i] + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = true;
    auto bmp = [&](int number, const Picture& picture) {
        ok = WriteBmp(folder + std::to_string(number) + ".bmp", picture) && ok;
    };

    // Each group of four: hover, normal, disabled, pressed, by resource number.
    const State groupOrder[4] = {State::Hover, State::Normal, State::Disabled, State::Pressed};
    struct SmallGroup {
        int first;
        Shape glyph;
    };
    const SmallGroup groups[] = {
        {138, Union(Stroke({{28, 12}, {42, 12}}, 2.1), Stroke({{35, 5.5}, {35, 18.5}}, 2.1))},
        {142, Stroke({{27, 12}, {43, 12}}, 2.3)},
        {147, Triangle({29, 12}, {41, 5.5}, {41, 18.5})},
        {151, Triangle({41, 12}, {29, 18.5}, {29, 5.5})},
        {156, Union(Stroke({{30, 6.5}, {40, 17.5}}, 2.0), Stroke({{30, 17.5}, {40, 6.5}}, 2.0))},
    };
    for (const SmallGroup& group : groups) {
        for (int i = 0; i < 4; ++i) bmp(group.first + i, SmallButton(groupOrder[i], group.glyph));
    }
    for (int i = 0; i < 4; ++i) bmp(161 + i, MakeButton(groupOrder[i], MakeWord(1.25)));
    // The make button of a Chinese window: the same button with the caption in Chinese, under the
    // same numbers in a folder of the language's own (the build names it bitmaps/zh_CN/).
    for (int i = 0; i < 4; ++i) {
        ok = WriteBmp(folder + std::to_string(161 + i) + "-zh_CN.bmp", MakeButton(groupOrder[i], ChineseMakeWord(0.9))) &&
             ok;
    }
    for (int i = 0; i < 4; ++i) bmp(168 + i, HelpButton(groupOrder[i]));

    // The small buttons' mask keeps the whole rectangle: its corners are light, never pure white.
    bmp(133, Mask(70, 24, RoundedRect(0.5, 0.5, 69.5, 23.5, 7), {250, 250, 250}));
    bmp(166, Mask(90, 30, MakeOutline(), {255, 255, 255}));
    bmp(167, Mask(16, 16, HelpDisc(), {255, 255, 255}));

    ok = WriteIco(folder + "136.ico", {IconImage(16), IconImage(32), IconImage(48)}) && ok;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        ok = WriteIconPng(folder + "icon-" + std::to_string(size) + ".png", size) && ok;
    }
    const std::string svg = IconSvg();
    ok = WriteFile(folder + "icon.svg", std::vector<uint8_t>(svg.begin(), svg.end())) && ok;
    if (!ok) {
        std::fprintf(stderr, "make_artwork: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
