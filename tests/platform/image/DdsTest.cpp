// DDS reader and DXT decoding: known texels from hand-built files, DXT kept
// compressed, cube maps, and refusal of damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "tests/platform/image/DdsWriter.h"

namespace fendrel::image {
namespace {

using testing::DdsDescription;
using testing::makeDds;

// Packs each value little-endian, low byte first, so le16({0xF800}) yields {0x00, 0xF8}, the order
// a DDS file stores it in.
std::vector<uint8_t> le16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> out;
    for (uint16_t v : values)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}

// Same little-endian packing for 32-bit values: le32({0x80112233}) gives {0x33, 0x22, 0x11, 0x80},
// which is why 32-bit texels below are written through it.
std::vector<uint8_t> le32(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return out;
}

// Colour endpoints red (0xF800) and blue (0x001F) in the given order; each row
// of texels uses indices 0, 1, 2, 3.
std::vector<uint8_t> colorBlock(uint16_t e0, uint16_t e1)
{
    std::vector<uint8_t> b = le16({e0, e1});
    // 0xE4 packs the 2-bit indices 0, 1, 2, 3 from the low bits up, so in every row column x uses
    // palette entry x.
    b.insert(b.end(), {0xE4, 0xE4, 0xE4, 0xE4});
    return b;
}

// A DXT5 alpha block with endpoints a0, a1 and texel i using index i % 8.
std::vector<uint8_t> alphaBlock(uint8_t a0, uint8_t a1)
{
    // Sixteen 3-bit indices fill 48 bits, stored as the six bytes after the two endpoints; for
    // example texel 9 gets index 1 in bits 27 to 29.
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 16; ++i)
        bits |= uint64_t(i % 8) << (3 * i);
    std::vector<uint8_t> b = {a0, a1};
    for (int i = 0; i < 6; ++i)
        b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

// Takes the first vector by value, appends to that copy and returns it, so the caller's vectors
// are left as they were.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Full-scale 5-bit endpoints expand to 255, so 0xF800 and 0x001F decode to exactly these opaque
// colours.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

TEST(DxtBlock, DecodesPalettesAndAlphaModes)
{
    uint32_t texels[16];

    // DXT1, e0 > e1: four opaque colours, thirds rounded down.
    decodeDxtBlock(Format::DXT1, colorBlock(0xF800, 0x001F).data(), texels);
    EXPECT_EQ(texels[0], kRed);
    EXPECT_EQ(texels[1], kBlue);
    // Indices 0 and 1 are the endpoints; index 2 is (2 * red + blue) / 3, giving 510 / 3 = 170
    // (0xAA) red and 255 / 3 = 85 (0x55) blue, and index 3 swaps those weights.
    EXPECT_EQ(texels[2], 0xFFAA0055u);
    EXPECT_EQ(texels[3], 0xFF5500AAu);
    // Texel 15 is row 3, column 3, so this checks that the last row also reads index 3.
    EXPECT_EQ(texels[15], 0xFF5500AAu);

    // DXT1, e0 <= e1: midpoint and transparent black.
    decodeDxtBlock(Format::DXT1, colorBlock(0x001F, 0xF800).data(), texels);
    EXPECT_EQ(texels[0], kBlue);
    EXPECT_EQ(texels[1], kRed);
    // Index 2 is the midpoint rounded down, 255 / 2 = 127 (0x7F) in red and blue; index 3 has zero
    // alpha as well as zero colour.
    EXPECT_EQ(texels[2], 0xFF7F007Fu);
    EXPECT_EQ(texels[3], 0x00000000u);

    // DXT3: explicit 4-bit alpha (texel i has alpha i); colour is always four-colour.
    const std::vector<uint8_t> dxt3 =
        concat({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, colorBlock(0x001F, 0xF800));
    // Nibbles are read low first: byte 0x10 gives texel 0 alpha 0 and texel 1 alpha 1, and each
    // 4-bit value is widened by 17, so 15 becomes 255.
    decodeDxtBlock(Format::DXT3, dxt3.data(), texels);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, i * 17) << i;
    EXPECT_EQ(texels[3] & 0xFFFFFF, 0xAA0055u);  // not transparent black
    // With endpoints blue then red, four-colour mode makes index 2 (2 * blue + red) / 3 and index
    // 3 (blue + 2 * red) / 3, the same thirds as the first DXT1 case with red and blue exchanged.
    EXPECT_EQ(texels[2] & 0xFFFFFF, 0x5500AAu);

    // DXT5: eight interpolated alphas, then six plus 0 and 255.
    decodeDxtBlock(Format::DXT5, concat(alphaBlock(255, 0), colorBlock(0xF800, 0x001F)).data(), texels);
    // With a0 = 255 > a1 = 0, index i from 2 to 7 weights a0 by (8 - i) / 7, rounded down: index 2
    // is 6 * 255 / 7 = 218 and index 7 is 255 / 7 = 36.
    const uint32_t eight[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, eight[i % 8]) << i;
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0xFF0000u);
    decodeDxtBlock(Format::DXT5, concat(alphaBlock(0, 255), colorBlock(0xF800, 0x001F)).data(), texels);
    // With a0 = 0 <= a1 = 255, indices 2 to 5 step by a fifth of 255 (51 each), and indices 6 and
    // 7 are fixed at 0 and 255.
    const uint32_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, six[i % 8]) << i;
}

