/*
 * Picks the initial display configuration from a DisplayEnumerator's records and turns it into
 * presentation parameters. ChooseInitialSettings runs two searches over adapters, HAL devices and
 * their combos, each keeping its pick in an SBest: a windowed one on each display's desktop format
 * and a fullscreen one. ChooseFullscreenMode then narrows the fullscreen pick's wanted mode to a
 * mode of that combo's adapter format. ChooseInitialSettingsForSamples retries the whole choice
 * with fewer samples until it succeeds, and BuildPresentParameters reads only the half the
 * windowed flag selects.
 */
#include "engine/core/DisplaySettings.h"

#include <algorithm>
#include <string>

#include "bkcode/common/BKLog.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

// The running pick of a search: all three record pointers are set together, so a null m_pCombo
// means nothing has been found yet.
struct SBest {
    const D3DAdapterInfo* m_pAdapter = nullptr;
    const D3DDeviceInfo* m_pDevice = nullptr;
    const D3DDeviceCombo* m_pCombo = nullptr;
    gfx::DisplayMode m_CMode{};  // windowed: the desktop; fullscreen: the mode looked for
};

// Accepts null, so it can test best->m_pDevice before any pick exists.
bool IsHal(const D3DDeviceInfo* device) { return device && device->m_dwDeviceType == gfx::DeviceType::Hal; }

std::uint32_t FirstDepthStencilFormat(const DisplayEnumerator& enumerator, const D3DDeviceCombo& combo)
{
    // Fmt::Unknown when the thresholds ask for no depth buffer or the combo lists no depth-stencil
    // format; otherwise the combo's first listed one.
    if (!enumerator.GetThresholds().m_bUsesDepthBuffer || combo.m_aDepthStencilFormats.IsEmpty())
        return gfx::Fmt::Unknown;
    return combo.m_aDepthStencilFormats[0];
}

// Each display is judged against its own desktop: a window shows in the
// format and at the refresh rate of the display it is on.
bool ChooseWindowed(const DisplayEnumerator& enumerator, std::uint32_t multiSampleType, SBest* best)
{
    IDisplaySystem& system = *enumerator.GetDisplaySystem();
    for (const auto& adapter : enumerator.GetAdapterInfos()) {
        gfx::DisplayMode desktop{};
        // An adapter whose desktop mode cannot be read is skipped, since its combos can only be
        // matched against that format.
        if (gfx::Failed(system.GetAdapterDisplayMode(adapter->m_dwAdapterOrdinal, &desktop)))
            continue;
        for (const auto& device : adapter->m_aDeviceInfos) {
            if (!IsHal(device.get()))
                continue;
            for (const auto& combo : device->m_aDeviceCombos) {
                if (!combo->m_bWindowed || combo->m_dwAdapterFormat != desktop.format ||
                    !combo->SupportsMultiSampleType(multiSampleType))
                    continue;
                const bool hal = IsHal(device.get());
                const bool perfect = hal && combo->m_dwBackBufferFormat == combo->m_dwAdapterFormat;
                // A pick is replaced only when none exists yet or the new combo is perfect, and a
                // perfect one ends the search. So the result is the first perfect combo across the
                // adapters in order, else the first qualifying one.
                const bool better = !best->m_pCombo || (!IsHal(best->m_pDevice) && hal) || perfect;
                if (!better)
                    continue;
                *best = {adapter.get(), device.get(), combo.get(), desktop};
                if (perfect)
                    return true;
            }
        }
    }
    // False when no adapter offers a windowed HAL combo on its desktop format with the multisample
    // type.
    return best->m_pCombo != nullptr;
}

// The mode the fullscreen choice looks for on an adapter: the last listed of
// the requested size, or the desktop mode when none has that size.
gfx::DisplayMode WantedMode(const D3DAdapterInfo& adapter, const gfx::DisplayMode& desktop, std::uint32_t width,
                            std::uint32_t height)
{
    // Starts at the desktop so that an adapter listing no width x height mode still yields a mode.
    // For example, modes 800x600@60 then 800x600@75 with 800x600 requested give @75, whatever
    // their formats.
    gfx::DisplayMode wanted = desktop;
    for (const gfx::DisplayMode& mode : adapter.m_aDisplayModes) {
        if (mode.width == width && mode.height == height)
            wanted = mode;
    }
    return wanted;
}

