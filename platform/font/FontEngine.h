// The font engine of the platform layer: TrueType faces rasterised with
// stb_truetype from the Liberation families, which keep the metrics of the
// common Windows faces, so text laid out for those fits the same boxes.
//
// Face names map to files as the usual metric-compatible substitutes do:
//   "Arial", "Helvetica" and any unknown name -> Liberation Sans
//   "Times New Roman", "Times"                -> Liberation Serif
//   "Courier New", "Courier"                  -> Liberation Mono
// Bold and italic pick the matching file of the family.
//
// Sizes are character heights (the em square) in pixels; a measured
// character reports its advance width and the cell height (ascent plus
// descent), as a text-extent query does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fendrel::font {

struct FontRequest {
    std::string face;
    int pixelHeight = 0;  // 1 .. kMaxPixelHeight
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Heights beyond this are refused (no glyph of the engine comes near it).
constexpr int kMaxPixelHeight = 1 << 16;

struct CharExtent {
    int width = 0;
    int height = 0;
};

// A 32-bit top-down bitmap the font draws into: pixel (x, y) is
// pixels[y * pitch + x], 0x00RRGGBB.
struct Bitmap {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;  // in pixels
};

// The file name of the family member a face name maps to
// (e.g. "LiberationSans-BoldItalic.ttf").
std::string FontFileName(std::string_view face, bool bold, bool italic);

// Folders searched for the font files, in order.
const std::vector<std::string>& FontDirectories();

class Font {
public:
    // Null with error set when the height is out of range or no font file can
    // be opened or read.
    static std::unique_ptr<Font> Create(const FontRequest& request, std::string& error);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Advance width and cell height of one character.
    CharExtent Measure(unsigned char c) const;
    int GetCellHeight() const { return m_ascent + m_descent; }
    int GetAscent() const { return m_ascent; }
    const std::string& GetFilePath() const { return m_path; }
    const FontRequest& GetRequest() const { return m_request; }

    // Draws the character antialiased, white on black, with its cell's
    // top-left corner at (x, y). Coverage is merged with what is there
    // (the brighter wins); whatever falls outside the bitmap is clipped.
    void Draw(unsigned char c, int x, int y, const Bitmap& target) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    FontRequest m_request;
    std::string m_path;
    float m_scale = 0.0f;
    int m_ascent = 0, m_descent = 0;
    int m_underlineTop = 0, m_underlineThickness = 0;  // relative to the cell top
};

}  // namespace fendrel::font
