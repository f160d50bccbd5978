// JPG, BMP, TGA and PNG through stb_image; PNG writing through stb_image_write.
// The stb code is compiled here, private to this file (static functions), so it
// cannot clash with another copy in the process.
#include "platform/image/Image.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace fendrel::image {

static_assert(kMaxDimension == STBI_MAX_DIMENSIONS);

FileType detectFileType(std::span<const uint8_t> bytes)
{
    const auto startsWith = [&](std::initializer_list<uint8_t> signature) {
        return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
    };
    if (startsWith({'D', 'D', 'S', ' '}))
        return FileType::Dds;
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return FileType::Png;
    // stb_image takes any run of 0xFF bytes followed by 0xD8 as a JPEG start.
    if (!bytes.empty() && bytes[0] == 0xFF) {
        const auto start = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xFF; });
        if (start != bytes.end() && *start == 0xD8)
            return FileType::Jpg;
    }
    if (startsWith({'B', 'M'}))
        return FileType::Bmp;
    if (bytes.size() <= size_t(std::numeric_limits<int>::max())) {
        int w = 0, h = 0, comp = 0;
        if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
            return FileType::Tga;  // the only format left that stb_image is built for here
    }
    return FileType::Unknown;
}

static const char* typeName(FileType type)
{
    switch (type) {
    case FileType::Png: return "PNG";
    case FileType::Jpg: return "JPG";
    case FileType::Bmp: return "BMP";
    case FileType::Tga: return "TGA";
    default: return "image";
    }
}

// stb_image reads zeros past the end of the data, so a cut-off BMP, TGA or
// JPG would still "decode" into a full-size picture (and a PNG that lost its
// tail after the last pixels would pass). These checks refuse files that
// cannot hold what their header announces, before anything is decoded.
static uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
static uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The Huffman tables a scan decodes with, from its header (after the length):
// a sequential scan uses a DC and an AC table for each of its components; a
// progressive scan uses the DC tables on its first pass over DC values (a DC
// refinement reads raw bits) and the AC table on every AC pass.
static std::string checkScanTables(std::span<const uint8_t> bytes, size_t header, bool progressive,
                                   const bool (&defined)[2][4])
{
    const auto byteAt = [&](size_t i) -> uint32_t { return i < bytes.size() ? bytes[i] : 0; };
    const uint32_t components = byteAt(header);
    if (components < 1 || components > 4)
        return {};  // refused by the decoder itself
    const uint32_t spectralStart = byteAt(header + 1 + 2 * components);
    const uint32_t approximationHigh = byteAt(header + 3 + 2 * components) >> 4;
    const bool usesDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
    const bool usesAc = !progressive || spectralStart != 0;
    for (uint32_t c = 0; c < components; ++c) {
        const uint32_t tables = byteAt(header + 2 + 2 * c);
        const uint32_t dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3)
            return {};  // refused by the decoder itself
        if (usesDc && !defined[0][dc])
            return "invalid JPG file: a scan uses DC Huffman table " + std::to_string(dc) + ", which is not defined";
        if (usesAc && !defined[1][ac])
            return "invalid JPG file: a scan uses AC Huffman table " + std::to_string(ac) + ", which is not defined";
    }
    return {};
}

