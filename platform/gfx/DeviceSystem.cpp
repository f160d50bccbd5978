// System: the one adapter, its display modes and format checks, and device
// creation.
#include "platform/gfx/DeviceImpl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fendrel::gfx {

std::unique_ptr<System> System::Create(Backend backend, uint32_t headlessWidth, uint32_t headlessHeight)
{
    std::unique_ptr<System> s(new System());
    if (backend == Backend::Auto)
        backend = WindowSystemAvailable() ? Backend::Window : Backend::Headless;
    s->m_backend = backend;
    if (backend == Backend::Window && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            s->m_desktop = {uint32_t(desktop.w), uint32_t(desktop.h), uint32_t(desktop.refresh_rate), Fmt::X8R8G8B8};
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(0, i, &m) == 0)
                s->m_modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Fmt::X8R8G8B8});
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (s->m_modes.empty()) {
        s->m_desktop = {headlessWidth, headlessHeight, 60, Fmt::X8R8G8B8};
        s->m_modes.push_back(s->m_desktop);
    }
    if (s->m_desktop.width == 0)
        s->m_desktop = s->m_modes.front();
    std::sort(s->m_modes.begin(), s->m_modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return a.refreshRate < b.refreshRate;
    });
    s->m_modes.erase(std::unique(s->m_modes.begin(), s->m_modes.end(),
                                 [](const DisplayMode& a, const DisplayMode& b) {
                                     return std::memcmp(&a, &b, sizeof(a)) == 0;
                                 }),
                     s->m_modes.end());
    return s;
}

System::~System() = default;

Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) const
{
    if (adapter != 0)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    std::memset(out, 0, sizeof(*out));
    std::snprintf(out->driver, sizeof(out->driver), "%s",
                  m_backend == Backend::Window ? "OpenGL 4.5 (SDL2)" : "OpenGL 4.5 (EGL surfaceless)");
    std::snprintf(out->description, sizeof(out->description), "%s", "OpenGL 4.5 core device");
    std::snprintf(out->deviceName, sizeof(out->deviceName), "%s", "\\\\.\\DISPLAY1");
    return Res::Ok;
}

uint32_t System::GetAdapterModeCount(uint32_t adapter, uint32_t format) const
{
    return adapter == 0 && format == Fmt::X8R8G8B8 ? uint32_t(m_modes.size()) : 0;
}

Result System::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const
{
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (mode >= GetAdapterModeCount(adapter, format))
        return m_invalidCalls.Refuse(Why::ModeOutOfRange);
    *out = m_modes[mode];
    return Res::Ok;
}

Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) const
{
    if (adapter != 0)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    *out = m_desktop;
    return Res::Ok;
}

Result System::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) const
{
    if (adapter != 0)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    std::memset(out, 0, sizeof(*out));
    out->deviceType = DeviceType::Hal;
    out->devCaps = DevCaps::HwTransformAndLight | DevCaps::PureDevice;
    out->presentationIntervals = PresentInterval::Immediate | PresentInterval::One;
    out->maxTextureWidth = out->maxTextureHeight = 8192;
    out->maxSimultaneousTextures = out->maxTextureBlendStages = MaxTextureStages;
    out->maxActiveLights = MaxLights;
    out->maxStreams = MaxStreams;
    out->maxVertexIndex = out->maxPrimitiveCount = 0xFFFFFF;
    out->maxPointSize = 64;
    out->vertexShaderVersion = VertexShaderVersion(3, 0);
    out->pixelShaderVersion = PixelShaderVersion(3, 0);
    out->maxVertexShaderConst = VertexFloatRegisters;
    return Res::Ok;
}

Result System::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                               uint32_t backBufferFormat, bool) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal || adapterFormat != Fmt::X8R8G8B8)
        return Res::NotAvailable;
    return backBufferFormat == Fmt::X8R8G8B8 || backBufferFormat == Fmt::A8R8G8B8 ? Res::Ok : Res::NotAvailable;
}

Result System::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage, uint32_t,
                                 uint32_t format) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    if (usage & Usage::DepthStencil)
        return format == Fmt::D16 || format == Fmt::D24S8 || format == Fmt::D24X8 || format == Fmt::D32
                   ? Res::Ok
                   : Res::NotAvailable;
    GlFormat f;
    if (!GetGlFormat(format, &f))
        return Res::NotAvailable;
    if ((usage & Usage::RenderTarget) && format != Fmt::A8R8G8B8 && format != Fmt::X8R8G8B8)
        return Res::NotAvailable;
    return Res::Ok;
}

Result System::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t renderTargetFormat,
                                      uint32_t depthStencilFormat) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    if (renderTargetFormat != Fmt::X8R8G8B8 && renderTargetFormat != Fmt::A8R8G8B8)
        return Res::NotAvailable;
    return CheckDeviceFormat(adapter, deviceType, Fmt::X8R8G8B8, Usage::DepthStencil, ResourceType::Surface,
                             depthStencilFormat);
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool,
                                          uint32_t type, uint32_t* qualityLevels) const
{
    if (adapter != 0 || deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    const bool formatOk = surfaceFormat == Fmt::X8R8G8B8 || surfaceFormat == Fmt::A8R8G8B8 ||
                          surfaceFormat == Fmt::D24S8 || surfaceFormat == Fmt::D16;
    const bool typeOk = type == MultiSample::None || type == MultiSample::NonMaskable ||
                        (type >= 2 && type <= m_maxSamples && (type & (type - 1)) == 0);
    if (!formatOk || !typeOk)
        return Res::NotAvailable;
    if (qualityLevels)
        *qualityLevels = 1;
    return Res::Ok;
}

Result System::CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t, PresentParameters* params, Device** out)
{
    if (!out)
        return m_invalidCalls.Refuse(Why::NoOutput);
    if (!params)
        return m_invalidCalls.Refuse(Why::NoInput);
    if (adapter != 0)
        return m_invalidCalls.Refuse(Why::UnknownAdapter);
    *out = nullptr;
    if (deviceType != DeviceType::Hal)
        return Res::NotAvailable;
    if (params->backBufferWidth == 0 || params->backBufferHeight == 0) {
        if (params->deviceWindow) {
            int w = 0, h = 0;
            SDL_GetWindowSize(params->deviceWindow, &w, &h);
            params->backBufferWidth = uint32_t(std::max(w, 1));
            params->backBufferHeight = uint32_t(std::max(h, 1));
        } else {
            params->backBufferWidth = m_desktop.width;
            params->backBufferHeight = m_desktop.height;
        }
    }
    if (params->backBufferFormat == Fmt::Unknown)
        params->backBufferFormat = Fmt::X8R8G8B8;
    std::string error;
    std::unique_ptr<Presenter> presenter =
        m_backend == Backend::Window
            ? CreateWindowPresenter(params->deviceWindow, int(params->backBufferWidth), int(params->backBufferHeight), &error)
            : CreateHeadlessPresenter(&error);
    if (!presenter) {
        SDL_Log("graphics device: %s", error.c_str());
        return Res::NotAvailable;
    }
    auto* device = new Device(nullptr);
    device->m_impl = new DeviceImpl(device, std::move(presenter));
    if (!device->m_impl->Init(*params, &error)) {
        SDL_Log("graphics device: %s", error.c_str());
        device->Release();
        return Res::NotAvailable;
    }
    *out = device;
    return Res::Ok;
}

} // namespace fendrel::gfx
