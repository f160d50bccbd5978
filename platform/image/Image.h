#pragma once
// Decoded CPU-side images: the texture-loading half of the platform layer.
//
// Contents
//   1. Format        pixel formats, numbered as the Direct3D 9 format values
//   2. Surface/Image one decoded image: faces x mip levels of pixel rows
//   3. Decoding      JPG, BMP, TGA, PNG (stb_image) and DDS (our own reader)
//   4. Mip chains    box-filtered levels, D3DX-style texture loads
//   5. Cube fills    per-texel fill with Direct3D's cube face orientation
//   6. Pixels        texel access, DXT decoding, conversion to RGBA8
//   7. PNG writing   screenshots and tests
//
// Memory layout follows Direct3D: A8R8G8B8/X8R8G8B8 are little-endian 32-bit
// words 0xAARRGGBB, so bytes are B, G, R, A (upload with GL_BGRA and
// GL_UNSIGNED_BYTE); 16-bit formats are little-endian 16-bit words; DXT data
// is a sequence of 4x4 blocks, rows of blocks from the top.
//
// All functions are pure and thread-safe. Nothing here throws for bad input:
// decoders return an ImageResult whose error text says what was wrong.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fendrel::image {

// --- 1. Format -----------------------------------------------------------------

constexpr uint32_t makeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Values are the Direct3D 9 format numbers, so they map one to one onto data
// and onto the device layer's own enumeration.
enum class Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    DXT1 = makeFourCC('D', 'X', 'T', '1'),
    DXT3 = makeFourCC('D', 'X', 'T', '3'),
    DXT5 = makeFourCC('D', 'X', 'T', '5'),
};

bool isCompressed(Format format);
// Bytes per texel of an uncompressed format, bytes per 4x4 block of a DXT one.
uint32_t bytesPerUnit(Format format);
// Bytes of one row (of texels, or of 4x4 blocks for DXT) of a level this wide.
uint32_t rowPitch(Format format, uint32_t width);
// Rows of a level this high: texel rows, or block rows for DXT.
uint32_t rowCount(Format format, uint32_t height);
const char* formatName(Format format);

// Number of levels of a full mip chain down to 1x1.
uint32_t fullMipCount(uint32_t width, uint32_t height);

// Largest accepted edge; larger images are refused before anything is allocated.
constexpr uint32_t kMaxDimension = 8192;

// --- 2. Surface / Image ----------------------------------------------------------

struct Surface {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;          // bytes per row (per row of blocks for DXT)
    std::vector<uint8_t> bytes;  // pitch * rowCount(format, height) bytes
};

struct Image {
    uint32_t width = 0;   // level 0
    uint32_t height = 0;  // level 0
    Format format = Format::Unknown;
    uint32_t mipLevels = 0;  // levels per face
    uint32_t faces = 0;      // 1 for a 2D image, 6 for a cube map
    // faces * mipLevels surfaces, face-major: surfaces[face * mipLevels + level].
    // Cube faces are ordered +X, -X, +Y, -Y, +Z, -Z as in Direct3D.
    std::vector<Surface> surfaces;

    bool isCube() const { return faces == 6; }
    Surface& surface(uint32_t face, uint32_t level) { return surfaces[face * mipLevels + level]; }
    const Surface& surface(uint32_t face, uint32_t level) const { return surfaces[face * mipLevels + level]; }
};

// Allocates a zero-filled image with all its surfaces.
Image makeImage(Format format, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t faces);

struct ImageResult {
    std::optional<Image> image;
    std::string error;  // set when image is empty

    explicit operator bool() const { return image.has_value(); }
    static ImageResult failure(std::string text) { return {std::nullopt, std::move(text)}; }
};

// --- 3. Decoding -----------------------------------------------------------------

enum class FileType { Unknown, Dds, Png, Jpg, Bmp, Tga };
// From the leading bytes (TGA has no signature: anything else that
// stb_image accepts as TGA counts as one).
FileType detectFileType(std::span<const uint8_t> bytes);

