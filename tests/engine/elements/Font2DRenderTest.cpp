// Text drawn by Font2D on the off-screen device, read back from the back
// buffer; the glyphs themselves against golden images (tests/goldens/elements/).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/elements/Font.h"
#include "bkcode/common/BKException.h"
#include "engine/core/Material.h"
#include "engine/core/ShaderStage.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/TextureTestSupport.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/support/GoldenImage.h"

namespace {

namespace gfx = fendrel::gfx;
using fendrel::gfx::test::Frame;
using fendrel::test::MatchesGolden;

constexpr std::uint32_t kBackground = 0xFF203040u;

class Font2DTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kWidth = 160, kHeight = 80;

    // The font draws through the engine's Core, on an off-screen device
    // without letter-box bars.
    void SetUp() override
    {
        capture = std::make_unique<FoundationTest::ErrorLogCapture>(&errors);
        core = std::make_unique<molvar::test::SingletonCoreOnDevice>(kWidth, kHeight, 1.6f);
        ASSERT_TRUE(core->Started()) << errors;
        device = molvar::Core::Instance().GetDevice();
        font = std::make_unique<molvar::Font2D>(device);
        font->Init("Arial", 12, 0, 1.0f, 0);
        ASSERT_TRUE(font->IsInitialised());
        Clear();
    }

    void TearDown() override
    {
        font.reset();
        core.reset();
        capture.reset();
    }

    void Clear() { device->Clear(0, nullptr, gfx::ClearFlags::Target, kBackground, 1.0f, 0); }

    Frame Read()
    {
        Frame f;
        gfx::Surface* back = nullptr;
        device->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &back);
        gfx::Surface* mem = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem, &mem),
                  gfx::Res::Ok);
        EXPECT_EQ(device->GetRenderTargetData(back, mem), gfx::Res::Ok);
        gfx::LockedRect lr{};
        EXPECT_EQ(mem->LockRect(&lr, nullptr, gfx::Lock::ReadOnly), gfx::Res::Ok);
        f.width = kWidth;
        f.height = kHeight;
        f.argb.resize(size_t(kWidth) * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(&f.argb[size_t(y) * kWidth], static_cast<std::uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                        kWidth * 4);
        mem->UnlockRect();
        mem->Release();
        back->Release();
        return f;
    }

    Frame Draw(float x, float y, const std::string& text, std::uint32_t flags = 0)
    {
        Clear();
        EXPECT_TRUE(font->DrawText(x, y, text, flags)) << text;
        return Read();
    }

    // Pixels that differ from the background, as a box (empty: left > right).
    struct Box {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        bool Empty() const { return right < left; }
    };
    static Box Ink(const Frame& f, int top = 0, int bottom = int(kHeight))
    {
        Box box;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < int(f.width); ++x)
                if ((f.At(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF)) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
        return box;
    }

    // The frame, or the part of it at (x, y) of size w x h, as a golden picture.
    static fendrel::test::RgbaImage Picture(const Frame& f)
    {
        return fendrel::test::RgbaFromArgb(f.argb.data(), f.width, f.height, f.width, false);
    }
    static fendrel::test::RgbaImage Picture(const Frame& f, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                            std::uint32_t h)
    {
        return fendrel::test::Crop(Picture(f), x, y, w, h);
    }

    int LineHeight() const
    {
        const molvar::Font::Glyph& blank = font->GetGlyph(' ');
        return int((blank.bottom - blank.top) * float(font->GetTextureHeight()) + 0.5f);
    }

    std::string errors;
    std::unique_ptr<FoundationTest::ErrorLogCapture> capture;
    std::unique_ptr<molvar::test::SingletonCoreOnDevice> core;
    gfx::Device* device = nullptr;
    std::unique_ptr<molvar::Font2D> font;
};

