// The engine started off screen on the real graphics system the way the
// player starts it: BKPREINIT, the choice for four samples at the -dim size,
// the windowed half (no display to switch), the aspect ratio, the device.
// The back buffer has the size asked for and shows what a frame clears it to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Engine.h"
#include "platform/gfx/Device.h"
#include "tests/engine/core/CoreOnDevice.h"

namespace {

namespace gfx = fendrel::gfx;

// How many pixels differ from the colour.
int Mismatches(const std::vector<std::uint32_t>& pixels, std::uint32_t rgb)
{
    int count = 0;
    for (std::uint32_t p : pixels)
        count += p != rgb;
    return count;
}

TEST(HeadlessEngine, StartsLikeThePlayerWithABackBufferOfTheSizeAskedFor)
{
    struct Case {
        std::uint32_t width, height;
    };
    // 200 x 150 is below the smallest display mode the engine lists.
    const Case cases[] = {{1024, 768}, {200, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        molvar::Engine engine;
        std::string error;
        ASSERT_TRUE(engine.Enumerate(true, int(c.width), int(c.height), error)) << error;
        molvar::DisplaySettings settings;
        ASSERT_TRUE(molvar::ChooseInitialSettingsForSamples(engine.GetEnumerator(), 4, c.width, c.height, &settings));
        settings.m_bWindowed = true;
        settings.m_fMonitorAspectRatio = 16.0f / 10.0f;
        molvar::Core& core = molvar::Core::Instance();
        core.SetMonitorAspectRatio(settings.m_fMonitorAspectRatio);
        ASSERT_TRUE(engine.Init(nullptr, settings));

        const molvar::TargetSlot* backBuffer = core.GetBackBuffer();
        ASSERT_NE(backBuffer, nullptr);
        EXPECT_EQ(backBuffer->m_dwWidth, c.width);
        EXPECT_EQ(backBuffer->m_dwHeight, c.height);
        EXPECT_TRUE(backBuffer->m_bHasStencil) << "the player's depth-stencil format is D24S8";
        EXPECT_EQ(engine.GetBackBufferWidth(), int(c.width));
        EXPECT_EQ(engine.GetBackBufferHeight(), int(c.height));
        EXPECT_EQ(core.GetVertexProcessing(), molvar::EVertexProcessing::eHardware);
        EXPECT_FLOAT_EQ(core.GetMonitorAspectRatio(), 1.6f);
        EXPECT_EQ(engine.GetRefreshRate(), 60);
        EXPECT_TRUE(engine.HasFont());

        // A frame on the back buffer with the depth-stencil surface the Core gave it.
        gfx::Device& device = *engine.GetDevice();
        engine.BeginFrame();
        device.Clear(0, nullptr, gfx::ClearFlags::Target, gfx::MakeArgb(255, 0x20, 0x80, 0xC0), 1.0f, 0);
        engine.EndFrame();
        const std::vector<std::uint32_t> frame = molvar::test::ReadBackBuffer(core);
        ASSERT_EQ(frame.size(), std::size_t(c.width) * c.height);
        EXPECT_EQ(Mismatches(frame, 0x2080C0), 0);
        engine.Present();
    }
    EXPECT_EQ(molvar::Core::Instance().GetDevice(), nullptr) << "each engine tears the Core down";
}

}  // namespace
