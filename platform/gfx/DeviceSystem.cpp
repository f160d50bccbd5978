// System: the adapters (one per display, or one off screen), their display
// modes and format checks, and device creation.
#include "platform/gfx/DeviceImpl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace fendrel::gfx {

namespace {

// The format of a display mode, by its bits per pixel. A driver that names no
// format is taken as the common 32-bit desktop; palettised modes are skipped.
uint32_t FormatOfSdlMode(uint32_t sdlFormat)
{
    // ARGB2101010 is tested before the bit count because it has 32 bits per pixel and would
    // otherwise be reported as X8R8G8B8.
    if (sdlFormat == SDL_PIXELFORMAT_ARGB2101010)
        return Fmt::A2R10G10B10;
    // UNKNOWN has zero bits per pixel, so without this test it would fall to Fmt::Unknown and the
    // mode would be dropped.
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN)
        return Fmt::X8R8G8B8;
    // Packed 24-bit and 32-bit modes both become X8R8G8B8. Any other depth returns Fmt::Unknown,
    // which Usable then rejects.
    switch (SDL_BITSPERPIXEL(sdlFormat)) {
    case 24:
    case 32: return Fmt::X8R8G8B8;
    case 16: return Fmt::R5G6B5;
    case 15: return Fmt::X1R5G5B5;
    default: return Fmt::Unknown;
    }
}

// A negative refresh rate is clamped to 0 before the unsigned cast, so it cannot wrap to a huge
// value.
DisplayMode ModeOf(const SDL_DisplayMode& m)
{
    return {uint32_t(m.w), uint32_t(m.h), uint32_t(std::max(m.refresh_rate, 0)), FormatOfSdlMode(m.format)};
}

// Filters both the listed SDL modes and the desktop mode. Zero sizes and formats FormatOfSdlMode
// could not map are rejected.
bool Usable(const DisplayMode& m) { return m.width > 0 && m.height > 0 && m.format != Fmt::Unknown; }

// Orders modes by width, then height, format and refresh rate, and removes exact duplicates.
void SortModes(std::vector<DisplayMode>& modes)
{
    // Duplicates do happen: a 24-bit and a 32-bit 1920x1080 60 Hz mode both map to X8R8G8B8, and
    // they collapse to one entry here.
    const auto key = [](const DisplayMode& m) { return std::tie(m.width, m.height, m.format, m.refreshRate); };
    std::sort(modes.begin(), modes.end(), [&](const DisplayMode& a, const DisplayMode& b) { return key(a) < key(b); });
    // std::unique removes only adjacent equals, so it depends on the sort above using the same
    // key.
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [&](const DisplayMode& a, const DisplayMode& b) { return key(a) == key(b); }),
                modes.end());
}

} // namespace

