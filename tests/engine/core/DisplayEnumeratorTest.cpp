// The display enumeration on made-up displays: which modes are listed and in
// what order, which adapters and device types qualify, and the lists of each
// combo (depth-stencil/multisample conflicts, vertex processing, present
// intervals).
#include "engine/core/DisplayEnumerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/DisplaySettings.h"
#include "tests/engine/core/FakeDisplaySystem.h"

namespace {

using molvar::D3DDeviceCombo;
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

// Every combo of every device of every adapter.
std::vector<const D3DDeviceCombo*> AllCombos(const DisplayEnumerator& enumerator)
{
    std::vector<const D3DDeviceCombo*> combos;
    for (const auto& adapter : enumerator.GetAdapterInfos())
        for (const auto& device : adapter->m_aDeviceInfos)
            for (const auto& combo : device->m_aDeviceCombos)
                combos.push_back(combo.get());
    return combos;
}

// Ten unsorted modes go in; the listed modes must come back sorted by size, then by format, then
// by rate. In both cases 319x480 and 640x199 are dropped while 320x200 is kept, so a mode one
// pixel short of that width or height is not listed.
TEST(DisplayEnumerator, ListsModesFromTheMinimumSizeUpSortedBySizeFormatAndRate)
{
    // This list is deliberately out of order. Besides the X8R8G8B8 modes, it adds two 16-bit
    // formats at 640x480, an A8R8G8B8 mode at 800x600, and two sizes just under 320x200.
    const std::vector<gfx::DisplayMode> offered = {
        {1024, 768, 75, Fmt::X8R8G8B8}, {319, 480, 60, Fmt::X8R8G8B8},  {640, 199, 60, Fmt::X8R8G8B8},
        {320, 200, 60, Fmt::X8R8G8B8},  {640, 480, 60, Fmt::R5G6B5},    {640, 480, 85, Fmt::X8R8G8B8},
        {640, 480, 60, Fmt::X8R8G8B8},  {1024, 768, 60, Fmt::X8R8G8B8}, {800, 600, 60, Fmt::A8R8G8B8},
        {640, 480, 60, Fmt::X1R5G5B5},
    };
    struct Case {
        const char* name;
        Thresholds thresholds;
        std::vector<std::string> expected;
    };
    // The two expected lists differ only by the 640x480 modes in the two 16-bit formats. Default
    // thresholds admit them; ForPlayer drops them. Within 640x480, format ordering places both 22
    // modes (60 and 85 Hz) ahead of 23 and 24.
    const Case cases[] = {
        // A8R8G8B8 is no display format: its mode never shows.
        {"5 bits per channel",
         Thresholds{},
         {"320x200@60/22", "640x480@60/22", "640x480@85/22", "640x480@60/23", "640x480@60/24", "1024x768@60/22",
          "1024x768@75/22"}},
        {"the player's 8 bits per channel",
         Thresholds::ForPlayer(),
         {"320x200@60/22", "640x480@60/22", "640x480@85/22", "1024x768@60/22", "1024x768@75/22"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplaySystem system;
        system.adapters[0].modes = offered;
        DisplayEnumerator enumerator(&system);
        // GetThresholds returns a reference that is overwritten in place. It must be set before
        // Enumerate, because enumeration filters modes by it.
        enumerator.GetThresholds() = c.thresholds;
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        // The fake display system starts with a single adapter, so exactly one adapter info is
        // expected.
        ASSERT_EQ(enumerator.GetAdapterInfos().GetSize(), 1u);
        std::vector<std::string> listed;
        for (const gfx::DisplayMode& mode : enumerator.GetAdapterInfos()[0]->m_aDisplayModes)
            listed.push_back(Text(mode));
        EXPECT_EQ(listed, c.expected);
    }
}

// Which adapters (by ordinal) and device types survive, and whether the
// initial choice then finds both halves. The player's thresholds unless a
// case changes them.
TEST(DisplayEnumerator, KeepsOnlyAdaptersAndDeviceTypesThatMeetTheThresholds)
{
    using Types = std::vector<std::uint32_t>;
    using Adapters = std::vector<std::pair<std::uint32_t, Types>>;
    constexpr std::uint32_t kHal = gfx::DeviceType::Hal, kSw = gfx::DeviceType::Sw, kRef = gfx::DeviceType::Ref;
    // Builds the default fake device and changes only its type, so every other cap stays as the
    // default device has it.
    const auto deviceOfType = [](std::uint32_t type) {
        molvar::test::FakeDevice device;
        device.type = type;
        return device;
    };
    // The expected list pairs each surviving adapter's ordinal with its device types in listed
    // order. choiceSucceeds is what ChooseInitialSettings returns for 1024x768 without
    // multisampling.
    struct Case {
        const char* name;
        Arrange setup;
        Adapters expected;
        bool choiceSucceeds;
    };
    const Case cases[] = {
        {"a 32-bit display", [](auto&, auto&) {}, {{0, {kHal}}}, true},
        {"no D24S8",
         [](auto& s, auto&) {
             // Removing D24S8 drops the only device, and with it the adapter, under the player's
             // thresholds.
             s.adapters[0].devices[0].depthFormats = {Fmt::D16, Fmt::D24X8, Fmt::D32};
         },
         {},
         false},
        {"no mode with 8 bits per channel",
         [](auto& s, auto&) {
             // Both the desktop and every offered mode are 16-bit, so no format meets the player's
             // 8 bits per channel.
             s.adapters[0].desktop = {1024, 768, 60, Fmt::R5G6B5};
             s.adapters[0].modes = {{1024, 768, 60, Fmt::R5G6B5}, {800, 600, 60, Fmt::X1R5G5B5}};
         },
         {},
         false},
        // Fullscreen could run, but a window cannot show on that desktop.
        {"a 16-bit desktop with 32-bit modes",
         [](auto& s, auto&) {
             // The default 32-bit modes stay alongside the added 16-bit one. The adapter therefore
             // survives on its fullscreen combos, yet the choice still fails.
             s.adapters[0].desktop = {1024, 768, 60, Fmt::R5G6B5};
             s.adapters[0].modes.push_back({1024, 768, 60, Fmt::R5G6B5});
         },
         {{0, {kHal}}},
         false},
        {"device types in order of preference",
         [&](auto& s, auto&) {
             // The devices are offered in the order Ref, Sw, Hal; the enumerator must reorder them
             // to Hal, Sw, Ref.
             s.adapters[0].devices = {deviceOfType(kRef), deviceOfType(kSw), deviceOfType(kHal)};
         },
         {{0, {kHal, kSw, kRef}}},
         true},
        {"only a software device",
         [&](auto& s, auto&) { s.adapters[0].devices = {deviceOfType(kSw)}; },
         {{0, {kSw}}},
         false},
        {"pixel shaders of the minimum version",
         [](auto&, auto& t) { t.m_dwMinPixelShaderVersion = gfx::PixelShaderVersion(3, 0); },
         {{0, {kHal}}},
         true},
        {"pixel shaders a minor version short",
         [](auto& s, auto& t) {
             // The device's version falls one minor version short of the minimum, which removes
             // the only device and so the adapter.
             s.adapters[0].devices[0].pixelShaderVersion = gfx::PixelShaderVersion(2, 0);
             t.m_dwMinPixelShaderVersion = 0x0201;
         },
         {},
         false},
        {"vertex shaders a major version short",
         [](auto& s, auto& t) {
             // Here the shortfall is a whole major version on the vertex side, with the same
             // result: no adapter.
             s.adapters[0].devices[0].vertexShaderVersion = gfx::VertexShaderVersion(1, 1);
             t.m_dwMinVertexShaderVersion = 0x0200;
         },
         {},
         false},
        {"no multisample type at all",
         [](auto& s, auto&) { s.adapters[0].devices[0].multiSamples.clear(); },
         {},
         false},
        {"windowed required of a fullscreen-only device",
         [](auto& s, auto& t) {
             // A device without windowed support is rejected outright once windowed rendering is
             // required.
             s.adapters[0].devices[0].windowed = false;
             t.m_bRequiresWindowed = true;
         },
         {},
         false},
        {"alpha required of back buffers without it",
         [](auto& s, auto& t) {
             // Neither remaining back buffer format has alpha bits, so a minimum of one alpha bit
             // leaves no combo.
             s.adapters[0].devices[0].backBufferFormats = {Fmt::X8R8G8B8, Fmt::R5G6B5};
             t.m_dwMinAlphaChannelBits = 1;
         },
         {},
         false},
        {"the second of two displays",
         [](auto& s, auto&) {
             // Adapter 0 is copied before it is broken, so the copy keeps D24S8. The survivor is
             // expected under its own ordinal 1, not renumbered to 0.
             s.adapters.push_back(s.adapters[0]);
             s.adapters[0].devices[0].depthFormats = {Fmt::D16};
         },
         {{1, {kHal}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplaySystem system;
        // Each case starts from the player's thresholds. The setup may change both the fake system
        // and the thresholds before the enumerator sees them.
        Thresholds thresholds = Thresholds::ForPlayer();
        c.setup(system, thresholds);
        DisplayEnumerator enumerator(&system);
        enumerator.GetThresholds() = thresholds;
        // Enumerate returns Ok even in the cases that expect no adapter at all, so an empty list
        // is not an error.
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        Adapters found;
        for (const auto& adapter : enumerator.GetAdapterInfos()) {
            Types types;
            for (const auto& device : adapter->m_aDeviceInfos) {
                // Each device info must repeat the ordinal of the adapter that holds it.
                EXPECT_EQ(device->m_dwAdapterOrdinal, adapter->m_dwAdapterOrdinal);
                types.push_back(device->m_dwDeviceType);
            }
            found.push_back({adapter->m_dwAdapterOrdinal, types});
        }
        EXPECT_EQ(found, c.expected);
        DisplaySettings settings;
        EXPECT_EQ(molvar::ChooseInitialSettings(enumerator, gfx::MultiSample::None, 1024, 768, &settings),
                  c.choiceSucceeds);
    }
}

// Enumerating a second time must replace the earlier list rather than append to it. An enumerator
// with no display system must fail and list nothing.
TEST(DisplayEnumerator, EnumeratingAgainReplacesTheListAndNeedsADisplaySystem)
{
    FakeDisplaySystem system;
    DisplayEnumerator enumerator(&system);
    ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
    // The copy gives the second Enumerate two adapters. A count of 2, not 3, then shows that the
    // first list was discarded.
    system.adapters.push_back(system.adapters[0]);
    ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
    EXPECT_EQ(enumerator.GetAdapterInfos().GetSize(), 2u);

    DisplayEnumerator withoutSystem;
    EXPECT_EQ(withoutSystem.Enumerate(), gfx::Res::Fail);
    EXPECT_TRUE(withoutSystem.GetAdapterInfos().IsEmpty());
}

// With a depth buffer of any stencil, every depth-stencil format the device
// takes is listed, and each pair it refuses to multisample is a conflict.
TEST(DisplayEnumerator, CombosListDepthStencilFormatsAndTheirMultisampleConflicts)
{
    FakeDisplaySystem system;
    // The depth formats are offered in an order different from the one the combos must list.
    // D24X4S4 counts because any stencil depth is accepted.
    system.adapters[0].devices[0].depthFormats = {Fmt::D32, Fmt::D24S8, Fmt::D16, Fmt::D24X4S4};
    // Each pair is a multisample type and its quality count; the combo splits them into the two
    // parallel lists checked below.
    system.adapters[0].devices[0].multiSamples = {{0, 1}, {2, 1}, {4, 2}};
    // The conflicts are offered out of order and must come back ordered by depth-stencil format,
    // then by sample type.
    system.adapters[0].devices[0].conflicts = {{Fmt::D24S8, 4}, {Fmt::D16, 2}, {Fmt::D16, 4}};
    DisplayEnumerator enumerator(&system);
    // Only with a depth buffer in use are depth-stencil formats and their conflicts listed.
    enumerator.GetThresholds().m_bUsesDepthBuffer = true;
    ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
    const auto combos = AllCombos(enumerator);
    ASSERT_FALSE(combos.empty());
    for (const D3DDeviceCombo* combo : combos) {
        EXPECT_EQ(
            std::vector<std::uint32_t>(combo->m_aDepthStencilFormats.begin(), combo->m_aDepthStencilFormats.end()),
            (std::vector<std::uint32_t>{Fmt::D16, Fmt::D24S8, Fmt::D24X4S4, Fmt::D32}));
        EXPECT_EQ(std::vector<std::uint32_t>(combo->m_aMultiSampleTypes.begin(), combo->m_aMultiSampleTypes.end()),
                  (std::vector<std::uint32_t>{0, 2, 4}));
        EXPECT_EQ(std::vector<std::uint32_t>(combo->m_aMultiSampleQualityCounts.begin(),
                                             combo->m_aMultiSampleQualityCounts.end()),
                  (std::vector<std::uint32_t>{1, 1, 2}));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> conflicts;
        for (const auto& conflict : combo->m_aConflicts)
            conflicts.push_back({conflict.m_dwDepthStencilFormat, conflict.m_dwMultiSampleType});
        EXPECT_EQ(conflicts, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                 {Fmt::D16, 2}, {Fmt::D16, 4}, {Fmt::D24S8, 4}}));
        // Four samples still work with D24X4S4 or D32.
        EXPECT_TRUE(combo->SupportsMultiSampleType(4));
    }
}

TEST(DisplayEnumerator, VertexProcessingIsListedFromPureHardwareDownToSoftware)
{
    using V = VertexProcessingType;
    // The fake's devCaps is built from these two flags; each case sets one combination.
    constexpr std::uint32_t kHw = gfx::DevCaps::HwTransformAndLight, kPure = gfx::DevCaps::PureDevice;
    struct Case {
        const char* name;
        std::uint32_t devCaps;
        bool mixed;
        std::vector<V> expected;
    };
    // Pure hardware needs hardware transform and lighting: a pure flag alone yields software only.
    // Mixed is offered only when allowed and hardware transform exists. Software always comes
    // last.
    const Case cases[] = {
        {"pure device with mixed allowed",
         kHw | kPure,
         true,
         {V::ePureHardware, V::eHardware, V::eMixed, V::eSoftware}},
        {"hardware without mixed", kHw, false, {V::eHardware, V::eSoftware}},
        {"no hardware transform: mixed is not offered", 0, true, {V::eSoftware}},
        {"pure device without hardware transform", kPure, false, {V::eSoftware}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplaySystem system;
        system.adapters[0].devices[0].devCaps = c.devCaps;
        DisplayEnumerator enumerator(&system);
        enumerator.GetThresholds().m_bUsesMixedVertexProcessing = c.mixed;
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        const auto combos = AllCombos(enumerator);
        ASSERT_FALSE(combos.empty());
        for (const D3DDeviceCombo* combo : combos)
            EXPECT_EQ(std::vector<V>(combo->m_aVertexProcessingTypes.begin(), combo->m_aVertexProcessingTypes.end()),
                      c.expected);
    }
}

// Fullscreen combos list Immediate if the caps have it, then Default always, then One to Four as
// the caps allow. Windowed combos keep nothing beyond One.
TEST(DisplayEnumerator, PresentIntervalsFollowTheCapsAndWindowsWaitForOneRetraceAtMost)
{
    using List = std::vector<std::uint32_t>;
    struct Case {
        const char* name;
        std::uint32_t caps;
        List fullscreen;
        List windowed;
    };
    const Case cases[] = {
        {"every interval",
         PI::Immediate | PI::One | PI::Two | PI::Three | PI::Four,
         {PI::Immediate, PI::Default, PI::One, PI::Two, PI::Three, PI::Four},
         {PI::Immediate, PI::Default, PI::One}},
        {"none in the caps: default only", 0, {PI::Default}, {PI::Default}},
        {"two and four", PI::Two | PI::Four, {PI::Default, PI::Two, PI::Four}, {PI::Default}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplaySystem system;
        // The fake reports these caps as the device's present intervals.
        system.adapters[0].devices[0].presentIntervals = c.caps;
        DisplayEnumerator enumerator(&system);
        ASSERT_EQ(enumerator.Enumerate(), gfx::Res::Ok);
        bool sawWindowed = false, sawFullscreen = false;
        for (const D3DDeviceCombo* combo : AllCombos(enumerator)) {
            (combo->m_bWindowed ? sawWindowed : sawFullscreen) = true;
            EXPECT_EQ(List(combo->m_aPresentIntervals.begin(), combo->m_aPresentIntervals.end()),
                      combo->m_bWindowed ? c.windowed : c.fullscreen);
        }
        // Without this check, a fake that produced only one kind of combo would leave the other
        // expected list untested.
        EXPECT_TRUE(sawWindowed && sawFullscreen);
    }
}

}  // namespace
