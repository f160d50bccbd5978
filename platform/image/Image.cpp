// Formats, image allocation, mip chains, cube fills and texel access.
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fendrel::image {

// --- formats -------------------------------------------------------------------

bool isCompressed(Format format)
{
    // Only the three DXT formats are block compressed. The size helpers below switch between
    // per-texel and per-block counting on this test.
    return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

// Bytes per texel for uncompressed formats and per 4x4 block for DXT. Unknown gives 0, which makes
// its pitch and surfaces empty.
uint32_t bytesPerUnit(Format format)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8: return 4;
    case Format::R5G6B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4: return 2;
    case Format::DXT1: return 8;
    case Format::DXT3:
    case Format::DXT5: return 16;
    case Format::Unknown: break;
    }
    return 0;
}

uint32_t rowPitch(Format format, uint32_t width)
{
    // Compressed rows count whole blocks and round partial ones up. A 10-texel DXT1 row is 3
    // blocks of 8 bytes, 24 bytes.
    const uint32_t units = isCompressed(format) ? (width + 3) / 4 : width;
    return units * bytesPerUnit(format);
}

uint32_t rowCount(Format format, uint32_t height)
{
    // For DXT this is the number of block rows, so height 10 gives 3.
    return isCompressed(format) ? (height + 3) / 4 : height;
}

const char* formatName(Format format)
{
    switch (format) {
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::R5G6B5: return "R5G6B5";
    case Format::A1R5G5B5: return "A1R5G5B5";
    case Format::A4R4G4B4: return "A4R4G4B4";
    case Format::DXT1: return "DXT1";
    case Format::DXT3: return "DXT3";
    case Format::DXT5: return "DXT5";
    case Format::Unknown: break;
    }
    return "unknown";
}

// Counts levels by halving the longer side, truncating, until it reaches 1. 256x64 gives 9, 5x3
// gives 3 (5, 2, 1), and 0 gives 1.
uint32_t fullMipCount(uint32_t width, uint32_t height)
{
    uint32_t edge = std::max(width, height);
    uint32_t levels = 1;
    while (edge > 1) {
        edge >>= 1;
        ++levels;
    }
    return levels;
}

// New surfaces are zero-filled and hold pitch times rowCount bytes, the same amount decodeDds
// checks the file against.
static Surface makeSurface(Format format, uint32_t width, uint32_t height)
{
    Surface s;
    s.width = width;
    s.height = height;
    s.pitch = rowPitch(format, width);
    s.bytes.assign(size_t(s.pitch) * rowCount(format, height), 0);
    return s;
}

Image makeImage(Format format, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t faces)
{
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.mipLevels = mipLevels;
    image.faces = faces;
    // Surfaces are pushed face by face, each face's levels from largest down, so face 0's chain
    // comes first and each chain is contiguous. Sides halve down to at least 1; 10x3 at level 2 is
    // 2x1.
    image.surfaces.reserve(size_t(faces) * mipLevels);
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < mipLevels; ++level)
            image.surfaces.push_back(
                makeSurface(format, std::max(1u, width >> level), std::max(1u, height >> level)));
    return image;
}

// --- texel packing ------------------------------------------------------------------

static uint32_t expandBits(uint32_t value, uint32_t bits)
{
    // Replicates the top bits into the low ones so that all-ones maps to 255.
    const uint32_t max = (1u << bits) - 1;
    // A 5-bit 16 gives (4080 + 15) / 31 = 132, and 31 gives 255. It is called only with 5 and 6
    // bits.
    return (value * 255 + max / 2) / max;
}

// Reads one uncompressed texel from its little-endian bytes into an ARGB word. DXT and Unknown
// give 0, so block formats go through decodeDxtBlock instead.
static uint32_t unpackToArgb(Format format, const uint8_t* p)
{
    switch (format) {
    case Format::A8R8G8B8:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    case Format::X8R8G8B8:
        // X8 ignores its fourth byte and always reads as opaque.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
    case Format::R5G6B5: {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return 0xFF000000u | expandBits((v >> 11) & 31, 5) << 16 | expandBits((v >> 5) & 63, 6) << 8 |
               expandBits(v & 31, 5);
    }
    case Format::A1R5G5B5: {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        // The single alpha bit becomes fully transparent or fully opaque.
        return ((v & 0x8000) ? 0xFF000000u : 0u) | expandBits((v >> 10) & 31, 5) << 16 |
               expandBits((v >> 5) & 31, 5) << 8 | expandBits(v & 31, 5);
    }
    case Format::A4R4G4B4: {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        // Multiplying a 4-bit field by 17 maps 0..15 exactly onto 0..255.
        return ((v >> 12) & 15) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 |
               (v & 15) * 17;
    }
    default: return 0;
    }
}