// Auto resolves to Window when a window system is available and to Headless otherwise. Window
// enumerates the SDL displays. Headless, a failed SDL video init, or no display with a usable mode
// all fall through to one synthetic adapter, so the list is never empty.
std::unique_ptr<System> System::Create(Backend backend, uint32_t headlessWidth, uint32_t headlessHeight)
{
    std::unique_ptr<System> s(new System());
    if (backend == Backend::Auto)
        backend = WindowSystemAvailable() ? Backend::Window : Backend::Headless;
    s->m_backend = backend;
    // The video subsystem is held only while displays are read. A failed init leaves the adapter
    // list empty, which triggers the fallback below.
    if (backend == Backend::Window && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const int displays = SDL_GetNumVideoDisplays();
        for (int d = 0; d < displays; ++d) {
            Adapter adapter;
            const char* name = SDL_GetDisplayName(d);
            // An unnamed display is labelled with its one-based SDL index, so display 0 becomes
            // "Display 1".
            adapter.name = name ? name : "Display " + std::to_string(d + 1);
            SDL_DisplayMode sdlMode{};
            // The desktop is taken only when usable. Otherwise it keeps its default value and is
            // repaired further down.
            if (SDL_GetDesktopDisplayMode(d, &sdlMode) == 0 && Usable(ModeOf(sdlMode)))
                adapter.desktop = ModeOf(sdlMode);
            const int count = SDL_GetNumDisplayModes(d);
            for (int i = 0; i < count; ++i) {
                if (SDL_GetDisplayMode(d, i, &sdlMode) == 0 && Usable(ModeOf(sdlMode)))
                    adapter.modes.push_back(ModeOf(sdlMode));
            }
            // A display that lists no modes still offers its desktop, and
            // one that reports no desktop is taken at its first mode.
            if (adapter.modes.empty() && Usable(adapter.desktop))
                adapter.modes.push_back(adapter.desktop);
            // Displays without a single usable mode are skipped. Adapter ordinals therefore count
            // kept displays only and need not match SDL display indices.
            if (adapter.modes.empty())
                continue;
            SortModes(adapter.modes);
            // With no usable desktop, the first mode after sorting becomes the desktop, which is
            // the smallest width and then height.
            if (!Usable(adapter.desktop))
                adapter.desktop = adapter.modes.front();
            s->m_adapters.push_back(std::move(adapter));
        }
        // Balances the SDL_InitSubSystem call above. Nothing later in this file needs video to
        // stay initialised.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The fallback adapter's desktop is the caller's headless size at 60 Hz in X8R8G8B8.
    if (s->m_adapters.empty()) {
        Adapter adapter;
        adapter.name = "OpenGL 4.5 core device";
        adapter.desktop = {headlessWidth, headlessHeight, 60, Fmt::X8R8G8B8};
        // The desktop is listed next to a 640x480 mode. For a 640x480 headless size, SortModes
        // merges the two into one entry.
        adapter.modes = {adapter.desktop, {640, 480, 60, Fmt::X8R8G8B8}};
        SortModes(adapter.modes);
        s->m_adapters.push_back(std::move(adapter));
    }
    return s;
}

System::~System() = default;

// Ordinals index m_adapters directly. Out-of-range ordinals yield nullptr, and every caller checks
// for it.
const System::Adapter* System::FindAdapter(uint32_t adapter) const
{
    return adapter < m_adapters.size() ? &m_adapters[adapter] : nullptr;
}

// True when at least one listed mode has this exact format. CheckDeviceType uses it to accept
// adapter formats.
bool System::ListsFormat(const Adapter& adapter, uint32_t format) const
{
    return std::any_of(adapter.modes.begin(), adapter.modes.end(),
                       [format](const DisplayMode& m) { return m.format == format; });
}

// The second argument is ignored. The adapter is checked before the output pointer, and each
// failure is recorded through m_invalidCalls.
Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) const
{
    const Adapter* found = FindAdapter(adapter);
    if (!found)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    // Zeroing first leaves every field not written below at zero.
    std::memset(out, 0, sizeof(*out));
    // The driver string reflects the backend chosen in Create. snprintf with "%s" truncates to the
    // field size and always terminates.
    std::snprintf(out->driver, sizeof(out->driver), "%s",
                  m_backend == Backend::Window ? "OpenGL 4.5 (SDL2)" : "OpenGL 4.5 (EGL surfaceless)");
    std::snprintf(out->description, sizeof(out->description), "%s", found->name.c_str());
    // The device name ends in the one-based ordinal, so adapter 0 gets the suffix 1.
    std::snprintf(out->deviceName, sizeof(out->deviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    return Res::Ok;
}

// Counts only modes whose format matches exactly. An unknown adapter returns 0 without recording a
// refused call.
uint32_t System::GetAdapterModeCount(uint32_t adapter, uint32_t format) const
{
    const Adapter* found = FindAdapter(adapter);
    if (!found)
        return 0;
    return uint32_t(std::count_if(found->modes.begin(), found->modes.end(),
                                  [format](const DisplayMode& m) { return m.format == format; }));
}

// The mode index counts only modes of the requested format, in sorted order. If matching modes sit
// at list positions 1 and 3, mode 0 returns position 1 and mode 1 returns position 3.
Result System::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const
{
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (const Adapter* found = FindAdapter(adapter)) {
        uint32_t index = 0;
        for (const DisplayMode& m : found->modes) {
            // Because && short-circuits, index advances only on matching formats.
            if (m.format == format && index++ == mode) {
                *out = m;
                return Res::Ok;
            }
        }
    }
    // Both an unknown adapter and an out-of-range index are refused as ModeOutOfRange.
    return m_invalidCalls.Refuse(Why::ModeOutOfRange);
}

// Returns the desktop fixed in Create, which is not re-queried, so later display changes are not
// seen.
Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) const
{
    const Adapter* found = FindAdapter(adapter);
    if (!found)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    *out = found->desktop;
    return Res::Ok;
}

// Only the Hal device type has caps. Other types get NotAvailable without a refused call.
Result System::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) const
{
    if (!FindAdapter(adapter))
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // Zeroed first, so every capability not set below reads as absent or zero.
    std::memset(out, 0, sizeof(*out));
    out->deviceType = DeviceType::Hal;
    out->adapterOrdinal = adapter;
    out->devCaps = DevCaps::HwTransformAndLight | DevCaps::PureDevice;
    out->presentationIntervals = PresentInterval::Immediate | PresentInterval::One;
    out->maxTextureWidth = out->maxTextureHeight = 8192;
    out->maxSimultaneousTextures = out->maxTextureBlendStages = MaxTextureStages;
    out->maxActiveLights = MaxLights;
    out->maxStreams = MaxStreams;
    // Vertex index and primitive count are capped at 0xFFFFFF, which is 16777215.
    out->maxVertexIndex = out->maxPrimitiveCount = 0xFFFFFF;
    out->maxPointSize = 64;
    out->vertexShaderVersion = VertexShaderVersion(3, 0);
    out->pixelShaderVersion = PixelShaderVersion(3, 0);
    out->maxVertexShaderConst = VertexFloatRegisters;
    return Res::Ok;
}

