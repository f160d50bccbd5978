/*
 * Owns one SDL window with its own GL context and a Dear ImGui context bound to both, and puts
 * back whatever GL and ImGui contexts were current before. Open saves the previous contexts, then
 * creates the window, the GL context and the ImGui backends in that order. Close undoes them in
 * reverse and checks each member, so it can run at any point of an unfinished Open, which is why
 * every failure in Open goes through it. Between the two, a caller loops PumpEvents, BeginFrame,
 * its own ImGui calls and EndFrame. Textures from UploadPicture stay in m_textures until Close
 * deletes them.
 */
#include "platform/os/ImGuiDialogWindow.h"

#include <GL/gl.h>
#include <SDL.h>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "imgui.h"

namespace fendrel::os {

bool ImGuiDialogWindow::Open(const char* caption, int width, int height, std::string& error)
{
    // Tearing down an earlier window first restores the caller's contexts, so the lines below save
    // those and not this object's own.
    Close();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Put back at Close: the render device's context, when there is one.
    m_previousWindow = SDL_GL_GetCurrentWindow();
    m_previousContext = SDL_GL_GetCurrentContext();
    // These attributes affect the next context SDL creates, so they must come before
    // SDL_GL_CreateContext. GL 3.2 core matches the "#version 150" shader header given to the GL3
    // backend.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!m_window) {
        error = SDL_GetError();
        Close();
        return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context) {
        error = SDL_GetError();
        Close();
        return false;
    }
    SDL_GL_MakeCurrent(m_window, m_context);
    // Swap interval 1 ties EndFrame's swap to the display refresh.
    SDL_GL_SetSwapInterval(1);
    m_windowId = SDL_GetWindowID(m_window);

    IMGUI_CHECKVERSION();
    m_previousGui = ImGui::GetCurrentContext();
    // CreateContext makes the new context current only when none was, so it is set explicitly.
    m_gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_gui);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from reading or writing its ini and log files for the dialog.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForOpenGL(m_window, m_context);
    ImGui_ImplOpenGL3_Init("#version 150");
    return true;
}

void ImGuiDialogWindow::Close()
{
    if (m_gui) {
        // The textures are deleted before the backends shut down and before the GL context is
        // deleted.
        if (!m_textures.empty())
            glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        m_textures.clear();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(m_gui);
        // The caller's ImGui context becomes current again, which may be null.
        ImGui::SetCurrentContext(m_previousGui);
        m_gui = nullptr;
        m_previousGui = nullptr;
    }
    if (m_context) {
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        m_windowId = 0;
    }
    // When nothing was current before Open, nothing is made current again.
    if (m_previousWindow && m_previousContext)
        SDL_GL_MakeCurrent(m_previousWindow, m_previousContext);
    m_previousWindow = nullptr;
    m_previousContext = nullptr;
}

void ImGuiDialogWindow::SetIcon(const DialogPicture& icon)
{
    if (!m_window || !icon.rgba || icon.width <= 0 || icon.height <= 0)
        return;
    // The surface wraps the caller's pixels in place, with a pitch of width * 4 for packed RGBA
    // rows, and is freed straight after the call.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    SDL_SetWindowIcon(m_window, surface);
    SDL_FreeSurface(surface);
}

void* ImGuiDialogWindow::UploadPicture(const DialogPicture& picture)
{
    if (!m_gui || !picture.rgba || picture.width <= 0 || picture.height <= 0)
        return nullptr;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // An alignment of 4 fits RGBA rows, whose length is always a multiple of 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba);
    m_textures.push_back(texture);
    // The GL texture name travels as ImGui's opaque texture id, which the OpenGL3 backend binds
    // back as a texture.
    return reinterpret_cast<void*>(static_cast<intptr_t>(texture));
}

bool ImGuiDialogWindow::PumpEvents(const std::function<bool(const SDL_Event&)>& onEvent)
{
    SDL_Event event;
    // Waiting at most 50 ms keeps the dialog loop from spinning while it still redraws about 20
    // times a second when idle. A timeout returns true with nothing handled.
    if (!SDL_WaitEventTimeout(&event, 50))
        return true;
    // The first event comes from the wait, and the rest are drained without waiting. Each goes to
    // ImGui before onEvent. After an early stop, the remaining events stay queued for the next
    // call.
    do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (!onEvent(event))
            return false;
    } while (SDL_PollEvent(&event));
    return true;
}

bool ImGuiDialogWindow::IsCloseRequest(const SDL_Event& event) const
{
    // SDL_QUIT is application-wide; a window close counts only when its id is this window's.
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.windowID == m_windowId &&
                                      event.window.event == SDL_WINDOWEVENT_CLOSE);
}

int ImGuiDialogWindow::PressedKey(const SDL_Event& event) const
{
    return event.type == SDL_KEYDOWN && event.key.windowID == m_windowId ? event.key.keysym.sym : 0;
}

void ImGuiDialogWindow::BeginFrame()
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // Position and size are set every frame, so the panel follows the window's current size.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##box", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
}

void ImGuiDialogWindow::EndFrame()
{
    ImGui::End();
    ImGui::Render();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // The viewport follows DisplaySize, which the SDL backend updated in BeginFrame.
    glViewport(0, 0, static_cast<int>(size.x), static_cast<int>(size.y));
    glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // With swap interval 1, the swap waits for the display refresh.
    SDL_GL_SwapWindow(m_window);
}

}  // namespace fendrel::os
