/*
 * Drives a platform AppWindow through a table that maps message numbers to handler callables.
 * Create makes the platform window and registers handlers for destroy, close and move. PumpMessage
 * turns at most one platform event per call into a SendMessage, and close ends in the destroy
 * handler setting the closed flag and quit code. PumpMessage then reads these to report closing
 * and the exit code. Destroy empties the table, so no handler runs until Create registers them
 * again.
 */
#include "app/Window.h"

#include <string>
#include <vector>

#include "app/MessageBox.h"
#include "bkcode/common/BKException.h"
#include "platform/os/AppWindow.h"
#include "resources/Artwork.h"

namespace Brakko::GUI {

using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

CBKWindow::CBKWindow(void* moduleInstance) : m_pModuleInstance(moduleInstance) {}

CBKWindow::~CBKWindow() { Destroy(); }

void CBKWindow::Create(std::uint32_t style, int clientWidth, int clientHeight, bool visible)
{
    // Assigning here releases any AppWindow from an earlier Create before the new one is tried.
    m_pWindow = std::make_unique<fendrel::os::AppWindow>();
    std::string error;
    // Only the popup bit of style reaches the platform window; the caption and system-menu bits
    // are merely stored in m_uStyle.
    if (!m_pWindow->Create(kWindowTitle, clientWidth, clientHeight, (style & eStylePopup) != 0, visible, error)) {
        m_pWindow.reset();
        throw CBKException("Window creation failed in CBKWindow::Create!");
    }
    m_uStyle = style;
    m_bClosed = false;
    m_iExitCode = 0;
    m_bPoll = true;
    m_bWait = false;
    m_iQuitCode = -1;
    // SetHandler never replaces an entry, so a handler registered for these messages before Create
    // stays in force over these defaults.
    SetHandler(eMsgDestroy, [](CBKWindow& w, std::uintptr_t, std::intptr_t) -> long {
        w.m_iQuitCode = 0;  // the quit message with code 0
        w.m_bClosed = true;
        return 0;
    });
    SetHandler(eMsgClose, [](CBKWindow& w, std::uintptr_t, std::intptr_t) -> long {
        if (w.m_pWindow)
            w.m_pWindow->Destroy();
        // The platform window is destroyed first; the destroy handler then sets the flags that
        // PumpMessage turns into its true result.
        w.SendMessage(eMsgDestroy);
        return 0;
    });
    SetHandler(eMsgMove, [](CBKWindow& w, std::uintptr_t, std::intptr_t second) -> long {
        // second carries x in the low and y in the high 16 bits; the casts to short sign-extend,
        // so 0x0064FFF6 gives x = -10 and y = 100.
        w.m_iX = static_cast<short>(second & 0xFFFF);
        w.m_iY = static_cast<short>((second >> 16) & 0xFFFF);
        return 0;
    });
}

void CBKWindow::Show()
{
    if (m_pWindow)
        m_pWindow->Show();
}

void CBKWindow::SetHandler(unsigned int message, Handler handler)
{
    m_CHandlers.emplace(message, std::move(handler));
}

long CBKWindow::SendMessage(unsigned int message, std::uintptr_t first, std::intptr_t second)
{
    auto it = m_CHandlers.find(message);
    if (it == m_CHandlers.end())
        return 0;
    Handler handler = it->second;  // a handler may replace the table
    return handler(*this, first, second);
}

void CBKWindow::LoadIcon(bool big)
{
    (void)big;  // one picture serves both sizes
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    // On failure a message box reports it and m_bIcon stays false.
    if (!LoadArtworkRgba(eArtworkIcon, rgba, width, height)) {
        CBKMessageBox box;
        box.Show(CBKString("Error loading icon"), CBKString("The window icon is missing from the player."));
        return;
    }
    if (m_pWindow)
        m_pWindow->SetIcon(rgba.data(), width, height);
    m_bIcon = true;
}

bool CBKWindow::PumpMessage()
{
    if (!m_pWindow)
        throw CBKException("Window not yet created");
    if (!m_bClosed) {
        int x = 0, y = 0;
        // A poll returns at once; with the wait flag set, an empty poll falls back to a blocking
        // wait. Events other than close requests and moves are dropped.
        fendrel::os::AppWindow::Event event = m_bPoll ? m_pWindow->Poll(x, y) : m_pWindow->Wait(x, y);
        if (event == fendrel::os::AppWindow::Event::None && m_bWait)
            event = m_pWindow->Wait(x, y);
        switch (event) {
        case fendrel::os::AppWindow::Event::CloseRequest:
            SendMessage(eMsgClose);
            break;
        case fendrel::os::AppWindow::Event::Moved:
            // Packs the position in the layout the move handler unpacks.
            SendMessage(eMsgMove, 0, static_cast<std::intptr_t>((y & 0xFFFF) << 16 | (x & 0xFFFF)));
            break;
        default:
            break;
        }
    }
    // Checked even when no event was read, so once closed every call returns true again without
    // touching the platform window.
    if (m_bClosed) {
        // A quit code still at -1, as after SetClosed(true) with no destroy message, yields exit
        // code 0.
        m_iExitCode = m_iQuitCode < 0 ? 0 : m_iQuitCode;
        return true;
    }
    return false;
}

// Runs the close handler at once, unlike RequestClose, whose request is handled by a later
// PumpMessage.
void CBKWindow::Close() { SendMessage(eMsgClose); }

void CBKWindow::RequestClose()
{
    if (m_pWindow)
        m_pWindow->PostCloseRequest();
}

void CBKWindow::Destroy()
{
    if (m_pWindow)
        m_pWindow->Destroy();
    // Clearing the table also removes the default handlers, so SendMessage returns 0 for
    // everything until Create is called again.
    m_pWindow.reset();
    m_CHandlers.clear();
}

bool CBKWindow::HasKeyboardFocus() const { return m_pWindow && m_pWindow->HasKeyboardFocus(); }
bool CBKWindow::IsCreated() const { return m_pWindow && m_pWindow->IsCreated(); }
SDL_Window* CBKWindow::GetNativeWindow() const { return m_pWindow ? m_pWindow->Native() : nullptr; }

}  // namespace Brakko::GUI
