/*
 * Implements the Core: device creation and teardown, render-target slots, and scene begin, end and
 * present. It also keeps a state cache that holds pending render, stage and sampler states, stream
 * sources and indices until BKFlushStates sends only what differs from what the device last took.
 * BKPREINIT must come first; it makes the display system and enumerates displays. Init then
 * creates the device (hardware, then mixed, then software vertex processing), the back-buffer slot
 * 0 with a depth surface of its own, and the vertex stream pool. Most device calls store their
 * result in m_lastResult and return NoDevice() when no device exists.
 */
#include "engine/core/Core.h"

#include <cstdio>
#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/EffectStateManager.h"
#include "platform/gfx/InvalidCall.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

using Brakko::Common::CBKLog;

// Writes the prefix, the text and a CRLF line end as three separate writes to the given log.
void WriteLine(CBKLog::OutputStream& log, const char* prefix, const char* line)
{
    CBKLog::Write(log, prefix);
    CBKLog::Write(log, line);
    CBKLog::Write(log, "\r\n");
}

constexpr const char* kTag = "[molvar][core]: ";

void LogInfo(const char* line) { WriteLine(CBKLog::Instance().InfoLog(), kTag, line); }
void LogError(const char* line) { WriteLine(CBKLog::Instance().ErrorLog(), kTag, line); }
void LogError(const std::string& line) { LogError(line.c_str()); }
// An error line without the tag.
void LogErrorUntagged(const char* line) { WriteLine(CBKLog::Instance().ErrorLog(), "", line); }
// A line that continues the one before it, without the tag.
void LogInfoUntagged(const char* line) { WriteLine(CBKLog::Instance().InfoLog(), "", line); }

// Calls the device refused, once per reason and device.
void WriteDeviceError(const char* line) { LogError(line); }

// Picks the headless or the window backend of the gfx system. Returns null when the system cannot
// be created, which makes BKPREINIT fail.
std::unique_ptr<IDisplaySystem> CreateGfxDisplaySystem(bool headless, std::uint32_t width, std::uint32_t height)
{
    std::unique_ptr<gfx::System> system =
        gfx::System::Create(headless ? gfx::Backend::Headless : gfx::Backend::Window, width, height);
    if (!system)
        return nullptr;
    return std::make_unique<GfxDisplaySystem>(std::move(system));
}

// True only for the three stencil formats listed here. Any other depth format, D16 included,
// counts as stencil-less, so BKClear and BKBeginRender drop the stencil flag for it.
bool HasStencil(std::uint32_t depthStencilFormat)
{
    return depthStencilFormat == gfx::Fmt::D15S1 || depthStencilFormat == gfx::Fmt::D24S8 ||
           depthStencilFormat == gfx::Fmt::D24X4S4;
}

// Releases a non-null resource and nulls the pointer either way, so a second call on the same
// pointer does nothing.
template <class T>
void ReleaseAndClear(T*& resource)
{
    if (resource)
        resource->Release();
    resource = nullptr;
}

}  // namespace

// The effect-state manager is made together with the Core and refers back to it, before any device
// exists.
Core::Core() : m_pEffectStateManager(std::make_unique<MolvarEffectStateManager>(*this)) {}

Core::~Core() { Teardown(); }

// The factory is used at the next BKPREINIT; without one, CreateGfxDisplaySystem makes the display
// system.
void Core::SetDisplaySystemFactory(DisplaySystemFactory factory) { m_pfnDisplaySystemFactory = std::move(factory); }

// Fails when a display system already exists, so it succeeds only once until Teardown resets the
// state. The device error hook is set before the system is made.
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
    // The enumerator works over the new display system with the player thresholds, and its result
    // becomes the result of BKPREINIT.
    DisplayEnumerator& enumerator = *m_CState.m_pEnumerator;
    enumerator.SetDisplaySystem(m_CState.m_pDisplaySystem.get());
    enumerator.GetThresholds() = DisplayEnumerator::Thresholds::ForPlayer();
    return m_CState.m_lastResult = enumerator.Enumerate();
}