// Narrows an 8-bit value with rounding. For 5 bits, 255 gives (7905 + 127) / 255 = 31 and 128
// gives 16.
static uint32_t reduceBits(uint32_t value8, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (value8 * max + 127) / 255;
}

// Writes one ARGB word in the format's little-endian byte layout. DXT and Unknown write nothing,
// so callers pass only uncompressed formats.
static void packFromArgb(Format format, uint32_t argb, uint8_t* p)
{
    const uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    uint32_t v = 0;
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        p[3] = format == Format::X8R8G8B8 ? 0xFF : uint8_t(a);
        return;
    case Format::R5G6B5: v = reduceBits(r, 5) << 11 | reduceBits(g, 6) << 5 | reduceBits(b, 5); break;
    case Format::A1R5G5B5:
        // Alpha at or above 128 sets the single alpha bit; lower values clear it.
        v = (a >= 128 ? 0x8000u : 0u) | reduceBits(r, 5) << 10 | reduceBits(g, 5) << 5 | reduceBits(b, 5);
        break;
    case Format::A4R4G4B4:
        v = reduceBits(a, 4) << 12 | reduceBits(r, 4) << 8 | reduceBits(g, 4) << 4 | reduceBits(b, 4);
        break;
    default: return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// For DXT this decodes the whole 4x4 block holding the texel on every call, then picks the entry
// by row and column within the block. x and y must lie inside the level's width and height.
uint32_t texelArgb(const Image& image, uint32_t face, uint32_t level, uint32_t x, uint32_t y)
{
    const Surface& s = image.surface(face, level);
    if (isCompressed(image.format)) {
        uint32_t block[16];
        const uint8_t* p = s.bytes.data() + size_t(y / 4) * s.pitch + size_t(x / 4) * bytesPerUnit(image.format);
        decodeDxtBlock(image.format, p, block);
        return block[(y % 4) * 4 + (x % 4)];
    }
    return unpackToArgb(image.format, s.bytes.data() + size_t(y) * s.pitch + size_t(x) * bytesPerUnit(image.format));
}

// --- conversion ------------------------------------------------------------------------

static Surface surfaceToA8R8G8B8(Format format, const Surface& src)
{
    // For DXT, texels of edge blocks that fall outside the surface are dropped. Width 6 uses two
    // block columns and discards x = 6 and 7.
    Surface dst = makeSurface(Format::A8R8G8B8, src.width, src.height);
    if (isCompressed(format)) {
        const uint32_t unit = bytesPerUnit(format);
        uint32_t block[16];
        for (uint32_t by = 0; by < rowCount(format, src.height); ++by) {
            for (uint32_t bx = 0; bx < (src.width + 3) / 4; ++bx) {
                decodeDxtBlock(format, src.bytes.data() + size_t(by) * src.pitch + size_t(bx) * unit, block);
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    if (x < src.width && y < src.height)
                        packFromArgb(Format::A8R8G8B8, block[i], dst.bytes.data() + size_t(y) * dst.pitch + x * 4);
                }
            }
        }
        return dst;
    }
    const uint32_t unit = bytesPerUnit(format);
    for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x)
            packFromArgb(Format::A8R8G8B8, unpackToArgb(format, src.bytes.data() + size_t(y) * src.pitch + x * unit),
                         dst.bytes.data() + size_t(y) * dst.pitch + x * 4);
    return dst;
}

Image toA8R8G8B8(const Image& image)
{
    // X8 images are returned as they are, still marked X8. Their bytes already have the four-byte
    // layout, and their alpha reads as opaque.
    if (image.format == Format::A8R8G8B8 || image.format == Format::X8R8G8B8)
        return image;
    // The copy keeps the size and the face and level counts. Only the format and each surface's
    // bytes and pitch change.
    Image out = image;
    out.format = Format::A8R8G8B8;
    for (size_t i = 0; i < image.surfaces.size(); ++i)
        out.surfaces[i] = surfaceToA8R8G8B8(image.format, image.surfaces[i]);
    return out;
}

