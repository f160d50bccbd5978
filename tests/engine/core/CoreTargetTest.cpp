// The Core's render targets on a real off-screen device, read back as
// pixels: the back buffer's letter-box and its bars cleared by BKClear, a
// switch to a render texture inside a scene and back, the slot table's
// limit, releasing the current target, and StretchRect.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/core/CoreOnDevice.h"

namespace {

using molvar::Core;
using molvar::test::CoreOnDevice;
using molvar::test::MismatchesIn;
namespace gfx = fendrel::gfx;

// The checks compare read-back pixels with these bare RGB values, while every clear and fill is
// given the colour with full alpha through Opaque.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr gfx::Color Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// Each expected viewport is a 16:10 picture centred on the back buffer: 1024 x 768 at 4:3 gives
// 1024 x (1024 * 10 / 16) = 640 rows, leaving (768 - 640) / 2 = 64 rows above and below; 1280 x
// 720 gives 720 * 16 / 10 = 1152 columns and (1280 - 1152) / 2 = 64 on each side; 320 x 200 is
// already 16:10, so there are no bars.
TEST(CoreTarget, TheBackBufferIsLetterBoxedToA16By10PictureAndBKClearClearsTheBars)
{
    struct Case {
        std::uint32_t width, height;
        float aspect;
        gfx::Viewport expected;
    };
    const Case cases[] = {
        {1024, 768, 4.0f / 3.0f, {0, 64, 1024, 640, 0.0f, 1.0f}},   // bars above and below
        {1280, 720, 16.0f / 9.0f, {64, 0, 1152, 720, 0.0f, 1.0f}},  // bars left and right
        {320, 200, 1.6f, {0, 0, 320, 200, 0.0f, 1.0f}},             // none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The third argument is the monitor aspect ratio handed to the Core, which is why the same
        // letter-box rule is tried on screens of different shapes.
        CoreOnDevice on(c.width, c.height, c.aspect);
        ASSERT_TRUE(on.Started()) << on.errors;
        const gfx::Viewport& v = on.core.GetViewport();
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
        EXPECT_EQ(v.minZ, 0.0f);
        EXPECT_EQ(v.maxZ, 1.0f);

        // The device draws into the letter-box only: a clear straight on the
        // device keeps the bars BKClear filled.
        ASSERT_EQ(on.core.BKClear(gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, Opaque(kRed), 1.0f),
                  gfx::Res::Ok);
        ASSERT_EQ(on.Device().Clear(0, nullptr, gfx::ClearFlags::Target, Opaque(kBlue), 1.0f, 0), gfx::Res::Ok);
        const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(on.core);
        ASSERT_EQ(pixels.size(), std::size_t(c.width) * c.height);
        // Both edges are exclusive. For 1024 x 768 they are right = 1024 and bottom = 704, so the
        // blue check covers rows 64 to 703.
        const std::uint32_t right = v.x + v.width, bottom = v.y + v.height;
        EXPECT_EQ(MismatchesIn(pixels, c.width, v.x, v.y, right, bottom, kBlue), 0);
        // The four strips are the full-width rows above and below the picture, then the columns
        // left and right of it within the picture's rows. A strip that is empty, as for 320 x 200,
        // adds no mismatches.
        const int redBars = MismatchesIn(pixels, c.width, 0, 0, c.width, v.y, kRed) +
                            MismatchesIn(pixels, c.width, 0, bottom, c.width, c.height, kRed) +
                            MismatchesIn(pixels, c.width, 0, v.y, v.x, bottom, kRed) +
                            MismatchesIn(pixels, c.width, right, v.y, c.width, bottom, kRed);
        EXPECT_EQ(redBars, 0);
        EXPECT_EQ(on.errors, "");
    }
}

TEST(CoreTarget, ASwitchInsideASceneDrawsIntoTheTextureAndThenIntoTheBackBufferAgain)
{
    constexpr std::uint32_t kWidth = 64, kHeight = 40, kEdge = 16;
    CoreOnDevice on(kWidth, kHeight);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    // The last argument asks for a depth surface, which is checked below. Slot 0 is the back
    // buffer, so a created slot is 1 or higher.
    const int slot = core.BKCreateRenderTargetSlot(kEdge, kEdge, true);
    ASSERT_GE(slot, 1);
    gfx::Texture* texture = core.GetTargetTexture(slot);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), gfx::Fmt::A8R8G8B8);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_NE(core.GetTargetSlot(slot)->m_pDepthSurface, nullptr);

    // Green is the clear colour for BKBeginRender(true) on the back buffer. Blue is set before the
    // switch, so the texture's clear at BKSetRenderTarget(slot, true) can be told apart from the
    // back buffer's.
    core.SetClearColor(Opaque(kGreen));
    ASSERT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
    core.SetClearColor(Opaque(kBlue));
    ASSERT_EQ(core.BKSetRenderTarget(slot, true), gfx::Res::Ok);
    EXPECT_TRUE(core.IsInScene());
    EXPECT_EQ(core.GetCurrentTargetIndex(), slot);
    // Inside a texture the viewport is the texture's full 16 x 16, with no letter-box.
    EXPECT_EQ(core.GetViewport().width, kEdge);
    EXPECT_EQ(core.GetViewport().height, kEdge);
    ASSERT_EQ(molvar::test::FillRect(core, 0, 0, 8, 8, Opaque(kRed)), gfx::Res::Ok);
    EXPECT_EQ(core.BKSetRenderTarget(slot, true), gfx::Res::Ok) << "already current: nothing, not even the clear";

    // false asks for no clear, so the back buffer keeps its green from BeginRender everywhere
    // outside the red 4 x 4 drawn next.
    ASSERT_EQ(core.BKSetRenderTarget(0, false), gfx::Res::Ok);
    EXPECT_TRUE(core.IsInScene());
    EXPECT_EQ(core.GetCurrentTargetIndex(), 0);
    EXPECT_EQ(core.GetViewport().width, kWidth);
    ASSERT_EQ(molvar::test::FillRect(core, 0, 0, 4, 4, Opaque(kRed)), gfx::Res::Ok);
    core.BKEndRender(nullptr, false);

    // Both targets are read after BKEndRender, once the scene's drawing is finished.
    const std::vector<std::uint32_t> target = molvar::test::ReadTexture(core, texture);
    ASSERT_EQ(target.size(), std::size_t(kEdge) * kEdge);
    EXPECT_EQ(MismatchesIn(target, kEdge, 0, 0, 8, 8, kRed), 0);
    EXPECT_EQ(MismatchesIn(target, kEdge, 8, 0, kEdge, kEdge, kBlue), 0) << "cleared at the switch";
    EXPECT_EQ(MismatchesIn(target, kEdge, 0, 8, 8, kEdge, kBlue), 0);
    const std::vector<std::uint32_t> back = molvar::test::ReadBackBuffer(core);
    ASSERT_EQ(back.size(), std::size_t(kWidth) * kHeight);
    EXPECT_EQ(MismatchesIn(back, kWidth, 0, 0, 4, 4, kRed), 0);
    EXPECT_EQ(MismatchesIn(back, kWidth, 4, 0, kWidth, kHeight, kGreen), 0) << "not cleared by the way back";
    EXPECT_EQ(on.errors, "");
}