// Requires a display system from BKPREINIT, no existing device, and a current settings half with
// device info and a device combo. Otherwise it returns Fail without changing any state.
gfx::Result Core::Init(SDL_Window* window, const DisplaySettings& settings)
{
    SState& s = m_CState;
    const DisplaySettings::Half& half = settings.Current();
    if (!s.m_pDisplaySystem || s.m_pDevice || !half.m_pDeviceInfo || !half.m_pDeviceCombo)
        return s.m_lastResult = gfx::Res::Fail;

    // 1. What the device will be: its window, presentation, viewport and transforms.
    s.m_pWindow = window;
    // The present parameters come from the settings and the window; CreateDevice replaces them
    // with the ones the system filled in.
    s.m_CPresentParameters = BuildPresentParameters(settings, window);
    s.m_bFullScreen = !settings.m_bWindowed;
    // This viewport covers the requested back buffer; ApplyTargetViewport replaces it with the
    // letter-boxed one once slot 0 exists.
    s.m_CViewport = {0, 0, s.m_CPresentParameters.backBufferWidth, s.m_CPresentParameters.backBufferHeight, 0.0f, 1.0f};
    s.m_CWorld = s.m_CView = s.m_CProjection = gfx::Matrix::Identity();
    // Empties the state cache, so no texture, stream or index buffer from an earlier device is
    // taken as already bound.
    ResetStateCache();

    // 2. The device, on the display of the settings.
    const std::uint32_t adapter = half.m_pDeviceInfo->m_dwAdapterOrdinal;
    // A pure device is asked for only when the adapter's caps report one.
    const bool pureDevice = (half.m_pDeviceInfo->m_CCaps.devCaps & gfx::DevCaps::PureDevice) != 0;
    if (!CreateDevice(adapter, pureDevice)) {
        LogError("Error at creating d3d device - no suitable vertex processing mode found.");
        // CreateDevice leaves the last attempt's failure in m_lastResult, and Init returns that.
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
    // Only fullscreen reports its size and refresh rate.
    if (!params.windowed) {
        // The device switched the display (or covers it in its desktop mode).
        const std::string line = "Fullscreen in " + std::to_string(params.backBufferWidth) + " x " +
                                 std::to_string(params.backBufferHeight) + " at " +
                                 std::to_string(params.fullScreenRefreshRate) + " Hz.";
        LogInfo(line.c_str());
    }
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
    // Continues the "Creating backbuffer..." line without the tag.
    LogInfoUntagged("done.");

    // 8. The vertex streams.
    LogInfo("Setting up Vertex Streams....");
    // The pool is made only after slot 0 has succeeded. Any earlier failure returns with the
    // device made but no pool, so the pool-based calls return -1 or false.
    if (gfx::Failed(s.m_lastResult = CreateVertexStreamPool()))
        return s.m_lastResult;
    LogInfoUntagged("done.");
    LogInfo("Initalization of core complete!");
    return s.m_lastResult = gfx::Res::Ok;
}

// Tries hardware, then mixed, then software vertex processing, and keeps the first attempt that
// yields a device. Every attempt includes FpuPreserve, plus Multithreaded when m_bMultithreaded is
// set. Returns false, with a failing m_lastResult, when all three attempts fail.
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
            // The filled-in parameters and the processing mode are kept only for the attempt that
            // worked; after a failed attempt the settings' parameters remain.
            s.m_CPresentParameters = params;
            s.m_eVertexProcessing = attempt.m_eProcessing;
            return true;
        }
        // A success code with no device still counts as a failure, so the caller never sees Ok
        // without a device.
        if (gfx::Succeeded(s.m_lastResult))
            s.m_lastResult = gfx::Res::Fail;
    }
    return false;
}

// Slot 0 is stored in the table before its surfaces are fetched. On any failure the slot stays
// there with whatever it already holds, and Teardown releases those.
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

    // Fills the slot's color surface directly; slot 0 has no texture.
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
    // automaticRef holds the reference that GetDepthStencilSurface returned for the rest of this
    // function; only the description of that surface is used.
    gfx::Ref<gfx::Surface> automaticRef(automatic);
    gfx::SurfaceDesc depthDesc{};
    s.m_lastResult = automatic->GetDesc(&depthDesc);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't retrieve Surface descriptor.");
        return false;
    }
    // The stencil flag follows the automatic format, and the format is also kept in
    // m_dwBackBufferDepthFormat.
    backBuffer.m_bHasStencil = HasStencil(depthDesc.format);
    s.m_dwBackBufferDepthFormat = depthDesc.format;
    // The new surface copies the automatic surface's size, format and multisampling, so it fits
    // the back buffer.
    s.m_lastResult =
        device.CreateDepthStencilSurface(depthDesc.width, depthDesc.height, depthDesc.format, depthDesc.multiSampleType,
                                         depthDesc.multiSampleQuality, false, &backBuffer.m_pDepthSurface);
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Couldn't create new depth-stencil surface...");
        return false;
    }

    // Current, letter-boxed, and black bars included.
    device.SetRenderTarget(0, backBuffer.m_pColorSurface);
    device.SetDepthStencilSurface(backBuffer.m_pDepthSurface);
    s.m_pCurrentTarget = &backBuffer;
    s.m_iCurrentTarget = 0;
    ApplyTargetViewport();
    // BKClear widens the viewport to the whole back buffer for the clear, so the letter-box bars
    // are cleared to black as well.
    BKClear(gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, gfx::MakeArgb(0xff, 0, 0, 0), 1.0f);
    return true;
}

gfx::Result Core::CreateVertexStreamPool()
{
    // A new pool replaces any earlier one, and its Create result becomes the result of Init.
    m_CState.m_pStreamPool = std::make_unique<VertexStreamPool>(*this);
    return m_CState.m_pStreamPool->Create();
}

// Releases each slot's depth, color and texture references, then the stream pool, then the device.
// Finally it resets all state to its defaults, which also drops the display system.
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
    s.m_pStreamPool.reset();
    ReleaseAndClear(s.m_pDevice);
    // The display system goes after the device it made.
    m_CState = SState{};
}

// Null for an index out of range or for an empty slot.
const TargetSlot* Core::GetTargetSlot(int index) const
{
    if (index < 0 || index >= kTargetSlotCount)
        return nullptr;
    return m_CState.m_aTargetSlots[static_cast<std::size_t>(index)].get();
}

gfx::Texture* Core::GetTargetTexture(int index) const
{
    const TargetSlot* slot = GetTargetSlot(index);
    return slot ? slot->m_pTexture : nullptr;
}

// --- Render targets ------------------------------------------------------

