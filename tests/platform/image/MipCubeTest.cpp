// Mip chains (box filter, requested counts), cube-map fills and the
// red/blue swap of 32-bit texels.
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fendrel::image {
namespace {

void setArgb(Image& image, uint32_t x, uint32_t y, uint32_t argb)
{
    Surface& s = image.surface(0, 0);
    uint8_t* p = s.bytes.data() + y * s.pitch + x * 4;
    p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16), p[3] = uint8_t(argb >> 24);
}

Image quadrants()
{
    // 4x4: top-left quadrant reds 10, 20, 30, 41; the others uniform.
    Image image = makeImage(Format::A8R8G8B8, 4, 4, 1, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            setArgb(image, x, y, x >= 2 ? (y >= 2 ? 0x00000000u : 0xFF00FF00u) : (y >= 2 ? 0x80FFFFFFu : 0xFF000000u));
    setArgb(image, 0, 0, 0xFF0A0000);
    setArgb(image, 1, 0, 0xFF140000);
    setArgb(image, 0, 1, 0xFF1E0000);
    setArgb(image, 1, 1, 0xFF290000);
    return image;
}

TEST(MipChain, BoxFilterAveragesEachTwoByTwo)
{
    Image image = quadrants();
    ASSERT_EQ(generateMips(image, 0), "");
    ASSERT_EQ(image.mipLevels, 3u);
    EXPECT_EQ(texelArgb(image, 0, 1, 0, 0), 0xFF190000u);  // (10 + 20 + 30 + 41) / 4 = 25
    EXPECT_EQ(texelArgb(image, 0, 1, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(texelArgb(image, 0, 1, 0, 1), 0x80FFFFFFu);
    EXPECT_EQ(texelArgb(image, 0, 1, 1, 1), 0x00000000u);
    EXPECT_EQ(texelArgb(image, 0, 2, 0, 0), 0xA0468040u);  // rounded means of the four above

    // 16-bit texels are filtered through their 8-bit values.
    Image r565 = makeImage(Format::R5G6B5, 2, 1, 1, 1);
    r565.surface(0, 0).bytes = {0x00, 0xF8, 0x00, 0x00};  // red, black
    ASSERT_EQ(generateMips(r565, 0), "");
    ASSERT_EQ(r565.mipLevels, 2u);
    EXPECT_EQ(texelArgb(r565, 0, 1, 0, 0), 0xFF840000u);  // half red, through 5 bits
}

// Every texel of every level is the rounded mean of the (clamped) 2x2 block
// above it, channel by channel, also along odd and one-texel edges; an X8
// level's unused byte becomes 0xFF whatever the level above held.
TEST(MipChain, ThirtyTwoBitLevelsAreMeansOfTheirBlocksAtAnySize)
{
    const struct {
        Format format;
        uint32_t width, height;
    } cases[] = {
        {Format::A8R8G8B8, 7, 5}, {Format::A8R8G8B8, 9, 1}, {Format::A8R8G8B8, 34, 9},
        {Format::X8R8G8B8, 6, 3}, {Format::X8R8G8B8, 1, 4}, {Format::X8R8G8B8, 21, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(formatName(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        Image image = makeImage(c.format, c.width, c.height, 1, 1);
        uint32_t seed = 7;
        for (uint8_t& byte : image.surface(0, 0).bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = uint8_t(seed >> 24);
        }
        const Image source = image;
        ASSERT_EQ(generateMips(image, 0), "");
        for (uint32_t level = 1; level < image.mipLevels; ++level) {
            const Surface& above = level == 1 ? source.surface(0, 0) : image.surface(0, level - 1);
            const Surface& s = image.surface(0, level);
            for (uint32_t y = 0; y < s.height; ++y)
                for (uint32_t x = 0; x < s.width; ++x)
                    for (uint32_t channel = 0; channel < 4; ++channel) {
                        const auto at = [&](uint32_t ax, uint32_t ay) -> uint32_t {
                            return above.bytes[std::min(ay, above.height - 1) * above.pitch +
                                               std::min(ax, above.width - 1) * 4 + channel];
                        };
                        const uint32_t sum =
                            at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                        uint32_t expected = (sum + 2) / 4;
                        if (channel == 3 && c.format == Format::X8R8G8B8)
                            expected = 0xFF;
                        ASSERT_EQ(s.bytes[y * s.pitch + x * 4 + channel], expected)
                            << "level " << level << " texel " << x << "," << y << " byte " << channel;
                    }
        }
    }
}

TEST(Pixels, SwapRedBlueExchangesBytesZeroAndTwo)
{
    // Seven texels: the four-at-a-time part and the texel-by-texel rest.
    std::vector<uint8_t> in(7 * 4);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i + 1);
    std::vector<uint8_t> out(in.size());
    std::vector<uint8_t> opaque(in.size());
    swapRedBlue(in.data(), out.data(), 7);
    swapRedBlue(in.data(), opaque.data(), 7, true);
    for (size_t t = 0; t < 7; ++t) {
        SCOPED_TRACE(t);
        const uint8_t* p = &in[t * 4];
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + t * 4, out.begin() + t * 4 + 4),
                  (std::vector<uint8_t>{p[2], p[1], p[0], p[3]}));
        EXPECT_EQ(std::vector<uint8_t>(opaque.begin() + t * 4, opaque.begin() + t * 4 + 4),
                  (std::vector<uint8_t>{p[2], p[1], p[0], 0xFF}));
    }
    // In place, twice: back where it started.
    std::vector<uint8_t> same = in;
    swapRedBlue(same.data(), same.data(), 7);
    swapRedBlue(same.data(), same.data(), 7);
    EXPECT_EQ(same, in);
}

TEST(MipChain, RequestedCountsAndLevelSizes)
{
    const struct {
        uint32_t width, height, requested, levels, lastWidth, lastHeight;
    } cases[] = {
        {64, 48, 5, 5, 4, 3},  // the 2D texture request
        {2, 2, 5, 2, 1, 1},    // clamped to the full chain
        {8, 2, 0, 4, 1, 1},    // full chain of a non-square image
        {1, 1, 0, 1, 1, 1},
        {5, 3, 0, 3, 1, 1},    // odd sizes round down
        {16, 16, 1, 1, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Image image = makeImage(Format::X8R8G8B8, c.width, c.height, 1, 1);
        ASSERT_EQ(generateMips(image, c.requested), "");
        ASSERT_EQ(image.mipLevels, c.levels);
        ASSERT_EQ(image.surfaces.size(), c.levels);
        const Surface& last = image.surface(0, c.levels - 1);
        EXPECT_EQ(last.width, c.lastWidth);
        EXPECT_EQ(last.height, c.lastHeight);
        EXPECT_EQ(last.bytes.size(), size_t(last.pitch) * last.height);
    }
}

TEST(MipChain, CubeTextureFromASquareImageRepeatsItOnEveryFace)
{
    const Image source = quadrants();
    const std::vector<uint8_t> png = encodePngRgba(toRgba8(source).data(), 4, 4, 16);
    const ImageResult cube = loadCubeTexture(png);
    ASSERT_TRUE(cube) << cube.error;
    ASSERT_EQ(cube.image->faces, 6u);
    EXPECT_EQ(cube.image->mipLevels, 3u);
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(texelArgb(*cube.image, face, 0, 1, 1), 0xFF290000u);
        EXPECT_EQ(texelArgb(*cube.image, face, 2, 0, 0), 0xA0468040u);
    }

    const Image wide = makeImage(Format::A8R8G8B8, 4, 2, 1, 1);
    const ImageResult refused = loadCubeTexture(encodePngRgba(toRgba8(wide).data(), 4, 2, 16));
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("not square"), std::string::npos);
}

TEST(CubeFill, TexelDirectionsFollowTheFaceOrientation)
{
    // Top-left texel of a 2-texel face: the face axis, plus half a unit along
    // the directions its u (right) and v (down) axes start from.
    const Vec3 topLeft[6] = {
        {1, 0.5f, 0.5f},   // +X: u runs toward -z, v toward -y
        {-1, 0.5f, -0.5f}, // -X: u toward +z
        {-0.5f, 1, -0.5f}, // +Y: u toward +x, v toward +z
        {-0.5f, -1, 0.5f}, // -Y: v toward -z
        {-0.5f, 0.5f, 1},  // +Z: u toward +x
        {0.5f, 0.5f, -1},  // -Z: u toward -x
    };
    for (uint32_t face = 0; face < 6; ++face) {
        const Vec3 d = cubeTexelDirection(face, 0, 0, 2);
        EXPECT_FLOAT_EQ(d.x, topLeft[face].x) << face;
        EXPECT_FLOAT_EQ(d.y, topLeft[face].y) << face;
        EXPECT_FLOAT_EQ(d.z, topLeft[face].z) << face;
    }
}

TEST(CubeFill, NormalizationCubeMap)
{
    const ImageResult result = makeFilledCube(256, 0, [](const Vec3& d, const Vec3&) { return normalizationTexel(d); });
    ASSERT_TRUE(result) << result.error;
    const Image& cube = *result.image;
    EXPECT_EQ(cube.format, Format::A8R8G8B8);
    ASSERT_EQ(cube.mipLevels, 9u);

    // Face centres point along the face axes: that axis at 0 or 255, the others at the middle.
    const uint32_t axisColour[6] = {0xFFFF8080, 0xFF008080, 0xFF80FF80, 0xFF800080, 0xFF8080FF, 0xFF808000};
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(texelArgb(cube, face, 8, 0, 0), axisColour[face]) << face;
        const uint32_t centre = texelArgb(cube, face, 0, 128, 128);
        for (uint32_t shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((centre >> shift) & 255), int((axisColour[face] >> shift) & 255), 1) << face;
    }
    // A corner texel of +X points almost along (1, 1, 1): every channel near 0.5 + 0.5 / sqrt(3).
    const uint32_t corner = texelArgb(cube, 0, 0, 0, 0);
    for (uint32_t shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int((corner >> shift) & 255), 201, 1);

    EXPECT_EQ(normalizationTexel({0, 0, 0}).r, 0.5f);  // zero length stays zero
}

TEST(CubeFill, FillSeesEveryTexelOnceWithItsSize)
{
    uint32_t calls = 0;
    float firstTexelSize = 0;
    const ImageResult result = makeFilledCube(4, 2, [&](const Vec3&, const Vec3& size) {
        if (calls++ == 0)
            firstTexelSize = size.x;
        return Color4{2.0f, -1.0f, NAN, 0.5f};  // stored clamped
    });
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(calls, 6u * (16 + 4));
    EXPECT_FLOAT_EQ(firstTexelSize, 0.5f);
    EXPECT_EQ(texelArgb(*result.image, 5, 1, 1, 1), 0x80FF0000u);

    EXPECT_FALSE(makeFilledCube(0, 1, [](const Vec3& d, const Vec3&) { return normalizationTexel(d); }));
}

}  // namespace
}  // namespace fendrel::image
