// CSettingsDialog: the model of the settings dialog shown before the engine
// starts. It holds everything the dialog shows: the lists of adapters,
// resolutions, refresh rates, aspect ratios, multisample types and present
// intervals (each entry's text and value, the selection, enabled or not), the
// "&Windowed" / "&Fullscreen" radio buttons and "Loop Demo"; and the working
// copy of the display settings it edits. A view only draws those and
// forwards the user's choices (Select, Click); it decides nothing itself.
//
// Changes travel as notifications, as in a dialog procedure: every selection
// of a list, the user's or one the model makes itself (an entry chosen by
// value, or the first when none matched), queues that list's
// selection-change notification, and RunPendingNotifications handles the
// queue in order, each handler rebuilding the lists that depend on its list
// and queueing their notifications in turn. A view calls it before drawing
// each frame (and once after construction). Select and Click first handle
// what is already queued, as a message loop would before the user's input,
// then the user's own notification; what that queues stays pending.
//
// The windowed presentation always lists exactly one refresh rate, the
// desktop's, disabled: the window cannot change it.
//
// "Start" ends the dialog with eStarted (the working settings are then the
// configuration to use), "Cancel" with eCancelled; a view maps closing the
// window or Escape to Click(eCancel). After the end all input is ignored.
//
// Borrowed: the enumerator (and its display system, asked for desktop
// modes) and the loop flag. The working settings point into the
// enumerator's records, so the enumerator must outlive the dialog and not
// enumerate again while it is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/DisplaySettings.h"

namespace Brakko::GUI {

class CSettingsDialog {
public:
    // The controls' ids, as the dialog resource numbers them.
    enum EControl : int {
        eStart = 1,
        eCancel = 2,
        eAdapter = 1002,
        eResolution = 1004,
        eRefreshRate = 1006,
        ePresentInterval = 1010,
        eMultiSampling = 1011,
        eLoopDemo = 1013,
        eAspectRatio = 1014,
        eWindowed = 1016,
        eFullscreen = 1018,
    };

    enum EOutcome : int { eOpen = -1, eStarted = 0, eCancelled = 1 };

    // One list entry. Which value field is used depends on the list.
    struct SItem {
        std::string m_sText;
        // Resolution: width in the low 16 bits, height in the high 16 bits;
        // refresh rate: Hz (0 the adapter's default); multisample type;
        // present interval.
        std::uint32_t m_dwValue = 0;
        float m_fRatio = 0.0f;                               // aspect ratio
        const molvar::D3DAdapterInfo* m_pAdapter = nullptr;  // adapter
    };

    struct SList {
        std::vector<SItem> m_aItems;
        int m_iSelected = -1;
        bool m_bEnabled = true;

        // Null when nothing is selected.
        const SItem* Selected() const;
    };

    struct SButton {
        bool m_bEnabled = true;
        bool m_bChecked = false;
    };

    // The entries of the aspect-ratio list, in order.
    static constexpr const char* kAspectRatios[] = {"4:3", "5:4", "16:9", "16:10", "2:1", "3:2",
                                                    "3:4", "4:5", "9:16", "10:16", "1:2", "2:3"};

    // Fills the adapter and aspect-ratio lists from the enumerator and a copy
    // of settings, selecting the current half's adapter and the settings'
    // ratio (4:3 when the ratio is not listed); their notifications are
    // queued, not yet handled. loopFlag may be null.
    CSettingsDialog(const molvar::DisplayEnumerator& enumerator, const molvar::DisplaySettings& settings,
                    std::atomic<bool>* loopFlag);
    CSettingsDialog(const CSettingsDialog&) = delete;
    CSettingsDialog& operator=(const CSettingsDialog&) = delete;

    // The user chose entry index of a list. Ignored for a disabled list, an
    // index outside it, a control that is not a list, or an ended dialog.
    void Select(EControl list, int index);
    // The user clicked a button (a radio button, "Loop Demo", "Start",
    // "Cancel"). Ignored for a disabled button or an ended dialog.
    void Click(EControl button);
    void RunPendingNotifications();
    bool HasPendingNotifications() const { return !m_aPending.empty(); }

    // An empty, disabled list for a control that is not a list.
    const SList& GetList(EControl list) const;
    // A disabled, unchecked button for a control that is not a button.
    const SButton& GetButton(EControl button) const;
    const molvar::DisplaySettings& GetSettings() const { return m_CSettings; }
    EOutcome GetOutcome() const { return m_eOutcome; }

    // Texts shown for Direct3D multisample types and present-interval values,
    // with their own text for values that have no name.
    static std::string MultiSampleTypeText(std::uint32_t type);
    static std::string PresentIntervalText(std::uint32_t interval);
    // "w:h" as w / h, each side converted to float first; 0 without a colon.
    static float AspectRatioValue(const char* text);

private:
    SList* ListOf(EControl control);
    SButton* ButtonOf(EControl control);
    // Selects entry index and queues the list's notification.
    void SelectEntry(EControl list, int index);
    void SelectFirstIfNone(EControl list);
    void Handle(EControl control);

    const molvar::D3DAdapterInfo* SelectedAdapter() const;
    void OnAdapterChosen();
    void OnPresentation();
    void ResolutionStep();
    // Finds the current half's combo on the chosen adapter's device and lists
    // its multisample types and present intervals; false when none matches.
    bool ComboStep();
    void RefreshStep();
    void OnRefreshRate();
    void OnMultiSampling();
    void OnPresentInterval();
    void OnAspectRatio();

    const molvar::DisplayEnumerator& m_rEnumerator;
    molvar::DisplaySettings m_CSettings;
    std::atomic<bool>* m_pLoopFlag;
    EOutcome m_eOutcome = eOpen;
    std::deque<EControl> m_aPending;

    SList m_CAdapters;
    SList m_CResolutions;
    SList m_CRefreshRates;
    SList m_CAspectRatios;
    SList m_CMultiSampleTypes;
    SList m_CPresentIntervals;
    SButton m_CWindowed;
    SButton m_CFullscreen;
    SButton m_CLoopDemo;
    SButton m_CStart;
    SButton m_CCancel;
};

// The dialog on screen (platform/os/SettingsDialogView.h) at its resource's
// layout, with header picture 121 and icon 115, opened on the enumerator's
// displays with a copy of settings. eStarted: settings now hold the working
// copy. eCancelled: settings are untouched. eOpen: it could not be shown
// (error says why) and settings are untouched. "Loop Demo" writes loopFlag
// (may be null) at once, whatever the outcome.
CSettingsDialog::EOutcome ShowSettingsDialog(const molvar::DisplayEnumerator& enumerator,
                                             molvar::DisplaySettings& settings, std::atomic<bool>* loopFlag,
                                             std::string& error);

}  // namespace Brakko::GUI