int Core::BKCreateRenderTargetSlot(std::uint32_t width, std::uint32_t height, bool withDepth)
{
    // Returns -1, with m_lastResult set, on any failure, and the slot index, 1 or higher, on
    // success.
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice(), -1;
    // A full table is known before anything is made.
    int index = 1;
    // Slot 0 is the back buffer, so the search starts at 1 and takes the first empty slot.
    while (index < kTargetSlotCount && s.m_aTargetSlots[static_cast<std::size_t>(index)])
        ++index;
    if (index == kTargetSlotCount) {
        s.m_lastResult = gfx::Res::Fail;
        return -1;
    }

    auto slot = std::make_unique<TargetSlot>();
    // A one-level A8R8G8B8 render-target texture in the default pool. The slot gets no color
    // surface, so BKSetRenderTarget uses the texture's level 0 when the slot is set.
    s.m_lastResult = s.m_pDevice->CreateTexture(width, height, 1, gfx::Usage::RenderTarget, gfx::Fmt::A8R8G8B8,
                                                gfx::Pool::Default, &slot->m_pTexture);
    // A success code still fails when no texture came back or the texture reports failure.
    if (gfx::Failed(s.m_lastResult) || !slot->m_pTexture || slot->m_pTexture->IsFailed()) {
        if (gfx::Succeeded(s.m_lastResult))
            s.m_lastResult = gfx::Res::Fail;
        ReleaseAndClear(slot->m_pTexture);
        return -1;
    }
    if (withDepth) {
        // D16 has no stencil bits, and m_bHasStencil is not set here.
        s.m_lastResult = s.m_pDevice->CreateDepthStencilSurface(width, height, gfx::Fmt::D16, gfx::MultiSample::None, 0,
                                                                true, &slot->m_pDepthSurface);
        if (gfx::Failed(s.m_lastResult) || !slot->m_pDepthSurface) {
            LogError("Creating zbuffer for rendertarget of width " + std::to_string(width) + " and height " +
                     std::to_string(height) + " failed.");
            if (gfx::Succeeded(s.m_lastResult))
                s.m_lastResult = gfx::Res::Fail;
            // Both resources are released because the slot is discarded; the table stays unchanged
            // on every failure.
            ReleaseAndClear(slot->m_pDepthSurface);
            ReleaseAndClear(slot->m_pTexture);
            return -1;
        }
    }
    slot->m_dwWidth = width;
    slot->m_dwHeight = height;
    slot->m_bHasDepth = withDepth;
    s.m_aTargetSlots[static_cast<std::size_t>(index)] = std::move(slot);
    return index;
}

void Core::BKReleaseRenderTargetSlot(int index)
{
    SState& s = m_CState;
    // Slot 0, empty slots and indices out of range are ignored.
    if (index <= 0 || index >= kTargetSlotCount || !s.m_aTargetSlots[static_cast<std::size_t>(index)])
        return;
    if (s.m_iCurrentTarget == index) {
        // Switches back to slot 0 before the slot's surfaces are released.
        BKSetRenderTarget(0, false);
        // Even when the device refused the switch: the slot is going. The
        // device keeps its own reference to what it still draws into.
        s.m_pCurrentTarget = s.m_aTargetSlots[0].get();
        s.m_iCurrentTarget = 0;
    }
    // Moved out of the table, so the entry is already empty while the resources are released.
    std::unique_ptr<TargetSlot> slot = std::move(s.m_aTargetSlots[static_cast<std::size_t>(index)]);
    // The texture may still be bound to a stage: a new texture at its
    // address must not be taken for it.
    Forget(slot->m_pTexture);
    ReleaseAndClear(slot->m_pDepthSurface);
    ReleaseAndClear(slot->m_pColorSurface);
    ReleaseAndClear(slot->m_pTexture);
}

// Setting the current slot again does nothing and returns Ok. Inside a scene, the scene is ended
// without presenting, the target is switched, and a new scene is begun, cleared when clear is set.
gfx::Result Core::BKSetRenderTarget(int index, bool clear)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    TargetSlot* slot =
        index >= 0 && index < kTargetSlotCount ? s.m_aTargetSlots[static_cast<std::size_t>(index)].get() : nullptr;
    if (!slot) {
        LogError("Render target slot " + std::to_string(index) + " is empty, not set.");
        return s.m_lastResult = gfx::Res::InvalidArg;
    }
    if (slot == s.m_pCurrentTarget)
        return gfx::Res::Ok;
    gfx::Device& device = *s.m_pDevice;
    const bool inScene = s.m_bInScene;
    if (inScene)
        BKEndRender(nullptr, false);

    // Texture slots have no color surface, so level 0 of the texture is fetched and held by level
    // only until this function returns.
    gfx::Surface* color = slot->m_pColorSurface;
    gfx::Ref<gfx::Surface> level;  // the texture's level 0 for as long as it is needed here
    if (!color) {
        gfx::Surface* surface = nullptr;
        s.m_lastResult = slot->m_pTexture ? slot->m_pTexture->GetSurfaceLevel(0, &surface) : gfx::Res::Fail;
        level.reset(surface);
        color = surface;
    }
    if (color)
        s.m_lastResult = device.SetRenderTarget(0, color);
    // With no color surface, or when the device refused it, the current target and viewport stay
    // as they were.
    if (!color || gfx::Failed(s.m_lastResult)) {
        // A missing level that came with a success code is reported as Fail.
        const gfx::Result failure = gfx::Failed(s.m_lastResult) ? s.m_lastResult : gfx::Res::Fail;
        LogError("Setting Render target failed!");
        // The frame goes on where it was.
        if (inScene)
            BKBeginRender(false);
        return s.m_lastResult = failure;
    }
    // A target without depth draws with the depth surface bound before, as
    // the device would.
    gfx::Result result = gfx::Res::Ok;
    // A depth failure is logged, but the switch still completes. The first failure among depth,
    // viewport and begin is the one returned.
    if (slot->m_bHasDepth && gfx::Failed(result = device.SetDepthStencilSurface(slot->m_pDepthSurface)))
        LogError("Setting Depth-stencil for Render target failed!");
    s.m_pCurrentTarget = slot;
    s.m_iCurrentTarget = index;
    if (gfx::Failed(ApplyTargetViewport()) && gfx::Succeeded(result))
        result = s.m_lastResult;
    if (inScene && gfx::Failed(BKBeginRender(clear)) && gfx::Succeeded(result))
        result = s.m_lastResult;
    return s.m_lastResult = result;
}