// Walks a JPEG's segments the way stb_image reads them, before stb_image sees
// the file. A complete file reaches an end-of-image marker after its scans.
// Huffman tables are checked on the way: stb_image 2.27 fills a table with as
// many codes as its 16 counts add up to, into arrays of 256 entries, so a
// table of more than 256 codes would overwrite the decoder's memory. Its
// tables start uninitialised, so a scan may only use tables defined before it.
static std::string checkJpeg(std::span<const uint8_t> bytes)
{
    const size_t size = bytes.size();
    const uint8_t* p = bytes.data();
    const auto byteAt = [&](size_t i) -> uint32_t { return i < size ? p[i] : 0; };  // stb reads 0 past the end
    const auto isFrameStart = [](uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; };
    bool defined[2][4] = {};  // [DC, AC][table]
    bool progressive = false;

    size_t pos = 0;
    while (pos < size && p[pos] == 0xFF)
        ++pos;
    if (pos >= size || p[pos] != 0xD8)
        return "invalid JPG file: no start-of-image marker";
    ++pos;

    bool framed = false, scanned = false;
    while (pos < size) {
        if (p[pos] != 0xFF) {
            if (framed)
                return "invalid JPG file: expected a marker at byte " + std::to_string(pos);
            ++pos;  // padding between header segments is skipped
            continue;
        }
        while (pos < size && p[pos] == 0xFF)  // fill bytes
            ++pos;
        if (pos >= size)
            break;
        const uint8_t marker = p[pos++];
        if (marker == 0xD9)
            return scanned ? std::string() : "invalid JPG file: image ends before any image data";
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (pos + 2 > size)
            break;
        const size_t length = size_t(p[pos]) << 8 | p[pos + 1];
        if (length < 2)
            return "invalid JPG file: segment length " + std::to_string(length);
        if (marker == 0xC4) {
            long remaining = long(length) - 2;
            size_t table = pos + 2;
            while (remaining > 0) {
                const uint32_t classAndId = byteAt(table);
                if ((classAndId >> 4) > 1 || (classAndId & 15) > 3)
                    break;  // refused by the decoder itself
                uint32_t codes = 0;
                for (size_t i = 1; i <= 16; ++i)
                    codes += byteAt(table + i);
                if (codes > 256)
                    return "invalid JPG file: Huffman table of " + std::to_string(codes) + " codes";
                defined[classAndId >> 4][classAndId & 15] = true;
                table += 17 + codes;
                remaining -= long(17 + codes);
            }
        }
        if (isFrameStart(marker) && !framed)
            progressive = marker == 0xC2;  // stb_image refuses a second frame
        framed = framed || isFrameStart(marker);
        if (marker == 0xDA)
            if (std::string error = checkScanTables(bytes, pos + 2, progressive, defined); !error.empty())
                return error;
        pos += length;
        if (marker == 0xDA) {
            scanned = true;
            // Entropy-coded data runs to the next marker: 0xFF followed by
            // anything but a stuffed zero, a fill byte or a restart marker.
            while (pos + 1 < size &&
                   !(p[pos] == 0xFF && p[pos + 1] != 0 && p[pos + 1] != 0xFF && (p[pos + 1] & 0xF8) != 0xD0))
                ++pos;
            if (pos + 1 >= size)
                break;
        }
    }
    return "truncated JPG file: no end-of-image marker";
}

