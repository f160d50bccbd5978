// Mip chains (box filter, requested counts) and cube-map fills.
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cmath>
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
