/*
 * Builds the message dialog on ImGuiDialogWindow. It opens a fixed-size window, uploads the
 * picture once, then loops handling events and drawing a frame until a key, a button or a close
 * ends it. Events are handled before each frame, so Enter, Escape or a close ends the loop without
 * another draw. The window object closes itself on return, restoring the caller's contexts.
 * ShowSystemMessageBox uses SDL's built-in box instead, parented to whatever GL window is current.
 */
#include "platform/os/MessageDialog.h"

#include <SDL.h>

#include "imgui.h"
#include "platform/os/ImGuiDialogWindow.h"

namespace fendrel::os {
namespace {

constexpr int kWidth = 420;   // the dialog's 280 x 182 units at 1.5 pixels each
constexpr int kHeight = 273;
constexpr float kHeaderHeight = 86.0f;

}  // namespace

DialogResult ShowMessageDialog(const char* caption, const char* headline, const char* text,
                               const DialogPicture& picture, std::string& error)
{
    ImGuiDialogWindow window;
    if (!window.Open(caption, kWidth, kHeight, error))
        return DialogResult::Failed;
    void* texture = window.UploadPicture(picture);

    // Cancel is the starting value, so a close or Escape, which only set done, report Cancel.
    DialogResult result = DialogResult::Cancel;
    bool done = false;
    while (!done) {
        window.PumpEvents([&](const SDL_Event& event) {
            if (window.IsCloseRequest(event))
                done = true;
            const int key = window.PressedKey(event);
            if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
                result = DialogResult::Ok;
                done = true;
            } else if (key == SDLK_ESCAPE) {
                done = true;
            }
            // Returning false makes PumpEvents stop, leaving later events in the queue.
            return !done;
        });
        if (done)
            break;

        window.BeginFrame();
        const ImGuiIO& io = ImGui::GetIO();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(ImVec2(0, 0), ImVec2(io.DisplaySize.x, kHeaderHeight), IM_COL32(255, 255, 255, 255));
        if (texture) {
            // The longer side is scaled to the header height less 16 pixels. A 64 x 32 picture
            // gets scale 70 / 64 and is drawn 70 x 35.
            const float side = kHeaderHeight - 16.0f;
            const float scale =
                side / static_cast<float>(picture.height > picture.width ? picture.height : picture.width);
            ImGui::SetCursorPos(ImVec2(6, 8));
            ImGui::Image(texture, ImVec2(picture.width * scale, picture.height * scale));
        }
        // The headline starts at x 100, to the right of the picture, which ends by x 76.
        ImGui::SetCursorPos(ImVec2(100, 12));
        ImGui::PushTextWrapPos(io.DisplaySize.x - 10);
        ImGui::TextUnformatted(headline ? headline : "");
        ImGui::PopTextWrapPos();
        draw->AddLine(ImVec2(0, kHeaderHeight + 1), ImVec2(io.DisplaySize.x, kHeaderHeight + 1),
                      IM_COL32(160, 160, 160, 255));
        ImGui::SetCursorPos(ImVec2(20, kHeaderHeight + 16));
        // The text region leaves 80 pixels below it for the separator and the buttons; a wrap
        // position of 0 wraps at the region's right edge.
        ImGui::BeginChild("##text", ImVec2(io.DisplaySize.x - 40, io.DisplaySize.y - kHeaderHeight - 80), false);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text ? text : "");
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        const float lineY = io.DisplaySize.y - 48;
        draw->AddLine(ImVec2(0, lineY), ImVec2(io.DisplaySize.x, lineY), IM_COL32(160, 160, 160, 255));
        // Both buttons are 120 wide, at x 154 and 286, so the second ends at 406 inside the
        // 420-pixel window.
        ImGui::SetCursorPos(ImVec2(154, lineY + 14));
        if (ImGui::Button("OK", ImVec2(120, 24))) {
            result = DialogResult::Ok;
            done = true;
        }
        ImGui::SameLine(286);
        if (ImGui::Button("Cancel", ImVec2(120, 24)))
            done = true;
        window.EndFrame();
    }
    return result;
}

bool ShowSystemMessageBox(const char* caption, const char* text)
{
    // Null strings become empty ones, and the parent is the current GL window, which may be null.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "", text ? text : "",
                                    SDL_GL_GetCurrentWindow()) == 0;
}

}  // namespace fendrel::os
