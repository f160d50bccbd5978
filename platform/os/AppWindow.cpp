/*
 * Wraps one SDL2 window. Create starts SDL's video subsystem, opens a window with the OpenGL flag
 * and stores its SDL id. Poll and Wait each take one event from SDL's process-wide queue and pass
 * it to Translate. Translate uses the stored id to keep only this window's events, reporting quit
 * and close as CloseRequest and moves with their new position. PostCloseRequest pushes a close
 * event stamped with that id, so a later Poll or Wait reports CloseRequest. Destroy clears the
 * handle and the id.
 */
#include "platform/os/AppWindow.h"

#include <SDL.h>

#include <cstdlib>

namespace fendrel::os {

bool WindowSystemUsable()
{
    // The check runs once per process; later calls return the cached answer even if the
    // environment has changed since.
    static const bool usable = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // With both variables unset or empty there is no X11 or Wayland display to reach, so SDL
        // is not started at all.
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return false;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Kept up for the process: quitting video would unload the GL driver
        // under windows made later.
        return true;
    }();
    return usable;
}

bool AppWindow::Create(const char* titleUtf8, int width, int height, bool popup, bool visible, std::string& error)
{
    // Destroying first means a second Create replaces the old window instead of losing its handle.
    Destroy();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (popup)
        flags |= SDL_WINDOW_BORDERLESS;
    m_pWindow = SDL_CreateWindow(titleUtf8, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (!m_pWindow) {
        error = SDL_GetError();
        return false;
    }
    // Translate compares window events against this id, and PostCloseRequest stamps it on its
    // event.
    m_uId = SDL_GetWindowID(m_pWindow);
    return true;
}

void AppWindow::Show()
{
    if (m_pWindow)
        SDL_ShowWindow(m_pWindow);
}

void AppWindow::Destroy()
{
    if (m_pWindow) {
        SDL_DestroyWindow(m_pWindow);
        m_pWindow = nullptr;
        m_uId = 0;
    }
}

AppWindow::Event AppWindow::Translate(const void* raw, int& x, int& y)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    switch (e.type) {
    // SDL_QUIT concerns the whole application, so it is reported as a close request whatever
    // window this is.
    case SDL_QUIT:
        return Event::CloseRequest;
    case SDL_WINDOWEVENT:
        // Window events for other SDL windows are taken off the queue but reported only as Other.
        if (e.window.windowID != m_uId)
            return Event::Other;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            return Event::CloseRequest;
        if (e.window.event == SDL_WINDOWEVENT_MOVED) {
            // x and y change only for a move; for every other event they keep the caller's values.
            x = e.window.data1;
            y = e.window.data2;
            return Event::Moved;
        }
        return Event::Other;
    default:
        return Event::Other;
    }
}

AppWindow::Event AppWindow::Poll(int& x, int& y)
{
    SDL_Event e;
    if (!SDL_PollEvent(&e))
        return Event::None;
    return Translate(&e, x, y);
}

AppWindow::Event AppWindow::Wait(int& x, int& y, int timeoutMs)
{
    SDL_Event e;
    // A timeout of 0 or below waits without limit; a 0 result from SDL, on timeout or error,
    // becomes None.
    const int got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_WaitEvent(&e);
    if (!got)
        return Event::None;
    return Translate(&e, x, y);
}

void AppWindow::PostCloseRequest()
{
    if (!m_pWindow)
        return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = m_uId;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

bool AppWindow::HasKeyboardFocus() const { return m_pWindow && SDL_GetKeyboardFocus() == m_pWindow; }

bool AppWindow::IsEscapeDown()
{
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // The bound check guards against a keyboard state array too short to hold the Escape scancode.
    return keys && SDL_SCANCODE_ESCAPE < count && keys[SDL_SCANCODE_ESCAPE];
}

void AppWindow::SetIcon(const std::uint8_t* rgba, int width, int height)
{
    if (!m_pWindow || !rgba || width <= 0 || height <= 0)
        return;
    // The pitch of width * 4 means the rows must be tightly packed with no padding.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    SDL_SetWindowIcon(m_pWindow, surface);
    SDL_FreeSurface(surface);
}

void AppWindow::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

std::string AppWindow::Title() const { return m_pWindow ? SDL_GetWindowTitle(m_pWindow) : ""; }

}  // namespace fendrel::os