// Decodes a file held in memory as it is stored: a DDS keeps its format, faces
// and levels; other files give one level of A8R8G8B8 (when the file carries
// alpha) or X8R8G8B8 (alpha bytes 0xFF). A file cut short, or one whose
// header promises more than it holds, is refused rather than padded.
ImageResult decodeImage(std::span<const uint8_t> bytes);
// Our own DDS reader: 2D and cube maps, mip levels, DXT1/3/5 kept compressed,
// 32-bit and 16-bit RGB formats recognised by their masks.
ImageResult decodeDds(std::span<const uint8_t> bytes);

// --- 4. Mip chains -----------------------------------------------------------------

// Brings the image to `levels` mip levels (0 = full chain; clamped to the full
// chain). Missing levels of an uncompressed image are box-filtered from the
// level above; extra levels are dropped. A DXT image keeps its compressed
// data and the file's own levels: it is only truncated, never extended.
// Returns an empty string, or the error text.
std::string generateMips(Image& image, uint32_t levels);

// Decode + mip chain, the way textures are created from file bytes:
//  - loadTexture: a 2D texture with `mipLevels` levels (the engine asks for 5);
//    a cube DDS gives its +X face.
//  - loadCubeTexture: a cube with the full chain; a square 2D image is
//    repeated on all six faces, any other 2D image is an error.
ImageResult loadTexture(std::span<const uint8_t> bytes, uint32_t mipLevels = 5);
ImageResult loadCubeTexture(std::span<const uint8_t> bytes, uint32_t mipLevels = 0);

// --- 5. Cube fills -----------------------------------------------------------------

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Color4 {
    float r = 0, g = 0, b = 0, a = 0;  // 0..1, clamped when stored
};

// Direction through the centre of texel (x, y) of a face of an edge-texel
// level, with Direct3D's cube face orientation. Not normalised: the major
// axis component is +-1, the others are in (-1, 1).
Vec3 cubeTexelDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t edge);

using CubeFillFunction = std::function<Color4(const Vec3& direction, const Vec3& texelSize)>;
// An A8R8G8B8 cube of `edge` texels and `levels` levels (0 = full chain), every
// texel of every level set from fill(direction of its centre, texel size).
ImageResult makeFilledCube(uint32_t edge, uint32_t levels, const CubeFillFunction& fill);

// The normalisation cube map texel: n = d / |d| (zero stays zero), colour
// n * 0.5 + 0.5, alpha 1.
Color4 normalizationTexel(const Vec3& direction);

// --- 6. Pixels -----------------------------------------------------------------------

// Texel (x, y) of a level as 0xAARRGGBB (X8 formats read alpha as 0xFF; DXT
// blocks are decoded). Coordinates must be inside the level.
uint32_t texelArgb(const Image& image, uint32_t face, uint32_t level, uint32_t x, uint32_t y);

// Decodes one 8-byte (DXT1) or 16-byte (DXT3/DXT5) block into 16 texels,
// 0xAARRGGBB, row by row.
void decodeDxtBlock(Format format, const uint8_t* block, uint32_t out[16]);

// The same image with every DXT or 16-bit level converted to A8R8G8B8
// (for devices without S3TC, and for tests).
Image toA8R8G8B8(const Image& image);

// One level as tightly packed R, G, B, A bytes, rows from the top.
std::vector<uint8_t> toRgba8(const Image& image, uint32_t face = 0, uint32_t level = 0);

// Copies `texels` 4-byte texels with bytes 0 and 2 exchanged: B, G, R, A to
// R, G, B, A and back. With `opaque` every byte 3 becomes 0xFF. `in` and
// `out` may be the same buffer, but must not overlap otherwise.
void swapRedBlue(const uint8_t* in, uint8_t* out, size_t texels, bool opaque = false);

// --- 7. PNG writing -----------------------------------------------------------------

// Encodes tightly packed or strided RGBA8 rows (row 0 at the top) as PNG.
std::vector<uint8_t> encodePngRgba(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);
// Writes PNG files; returns an empty string or the error text.
std::string writePngRgba(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height,
                         uint32_t stride);
std::string writePng(const std::string& path, const Image& image, uint32_t face = 0, uint32_t level = 0);

}  // namespace fendrel::image
