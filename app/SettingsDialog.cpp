/*
 * Holds the state of the display settings dialog (lists, buttons, outcome) and edits a copy of the
 * display settings, apart from the on-screen view. Selections the code makes itself are queued in
 * m_aPending and handled later by RunPendingNotifications, which Select, Click and the view's
 * Update call first. The handlers form a chain: adapter, then windowed or fullscreen, then the
 * resolution list, the device combo with its multisample and present interval lists, and the
 * refresh rates. Each rebuilt list selects the entry that matches the current settings, or else
 * the first. ShowSettingsDialog runs the platform dialog through CViewModel and copies the
 * settings back only when Start ended it.
 */
#include "app/SettingsDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/MessageBox.h"
#include "platform/os/SettingsDialogView.h"
#include "resources/Artwork.h"

namespace Brakko::GUI {

namespace gfx = fendrel::gfx;
using molvar::D3DAdapterInfo;
using molvar::D3DDeviceCombo;
using molvar::D3DDeviceInfo;
using molvar::DisplaySettings;

namespace {

// Entry texts are cut to 49 characters, as the lists take them.
std::string EntryText(const char* format, unsigned a, unsigned b = 0)
{
    // Both values are always passed and the format uses what it needs: "%u Hz" with 60 gives "60
    // Hz".
    char text[50];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

std::string RefreshRateText(std::uint32_t rate)
{
    // A rate of 0 is listed as "Default Rate".
    return rate == 0 ? std::string("Default Rate") : EntryText("%u Hz", rate);
}

bool Lists(const CSettingsDialog::SList& list, const std::string& text)
{
    // Used to skip duplicate texts: modes that differ only in refresh rate give the same
    // resolution text.
    return std::any_of(list.m_aItems.begin(), list.m_aItems.end(),
                       [&text](const CSettingsDialog::SItem& item) { return item.m_sText == text; });
}

const D3DDeviceInfo* FirstDeviceInfo(const D3DAdapterInfo* adapter)
{
    // Null without an adapter or when it has no devices; only the first device of an adapter is
    // ever used.
    return adapter && !adapter->m_aDeviceInfos.IsEmpty() ? adapter->m_aDeviceInfos[0].get() : nullptr;
}

}  // namespace

const CSettingsDialog::SItem* CSettingsDialog::SList::Selected() const
{
    // -1 (nothing selected) and any index past the end give null.
    if (m_iSelected < 0 || m_iSelected >= static_cast<int>(m_aItems.size()))
        return nullptr;
    return &m_aItems[static_cast<size_t>(m_iSelected)];
}

CSettingsDialog::CSettingsDialog(const molvar::DisplayEnumerator& enumerator, const DisplaySettings& settings,
                                 std::atomic<bool>* loopFlag)
    : m_rEnumerator(enumerator), m_CSettings(settings), m_pLoopFlag(loopFlag)
{
    // The current half's device combo picks the initially selected adapter by ordinal. SelectEntry
    // only queues the notification, so no handler runs inside the constructor.
    const D3DDeviceCombo* combo = m_CSettings.Current().m_pDeviceCombo;
    for (const auto& adapter : m_rEnumerator.GetAdapterInfos()) {
        SItem item;
        item.m_sText = adapter->m_CIdentifier.description;
        item.m_pAdapter = adapter.get();
        m_CAdapters.m_aItems.push_back(item);
        if (combo && adapter->m_dwAdapterOrdinal == combo->m_dwAdapterOrdinal)
            SelectEntry(eAdapter, static_cast<int>(m_CAdapters.m_aItems.size()) - 1);
    }
    SelectFirstIfNone(eAdapter);

    for (const char* text : kAspectRatios) {
        SItem item;
        item.m_sText = text;
        item.m_fRatio = AspectRatioValue(text);
        m_CAspectRatios.m_aItems.push_back(item);
        // Exact float comparison; the m_iSelected check keeps the first match when several ratios
        // compare equal.
        if (item.m_fRatio == m_CSettings.m_fMonitorAspectRatio && m_CAspectRatios.m_iSelected < 0)
            SelectEntry(eAspectRatio, static_cast<int>(m_CAspectRatios.m_aItems.size()) - 1);
    }
    // 4:3 is the first entry.
    SelectFirstIfNone(eAspectRatio);
}

// --- Texts and values --------------------------------------------------------

std::string CSettingsDialog::MultiSampleTypeText(std::uint32_t type)
{
    // After None and Nonmaskable, counts up to 16 are shown as samples: 4 gives "4 samples".
    if (type == gfx::MultiSample::None)
        return "None";
    if (type == gfx::MultiSample::NonMaskable)
        return "Nonmaskable";
    if (type <= 16)
        return EntryText("%u samples", type);
    return "Unknown Multisample Type";
}

std::string CSettingsDialog::PresentIntervalText(std::uint32_t interval)
{
    switch (interval) {
    case gfx::PresentInterval::Default: return "Default";
    case gfx::PresentInterval::One: return "At Vertical Retrace";
    case gfx::PresentInterval::Two: return "Every 2 VRetraces";
    case gfx::PresentInterval::Three: return "Every 3 VRetraces";
    case gfx::PresentInterval::Four: return "Every 4 VRetraces";
    case gfx::PresentInterval::Immediate: return "Immediate";
    default: return "Unknown PresentInterval";
    }
}

// "16:9" gives 16 / 9, about 1.778; a text without a colon gives 0.
float CSettingsDialog::AspectRatioValue(const char* text)
{
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return 0.0f;
    const float width = static_cast<float>(std::atoi(std::string(text, colon).c_str()));
    const float height = static_cast<float>(std::atoi(colon + 1));
    return width / height;
}

// --- Controls ----------------------------------------------------------------

CSettingsDialog::SList* CSettingsDialog::ListOf(EControl control)
{
    // Ids that are not lists give null, which Select checks for.
    switch (control) {
    case eAdapter: return &m_CAdapters;
    case eResolution: return &m_CResolutions;
    case eRefreshRate: return &m_CRefreshRates;
    case eAspectRatio: return &m_CAspectRatios;
    case eMultiSampling: return &m_CMultiSampleTypes;
    case ePresentInterval: return &m_CPresentIntervals;
    default: return nullptr;
    }
}

CSettingsDialog::SButton* CSettingsDialog::ButtonOf(EControl control)
{
    switch (control) {
    case eWindowed: return &m_CWindowed;
    case eFullscreen: return &m_CFullscreen;
    case eLoopDemo: return &m_CLoopDemo;
    case eStart: return &m_CStart;
    case eCancel: return &m_CCancel;
    default: return nullptr;
    }
}

const CSettingsDialog::SList& CSettingsDialog::GetList(EControl list) const
{
    // Ids that name no list get one shared empty, disabled list, so the view always has something
    // to read.
    static const SList kNoList = [] {
        SList none;
        none.m_bEnabled = false;
        return none;
    }();
    // The const_cast only reuses the lookup; nothing is changed through it.
    const SList* found = const_cast<CSettingsDialog*>(this)->ListOf(list);
    return found ? *found : kNoList;
}

const CSettingsDialog::SButton& CSettingsDialog::GetButton(EControl button) const
{
    // Likewise, a disabled and unchecked button for ids that name no button.
    static const SButton kNoButton{false, false};
    const SButton* found = const_cast<CSettingsDialog*>(this)->ButtonOf(button);
    return found ? *found : kNoButton;
}

// Sets the selection and queues its notification rather than handling it now, so the list being
// rebuilt is finished first. `list` must name a list, because ListOf's result is not checked.
void CSettingsDialog::SelectEntry(EControl list, int index)
{
    ListOf(list)->m_iSelected = index;
    m_aPending.push_back(list);
}

void CSettingsDialog::SelectFirstIfNone(EControl list)
{
    // Same precondition: `list` must name a list.
    const SList& entries = *ListOf(list);
    if (entries.m_iSelected < 0 && !entries.m_aItems.empty())
        SelectEntry(list, 0);
}

// --- User input and notifications ---------------------------------------------

void CSettingsDialog::Select(EControl list, int index)
{
    // Queued notifications run first so the user's choice is applied on top of their results.
    // After that the choice is ignored once the dialog has closed, or when the list is disabled or
    // the index is out of range.
    RunPendingNotifications();
    SList* entries = ListOf(list);
    if (m_eOutcome != eOpen || !entries || !entries->m_bEnabled || index < 0 ||
        index >= static_cast<int>(entries->m_aItems.size()))
        return;
    // A user's choice is handled at once, not queued.
    entries->m_iSelected = index;
    Handle(list);
}

void CSettingsDialog::Click(EControl button)
{
    RunPendingNotifications();
    SButton* clicked = ButtonOf(button);
    if (m_eOutcome != eOpen || !clicked || !clicked->m_bEnabled)
        return;
    // Radio buttons of one group: checking one clears the other.
    if (button == eWindowed || button == eFullscreen) {
        m_CWindowed.m_bChecked = button == eWindowed;
        m_CFullscreen.m_bChecked = button == eFullscreen;
    } else if (button == eLoopDemo) {
        m_CLoopDemo.m_bChecked = !m_CLoopDemo.m_bChecked;
    }
    Handle(button);
}

void CSettingsDialog::RunPendingNotifications()
{
    // Handlers may queue more notifications, and the loop runs those too. For example, choosing an
    // adapter rebuilds the resolutions and queues eResolution, whose RefreshStep then runs here.
    // The loop stops as soon as an outcome is set.
    while (!m_aPending.empty() && m_eOutcome == eOpen) {
        const EControl control = m_aPending.front();
        m_aPending.pop_front();
        Handle(control);
    }
}

void CSettingsDialog::Handle(EControl control)
{
    switch (control) {
    case eAdapter: OnAdapterChosen(); break;
    case eWindowed:
    case eFullscreen: OnPresentation(); break;
    case eResolution: RefreshStep(); break;
    case eRefreshRate: OnRefreshRate(); break;
    case eMultiSampling: OnMultiSampling(); break;
    case ePresentInterval: OnPresentInterval(); break;
    case eAspectRatio: OnAspectRatio(); break;
    case eLoopDemo:
        // Written into the application at once: it stays even when the
        // dialog is cancelled.
        if (m_pLoopFlag)
            *m_pLoopFlag = m_CLoopDemo.m_bChecked;
        break;
    case eStart:
    case eCancel:
        // Pending notifications are dropped: nothing more changes once Start or Cancel is handled.
        m_eOutcome = control == eStart ? eStarted : eCancelled;
        m_aPending.clear();
        break;
    }
}

// --- Steps ---------------------------------------------------------------------

const D3DAdapterInfo* CSettingsDialog::SelectedAdapter() const
{
    const SItem* item = m_CAdapters.Selected();
    return item ? item->m_pAdapter : nullptr;
}

void CSettingsDialog::OnAdapterChosen()
{
    // Without a selected list entry the current half's adapter is used; with neither, nothing
    // changes.
    DisplaySettings::Half& half = m_CSettings.Current();
    const D3DAdapterInfo* adapter = SelectedAdapter();
    if (!adapter)
        adapter = half.m_pAdapterInfo;
    if (!adapter)
        return;
    half.m_pAdapterInfo = adapter;

    const D3DDeviceInfo* device = FirstDeviceInfo(adapter);
    if (!device)
        return;
    half.m_pDeviceInfo = device;
    // For example, a device whose combos are all windowed gets fullscreen disabled and windowed
    // checked.
    bool anyWindowed = false;
    bool anyFullscreen = false;
    for (const auto& combo : device->m_aDeviceCombos) {
        anyWindowed = anyWindowed || combo->m_bWindowed;
        anyFullscreen = anyFullscreen || !combo->m_bWindowed;
    }
    m_CWindowed.m_bEnabled = anyWindowed;
    m_CFullscreen.m_bEnabled = anyFullscreen;
    // A device that can only show in a window gets it checked even when the
    // settings were fullscreen, as one that cannot gets fullscreen.
    m_CWindowed.m_bChecked = anyWindowed && (m_CSettings.m_bWindowed || !anyFullscreen);
    m_CFullscreen.m_bChecked = !m_CWindowed.m_bChecked;
    // Called directly, not queued, so the resolution and refresh lists are rebuilt before this
    // returns.
    OnPresentation();
}

void CSettingsDialog::OnPresentation()
{
    const D3DAdapterInfo* adapter = SelectedAdapter();
    const D3DDeviceInfo* device = FirstDeviceInfo(adapter);
    if (!device)
        return;
    // The checked radio button decides m_bWindowed and which half receives the adapter and device.
    if (m_CWindowed.m_bChecked) {
        m_CSettings.m_bWindowed = true;
        DisplaySettings::Half& windowed = m_CSettings.m_CWindowed;
        windowed.m_pAdapterInfo = adapter;
        // The device and the desktop of the adapter the window will be on,
        // even when it was chosen while fullscreen was.
        windowed.m_pDeviceInfo = device;
        gfx::DisplayMode desktop{};
        molvar::IDisplaySystem* system = m_rEnumerator.GetDisplaySystem();
        // The desktop's format and rate are copied only when the query succeeds; otherwise the
        // half keeps its previous values.
        if (system && !gfx::Failed(system->GetAdapterDisplayMode(adapter->m_dwAdapterOrdinal, &desktop))) {
            windowed.m_CDisplayMode.format = desktop.format;
            windowed.m_CDisplayMode.refreshRate = desktop.refreshRate;
        }
    } else {
        m_CSettings.m_bWindowed = false;
        m_CSettings.m_CFullscreen.m_pAdapterInfo = adapter;
        m_CSettings.m_CFullscreen.m_pDeviceInfo = device;
    }
    // Resolutions come first: RefreshStep reads the resolution that ResolutionStep has just
    // selected.
    ResolutionStep();
    RefreshStep();
}

void CSettingsDialog::ResolutionStep()
{
    DisplaySettings::Half& half = m_CSettings.Current();
    const D3DAdapterInfo* adapter = SelectedAdapter();
    // Needs a device combo in the current half; only modes in that combo's adapter format are
    // listed.
    if (!adapter || !half.m_pDeviceCombo)
        return;
    const std::uint32_t format = half.m_pDeviceCombo->m_dwAdapterFormat;
    half.m_CDisplayMode.format = format;

    m_CResolutions.m_aItems.clear();
    m_CResolutions.m_iSelected = -1;
    for (const gfx::DisplayMode& mode : adapter->m_aDisplayModes) {
        if (mode.format != format)
            continue;
        SItem item;
        item.m_sText = EntryText("%u x %u", mode.width, mode.height);
        if (Lists(m_CResolutions, item.m_sText))
            continue;
        // Height in the high 16 bits, width in the low 16: 1920 x 1080 packs to 70780800, which
        // RefreshStep unpacks.
        item.m_dwValue = (mode.height << 16) | (mode.width & 0xFFFFu);
        m_CResolutions.m_aItems.push_back(item);
        // The window size follows the last resolution chosen in either half.
        if (mode.width == m_CSettings.m_dwWindowWidth && mode.height == m_CSettings.m_dwWindowHeight)
            SelectEntry(eResolution, static_cast<int>(m_CResolutions.m_aItems.size()) - 1);
    }
    SelectFirstIfNone(eResolution);
    // ComboStep runs even when the resolution list stays empty.
    ComboStep();
}

bool CSettingsDialog::ComboStep()
{
    DisplaySettings::Half& half = m_CSettings.Current();
    const D3DDeviceInfo* device = FirstDeviceInfo(SelectedAdapter());
    const D3DDeviceCombo* current = half.m_pDeviceCombo;
    // Returns false, leaving the multisample and interval lists as they were, when there is no
    // device or combo or when no combo matches.
    if (!device || !current)
        return false;
    const D3DDeviceCombo* found = nullptr;
    for (const auto& combo : device->m_aDeviceCombos) {
        // The first combo with the same windowed mode, adapter format and back buffer format
        // replaces the current one.
        if (combo->m_bWindowed == m_CSettings.m_bWindowed && combo->m_dwAdapterFormat == current->m_dwAdapterFormat &&
            combo->m_dwBackBufferFormat == current->m_dwBackBufferFormat) {
            found = combo.get();
            break;
        }
    }
    if (!found)
        return false;
    half.m_pDeviceCombo = found;

    // Multisample types that conflict with the current depth-stencil format are left out.
    const std::uint32_t depthStencil = half.m_dwDepthStencilFormat;
    m_CMultiSampleTypes.m_aItems.clear();
    m_CMultiSampleTypes.m_iSelected = -1;
    for (std::uint32_t type : found->m_aMultiSampleTypes) {
        // Nonmaskable multisampling is not a choice of quality to offer.
        if (type == gfx::MultiSample::NonMaskable || found->HasConflict(depthStencil, type))
            continue;
        m_CMultiSampleTypes.m_aItems.push_back({MultiSampleTypeText(type), type});
        // The stored type is reselected when it is still offered; otherwise the first entry is
        // used.
        if (type == half.m_dwMultiSampleType)
            SelectEntry(eMultiSampling, static_cast<int>(m_CMultiSampleTypes.m_aItems.size()) - 1);
    }
    SelectFirstIfNone(eMultiSampling);

    m_CPresentIntervals.m_aItems.clear();
    m_CPresentIntervals.m_iSelected = -1;
    for (std::uint32_t interval : found->m_aPresentIntervals) {
        m_CPresentIntervals.m_aItems.push_back({PresentIntervalText(interval), interval});
        if (interval == half.m_dwPresentInterval)
            SelectEntry(ePresentInterval, static_cast<int>(m_CPresentIntervals.m_aItems.size()) - 1);
    }
    SelectFirstIfNone(ePresentInterval);
    return true;
}

void CSettingsDialog::RefreshStep()
{
    DisplaySettings::Half& half = m_CSettings.Current();
    const D3DAdapterInfo* adapter = SelectedAdapter();
    if (!adapter)
        return;
    const SItem* resolution = m_CResolutions.Selected();
    // Width from the low 16 bits, height from the high 16; with no resolution selected both are 0.
    half.m_CDisplayMode.width = resolution ? resolution->m_dwValue & 0xFFFFu : 0;
    half.m_CDisplayMode.height = resolution ? resolution->m_dwValue >> 16 : 0;

    m_CRefreshRates.m_aItems.clear();
    m_CRefreshRates.m_iSelected = -1;
    // Windowed: a single entry, the desktop rate copied in OnPresentation, and the list is
    // disabled below.
    if (m_CSettings.m_bWindowed) {
        // A window shows at the desktop's rate, whatever its size.
        m_CRefreshRates.m_aItems.push_back(
            {RefreshRateText(half.m_CDisplayMode.refreshRate), half.m_CDisplayMode.refreshRate});
        SelectEntry(eRefreshRate, 0);
    } else if (half.m_pDeviceCombo) {
        // Fullscreen: the rates of the modes in the combo's format at the chosen size, one entry
        // per distinct text.
        for (const gfx::DisplayMode& mode : adapter->m_aDisplayModes) {
            if (mode.format != half.m_pDeviceCombo->m_dwAdapterFormat || mode.width != half.m_CDisplayMode.width ||
                mode.height != half.m_CDisplayMode.height)
                continue;
            const std::string text = RefreshRateText(mode.refreshRate);
            if (Lists(m_CRefreshRates, text))
                continue;
            m_CRefreshRates.m_aItems.push_back({text, mode.refreshRate});
            if (mode.refreshRate == half.m_CDisplayMode.refreshRate)
                SelectEntry(eRefreshRate, static_cast<int>(m_CRefreshRates.m_aItems.size()) - 1);
        }
        SelectFirstIfNone(eRefreshRate);
    }
    m_CRefreshRates.m_bEnabled = !m_CSettings.m_bWindowed;

    // The window size follows the resolution just chosen, in either half.
    m_CSettings.m_dwWindowWidth = half.m_CDisplayMode.width;
    m_CSettings.m_dwWindowHeight = half.m_CDisplayMode.height;
}

// --- The other notifications -----------------------------------------------------

void CSettingsDialog::OnRefreshRate()
{
    // In a window the desktop rate stands and the list is disabled, so a selection is ignored.
    if (m_CSettings.m_bWindowed)
        return;
    const SItem* rate = m_CRefreshRates.Selected();
    m_CSettings.m_CFullscreen.m_CDisplayMode.refreshRate = rate ? rate->m_dwValue : 0;
}

void CSettingsDialog::OnMultiSampling()
{
    DisplaySettings::Half& half = m_CSettings.Current();
    const SItem* type = m_CMultiSampleTypes.Selected();
    half.m_dwMultiSampleType = type ? type->m_dwValue : gfx::MultiSample::None;
    // The highest quality level the device offers for the type; a device
    // that reports no levels gets level 0 rather than a wrapped count.
    std::uint32_t levels = 0;
    if (half.m_pDeviceCombo) {
        // The index into the combo's types also indexes the parallel quality counts: 4 levels give
        // quality 3.
        const int index = half.m_pDeviceCombo->FindMultiSampleType(half.m_dwMultiSampleType);
        if (index >= 0)
            levels = half.m_pDeviceCombo->m_aMultiSampleQualityCounts[static_cast<size_t>(index)];
    }
    half.m_dwMultiSampleQuality = levels > 0 ? levels - 1 : 0;
}

void CSettingsDialog::OnPresentInterval()
{
    const SItem* interval = m_CPresentIntervals.Selected();
    m_CSettings.Current().m_dwPresentInterval = interval ? interval->m_dwValue : gfx::PresentInterval::Default;
}

void CSettingsDialog::OnAspectRatio()
{
    // With nothing selected the previous ratio is kept.
    if (const SItem* ratio = m_CAspectRatios.Selected())
        m_CSettings.m_fMonitorAspectRatio = ratio->m_fRatio;
}

// --- On screen -------------------------------------------------------------------

namespace {

using fendrel::os::DialogControl;
using Kind = fendrel::os::DialogControlKind;
using D = CSettingsDialog;

// Dialog resource 144, "Demo settings": 289 x 323 dialog units.
constexpr int kDialogWidth = 289;
constexpr int kDialogHeight = 323;
// Ids of -1 mark labels and group boxes, which send nothing; the numbers place each control in
// dialog units.
constexpr DialogControl kControls[] = {
    {Kind::GroupBox, -1, "Display mode and adapter settings", 7, 110, 274, 111},
    {Kind::Label, -1, "Display &Adapter:", 28, 123, 98, 10},
    {Kind::DropDownList, D::eAdapter, "", 126, 121, 149, 100},
    {Kind::RadioButton, D::eWindowed, "&Windowed", 18, 135, 98, 15},
    {Kind::RadioButton, D::eFullscreen, "&Fullscreen", 18, 148, 98, 15},
    {Kind::Label, -1, "&Resolution:", 28, 165, 101, 8},
    {Kind::DropDownList, D::eResolution, "", 126, 163, 149, 100},
    {Kind::Label, -1, "R&efresh Rate:", 28, 183, 103, 8},
    {Kind::DropDownList, D::eRefreshRate, "", 126, 180, 149, 100},
    {Kind::Label, -1, "Aspect Ratio:", 28, 201, 98, 8},
    {Kind::DropDownList, D::eAspectRatio, "", 126, 199, 149, 100},
    {Kind::GroupBox, -1, "Device Settings", 7, 222, 274, 49},
    {Kind::Label, -1, "&Multisampling", 24, 237, 95, 8},
    {Kind::DropDownList, D::eMultiSampling, "", 127, 234, 148, 100},
    {Kind::Label, -1, "Present &Interval:", 24, 255, 102, 8},
    {Kind::DropDownList, D::ePresentInterval, "", 127, 252, 148, 100},
    {Kind::CheckBox, D::eLoopDemo, "Loop Demo", 124, 277, 51, 10},
    {Kind::PushButton, D::eCancel, "Cancel", 161, 302, 50, 14},
    {Kind::DefaultPushButton, D::eStart, "Start", 223, 302, 50, 14},
};

// The header picture's place in the client area, in pixels.
constexpr int kPictureX = 10, kPictureY = 10, kPictureWidth = 410, kPictureHeight = 148;

// The model as the view sees it.
class CViewModel final : public fendrel::os::DialogModel {
public:
    explicit CViewModel(CSettingsDialog& dialog) : m_rDialog(dialog) {}

