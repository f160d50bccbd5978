// TrueType faces on stb_truetype. The stb code is compiled here, private to
// this file, so it cannot clash with another copy in the process.
#include "platform/font/FontEngine.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace fendrel::font {

namespace {

using FileBytes = std::shared_ptr<const std::vector<unsigned char>>;

// Lowercases ASCII letters only and trims spaces but not tabs; for example, "  Times " gives
// "times", and a name of only spaces gives an empty string.
std::string Lowered(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Surrounding blanks are no part of a face name.
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Font files are read once per process; a re-created font (another size)
// shares the bytes.
FileBytes ReadFontFile(const std::string& path, std::string& error)
{
    // The cache is process-wide under one mutex and keyed by the exact path string. Failed reads
    // are not cached, so a missing file is tried again on the next call.
    static std::mutex lock;
    static std::map<std::string, FileBytes> cache;
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = cache.find(path); found != cache.end())
        return found->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open font file " + path;
        return nullptr;
    }
    // Reads the whole file into memory, since stb_truetype works on the bytes in place.
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
    if (bytes->empty()) {
        error = "font file " + path + " is empty";
        return nullptr;
    }
    cache.emplace(path, bytes);
    return bytes;
}

// TrueType fields are big-endian.
std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A table of the font file, or null when it is missing or does not fit the file.
const unsigned char* FindTable(const std::vector<unsigned char>& file, const char tag[4], std::uint32_t minLength)
{
    // The table directory starts after a 12-byte header whose numTables is at offset 4. Each
    // 16-byte record holds tag, checksum, offset and length.
    if (file.size() < 12)
        return nullptr;
    const std::uint32_t count = Be16(&file[4]);
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + size_t(i) * 16;
        if (record + 16 > file.size())
            return nullptr;
        if (std::equal(tag, tag + 4, &file[record])) {
            const std::uint32_t offset = Be32(&file[record + 8]), length = Be32(&file[record + 12]);
            // The table must be at least minLength long by its own record and also by the bytes
            // actually in the file.
            if (length < minLength || offset > file.size() || file.size() - offset < minLength)
                return nullptr;
            return &file[offset];
        }
    }
    return nullptr;
}

}  // namespace

// The shared bytes are kept here because stbtt_fontinfo points into them.
struct Font::Impl {
    FileBytes bytes;
    stbtt_fontinfo info{};
};

std::string FontFileName(std::string_view face, bool bold, bool italic)
{
    const std::string name = Lowered(face);
    const char* family = "LiberationSans";
    // Example: "Courier New" with bold gives "LiberationMono-Bold.ttf"; any name not listed falls
    // back to Sans.
    if (name == "times new roman" || name == "times" || name == "liberation serif")
        family = "LiberationSerif";
    else if (name == "courier new" || name == "courier" || name == "liberation mono")
        family = "LiberationMono";
    const char* style = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
    return std::string(family) + "-" + style + ".ttf";
}

const std::vector<std::string>& FontDirectories()
{
    static const std::vector<std::string> directories = {"/usr/share/fonts/truetype/liberation2",
                                                         "/usr/share/fonts/truetype/liberation"};
    return directories;
}

