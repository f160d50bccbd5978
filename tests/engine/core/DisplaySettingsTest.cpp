// The initial choice of display settings on made-up displays (the windowed
// half, the fullscreen half and its mode) and the presentation parameters
// built from them.
#include "engine/core/DisplaySettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/DisplayEnumerator.h"
#include "tests/engine/core/FakeDisplaySystem.h"

namespace {

using molvar::DisplayEnumerator;
using molvar::DisplaySettings;
using molvar::VertexProcessingType;
using molvar::test::FakeDisplaySystem;
using molvar::test::Text;
namespace gfx = fendrel::gfx;
namespace Fmt = gfx::Fmt;
namespace PI = gfx::PresentInterval;
using Thresholds = DisplayEnumerator::Thresholds;
using Arrange = std::function<void(FakeDisplaySystem&, Thresholds&)>;

// Enumerates the fake with the given thresholds and makes the initial choice.
struct Chosen {
    // The members are declared in this order so that system exists before the enumerator takes its
    // address. The enumerator points at this object's own system.
    FakeDisplaySystem system;
    DisplayEnumerator enumerator{&system};
    DisplaySettings settings;
    // Stays false until the constructor records the result of ChooseInitialSettings.
    bool ok = false;

    // Runs the setup first, then assigns the thresholds, enumerates, and finally chooses. This is
    // the order the enumerator needs, since thresholds are read during Enumerate.
    Chosen(const Arrange& setup, std::uint32_t multiSample, std::uint32_t width, std::uint32_t height)
    {
        Thresholds thresholds = Thresholds::ForPlayer();
        setup(system, thresholds);
        enumerator.GetThresholds() = thresholds;
        EXPECT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        ok = molvar::ChooseInitialSettings(enumerator, multiSample, width, height, &settings);
    }
};

TEST(ChooseInitialSettings, WindowedHalfRunsOnTheDesktopFormatWithTheRequestedMultisampling)
{
    struct Case {
        const char* name;
        Arrange setup;
        std::uint32_t multiSample;
        bool ok;
        // Expected when ok:
        std::uint32_t adapterFormat = 0, backBufferFormat = 0, quality = 0, depthStencil = 0;
    };
    // The expected-format fields stay 0 in failing cases, because the loop skips them there.
    const Case cases[] = {
        // The back buffer on the desktop's format wins over the A8R8G8B8 tried first.
        {"no multisampling", [](auto&, auto&) {}, 0, true, Fmt::X8R8G8B8, Fmt::X8R8G8B8, 0, Fmt::D24S8},
        {"four samples at their highest quality", [](auto&, auto&) {}, 4, true, Fmt::X8R8G8B8, Fmt::X8R8G8B8, 2,
         Fmt::D24S8},
        {"a type the device does not offer", [](auto&, auto&) {}, 8, false},
        // Fullscreen would not even use it, yet the choice fails.
        {"a type the only depth-stencil format conflicts with",
         [](auto& s, auto&) {
             // D24S8 is the only depth-stencil format. Once it conflicts with four samples, the
             // windowed half has no valid pairing and the whole choice fails.
             s.adapters[0].devices[0].conflicts = {{Fmt::D24S8, 4}};
         },
         4, false},
        {"a quality count of zero", [](auto& s, auto&) { s.adapters[0].devices[0].multiSamples[2] = 0; }, 2, true,
         Fmt::X8R8G8B8, Fmt::X8R8G8B8, 0, Fmt::D24S8},
        // Windowed combos exist on both formats here; only the desktop's counts.
        {"a 16-bit desktop",
         [](auto& s, auto& t) {
             // Five bits per channel admits the 16-bit formats. windowedOnDesktopOnly false makes
             // the fake offer windowed combos off the desktop format too, and the expected back
             // buffer then differs from the adapter format.
             t.m_dwMinColorChannelBits = 5;
             s.adapters[0].desktop = {1024, 768, 60, Fmt::R5G6B5};
             s.adapters[0].modes.push_back({1024, 768, 60, Fmt::R5G6B5});
             s.adapters[0].devices[0].windowedOnDesktopOnly = false;
         },
         0, true, Fmt::R5G6B5, Fmt::A8R8G8B8, 0, Fmt::D24S8},
        {"no depth buffer: nothing to conflict with",
         [](auto& s, auto& t) {
             // Without a depth buffer the chosen depth-stencil format is Unknown, and the
             // configured conflict no longer blocks four samples.
             t.m_bUsesDepthBuffer = false;
             s.adapters[0].devices[0].conflicts = {{Fmt::D24S8, 4}};
         },
         4, true, Fmt::X8R8G8B8, Fmt::X8R8G8B8, 2, Fmt::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The requested size only sets the window; the windowed display mode always comes from the
        // desktop.
        Chosen chosen(c.setup, c.multiSample, 800, 600);
        ASSERT_EQ(chosen.ok, c.ok);
        if (!c.ok)
            continue;
        const DisplaySettings::Half& w = chosen.settings.m_CWindowed;
        ASSERT_NE(w.m_pDeviceCombo, nullptr);
        EXPECT_TRUE(w.m_pDeviceCombo->m_bWindowed);
        EXPECT_EQ(w.m_pDeviceInfo->m_dwDeviceType, gfx::DeviceType::Hal);
        EXPECT_EQ(w.m_pAdapterInfo, chosen.enumerator.GetAdapterInfos()[0].get());
        EXPECT_EQ(w.m_pDeviceCombo->m_dwAdapterFormat, c.adapterFormat);
        EXPECT_EQ(w.m_pDeviceCombo->m_dwBackBufferFormat, c.backBufferFormat);
        EXPECT_EQ(Text(w.m_CDisplayMode), Text(chosen.system.adapters[0].desktop));
        EXPECT_EQ(chosen.settings.m_dwWindowWidth, 800u);
        EXPECT_EQ(chosen.settings.m_dwWindowHeight, 600u);
        EXPECT_EQ(w.m_dwDepthStencilFormat, c.depthStencil);
        EXPECT_EQ(w.m_dwMultiSampleType, c.multiSample);
        EXPECT_EQ(w.m_dwMultiSampleQuality, c.quality);
        // Both expectations hold in every passing case: the windowed half takes the first listed
        // vertex processing type and Immediate present interval.
        EXPECT_EQ(w.m_eVertexProcessingType, VertexProcessingType::ePureHardware);
        EXPECT_EQ(w.m_dwPresentInterval, PI::Immediate);
        // The choice leaves the settings on the fullscreen half.
        EXPECT_FALSE(chosen.settings.m_bWindowed);
    }
}

TEST(ChooseInitialSettings, FullscreenHalfPrefersTheDesktopFormatAndPicksTheMode)
{
    const std::vector<gfx::DisplayMode> modes = {
        {640, 480, 60, Fmt::X8R8G8B8},   {1024, 600, 60, Fmt::X8R8G8B8},    {1024, 768, 60, Fmt::X8R8G8B8},
        {1024, 768, 75, Fmt::X8R8G8B8},  {1024, 1024, 60, Fmt::X8R8G8B8},   {1152, 720, 60, Fmt::X8R8G8B8},
        {1280, 1024, 60, Fmt::X8R8G8B8}, {1152, 864, 70, Fmt::A2R10G10B10},
    };
    // The inner lambda copies modes, desktop and more, so the returned Arrange does not depend on
    // this call's arguments.
    const auto withModes = [&](gfx::DisplayMode desktop, std::vector<gfx::DisplayMode> more = {}) -> Arrange {
        return [=](FakeDisplaySystem& s, Thresholds&) {
            s.adapters[0].modes = modes;
            s.adapters[0].modes.insert(s.adapters[0].modes.end(), more.begin(), more.end());
            s.adapters[0].desktop = desktop;
        };
    };
    const gfx::DisplayMode desktop = {1280, 1024, 60, Fmt::X8R8G8B8};
    struct Case {
        const char* name;
        Arrange setup;
        std::uint32_t width, height;
        std::string mode;
        std::uint32_t backBufferFormat = Fmt::X8R8G8B8;
    };
    // For 1152x864, the only mode of that size is A2R10G10B10, so the pick falls back to the last
    // X8R8G8B8 mode of width 1152, which is 1152x720. For 800x600 it takes the 1280x1024 desktop
    // mode. A 200x150 desktop is too small to be listed, so the first listed mode, 640x480, is
    // used.
    const Case cases[] = {
        {"the size at the highest rate listed", withModes(desktop), 1024, 768, "1024x768@75/22"},
        // The size is listed last at 85 Hz in another format; the same size
        // still beats a taller mode of the same width.
        {"the size at a rate of another format", withModes(desktop, {{1024, 768, 85, Fmt::A2R10G10B10}}), 1024, 768,
         "1024x768@75/22"},
        {"the size only in another format: the last of the same width", withModes(desktop), 1152, 864,
         "1152x720@60/22"},
        {"a size not listed: the desktop mode", withModes(desktop), 800, 600, "1280x1024@60/22"},
        {"a size not listed and a desktop too small to list: the first mode", withModes({200, 150, 60, Fmt::X8R8G8B8}),
         800, 600, "640x480@60/22"},
        // X8R8G8B8 is tried first, but the desktop shows 10 bits per channel
        // (for which no back buffer of its own is offered).
        {"the desktop's format", withModes({1152, 864, 70, Fmt::A2R10G10B10}, {{1152, 864, 70, Fmt::X8R8G8B8}}), 1152,
         864, "1152x864@70/35", Fmt::A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chosen chosen(c.setup, gfx::MultiSample::None, c.width, c.height);
        ASSERT_TRUE(chosen.ok);
        const DisplaySettings::Half& f = chosen.settings.m_CFullscreen;
        ASSERT_NE(f.m_pDeviceCombo, nullptr);
        EXPECT_FALSE(f.m_pDeviceCombo->m_bWindowed);
        EXPECT_EQ(Text(f.m_CDisplayMode), c.mode);
        // The fullscreen combo must run on the same format as the chosen mode.
        EXPECT_EQ(f.m_pDeviceCombo->m_dwAdapterFormat, f.m_CDisplayMode.format);
        EXPECT_EQ(f.m_pDeviceCombo->m_dwBackBufferFormat, c.backBufferFormat);
        EXPECT_EQ(f.m_dwDepthStencilFormat, Fmt::D24S8);
        // Without requested multisampling, the fullscreen half takes the combo's first listed type
        // at quality 0.
        EXPECT_EQ(f.m_dwMultiSampleType, f.m_pDeviceCombo->m_aMultiSampleTypes[0]);
        EXPECT_EQ(f.m_dwMultiSampleQuality, 0u);
        EXPECT_EQ(f.m_eVertexProcessingType, VertexProcessingType::ePureHardware);
        EXPECT_EQ(f.m_dwPresentInterval, PI::Default);
    }
}

// A display without a usable depth-stencil format is skipped; the window then
// shows on the other display, at that display's own desktop mode.
TEST(ChooseInitialSettings, WithTwoDisplaysEachHalfUsesTheDisplayItRunsOn)
{
    Chosen chosen(
        [](FakeDisplaySystem& s, Thresholds&) {
            s.adapters.push_back(s.adapters[0]);
            // With only D16, the first display fails the player's thresholds and is dropped
            // entirely.
            s.adapters[0].devices[0].depthFormats = {Fmt::D16};
            s.adapters[1].name = "Second display";
            s.adapters[1].desktop = {1280, 1024, 75, Fmt::X8R8G8B8};
            // Appending the new desktop to its own mode list makes it a listed mode on the second
            // display.
            s.adapters[1].modes.push_back(s.adapters[1].desktop);
        },
        gfx::MultiSample::None, 1024, 768);
    ASSERT_TRUE(chosen.ok);
    // Only the second display survives, so index 0 holds the adapter with ordinal 1.
    ASSERT_EQ(chosen.enumerator.GetAdapterInfos().GetSize(), 1u);
    const molvar::D3DAdapterInfo* second = chosen.enumerator.GetAdapterInfos()[0].get();
    EXPECT_EQ(second->m_dwAdapterOrdinal, 1u);
    EXPECT_STREQ(second->m_CIdentifier.description, "Second display");
    EXPECT_EQ(chosen.settings.m_CWindowed.m_pAdapterInfo, second);
    EXPECT_EQ(Text(chosen.settings.m_CWindowed.m_CDisplayMode), "1280x1024@75/22");
    EXPECT_EQ(chosen.settings.m_CFullscreen.m_pAdapterInfo, second);
    // The copied mode list still holds 1024x768@60, so the fullscreen half finds the requested
    // size exactly.
    EXPECT_EQ(Text(chosen.settings.m_CFullscreen.m_CDisplayMode), "1024x768@60/22");
}

// The cases fix the expected behaviour. Copy is used windowed and Flip fullscreen, but Discard is
// used whenever the sample type or quality is nonzero. Windowed parameters take the window size
// with refresh rate 0; fullscreen ones take the mode's size and rate.
TEST(BuildPresentParameters, TakesTheHalfInUse)
{
    struct Case {
        const char* name;
        bool windowed;
        std::uint32_t multiSample, quality;
        std::uint32_t swapEffect;
        std::uint32_t width, height, refreshRate, interval;
    };
    // The window is 640 x 400; the fullscreen mode 800 x 600 at 75 Hz.
    const Case cases[] = {
        {"windowed", true, 0, 0, gfx::SwapEffect::Copy, 640, 400, 0, PI::Immediate},
        {"fullscreen", false, 0, 0, gfx::SwapEffect::Flip, 800, 600, 75, PI::Default},
        {"windowed, multisampled", true, 4, 2, gfx::SwapEffect::Discard, 640, 400, 0, PI::Immediate},
        {"fullscreen, a quality level without samples", false, 0, 1, gfx::SwapEffect::Discard, 800, 600, 75,
         PI::Default},
    };
    int windowObject = 0;
    // params.deviceWindow must carry this exact pointer through unchanged.
    auto* window = reinterpret_cast<SDL_Window*>(&windowObject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chosen chosen(
            [](FakeDisplaySystem& s, Thresholds&) {
                // Adds an 800x600@75 mode so the fullscreen half, chosen for 800x600, lands on it.
                s.adapters[0].modes.push_back({800, 600, 75, Fmt::X8R8G8B8});
            },
            gfx::MultiSample::None, 800, 600);
        ASSERT_TRUE(chosen.ok);
        DisplaySettings& settings = chosen.settings;
        // Current() picks the half by m_bWindowed, so the flag must be set before Current() is
        // used. The two lines after it therefore edit the half under test.
        settings.m_bWindowed = c.windowed;
        settings.m_dwWindowWidth = 640;
        settings.m_dwWindowHeight = 400;
        settings.Current().m_dwMultiSampleType = c.multiSample;
        settings.Current().m_dwMultiSampleQuality = c.quality;
        const gfx::PresentParameters params = molvar::BuildPresentParameters(settings, window);
        EXPECT_EQ(params.backBufferWidth, c.width);
        EXPECT_EQ(params.backBufferHeight, c.height);
        EXPECT_EQ(params.backBufferFormat, settings.Current().m_pDeviceCombo->m_dwBackBufferFormat);
        EXPECT_EQ(params.multiSampleType, c.multiSample);
        EXPECT_EQ(params.multiSampleQuality, c.quality);
        EXPECT_EQ(params.swapEffect, c.swapEffect);
        EXPECT_EQ(params.deviceWindow, window);
        EXPECT_EQ(params.windowed, c.windowed);
        // The auto depth-stencil format comes from the chosen half, which is D24S8 under the
        // player's thresholds.
        EXPECT_TRUE(params.enableAutoDepthStencil);
        EXPECT_EQ(params.autoDepthStencilFormat, Fmt::D24S8);
        EXPECT_EQ(params.fullScreenRefreshRate, c.refreshRate);
        EXPECT_EQ(params.presentationInterval, c.interval);
    }
}

}  // namespace