// Fits a 1.6 picture into the target. Monitors wider than 1.6 get side bars and narrower ones get
// top and bottom bars, centred in both cases.
gfx::Viewport Core::LetterBox(std::uint32_t width, std::uint32_t height, float monitorAspect)
{
    // In single precision: 16/9 on 1280 gives 1152, as it does on the
    // machines the demos were made on (double precision gives 1151).
    constexpr float kPictureAspect = 1.6f;
    gfx::Viewport viewport{0, 0, width, height, 0.0f, 1.0f};
    if (monitorAspect >= kPictureAspect) {
        viewport.width = static_cast<std::uint32_t>(kPictureAspect / monitorAspect * static_cast<float>(width));
        viewport.x = (width - viewport.width) / 2;
    } else {
        // At aspect 4/3 on 1280x1024: 1.3333 / 1.6 * 1024 = 853.3, so the height is 853 and y =
        // (1024 - 853) / 2 = 85.
        viewport.height = static_cast<std::uint32_t>(monitorAspect / kPictureAspect * static_cast<float>(height));
        viewport.y = (height - viewport.height) / 2;
    }
    return viewport;
}

// Requires a current target. Only the back buffer is letter-boxed, and other targets get a full
// viewport. m_CViewport changes only when the device accepts the viewport.
gfx::Result Core::ApplyTargetViewport()
{
    SState& s = m_CState;
    const TargetSlot& target = *s.m_pCurrentTarget;
    const gfx::Viewport viewport = &target == GetBackBuffer()
                                       ? LetterBox(target.m_dwWidth, target.m_dwHeight, s.m_fMonitorAspectRatio)
                                       : gfx::Viewport{0, 0, target.m_dwWidth, target.m_dwHeight, 0.0f, 1.0f};
    if (gfx::Succeeded(s.m_lastResult = s.m_pDevice->SetViewport(viewport)))
        s.m_CViewport = viewport;
    return s.m_lastResult;
}

// Copies source, or its sourceRect part, onto the whole of dest with linear filtering.
gfx::Result Core::BKStretchRect(gfx::Surface* source, const gfx::Rect* sourceRect, gfx::Surface* dest)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->StretchRect(source, sourceRect, dest, nullptr, gfx::Filter::Linear)))
        LogError("Surface blit via stretch rect failed.");
    return s.m_lastResult;
}

// --- Frame ---------------------------------------------------------------

gfx::Result Core::BKBeginRender(bool clear)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    // A second begin inside a scene is logged and returns Ok without a new BeginScene.
    if (s.m_bInScene) {
        LogErrorUntagged("Tried to call BKBeginRender while in scene!");
        return gfx::Res::Ok;
    }
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->BeginScene())) {
        LogError("IDirect3DDevice9::BeginScene has failed!");
        return s.m_lastResult;
    }
    s.m_bInScene = true;
    // Without clear, the scene starts with the target as it was.
    if (!clear)
        return s.m_lastResult;
    // Depth and stencil are cleared only where the current target has them, to depth 1, with
    // m_dwClearColor.
    std::uint32_t flags = gfx::ClearFlags::Target;
    if (s.m_pCurrentTarget && s.m_pCurrentTarget->m_bHasDepth)
        flags |= gfx::ClearFlags::ZBuffer;
    if (s.m_pCurrentTarget && s.m_pCurrentTarget->m_bHasStencil)
        flags |= gfx::ClearFlags::Stencil;
    return BKClear(flags, s.m_dwClearColor, 1.0f);
}

gfx::Result Core::BKEndRender(SDL_Window* overrideWindow, bool present)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (!s.m_bInScene) {
        LogError("Tried to end rendering without ever having called begin.");
        return gfx::Res::Ok;
    }
    // The scene is over whatever follows: a failed end or present must not
    // make every later frame's begin refuse.
    s.m_bInScene = false;
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->EndScene()))
        LogError("Call to IDirect3DDevice9::EndScene failed!");
    if (present)
        BKPresent(overrideWindow);
    return s.m_lastResult;
}

// With an override window the frame is presented twice, there and to the device's window, and
// m_lastResult holds the second present's result.
gfx::Result Core::BKPresent(SDL_Window* overrideWindow)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->Present(nullptr, nullptr, overrideWindow)))
        LogError("Call to IDirect3DDevice9::Present failed!");
    // The frame reaches the device's own window as well.
    if (overrideWindow && gfx::Failed(s.m_lastResult = s.m_pDevice->Present(nullptr, nullptr, nullptr)))
        LogError("Call to IDirect3DDevice9::Present failed!");
    return s.m_lastResult;
}

gfx::Result Core::BKClear(std::uint32_t flags, gfx::Color color, float depth)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    const TargetSlot* target = s.m_pCurrentTarget;
    // Strips the depth and stencil flags the current target lacks, so callers may pass every flag
    // for any target.
    if (!target || !target->m_bHasDepth)
        flags &= ~gfx::ClearFlags::ZBuffer;
    if (!target || !target->m_bHasStencil)
        flags &= ~gfx::ClearFlags::Stencil;
    // A viewport narrower than the back buffer would leave its bars as they were.
    const bool wholeBackBuffer = target && target == GetBackBuffer();
    // For the back buffer the viewport is widened for the clear and then restored to m_CViewport,
    // the letter-boxed one.
    if (wholeBackBuffer)
        s.m_pDevice->SetViewport({0, 0, target->m_dwWidth, target->m_dwHeight, 0.0f, 1.0f});
    s.m_lastResult = s.m_pDevice->Clear(0, nullptr, flags, color, depth, 0);
    if (wholeBackBuffer)
        s.m_pDevice->SetViewport(s.m_CViewport);
    return s.m_lastResult;
}