TEST_F(Font2DTest, TextShowsWhereDrawnAndItsTransparentTexelsKeepTheBackground)
{
    const Frame f = Draw(30, 20, "Hx");
    const Box ink = Ink(f);
    ASSERT_FALSE(ink.Empty()) << "nothing drawn";
    // Inside the text's cells, after the leading spacing.
    EXPECT_GE(ink.left, 30 + font->GetSpacing() - 1);
    EXPECT_GE(ink.top, 20);
    EXPECT_LT(ink.bottom, 20 + LineHeight());
    EXPECT_LT(ink.right, 30 + 40);
    // Full coverage is the font colour, white; no cell is painted as a box.
    bool white = false;
    for (int y = ink.top; y <= ink.bottom; ++y)
        for (int x = ink.left; x <= ink.right; ++x)
            white = white || fendrel::gfx::test::Near(f.At(x, y) | 0xFF000000u, 0xFFFFFFFFu, 24);
    EXPECT_TRUE(white);
    EXPECT_TRUE(fendrel::gfx::test::PixelNear(f, 30, 20, kBackground, 0, true));
    EXPECT_TRUE(fendrel::gfx::test::PixelNear(f, ink.right, 20, kBackground, 0, true)) << "above the x";

    // The colour modulates the glyphs.
    font->SetColor({1.0f, 0.0f, 0.0f, 1.0f});
    const Frame red = Draw(30, 20, "Hx");
    font->SetColor({1.0f, 1.0f, 1.0f, 1.0f});
    for (std::uint32_t pixel : red.argb) {
        EXPECT_LE(fendrel::gfx::test::Channel(pixel, 8), 0x30);
        EXPECT_LE(fendrel::gfx::test::Channel(pixel, 0), 0x40);
    }
    EXPECT_EQ(Ink(red).left, ink.left);
    EXPECT_TRUE(MatchesGolden("elements/font-hx-red", Picture(red, 24, 16, 64, 32)));
}

// The text pass's states go through the Core's cache: what the Core sets
// after the text reaches the device, even a value it had sent before.
TEST_F(Font2DTest, TheTextPassLeavesTheCoresCacheInStepWithTheDevice)
{
    molvar::Core& c = molvar::Core::Instance();
    c.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    c.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    ASSERT_EQ(c.BKFlushStates(), gfx::Res::Ok);
    ASSERT_TRUE(font->DrawText(10, 10, "Hx", 0));
    c.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    c.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    ASSERT_EQ(c.BKFlushStates(), gfx::Res::Ok);
    std::uint32_t zEnable = 0, cull = 0;
    device->GetRenderState(gfx::RS::ZEnable, &zEnable);
    device->GetRenderState(gfx::RS::CullMode, &cull);
    EXPECT_EQ(zEnable, gfx::ZBuffer::True);
    EXPECT_EQ(cull, gfx::Cull::None);

    // Without the Core's device a font cannot be made and draws nothing.
    molvar::Font2D elsewhere(nullptr);
    EXPECT_THROW(elsewhere.Init("Arial", 12, 0, 1.0f, 0), Brakko::Data::Exceptions::CBKException);
    EXPECT_FALSE(elsewhere.DrawText(10, 10, "Hx", 0));
}

TEST_F(Font2DTest, LineFeedStartsANewLineAtTheStartingX)
{
    const Frame twoLines = Draw(40, 5, "Hi\nHi");
    Clear();
    font->DrawText(40, 5, "Hi", 0);
    font->DrawText(40, 5 + float(LineHeight()), "Hi", 0);
    const Frame separately = Read();
    EXPECT_EQ(twoLines.argb, separately.argb);
    const Box first = Ink(twoLines, 0, 5 + LineHeight()), second = Ink(twoLines, 5 + LineHeight(), kHeight);
    ASSERT_FALSE(second.Empty());
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(second.top - first.top, LineHeight());
}

TEST_F(Font2DTest, OnlyTextThatFitsTheVertexBufferIsDrawnAndUnknownCharactersAreSkipped)
{
    // 2047 glyphs need 12282 vertices, the most one draw takes; blanks and
    // line feeds need none.
    const std::string most = std::string(2047, 'H') + "  \n";
    EXPECT_EQ(molvar::Font2D::CountVertices(most), molvar::Font::kMaxTextVertices);
    Clear();
    EXPECT_TRUE(font->DrawText(0, 0, most, 0));
    EXPECT_FALSE(Ink(Read()).Empty());
    Clear();
    EXPECT_FALSE(font->DrawText(0, 0, most + "H", 0));
    EXPECT_TRUE(Ink(Read()).Empty()) << "a text too long for the buffer is not drawn at all";

    // Characters without a glyph (controls, bytes above 126) are skipped.
    EXPECT_EQ(Draw(10, 10, "H\xE9\x01\x7F" "x").argb, Draw(10, 10, "Hx").argb);
}

