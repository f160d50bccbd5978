// CBKWindow: the player's top-level window with a table of message handlers
// and a pump that handles one message per call without blocking, so the
// frame loop keeps rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace fendrel::os {
class AppWindow;
}
struct SDL_Window;

namespace Brakko::GUI {

// Window message numbers the handlers are registered under.
enum EWindowMessage : unsigned int {
    eMsgDestroy = 0x0002,
    eMsgMove = 0x0003,
    eMsgClose = 0x0010,
    eMsgSetCursor = 0x0020,
};

// Window styles.
enum EWindowStyle : std::uint32_t {
    eStylePopup = 0x80000000u,       // no frame (fullscreen, or drawn into by someone else)
    eStyleCaption = 0x00C00000u,     // title bar
    eStyleSysMenu = 0x00080000u,     // close button
};

inline constexpr const char* kWindowTitle = "Fendrel.W32 - 45 Meter \xC3\x9C" "bererf\xC3\xBCllung";

class CBKWindow {
public:
    using Handler = std::function<long(CBKWindow& window, std::uintptr_t first, std::intptr_t second)>;

    explicit CBKWindow(void* moduleInstance = nullptr);
    ~CBKWindow();
    CBKWindow(const CBKWindow&) = delete;
    CBKWindow& operator=(const CBKWindow&) = delete;

    // Throws "Window creation failed in CBKWindow::Create!". visible: shown at once.
    void Create(std::uint32_t style, int clientWidth, int clientHeight, bool visible = true);
    void Show();
    // Adds the handler only when the message has none yet.
    void SetHandler(unsigned int message, Handler handler);
    bool HasHandler(unsigned int message) const { return m_CHandlers.count(message) != 0; }
    // Sends a message to its handler; 0 when there is none.
    long SendMessage(unsigned int message, std::uintptr_t first = 0, std::intptr_t second = 0);
    // The window icon from the compiled-in artwork (big or small).
    void LoadIcon(bool big);

    // Handles at most one waiting message. True once the window was closed.
    // Throws "Window not yet created" before Create.
    bool PumpMessage();
    // Closes the window as the close button would.
    void Close();
    // Asks for closing through the window system, like the close button; the
    // pump then handles it.
    void RequestClose();
    void Destroy();

    bool IsClosed() const { return m_bClosed; }
    void SetClosed(bool closed) { m_bClosed = closed; }
    bool HasKeyboardFocus() const;
    bool IsCreated() const;
    int GetExitCode() const { return m_iExitCode; }
    int GetX() const { return m_iX; }
    int GetY() const { return m_iY; }
    std::uint32_t GetStyle() const { return m_uStyle; }
    bool GetPollFlag() const { return m_bPoll; }
    void SetPollFlag(bool poll) { m_bPoll = poll; }
    void SetWaitFlag(bool wait) { m_bWait = wait; }
    SDL_Window* GetNativeWindow() const;

private:
    void* m_pModuleInstance;
    std::unique_ptr<fendrel::os::AppWindow> m_pWindow;
    int m_iExitCode = 0;
    std::map<unsigned int, Handler> m_CHandlers;
    bool m_bClosed = false;
    bool m_bPoll = true;
    bool m_bWait = false;
    int m_iX = 0, m_iY = 0;
    std::uint32_t m_uStyle = 0;
    bool m_bIcon = false;
    int m_iQuitCode = -1;  // posted by the destroy handler
};

}  // namespace Brakko::GUI
