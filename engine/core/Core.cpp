#include "engine/core/Core.h"

#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/InvalidCall.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

using Brakko::Common::CBKLog;

void WriteLine(CBKLog::OutputStream& log, const char* prefix, const char* line)
{
    CBKLog::Write(log, prefix);
    CBKLog::Write(log, line);
    CBKLog::Write(log, "\r\n");
}

constexpr const char* kTag = "[molvar][core]: ";

void LogInfo(const char* line) { WriteLine(CBKLog::Instance().InfoLog(), kTag, line); }
void LogError(const char* line) { WriteLine(CBKLog::Instance().ErrorLog(), kTag, line); }
// A line that continues the one before it, without the tag.
void LogInfoUntagged(const char* line) { WriteLine(CBKLog::Instance().InfoLog(), "", line); }

// Calls the device refused, once per reason and device.
void WriteDeviceError(const char* line) { LogError(line); }

std::unique_ptr<IDisplaySystem> CreateGfxDisplaySystem(bool headless, std::uint32_t width, std::uint32_t height)
{
    std::unique_ptr<gfx::System> system =
        gfx::System::Create(headless ? gfx::Backend::Headless : gfx::Backend::Window, width, height);
    if (!system)
        return nullptr;
    return std::make_unique<GfxDisplaySystem>(std::move(system));
}

bool HasStencil(std::uint32_t depthStencilFormat)
{
    return depthStencilFormat == gfx::Fmt::D15S1 || depthStencilFormat == gfx::Fmt::D24S8 ||
           depthStencilFormat == gfx::Fmt::D24X4S4;
}

template <class T>
void ReleaseAndClear(T*& resource)
{
    if (resource)
        resource->Release();
    resource = nullptr;
}

}  // namespace

Core::Core() = default;

Core::~Core() { Teardown(); }

void Core::SetDisplaySystemFactory(DisplaySystemFactory factory) { m_pfnDisplaySystemFactory = std::move(factory); }

gfx::Result Core::BKPREINIT(bool headless, std::uint32_t width, std::uint32_t height)
{
    LogInfo("BKPREINIT");
    if (m_CState.m_pDisplaySystem)
        return m_CState.m_lastResult = gfx::Res::Fail;
    gfx::SetErrorLogHook(&WriteDeviceError);
    m_CState.m_pDisplaySystem = m_pfnDisplaySystemFactory ? m_pfnDisplaySystemFactory(headless, width, height)
                                                          : CreateGfxDisplaySystem(headless, width, height);
    if (!m_CState.m_pDisplaySystem)
        return m_CState.m_lastResult = gfx::Res::Fail;
    DisplayEnumerator& enumerator = *m_CState.m_pEnumerator;
    enumerator.SetDisplaySystem(m_CState.m_pDisplaySystem.get());
    enumerator.GetThresholds() = DisplayEnumerator::Thresholds::ForPlayer();
    return m_CState.m_lastResult = enumerator.Enumerate();
}

gfx::Result Core::Init(SDL_Window* window, const DisplaySettings& settings)
{
    SState& s = m_CState;
    const DisplaySettings::Half& half = settings.Current();
    if (!s.m_pDisplaySystem || s.m_pDevice || !half.m_pDeviceInfo || !half.m_pDeviceCombo)
        return s.m_lastResult = gfx::Res::Fail;

    // 1. What the device will be: its window, presentation, viewport and transforms.
    s.m_pWindow = window;
    s.m_CPresentParameters = BuildPresentParameters(settings, window);
    s.m_bFullScreen = !settings.m_bWindowed;
    s.m_CViewport = {0, 0, s.m_CPresentParameters.backBufferWidth, s.m_CPresentParameters.backBufferHeight, 0.0f, 1.0f};
    s.m_CWorld = s.m_CView = s.m_CProjection = gfx::Matrix::Identity();

    // 2. The device, on the display of the settings.
    const std::uint32_t adapter = half.m_pDeviceInfo->m_dwAdapterOrdinal;
    const bool pureDevice = (half.m_pDeviceInfo->m_CCaps.devCaps & gfx::DevCaps::PureDevice) != 0;
    if (!CreateDevice(adapter, pureDevice)) {
        LogError("Error at creating d3d device - no suitable vertex processing mode found.");
        return s.m_lastResult;
    }
    switch (s.m_eVertexProcessing) {
    case EVertexProcessing::eHardware: LogInfo("Using Hardware VP."); break;
    case EVertexProcessing::eMixed: LogInfo("Using Mixed VP."); break;
    default: LogInfo("Using Software VP."); break;
    }

    // 3. The back buffer as the device made it.
    LogInfo("Creating backbuffer...");
    const gfx::PresentParameters& params = s.m_CPresentParameters;
    if (params.multiSampleType != gfx::MultiSample::None) {
        const std::string line = "Using multisampling. (" + std::to_string(params.multiSampleType) +
                                 "samples, quality level " + std::to_string(params.multiSampleQuality) + ").";
        LogInfo(line.c_str());
    } else {
        LogInfo("Not using multisampling.");
    }
    // 4. What the device can do.
    s.m_pDisplaySystem->GetDeviceCaps(adapter, gfx::DeviceType::Hal, &s.m_CCaps);
    // 5. to 7. Slot 0: the back buffer with a depth-stencil surface of its
    // own, current and cleared.
    if (!CreateBackBufferSlot())
        return s.m_lastResult;
    LogInfoUntagged("done.");

    // 8. The vertex streams.
    LogInfo("Setting up Vertex Streams....");
    if (gfx::Failed(s.m_lastResult = CreateVertexStreamPool()))
        return s.m_lastResult;
    LogInfoUntagged("done.");
    LogInfo("Initalization of core complete!");
    return s.m_lastResult = gfx::Res::Ok;
}

