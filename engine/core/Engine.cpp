#include "engine/core/Engine.h"

#include <cstdio>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/elements/Font.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/InvalidCall.h"
#include "platform/os/SystemInfo.h"

namespace molvar {

namespace {

// Refused device calls, once per reason and device, in the error log.
void WriteDeviceError(const char* line)
{
    auto& log = Brakko::Common::CBKLog::Instance().ErrorLog();
    Brakko::Common::CBKLog::Write(log, "[molvar][core]: ");
    Brakko::Common::CBKLog::Write(log, line);
    Brakko::Common::CBKLog::Write(log, "\r\n");
}

}  // namespace

namespace gfx = fendrel::gfx;

namespace {
// The overlay: in the font's white, point sampled (flag 1 has no effect), at (5, 5).
constexpr std::uint32_t kOverlayFlags = 9;
constexpr int kOverlayX = 5, kOverlayY = 5;
}  // namespace

Engine::Engine() = default;

Engine::~Engine()
{
    // The font's texture and buffer go before the device.
    m_pFont.reset();
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
    m_pSystem.reset();
}

bool Engine::Enumerate(bool headless, int width, int height, std::string& error)
{
    gfx::SetErrorLogHook(&WriteDeviceError);
    m_bHeadless = headless;
    m_pSystem = gfx::System::Create(headless ? gfx::Backend::Headless : gfx::Backend::Window,
                                    static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (!m_pSystem) {
        error = "no graphics system";
        return false;
    }
    gfx::DisplayMode mode{};
    if (m_pSystem->GetAdapterDisplayMode(0, &mode) == gfx::Res::Ok) {
        if (mode.refreshRate > 0)
            m_iDesktopRefreshRate = static_cast<int>(mode.refreshRate);
        m_iDesktopHeight = static_cast<int>(mode.height);
    }
    return true;
}

bool Engine::Init(SDL_Window* window, const SSetting& setting, bool multithreaded, std::string& error)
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
    params.multiSampleType = setting.m_iMultisampling >= 2 ? static_cast<uint32_t>(setting.m_iMultisampling)
                                                           : gfx::MultiSample::None;
    params.fullScreenRefreshRate = setting.m_bWindowed ? 0 : static_cast<uint32_t>(setting.m_iRefreshRate);
    // The frame limiter paces frames; presenting never waits for the display.
    params.presentationInterval = gfx::PresentInterval::Immediate;
    uint32_t behaviour = gfx::CreateFlags::HardwareVertexProcessing;
    if (multithreaded)
        behaviour |= gfx::CreateFlags::Multithreaded;
    gfx::Result result = m_pSystem->CreateDevice(0, gfx::DeviceType::Hal, behaviour, &params, &m_pDevice);
    if (result != gfx::Res::Ok && params.multiSampleType != gfx::MultiSample::None) {
        // Fewer samples than asked is better than no picture.
        params.multiSampleType = gfx::MultiSample::None;
        result = m_pSystem->CreateDevice(0, gfx::DeviceType::Hal, behaviour, &params, &m_pDevice);
    }
    if (result != gfx::Res::Ok || !m_pDevice) {
        error = "device creation failed";
        m_pDevice = nullptr;
        return false;
    }
    CreateFont();
    return true;
}

void Engine::CreateFont()
{
    // The display mode's height: the desktop's when windowed.
    const int modeHeight = m_CSetting.m_bWindowed && m_iDesktopHeight > 0 ? m_iDesktopHeight : m_CSetting.m_iHeight;
    // Under 60 lines the formula gives 0, which a system font engine reads as
    // its default size; ask for that size (12 points) instead of failing.
    constexpr int kDefaultPoints = 12;
    const int points = modeHeight / 60 > 0 ? modeHeight / 60 : kDefaultPoints;
    auto font = std::make_unique<molvar::Font2D>(m_pDevice);
    try {
        font->Init("Arial", points, 0, 1.0f, 0);
    } catch (Brakko::Data::Exceptions::CBKException&) {
        // The exception has logged why; the engine runs on without its font.
        Brakko::Common::CBKLog::Write(Brakko::Common::CBKLog::Instance().ErrorLog(),
                                      "[molvar][font]: No engine font: the editing displays are off.\n");
        return;
    }
    m_pFont = std::move(font);
}

bool Engine::DrawText(int x, int y, std::string_view text, std::uint32_t flags)
{
    if (!m_pFont)
        return false;
    return m_pFont->DrawText(static_cast<float>(x), static_cast<float>(y), text, flags);
}

std::string Engine::FrameRateText(float rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %1.3f", "Fps: ", static_cast<double>(rate));
    return text;
}

void Engine::BeginFrame()
{
    if (!m_pDevice)
        return;
    m_pDevice->BeginScene();
    m_pDevice->Clear(0, nullptr, gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, gfx::MakeArgb(255, 0, 0, 0),
                     1.0f, 0);
}

void Engine::EndFrame()
{
    if (!m_pDevice)
        return;
    if (m_bShowFrameRate && m_pFont)
        DrawText(kOverlayX, kOverlayY, FrameRateText(m_CFrameTimer.m_fFrameRate), kOverlayFlags);
    m_pDevice->EndScene();
}

void Engine::Present()
{
    if (m_pDevice)
        m_pDevice->Present(nullptr, nullptr, nullptr);
    ++m_uFrames;
    if (!m_bShowFrameRate)
        return;
    m_CFrameTimer.CountFrame(fendrel::os::MilliTime());
}

int Engine::GetRefreshRate() const
{
    const int rate = m_CSetting.m_bWindowed || m_CSetting.m_iRefreshRate <= 0 ? m_iDesktopRefreshRate
                                                                               : m_CSetting.m_iRefreshRate;
    return rate > 0 ? rate : 60;
}

}  // namespace molvar
