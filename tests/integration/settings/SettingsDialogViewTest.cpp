// The settings dialog on screen, in this process, on made-up displays: what
// it looks like when it opens, and that a person's choices made with the
// mouse and the keyboard end in the settings the device is created with.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/SettingsDialog.h"
#include "engine/core/DisplayEnumerator.h"
#include "engine/core/DisplaySettings.h"
#include "tests/engine/core/FakeDisplaySystem.h"
#include "tests/integration/settings/DialogDriver.h"
#include "tests/support/GoldenImage.h"

namespace SettingsTest {
namespace {

using Brakko::GUI::CSettingsDialog;
namespace gfx = fendrel::gfx;

// One display with several sizes, most at several rates; the desktop is
// 1024 x 768 at 60 Hz. The settings are the automatic choice for that size,
// in a window (as with -w).
struct SDisplays {
    molvar::test::FakeDisplaySystem system;
    molvar::DisplayEnumerator enumerator{&system};
    molvar::DisplaySettings settings;

    SDisplays()
    {
        system.adapters[0].modes = {{640, 480, 60, gfx::Fmt::X8R8G8B8},  {800, 600, 60, gfx::Fmt::X8R8G8B8},
                                    {800, 600, 75, gfx::Fmt::X8R8G8B8},  {1024, 768, 60, gfx::Fmt::X8R8G8B8},
                                    {1024, 768, 75, gfx::Fmt::X8R8G8B8}, {1024, 768, 85, gfx::Fmt::X8R8G8B8}};
        enumerator.GetThresholds() = molvar::DisplayEnumerator::Thresholds::ForPlayer();
        EXPECT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        EXPECT_TRUE(molvar::ChooseInitialSettings(enumerator, 0, 1024, 768, &settings));
        settings.m_bWindowed = true;
    }
};

// Shows the dialog while `person` works on it from another thread. Should
// the person leave it open, a close request ends it after a while, so that a
// lost click fails the test instead of hanging it.
CSettingsDialog::EOutcome ShowWithPerson(SDisplays& displays, std::atomic<bool>& loop,
                                         const std::function<void(const CDialogDriver&)>& person)
{
    std::atomic<bool> ended{false};
    std::thread thread([&] {
        MovePointerAway();
        const std::string window = FindWindow(kDialogTitle);
        const std::optional<SGeometry> geometry = window.empty() ? std::nullopt : Geometry(window);
        if (geometry) {
            Focus(window);
            person(CDialogDriver(*geometry));
        }
        for (int i = 0; i < 100 && !ended; ++i)
            Pause(50);
        if (!ended) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    std::string error;
    const CSettingsDialog::EOutcome outcome =
        Brakko::GUI::ShowSettingsDialog(displays.enumerator, displays.settings, &loop, error);
    ended = true;
    thread.join();
    EXPECT_TRUE(error.empty()) << error;
    return outcome;
}

TEST(SettingsDialogView, LooksAsKeptAndAChosenFullscreenModeReachesThePresentationParameters)
{
    std::string why;
    if (!HaveDisplay(why))
        GTEST_SKIP() << why;
    SDisplays displays;
    std::atomic<bool> loop{false};
    std::optional<fendrel::test::RgbaImage> opened;
    std::string icon;
    const auto outcome = ShowWithPerson(displays, loop, [&](const CDialogDriver& dialog) {
        // The pointer is away, so nothing is highlighted.
        Pause(300);
        const std::string window = FindWindow(kDialogTitle);
        if (const auto geometry = Geometry(window))
            opened = Grab(*geometry);
        if (HaveTool("xprop"))
            icon = Capture("xprop -id " + window + " _NET_WM_ICON");
        dialog.ClickMark(kFullscreen);
        dialog.Choose(kResolution, 1);   // 640 x 480, [800 x 600], 1024 x 768
        dialog.Choose(kRefreshRate, 1);  // 60 Hz, [75 Hz]
        Key("Return");
    });
    ASSERT_EQ(outcome, CSettingsDialog::eStarted);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->width, 434u);
    EXPECT_EQ(opened->height, 485u);
    EXPECT_TRUE(fendrel::test::MatchesGolden("settings/dialog", *opened));
    // The player's icon, 32 x 32 (checked where xprop is installed).
    if (!icon.empty())
        EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);

    const gfx::PresentParameters params = molvar::BuildPresentParameters(displays.settings, nullptr);
    EXPECT_FALSE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 800u);
    EXPECT_EQ(params.backBufferHeight, 600u);
    EXPECT_EQ(params.fullScreenRefreshRate, 75u);
    EXPECT_EQ(params.swapEffect, gfx::SwapEffect::Flip);
    EXPECT_EQ(params.autoDepthStencilFormat, gfx::Fmt::D24S8);
    EXPECT_FALSE(loop);
}

// Escape cancels: the settings stay as they were, "Loop Demo" as clicked.
TEST(SettingsDialogView, EscapeCancelsAndKeepsTheSettings)
{
    std::string why;
    if (!HaveDisplay(why))
        GTEST_SKIP() << why;
    SDisplays displays;
    const molvar::DisplaySettings before = displays.settings;
    std::atomic<bool> loop{false};
    const auto outcome = ShowWithPerson(displays, loop, [](const CDialogDriver& dialog) {
        dialog.ClickMark(kLoopDemo);
        dialog.ClickMark(kFullscreen);
        Key("Escape");
    });
    EXPECT_EQ(outcome, CSettingsDialog::eCancelled);
    EXPECT_TRUE(loop);
    EXPECT_TRUE(displays.settings.m_bWindowed);
    EXPECT_EQ(displays.settings.m_CFullscreen.m_CDisplayMode.refreshRate,
              before.m_CFullscreen.m_CDisplayMode.refreshRate);
    EXPECT_EQ(displays.settings.m_dwWindowWidth, before.m_dwWindowWidth);
}

}  // namespace
}  // namespace SettingsTest