// --- State cache ---------------------------------------------------------

namespace {
// The first state number of each kind; below it the device knows none.
constexpr std::uint32_t kFirstRenderState = gfx::RS::ZEnable, kFirstStageState = 1, kFirstSamplerState = 1;
}  // namespace

// Only records the value in the cache; nothing reaches the device until BKFlushStates. States
// below ZEnable, or outside the cache's table, are refused with InvalidArg and logged.
gfx::Result Core::SetRenderState(std::uint32_t state, std::uint32_t value)
{
    SState& s = m_CState;
    if (state < kFirstRenderState || !s.m_CRenderStates.Contains(0, state)) {
        LogError("Render state " + std::to_string(state) + " out of range, not set.");
        return s.m_lastResult = gfx::Res::InvalidArg;
    }
    s.m_CRenderStates.Set(0, state, value);
    return gfx::Res::Ok;
}

// Recorded per stage like the render states; state 0 and states outside the stage table are
// refused.
gfx::Result Core::SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    SState& s = m_CState;
    if (state < kFirstStageState || !s.m_CStageStates.Contains(stage, state)) {
        LogError("Texture-stage state " + std::to_string(state) + " of stage " + std::to_string(stage) +
                 " out of range, not set.");
        return s.m_lastResult = gfx::Res::InvalidArg;
    }
    s.m_CStageStates.Set(stage, state, value);
    return gfx::Res::Ok;
}

// Recorded per sampler like the render states; state 0 and states outside the sampler table are
// refused.
gfx::Result Core::SetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t value)
{
    SState& s = m_CState;
    if (state < kFirstSamplerState || !s.m_CSamplerStates.Contains(sampler, state)) {
        LogError("Sampler state " + std::to_string(state) + " of sampler " + std::to_string(sampler) +
                 " out of range, not set.");
        return s.m_lastResult = gfx::Res::InvalidArg;
    }
    s.m_CSamplerStates.Set(sampler, state, value);
    return gfx::Res::Ok;
}

std::uint32_t Core::GetRenderState(std::uint32_t state) const
{
    // Returns the pending value, flushed or not, and 0 for a state outside the table.
    return m_CState.m_CRenderStates.Contains(0, state) ? m_CState.m_CRenderStates.GetPending(0, state) : 0;
}

// Sends the three state tables through their Flush, then every stream and the index buffer whose
// pending value differs from the one last applied. A refused state only stores its result in
// m_lastResult, and the function still returns Ok. A refused stream or index buffer stops the
// flush and returns the failure.
gfx::Result Core::BKFlushStates()
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    gfx::Device& device = *s.m_pDevice;
    // A refused state is logged by the device (once per reason); it stays
    // unknown here and goes again after its next set.
    auto took = [&s](gfx::Result result) {
        if (gfx::Failed(result))
            s.m_lastResult = result;
        return gfx::Succeeded(result);
    };
    s.m_CRenderStates.Flush([&](std::uint32_t, std::uint32_t state,
                                std::uint32_t value) { return took(device.SetRenderState(state, value)); },
                            s.m_CCacheStats);
    s.m_CStageStates.Flush([&](std::uint32_t stage, std::uint32_t state,
                               std::uint32_t value) { return took(device.SetTextureStageState(stage, state, value)); },
                           s.m_CCacheStats);
    s.m_CSamplerStates.Flush([&](std::uint32_t sampler, std::uint32_t state,
                                 std::uint32_t value) { return took(device.SetSamplerState(sampler, state, value)); },
                             s.m_CCacheStats);

    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream) {
        SState::SStream& entry = s.m_aStreams[stream];
        // A stream is skipped only when it is known and neither its buffer nor its stride has
        // changed; skips and sends are counted in m_CCacheStats.
        if (entry.m_bKnown && entry.m_pApplied == entry.m_pPending &&
            entry.m_dwAppliedStride == entry.m_dwPendingStride) {
            ++s.m_CCacheStats.m_uStreamsSkipped;
            continue;
        }
        ++s.m_CCacheStats.m_uStreamsSent;
        if (gfx::Failed(s.m_lastResult =
                            device.SetStreamSource(stream, entry.m_pPending, 0, entry.m_dwPendingStride))) {
            LogError("SetStreamSource failed");
            return s.m_lastResult;
        }
        entry.m_pApplied = entry.m_pPending;
        entry.m_dwAppliedStride = entry.m_dwPendingStride;
        entry.m_bKnown = true;
    }
    SState::SIndices& indices = s.m_CIndices;
    // Index-buffer skips and sends are counted together with the streams.
    if (indices.m_bKnown && indices.m_pApplied == indices.m_pPending) {
        ++s.m_CCacheStats.m_uStreamsSkipped;
    } else {
        ++s.m_CCacheStats.m_uStreamsSent;
        if (gfx::Failed(s.m_lastResult = device.SetIndices(indices.m_pPending))) {
            LogError("SetIndices failed.");
            return s.m_lastResult;
        }
        indices.m_pApplied = indices.m_pPending;
        indices.m_bKnown = true;
    }
    return gfx::Res::Ok;
}

