// DDS reader and DXT block decoder.
//
// Every size, offset and count is checked against the file length before it
// is used; a file that does not hold what its header promises is refused.
#include "platform/image/Image.h"

#include <algorithm>
#include <bit>

namespace fendrel::image {

namespace {

// Compared with the file's first four bytes as readU32 reads them, least significant byte first.
constexpr uint32_t kMagic = makeFourCC('D', 'D', 'S', ' ');
constexpr size_t kHeaderSize = 124;
constexpr size_t kPixelFormatSize = 32;
// Offset of the first surface: the four-byte signature followed by the header. The surfaces of
// every face and level follow on from here without gaps.
constexpr size_t kDataOffset = 4 + kHeaderSize;

// Header flags and capability bits of the file format.
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Little-endian 32-bit read with no alignment requirement. decodeDds checks once that the file
// holds at least kDataOffset bytes, and every header field it reads lies below that offset.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bit masks of the red, green, blue and alpha fields of one uncompressed texel. Defaulted equality
// lets nativeFromMasks compare a whole set at once.
struct Masks {
    uint32_t r, g, b, a;
    bool operator==(const Masks&) const = default;
};

// How a file's uncompressed texels become ours: stored as they are when the
// layout is one of our formats, otherwise converted through their masks.
struct RgbLayout {
    uint32_t bitCount;
    Masks masks;
    Format native;  // Unknown: convert to A8R8G8B8 / X8R8G8B8
};

// Always gives eight lowercase hex digits after "0x" and keeps leading zeros, e.g. 0x20 gives
// "0x00000020". It only quotes header values in error messages.
std::string hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 15];
    return s;
}

// Renders a fourCC lowest byte first and turns any byte outside printable ASCII into '?', so a
// damaged code cannot put control bytes into the error text.
std::string fourCCText(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((v >> (8 * i)) & 255);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Names a stored format only when the file's layout already matches it byte for byte, so decodeDds
// can copy surfaces unchanged. Other layouts give Unknown and are converted per texel. These
// include every 24-bit layout and 32-bit layouts whose alpha mask is neither 0 nor 0xFF000000.
Format nativeFromMasks(uint32_t bitCount, const Masks& m)
{
    if (bitCount == 32 && m.r == 0xFF0000 && m.g == 0xFF00 && m.b == 0xFF)
        return m.a == 0xFF000000u ? Format::A8R8G8B8 : m.a == 0 ? Format::X8R8G8B8 : Format::Unknown;
    if (bitCount == 16 && m == Masks{0xF800, 0x07E0, 0x001F, 0})
        return Format::R5G6B5;
    if (bitCount == 16 && m == Masks{0x7C00, 0x03E0, 0x001F, 0x8000})
        return Format::A1R5G5B5;
    if (bitCount == 16 && m == Masks{0x0F00, 0x00F0, 0x000F, 0xF000})
        return Format::A4R4G4B4;
    return Format::Unknown;
}

// Value of a mask's field scaled to 0..255 (a missing channel reads as `absent`).
uint32_t channel(uint32_t texel, uint32_t mask, uint32_t absent)
{
    if (mask == 0)
        return absent;
    // Shifts the field down to bit 0 and scales it by its all-ones value, with rounding. For mask
    // 0x7C00 the shift is 10 and max is 31; a field of 31 gives 255, and a field of 16 gives (4080
    // + 15) / 31 = 132.
    const uint32_t shift = uint32_t(std::countr_zero(mask));
    // Held in 64 bits so that value * 255 cannot overflow for a full 32-bit mask.
    const uint64_t max = uint64_t(mask >> shift);
    const uint64_t value = uint64_t((texel & mask) >> shift);
    return uint32_t((value * 255 + max / 2) / max);
}

}  // namespace

// --- DXT ---------------------------------------------------------------------------