TEST_F(Font2DTest, LinearFlagFiltersOnlyBetweenTexels)
{
    // On whole pixels every pixel centre meets a texel centre: both filters
    // agree. Half a pixel off, linear filtering blends neighbours.
    const Frame pointWhole = Draw(20, 20, "Wx"), linearWhole = Draw(20, 20, "Wx", molvar::FontDraw::Linear);
    for (size_t i = 0; i < pointWhole.argb.size(); ++i)
        ASSERT_TRUE(fendrel::gfx::test::Near(pointWhole.argb[i], linearWhole.argb[i], 2)) << i;
    const Frame pointHalf = Draw(20.5f, 20.5f, "Wx"), linearHalf = Draw(20.5f, 20.5f, "Wx", molvar::FontDraw::Linear);
    size_t differing = 0;
    for (size_t i = 0; i < pointHalf.argb.size(); ++i)
        differing += fendrel::gfx::test::Near(pointHalf.argb[i], linearHalf.argb[i], 8) ? 0 : 1;
    EXPECT_GT(differing, 10u);
    EXPECT_TRUE(MatchesGolden("elements/font-wx-linear-half-pixel", Picture(linearHalf, 12, 16, 64, 32)));
}

// Every printable character, a dozen to a line, against golden images: a glyph
// cut from the wrong cell of the font texture, or placed or advanced wrongly,
// shows here where the boxes and probes above cannot see it. Glyphs on whole
// pixels copy their texels exactly, so no pixel may go beyond the channel
// tolerance: a full stop moved by one pixel changes only a few.
TEST_F(Font2DTest, EveryCharacterMatchesTheGoldenImages)
{
    for (int first : {molvar::Font::kFirstChar, molvar::Font::kFirstChar + 48}) {
        const int last = std::min(first + 47, molvar::Font::kLastChar);
        std::string text;
        for (int c = first; c <= last; ++c)
            text += (c - first) % 12 == 11 && c != last ? std::string{char(c), '\n'} : std::string{char(c)};
        const Frame f = Draw(4, 4, text);
        EXPECT_TRUE(MatchesGolden("elements/font-characters-" + std::to_string(first) + "-" + std::to_string(last),
                                  Picture(f), {fendrel::test::kGoldenChannelTolerance, 0.0}));
    }
}

}  // namespace

// The font's own material: stage 1 binds the glyph texture, which the
// texture manager holds under the font's texture name; a new Init replaces
// the texture there and the stage binds the new one.
TEST_F(Font2DTest, ItsMaterialsStageOneBindsTheGlyphTextureTheManagerHolds)
{
    molvar::Material* material = font->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(std::string(material->GetName().c_str()),
              "<Molvar_Font_Material_" + std::to_string(font->GetSerial()) + ">");
    EXPECT_TRUE(material->GetAlphaBlending());
    const molvar::ShaderStage* stage = material->GetStage(1);
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->GetLayerCount(), 1);
    EXPECT_FALSE(stage->HasShader());
    const molvar::StageLayer& layer = stage->Layer(0);
    EXPECT_EQ(std::string(layer.m_CTextureName.c_str()), font->GetTextureName());
    for (const molvar::StageOps* ops : {&layer.m_CColor, &layer.m_CAlpha}) {
        EXPECT_EQ(ops->m_dwOperation, gfx::TOP::Modulate);
        EXPECT_EQ(ops->m_dwArg1, gfx::TA::Diffuse);
        EXPECT_EQ(ops->m_dwArg2, gfx::TA::Texture);
    }
    molvar::TextureManager& textures = molvar::TextureManager::Instance();
    auto* registered = dynamic_cast<molvar::Texture*>(textures.Find(font->GetTextureName().c_str()));
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->GetTexture(), font->GetTexture());
    EXPECT_EQ(registered->GetFormat(), gfx::Fmt::A4R4G4B4);
    EXPECT_EQ(layer.m_pTexture, registered);

    font->Init("Arial", 20, 0, 1.0f, 0);
    auto* replacement = dynamic_cast<molvar::Texture*>(textures.Find(font->GetTextureName().c_str()));
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, registered);
    EXPECT_EQ(textures.GetRetiredCount(), 1u);
    EXPECT_EQ(material->GetStage(1), stage);
    EXPECT_EQ(stage->GetNamedLayerCount(), 1);
    EXPECT_EQ(stage->Layer(0).m_pTexture, replacement);
    EXPECT_FALSE(Ink(Draw(10, 10, "Hx")).Empty());

    const std::string name = font->GetTextureName();
    font.reset();
    EXPECT_TRUE(textures.Contains(name.c_str())) << "the texture stays the manager's";
    EXPECT_EQ(errors, "");
}