TEST(CoreTarget, NinetyNineRenderTexturesFitAndAHundredthDoesNot)
{
    CoreOnDevice on(64, 40);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    // Slot 0 is the back buffer, so slots 1 to kTargetSlotCount - 1 are handed out in order. The
    // depth flag alternates between creations, so both kinds take up slots.
    for (int expected = 1; expected < Core::kTargetSlotCount; ++expected)
        ASSERT_EQ(core.BKCreateRenderTargetSlot(4, 4, expected % 2 == 0), expected);
    // With every slot in use, creation returns -1 and leaves a failed result in GetLastResult.
    EXPECT_EQ(core.BKCreateRenderTargetSlot(4, 4, false), -1);
    EXPECT_TRUE(gfx::Failed(core.GetLastResult()));

    // A freed slot is taken again; slot 0 and empty slots are not released.
    core.BKReleaseRenderTargetSlot(42);
    EXPECT_EQ(core.GetTargetSlot(42), nullptr);
    // Each of these calls must do nothing: 42 is already empty, slot 0 holds the back buffer, and
    // kTargetSlotCount is one past the table.
    core.BKReleaseRenderTargetSlot(42);
    core.BKReleaseRenderTargetSlot(0);
    core.BKReleaseRenderTargetSlot(Core::kTargetSlotCount);
    EXPECT_NE(core.GetBackBuffer(), nullptr);
    // The freed slot is reused even for a different size and depth flag.
    EXPECT_EQ(core.BKCreateRenderTargetSlot(8, 8, true), 42);
    EXPECT_EQ(on.errors, "");
}