// Produces tightly packed R, G, B, A bytes for one level, with rows of width * 4 bytes.
std::vector<uint8_t> toRgba8(const Image& image, uint32_t face, uint32_t level)
{
    const Surface& s = image.surface(face, level);
    std::vector<uint8_t> rgba(size_t(s.width) * s.height * 4);
    const bool direct = image.format == Format::A8R8G8B8 || image.format == Format::X8R8G8B8;
    // Only formats other than the two 32-bit ones are converted first. Otherwise converted stays
    // empty, and src refers to the original surface.
    const Surface converted = direct ? Surface{} : surfaceToA8R8G8B8(image.format, s);
    const Surface& src = direct ? s : converted;
    const bool opaque = image.format == Format::X8R8G8B8;
    for (uint32_t y = 0; y < s.height; ++y) {
        const uint8_t* in = src.bytes.data() + size_t(y) * src.pitch;
        uint8_t* out = rgba.data() + size_t(y) * s.width * 4;
        for (uint32_t x = 0; x < s.width; ++x, in += 4, out += 4) {
            // Stored bytes are B, G, R, A, so the first and third swap. X8 levels get alpha 255
            // whatever their fourth byte holds.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = opaque ? 0xFF : in[3];
        }
    }
    return rgba;
}

// Swaps bytes 0 and 2 of each four-byte texel and keeps bytes 1 and 3. With opaque set, the fourth
// byte is forced to 0xFF. in and out must each hold texels * 4 bytes.
void swapRedBlue(const uint8_t* in, uint8_t* out, size_t texels, bool opaque)
{
    // Written out with SSE2: the plain loop is not vectorised at -O2 and
    // costs about four times as much on a 1024 x 1024 level.
    const uint32_t alpha = opaque ? 0xFF000000u : 0u;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
    const __m128i alphas = _mm_set1_epi32(int(alpha));
    // Four texels per 16-byte load. The remaining texels, fewer than four, fall to the scalar
    // loop, which gives the same result.
    for (; i + 4 <= texels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        // Moves byte 2 of each 32-bit lane down to byte 0 and byte 0 up to byte 2, then merges
        // them with the kept bytes 1 and 3.
        const __m128i redBlue =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_or_si128(_mm_or_si128(_mm_and_si128(v, keep), redBlue), alphas));
    }
#endif
    for (; i < texels; ++i) {
        uint32_t v;
        std::memcpy(&v, in + 4 * i, 4);
        v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16 | alpha;
        std::memcpy(out + 4 * i, &v, 4);
    }
}

// --- mip chains ----------------------------------------------------------------------

// boxFilter for the 8-bit four-channel formats, channel by channel: the
// same rounded means, without unpacking every texel to a word and back (SSE2
// does two texels at a time). X8 levels get an alpha byte of 0xFF, as
// packing would give them.
static void boxFilter8888(Format format, const Surface& src, Surface& dst)
{
    const bool opaque = format == Format::X8R8G8B8;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i alpha = _mm_set1_epi32(opaque ? int(0xFF000000u) : 0);
#endif
    for (uint32_t y = 0; y < dst.height; ++y) {
        // Clamping matters when the source height is 1. dst then keeps height 1, and both rows are
        // row 0. Columns are clamped the same way below.
        const uint8_t* row0 = src.bytes.data() + size_t(std::min(y * 2, src.height - 1)) * src.pitch;
        const uint8_t* row1 = src.bytes.data() + size_t(std::min(y * 2 + 1, src.height - 1)) * src.pitch;
        uint8_t* out = dst.bytes.data() + size_t(y) * dst.pitch;
        uint32_t x = 0;
#if defined(__SSE2__)
        // Two destination texels from four source columns of both rows.
        for (; x + 2 <= dst.width && x * 2 + 3 < src.width; x += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + size_t(x) * 8));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + size_t(x) * 8));
            // Widens the bytes to 16-bit lanes and adds the two rows. left holds source columns 0
            // and 1, and right holds columns 2 and 3.
            const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            // Adding each half to its upper 8 bytes sums the two columns. The low half then holds
            // the four-texel sums for destination texel x, and the high half those for x + 1.
            const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                                    _mm_add_epi16(right, _mm_srli_si128(right, 8)));
            // Adding 2 before shifting by 2 rounds as (2 + sum) / 4 does in the scalar path. Sums
            // reach at most 1020, which fits in 16 bits.
            const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
            // packus narrows the lanes back to bytes. The low 8 bytes are the two destination
            // texels, and alpha is forced to 0xFF for X8.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(x) * 4),
                             _mm_or_si128(_mm_packus_epi16(means, means), alpha));
        }
