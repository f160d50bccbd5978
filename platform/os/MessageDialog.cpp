#include "platform/os/MessageDialog.h"

#include <SDL.h>
#include <GL/gl.h>

#include "imgui.h"
#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"

namespace fendrel::os {
namespace {

constexpr int kWidth = 420;   // the dialog's 280 x 182 units at 1.5 pixels each
constexpr int kHeight = 273;
constexpr float kHeaderHeight = 86.0f;

// Puts back whatever GL context the caller had current (the render device's).
class CurrentContextKeeper {
public:
    CurrentContextKeeper() : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext()) {}
    ~CurrentContextKeeper()
    {
        if (m_window && m_context)
            SDL_GL_MakeCurrent(m_window, m_context);
    }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

}  // namespace

DialogResult ShowMessageDialog(const char* caption, const char* headline, const char* text,
                               const DialogPicture& picture, std::string& error)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return DialogResult::Failed;
    }
    CurrentContextKeeper keeper;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        error = SDL_GetError();
        return DialogResult::Failed;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = SDL_GetError();
        SDL_DestroyWindow(window);
        return DialogResult::Failed;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(gui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 150");

    GLuint texture = 0;
    if (picture.rgba && picture.width > 0 && picture.height > 0) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     picture.rgba);
    }

    const Uint32 windowId = SDL_GetWindowID(window);
    DialogResult result = DialogResult::Cancel;
    bool done = false;
    while (!done) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 50)) {
            do {
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                     event.window.event == SDL_WINDOWEVENT_CLOSE))
                    done = true;
                if (event.type == SDL_KEYDOWN && event.key.windowID == windowId) {
                    if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
                        result = DialogResult::Ok;
                        done = true;
                    } else if (event.key.keysym.sym == SDLK_ESCAPE) {
                        done = true;
                    }
                }
            } while (!done && SDL_PollEvent(&event));
        }
        if (done)
            break;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##box", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(ImVec2(0, 0), ImVec2(io.DisplaySize.x, kHeaderHeight), IM_COL32(255, 255, 255, 255));
        if (texture) {
            const float side = kHeaderHeight - 16.0f;
            const float scale = side / static_cast<float>(picture.height > picture.width ? picture.height : picture.width);
            ImGui::SetCursorPos(ImVec2(6, 8));
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)),
                         ImVec2(picture.width * scale, picture.height * scale));
        }
        ImGui::SetCursorPos(ImVec2(100, 12));
        ImGui::PushTextWrapPos(io.DisplaySize.x - 10);
        ImGui::TextUnformatted(headline ? headline : "");
        ImGui::PopTextWrapPos();
        draw->AddLine(ImVec2(0, kHeaderHeight + 1), ImVec2(io.DisplaySize.x, kHeaderHeight + 1),
                      IM_COL32(160, 160, 160, 255));
        ImGui::SetCursorPos(ImVec2(20, kHeaderHeight + 16));
        ImGui::BeginChild("##text", ImVec2(io.DisplaySize.x - 40, io.DisplaySize.y - kHeaderHeight - 80), false);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text ? text : "");
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        const float lineY = io.DisplaySize.y - 48;
        draw->AddLine(ImVec2(0, lineY), ImVec2(io.DisplaySize.x, lineY), IM_COL32(160, 160, 160, 255));
        ImGui::SetCursorPos(ImVec2(154, lineY + 14));
        if (ImGui::Button("OK", ImVec2(120, 24))) {
            result = DialogResult::Ok;
            done = true;
        }
        ImGui::SameLine(286);
        if (ImGui::Button("Cancel", ImVec2(120, 24)))
            done = true;
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
        glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
    }

    if (texture)
        glDeleteTextures(1, &texture);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(gui);
    ImGui::SetCurrentContext(previous);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return result;
}

bool ShowSystemMessageBox(const char* caption, const char* text)
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "", text ? text : "",
                                    SDL_GL_GetCurrentWindow()) == 0;
}

}  // namespace fendrel::os
