// The settings dialog's model on made-up displays: what its lists show and
// select, what the radio buttons allow, and what the working settings hold
// after the dialog opens and after the user's choices, with every queued
// notification handled as a view would before drawing.
#include "app/SettingsDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DisplayEnumerator.h"
#include "engine/core/DisplaySettings.h"
#include "tests/engine/core/FakeDisplaySystem.h"

namespace {

using Brakko::GUI::CSettingsDialog;
using molvar::DisplayEnumerator;
using molvar::DisplaySettings;
using molvar::test::FakeDisplaySystem;
namespace gfx = fendrel::gfx;
namespace Fmt = gfx::Fmt;
using Thresholds = DisplayEnumerator::Thresholds;
using Arrange = std::function<void(FakeDisplaySystem&, Thresholds&)>;
using Adjust = std::function<void(DisplaySettings&, const DisplayEnumerator&)>;
using Control = CSettingsDialog::EControl;

// One display with sizes at several rates, one size also at the adapter's
// default rate (0), and a 16-bit mode the player's thresholds leave out.
void Plain(FakeDisplaySystem& system, Thresholds&)
{
    system.adapters[0].modes = {{640, 480, 0, Fmt::X8R8G8B8},   {640, 480, 60, Fmt::X8R8G8B8},
                                {800, 600, 60, Fmt::X8R8G8B8},  {800, 600, 75, Fmt::X8R8G8B8},
                                {1024, 768, 60, Fmt::X8R8G8B8}, {1024, 768, 75, Fmt::X8R8G8B8},
                                {1024, 768, 85, Fmt::X8R8G8B8}, {800, 600, 60, Fmt::R5G6B5}};
}

// The dialog opened on the fake, with the automatic choice for 800 x 600
// without multisampling as its settings (adjust may change them), and the
// notifications of its opening handled.
struct Opened {
    FakeDisplaySystem system;
    DisplayEnumerator enumerator{&system};
    DisplaySettings settings;
    std::atomic<bool> loop{false};
    std::unique_ptr<CSettingsDialog> dialog;