#endif
        for (; x < dst.width; ++x) {
            const size_t x0 = size_t(std::min(x * 2, src.width - 1)) * 4;
            const size_t x1 = size_t(std::min(x * 2 + 1, src.width - 1)) * 4;
            uint8_t* texel = out + size_t(x) * 4;
            for (size_t c = 0; c < 4; ++c)
                texel[c] = uint8_t((2u + row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c]) / 4);
            if (opaque)
                texel[3] = 0xFF;
        }
    }
}

// One level from the one above: each texel is the rounded mean of the (up to)
// 2x2 texels it covers; a dimension already at 1 is not halved.
static Surface boxFilter(Format format, const Surface& src)
{
    // Sides halve with truncation, down to at least 1, so 5x1 becomes 2x1.
    Surface dst = makeSurface(format, std::max(1u, src.width / 2), std::max(1u, src.height / 2));
    if (format == Format::A8R8G8B8 || format == Format::X8R8G8B8) {
        boxFilter8888(format, src, dst);
        return dst;
    }
    // The 16-bit formats are unpacked to ARGB, averaged per 8-bit channel with rounding, and
    // repacked at the format's bit widths. generateMips never asks for new DXT levels, so block
    // formats do not reach here.
    const uint32_t unit = bytesPerUnit(format);
    for (uint32_t y = 0; y < dst.height; ++y) {
        const uint32_t y0 = std::min(y * 2, src.height - 1), y1 = std::min(y * 2 + 1, src.height - 1);
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t x0 = std::min(x * 2, src.width - 1), x1 = std::min(x * 2 + 1, src.width - 1);
            const uint32_t t[4] = {
                unpackToArgb(format, src.bytes.data() + size_t(y0) * src.pitch + x0 * unit),
                unpackToArgb(format, src.bytes.data() + size_t(y0) * src.pitch + x1 * unit),
                unpackToArgb(format, src.bytes.data() + size_t(y1) * src.pitch + x0 * unit),
                unpackToArgb(format, src.bytes.data() + size_t(y1) * src.pitch + x1 * unit),
            };
            uint32_t argb = 0;
            for (uint32_t shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (uint32_t v : t)
                    sum += (v >> shift) & 255;
                argb |= (sum / 4) << shift;
            }
            packFromArgb(format, argb, dst.bytes.data() + size_t(y) * dst.pitch + x * unit);
        }
    }
    return dst;
}

// Resizes every face's chain to the target length. It returns an empty string on success,
// otherwise an error text. Existing levels are kept, new ones are box-filtered from the level
// above, and levels past the target are dropped.
std::string generateMips(Image& image, uint32_t levels)
{
    // Refuses an image whose surface list does not match faces times levels, because the walk
    // below indexes surfaces by face and level.
    if (image.faces == 0 || image.mipLevels == 0 || image.surfaces.size() != size_t(image.faces) * image.mipLevels)
        return "image has no surfaces";
    const uint32_t full = fullMipCount(image.width, image.height);
    // A request of 0, or one past the full chain, asks for the full chain; for 256x64 that is 9.
    uint32_t target = (levels == 0 || levels > full) ? full : levels;
    // DXT levels cannot be generated here, so a compressed chain can be shortened but never
    // extended.
    if (isCompressed(image.format))
        target = std::min(target, image.mipLevels);
    if (target == image.mipLevels)
        return {};
    std::vector<Surface> surfaces;
    surfaces.reserve(size_t(image.faces) * target);
    for (uint32_t face = 0; face < image.faces; ++face) {
        for (uint32_t level = 0; level < target; ++level) {
            // Level 0 of every face always comes from the image, since mipLevels is at least 1. So
            // surfaces.back() is the same face's previous level whenever a new level is filtered.
            if (level < image.mipLevels)
                surfaces.push_back(std::move(image.surface(face, level)));
            else
                surfaces.push_back(boxFilter(image.format, surfaces.back()));
        }
    }
    // The moved-from surfaces are discarded here; the image's surfaces are not usable between the
    // moves and this assignment.
    image.surfaces = std::move(surfaces);
    image.mipLevels = target;
    return {};
}

// Decodes the file, then resizes its mip chain; mipLevels 0 asks for the full chain. Decode
// failures are returned unchanged, and mip errors become failures.
ImageResult loadTexture(std::span<const uint8_t> bytes, uint32_t mipLevels)
{
    ImageResult result = decodeImage(bytes);
    if (!result)
        return result;
    Image& image = *result.image;
    if (image.faces != 1) {
        // A cube file asked for as a 2D texture: keep its first face.
        image.surfaces.resize(image.mipLevels);
        image.faces = 1;
    }
    if (std::string error = generateMips(image, mipLevels); !error.empty())
        return ImageResult::failure(error);
    return result;
}