gfx::Result Core::BKSetDefaultStates()
{
    namespace RS = gfx::RS;
    // The defaults are queued one by one and sent by a single flush at the end; refusals from the
    // individual setters are not checked here.
    const std::pair<std::uint32_t, std::uint32_t> renderStates[] = {
        {RS::ZEnable, gfx::ZBuffer::True},
        {RS::ZWriteEnable, 1},
        {RS::ZFunc, gfx::Cmp::Less},
        {RS::FillMode, gfx::Fill::Solid},
        {RS::ShadeMode, gfx::Shade::Gouraud},
        {RS::DitherEnable, 0},
        {RS::SpecularEnable, 0},
        {RS::AlphaBlendEnable, 0},
        {RS::SrcBlend, gfx::Blend::One},
        {RS::DestBlend, gfx::Blend::Zero},
        {RS::Clipping, 1},
        {RS::Lighting, 0},
        {RS::DiffuseMaterialSource, gfx::MaterialSource::Material},
        {RS::CullMode, gfx::Cull::CCW},
        {RS::Ambient, 0xFFFFFFFFu},
    };
    for (const auto& [state, value] : renderStates)
        SetRenderState(state, value);
    namespace TSS = gfx::TSS;
    SetTextureStageState(0, TSS::ColorOp, gfx::TOP::Modulate);
    SetTextureStageState(0, TSS::ColorArg1, gfx::TA::Texture);
    SetTextureStageState(0, TSS::ColorArg2, gfx::TA::Diffuse);
    SetTextureStageState(0, TSS::AlphaOp, gfx::TOP::SelectArg1);
    SetTextureStageState(0, TSS::AlphaArg1, gfx::TA::Texture);
    SetTextureStageState(0, TSS::AlphaArg2, gfx::TA::Diffuse);
    SetTextureStageState(0, TSS::TexCoordIndex, 0);
    SetTextureStageState(0, TSS::TextureTransformFlags, gfx::TTFF::Disable);
    namespace SAMP = gfx::SAMP;
    for (const std::uint32_t filter : {SAMP::MagFilter, SAMP::MinFilter, SAMP::MipFilter})
        SetSamplerState(0, filter, gfx::Filter::Linear);
    SetSamplerState(0, SAMP::AddressU, gfx::Address::Wrap);
    SetSamplerState(0, SAMP::AddressV, gfx::Address::Wrap);
    return BKFlushStates();
}

gfx::Result Core::BKSetShaderConstantDefaults()
{
    // Three float4 constants from register 12: all ones, all halves and all zeros.
    constexpr float kConstants[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    return BKSetVSConstantFloat(12, kConstants, 3);
}

void Core::ResetStateCache()
{
    // Forgets every cached value, so each texture, stream and index buffer goes to the device
    // again at its next set or flush.
    SState& s = m_CState;
    s.m_CRenderStates.Reset();
    s.m_CStageStates.Reset();
    s.m_CSamplerStates.Reset();
    s.m_aTextures.fill(nullptr);
    s.m_aTextureKnown.fill(false);
    s.m_aStreams.fill(SState::SStream{});
    s.m_CIndices = SState::SIndices{};
}

// --- Textures and streams ------------------------------------------------

gfx::Result Core::SetTexture(std::uint32_t stage, gfx::BaseTexture* texture)
{
    // Unlike the states, textures go to the device at once; setting the known texture at a stage
    // again is skipped.
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (stage < kStageCount && s.m_aTextureKnown[stage] && s.m_aTextures[stage] == texture) {
        ++s.m_CCacheStats.m_uTexturesSkipped;
        return gfx::Res::Ok;
    }
    // A stage at or past kStageCount fails with InvalidArg and is logged.
    if (stage >= kStageCount) {
        s.m_lastResult = gfx::Res::InvalidArg;
    } else {
        ++s.m_CCacheStats.m_uTexturesSent;
        s.m_lastResult = s.m_pDevice->SetTexture(stage, texture);
    }
    if (gfx::Failed(s.m_lastResult)) {
        LogError("Could not set texture for stage " + std::to_string(stage) + ".");
        return s.m_lastResult;
    }
    // The texture is cached only after the device has taken it.
    s.m_aTextures[stage] = texture;
    s.m_aTextureKnown[stage] = true;
    return s.m_lastResult;
}

gfx::Result Core::SetStreamSource(std::uint32_t stream, gfx::VertexBuffer* buffer, std::uint32_t stride)
{
    // Only records the pending buffer and stride; BKFlushStates sends them.
    SState& s = m_CState;
    if (stream >= kStreamCount) {
        LogError("Stream " + std::to_string(stream) + " out of range, not set.");
        return s.m_lastResult = gfx::Res::InvalidArg;
    }
    s.m_aStreams[stream].m_pPending = buffer;
    s.m_aStreams[stream].m_dwPendingStride = stride;
    return gfx::Res::Ok;
}

void Core::Forget(const gfx::Resource* resource)
{
    // Clears every cached reference to the resource, pending and applied, so a later resource at
    // the same address is not skipped as already bound. Applied entries become unknown, so the
    // next set or flush sends them again.
    if (!resource)
        return;
    SState& s = m_CState;
    for (std::uint32_t stage = 0; stage < kStageCount; ++stage) {
        if (s.m_aTextures[stage] == resource) {
            s.m_aTextures[stage] = nullptr;
            s.m_aTextureKnown[stage] = false;
        }
    }
    for (SState::SStream& stream : s.m_aStreams) {
        if (stream.m_pPending == resource)
            stream.m_pPending = nullptr;
        if (stream.m_pApplied == resource) {
            stream.m_pApplied = nullptr;
            stream.m_bKnown = false;
        }
    }
    if (s.m_CIndices.m_pPending == resource)
        s.m_CIndices.m_pPending = nullptr;
    if (s.m_CIndices.m_pApplied == resource) {
        s.m_CIndices.m_pApplied = nullptr;
        s.m_CIndices.m_bKnown = false;
    }
}

gfx::Texture* Core::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t format)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice(), nullptr;
    gfx::Texture* texture = nullptr;
    // Managed pool and no usage flags. Any result other than Ok returns null, including a success
    // code other than Ok.
    s.m_lastResult = s.m_pDevice->CreateTexture(width, height, levels, 0, format, gfx::Pool::Managed, &texture);
    if (s.m_lastResult != gfx::Res::Ok) {
        LogError("Texture creation failed...");
        ReleaseAndClear(texture);
    }
    return texture;
}

