/*
 * Wraps one graphics system and the single device made from it. Enumerate must come first: it
 * creates the system, off screen or on a window, and records the desktop refresh rate. Init then
 * builds the device from a copy of the settings, and refuses to run without a system. BeginFrame,
 * EndFrame and Present bracket each frame and do nothing while there is no device, though Present
 * still counts the frame. The destructor releases the device before dropping the system that made
 * it.
 */
#include "app/DeviceEngine.h"

#include "platform/gfx/Device.h"

namespace gfx = fendrel::gfx;

CDeviceEngine::CDeviceEngine() = default;

CDeviceEngine::~CDeviceEngine()
{
    // The device goes before the system that created it.
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
    m_pSystem.reset();
}

bool CDeviceEngine::Enumerate(bool headless, int width, int height, std::string& error)
{
    m_bHeadless = headless;
    m_pSystem = gfx::System::Create(headless ? gfx::Backend::Headless : gfx::Backend::Window,
                                    static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (!m_pSystem) {
        error = "no graphics system";
        return false;
    }
    gfx::DisplayMode mode{};
    // A failed query or a reported rate of 0 leaves the default of 60.
    if (m_pSystem->GetAdapterDisplayMode(0, &mode) == gfx::Res::Ok && mode.refreshRate > 0)
        m_iDesktopRefreshRate = static_cast<int>(mode.refreshRate);
    return true;
}

bool CDeviceEngine::Init(SDL_Window* window, const SSetting& setting, bool multithreaded, std::string& error)
{
    if (!m_pSystem) {
        error = "graphics system not enumerated";
        return false;
    }
    m_CSetting = setting;
    gfx::PresentParameters params;
    params.backBufferWidth = static_cast<uint32_t>(setting.m_iWidth);
    params.backBufferHeight = static_cast<uint32_t>(setting.m_iHeight);
    params.windowed = setting.m_bWindowed;
    params.deviceWindow = m_bHeadless ? nullptr : window;
    // A setting of 0 or 1 asks for no multisampling; 4 asks for four samples per pixel.
    params.multiSampleType = setting.m_iMultisampling >= 2 ? static_cast<uint32_t>(setting.m_iMultisampling)
                                                           : gfx::MultiSample::None;
    params.fullScreenRefreshRate = setting.m_bWindowed ? 0 : static_cast<uint32_t>(setting.m_iRefreshRate);
    // The frame limiter paces frames; presenting never waits for the display.
    params.presentationInterval = gfx::PresentInterval::Immediate;
    uint32_t behaviour = gfx::CreateFlags::HardwareVertexProcessing;
    if (multithreaded)
        behaviour |= gfx::CreateFlags::Multithreaded;
    gfx::Result result = m_pSystem->CreateDevice(0, gfx::DeviceType::Hal, behaviour, &params, &m_pDevice);
    // The retry happens only when multisampling was requested, so a failure without it is final.
    if (result != gfx::Res::Ok && params.multiSampleType != gfx::MultiSample::None) {
        // Fewer samples than asked is better than no picture.
        params.multiSampleType = gfx::MultiSample::None;
        result = m_pSystem->CreateDevice(0, gfx::DeviceType::Hal, behaviour, &params, &m_pDevice);
    }
    if (result != gfx::Res::Ok || !m_pDevice) {
        error = "device creation failed";
        // Cleared so that every later frame call sees no device and returns at once.
        m_pDevice = nullptr;
        return false;
    }
    return true;
}

void CDeviceEngine::BeginFrame()
{
    if (!m_pDevice)
        return;
    m_pDevice->BeginScene();
    m_pDevice->Clear(0, nullptr, gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, gfx::MakeArgb(255, 0, 0, 0),
                     1.0f, 0);
}

void CDeviceEngine::EndFrame()
{
    if (m_pDevice)
        m_pDevice->EndScene();
}

void CDeviceEngine::Present()
{
    if (m_pDevice)
        m_pDevice->Present(nullptr, nullptr, nullptr);
    ++m_uFrames;
}

int CDeviceEngine::GetRefreshRate() const
{
    // Windowed, or fullscreen with no rate set, reads the desktop rate; fullscreen at 75 gives 75.
    // A result of 0 or below falls back to 60.
    const int rate = m_CSetting.m_bWindowed || m_CSetting.m_iRefreshRate <= 0 ? m_iDesktopRefreshRate
                                                                               : m_CSetting.m_iRefreshRate;
    return rate > 0 ? rate : 60;
}