    // The constructor's queued selections take effect when the view calls Update.
    void Update() override { m_rDialog.RunPendingNotifications(); }
    bool IsOpen() const override { return m_rDialog.GetOutcome() == CSettingsDialog::eOpen; }
    fendrel::os::DialogListState GetList(int id) const override
    {
        // The view's int id is cast back to a control; ids that name no list get the empty,
        // disabled list.
        const CSettingsDialog::SList& list = m_rDialog.GetList(CSettingsDialog::EControl(id));
        fendrel::os::DialogListState state;
        for (const CSettingsDialog::SItem& item : list.m_aItems)
            state.items.push_back(item.m_sText);
        state.selected = list.m_iSelected;
        state.enabled = list.m_bEnabled;
        return state;
    }
    fendrel::os::DialogButtonState GetButton(int id) const override
    {
        const CSettingsDialog::SButton& button = m_rDialog.GetButton(CSettingsDialog::EControl(id));
        return {button.m_bEnabled, button.m_bChecked};
    }
    void Select(int id, int index) override { m_rDialog.Select(CSettingsDialog::EControl(id), index); }
    void Click(int id) override { m_rDialog.Click(CSettingsDialog::EControl(id)); }

private:
    CSettingsDialog& m_rDialog;
};

// A picture of the player's artwork; empty when it is missing.
fendrel::os::DialogPicture Artwork(int id, std::vector<std::uint8_t>& rgba)
{
    // The picture points into `rgba`, so the caller's buffer must outlive it; a missing picture
    // comes back empty.
    int width = 0, height = 0;
    if (!LoadArtworkRgba(id, rgba, width, height))
        return {};
    return {rgba.data(), width, height};
}

}  // namespace

CSettingsDialog::EOutcome ShowSettingsDialog(const molvar::DisplayEnumerator& enumerator, DisplaySettings& settings,
                                             std::atomic<bool>* loopFlag, std::string& error)
{
    CSettingsDialog dialog(enumerator, settings, loopFlag);
    CViewModel model(dialog);
    // These buffers hold the picture pixels and stay alive until the dialog has closed.
    std::vector<std::uint8_t> header, icon;
    fendrel::os::DialogTemplate layout;
    layout.caption = "Demo settings";
    layout.width = kDialogWidth;
    layout.height = kDialogHeight;
    layout.controls = kControls;
    layout.cancelId = CSettingsDialog::eCancel;
    layout.picture = Artwork(eArtworkSettingsHeader, header);
    layout.pictureX = kPictureX;
    layout.pictureY = kPictureY;
    layout.pictureWidth = kPictureWidth;
    layout.pictureHeight = kPictureHeight;
    layout.icon = Artwork(eArtworkIcon, icon);
    // When the dialog cannot be shown, `error` holds the reason, eOpen is returned and `settings`
    // is left unchanged.
    if (!fendrel::os::ShowTemplateDialog(layout, model, error))
        return CSettingsDialog::eOpen;
    // Only Start copies the edited settings back; on Cancel they are discarded, though the loop
    // flag was already written.
    if (dialog.GetOutcome() == CSettingsDialog::eStarted)
        settings = dialog.GetSettings();
    return dialog.GetOutcome();
}

}  // namespace Brakko::GUI
