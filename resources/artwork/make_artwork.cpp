// Draws the player's artwork procedurally and writes it as PNG files beside
// this source. Run by hand after changing a picture:
//   g++ -std=c++20 -O2 -I/usr/include/stb make_artwork.cpp -o /tmp/make_artwork && /tmp/make_artwork <dir>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Colour channels run from 0 to 1 and are not premultiplied by alpha.
struct Rgba {
    float r, g, b, a;
};

// Starts fully transparent, with pixels stored row by row at index y * w + x.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height, Rgba{0, 0, 0, 0}) {}

    // Source-over compositing: coverage, capped at 1, scales the colour's alpha, and the mixed
    // colour is divided by the new alpha so it stays unpremultiplied. Calls off the canvas or with
    // no coverage do nothing.
    void Blend(int x, int y, Rgba c, float coverage)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0)
            return;
        Rgba& d = px[size_t(y) * w + x];
        const float a = c.a * std::min(coverage, 1.0f);
        const float outA = a + d.a * (1 - a);
        if (outA <= 0)
            return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
        d.a = outA;
    }

    // Fills every pixel whose centre has a signed distance below 0 (soft edge).
    template <class F>
    void Shape(F distance, Rgba c)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Blend(x, y, c, 0.5f - distance(x + 0.5f, y + 0.5f));
    }

    void Write(const std::string& path) const
    {
        std::vector<uint8_t> bytes(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i) {
            // Channels are clamped and rounded to 8 bits, and rows are w * 4 bytes apart in the
            // PNG.
            bytes[i * 4 + 0] = uint8_t(std::lround(std::clamp(px[i].r, 0.f, 1.f) * 255));
            bytes[i * 4 + 1] = uint8_t(std::lround(std::clamp(px[i].g, 0.f, 1.f) * 255));
            bytes[i * 4 + 2] = uint8_t(std::lround(std::clamp(px[i].b, 0.f, 1.f) * 255));
            bytes[i * 4 + 3] = uint8_t(std::lround(std::clamp(px[i].a, 0.f, 1.f) * 255));
        }
        stbi_write_png(path.c_str(), w, h, 4, bytes.data(), w * 4);
    }
};

// Signed distance functions: negative inside, zero on the edge.
float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
// Returns the larger of the two axis overshoots, which is exact along the sides but not beyond the
// corners.
float Box(float x, float y, float x0, float y0, float x1, float y1)
{
    const float dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
    return std::max(dx, dy);
}
// Distance to a capsule of radius r: the point is projected onto the segment, the projection is
// clamped to its ends, and r is subtracted.
float Segment(float x, float y, float ax, float ay, float bx, float by, float r)
{
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(px - dx * t, py - dy * t) - r;
}

const Rgba kWhite{1, 1, 1, 1};

// Kind 0: information, a blue disc with an "i".
void Information(const std::string& dir)
{
    Canvas c(64, 64);
    c.Shape([](float x, float y) { return Circle(x, y, 32, 32, 29); }, Rgba{0.16f, 0.42f, 0.82f, 1});
    c.Shape([](float x, float y) { return Circle(x, y, 32, 18, 4.5f); }, kWhite);
    c.Shape([](float x, float y) { return Box(x, y, 28, 27, 36, 50); }, kWhite);
    c.Write(dir + "/box_information.png");
}

// Kind 1: warning, an amber triangle with "!".
void Warning(const std::string& dir)
{
    Canvas c(64, 64);
    c.Shape(
        [](float x, float y) {
            const float a = Segment(x, y, 32, 6, 4, 56, 0), b = Segment(x, y, 32, 6, 60, 56, 0);
            // The sign is +1 outside the triangle (below the base, or beyond a sloped side that
            // drops 50 for every 28 across) and -1 inside; the magnitude is the nearest of the two
            // sides and the base line.
            const float inside = (y > 56 || (y - 6) * 28 < std::abs(x - 32) * 50) ? 1.f : -1.f;
            return inside * std::min({a, b, std::abs(y - 56)});
        },
        Rgba{0.96f, 0.72f, 0.12f, 1});
    c.Shape([](float x, float y) { return Segment(x, y, 32, 22, 32, 40, 3.5f); }, Rgba{0.15f, 0.1f, 0, 1});
    c.Shape([](float x, float y) { return Circle(x, y, 32, 48, 3.5f); }, Rgba{0.15f, 0.1f, 0, 1});
    c.Write(dir + "/box_warning.png");
}

// Kind 2: crash report, a red disc with a cross.
void Crash(const std::string& dir)
{
    Canvas c(64, 64);
    c.Shape([](float x, float y) { return Circle(x, y, 32, 32, 29); }, Rgba{0.80f, 0.13f, 0.13f, 1});
    c.Shape([](float x, float y) { return Segment(x, y, 21, 21, 43, 43, 4); }, kWhite);
    c.Shape([](float x, float y) { return Segment(x, y, 43, 21, 21, 43, 4); }, kWhite);
    c.Write(dir + "/box_crash.png");
}

// The window icon: a stylised "F" on a dark violet tile.
void Icon(const std::string& dir)
{
    Canvas c(32, 32);
    c.Shape([](float x, float y) { return Box(x, y, 1, 1, 31, 31) - 0.0f; }, Rgba{0.22f, 0.10f, 0.36f, 1});
    const Rgba orange{1.0f, 0.58f, 0.15f, 1};
    c.Shape([](float x, float y) { return Box(x, y, 9, 6, 13, 26); }, orange);
    c.Shape([](float x, float y) { return Box(x, y, 9, 6, 24, 10); }, orange);
    c.Shape([](float x, float y) { return Box(x, y, 9, 14, 20, 18); }, orange);
    c.Write(dir + "/icon.png");
}

// A horizontal band: dusk gradient with a row of soft discs.
void Band(const std::string& path, int w, int h)
{
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red grows left to right, green grows top to bottom and blue falls top to bottom;
            // both w and h must be at least 2 for these divisions.
            const float t = float(y) / float(h - 1), s = float(x) / float(w - 1);
            c.Blend(x, y, Rgba{0.10f + 0.25f * s, 0.05f + 0.10f * t, 0.25f + 0.30f * (1 - t), 1}, 1);
        }
    for (int i = 0; i < 9; ++i) {
        // Nine discs at equal horizontal steps, each shifted up or down by up to a quarter of the
        // height by a sine of its index, drawn at 0.55 alpha over the gradient.
        const float cx = w * (i + 0.5f) / 9.0f, cy = h * (0.5f + 0.25f * std::sin(i * 1.3f));
        c.Shape([&](float x, float y) { return Circle(x, y, cx, cy, h * 0.12f); }, Rgba{1, 0.6f, 0.2f, 0.55f});
    }
    c.Write(path);
}

}  // namespace

int main(int argc, char** argv)
{
    // The output directory is the first argument, or the current directory if none is given.
    const std::string dir = argc > 1 ? argv[1] : ".";
    Information(dir);
    Warning(dir);
    Crash(dir);
    Icon(dir);
    Band(dir + "/settings_header.png", 400, 80);
    Band(dir + "/loader.png", 256, 64);
    return 0;
}
