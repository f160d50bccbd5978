// The player's top-level window on SDL2: creation, a non-blocking event pump
// that reports what happened, keyboard focus and key state, icon and cursor.
// Belongs to the thread that created it.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace fendrel::os {

// True when a window system can be reached (a display is set and SDL's video
// subsystem starts on it).
bool WindowSystemUsable();

class AppWindow {
public:
    enum class Event {
        None,         // nothing was waiting
        CloseRequest, // the user or the system asked the window to close
        Moved,        // x, y: new position
        Other,        // anything else (already handled)
    };

    AppWindow() = default;
    ~AppWindow() { Destroy(); }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // A window of the given client size ready for OpenGL; popup: no frame.
    // Hidden until Show when visible is false. False with error set.
    bool Create(const char* titleUtf8, int width, int height, bool popup, bool visible, std::string& error);
    void Show();
    void Destroy();
    bool IsCreated() const { return m_pWindow != nullptr; }

    // Takes one waiting event without blocking.
    Event Poll(int& x, int& y);
    // Blocks until an event arrives (up to timeoutMs; 0 waits forever).
    Event Wait(int& x, int& y, int timeoutMs = 0);

    // Queues the request the window system sends when the user closes the
    // window (for callers that close it on the user's behalf).
    void PostCloseRequest();

    bool HasKeyboardFocus() const;
    // Escape held down right now (as of the last pump).
    static bool IsEscapeDown();

    // 32-bit RGBA pixels, rows top down.
    void SetIcon(const std::uint8_t* rgba, int width, int height);
    static void ShowCursor(bool show);

    std::string Title() const;
    SDL_Window* Native() const { return m_pWindow; }
    std::uint32_t Id() const { return m_uId; }

private:
    Event Translate(const void* event, int& x, int& y);

    SDL_Window* m_pWindow = nullptr;
    std::uint32_t m_uId = 0;
};

}  // namespace fendrel::os
