// The settings dialog on screen: a modal dialog drawn with Dear ImGui in its
// own SDL2 window, in the message dialog's style, laid out from a dialog
// template whose controls keep the positions and sizes of a dialog resource
// (dialog units, 1.5 pixels each). The view decides nothing: before each
// frame it lets the model settle, draws what the model says each control
// shows, and hands the user's input back as Select (an entry of a drop-down
// list) or Click (a push button, radio button or check box, by control id).
// Return clicks the default push button; Escape and closing the window click
// the template's cancel id. It returns once the model is no longer open.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/os/MessageDialog.h"

namespace fendrel::os {

enum class DialogControlKind { GroupBox, Label, DropDownList, RadioButton, CheckBox, PushButton, DefaultPushButton };

struct DialogControl {
    DialogControlKind kind;
    int id;            // -1 for group boxes and labels
    const char* text;  // '&' marks the mnemonic letter (not shown); "&&" is an '&'
    // Dialog units; a drop-down list's height is that of its opened list.
    int x, y, width, height;
};

struct DialogTemplate {
    const char* caption = "";
    int width = 0;  // dialog units
    int height = 0;
    std::span<const DialogControl> controls;
    int cancelId = 2;
    // Stretched into its rectangle, in pixels of the client area.
    DialogPicture picture;
    int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    DialogPicture icon;
};

struct DialogListState {
    std::vector<std::string> items;
    int selected = -1;  // -1: nothing selected
    bool enabled = true;
};

struct DialogButtonState {
    bool enabled = true;
    bool checked = false;
};

// What the view asks of the dialog it shows.
class DialogModel {
public:
    virtual ~DialogModel() = default;
    // Before each frame: the model handles what it has queued.
    virtual void Update() = 0;
    virtual bool IsOpen() const = 0;
    virtual DialogListState GetList(int id) const = 0;
    virtual DialogButtonState GetButton(int id) const = 0;
    virtual void Select(int id, int index) = 0;
    virtual void Click(int id) = 0;
};

// Pixels for dialog units: 1.5 each, halves rounded up (289 x 323 units give 434 x 485).
constexpr int DialogUnitsToPixels(int units) { return (units * 3 + 1) / 2; }

// Runs the dialog until the model closes. False, with error, when it cannot
// be shown (no display, no GL context); the model is then untouched.
bool ShowTemplateDialog(const DialogTemplate& dialog, DialogModel& model, std::string& error);

}  // namespace fendrel::os