bool ChooseFullscreen(const DisplayEnumerator& enumerator, std::uint32_t width, std::uint32_t height, SBest* best)
{
    IDisplaySystem& system = *enumerator.GetDisplaySystem();
    for (const auto& adapter : enumerator.GetAdapterInfos()) {
        gfx::DisplayMode desktop{};
        if (gfx::Failed(system.GetAdapterDisplayMode(adapter->m_dwAdapterOrdinal, &desktop)))
            continue;
        // Computed per adapter and stored with any combo picked on it, so the mode belongs to the
        // adapter of the pick.
        const gfx::DisplayMode wanted = WantedMode(*adapter, desktop, width, height);
        for (const auto& device : adapter->m_aDeviceInfos) {
            if (!IsHal(device.get()))
                continue;
            for (const auto& combo : device->m_aDeviceCombos) {
                if (combo->m_bWindowed)
                    continue;
                const bool hal = IsHal(device.get());
                const bool onDesktopFormat = hal && combo->m_dwAdapterFormat == desktop.format;
                const bool perfect = onDesktopFormat && combo->m_dwBackBufferFormat == combo->m_dwAdapterFormat;
                // Example: combos in order A (adapter format not the desktop's), B (desktop
                // format, other back-buffer format), C (both on the desktop format). A is taken
                // first, B replaces it for being on the desktop format, and C replaces B and ends
                // the search as perfect.
                const bool better = !best->m_pCombo || (!IsHal(best->m_pDevice) && hal) ||
                                    (onDesktopFormat && best->m_pCombo->m_dwAdapterFormat != desktop.format) || perfect;
                if (!better)
                    continue;
                *best = {adapter.get(), device.get(), combo.get(), wanted};
                if (perfect)
                    return true;
            }
        }
    }
    return best->m_pCombo != nullptr;
}

// Among the adapter's modes of the format: the wanted one exactly, else the
// last of the same size (the wanted rate may belong to another format), else
// the last of the same width, else the first.
bool ChooseFullscreenMode(const D3DAdapterInfo& adapter, std::uint32_t format, const gfx::DisplayMode& wanted,
                          gfx::DisplayMode* chosen)
{
    const gfx::DisplayMode* first = nullptr;
    const gfx::DisplayMode* sameSize = nullptr;
    const gfx::DisplayMode* sameWidth = nullptr;
    // first tracks the first mode of the format; sameWidth and sameSize track the last of the
    // matching width and size, unless an exact refresh-rate match stops the loop. Example: format
    // modes 640x480@60, 800x600@60, 800x600@85 with wanted 800x600@75 never break, so sameSize is
    // @85; a wanted 1024x768 falls back to 640x480@60.
    for (const gfx::DisplayMode& mode : adapter.m_aDisplayModes) {
        if (mode.format != format)
            continue;
        if (!first)
            first = &mode;
        if (mode.width != wanted.width)
            continue;
        sameWidth = &mode;
        if (mode.height != wanted.height)
            continue;
        sameSize = &mode;
        if (mode.refreshRate == wanted.refreshRate)
            break;
    }
    const gfx::DisplayMode* found = sameSize ? sameSize : sameWidth ? sameWidth : first;
    if (!found)
        return false;
    *chosen = *found;
    return true;
}

}  // namespace

bool ChooseInitialSettings(const DisplayEnumerator& enumerator, std::uint32_t multiSampleType, std::uint32_t width,
                           std::uint32_t height, DisplaySettings* settings)
{
    // Nothing is written when there is no display system or no settings.
    if (!enumerator.GetDisplaySystem() || !settings)
        return false;

    SBest windowed;
    // The windowed half is filled before the fullscreen search, so a fullscreen failure leaves it
    // set while the function returns false.
    if (!ChooseWindowed(enumerator, multiSampleType, &windowed))
        return false;
    DisplaySettings::Half& w = settings->m_CWindowed;
    w.m_pAdapterInfo = windowed.m_pAdapter;
    w.m_pDeviceInfo = windowed.m_pDevice;
    w.m_pDeviceCombo = windowed.m_pCombo;
    w.m_CDisplayMode = windowed.m_CMode;
    settings->m_dwWindowWidth = width;
    settings->m_dwWindowHeight = height;
    w.m_dwDepthStencilFormat = FirstDepthStencilFormat(enumerator, *windowed.m_pCombo);
    w.m_dwMultiSampleType = multiSampleType;
    // The combo's quality count for this type; one less is its highest level. A count of 4 gives
    // quality 3, and a count of 0 gives 0.
    const std::uint32_t qualityCount =
        windowed.m_pCombo->m_aMultiSampleQualityCounts[windowed.m_pCombo->FindMultiSampleType(multiSampleType)];
    w.m_dwMultiSampleQuality = qualityCount > 0 ? qualityCount - 1 : 0;
    // The combo's first listed vertex processing type and present interval are taken.
    w.m_eVertexProcessingType = windowed.m_pCombo->m_aVertexProcessingTypes[0];
    w.m_dwPresentInterval = windowed.m_pCombo->m_aPresentIntervals[0];

    SBest fullscreen;
    if (!ChooseFullscreen(enumerator, width, height, &fullscreen))
        return false;
    gfx::DisplayMode mode{};
    // The mode is looked for only among modes of the combo's adapter format, with the wanted mode
    // from ChooseFullscreen as the target.
    if (!ChooseFullscreenMode(*fullscreen.m_pAdapter, fullscreen.m_pCombo->m_dwAdapterFormat, fullscreen.m_CMode,
                              &mode))
        return false;
    DisplaySettings::Half& f = settings->m_CFullscreen;
    f.m_pAdapterInfo = fullscreen.m_pAdapter;
    f.m_pDeviceInfo = fullscreen.m_pDevice;
    f.m_pDeviceCombo = fullscreen.m_pCombo;
    f.m_CDisplayMode = mode;
    f.m_dwDepthStencilFormat = FirstDepthStencilFormat(enumerator, *fullscreen.m_pCombo);
    // Fullscreen ignores multiSampleType: it takes the combo's first listed type at quality 0.
    f.m_dwMultiSampleType = fullscreen.m_pCombo->m_aMultiSampleTypes[0];
    f.m_dwMultiSampleQuality = 0;
    f.m_eVertexProcessingType = fullscreen.m_pCombo->m_aVertexProcessingTypes[0];
    f.m_dwPresentInterval = gfx::PresentInterval::Default;
    // Both halves are now filled, and the fullscreen one is left selected.
    settings->m_bWindowed = false;
    return true;
}

