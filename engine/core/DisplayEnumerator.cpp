// The display enumeration: what the display system offers, filtered by the
// enumerator's thresholds into adapter, device and combo records.
//
// Contents
//   1. Records
//   2. Format tables and thresholds
//   3. Adapters and modes
//   4. Device types
//   5. Combos
#include "engine/core/DisplayEnumerator.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Data::CBKArray;

namespace {

// Tried in this order, for each adapter format.
constexpr std::uint32_t kBackBufferFormats[] = {gfx::Fmt::A8R8G8B8, gfx::Fmt::X8R8G8B8, gfx::Fmt::A2R10G10B10,
                                                gfx::Fmt::R5G6B5,   gfx::Fmt::A1R5G5B5, gfx::Fmt::X1R5G5B5};
// Each format first needs enough depth and stencil bits for the thresholds. With ForPlayer (15
// depth, 8 stencil) only D24S8 passes, because the others carry 0, 1 or 4 stencil bits.
constexpr std::uint32_t kDepthStencilFormats[] = {gfx::Fmt::D16,   gfx::Fmt::D15S1,   gfx::Fmt::D24X8,
                                                  gfx::Fmt::D24S8, gfx::Fmt::D24X4S4, gfx::Fmt::D32};
// HAL, then software, then reference: the order of preference, not of their numbers.
constexpr std::uint32_t kDeviceTypes[] = {gfx::DeviceType::Hal, gfx::DeviceType::Sw, gfx::DeviceType::Ref};
// None, non-maskable, then 2 to 16 samples.
constexpr std::uint32_t kMaxMultiSampleType = 16;

// Windowed presentation cannot wait for more than one retrace.
struct SPresentIntervalRule {
    std::uint32_t m_dwInterval;
    bool m_bWindowed;
};
// Combos list intervals in this table's order. A windowed combo can only get the first three
// entries.
constexpr SPresentIntervalRule kPresentIntervals[] = {
    {gfx::PresentInterval::Immediate, true}, {gfx::PresentInterval::Default, true}, {gfx::PresentInterval::One, true},
    {gfx::PresentInterval::Two, false},      {gfx::PresentInterval::Three, false},  {gfx::PresentInterval::Four, false},
};

// Major and minor of a version word, comparable as a pair.
std::tuple<std::uint32_t, std::uint32_t> Version(std::uint32_t word) { return {(word >> 8) & 0xFF, word & 0xFF}; }

// Linear scan, used to keep adapter formats unique while preserving the order they were first
// seen.
template <class T>
bool Contains(const CBKArray<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// --- 1. Records ------------------------------------------------------------

int D3DDeviceCombo::FindMultiSampleType(std::uint32_t type) const
{
    // Linear search. The index it finds also indexes m_aMultiSampleQualityCounts, since both lists
    // are appended together.
    for (size_t i = 0; i < m_aMultiSampleTypes.GetSize(); ++i) {
        if (m_aMultiSampleTypes[i] == type)
            return static_cast<int>(i);
    }
    return -1;
}

// A conflict matches only when both the format and the type are equal. A pair that was never
// recorded counts as usable.
bool D3DDeviceCombo::HasConflict(std::uint32_t depthStencilFormat, std::uint32_t multiSampleType) const
{
    return std::any_of(m_aConflicts.begin(), m_aConflicts.end(), [&](const D3DDSMSConflict& c) {
        return c.m_dwDepthStencilFormat == depthStencilFormat && c.m_dwMultiSampleType == multiSampleType;
    });
}

bool D3DDeviceCombo::SupportsMultiSampleType(std::uint32_t type) const
{
    // Unlisted types fail before any conflict is checked.
    if (FindMultiSampleType(type) < 0)
        return false;
    // Without a depth buffer there is nothing to conflict with.
    if (m_aDepthStencilFormats.IsEmpty())
        return true;
    // One depth-stencil format without a conflict is enough. With formats {D24S8, D16} and only
    // (D24S8, type 4) recorded, type 4 is supported through D16.
    return std::any_of(m_aDepthStencilFormats.begin(), m_aDepthStencilFormats.end(),
                       [&](std::uint32_t format) { return !HasConflict(format, type); });
}

// --- 2. Format tables and thresholds ---------------------------------------

DisplayEnumerator::Thresholds DisplayEnumerator::Thresholds::ForPlayer()
{
    // Starts from the default thresholds, so the 320x200 minimum mode size and 15 minimum depth
    // bits still apply.
    Thresholds thresholds;
    thresholds.m_bUsesDepthBuffer = true;
    thresholds.m_dwMinColorChannelBits = 8;
    thresholds.m_dwMinStencilBits = 8;
    return thresholds;
}

// Bits of the narrowest colour channel. R5G6B5 counts as 5, so it passes the default minimum of 5
// but fails ForPlayer's 8.
std::uint32_t DisplayEnumerator::ColorChannelBits(std::uint32_t format)
{
    // Unlisted formats give 0, so any nonzero minimum rejects them.
    switch (format) {
    case gfx::Fmt::R8G8B8:
    case gfx::Fmt::X8R8G8B8:
    case gfx::Fmt::A8R8G8B8: return 8;
    case gfx::Fmt::R5G6B5:
    case gfx::Fmt::X1R5G5B5:
    case gfx::Fmt::A1R5G5B5: return 5;
    case gfx::Fmt::A4R4G4B4:
    case gfx::Fmt::X4R4G4B4: return 4;
    case gfx::Fmt::R3G3B2:
    case gfx::Fmt::A8R3G3B2: return 2;
    case gfx::Fmt::A2B10G10R10:
    case gfx::Fmt::A2R10G10B10: return 10;
    default: return 0;
    }
}

// Formats without alpha (X8R8G8B8, X1R5G5B5, R5G6B5) give 0, so any minimum alpha above 0 removes
// them as back buffers.
std::uint32_t DisplayEnumerator::AlphaChannelBits(std::uint32_t format)
{
    switch (format) {
    case gfx::Fmt::A8R8G8B8:
    case gfx::Fmt::A8R3G3B2: return 8;
    case gfx::Fmt::A1R5G5B5: return 1;
    case gfx::Fmt::A4R4G4B4: return 4;
    case gfx::Fmt::A2B10G10R10:
    case gfx::Fmt::A2R10G10B10: return 2;
    default: return 0;
    }
}

// Padding bits (the X in D24X8) are not counted as depth.
std::uint32_t DisplayEnumerator::DepthBits(std::uint32_t format)
{
    switch (format) {
    case gfx::Fmt::D16: return 16;
    case gfx::Fmt::D15S1: return 15;
    case gfx::Fmt::D24X8:
    case gfx::Fmt::D24S8:
    case gfx::Fmt::D24X4S4: return 24;
    case gfx::Fmt::D32: return 32;
    default: return 0;
    }
}

// Formats without stencil give 0, so ForPlayer's 8-bit minimum leaves only D24S8.
std::uint32_t DisplayEnumerator::StencilBits(std::uint32_t format)
{
    switch (format) {
    case gfx::Fmt::D15S1: return 1;
    case gfx::Fmt::D24S8: return 8;
    case gfx::Fmt::D24X4S4: return 4;
    default: return 0;
    }
}

// --- 3. Adapters and modes -------------------------------------------------

gfx::Result DisplayEnumerator::Enumerate()
{
    // Returns before the list is cleared, so a missing system leaves the previous tree and its
    // pointers intact.
    if (!m_pSystem)
        return gfx::Res::Fail;
    // Frees the whole previous tree; pointers taken from it are invalid from here on.
    m_aAdapterInfos.RemoveAll();
    // Rewritten on every call, so it is also the order in which adapter formats are tried.
    m_aAllowedAdapterFormats = {gfx::Fmt::X8R8G8B8, gfx::Fmt::X1R5G5B5, gfx::Fmt::R5G6B5, gfx::Fmt::A2R10G10B10};

    const std::uint32_t adapterCount = m_pSystem->GetAdapterCount();
    for (std::uint32_t ordinal = 0; ordinal < adapterCount; ++ordinal) {
        // If allocation fails, the adapters already added stay in m_aAdapterInfos, so the caller
        // sees a partial list along with OutOfMemory.
        std::unique_ptr<D3DAdapterInfo> adapter(new (std::nothrow) D3DAdapterInfo);
        if (!adapter)
            return gfx::Res::OutOfMemory;
        adapter->m_dwAdapterOrdinal = ordinal;
        m_pSystem->GetAdapterIdentifier(ordinal, &adapter->m_CIdentifier);

        // The formats that have at least one acceptable mode, in the order tried.
        CBKArray<std::uint32_t> adapterFormats;
        // A mode the system fails to return is skipped on its own; the rest of that format's modes
        // are still read.
        for (std::uint32_t format : m_aAllowedAdapterFormats) {
            const std::uint32_t modeCount = m_pSystem->GetAdapterModeCount(ordinal, format);
            for (std::uint32_t index = 0; index < modeCount; ++index) {
                gfx::DisplayMode mode{};
                if (gfx::Failed(m_pSystem->EnumAdapterModes(ordinal, format, index, &mode)))
                    continue;
                // Tests the format the mode reports rather than the format requested, and the same
                // value goes into adapterFormats.
                if (mode.width < m_CThresholds.m_dwMinFullscreenWidth ||
                    mode.height < m_CThresholds.m_dwMinFullscreenHeight ||
                    ColorChannelBits(mode.format) < m_CThresholds.m_dwMinColorChannelBits)
                    continue;
                adapter->m_aDisplayModes.Add(mode);
                if (!Contains(adapterFormats, mode.format))
                    adapterFormats.Add(mode.format);
            }
        }
        // Lexicographic order: 640x480 comes before 800x600. Modes of equal size are ordered by
        // format, then by refresh rate.
        const auto key = [](const gfx::DisplayMode& m) { return std::tie(m.width, m.height, m.format, m.refreshRate); };
        std::sort(adapter->m_aDisplayModes.begin(), adapter->m_aDisplayModes.end(),
                  [&](const gfx::DisplayMode& a, const gfx::DisplayMode& b) { return key(a) < key(b); });

        // A failure here, which can only be OutOfMemory, aborts the whole enumeration and discards
        // this adapter.
        const gfx::Result result = EnumerateDevices(*adapter, adapterFormats);
        if (gfx::Failed(result))
            return result;
        // Adapters with no usable device are dropped, so stored ordinals can have gaps, e.g. 0 and
        // 2.
        if (!adapter->m_aDeviceInfos.IsEmpty())
            m_aAdapterInfos.Add(std::move(adapter));
    }
    return gfx::Res::Ok;
}

// --- 4. Device types -------------------------------------------------------

gfx::Result DisplayEnumerator::EnumerateDevices(D3DAdapterInfo& adapter, const CBKArray<std::uint32_t>& adapterFormats)
{
    // Every device type gets its own record, tried in preference order. A failure for one type
    // only skips that type.
    for (std::uint32_t deviceType : kDeviceTypes) {
        std::unique_ptr<D3DDeviceInfo> device(new (std::nothrow) D3DDeviceInfo);
        if (!device)
            return gfx::Res::OutOfMemory;
        device->m_dwAdapterOrdinal = adapter.m_dwAdapterOrdinal;
        device->m_dwDeviceType = deviceType;
        if (gfx::Failed(m_pSystem->GetDeviceCaps(adapter.m_dwAdapterOrdinal, deviceType, &device->m_CCaps)))
            continue;
        // Compared as (major, minor) pairs. Caps 0x0200 against a minimum of 0x0101 gives (2,0) vs
        // (1,1), which passes. With the default 0 minimums, every type passes.
        if (Version(device->m_CCaps.pixelShaderVersion) < Version(m_CThresholds.m_dwMinPixelShaderVersion) ||
            Version(device->m_CCaps.vertexShaderVersion) < Version(m_CThresholds.m_dwMinVertexShaderVersion))
            continue;
        const gfx::Result result = EnumerateDeviceCombos(*device, adapterFormats);
        if (gfx::Failed(result))
            return result;
        // A device type is kept only when at least one combo survived.
        if (!device->m_aDeviceCombos.IsEmpty())
            adapter.m_aDeviceInfos.Add(std::move(device));
    }
    return gfx::Res::Ok;
}

// --- 5. Combos -------------------------------------------------------------

gfx::Result DisplayEnumerator::EnumerateDeviceCombos(D3DDeviceInfo& device,
                                                     const CBKArray<std::uint32_t>& adapterFormats)
{
    // This nesting sets the combo order: adapter format, then back-buffer format, then fullscreen
    // before windowed.
    for (std::uint32_t adapterFormat : adapterFormats) {
        for (std::uint32_t backBufferFormat : kBackBufferFormats) {
            if (AlphaChannelBits(backBufferFormat) < m_CThresholds.m_dwMinAlphaChannelBits)
                continue;
            for (bool windowed : {false, true}) {
                // If both m_bRequiresWindowed and m_bRequiresFullscreen are set, no combo is
                // produced at all.
                if (!windowed && m_CThresholds.m_bRequiresWindowed)
                    continue;
                if (windowed && m_CThresholds.m_bRequiresFullscreen)
                    continue;
                // Asks whether this device type can run with this display format and back buffer
                // in this mode.
                if (gfx::Failed(m_pSystem->CheckDeviceType(device.m_dwAdapterOrdinal, device.m_dwDeviceType,
                                                           adapterFormat, backBufferFormat, windowed)))
                    continue;
                std::unique_ptr<D3DDeviceCombo> combo(new (std::nothrow) D3DDeviceCombo);
                if (!combo)
                    return gfx::Res::OutOfMemory;
                combo->m_dwAdapterOrdinal = device.m_dwAdapterOrdinal;
                combo->m_dwDeviceType = device.m_dwDeviceType;
                combo->m_dwAdapterFormat = adapterFormat;
                combo->m_dwBackBufferFormat = backBufferFormat;
                combo->m_bWindowed = windowed;
                // Without a depth buffer the depth list stays empty and the combo is kept anyway.
                if (m_CThresholds.m_bUsesDepthBuffer && !BuildDepthStencilFormats(*combo))
                    continue;
                if (!BuildMultiSampleTypes(*combo))
                    continue;
                // Must run after both lists are filled, since it pairs every depth-stencil format
                // with every multisample type.
                BuildConflicts(*combo);
                BuildVertexProcessingTypes(device, *combo);
                BuildPresentIntervals(device, *combo);
                device.m_aDeviceCombos.Add(std::move(combo));
            }
        }
    }
    return gfx::Res::Ok;
}

// The cheap bit tests come first, so the system is queried only for formats that meet the
// thresholds.
bool DisplayEnumerator::BuildDepthStencilFormats(D3DDeviceCombo& combo) const
{
    for (std::uint32_t format : kDepthStencilFormats) {
        if (DepthBits(format) < m_CThresholds.m_dwMinDepthBits ||
            StencilBits(format) < m_CThresholds.m_dwMinStencilBits)
            continue;
        // First asks whether the format can be a depth-stencil surface on this adapter format.
        if (gfx::Failed(m_pSystem->CheckDeviceFormat(combo.m_dwAdapterOrdinal, combo.m_dwDeviceType,
                                                     combo.m_dwAdapterFormat, gfx::Usage::DepthStencil,
                                                     gfx::ResourceType::Surface, format)))
            continue;
        // Then asks whether it can be paired with this combo's back-buffer format.
        if (gfx::Failed(m_pSystem->CheckDepthStencilMatch(combo.m_dwAdapterOrdinal, combo.m_dwDeviceType,
                                                          combo.m_dwAdapterFormat, combo.m_dwBackBufferFormat, format)))
            continue;
        combo.m_aDepthStencilFormats.Add(format);
    }
    return !combo.m_aDepthStencilFormats.IsEmpty();
}

bool DisplayEnumerator::BuildMultiSampleTypes(D3DDeviceCombo& combo) const
{
    // Every type from None through 16 is queried, one call each. Each accepted type is appended
    // together with its quality count, so both lists grow in step.
    for (std::uint32_t type = gfx::MultiSample::None; type <= kMaxMultiSampleType; ++type) {
        std::uint32_t qualityLevels = 0;
        if (gfx::Failed(m_pSystem->CheckDeviceMultiSampleType(combo.m_dwAdapterOrdinal, combo.m_dwDeviceType,
                                                              combo.m_dwBackBufferFormat, combo.m_bWindowed, type,
                                                              &qualityLevels)))
            continue;
        combo.m_aMultiSampleTypes.Add(type);
        combo.m_aMultiSampleQualityCounts.Add(qualityLevels);
    }
    return !combo.m_aMultiSampleTypes.IsEmpty();
}

// Re-checks each pair with the depth-stencil format in the back buffer's place. One depth format
// and three types means three queries, and each refusal is recorded as a conflict.
void DisplayEnumerator::BuildConflicts(D3DDeviceCombo& combo) const
{
    for (std::uint32_t depthStencilFormat : combo.m_aDepthStencilFormats) {
        for (std::uint32_t type : combo.m_aMultiSampleTypes) {
            if (gfx::Failed(m_pSystem->CheckDeviceMultiSampleType(combo.m_dwAdapterOrdinal, combo.m_dwDeviceType,
                                                                  depthStencilFormat, combo.m_bWindowed, type,
                                                                  nullptr)))
                combo.m_aConflicts.Add({depthStencilFormat, type});
        }
    }
}

// Software vertex processing is always possible, so the list is never empty.
void DisplayEnumerator::BuildVertexProcessingTypes(const D3DDeviceInfo& device, D3DDeviceCombo& combo) const
{
    const std::uint32_t devCaps = device.m_CCaps.devCaps;
    // Without hardware transform and lighting, only software processing is offered.
    if (devCaps & gfx::DevCaps::HwTransformAndLight) {
        // Order of preference: pure hardware, then hardware, then mixed (only when the thresholds
        // ask for it), then software. A fully capable device with the mixed option enabled gets
        // four entries.
        if (devCaps & gfx::DevCaps::PureDevice)
            combo.m_aVertexProcessingTypes.Add(VertexProcessingType::ePureHardware);
        combo.m_aVertexProcessingTypes.Add(VertexProcessingType::eHardware);
        if (m_CThresholds.m_bUsesMixedVertexProcessing)
            combo.m_aVertexProcessingTypes.Add(VertexProcessingType::eMixed);
    }
    combo.m_aVertexProcessingTypes.Add(VertexProcessingType::eSoftware);
}

void DisplayEnumerator::BuildPresentIntervals(const D3DDeviceInfo& device, D3DDeviceCombo& combo) const
{
    // The windowed check comes first, so a windowed combo never gets Two, Three or Four, even when
    // the caps list them.
    for (const SPresentIntervalRule& rule : kPresentIntervals) {
        if (combo.m_bWindowed && !rule.m_bWindowed)
            continue;
        // Default needs no capability; the others are listed by the caps.
        if (rule.m_dwInterval == gfx::PresentInterval::Default ||
            (device.m_CCaps.presentationIntervals & rule.m_dwInterval))
            combo.m_aPresentIntervals.Add(rule.m_dwInterval);
    }
}

}  // namespace molvar