// Accepts a six-face file as it is. A square single image becomes six identical faces before the
// chain is resized.
ImageResult loadCubeTexture(std::span<const uint8_t> bytes, uint32_t mipLevels)
{
    ImageResult result = decodeImage(bytes);
    if (!result)
        return result;
    Image& image = *result.image;
    if (image.faces != 6) {
        if (image.width != image.height)
            return ImageResult::failure("cannot make a cube map from a " + std::to_string(image.width) + "x" +
                                        std::to_string(image.height) + " image: it is not square");
        std::vector<Surface> faces;
        faces.reserve(size_t(6) * image.mipLevels);
        for (uint32_t face = 0; face < 6; ++face)
            faces.insert(faces.end(), image.surfaces.begin(), image.surfaces.end());
        image.surfaces = std::move(faces);
        image.faces = 6;
    }
    if (std::string error = generateMips(image, mipLevels); !error.empty())
        return ImageResult::failure(error);
    return result;
}

// --- cube fills -------------------------------------------------------------------------

Vec3 cubeTexelDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t edge)
{
    // s runs along the face's u axis, t down its v axis, both in (-1, 1).
    const float s = (float(x) + 0.5f) / float(edge) * 2.0f - 1.0f;
    // Samples at texel centres: with edge 4, y = 0 gives t = 0.125 * 2 - 1 = -0.75. The result is
    // not normalised; its major-axis component is always 1 or -1.
    const float t = (float(y) + 0.5f) / float(edge) * 2.0f - 1.0f;
    // Any face index above 4 takes the -Z case.
    switch (face) {
    case 0: return {1.0f, -t, -s};   // +X
    case 1: return {-1.0f, -t, s};   // -X
    case 2: return {s, 1.0f, t};     // +Y
    case 3: return {s, -1.0f, -t};   // -Y
    case 4: return {s, -t, 1.0f};    // +Z
    default: return {-s, -t, -1.0f}; // -Z
    }
}

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 gives 127.5 + 0.5 = 128.
static uint32_t toByte(float v)
{
    if (!(v > 0.0f))  // also catches NaN
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint32_t(v * 255.0f + 0.5f);
}

// Builds an A8R8G8B8 cube by calling fill once per texel on every level of every face, instead of
// filtering from the level above. levels of 0, or past the full chain, gives the full chain.
ImageResult makeFilledCube(uint32_t edge, uint32_t levels, const CubeFillFunction& fill)
{
    if (edge == 0 || edge > kMaxDimension)
        return ImageResult::failure("invalid cube edge " + std::to_string(edge));
    if (!fill)
        return ImageResult::failure("no fill function");
    const uint32_t full = fullMipCount(edge, edge);
    Image image = makeImage(Format::A8R8G8B8, edge, edge, (levels == 0 || levels > full) ? full : levels, 6);
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < image.mipLevels; ++level) {
            Surface& s = image.surface(face, level);
            // texelSize is one texel's span in the face's -1..1 coordinates at this level, e.g. 2
            // / 4 = 0.5 on a 4-wide level. Its z is always 0.
            const Vec3 texelSize{2.0f / float(s.width), 2.0f / float(s.height), 0.0f};
            for (uint32_t y = 0; y < s.height; ++y) {
                for (uint32_t x = 0; x < s.width; ++x) {
                    const Color4 c = fill(cubeTexelDirection(face, x, y, s.width), texelSize);
                    // fill's channels are clamped and rounded through toByte before packing.
                    const uint32_t argb = toByte(c.a) << 24 | toByte(c.r) << 16 | toByte(c.g) << 8 | toByte(c.b);
                    packFromArgb(Format::A8R8G8B8, argb, s.bytes.data() + size_t(y) * s.pitch + x * 4);
                }
            }
        }
    }
    return {std::move(image), {}};
}

// Maps the direction, once made unit length, from -1..1 to 0..1 with alpha 1; d = (0, 0, 2) gives
// (0.5, 0.5, 1, 1). A zero-length d skips the division.
Color4 normalizationTexel(const Vec3& d)
{
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    Vec3 n;
    if (length > 0.0f)
        n = {d.x / length, d.y / length, d.z / length};
    return {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f};
}

}  // namespace fendrel::image