bool ChooseInitialSettingsForSamples(const DisplayEnumerator& enumerator, int samples, std::uint32_t width,
                                     std::uint32_t height, DisplaySettings* settings)
{
    constexpr int kMostSamples = 16;
    // Counts below 2 become 0 and counts above 16 become 16; for example, 20 requests 16 and 1
    // requests 0.
    const int requested = samples >= 2 ? std::min(samples, kMostSamples) : 0;
    // Type 1 is not a count of samples: below 2 comes no multisampling.
    for (int count = requested; count >= 0; count = count > 2 ? count - 1 : count - 2) {
        // The loop steps down by one to 2, then from 2 straight to 0. A request of 5 tries 5, 4,
        // 3, 2 and then no multisampling; a request of 0 tries only once.
        const std::uint32_t type = count >= 2 ? static_cast<std::uint32_t>(count) : gfx::MultiSample::None;
        // A failed attempt can leave settings partly written; a later successful one fills both
        // halves and the window size anew.
        if (!ChooseInitialSettings(enumerator, type, width, height, settings))
            continue;
        // Only a fallback is logged: if the requested count succeeds, or every count fails,
        // nothing is written to the log.
        if (count != requested) {
            const std::string line = "[molvar][core]: Multisampling with " + std::to_string(requested) +
                                     " samples is not supported; " +
                                     (count >= 2 ? "using " + std::to_string(count) + " samples.\r\n"
                                                 : std::string("not using multisampling.\r\n"));
            Brakko::Common::CBKLog::Write(Brakko::Common::CBKLog::Instance().InfoLog(), line.c_str());
        }
        return true;
    }
    return false;
}

gfx::PresentParameters BuildPresentParameters(const DisplaySettings& settings, SDL_Window* window)
{
    // Everything except the back-buffer size in windowed use and the windowed flag comes from the
    // selected half.
    const DisplaySettings::Half& half = settings.Current();
    gfx::PresentParameters params;
    if (settings.m_bWindowed) {
        params.backBufferWidth = settings.m_dwWindowWidth;
        params.backBufferHeight = settings.m_dwWindowHeight;
    } else {
        params.backBufferWidth = half.m_CDisplayMode.width;
        params.backBufferHeight = half.m_CDisplayMode.height;
    }
    // X8R8G8B8 is used only when the half has no combo.
    params.backBufferFormat = half.m_pDeviceCombo ? half.m_pDeviceCombo->m_dwBackBufferFormat : gfx::Fmt::X8R8G8B8;
    params.backBufferCount = 1;
    params.multiSampleType = half.m_dwMultiSampleType;
    params.multiSampleQuality = half.m_dwMultiSampleQuality;
    // Any multisample type or nonzero quality selects discard; otherwise copy is used windowed and
    // flip fullscreen.
    if (half.m_dwMultiSampleType != gfx::MultiSample::None || half.m_dwMultiSampleQuality != 0)
        params.swapEffect = gfx::SwapEffect::Discard;
    else
        params.swapEffect = settings.m_bWindowed ? gfx::SwapEffect::Copy : gfx::SwapEffect::Flip;
    params.deviceWindow = window;
    params.windowed = settings.m_bWindowed;
    // Without a depth buffer in the settings there is no format to ask for.
    params.enableAutoDepthStencil = half.m_dwDepthStencilFormat != gfx::Fmt::Unknown;
    params.autoDepthStencilFormat = half.m_dwDepthStencilFormat;
    params.flags = 0;
    // Windowed presentation passes 0 rather than the desktop mode's rate.
    params.fullScreenRefreshRate = settings.m_bWindowed ? 0 : half.m_CDisplayMode.refreshRate;
    params.presentationInterval = half.m_dwPresentInterval;
    return params;
}

}  // namespace molvar
