#include "engine/core/Engine.h"

#include <cstdio>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/TextureManager.h"
#include "engine/elements/Font.h"
#include "platform/gfx/Device.h"
#include "platform/os/SystemInfo.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {
// The overlay: in the font's white, point sampled (flag 1 has no effect), at (5, 5).
constexpr std::uint32_t kOverlayFlags = 9;
constexpr int kOverlayX = 5, kOverlayY = 5;
}  // namespace

Engine::Engine() = default;

Engine::~Engine() { Teardown(); }

void Engine::Teardown()
{
    // The font's texture and buffer, the materials (whose stages point at
    // managed textures), every managed texture and the built-in shaders go
    // before the device.
    m_pFont.reset();
    if (m_bOwnsCore) {
        MaterialManagerSingleton::Destroy();
        TextureManager::Destroy();
        ShaderManager::Destroy();
        Core::Instance().Teardown();
    }
    m_bOwnsCore = false;
}

bool Engine::Enumerate(bool headless, int width, int height, std::string& error)
{
    Core& core = Core::Instance();
    if (m_bOwnsCore || core.GetDisplaySystem()) {
        error = "the engine core is in use";
        return false;
    }
    m_bHeadless = headless;
    m_bOwnsCore = true;
    const gfx::Result result =
        core.BKPREINIT(headless, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (gfx::Failed(result)) {
        Teardown();
        error = "no graphics system";
        return false;
    }
    return true;
}

const DisplayEnumerator& Engine::GetEnumerator() const { return Core::Instance().GetEnumerator(); }

bool Engine::Init(SDL_Window* window, const DisplaySettings& settings)
{
    Core& core = Core::Instance();
    if (!m_bOwnsCore || gfx::Failed(core.Init(window, settings))) {
        Teardown();
        return false;
    }
    try {
        ShaderManager::Instance().Startup();
    } catch (Brakko::Data::Exceptions::CBKException&) {
        // The exception has logged why: a device that cannot make the
        // normalization cube map is of no use.
        Teardown();
        return false;
    }
    const DisplaySettings::Half& half = settings.Current();
    // A window shows at the rate of the desktop it is on, as it is now.
    gfx::DisplayMode mode = half.m_CDisplayMode;
    if (settings.m_bWindowed)
        core.GetDisplaySystem()->GetAdapterDisplayMode(half.m_pDeviceInfo->m_dwAdapterOrdinal, &mode);
    m_iRefreshRate = static_cast<int>(mode.refreshRate);
    CreateFont(static_cast<int>(half.m_CDisplayMode.height));
    return true;
}

bool Engine::Init(SDL_Window* window, const SSetting& setting, bool multithreaded, std::string& error)
{
    if (!m_bOwnsCore) {
        error = "graphics system not enumerated";
        return false;
    }
    DisplaySettings settings;
    if (setting.m_iWidth <= 0 || setting.m_iHeight <= 0 ||
        !ChooseInitialSettingsForSamples(GetEnumerator(), setting.m_iMultisampling,
                                         static_cast<std::uint32_t>(setting.m_iWidth),
                                         static_cast<std::uint32_t>(setting.m_iHeight), &settings)) {
        error = "no suitable display setting";
        return false;
    }
    // Off screen there is no display to switch: frames go to a back buffer
    // of the size asked for, as a window's would.
    settings.m_bWindowed = setting.m_bWindowed || m_bHeadless;
    settings.m_fMonitorAspectRatio = setting.m_fAspectRatio;
    Core& core = Core::Instance();
    core.SetMonitorAspectRatio(settings.m_fMonitorAspectRatio);
    core.SetMultithreaded(multithreaded);
    if (!Init(window, settings)) {
        error = "device creation failed";
        return false;
    }
    return true;
}

void Engine::CreateFont(int modeHeight)
{
    // Under 60 lines the formula gives 0, which a system font engine reads as
    // its default size; ask for that size (12 points) instead of failing.
    constexpr int kDefaultPoints = 12;
    const int points = modeHeight / 60 > 0 ? modeHeight / 60 : kDefaultPoints;
    auto font = std::make_unique<molvar::Font2D>(GetDevice());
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
    // Cleared to the Core's clear colour: opaque black unless someone set another.
    if (GetDevice())
        Core::Instance().BKBeginRender(true);
}

void Engine::EndFrame()
{
    if (!GetDevice())
        return;
    if (m_bShowFrameRate && m_pFont)
        DrawText(kOverlayX, kOverlayY, FrameRateText(m_CFrameTimer.m_fFrameRate), kOverlayFlags);
    Core::Instance().BKEndRender(nullptr, false);
}

void Engine::Present()
{
    if (GetDevice())
        Core::Instance().BKPresent(nullptr);
    ++m_uFrames;
    if (!m_bShowFrameRate)
        return;
    m_CFrameTimer.CountFrame(fendrel::os::MilliTime());
}

fendrel::gfx::Device* Engine::GetDevice() const { return m_bOwnsCore ? Core::Instance().GetDevice() : nullptr; }

int Engine::GetBackBufferWidth() const
{
    const TargetSlot* backBuffer = m_bOwnsCore ? Core::Instance().GetBackBuffer() : nullptr;
    return backBuffer ? static_cast<int>(backBuffer->m_dwWidth) : 0;
}

int Engine::GetBackBufferHeight() const
{
    const TargetSlot* backBuffer = m_bOwnsCore ? Core::Instance().GetBackBuffer() : nullptr;
    return backBuffer ? static_cast<int>(backBuffer->m_dwHeight) : 0;
}

}  // namespace molvar