TEST(DdsRead, Dxt5MipChainStaysCompressed)
{
    // 8x8 with its full chain of 4 levels: 4 blocks, then one block per level.
    std::vector<uint8_t> data;
    // Block k has alpha endpoints (30k, 0) so each block can be told apart; blocks 0 to 3 are
    // level 0, block 4 is level 1 (4x4), block 5 level 2 and block 6 level 3.
    for (int block = 0; block < 7; ++block)
        data = concat(data, concat(alphaBlock(uint8_t(block * 30), 0), colorBlock(0xF800, 0x001F)));
    const std::vector<uint8_t> file = makeDds({.width = 8, .height = 8, .mipCount = 4,
                                               .fourCC = uint32_t(Format::DXT5)}, data);

    const ImageResult result = decodeImage(file);
    ASSERT_TRUE(result) << result.error;
    const Image& image = *result.image;
    EXPECT_EQ(image.format, Format::DXT5);
    EXPECT_EQ(image.mipLevels, 4u);
    EXPECT_EQ(image.faces, 1u);
    EXPECT_EQ(image.surface(0, 0).bytes, std::vector<uint8_t>(data.begin(), data.begin() + 64));
    // Level 0 is two blocks wide and a DXT5 block is 16 bytes, so one row of blocks is 32 bytes.
    EXPECT_EQ(image.surface(0, 0).pitch, 32u);
    EXPECT_EQ(image.surface(0, 3).width, 1u);
    // Level 3 is 1x1 but still stores a whole block: the last 16 bytes of the data.
    EXPECT_EQ(image.surface(0, 3).bytes, std::vector<uint8_t>(data.end() - 16, data.end()));
    // Texel (5, 1) lies in block 1 at index 5: alpha 3/7 of (30, 0), colour index 1.
    EXPECT_EQ(texelArgb(image, 0, 0, 5, 1), 0x0C0000FFu);
    // Level 2 is block 5; texel (1, 0) uses alpha index 1 (the second endpoint, 0).
    EXPECT_EQ(texelArgb(image, 0, 2, 1, 0), 0x000000FFu);

    // A requested chain longer than the file's keeps the file's own levels.
    const ImageResult texture = loadTexture(file, 5);
    ASSERT_TRUE(texture) << texture.error;
    // The full chain of an 8x8 image is 8, 4, 2, 1, so the file's 4 levels are already complete
    // and the request for 5 adds nothing.
    EXPECT_EQ(texture.image->mipLevels, 4u);
    EXPECT_EQ(texture.image->format, Format::DXT5);

    // The software decode agrees texel for texel.
    const Image decoded = toA8R8G8B8(image);
    EXPECT_EQ(decoded.format, Format::A8R8G8B8);
    // Every texel of all four levels is compared between the compressed image and its A8R8G8B8
    // decode.
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t y = 0; y < decoded.surface(0, level).height; ++y)
            for (uint32_t x = 0; x < decoded.surface(0, level).width; ++x)
                EXPECT_EQ(texelArgb(decoded, 0, level, x, y), texelArgb(image, 0, level, x, y));
}

TEST(DdsRead, Dxt1WithPartialBlocks)
{
    // 6x5 needs 2x2 blocks; the texels past the edge are simply not used.
    std::vector<uint8_t> data;
    // Blocks 0 to 2 are red then blue; block 3, the bottom-right one, is blue then red, so it
    // decodes in three-colour mode with index 0 blue.
    for (int i = 0; i < 4; ++i)
        data = concat(data, colorBlock(i == 3 ? 0x001F : 0xF800, i == 3 ? 0xF800 : 0x001F));
    const ImageResult result = decodeImage(makeDds({.width = 6, .height = 5, .fourCC = uint32_t(Format::DXT1)}, data));
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.image->format, Format::DXT1);
    EXPECT_EQ(texelArgb(*result.image, 0, 0, 4, 4), kBlue);      // block 3, index 0
    EXPECT_EQ(texelArgb(*result.image, 0, 0, 5, 4), kRed);       // block 3, index 1
    EXPECT_EQ(texelArgb(*result.image, 0, 0, 3, 0), 0xFF5500AAu);  // block 0, index 3
    // toRgba8 yields only the 6x5 visible texels at 4 bytes each, 120 bytes, not the 8x8 area the
    // blocks cover.
    EXPECT_EQ(toRgba8(*result.image).size(), 6u * 5u * 4u);
}