static std::string checkComplete(FileType type, std::span<const uint8_t> bytes, uint32_t width, uint32_t height)
{
    const uint64_t size = bytes.size();
    const uint64_t pixels = uint64_t(width) * height;
    const uint8_t* p = bytes.data();
    if (type == FileType::Bmp) {
        if (size < 26)
            return "truncated BMP file: shorter than its header";
        const uint32_t headerSize = le32(p + 14);
        const uint32_t bitsPerPixel = headerSize == 12 || size < 30 ? le16(p + 24) : le16(p + 28);
        const uint32_t compression = headerSize == 12 || size < 34 ? 0 : le32(p + 30);
        if (compression == 0 || compression == 3 || compression == 6) {  // rows stored as they are
            const uint64_t rowBytes = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
            if (uint64_t(le32(p + 10)) + rowBytes * height > size)
                return "truncated BMP file: its " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels need more than its " + std::to_string(size) + " bytes";
        }
    } else if (type == FileType::Tga) {
        if (size < 18)
            return "truncated TGA file: shorter than its 18-byte header";
        const uint64_t paletteBytes = p[1] ? uint64_t(le16(p + 5)) * ((p[7] + 7u) / 8) : 0;
        const uint64_t pixelBytes = std::max(1u, (p[16] + 7u) / 8);
        uint64_t pos = 18 + uint64_t(p[0]) + paletteBytes;
        if (p[2] < 8) {
            pos += pixels * pixelBytes;
        } else {
            // Walk the run-length packets: a run repeats one pixel, a raw packet lists them.
            uint64_t covered = 0;
            while (covered < pixels && pos < size) {
                const uint64_t count = (p[pos] & 127u) + 1;
                pos += 1 + ((p[pos] & 128) ? pixelBytes : count * pixelBytes);
                covered += count;
            }
            if (covered < pixels)
                pos = size + 1;
        }
        if (pos > size)
            return "truncated TGA file: its " + std::to_string(width) + "x" + std::to_string(height) +
                   " pixels need more than its " + std::to_string(size) + " bytes";
    } else if (type == FileType::Png) {
        // The pixels end where the image-end chunk begins; without it data was lost.
        static constexpr uint8_t iend[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
        const auto found = std::search(bytes.begin(), bytes.end(), std::begin(iend), std::end(iend));
        if (bytes.end() - found < 12)
            return "truncated PNG file: no image-end chunk";
    }
    return {};
}

ImageResult decodeImage(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return ImageResult::failure("empty image file");
    const FileType type = detectFileType(bytes);
    if (type == FileType::Dds)
        return decodeDds(bytes);
    if (type == FileType::Unknown)
        return ImageResult::failure("unrecognised image file (not DDS, PNG, JPG, BMP or TGA)");
    if (bytes.size() > size_t(std::numeric_limits<int>::max()))
        return ImageResult::failure("image file too large");

    // Checked before stb_image parses anything of it, stbi_info included.
    if (type == FileType::Jpg)
        if (std::string error = checkJpeg(bytes); !error.empty())
            return ImageResult::failure(error);

    const int length = int(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels))
        return ImageResult::failure(std::string("invalid ") + typeName(type) + " file: " + stbi_failure_reason());
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxDimension || uint32_t(height) > kMaxDimension)
        return ImageResult::failure(std::string("unsupported ") + typeName(type) + " size " + std::to_string(width) +
                                    "x" + std::to_string(height));

    if (std::string error = checkComplete(type, bytes, uint32_t(width), uint32_t(height)); !error.empty())
        return ImageResult::failure(error);

    stbi_uc* rgba = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (!rgba)
        return ImageResult::failure(std::string("invalid ") + typeName(type) + " file: " + stbi_failure_reason());

    const bool hasAlpha = channels == 2 || channels == 4;
    Image image = makeImage(hasAlpha ? Format::A8R8G8B8 : Format::X8R8G8B8, uint32_t(width), uint32_t(height), 1, 1);
    swapRedBlue(rgba, image.surfaces[0].bytes.data(), size_t(width) * size_t(height), !hasAlpha);
    stbi_image_free(rgba);
    return {std::move(image), {}};
}

// --- PNG writing -----------------------------------------------------------------------

static void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

std::vector<uint8_t> encodePngRgba(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)
{
    std::vector<uint8_t> png;
    if (!rgba || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
        stride < width * 4)
        return png;
    if (!stbi_write_png_to_func(appendBytes, &png, int(width), int(height), 4, rgba, int(stride)))
        png.clear();
    return png;
}

std::string writePngRgba(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height,
                         uint32_t stride)
{
    const std::vector<uint8_t> png = encodePngRgba(rgba, width, height, stride);
    if (png.empty())
        return "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " PNG";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return "cannot create " + path;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return {};
}

std::string writePng(const std::string& path, const Image& image, uint32_t face, uint32_t level)
{
    if (face >= image.faces || level >= image.mipLevels)
        return "no face " + std::to_string(face) + " level " + std::to_string(level) + " in the image";
    const Surface& s = image.surface(face, level);
    const std::vector<uint8_t> rgba = toRgba8(image, face, level);
    return writePngRgba(path, rgba.data(), s.width, s.height, s.width * 4);
}

}  // namespace fendrel::image