Font::Font(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::Create(const FontRequest& request, std::string& error)
{
    if (request.pixelHeight < 1 || request.pixelHeight > kMaxPixelHeight) {
        error = "font height of " + std::to_string(request.pixelHeight) + " pixels is out of range";
        return nullptr;
    }
    const std::string fileName = FontFileName(request.face, request.bold, request.italic);
    FileBytes bytes;
    std::string path, firstError;
    // Directories are tried in order; the first failure is kept for the message, since the later
    // ones usually say the same.
    for (const std::string& directory : FontDirectories()) {
        std::string attempt;
        path = directory + "/" + fileName;
        bytes = ReadFontFile(path, attempt);
        if (bytes)
            break;
        if (firstError.empty())
            firstError = attempt;
    }
    if (!bytes) {
        error = firstError + " (install the Liberation fonts)";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    // Index 0 takes the first face, also from a font collection.
    const int offset = stbtt_GetFontOffsetForIndex(bytes->data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, bytes->data(), offset)) {
        error = "font file " + path + " is not a TrueType font";
        return nullptr;
    }
    std::unique_ptr<Font> font(new Font(std::move(impl)));
    font->m_request = request;
    font->m_path = path;
    const stbtt_fontinfo& info = font->m_impl->info;
    // The scale maps the em square, not ascent plus descent, to pixelHeight.
    font->m_scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(request.pixelHeight));

    // The cell: the Windows ascent and descent of the OS/2 table, as the
    // faces these files stand in for are measured; hhea otherwise.
    int ascent = 0, descent = 0, lineGap = 0;
    if (const unsigned char* os2 = FindTable(*bytes, "OS/2", 78)) {
        // usWinAscent is at offset 74 and usWinDescent at 76, both positive, so the table must be
        // at least 78 bytes.
        ascent = Be16(os2 + 74);
        descent = Be16(os2 + 76);
    } else {
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
        // The hhea descent is negative below the baseline, so it is negated to match the OS/2
        // sign.
        descent = -descent;
    }
    font->m_ascent = static_cast<int>(std::lround(ascent * font->m_scale));
    font->m_descent = static_cast<int>(std::lround(descent * font->m_scale));
    // When rounding makes the cell empty, the descent is set so that the cell height becomes 1.
    if (font->GetCellHeight() < 1)
        font->m_descent = 1 - font->m_ascent;

    if (request.underline) {
        // post's underlinePosition (offset 8) is negative below the baseline. For example, -200
        // units at scale 0.01 gives a top of ascent + 2. The clamp keeps the line inside the cell.
        int position = -(descent / 2), thickness = ascent / 20;
        if (const unsigned char* post = FindTable(*bytes, "post", 12)) {
            position = static_cast<std::int16_t>(Be16(post + 8));
            thickness = static_cast<std::int16_t>(Be16(post + 10));
        }
        font->m_underlineThickness = std::max(1, static_cast<int>(std::lround(thickness * font->m_scale)));
        font->m_underlineTop = font->m_ascent - static_cast<int>(std::lround(position * font->m_scale));
        font->m_underlineTop =
            std::clamp(font->m_underlineTop, 0, std::max(0, font->GetCellHeight() - font->m_underlineThickness));
    }
    return font;
}

CharExtent Font::Measure(unsigned char c) const
{
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&m_impl->info, c, &advance, &bearing);
    return {static_cast<int>(std::lround(advance * m_scale)), GetCellHeight()};
}

void Font::Draw(unsigned char c, int x, int y, const Bitmap& target) const
{
    if (!target.pixels || target.width <= 0 || target.height <= 0)
        return;
    const auto merge = [&](int px, int py, std::uint32_t level) {
        if (px < 0 || py < 0 || px >= target.width || py >= target.height)
            return;
        // The pitch is in pixels, not bytes.
        std::uint32_t& pixel = target.pixels[size_t(py) * target.pitch + size_t(px)];
        // Only the blue byte is compared; since every pixel written here is grey, this keeps the
        // brighter of the old and new values.
        if ((pixel & 0xFF) < level)
            pixel = (level << 16) | (level << 8) | level;
    };
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&m_impl->info, c, m_scale, m_scale, &x0, &y0, &x1, &y1);
    const int width = x1 - x0, height = y1 - y0;
    if (width > 0 && height > 0) {
        std::vector<unsigned char> coverage(size_t(width) * size_t(height));
        stbtt_MakeCodepointBitmap(&m_impl->info, coverage.data(), width, height, width, m_scale, m_scale, c);
        // The glyph box is relative to the baseline with y0 negative above it, so adding ascent
        // places it in a cell whose top is at y.
        const int left = x + x0, top = y + m_ascent + y0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                if (const unsigned char level = coverage[size_t(row) * size_t(width) + size_t(column)])
                    merge(left + column, top + row, level);
    }
    if (m_request.underline) {
        // The underline spans the character's advance width, so underlines of adjacent characters
        // join.
        const int advance = Measure(c).width;
        for (int row = 0; row < m_underlineThickness; ++row)
            for (int column = 0; column < advance; ++column)
                merge(x + column, y + m_underlineTop + row, 255);
    }
}

}  // namespace fendrel::font