TEST(DdsRead, UncompressedLayouts)
{
    // Worked cases: A4R4G4B4 0x8421 widens each nibble by 17 to 0x88, 0x44, 0x22, 0x11; R8G8B8
    // bytes 11 22 33 are blue, green, red, giving 0xFF332211; a zero aMask makes alpha read as
    // 0xFF.
    const struct {
        const char* name;
        DdsDescription description;
        std::vector<uint8_t> texels;  // 2x1
        Format format;
        uint32_t first, second;       // as 0xAARRGGBB
    } cases[] = {
        {"A8R8G8B8", {.width = 2, .height = 1}, le32({0x80112233, 0x00FFFFFF}), Format::A8R8G8B8, 0x80112233,
         0x00FFFFFF},
        {"X8R8G8B8", {.width = 2, .height = 1, .aMask = 0}, le32({0x00112233, 0x12345678}), Format::X8R8G8B8,
         0xFF112233, 0xFF345678},
        {"R5G6B5", {.width = 2, .height = 1, .bitCount = 16, .rMask = 0xF800, .gMask = 0x07E0, .bMask = 0x1F,
                    .aMask = 0},
         le16({0xF81F, 0x07E0}), Format::R5G6B5, 0xFFFF00FF, 0xFF00FF00},
        {"A1R5G5B5", {.width = 2, .height = 1, .bitCount = 16, .rMask = 0x7C00, .gMask = 0x03E0, .bMask = 0x1F,
                      .aMask = 0x8000},
         le16({0xFC00, 0x001F}), Format::A1R5G5B5, 0xFFFF0000, 0x000000FF},
        {"A4R4G4B4", {.width = 2, .height = 1, .bitCount = 16, .rMask = 0x0F00, .gMask = 0x00F0, .bMask = 0x0F,
                      .aMask = 0xF000},
         le16({0xF0F0, 0x8421}), Format::A4R4G4B4, 0xFF00FF00, 0x88442211},
        {"R8G8B8 converted", {.width = 2, .height = 1, .bitCount = 24, .aMask = 0},
         {0x11, 0x22, 0x33, 0xFF, 0x00, 0x80}, Format::X8R8G8B8, 0xFF332211, 0xFF8000FF},
        {"A8B8G8R8 converted", {.width = 2, .height = 1, .rMask = 0xFF, .gMask = 0xFF00, .bMask = 0xFF0000},
         le32({0x44332211, 0xFF0000FF}), Format::A8R8G8B8, 0x44112233, 0xFFFF0000},
        {"X1R5G5B5 converted", {.width = 2, .height = 1, .bitCount = 16, .rMask = 0x7C00, .gMask = 0x03E0,
                                .bMask = 0x1F, .aMask = 0},
         le16({0x7C00, 0x03FF}), Format::X8R8G8B8, 0xFFFF0000, 0xFF00FFFF},
        {"numbered A8R8G8B8", {.width = 2, .height = 1, .fourCC = 21}, le32({0x01020304, 0xFF000000}),
         Format::A8R8G8B8, 0x01020304, 0xFF000000},
    };
    // Each case wraps its two texels in a 2x1 file; the "converted" cases expect the reader to
    // rewrite the file's layout into A8R8G8B8 or X8R8G8B8 instead of keeping it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageResult result = decodeImage(makeDds(c.description, c.texels));
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.image->format, c.format);
        EXPECT_EQ(texelArgb(*result.image, 0, 0, 0, 0), c.first);
        EXPECT_EQ(texelArgb(*result.image, 0, 0, 1, 0), c.second);
    }
}

// A 2x2 A8R8G8B8 cube with 2 levels: face f is filled with colour 0xFF000000 + f
// at level 0 and 0x80000000 + f at level 1.
std::vector<uint8_t> cubeFile()
{
    std::vector<uint8_t> data;
    // Data is face-major: each face's four level-0 texels come first, then its single level-1
    // texel, 20 bytes per face.
    for (uint32_t face = 0; face < 6; ++face) {
        for (int i = 0; i < 4; ++i)
            data = concat(data, le32({0xFF000000u + face}));
        data = concat(data, le32({0x80000000u + face}));
    }
    // A mip count of 2 makes the writer set the mip-count flags, and cube adds the 0xFE00 face
    // bits.
    return makeDds({.width = 2, .height = 2, .mipCount = 2, .cube = true}, data);
}