static uint32_t rgb565ToArgb(uint32_t c)
{
    // Widens each 5- or 6-bit field to 8 bits by copying its top bits into the new low bits, so 31
    // becomes 255 and 0 stays 0. Alpha is always opaque.
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Weighted per-channel mean of blue, green and red with truncating division, with alpha forced to
// 0xFF. For example, channels of 255 and 0 at weights 2 and 1 give 510 / 3 = 170. The weights must
// not both be zero.
static uint32_t mixArgb(uint32_t c0, uint32_t w0, uint32_t c1, uint32_t w1)
{
    const uint32_t total = w0 + w1;
    uint32_t out = 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ((((c0 >> shift) & 255) * w0 + ((c1 >> shift) & 255) * w1) / total) << shift;
    return out;
}

// The colour half of a block; DXT3 and DXT5 always use the four-colour mode.
static void decodeColorBlock(const uint8_t* p, bool allowTransparent, uint32_t out[16])
{
    // Two 16-bit little-endian endpoints. Comparing them as raw integers picks between the
    // four-colour palette and the three-colour palette with a transparent entry.
    const uint32_t e0 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    const uint32_t e1 = uint32_t(p[2]) | uint32_t(p[3]) << 8;
    uint32_t palette[4] = {rgb565ToArgb(e0), rgb565ToArgb(e1), 0, 0};
    // The raw endpoint order decides the mode only when allowTransparent is set. For example, e0
    // equal to e1 in a DXT1 block selects the three-colour mode.
    if (e0 > e1 || !allowTransparent) {
        palette[2] = mixArgb(palette[0], 2, palette[1], 1);
        palette[3] = mixArgb(palette[0], 1, palette[1], 2);
    } else {
        palette[2] = mixArgb(palette[0], 1, palette[1], 1);
        // Index 3 in the three-colour mode gives a texel whose colour and alpha are all zero. Only
        // DXT1 blocks can produce it.
        palette[3] = 0;  // transparent black
    }
    // Sixteen 2-bit indices with texel 0 in the lowest bits. Texels run along each row of the 4x4
    // block, so out is row-major.
    const uint32_t indices = readU32(p + 4);
    for (uint32_t i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

// Decodes one 4x4 block into sixteen row-major ARGB words. The block holds 8 bytes for DXT1. DXT3
// and DXT5 blocks hold 16 bytes, with the alpha half first and the colour half at offset 8.
void decodeDxtBlock(Format format, const uint8_t* block, uint32_t out[16])
{
    switch (format) {
    case Format::DXT1: decodeColorBlock(block, true, out); return;
    case Format::DXT3:
        decodeColorBlock(block + 8, false, out);
        for (uint32_t i = 0; i < 16; ++i) {
            // Explicit 4-bit alpha, two texels per byte, with the even texel in the low nibble.
            // Multiplying by 17 spreads 0..15 over 0..255, so 15 gives 255.
            const uint32_t alpha = (block[i / 2] >> (4 * (i % 2))) & 15;
            out[i] = (out[i] & 0xFFFFFFu) | (alpha * 17) << 24;
        }
        return;
    case Format::DXT5: {
        decodeColorBlock(block + 8, false, out);
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t alphas[8] = {a0, a1};
        // An eight-value ramp when a0 > a1; otherwise six interpolated values plus fixed 0 and
        // 255. With a0 = 255 and a1 = 0, alphas[2] = 6 * 255 / 7 = 218.
        if (a0 > a1) {
            for (uint32_t i = 1; i < 7; ++i)
                alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
            for (uint32_t i = 1; i < 5; ++i)
                alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
        }
        uint64_t bits = 0;
        // Bytes 2..7 form a 48-bit little-endian field of sixteen 3-bit indices, with texel 0 in
        // the lowest bits. Building it from the last byte down puts byte 2 at the bottom.
        for (int i = 5; i >= 0; --i)
            bits = bits << 8 | block[2 + i];
        for (uint32_t i = 0; i < 16; ++i)
            out[i] = (out[i] & 0xFFFFFFu) | alphas[(bits >> (3 * i)) & 7] << 24;
        return;
    }
    default:
        // Any non-DXT format gives sixteen zero texels without reading the block.
        std::fill(out, out + 16, 0u);
        return;
    }
}

// --- DDS -------------------------------------------------------------------------------

ImageResult decodeDds(std::span<const uint8_t> bytes)
{
    // Every refusal goes through here, so all messages share one prefix. Each one returns before
    // any image is allocated.
    const auto fail = [](const std::string& why) { return ImageResult::failure("invalid DDS file: " + why); };
    // Checking the full 128 bytes first keeps every fixed-offset header read below inside the
    // buffer.
    if (bytes.size() < kDataOffset)
        return fail("file of " + std::to_string(bytes.size()) + " bytes is shorter than the 128-byte header");
    const uint8_t* h = bytes.data();
    if (readU32(h) != kMagic)
        return fail("missing 'DDS ' signature");
    if (readU32(h + 4) != kHeaderSize)
        return fail("header size " + std::to_string(readU32(h + 4)) + " is not 124");
    if (readU32(h + 76) != kPixelFormatSize)
        return fail("pixel format size " + std::to_string(readU32(h + 76)) + " is not 32");

    const uint32_t flags = readU32(h + 8);
    const uint32_t height = readU32(h + 12);
    const uint32_t width = readU32(h + 16);
    // Without the mip-count flag the header field is ignored and one level is assumed. A flagged
    // count of 0 is raised to 1 further down.
    const uint32_t fileMips = (flags & kFlagMipMapCount) ? readU32(h + 28) : 1;
    const uint32_t pixelFlags = readU32(h + 80);
    const uint32_t fourCC = readU32(h + 84);
    const uint32_t bitCount = readU32(h + 88);
    // The alpha mask counts only when the alpha flag is set. Otherwise it is taken as 0, and the
    // file is read as opaque.
    const Masks masks{readU32(h + 92), readU32(h + 96), readU32(h + 100),
                      (pixelFlags & kPixelAlpha) ? readU32(h + 104) : 0u};
    const uint32_t caps2 = readU32(h + 112);

    // Zero or oversized sides are refused before they reach fullMipCount or the size arithmetic.
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return fail("unsupported size " + std::to_string(width) + "x" + std::to_string(height));
    if (caps2 & kCaps2Volume)
        return fail("volume textures are not supported");
    uint32_t faces = 1;
    // A cube map must declare all six faces and have square faces. Any other file is read as a
    // single 2D face.
    if (caps2 & kCaps2Cubemap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return fail("cube map without all six faces");
        if (width != height)
            return fail("cube map faces are not square");
        faces = 6;
    }
    const uint32_t mipLevels = std::max(1u, fileMips);
    // Refuses chains longer than halving can produce; 256x64 allows at most 9 levels, 256 down to
    // 1.
    if (mipLevels > fullMipCount(width, height))
        return fail("mip count " + std::to_string(fileMips) + " exceeds the chain of a " + std::to_string(width) +
                    "x" + std::to_string(height) + " image");

    // Work out how the texels are stored.
    Format stored = Format::Unknown;  // what the file holds
    Format result = Format::Unknown;  // what the image will hold
    uint32_t fileTexelBytes = 0;      // for converted layouts
    // The fourCC is compared with the Format enumerators' own values. A match is kept as the
    // stored format; any other code is refused, quoted as text and as hex.
    if (pixelFlags & kPixelFourCC) {
        switch (fourCC) {
        case uint32_t(Format::DXT1):
        case uint32_t(Format::DXT3):
        case uint32_t(Format::DXT5):
        case uint32_t(Format::A8R8G8B8):
        case uint32_t(Format::X8R8G8B8):
        case uint32_t(Format::R5G6B5):
        case uint32_t(Format::A1R5G5B5):
        case uint32_t(Format::A4R4G4B4): stored = result = Format(fourCC); break;
        default: return fail("unsupported compression '" + fourCCText(fourCC) + "' (" + hex(fourCC) + ")");
        }
    } else if (pixelFlags & kPixelRgb) {
        if (bitCount != 16 && bitCount != 24 && bitCount != 32)
            return fail("unsupported " + std::to_string(bitCount) + "-bit RGB layout");
        if ((masks.r | masks.g | masks.b) == 0)
            return fail("RGB layout without colour masks");
        // Masks that reach past bitCount would read bits the texel does not have. The 32-bit case
        // skips this test because shifting a 32-bit value by 32 is undefined.
        if (bitCount < 32 && ((masks.r | masks.g | masks.b | masks.a) >> bitCount) != 0)
            return fail("colour masks wider than " + std::to_string(bitCount) + " bits");
        stored = result = nativeFromMasks(bitCount, masks);
        // Unmatched layouts are expanded per texel to 32-bit ARGB, with alpha only if the file
        // gives an alpha mask. A nonzero fileTexelBytes marks this path for the size and copy
        // loops.
        if (stored == Format::Unknown) {
            fileTexelBytes = bitCount / 8;
            result = masks.a ? Format::A8R8G8B8 : Format::X8R8G8B8;
        }
    } else {
        return fail("unsupported pixel format (flags " + hex(pixelFlags) + ")");
    }

    // Sizes of every surface against the file length, before any allocation.
    uint64_t needed = 0;
    // Each level halves both sides, down to at least 1. DXT sizes count whole 4x4 blocks, so a 6x6
    // DXT1 level 0 needs 16 bytes per block row times 2 rows, 32 bytes.
    for (uint32_t level = 0; level < mipLevels; ++level) {
        const uint32_t w = std::max(1u, width >> level), h2 = std::max(1u, height >> level);
        const uint64_t pitch = fileTexelBytes ? uint64_t(w) * fileTexelBytes : rowPitch(stored, w);
        needed += pitch * rowCount(stored, h2);
    }
    // Every face carries the same chain, so one chain's sum is multiplied by the face count. The
    // sum is built in 64 bits.
    needed *= faces;
    // This cannot underflow, because the length was checked against kDataOffset at the start.
    // Bytes after the last surface are ignored.
    const uint64_t available = bytes.size() - kDataOffset;
    if (needed > available)
        return fail("truncated: " + std::to_string(faces) + " face(s) of " + std::to_string(mipLevels) +
                    " level(s) need " + std::to_string(needed) + " bytes of data, the file holds " +
                    std::to_string(available));

    // Surfaces are read face by face, each face's levels from largest to smallest. This is the
    // same order in which the size check summed them.
    Image image = makeImage(result, width, height, mipLevels, faces);
    const uint8_t* src = bytes.data() + kDataOffset;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < mipLevels; ++level) {
            Surface& s = image.surface(face, level);
            // Here result equals stored, so each surface's byte size is exactly what the size
            // check counted for it. The copy therefore stays inside the file.
            if (!fileTexelBytes) {
                std::copy(src, src + s.bytes.size(), s.bytes.begin());
                src += s.bytes.size();
                continue;
            }
            for (uint32_t y = 0; y < s.height; ++y) {
                uint8_t* out = s.bytes.data() + size_t(y) * s.pitch;
                for (uint32_t x = 0; x < s.width; ++x, src += fileTexelBytes, out += 4) {
                    // File texels are fileTexelBytes little-endian bytes with no row padding. They
                    // are written as four bytes B, G, R, A.
                    uint32_t texel = 0;
                    for (uint32_t i = 0; i < fileTexelBytes; ++i)
                        texel |= uint32_t(src[i]) << (8 * i);
                    out[0] = uint8_t(channel(texel, masks.b, 0));
                    out[1] = uint8_t(channel(texel, masks.g, 0));
                    out[2] = uint8_t(channel(texel, masks.r, 0));
                    // A file without an alpha mask gets alpha 255, which also fills the X8 byte.
                    out[3] = uint8_t(channel(texel, masks.a, 255));
                }
            }
        }
    }
    return {std::move(image), {}};
}

}  // namespace fendrel::image