gfx::CubeTexture* Core::CreateCubeTexture(std::uint32_t edge, std::uint32_t levels)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice(), nullptr;
    gfx::CubeTexture* texture = nullptr;
    // Cube textures are always A8R8G8B8 in the managed pool.
    s.m_lastResult = s.m_pDevice->CreateCubeTexture(edge, levels, 0, gfx::Fmt::A8R8G8B8, gfx::Pool::Managed, &texture);
    if (s.m_lastResult != gfx::Res::Ok) {
        LogError("Cube-Texture creation failed...");
        ReleaseAndClear(texture);
    }
    return texture;
}

// --- Lights, vertex input, transforms and drawing --------------------------

gfx::Result Core::SetLight(std::uint32_t index, const gfx::Light& light)
{
    // Lights, the FVF, declarations and materials go straight to the device and bypass the state
    // cache.
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->SetLight(index, light)))
        LogError("Could not set light at index " + std::to_string(index) + ".");
    return s.m_lastResult;
}

gfx::Result Core::LightEnable(std::uint32_t index, bool enable)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->LightEnable(index, enable)))
        LogError((enable ? "Could not enable light at index " : "Could not disable light at index ") +
                 std::to_string(index));
    return s.m_lastResult;
}

gfx::Result Core::SetFVF(std::uint32_t fvf)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->SetFVF(fvf)))
        LogError("Could not set fvf.");
    return s.m_lastResult;
}

gfx::Result Core::SetVertexDeclaration(gfx::VertexDeclaration* declaration)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    // A null declaration is ignored and returns Ok, leaving the current one bound.
    if (!declaration)
        return gfx::Res::Ok;
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->SetVertexDeclaration(declaration)))
        LogError("Could not set vertex declaration.");
    return s.m_lastResult;
}

gfx::Result Core::SetWorld(const gfx::Matrix& matrix)
{
    // The matrix is stored before the device check, so m_CWorld holds it even when NoDevice is
    // returned; the same holds for the view and projection.
    m_CState.m_CWorld = matrix;
    return m_CState.m_pDevice ? m_CState.m_lastResult = m_CState.m_pDevice->SetTransform(gfx::TS::World, matrix)
                              : NoDevice();
}

gfx::Result Core::SetView(const gfx::Matrix& matrix)
{
    m_CState.m_CView = matrix;
    return m_CState.m_pDevice ? m_CState.m_lastResult = m_CState.m_pDevice->SetTransform(gfx::TS::View, matrix)
                              : NoDevice();
}

gfx::Result Core::SetProjection(const gfx::Matrix& matrix)
{
    m_CState.m_CProjection = matrix;
    return m_CState.m_pDevice ? m_CState.m_lastResult = m_CState.m_pDevice->SetTransform(gfx::TS::Projection, matrix)
                              : NoDevice();
}

gfx::Result Core::SetTransform(std::uint32_t state, const gfx::Matrix& matrix)
{
    // Unlike SetWorld, SetView and SetProjection, this keeps no copy in the Core.
    return m_CState.m_pDevice ? m_CState.m_lastResult = m_CState.m_pDevice->SetTransform(state, matrix) : NoDevice();
}

gfx::Result Core::SetMaterial(const gfx::Material& material)
{
    SState& s = m_CState;
    if (!s.m_pDevice)
        return NoDevice();
    if (gfx::Failed(s.m_lastResult = s.m_pDevice->SetMaterial(material)))
        LogError("Could not set material!!!");
    return s.m_lastResult;
}

gfx::Result Core::SetNPatchMode(float segments)
{
    return m_CState.m_pDevice ? m_CState.m_lastResult = m_CState.m_pDevice->SetNPatchMode(segments) : NoDevice();
}