TEST(DdsRead, CubeMapFacesAndLevels)
{
    const ImageResult result = decodeImage(cubeFile());
    ASSERT_TRUE(result) << result.error;
    const Image& image = *result.image;
    ASSERT_TRUE(image.isCube());
    EXPECT_EQ(image.mipLevels, 2u);
    for (uint32_t face = 0; face < 6; ++face) {
        // Texel (1, 1) is the last texel of level 0, so a wrong face or level offset would show
        // here.
        EXPECT_EQ(texelArgb(image, face, 0, 1, 1), 0xFF000000u + face);
        EXPECT_EQ(texelArgb(image, face, 1, 0, 0), 0x80000000u + face);
    }

    // As a 2D texture a cube file gives its first face.
    const ImageResult flat = loadTexture(cubeFile(), 5);
    ASSERT_TRUE(flat) << flat.error;
    EXPECT_EQ(flat.image->faces, 1u);
    // Face 0's level-1 texel is 0x80000000, so the flat load keeps the first face together with
    // the file's second level.
    EXPECT_EQ(texelArgb(*flat.image, 0, 1, 0, 0), 0x80000000u);
}

TEST(DdsRead, DamagedHeadersAreRefused)
{
    // 8x8 DXT1 with two levels: level 0 is 2x2 blocks of 8 bytes (32 bytes) and level 1 is one
    // block (8 bytes), 40 bytes in all.
    const std::vector<uint8_t> good =
        makeDds({.width = 8, .height = 8, .mipCount = 2, .fourCC = uint32_t(Format::DXT1)}, std::vector<uint8_t>(40));
    ASSERT_TRUE(decodeImage(good));

    // Copies the good file and overwrites one little-endian word at a header offset the writer
    // uses: 0 signature, 4 header size, 12 height, 16 width, 28 mip count, 76 pixel format size,
    // 80 its flags, 84 fourCC, 112 the face bits.
    const auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        testing::putU32(bytes, offset, value);
        return bytes;
    };
    // An 8x8 image has at most 4 levels, so a mip count of 5 must be refused; the cube case sets
    // only part of the 0xFE00 bits the writer uses for a full cube.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"data one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated"},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100), "shorter than the 128-byte header"},
        {"wrong magic", patched(0, 0x20534443), "signature"},
        {"header size", patched(4, 100), "header size"},
        {"pixel format size", patched(76, 0), "pixel format size"},
        {"zero width", patched(16, 0), "unsupported size"},
        {"huge height", patched(12, 100000), "unsupported size"},
        {"too many mips", patched(28, 5), "mip count"},
        {"mips beyond 32 bits", patched(28, 0xFFFFFFFF), "mip count"},
        {"cube missing faces", patched(112, 0x200 | 0x400), "six faces"},
        {"volume", patched(112, 0x200000), "volume"},
        {"unknown compression", patched(84, makeFourCC('A', 'T', 'I', '2')), "unsupported compression 'ATI2'"},
        {"no pixel format", patched(80, 0), "unsupported pixel format"},
        {"8-bit RGB", makeDds({.bitCount = 8, .rMask = 0xE0, .gMask = 0x1C, .bMask = 0x3, .aMask = 0},
                              std::vector<uint8_t>(16)), "8-bit"},
        {"RGB without masks", makeDds({.rMask = 0, .gMask = 0, .bMask = 0, .aMask = 0}, std::vector<uint8_t>(64)),
         "masks"},
        {"mask wider than texel", makeDds({.bitCount = 16, .rMask = 0xF8000, .gMask = 0x7E0, .bMask = 0x1F,
                                           .aMask = 0}, std::vector<uint8_t>(32)), "masks wider"},
        {"cube not square", makeDds({.width = 4, .height = 2, .cube = true}, std::vector<uint8_t>(6 * 32)),
         "not square"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageResult result = decodeDds(c.bytes);
        EXPECT_FALSE(result.image.has_value());
        // Only a substring of the error is required, so the messages may carry more detail than
        // the case names.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

TEST(DdsRead, EveryShorterPrefixIsRefused)
{
    // cubeFile is 128 header bytes plus 120 data bytes; every shorter length, including lengths
    // that cut the header, must fail, and then the whole file must pass.
    const std::vector<uint8_t> file = cubeFile();
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_FALSE(decodeDds(std::span(file.data(), length))) << length;
    EXPECT_TRUE(decodeDds(file));
}

}  // namespace
}  // namespace fendrel::image