TEST(CoreTarget, ReleasingTheCurrentTargetMakesTheBackBufferCurrentAndForgetsItsTexture)
{
    CoreOnDevice on(64, 40, 4.0f / 3.0f);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    const int slot = core.BKCreateRenderTargetSlot(8, 8, false);
    ASSERT_GE(slot, 1);
    // The texture is bound to stage 0 before the release, so the release has to clear the state
    // cache's record of it.
    ASSERT_EQ(core.SetTexture(0, core.GetTargetTexture(slot)), gfx::Res::Ok);
    ASSERT_EQ(core.BKBeginRender(false), gfx::Res::Ok);
    ASSERT_EQ(core.BKSetRenderTarget(slot, false), gfx::Res::Ok);
    // Releasing the slot that is current inside a scene falls back to slot 0. The viewport is
    // letter-boxed again for 64 x 40 at 4:3, and the scene stays open.
    core.BKReleaseRenderTargetSlot(slot);
    EXPECT_EQ(core.GetCurrentTargetIndex(), 0);
    EXPECT_EQ(core.GetCurrentTarget(), core.GetBackBuffer());
    EXPECT_EQ(core.GetViewport().height, Core::LetterBox(64, 40, 4.0f / 3.0f).height);
    EXPECT_TRUE(core.IsInScene());
    core.BKEndRender(nullptr, false);

    // The stage held the texture: the cache forgot it, so a set of any
    // texture (one at the freed address too) reaches the device.
    const std::uint64_t sent = core.GetStateCacheStats().m_uTexturesSent;
    const int again = core.BKCreateRenderTargetSlot(8, 8, false);
    ASSERT_EQ(core.SetTexture(0, core.GetTargetTexture(again)), gfx::Res::Ok);
    EXPECT_EQ(core.GetStateCacheStats().m_uTexturesSent, sent + 1);

    // Here slot + 1 was never created, because the recreated slot took the lowest free index.
    // Setting it as target is rejected with InvalidArg and logged as an empty slot.
    EXPECT_EQ(core.BKSetRenderTarget(slot + 1, false), gfx::Res::InvalidArg);
    EXPECT_NE(on.errors.find("[molvar][core]: Render target slot " + std::to_string(slot + 1) + " is empty"),
              std::string::npos)
        << on.errors;
}

TEST(CoreTarget, StretchRectCopiesOntoTheWholeDestinationOrLogsItsFailure)
{
    constexpr std::uint32_t kWidth = 32, kHeight = 20;
    CoreOnDevice on(kWidth, kHeight);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    const int slot = core.BKCreateRenderTargetSlot(8, 8, false);
    ASSERT_GE(slot, 1);
    // This target is set outside any scene; a clear and a fill work there too.
    ASSERT_EQ(core.BKSetRenderTarget(slot, false), gfx::Res::Ok);
    ASSERT_EQ(core.BKClear(gfx::ClearFlags::Target, Opaque(kRed), 1.0f), gfx::Res::Ok);
    ASSERT_EQ(molvar::test::FillRect(core, 0, 0, 4, 8, Opaque(kBlue)), gfx::Res::Ok);
    gfx::Surface* level = nullptr;
    // GetSurfaceLevel hands back a reference, which levelRef releases at the end of the test.
    ASSERT_EQ(core.GetTargetTexture(slot)->GetSurfaceLevel(0, &level), gfx::Res::Ok);
    gfx::Ref<gfx::Surface> levelRef(level);

    // Red, a texel away from the blue half (the filter reads neighbours),
    // stretched over the whole back buffer.
    const gfx::Rect red{5, 0, 8, 8};
    ASSERT_EQ(core.BKStretchRect(level, &red, core.GetBackBuffer()->m_pColorSurface), gfx::Res::Ok);
    const std::vector<std::uint32_t> back = molvar::test::ReadBackBuffer(core);
    EXPECT_EQ(MismatchesIn(back, kWidth, 0, 0, kWidth, kHeight, kRed), 0);
    EXPECT_EQ(on.errors, "");

    // A null source must fail and write the blit failure line to the error log.
    EXPECT_TRUE(gfx::Failed(core.BKStretchRect(nullptr, nullptr, level)));
    EXPECT_NE(on.errors.find("[molvar][core]: Surface blit via stretch rect failed.\r\n"), std::string::npos)
        << on.errors;
}

}  // namespace