    explicit Opened(const Arrange& arrange, const Adjust& adjust = nullptr)
    {
        Thresholds thresholds = Thresholds::ForPlayer();
        Plain(system, thresholds);
        if (arrange)
            arrange(system, thresholds);
        enumerator.GetThresholds() = thresholds;
        EXPECT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        molvar::ChooseInitialSettings(enumerator, 0, 800, 600, &settings);
        if (adjust)
            adjust(settings, enumerator);
        dialog = std::make_unique<CSettingsDialog>(enumerator, settings, &loop);
        dialog->RunPendingNotifications();
    }
};

// "640 x 480, [800 x 600]": the entries, the selected one in brackets.
std::string Shown(const CSettingsDialog& dialog, Control control)
{
    const CSettingsDialog::SList& list = dialog.GetList(control);
    std::string text = list.m_bEnabled ? "" : "disabled: ";
    for (size_t i = 0; i < list.m_aItems.size(); ++i) {
        const bool selected = static_cast<int>(i) == list.m_iSelected;
        text += (i ? ", " : "") + std::string(selected ? "[" : "") + list.m_aItems[i].m_sText + (selected ? "]" : "");
    }
    return text;
}

std::string Radios(const CSettingsDialog& dialog)
{
    std::string text;
    for (Control control : {CSettingsDialog::eWindowed, CSettingsDialog::eFullscreen}) {
        const CSettingsDialog::SButton& button = dialog.GetButton(control);
        const char* name = control == CSettingsDialog::eWindowed ? "Windowed" : "Fullscreen";
        text += text.empty() ? "" : ", ";
        text += std::string(button.m_bEnabled ? "" : "disabled ") + (button.m_bChecked ? "[" : "") + name +
                (button.m_bChecked ? "]" : "");
    }
    return text;
}

// The half in use: where, what mode, multisampling, present interval; the
// window size.
std::string Working(const CSettingsDialog& dialog)
{
    const DisplaySettings& s = dialog.GetSettings();
    const DisplaySettings::Half& h = s.Current();
    char text[700];
    std::snprintf(text, sizeof(text), "%s %s %ux%u@%u fmt %u ms %u/q %u pi %#x window %ux%u",
                  s.m_bWindowed ? "windowed" : "fullscreen",
                  h.m_pAdapterInfo ? h.m_pAdapterInfo->m_CIdentifier.description : "-", h.m_CDisplayMode.width,
                  h.m_CDisplayMode.height, h.m_CDisplayMode.refreshRate, h.m_CDisplayMode.format, h.m_dwMultiSampleType,
                  h.m_dwMultiSampleQuality, h.m_dwPresentInterval, s.m_dwWindowWidth, s.m_dwWindowHeight);
    return text;
}

// The settings with the windowed flag set.
void StartWindowed(DisplaySettings& settings, const DisplayEnumerator&) { settings.m_bWindowed = true; }

// A user's choice: an entry of a list, or a click (index -1).
struct Action {
    Control control;
    int index = -1;
};

constexpr int kRadios = 0;  // key of the radio buttons' state in the expectations

TEST(SettingsDialog, ListsButtonsAndWorkingSettingsAfterTheUsersChoices)
{
    using D = CSettingsDialog;
    struct Case {
        const char* name;
        Arrange arrange;
        Adjust adjust;
        std::vector<Action> actions;
        std::map<int, std::string> shown;  // control (or kRadios) -> what it shows
        std::string working;
    };
    const Case cases[] = {
        // A size is listed once whatever its rates; the 16-bit mode is not listed.
        {"fullscreen as chosen automatically",
         nullptr,
         nullptr,
         {},
         {{kRadios, "Windowed, [Fullscreen]"},
          {D::eAdapter, "[Fake display]"},
          {D::eResolution, "640 x 480, [800 x 600], 1024 x 768"},
          {D::eRefreshRate, "60 Hz, [75 Hz]"},
          {D::eMultiSampling, "[None], 2 samples, 4 samples"},
          {D::ePresentInterval, "Immediate, [Default], At Vertical Retrace"}},
         "fullscreen Fake display 800x600@75 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        {"windowed: one disabled entry, the desktop's rate",
         nullptr,
         StartWindowed,
         {},
         {{kRadios, "[Windowed], Fullscreen"},
          {D::eResolution, "640 x 480, [800 x 600], 1024 x 768"},
          {D::eRefreshRate, "disabled: [60 Hz]"},
          {D::ePresentInterval, "[Immediate], Default, At Vertical Retrace"}},
         "windowed Fake display 800x600@60 fmt 22 ms 0/q 0 pi 0x80000000 window 800x600"},
        // The resolution's own notification comes after the presentation's
        // list: the window still shows at the desktop's rate.
        {"a size chosen while windowed",
         nullptr,
         StartWindowed,
         {{D::eResolution, 2}},
         {{D::eResolution, "640 x 480, 800 x 600, [1024 x 768]"}, {D::eRefreshRate, "disabled: [60 Hz]"}},
         "windowed Fake display 1024x768@60 fmt 22 ms 0/q 0 pi 0x80000000 window 1024x768"},
        {"a desktop at the adapter's default rate",
         [](auto& s, auto&) { s.adapters[0].desktop.refreshRate = 0; },
         StartWindowed,
         {},
         {{D::eRefreshRate, "disabled: [Default Rate]"}},
         "windowed Fake display 800x600@0 fmt 22 ms 0/q 0 pi 0x80000000 window 800x600"},
        // Windowed combos exist only on the desktop's format; the window's
        // 800 x 600 is not offered there, so the first size is taken.
        {"a 16-bit desktop",
         [](auto& s, auto& t) {
             t.m_dwMinColorChannelBits = 5;
             s.adapters[0].desktop = {1024, 768, 70, Fmt::R5G6B5};
             s.adapters[0].modes = {{640, 480, 70, Fmt::R5G6B5},
                                    {1024, 768, 70, Fmt::R5G6B5},
                                    {800, 600, 60, Fmt::X8R8G8B8},
                                    {1024, 768, 60, Fmt::X8R8G8B8}};
         },
         StartWindowed,
         {},
         {{D::eResolution, "[640 x 480], 1024 x 768"}, {D::eRefreshRate, "disabled: [70 Hz]"}},
         "windowed Fake display 640x480@70 fmt 23 ms 0/q 0 pi 0x80000000 window 640x480"},
        // The automatic choice fails without windowed combos: a fullscreen
        // half is made by hand, and the flag still says windowed.
        {"a display without windowed combos",
         [](auto& s, auto&) { s.adapters[0].devices[0].windowed = false; },
         [](DisplaySettings& s, const DisplayEnumerator& e) {
             const molvar::D3DAdapterInfo* adapter = e.GetAdapterInfos()[0].get();
             const molvar::D3DDeviceInfo* device = adapter->m_aDeviceInfos[0].get();
             s = DisplaySettings{};
             s.m_bWindowed = true;
             s.m_CFullscreen.m_pAdapterInfo = adapter;
             s.m_CFullscreen.m_pDeviceInfo = device;
             for (const auto& combo : device->m_aDeviceCombos) {
                 if (combo->m_dwBackBufferFormat == Fmt::X8R8G8B8)
                     s.m_CFullscreen.m_pDeviceCombo = combo.get();
             }
             s.m_CFullscreen.m_CDisplayMode = {800, 600, 60, Fmt::X8R8G8B8};
             s.m_CFullscreen.m_dwDepthStencilFormat = Fmt::D24S8;
             s.m_dwWindowWidth = 800;
             s.m_dwWindowHeight = 600;
         },
         {},
         {{kRadios, "disabled Windowed, [Fullscreen]"}, {D::eRefreshRate, "[60 Hz], 75 Hz"}},
         "fullscreen Fake display 800x600@60 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        // With 16-bit modes kept, 800 x 600 at 60 Hz is there in two formats:
        // the lists show only the combo's format, each entry once. (The
        // automatic choice takes the rate of the last 800 x 600 mode, the
        // 16-bit one's.)
        {"a size and rate offered in two formats",
         [](auto&, auto& t) { t.m_dwMinColorChannelBits = 5; },
         nullptr,
         {},
         {{D::eResolution, "640 x 480, [800 x 600], 1024 x 768"}, {D::eRefreshRate, "[60 Hz], 75 Hz"}},
         "fullscreen Fake display 800x600@60 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        {"multisampling the depth-stencil format conflicts with",
         [](auto& s, auto&) {
             s.adapters[0].devices[0].conflicts = {{Fmt::D24S8, 2}};
         },
         nullptr,
         {},
         {{D::eMultiSampling, "[None], 4 samples"}},
         "fullscreen Fake display 800x600@75 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        // Three quality levels: the highest is 2.
        {"a multisample type chosen",
         nullptr,
         nullptr,
         {{D::eMultiSampling, 2}},
         {{D::eMultiSampling, "None, 2 samples, [4 samples]"}},
         "fullscreen Fake display 800x600@75 fmt 22 ms 4/q 2 pi 0 window 800x600"},
        {"a multisample type without quality levels",
         [](auto& s, auto&) { s.adapters[0].devices[0].multiSamples[2] = 0; },
         nullptr,
         {{D::eMultiSampling, 1}},
         {},
         "fullscreen Fake display 800x600@75 fmt 22 ms 2/q 0 pi 0 window 800x600"},
        {"a present interval chosen",
         nullptr,
         nullptr,
         {{D::ePresentInterval, 2}},
         {{D::ePresentInterval, "Immediate, Default, [At Vertical Retrace]"}},
         "fullscreen Fake display 800x600@75 fmt 22 ms 0/q 0 pi 0x1 window 800x600"},
        {"a size offered at the current rate",
         nullptr,
         nullptr,
         {{D::eResolution, 2}},
         {{D::eRefreshRate, "60 Hz, [75 Hz], 85 Hz"}},
         "fullscreen Fake display 1024x768@75 fmt 22 ms 0/q 0 pi 0 window 1024x768"},
        // The list's first entry is selected and its notification stores it.
        {"a size not offered at the current rate",
         nullptr,
         nullptr,
         {{D::eResolution, 0}},
         {{D::eRefreshRate, "[Default Rate], 60 Hz"}},
         "fullscreen Fake display 640x480@0 fmt 22 ms 0/q 0 pi 0 window 640x480"},
        {"a rate chosen",
         nullptr,
         nullptr,
         {{D::eRefreshRate, 0}},
         {{D::eRefreshRate, "[60 Hz], 75 Hz"}},
         "fullscreen Fake display 800x600@60 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        // The size chosen in the window is preselected back in fullscreen.
        {"to a window, another size, and back",
         nullptr,
         nullptr,
         {{D::eWindowed}, {D::eResolution, 2}, {D::eFullscreen}},
         {{kRadios, "Windowed, [Fullscreen]"},
          {D::eResolution, "640 x 480, 800 x 600, [1024 x 768]"},
          {D::eRefreshRate, "60 Hz, [75 Hz], 85 Hz"}},
         "fullscreen Fake display 1024x768@75 fmt 22 ms 0/q 0 pi 0 window 1024x768"},
        {"the refresh list is not a choice in a window",
         nullptr,
         StartWindowed,
         {{D::eRefreshRate, 0}},
         {{D::eRefreshRate, "disabled: [60 Hz]"}},
         "windowed Fake display 800x600@60 fmt 22 ms 0/q 0 pi 0x80000000 window 800x600"},
        // The first adapter shows only in a window, so the automatic choice
        // puts fullscreen on the second.
        {"two adapters",
         [](auto& s, auto&) {
             s.adapters[0].name = "Window only";
             s.adapters[0].devices[0].fullscreen = false;
             s.adapters.push_back({});
             s.adapters[1].name = "Second";
             s.adapters[1].desktop = {1280, 1024, 72, Fmt::X8R8G8B8};
             s.adapters[1].modes = {{800, 600, 60, Fmt::X8R8G8B8}, {1280, 1024, 72, Fmt::X8R8G8B8}};
         },
         nullptr,
         {},
         {{D::eAdapter, "Window only, [Second]"},
          {kRadios, "Windowed, [Fullscreen]"},
          {D::eResolution, "[800 x 600], 1280 x 1024"},
          {D::eRefreshRate, "[60 Hz]"}},
         "fullscreen Second 800x600@60 fmt 22 ms 0/q 0 pi 0 window 800x600"},
        // A device without fullscreen combos gets the window, whatever the flag.
        {"two adapters, the window-only one chosen",
         [](auto& s, auto&) {
             s.adapters[0].name = "Window only";
             s.adapters[0].devices[0].fullscreen = false;
             s.adapters.push_back({});
             s.adapters[1].name = "Second";
         },
         nullptr,
         {{D::eAdapter, 0}},
         {{D::eAdapter, "[Window only], Second"},
          {kRadios, "[Windowed], disabled Fullscreen"},
          {D::eRefreshRate, "disabled: [60 Hz]"}},
         "windowed Window only 800x600@60 fmt 22 ms 0/q 0 pi 0x80000000 window 800x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(c.arrange, c.adjust);
        CSettingsDialog& dialog = *opened.dialog;
        for (const Action& action : c.actions) {
            if (action.index < 0)
                dialog.Click(action.control);
            else
                dialog.Select(action.control, action.index);
            dialog.RunPendingNotifications();
        }
        for (const auto& [control, expected] : c.shown)
            EXPECT_EQ(control == kRadios ? Radios(dialog) : Shown(dialog, Control(control)), expected) << control;
        EXPECT_EQ(Working(dialog), c.working);
        EXPECT_EQ(dialog.GetOutcome(), CSettingsDialog::eOpen);
    }
}

// Each ratio the -ratio option computes preselects its entry; one not listed
// becomes 4:3 when the list's notification is handled.
TEST(SettingsDialog, AspectRatioFromTheSettingsIsPreselectedOrReplacedBy4To3)
{
    struct Case {
        float ratio;
        const char* selected;
        float stored;
    };
    std::vector<Case> cases;
    for (const char* text : CSettingsDialog::kAspectRatios) {
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(text, "%d:%d", &w, &h), 2);
        const float ratio = static_cast<float>(static_cast<double>(w) / static_cast<double>(h));
        cases.push_back({ratio, text, ratio});
    }
    cases.push_back({5.0f / 3.0f, "4:3", 4.0f / 3.0f});
    cases.push_back({0.0f, "4:3", 4.0f / 3.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        FakeDisplaySystem system;
        DisplayEnumerator enumerator{&system};
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        DisplaySettings settings;
        ASSERT_TRUE(molvar::ChooseInitialSettings(enumerator, 0, 800, 600, &settings));
        settings.m_fMonitorAspectRatio = c.ratio;
        CSettingsDialog dialog(enumerator, settings, nullptr);
        EXPECT_EQ(dialog.GetSettings().m_fMonitorAspectRatio, c.ratio);
        dialog.RunPendingNotifications();
        const CSettingsDialog::SItem* selected = dialog.GetList(CSettingsDialog::eAspectRatio).Selected();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->m_sText, c.selected);
        EXPECT_EQ(dialog.GetSettings().m_fMonitorAspectRatio, c.stored);
    }
}

TEST(SettingsDialog, TextsOfMultisampleTypesAndPresentIntervals)
{
    const std::pair<std::uint32_t, const char*> types[] = {
        {0, "None"}, {1, "Nonmaskable"}, {2, "2 samples"}, {16, "16 samples"}, {17, "Unknown Multisample Type"}};
    for (const auto& [type, text] : types)
        EXPECT_EQ(CSettingsDialog::MultiSampleTypeText(type), text) << type;
    const std::pair<std::uint32_t, const char*> intervals[] = {
        {0, "Default"},           {1, "At Vertical Retrace"}, {2, "Every 2 VRetraces"},      {4, "Every 3 VRetraces"},
        {8, "Every 4 VRetraces"}, {0x80000000u, "Immediate"}, {3, "Unknown PresentInterval"}};
    for (const auto& [interval, text] : intervals)
        EXPECT_EQ(CSettingsDialog::PresentIntervalText(interval), text) << interval;
}

// "Loop Demo" writes the application's flag at once, so it stays set when
// the dialog is cancelled; after Start or Cancel nothing changes any more.
TEST(SettingsDialog, StartAndCancelEndTheDialogLoopDemoIsWrittenAtOnce)
{
    struct Case {
        const char* name;
        std::vector<Action> actions;
        CSettingsDialog::EOutcome outcome;
        bool loop;
    };
    using D = CSettingsDialog;
    const Case cases[] = {
        {"cancel after ticking Loop Demo", {{D::eLoopDemo}, {D::eCancel}}, D::eCancelled, true},
        {"Loop Demo ticked twice, then Start", {{D::eLoopDemo}, {D::eLoopDemo}, {D::eStart}}, D::eStarted, false},
        {"nothing after Start", {{D::eStart}, {D::eLoopDemo}, {D::eResolution, 2}, {D::eCancel}}, D::eStarted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(nullptr);
        EXPECT_FALSE(opened.dialog->GetButton(D::eLoopDemo).m_bChecked);
        const std::string before = Working(*opened.dialog);
        for (const Action& action : c.actions) {
            if (action.index < 0)
                opened.dialog->Click(action.control);
            else
                opened.dialog->Select(action.control, action.index);
        }
        EXPECT_EQ(opened.dialog->GetOutcome(), c.outcome);
        EXPECT_EQ(opened.loop.load(), c.loop);
        EXPECT_EQ(opened.dialog->GetButton(D::eLoopDemo).m_bChecked, c.loop);
        EXPECT_EQ(Working(*opened.dialog), before);
    }
}

}  // namespace