bool Core::CreateDevice(std::uint32_t adapter, bool pureDevice)
{
    SState& s = m_CState;
    struct SAttempt {
        std::uint32_t m_dwFlag;
        EVertexProcessing m_eProcessing;
    };
    const SAttempt attempts[] = {{gfx::CreateFlags::HardwareVertexProcessing, EVertexProcessing::eHardware},
                                 {gfx::CreateFlags::MixedVertexProcessing, EVertexProcessing::eMixed},
                                 {gfx::CreateFlags::SoftwareVertexProcessing, EVertexProcessing::eSoftware}};
    std::uint32_t common = gfx::CreateFlags::FpuPreserve;
    if (s.m_bMultithreaded)
        common |= gfx::CreateFlags::Multithreaded;
    for (const SAttempt& attempt : attempts) {
        std::uint32_t flags = common | attempt.m_dwFlag;
        // A pure device processes vertices in hardware only, and only where
        // the display offers one.
        if (pureDevice && attempt.m_eProcessing == EVertexProcessing::eHardware)
            flags |= gfx::CreateFlags::PureDevice;
        // The system may fill in what the parameters leave open; each attempt starts from the settings.
        gfx::PresentParameters params = s.m_CPresentParameters;
        gfx::Device* device = nullptr;
        s.m_lastResult = s.m_pDisplaySystem->CreateDevice(adapter, gfx::DeviceType::Hal, flags, &params, &device);
        if (gfx::Succeeded(s.m_lastResult) && device) {
            s.m_pDevice = device;
            s.m_CPresentParameters = params;
            s.m_eVertexProcessing = attempt.m_eProcessing;
            return true;
        }
        if (gfx::Succeeded(s.m_lastResult))
            s.m_lastResult = gfx::Res::Fail;
    }
    return false;
}

bool Core::CreateBackBufferSlot()
{
    SState& s = m_CState;
    gfx::Device& device = *s.m_pDevice;
    auto slot = std::make_unique<TargetSlot>();
    slot->m_dwWidth = s.m_CPresentParameters.backBufferWidth;
    slot->m_dwHeight = s.m_CPresentParameters.backBufferHeight;
    slot->m_bHasDepth = true;
    TargetSlot& backBuffer = *slot;
    s.m_aTargetSlots[0] = std::move(slot);

    s.m_lastResult = device.GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &backBuffer.m_pColorSurface);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't retrieve device's backbuffer.");
        return false;
    }
    gfx::SurfaceDesc desc{};
    s.m_lastResult = backBuffer.m_pColorSurface->GetDesc(&desc);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't retrieve backbuffer surface descriptor.");
        return false;
    }

    // The automatic depth-stencil surface decides the format; the slot gets
    // a surface of its own like it.
    gfx::Surface* automatic = nullptr;
    s.m_lastResult = device.GetDepthStencilSurface(&automatic);
    if (gfx::Failed(s.m_lastResult) || !automatic) {
        LogError("Couldn't retrieve Zbuffer.");
        return false;
    }
    gfx::Ref<gfx::Surface> automaticRef(automatic);
    gfx::SurfaceDesc depthDesc{};
    s.m_lastResult = automatic->GetDesc(&depthDesc);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't retrieve Surface descriptor.");
        return false;
    }
    backBuffer.m_bHasStencil = HasStencil(depthDesc.format);
    s.m_dwBackBufferDepthFormat = depthDesc.format;
    s.m_lastResult =
        device.CreateDepthStencilSurface(depthDesc.width, depthDesc.height, depthDesc.format, depthDesc.multiSampleType,
                                         depthDesc.multiSampleQuality, false, &backBuffer.m_pDepthSurface);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't create new depth-stencil surface...");
        return false;
    }

    // Current, on the whole back buffer, and black.
    device.SetRenderTarget(0, backBuffer.m_pColorSurface);
    device.SetDepthStencilSurface(backBuffer.m_pDepthSurface);
    s.m_pCurrentTarget = &backBuffer;
    device.SetViewport(s.m_CViewport);
    device.Clear(0, nullptr, gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, gfx::MakeArgb(0xff, 0, 0, 0), 1.0f, 0);
    return true;
}

gfx::Result Core::CreateVertexStreamPool() { return gfx::Res::Ok; }

void Core::Teardown()
{
    SState& s = m_CState;
    for (std::unique_ptr<TargetSlot>& slot : s.m_aTargetSlots) {
        if (!slot)
            continue;
        ReleaseAndClear(slot->m_pDepthSurface);
        ReleaseAndClear(slot->m_pColorSurface);
        ReleaseAndClear(slot->m_pTexture);
        slot.reset();
    }
    s.m_pCurrentTarget = nullptr;
    ReleaseAndClear(s.m_pDevice);
    // The display system goes after the device it made.
    m_CState = SState{};
}

const TargetSlot* Core::GetTargetSlot(int index) const
{
    if (index < 0 || index >= kTargetSlotCount)
        return nullptr;
    return m_CState.m_aTargetSlots[static_cast<std::size_t>(index)].get();
}

}  // namespace molvar
