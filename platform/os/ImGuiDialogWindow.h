// The frame our modal dialogs share: their own SDL2 window with an OpenGL
// context and a Dear ImGui context, one panel filling the window, the
// pictures uploaded as textures. Whatever ImGui and GL contexts the caller
// had current are current again after Close (or destruction).
//
// Main thread only: SDL's video calls must stay on the thread that runs them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/MessageDialog.h"

union SDL_Event;
struct SDL_Window;
struct ImGuiContext;

namespace fendrel::os {

class ImGuiDialogWindow {
public:
    ImGuiDialogWindow() = default;
    ~ImGuiDialogWindow() { Close(); }
    ImGuiDialogWindow(const ImGuiDialogWindow&) = delete;
    ImGuiDialogWindow& operator=(const ImGuiDialogWindow&) = delete;

    // A centred window of width x height pixels; false with error when SDL,
    // the window or its GL context cannot be made.
    bool Open(const char* caption, int width, int height, std::string& error);
    void Close();

    // The window's icon; nothing for an empty picture.
    void SetIcon(const DialogPicture& icon);
    // The picture as a texture for ImGui::Image and ImDrawList::AddImage, freed
    // by Close; 0 for an empty picture.
    void* UploadPicture(const DialogPicture& picture);

    // Waits up to 50 ms for input, then hands each pending event to ImGui and
    // to onEvent, stopping early when onEvent returns false. False when it did.
    bool PumpEvents(const std::function<bool(const SDL_Event&)>& onEvent);
    // True for a close request of this window or of the application.
    bool IsCloseRequest(const SDL_Event& event) const;
    // The key of a key press in this window; 0 for any other event.
    int PressedKey(const SDL_Event& event) const;

    // A frame: the ImGui frame with one undecorated panel over the whole
    // window, drawn on the dialog grey by EndFrame.
    void BeginFrame();
    void EndFrame();

private:
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;  // SDL_GLContext
    std::uint32_t m_windowId = 0;
    ImGuiContext* m_gui = nullptr;
    ImGuiContext* m_previousGui = nullptr;
    SDL_Window* m_previousWindow = nullptr;
    void* m_previousContext = nullptr;
    std::vector<unsigned> m_textures;
};

}  // namespace fendrel::os