// The GL back buffer is 8 bits per channel whatever the display shows, so
// any format the display lists takes those back buffers; a window shows the
// desktop as it is, so windowed only the desktop's format.
Result System::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t backBufferFormat,
                               bool windowed) const
{
    const Adapter* found = FindAdapter(adapter);
    // The adapter format must appear in the adapter's mode list. For example, A2R10G10B10 passes
    // only if some display mode reported it.
    if (!found || deviceType != DeviceType::Hal || !ListsFormat(*found, adapterFormat))
        return Res::NotAvailable;
    // Windowed use must match the desktop format exactly, even when other listed formats would
    // pass fullscreen.
    if (windowed && adapterFormat != found->desktop.format)
        return Res::NotAvailable;
    // Only the two 8-bit-per-channel back buffers are accepted, whatever the adapter format.
    return backBufferFormat == Fmt::X8R8G8B8 || backBufferFormat == Fmt::A8R8G8B8 ? Res::Ok : Res::NotAvailable;
}

// The adapter-format and resource-type arguments are ignored. Only the adapter, device type, usage
// and format decide the result.
Result System::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage, uint32_t,
                                 uint32_t format) const
{
    if (!FindAdapter(adapter) || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // Depth-stencil usage is decided by this fixed list of four formats alone, without consulting
    // GetGlFormat.
    if (usage & Usage::DepthStencil)
        return format == Fmt::D16 || format == Fmt::D24S8 || format == Fmt::D24X8 || format == Fmt::D32
                   ? Res::Ok
                   : Res::NotAvailable;
    // Any other format needs a GL mapping, and render-target usage narrows that to the two 32-bit
    // colour formats.
    GlFormat f;
    if (!GetGlFormat(format, &f))
        return Res::NotAvailable;
    if ((usage & Usage::RenderTarget) && format != Fmt::A8R8G8B8 && format != Fmt::X8R8G8B8)
        return Res::NotAvailable;
    return Res::Ok;
}

// The adapter format is ignored. The render target must be a 32-bit colour format, and the depth
// format is then checked as depth-stencil usage through CheckDeviceFormat.
Result System::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t renderTargetFormat,
                                      uint32_t depthStencilFormat) const
{
    if (!FindAdapter(adapter) || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    if (renderTargetFormat != Fmt::X8R8G8B8 && renderTargetFormat != Fmt::A8R8G8B8)
        return Res::NotAvailable;
    return CheckDeviceFormat(adapter, deviceType, Fmt::X8R8G8B8, Usage::DepthStencil, ResourceType::Surface,
                             depthStencilFormat);
}

// The windowed argument is ignored. Any accepted combination reports exactly one quality level.
Result System::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool,
                                          uint32_t type, uint32_t* qualityLevels) const
{
    if (!FindAdapter(adapter) || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    const bool formatOk = surfaceFormat == Fmt::X8R8G8B8 || surfaceFormat == Fmt::A8R8G8B8 ||
                          surfaceFormat == Fmt::D24S8 || surfaceFormat == Fmt::D16;
    // Besides None and NonMaskable, only powers of two from 2 up to m_maxSamples pass. With
    // m_maxSamples of 8, the types 2, 4 and 8 pass, while 6 fails because 6 & 5 is 4.
    const bool typeOk = type == MultiSample::None || type == MultiSample::NonMaskable ||
                        (type >= 2 && type <= m_maxSamples && (type & (type - 1)) == 0);
    if (!formatOk || !typeOk)
        return Res::NotAvailable;
    if (qualityLevels)
        *qualityLevels = 1;
    return Res::Ok;
}

// Creation order: validate the arguments, fill defaults into the caller's params (the caller sees
// them), build a presenter for the backend, switch to fullscreen if asked, then build the Device
// and its DeviceImpl.
Result System::CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t, PresentParameters* params, Device** out)
{
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (!params)
        return m_invalidCalls.Refuse(Why::NoInput);
    const Adapter* found = FindAdapter(adapter);
    if (!found)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    *out = nullptr;
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    // If either dimension is zero, both are replaced. With a window they come from the window's
    // size, clamped to at least 1; without one they come from the adapter's desktop.
    if (params->backBufferWidth == 0 || params->backBufferHeight == 0) {
        if (params->deviceWindow) {
            int w = 0, h = 0;
            SDL_GetWindowSize(params->deviceWindow, &w, &h);
            params->backBufferWidth = uint32_t(std::max(w, 1));
            params->backBufferHeight = uint32_t(std::max(h, 1));
        } else {
            params->backBufferWidth = found->desktop.width;
            params->backBufferHeight = found->desktop.height;
        }
    }
    if (params->backBufferFormat == Fmt::Unknown)
        params->backBufferFormat = Fmt::X8R8G8B8;
    std::string error;
    // Only the window presenter receives the window and size. The headless presenter is built from
    // nothing but the error string.
    std::unique_ptr<Presenter> presenter =
        m_backend == Backend::Window
            ? CreateWindowPresenter(params->deviceWindow, int(params->backBufferWidth), int(params->backBufferHeight), &error)
            : CreateHeadlessPresenter(&error);
    if (!presenter) {
        SDL_Log("graphics device: %s", error.c_str());
        return Res::NotAvailable;
    }
    // Fullscreen is entered only when the presenter has a window, so under the headless backend
    // windowed = false has no effect.
    if (!params->windowed && presenter->HasWindow() &&
        !presenter->EnterFullscreen(int(params->backBufferWidth), int(params->backBufferHeight),
                                    int(params->fullScreenRefreshRate), &error)) {
        SDL_Log("graphics device: %s", error.c_str());
        return Res::NotAvailable;
    }
    // The Device starts with no implementation, and DeviceImpl is attached afterwards because it
    // is given the device pointer.
    auto* device = new Device(nullptr);
    device->m_impl = new DeviceImpl(device, std::move(presenter));
    // If Init fails, the half-built device is released and *out stays null.
    if (!device->m_impl->Init(*params, &error)) {
        SDL_Log("graphics device: %s", error.c_str());
        device->Release();
        return Res::NotAvailable;
    }
    *out = device;
    return Res::Ok;
}

} // namespace fendrel::gfx