gfx::Result Core::BKDrawIndexed(std::int32_t baseVertex, std::uint32_t vertexCount, std::uint32_t startIndex,
                                std::uint32_t primitiveCount, std::uint32_t minIndex)
{
    // Flushes the cached states first and draws nothing when the flush fails; the draw is always a
    // triangle list.
    if (gfx::Failed(BKFlushStates()))
        return m_CState.m_lastResult;
    return m_CState.m_lastResult = m_CState.m_pDevice->DrawIndexedPrimitive(
               gfx::Prim::TriangleList, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
}

// --- Vertex stream pool --------------------------------------------------

int Core::BKAllocStatic(std::uint32_t count, const void* const data[VertexStreamPool::kStreamCount],
                        std::uint32_t* stride)
{
    // Each pool call returns -1, or false, when Init has not made a pool.
    return m_CState.m_pStreamPool ? m_CState.m_pStreamPool->AllocStatic(count, data, stride) : -1;
}

int Core::BKAllocDynamic(std::uint32_t count, std::uint32_t streams, std::uint32_t* stride)
{
    return m_CState.m_pStreamPool ? m_CState.m_pStreamPool->AllocDynamic(count, streams, stride) : -1;
}

bool Core::BKLockStream(std::uint32_t stream, std::uint32_t offset, std::uint32_t size, void** data,
                        std::uint32_t flags, EStreamSet set)
{
    return m_CState.m_pStreamPool && m_CState.m_pStreamPool->Lock(stream, offset, size, data, flags, set);
}

bool Core::BKUnlockStream(std::uint32_t stream, EStreamSet set)
{
    return m_CState.m_pStreamPool && m_CState.m_pStreamPool->Unlock(stream, set);
}

void Core::BKSelectStreamSet(EStreamSet set)
{
    // Does nothing without a pool.
    if (m_CState.m_pStreamPool)
        m_CState.m_pStreamPool->Select(set);
}

ScreenGrid Core::CreateGrid(std::uint32_t count, int targetSlot)
{
    // An invalid or empty slot falls back to the back buffer; without a back buffer as well, the
    // grid is made at 0 by 0.
    const TargetSlot* target = GetTargetSlot(targetSlot);
    if (!target)
        target = GetBackBuffer();
    return ScreenGrid::Create(*this, count, target ? target->m_dwWidth : 0, target ? target->m_dwHeight : 0);
}

// --- Shaders -------------------------------------------------------------

gfx::Result Core::CheckShaderCall(gfx::Result result, const char* operation, int line)
{
    // Every shader and constant call stores its result here; a failure is logged with the
    // operation's name and its source line.
    m_CState.m_lastResult = result;
    if (gfx::Failed(result)) {
        char text[160];
        // snprintf cuts the text at 159 characters.
        std::snprintf(text, sizeof text, "DX call in molvar::Core::%s failed:  .\\bkcore(%d)", operation, line);
        LogError(text);
    }
    return result;
}

gfx::Result Core::CheckConstantCall(gfx::Result result, const char* operation, int line, std::uint32_t start)
{
    // A failed constant call adds a second, untagged line with its first register.
    if (gfx::Failed(CheckShaderCall(result, operation, line)))
        LogErrorUntagged(("\treg: " + std::to_string(start)).c_str());
    return result;
}

namespace {
// The shader, or null with its compiler log written after the failure line.
template <class Shader>
Shader* KeepCompiled(gfx::Result result, Shader* shader)
{
    // A shader that exists but reports failure is released here, after its compiler log is
    // written.
    if (gfx::Succeeded(result) && shader && !shader->IsFailed())
        return shader;
    if (shader && !shader->GetLog().empty())
        LogErrorUntagged(shader->GetLog().c_str());
    ReleaseAndClear(shader);
    return nullptr;
}
}  // namespace

gfx::VertexShader* Core::BKCreateVertexShader(const char* glslSource)
{
    if (!m_CState.m_pDevice)
        return NoDevice(), nullptr;
    gfx::VertexShader* shader = nullptr;
    gfx::Result result = m_CState.m_pDevice->CreateVertexShader(glslSource, &shader);
    // A success code without a working shader becomes Fail, so CheckShaderCall logs the failure
    // before KeepCompiled writes the compiler log.
    if (gfx::Succeeded(result) && (!shader || shader->IsFailed()))
        result = gfx::Res::Fail;
    CheckShaderCall(result, "BKCreateVertexShader", __LINE__);
    return KeepCompiled(result, shader);
}

gfx::PixelShader* Core::BKCreatePixelShader(const char* glslSource)
{
    if (!m_CState.m_pDevice)
        return NoDevice(), nullptr;
    gfx::PixelShader* shader = nullptr;
    gfx::Result result = m_CState.m_pDevice->CreatePixelShader(glslSource, &shader);
    // Handled as for vertex shaders.
    if (gfx::Succeeded(result) && (!shader || shader->IsFailed()))
        result = gfx::Res::Fail;
    CheckShaderCall(result, "BKCreatePixelShader", __LINE__);
    return KeepCompiled(result, shader);
}

gfx::Result Core::BKSetVertexShader(gfx::VertexShader* shader)
{
    if (!m_CState.m_pDevice)
        return NoDevice();
    return CheckShaderCall(m_CState.m_pDevice->SetVertexShader(shader), "BKSetVertexShader", __LINE__);
}

gfx::Result Core::BKSetPixelShader(gfx::PixelShader* shader)
{
    if (!m_CState.m_pDevice)
        return NoDevice();
    return CheckShaderCall(m_CState.m_pDevice->SetPixelShader(shader), "BKSetPixelShader", __LINE__);
}

// Each setter names itself and its line in the failure; a macro keeps the six alike.
#define MOLVAR_CORE_CONSTANT_SETTER(Name, Type, DeviceCall)                                                   \
    gfx::Result Core::Name(std::uint32_t start, const Type* data, std::uint32_t count)                        \
    {                                                                                                         \
        if (!m_CState.m_pDevice)                                                                              \
            return NoDevice();                                                                                \
        return CheckConstantCall(m_CState.m_pDevice->DeviceCall(start, data, count), #Name, __LINE__, start); \
    }
// Each expands to a setter that returns NoDevice without a device and otherwise logs a failure
// together with its start register.
MOLVAR_CORE_CONSTANT_SETTER(BKSetVSConstantFloat, float, SetVertexShaderConstantF)
MOLVAR_CORE_CONSTANT_SETTER(BKSetVSConstantInt, std::int32_t, SetVertexShaderConstantI)
MOLVAR_CORE_CONSTANT_SETTER(BKSetVSConstantBool, std::int32_t, SetVertexShaderConstantB)
MOLVAR_CORE_CONSTANT_SETTER(BKSetPSConstantFloat, float, SetPixelShaderConstantF)
MOLVAR_CORE_CONSTANT_SETTER(BKSetPSConstantInt, std::int32_t, SetPixelShaderConstantI)
MOLVAR_CORE_CONSTANT_SETTER(BKSetPSConstantBool, std::int32_t, SetPixelShaderConstantB)
#undef MOLVAR_CORE_CONSTANT_SETTER

}  // namespace molvar
