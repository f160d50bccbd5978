// The font's sizes and glyph layout, without a device: pixel heights, face
// files, the texture that grows until the glyphs fit and the face that
// shrinks when they need more than the largest texture.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "bkcode/common/BKException.h"
#include "engine/elements/Font.h"
#include "platform/font/FontEngine.h"

namespace {

using molvar::Font;

TEST(FontSize, PixelHeightIsARoundedMultiplyDivide)
{
    struct Case {
        int height;
        float scale;
        int pixels;
    } cases[] = {
        {12, 1.0f, 16},        // the engine font on a 768-line mode
        {10, 1.0f, 13},        // 13.33
        {7, 1.0f, 9},          // 9.33
        {3, 0.625f, 3},        // 3 x 60 / 72 = 2.5 rounds up
        {-3, 0.625f, -3},      // and away from zero below it
        {100, 0.5f, 67},       // 66.67
        {1, 0.001f, 0},        // int(0.096) = 0
        {INT_MAX, 1.0f, -1},   // does not fit an int
        {12, NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Font::PixelHeight(c.height, c.scale), c.pixels) << c.height << " at " << c.scale;
}

TEST(FontFace, NamesMapToTheMetricCompatibleFamilies)
{
    struct Case {
        const char* face;
        bool bold, italic;
        const char* file;
    } cases[] = {
        {"Arial", false, false, "LiberationSans-Regular.ttf"},
        {"helvetica", true, false, "LiberationSans-Bold.ttf"},
        {"Comic Sans MS", false, true, "LiberationSans-Italic.ttf"},
        {"Times New Roman", true, true, "LiberationSerif-BoldItalic.ttf"},
        {"Courier New", false, false, "LiberationMono-Regular.ttf"},
        {"COURIER", true, false, "LiberationMono-Bold.ttf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fendrel::font::FontFileName(c.face, c.bold, c.italic), c.file) << c.face;

    std::string error;
    fendrel::font::FontRequest request{"Arial", 0, false, false, false};
    EXPECT_EQ(fendrel::font::Font::Create(request, error), nullptr);
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
    request.pixelHeight = 20;
    request.bold = true;
    auto bold = fendrel::font::Font::Create(request, error);
    ASSERT_NE(bold, nullptr) << error;
    EXPECT_NE(bold->GetFilePath().find("LiberationSans-Bold.ttf"), std::string::npos);
    // A text-extent height is the cell: more than the character height.
    EXPECT_GT(bold->Measure('x').height, 20);
    EXPECT_EQ(bold->Measure('x').height, bold->Measure('W').height);
    EXPECT_GT(bold->Measure('W').width, bold->Measure('i').width);
}

// Every glyph inside the texture, in reading order, none overlapping the next.
void ExpectSaneGlyphs(const Font::GlyphTable& glyphs)
{
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Font::Glyph& g = glyphs[i];
        EXPECT_GE(g.left, 0.0f) << i;
        EXPECT_LE(g.bottom, 1.0f) << i;
        EXPECT_LT(g.left, g.right) << i;
        EXPECT_LT(g.top, g.bottom) << i;
        if (i > 0 && glyphs[i - 1].top == g.top) {
            EXPECT_LE(glyphs[i - 1].right, g.left + 1e-6f) << i;
        }
    }
}

TEST(FontLayout, TextureDoublesUntilTheGlyphsFit)
{
    for (int height : {8, 12, 40, 90}) {
        const Font::Layout layout = Font::PlanTexture("Arial", height, 0, 1.0f, 16384);
        ASSERT_TRUE(layout.face);
        const std::uint32_t size = layout.textureSize;
        EXPECT_GE(size, 128u);
        EXPECT_EQ(size & (size - 1), 0u) << "a power of two";
        EXPECT_EQ(layout.scale, 1.0f);
        EXPECT_EQ(layout.face->GetRequest().pixelHeight, Font::PixelHeight(height, 1.0f));
        EXPECT_EQ(layout.spacing, static_cast<int>(std::ceil(0.3 * layout.face->Measure('x').height)));
        Font::GlyphTable glyphs{};
        int spacing = 0;
        EXPECT_TRUE(Font::LayoutGlyphs(*layout.face, size, spacing, glyphs, nullptr));
        if (size > 128) {
            EXPECT_FALSE(Font::LayoutGlyphs(*layout.face, size / 2, spacing, glyphs, nullptr)) << height;
        }
        ExpectSaneGlyphs(layout.glyphs);
    }
}

TEST(FontLayout, GlyphsNeedingMoreThanTheLargestTextureShrinkTheFace)
{
    const Font::Layout full = Font::PlanTexture("Arial", 90, 0, 1.0f, 16384);
    ASSERT_GT(full.textureSize, 256u);
    const Font::Layout shrunk = Font::PlanTexture("Arial", 90, 0, 1.0f, 256);
    EXPECT_EQ(shrunk.textureSize, 256u);
    // The first try is largest / needed, then 0.9 times smaller until it fits.
    const float first = 256.0f / static_cast<float>(full.textureSize);
    const double steps = std::log(shrunk.scale / first) / std::log(0.9);
    EXPECT_NEAR(steps, std::round(steps), 1e-3);
    EXPECT_GE(std::round(steps), 0.0);
    EXPECT_LT(shrunk.face->GetRequest().pixelHeight, full.face->GetRequest().pixelHeight);
    ExpectSaneGlyphs(shrunk.glyphs);
    if (steps >= 0.5) {
        // One step less would not have fitted.
        std::string error;
        fendrel::font::FontRequest bigger{"Arial", Font::PixelHeight(90, shrunk.scale / 0.9f), false, false, false};
        auto face = fendrel::font::Font::Create(bigger, error);
        ASSERT_NE(face, nullptr) << error;
        Font::GlyphTable glyphs{};
        int spacing = 0;
        EXPECT_FALSE(Font::LayoutGlyphs(*face, 256, spacing, glyphs, nullptr));
    }

    // No texture at all: the face shrinks to nothing and creation fails
    // instead of looping.
    try {
        Font::PlanTexture("Arial", 12, 0, 1.0f, 0);
        ADD_FAILURE() << "no exception";
    } catch (const Brakko::Data::Exceptions::CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Initialization of Font failed.");
    }
    try {
        Font::PlanTexture("Arial", 0, 0, 1.0f, 16384);
        ADD_FAILURE() << "no exception";
    } catch (const Brakko::Data::Exceptions::CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Initialization of molvar::Font failed.");
    }
}

}  // namespace
