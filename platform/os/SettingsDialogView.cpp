/*
 * Shows a dialog described by a DialogTemplate in an ImGuiDialogWindow and sends all input to a
 * DialogModel, which holds the dialog's state. Each frame reads the enabled, checked and list
 * state from the model and turns clicks, selections, Escape, Enter and window closes into Click or
 * Select calls. The loop runs while model.IsOpen holds. Control positions and sizes from the
 * template pass through DialogUnitsToPixels before drawing, while the picture's place is used as
 * given. Update runs once before the loop and again before every frame, after events were handled.
 */
#include "platform/os/SettingsDialogView.h"

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "imgui.h"
#include "platform/os/ImGuiDialogWindow.h"

namespace fendrel::os {
namespace {

float Px(int units) { return static_cast<float>(DialogUnitsToPixels(units)); }

// The text as shown: mnemonic marks dropped, "&&" kept as one '&'.
std::string Shown(const char* text)
{
    std::string shown;
    for (const char* c = text ? text : ""; *c; ++c) {
        // A '&' followed by any character is skipped and that character kept, so "&Save" shows
        // "Save" and "A&&B" shows "A&B"; a trailing '&' stays.
        if (*c == '&' && c[1] != '\0')
            ++c;
        shown += *c;
    }
    return shown;
}

// Labels must be unique per window for ImGui: the control's id after "##".
std::string Label(const DialogControl& control) { return Shown(control.text) + "##" + std::to_string(control.id); }

void DrawGroupBox(const DialogControl& control)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const std::string title = Shown(control.text);
    const float x = Px(control.x), y = Px(control.y);
    // The frame's top line lies half a font height below y, running through the middle of the
    // title.
    const float lineY = y + ImGui::GetFontSize() * 0.5f;
    draw->AddRect(ImVec2(x, lineY), ImVec2(x + Px(control.width), y + Px(control.height)),
                  IM_COL32(160, 160, 160, 255));
    // The title interrupts the top line.
    const ImVec2 titleSize = ImGui::CalcTextSize(title.c_str());
    // A rectangle in the background colour from x + 4 to x + 10 + the title's width hides the
    // line, and the text at x + 7 leaves 3 pixels on either side.
    draw->AddRectFilled(ImVec2(x + 4, y), ImVec2(x + 10 + titleSize.x, y + titleSize.y),
                        ImGui::GetColorU32(ImGuiCol_WindowBg));
    draw->AddText(ImVec2(x + 7, y), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
}

void DrawDropDownList(const DialogControl& control, DialogModel& model)
{
    const DialogListState list = model.GetList(control.id);
    // A selection outside the item range shows an empty box instead of indexing past the list.
    const bool hasSelection = list.selected >= 0 && list.selected < static_cast<int>(list.items.size());
    ImGui::SetCursorPos(ImVec2(Px(control.x), Px(control.y)));
    ImGui::SetNextItemWidth(Px(control.width));
    // The resource's height is the closed box and its opened list together.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, Px(control.height) - ImGui::GetFrameHeight()));
    ImGui::BeginDisabled(!list.enabled);
    if (ImGui::BeginCombo(Label(control).c_str(), hasSelection ? list.items[list.selected].c_str() : "")) {
        for (int i = 0; i < static_cast<int>(list.items.size()); ++i) {
            // The index as id keeps items with the same text apart.
            ImGui::PushID(i);
            // The model is only told here; the box shows the new item once the next frame reads
            // the list again.
            if (ImGui::Selectable(list.items[i].c_str(), i == list.selected))
                model.Select(control.id, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void DrawButton(const DialogControl& control, DialogModel& model)
{
    const DialogButtonState state = model.GetButton(control.id);
    const float x = Px(control.x), y = Px(control.y), w = Px(control.width), h = Px(control.height);
    const std::string label = Label(control);
    bool clicked = false;
    ImGui::BeginDisabled(!state.enabled);
    switch (control.kind) {
    case DialogControlKind::RadioButton:
    case DialogControlKind::CheckBox: {
        // Centred in the control's height, as the system draws them.
        ImGui::SetCursorPos(ImVec2(x, y + (h - ImGui::GetFrameHeight()) * 0.5f));
        // ImGui toggles only this local copy, which is then dropped. The model learns of the click
        // through Click and reports the new checked state next frame.
        bool checked = state.checked;
        clicked = control.kind == DialogControlKind::RadioButton ? ImGui::RadioButton(label.c_str(), checked)
                                                                 : ImGui::Checkbox(label.c_str(), &checked);
        break;
    }
    default:
        ImGui::SetCursorPos(ImVec2(x, y));
        clicked = ImGui::Button(label.c_str(), ImVec2(w, h));
        // The default push button gets a blue outline one pixel outside its frame.
        if (control.kind == DialogControlKind::DefaultPushButton)
            ImGui::GetWindowDrawList()->AddRect(ImVec2(x - 1, y - 1), ImVec2(x + w + 1, y + h + 1),
                                                IM_COL32(0, 120, 215, 255));
        break;
    }
    ImGui::EndDisabled();
    // Disabled controls never report a click, so the model only hears about enabled ones.
    if (clicked)
        model.Click(control.id);
}

}  // namespace

bool ShowTemplateDialog(const DialogTemplate& dialog, DialogModel& model, std::string& error)
{
    ImGuiDialogWindow window;
    if (!window.Open(dialog.caption, DialogUnitsToPixels(dialog.width), DialogUnitsToPixels(dialog.height), error))
        return false;
    window.SetIcon(dialog.icon);
    void* picture = window.UploadPicture(dialog.picture);
    // With several default push buttons, Enter clicks the last one in the template; with none,
    // Enter does nothing.
    int defaultId = -1;
    for (const DialogControl& control : dialog.controls) {
        if (control.kind == DialogControlKind::DefaultPushButton)
            defaultId = control.id;
    }

    // Update runs before the first IsOpen check and after every round of events, so each frame
    // reads state that follows the latest clicks.
    model.Update();
    while (model.IsOpen()) {
        window.PumpEvents([&](const SDL_Event& event) {
            const int key = window.PressedKey(event);
            // A close or Escape acts as a click on the template's cancelId, so the model decides
            // how the dialog ends.
            if (window.IsCloseRequest(event) || key == SDLK_ESCAPE)
                model.Click(dialog.cancelId);
            else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && defaultId >= 0)
                model.Click(defaultId);
            // Events stop being handed on as soon as the model has closed.
            return model.IsOpen();
        });
        if (!model.IsOpen())
            break;
        model.Update();

        window.BeginFrame();
        if (picture && dialog.picture.width > 0 && dialog.picture.height > 0) {
            // As large as the picture's place allows without distorting it,
            // centred there.
            const float scale = std::min(float(dialog.pictureWidth) / float(dialog.picture.width),
                                         float(dialog.pictureHeight) / float(dialog.picture.height));
            const float width = float(dialog.picture.width) * scale, height = float(dialog.picture.height) * scale;
            const ImVec2 topLeft(std::floor(float(dialog.pictureX) + (float(dialog.pictureWidth) - width) / 2),
                                 std::floor(float(dialog.pictureY) + (float(dialog.pictureHeight) - height) / 2));
            ImGui::GetWindowDrawList()->AddImage(picture, topLeft, ImVec2(topLeft.x + width, topLeft.y + height));
        }
        // Controls are drawn in template order, so later ones cover earlier ones; the background
        // patch behind a group box title covers anything drawn there before it.
        for (const DialogControl& control : dialog.controls) {
            switch (control.kind) {
            case DialogControlKind::GroupBox: DrawGroupBox(control); break;
            case DialogControlKind::Label:
                ImGui::SetCursorPos(ImVec2(Px(control.x), Px(control.y)));
                ImGui::TextUnformatted(Shown(control.text).c_str());
                break;
            case DialogControlKind::DropDownList: DrawDropDownList(control, model); break;
            // Every other kind, including push buttons, check boxes and radio buttons, goes to
            // DrawButton.
            default: DrawButton(control, model); break;
            }
        }
        window.EndFrame();
    }
    // True means the dialog was shown and closed; how it ended is left in the model.
    return true;
}

}  // namespace fendrel::os
