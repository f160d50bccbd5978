// The enumeration and the initial choice on the real graphics system off
// screen, through the forwarding display system, down to a device created
// with the chosen settings of either half.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/DisplayEnumerator.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/DisplaySystem.h"
#include "platform/gfx/Device.h"

namespace {

using molvar::DisplayEnumerator;
using molvar::DisplaySettings;
namespace gfx = fendrel::gfx;

// For each size this builds a headless system with one adapter and enumerates it with the player's
// thresholds. It then chooses initial settings and creates a device from each half of those
// settings. The back buffer must have the chosen size, and multisampling only in the windowed
// half.
TEST(HeadlessDisplay, OneAdapterAndASettingThatCreatesADeviceAtAnySize)
{
    struct Case {
        std::uint32_t width, height, multiSample;
        // Below the smallest listed mode, fullscreen falls back to 640 x 480.
        std::uint32_t fullscreenWidth, fullscreenHeight;
    };
    // The first case keeps 1024 x 768 and four samples in both halves. The second, at 200 x 150,
    // asks for no multisampling and gets 640 x 480 when fullscreen.
    const Case cases[] = {{1024, 768, 4, 1024, 768}, {200, 150, gfx::MultiSample::None, 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto system = gfx::System::Create(gfx::Backend::Headless, c.width, c.height);
        ASSERT_TRUE(system);
        molvar::GfxDisplaySystem display(*system);
        DisplayEnumerator enumerator(&display);
        // The thresholds must be set before Enumerate for them to shape the listed modes.
        enumerator.GetThresholds() = DisplayEnumerator::Thresholds::ForPlayer();
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        ASSERT_EQ(enumerator.GetAdapterInfos().GetSize(), 1u);

        DisplaySettings settings;
        ASSERT_TRUE(molvar::ChooseInitialSettings(enumerator, c.multiSample, c.width, c.height, &settings));
        EXPECT_EQ(settings.m_CWindowed.m_CDisplayMode.width, c.width);
        EXPECT_EQ(settings.m_CWindowed.m_CDisplayMode.refreshRate, 60u);
        EXPECT_EQ(settings.m_CFullscreen.m_CDisplayMode.width, c.fullscreenWidth);
        EXPECT_EQ(settings.m_CFullscreen.m_CDisplayMode.height, c.fullscreenHeight);

        for (bool windowed : {true, false}) {
            SCOPED_TRACE(windowed ? "windowed" : "fullscreen");
            settings.m_bWindowed = windowed;
            // m_bWindowed decides which half of settings the present parameters are built from.
            gfx::PresentParameters params = molvar::BuildPresentParameters(settings, nullptr);
            gfx::Device* device = nullptr;
            ASSERT_EQ(display.CreateDevice(0, gfx::DeviceType::Hal, gfx::CreateFlags::HardwareVertexProcessing, &params,
                                           &device),
                      gfx::Res::Ok);
            // owned releases the device at the end of each iteration, before the next half creates
            // its own.
            gfx::Ref<gfx::Device> owned(device);
            gfx::Surface* backBuffer = nullptr;
            ASSERT_EQ(device->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &backBuffer), gfx::Res::Ok);
            gfx::Ref<gfx::Surface> ownedBackBuffer(backBuffer);
            gfx::SurfaceDesc desc{};
            ASSERT_EQ(backBuffer->GetDesc(&desc), gfx::Res::Ok);
            EXPECT_EQ(desc.width, windowed ? c.width : c.fullscreenWidth);
            EXPECT_EQ(desc.height, windowed ? c.height : c.fullscreenHeight);
            // Even in the four-sample case, the fullscreen half's back buffer has no
            // multisampling.
            EXPECT_EQ(desc.multiSampleType, windowed ? c.multiSample : gfx::MultiSample::None);
        }
    }
}

}  // namespace
