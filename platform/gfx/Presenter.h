// The seam between the device and whatever shows its frames: an EGL
// surfaceless context (no display; frames stay in the off-screen back buffer)
// or an SDL2 window with an OpenGL 4.5 core context. Internal to platform/gfx.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace fendrel::gfx {

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void* GetProcAddress(const char* name) = 0;
    virtual bool MakeCurrent() = 0;
    // Window back end only: make the context current on `window` (null = own
    // window) so that framebuffer 0 is that window's; size in pixels.
    virtual bool BindWindow(SDL_Window* window, int* width, int* height) = 0;
    virtual void Swap(SDL_Window* window) = 0;
    virtual void SetSwapInterval(int interval) = 0;
    // Window back end only: the window covers its display in the display mode
    // nearest width x height at refreshRate (0: any), as an exclusive
    // fullscreen device does; the desktop mode comes back when the presenter
    // ends. False with *error set when the display has no such mode.
    virtual bool EnterFullscreen(int width, int height, int refreshRate, std::string* error) = 0;
    virtual bool HasWindow() const = 0;
    virtual std::string Description() const = 0;
};

// Null with *error set on failure.
std::unique_ptr<Presenter> CreateHeadlessPresenter(std::string* error);
// window null: opens its own window of width x height.
std::unique_ptr<Presenter> CreateWindowPresenter(SDL_Window* window, int width, int height, std::string* error);
// True when SDL can open a window here (a display is reachable).
bool WindowSystemAvailable();

} // namespace fendrel::gfx
