// A small modal dialog drawn with Dear ImGui in its own SDL2 window: a white
// header with a picture and a headline, the message, and OK / Cancel.
// Blocks the calling thread until a button is pressed or the window closed.
#pragma once

#include <cstdint>
#include <string>

namespace fendrel::os {

struct DialogPicture {
    const std::uint8_t* rgba = nullptr;  // 32-bit RGBA, rows top down
    int width = 0;
    int height = 0;
};

enum class DialogResult {
    Ok,
    Cancel,   // the Cancel button or the window's close button
    Failed,   // could not be shown; error says why
};

DialogResult ShowMessageDialog(const char* caption, const char* headline, const char* text,
                               const DialogPicture& picture, std::string& error);

// The system's plain message box with one OK button (SDL's own dialog);
// false when it cannot be shown.
bool ShowSystemMessageBox(const char* caption, const char* text);

}  // namespace fendrel::os
