// A person at the settings dialog: its controls where the dialog resource
// puts them (dialog units, 1.5 pixels each), clicked on the screen.
#pragma once

#include <string>

#include "platform/os/SettingsDialogView.h"
#include "tests/integration/settings/XSession.h"

namespace SettingsTest {

constexpr const char* kDialogTitle = "^Demo settings$";

// Left, top, width, height in dialog units.
struct SControl {
    int x, y, width, height;
};
constexpr SControl kAspectRatio = {126, 199, 149, 100};
constexpr SControl kResolution = {126, 163, 149, 100};
constexpr SControl kRefreshRate = {126, 180, 149, 100};
constexpr SControl kMultisampling = {127, 234, 148, 100};
constexpr SControl kFullscreen = {18, 148, 98, 15};
constexpr SControl kLoopDemo = {124, 277, 51, 10};
constexpr SControl kCancel = {161, 302, 50, 14};

// The dialog's drawing of a drop-down list: a closed box one line of text
// high (13 pixels) with 3 pixels above and below; the opened list right
// under it, 8 pixels in, one entry every 17 pixels.
constexpr int kBoxHeight = 19;
constexpr int kListTop = 8;
constexpr int kEntryPitch = 17;

class CDialogDriver {
public:
    explicit CDialogDriver(const SGeometry& window) : m_CWindow(window) {}

    // A push button: its middle. A radio button or check box: its mark,
    // at the left, half way down.
    void ClickButton(const SControl& c) const { Click(Px(c.x) + Px(c.width) / 2, Px(c.y) + Px(c.height) / 2); }
    void ClickMark(const SControl& c) const { Click(Px(c.x) + 9, Px(c.y) + Px(c.height) / 2); }
    // Opens the list and clicks its entry index.
    void Choose(const SControl& c, int index) const
    {
        Click(Px(c.x) + Px(c.width) / 2, Px(c.y) + kBoxHeight / 2);
        Click(Px(c.x) + Px(c.width) / 2, Px(c.y) + kBoxHeight + kListTop + 6 + index * kEntryPitch);
    }

private:
    static int Px(int units) { return fendrel::os::DialogUnitsToPixels(units); }
    void Click(int x, int y) const { SettingsTest::Click(m_CWindow.x + x, m_CWindow.y + y); }

    SGeometry m_CWindow;
};

}  // namespace SettingsTest
