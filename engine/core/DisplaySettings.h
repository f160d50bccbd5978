// DisplaySettings: the display configuration the device is created with. It
// holds a windowed and a fullscreen half, each pointing into the records of a
// DisplayEnumerator, and the windowed flag chooses the half in use; the
// settings dialog edits both. ChooseInitialSettings fills them automatically;
// BuildPresentParameters turns the half in use into the device's
// presentation parameters.
//
// The record pointers are borrowed: they are valid while the enumerator
// that made them lives and does not enumerate again.
#pragma once

#include <cstdint>

#include "engine/core/DisplayEnumerator.h"
#include "platform/gfx/Device.h"

struct SDL_Window;

namespace molvar {

struct DisplaySettings {
    // One presentation: where it runs and with what.
    struct Half {
        const D3DAdapterInfo* m_pAdapterInfo = nullptr;
        const D3DDeviceInfo* m_pDeviceInfo = nullptr;
        const D3DDeviceCombo* m_pDeviceCombo = nullptr;
        // Windowed: the desktop mode; fullscreen: the mode switched to.
        fendrel::gfx::DisplayMode m_CDisplayMode{};
        std::uint32_t m_dwDepthStencilFormat = 0;  // 0 when no depth buffer is used
        std::uint32_t m_dwMultiSampleType = 0;
        std::uint32_t m_dwMultiSampleQuality = 0;
        VertexProcessingType m_eVertexProcessingType = VertexProcessingType::eSoftware;
        std::uint32_t m_dwPresentInterval = 0;
    };

    bool m_bWindowed = false;
    Half m_CWindowed;
    // The window's client size: the back-buffer size when windowed.
    std::uint32_t m_dwWindowWidth = 0;
    std::uint32_t m_dwWindowHeight = 0;
    Half m_CFullscreen;
    // Width over height of the monitor the picture is shown on.
    float m_fMonitorAspectRatio = 4.0f / 3.0f;

    // The half the windowed flag selects.
    Half& Current() { return m_bWindowed ? m_CWindowed : m_CFullscreen; }
    const Half& Current() const { return m_bWindowed ? m_CWindowed : m_CFullscreen; }
};

// Fills both halves from the enumerator's records (the display system it
// uses answers the desktop modes) and leaves the fullscreen half selected.
//
// Windowed: the first HAL combo for windowed use on a display's own desktop
// format that offers the multisample type (with a depth-stencil format it
// does not conflict with), preferring one whose back buffer has the desktop's
// format; the desktop mode, the window size width x height, the type's
// highest quality level.
// Fullscreen: the first HAL combo for fullscreen use, preferring one on the
// desktop's format and then one whose back buffer has that format too, with
// its first multisample type at quality 0 and the default present interval.
// Its mode, among those of the combo's adapter format: the one equal in size
// and refresh rate to the last width x height mode the adapter lists (to the
// desktop mode when it lists none); else the last of that size; else the last
// of that width; else the first.
//
// False, with the settings partly filled, when either half finds no combo:
// a multisample type no windowed combo offers fails the whole choice.
bool ChooseInitialSettings(const DisplayEnumerator& enumerator, std::uint32_t multiSampleType, std::uint32_t width,
                           std::uint32_t height, DisplaySettings* settings);

// The choice for a count of samples per pixel (0 and 1: no multisampling,
// above 16: 16). When no windowed combo offers that count, the highest count
// below it that one offers, down to none, with a line in the info log saying
// so; false only when even no multisampling finds settings. A device without
// the four samples the player asks for by default still starts.
bool ChooseInitialSettingsForSamples(const DisplayEnumerator& enumerator, int samples, std::uint32_t width,
                                     std::uint32_t height, DisplaySettings* settings);

// The presentation parameters of the half in use, for the given window
// (null off screen): back buffer the window's size or the mode's, in the
// combo's back-buffer format, automatic depth-stencil of the chosen format;
// swap effect discard with multisampling, else copy windowed and flip
// fullscreen; refresh rate 0 windowed. Expects a half filled by
// ChooseInitialSettings or the dialog.
fendrel::gfx::PresentParameters BuildPresentParameters(const DisplaySettings& settings, SDL_Window* window);

}  // namespace molvar
