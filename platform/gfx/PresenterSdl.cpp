// Window presenter: an SDL2 window with an OpenGL 4.5 core context. The
// device renders into its own back-buffer framebuffer and blits it here.
#include "platform/gfx/Presenter.h"

#include <SDL.h>

#include <string>

namespace fendrel::gfx {
namespace {

class SdlPresenter final : public Presenter {
public:
    ~SdlPresenter() override
    {
        // A window that outlives the device gets its desktop mode back.
        if (m_fullscreen && !m_ownWindow)
            SDL_SetWindowFullscreen(m_window, 0);
        // The context is deleted before the window it was created on.
        if (m_context)
            SDL_GL_DeleteContext(m_context);
        if (m_ownWindow)
            SDL_DestroyWindow(m_window);
        // SDL video stays initialised: quitting it would unload the GL driver
        // under any other window the process still has. SDL_Quit ends it.
    }

    bool Open(SDL_Window* window, int width, int height, std::string* error)
    {
        // SDL_InitSubSystem counts references, so each presenter can call it even when video is
        // already running.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = std::string("SDL video: ") + SDL_GetError();
            return false;
        }
        // These attributes only affect contexts created after they are set, so they must come
        // before SDL_GL_CreateContext below. Depth and stencil are 0 because the window's own
        // framebuffer only receives the blit.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        // A window that is passed in is borrowed: m_ownWindow stays false, so the destructor
        // leaves the window alone.
        m_window = window;
        if (!m_window) {
            m_window = SDL_CreateWindow("fendrel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
            m_ownWindow = true;
            if (!m_window) {
                *error = std::string("SDL window: ") + SDL_GetError();
                return false;
            }
        }
        m_context = SDL_GL_CreateContext(m_window);
        // If this fails, the destructor destroys a window this presenter opened.
        if (!m_context) {
            *error = std::string("SDL OpenGL 4.5 core context: ") + SDL_GetError();
            return false;
        }
        return MakeCurrent();
    }

    void* GetProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
    bool BindWindow(SDL_Window* window, int* width, int* height) override
    {
        // One context serves every window: whichever window is made current supplies framebuffer
        // 0. The drawable size is in pixels, and on high-DPI displays it can differ from the
        // window size.
        SDL_Window* target = window ? window : m_window;
        if (SDL_GL_MakeCurrent(target, m_context) != 0)
            return false;
        SDL_GL_GetDrawableSize(target, width, height);
        return true;
    }
    void Swap(SDL_Window* window) override
    {
        SDL_GL_SwapWindow(window ? window : m_window);
        // After swapping another window, the context goes back to the presenter's own window so
        // that later calls draw there again.
        if (window && window != m_window)
            MakeCurrent();
    }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    bool EnterFullscreen(int width, int height, int refreshRate, std::string* error) override
    {
        SDL_DisplayMode wanted{};
        wanted.w = width;
        wanted.h = height;
        wanted.refresh_rate = refreshRate;
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(m_window);
        // Only an exact size is accepted; the refresh rate may differ. For example, a request for
        // 1000 x 700 that SDL answers with 1024 x 768 fails.
        if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &mode) || mode.w != width ||
            mode.h != height) {
            *error = "the display has no " + std::to_string(width) + " x " + std::to_string(height) + " mode";
            return false;
        }
        // The desktop's own mode needs no mode switch: the window just
        // covers the display.
        SDL_DisplayMode desktop{};
        // Example: with the desktop at 1920 x 1080 and a request for 1920 x 1080 at refresh 0, the
        // code takes the desktop path. Any nonzero rate must equal the rate of the closest mode.
        const bool desktopMode = SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w == mode.w &&
                                 desktop.h == mode.h &&
                                 (refreshRate == 0 || desktop.refresh_rate == mode.refresh_rate);
        // For another mode, the display mode is set first so that exclusive fullscreen uses it.
        // The && stops at the first failure.
        const bool switched =
            desktopMode ? SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
                        : SDL_SetWindowDisplayMode(m_window, &mode) == 0 &&
                              SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) == 0;
        if (!switched) {
            *error = std::string("fullscreen: ") + SDL_GetError();
            return false;
        }
        // The flag is set only after success, so the destructor restores the desktop mode only for
        // a borrowed window that actually switched.
        m_fullscreen = true;
        return true;
    }
    bool HasWindow() const override { return true; }
    std::string Description() const override { return std::string("SDL2 window (") + SDL_GetCurrentVideoDriver() + ")"; }

private:
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    bool m_ownWindow = false;
    bool m_fullscreen = false;
};

} // namespace

std::unique_ptr<Presenter> CreateWindowPresenter(SDL_Window* window, int width, int height, std::string* error)
{
    auto presenter = std::make_unique<SdlPresenter>();
    if (!presenter->Open(window, width, height, error))
        return nullptr;
    return presenter;
}

bool WindowSystemAvailable()
{
    // This is a probe: it starts video, reads the driver, and quits. Because of reference
    // counting, video started elsewhere keeps running.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // The dummy and offscreen drivers show no window, so they count as unavailable.
    bool usable = driver && std::string(driver) != "dummy" && std::string(driver) != "offscreen";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}

} // namespace fendrel::gfx
