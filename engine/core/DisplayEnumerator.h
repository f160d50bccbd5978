// DisplayEnumerator: finds every configuration of the display hardware that
// meets the engine's minimum needs, as a tree of records the initial choice
// (DisplaySettings.h) and the settings dialog read:
//
//   D3DAdapterInfo   one per adapter with at least one usable device type:
//                    its identifier and its display modes, sorted
//   D3DDeviceInfo    one per device type (HAL, software, reference) with at
//                    least one combo: its capabilities
//   D3DDeviceCombo   one per adapter format, back-buffer format and windowed
//                    flag the device accepts, with what goes with them:
//                    depth-stencil formats, multisample types and their
//                    quality counts, depth-stencil/multisample conflicts,
//                    vertex processing types, present intervals
//
// Ownership runs strictly downward: the enumerator owns its adapter infos, an
// adapter info its device infos, a device info its combos. Pointers into the
// tree stay valid until the next Enumerate or the enumerator's destruction.
// The display system is borrowed, not owned.
#pragma once

#include <cstdint>
#include <memory>

#include "bkcode/common/BKArray.h"
#include "engine/core/DisplaySystem.h"
#include "platform/gfx/GfxTypes.h"

namespace molvar {

// A depth-stencil format and a multisample type the device will not use together.
struct D3DDSMSConflict {
    std::uint32_t m_dwDepthStencilFormat = 0;
    std::uint32_t m_dwMultiSampleType = 0;
};

enum class VertexProcessingType : std::uint32_t { eSoftware = 0, eMixed = 1, eHardware = 2, ePureHardware = 3 };

struct D3DDeviceCombo {
    std::uint32_t m_dwAdapterOrdinal = 0;
    std::uint32_t m_dwDeviceType = 0;  // fendrel::gfx::DeviceType
    std::uint32_t m_dwAdapterFormat = 0;
    std::uint32_t m_dwBackBufferFormat = 0;
    bool m_bWindowed = false;
    // Empty when the enumerator uses no depth buffer.
    Brakko::Data::CBKArray<std::uint32_t> m_aDepthStencilFormats;
    Brakko::Data::CBKArray<std::uint32_t> m_aMultiSampleTypes;
    // Parallel to m_aMultiSampleTypes: the quality levels the device reports for each.
    Brakko::Data::CBKArray<std::uint32_t> m_aMultiSampleQualityCounts;
    Brakko::Data::CBKArray<D3DDSMSConflict> m_aConflicts;
    Brakko::Data::CBKArray<VertexProcessingType> m_aVertexProcessingTypes;
    Brakko::Data::CBKArray<std::uint32_t> m_aPresentIntervals;

    // Index of the type in m_aMultiSampleTypes, -1 when not listed.
    int FindMultiSampleType(std::uint32_t type) const;
    bool HasConflict(std::uint32_t depthStencilFormat, std::uint32_t multiSampleType) const;
    // Listed, and usable with at least one of the depth-stencil formats (with
    // any, when no depth buffer is used).
    bool SupportsMultiSampleType(std::uint32_t type) const;
};

struct D3DDeviceInfo {
    std::uint32_t m_dwAdapterOrdinal = 0;
    std::uint32_t m_dwDeviceType = 0;
    fendrel::gfx::Caps m_CCaps{};
    Brakko::Data::CBKArray<std::unique_ptr<D3DDeviceCombo>> m_aDeviceCombos;
};

struct D3DAdapterInfo {
    std::uint32_t m_dwAdapterOrdinal = 0;
    fendrel::gfx::AdapterIdentifier m_CIdentifier{};
    // Sorted by width, height, format, refresh rate.
    Brakko::Data::CBKArray<fendrel::gfx::DisplayMode> m_aDisplayModes;
    Brakko::Data::CBKArray<std::unique_ptr<D3DDeviceInfo>> m_aDeviceInfos;
};

class DisplayEnumerator {
public:
    // What a configuration must offer. Shader versions are version words:
    // major in bits 8-15, minor in bits 0-7 (higher bits are ignored).
    struct Thresholds {
        std::uint32_t m_dwMinFullscreenWidth = 320;  // applies to every listed mode
        std::uint32_t m_dwMinFullscreenHeight = 200;
        std::uint32_t m_dwMinColorChannelBits = 5;
        std::uint32_t m_dwMinAlphaChannelBits = 0;
        std::uint32_t m_dwMinDepthBits = 15;
        std::uint32_t m_dwMinStencilBits = 0;
        bool m_bUsesDepthBuffer = false;
        bool m_bUsesMixedVertexProcessing = false;
        bool m_bRequiresWindowed = false;
        bool m_bRequiresFullscreen = false;
        std::uint32_t m_dwMinPixelShaderVersion = 0;
        std::uint32_t m_dwMinVertexShaderVersion = 0;

        // The player's: a depth buffer with stencil and 8 bits per colour channel.
        static Thresholds ForPlayer();
    };

    using AdapterInfos = Brakko::Data::CBKArray<std::unique_ptr<D3DAdapterInfo>>;

    explicit DisplayEnumerator(IDisplaySystem* system = nullptr) : m_pSystem(system) {}
    DisplayEnumerator(const DisplayEnumerator&) = delete;
    DisplayEnumerator& operator=(const DisplayEnumerator&) = delete;

    void SetDisplaySystem(IDisplaySystem* system) { m_pSystem = system; }
    IDisplaySystem* GetDisplaySystem() const { return m_pSystem; }
    Thresholds& GetThresholds() { return m_CThresholds; }
    const Thresholds& GetThresholds() const { return m_CThresholds; }

    // Rebuilds the adapter list (the previous one is freed). Res::Fail without
    // a display system, Res::OutOfMemory when a record cannot be made;
    // whatever the system refuses is left out, so an empty list is Res::Ok.
    fendrel::gfx::Result Enumerate();

    const AdapterInfos& GetAdapterInfos() const { return m_aAdapterInfos; }
    // Adapter formats whose modes are looked at, in the order tried.
    const Brakko::Data::CBKArray<std::uint32_t>& GetAllowedAdapterFormats() const { return m_aAllowedAdapterFormats; }

    // Bits per colour channel and of alpha of a display or back-buffer
    // format; 0 for formats not used for either.
    static std::uint32_t ColorChannelBits(std::uint32_t format);
    static std::uint32_t AlphaChannelBits(std::uint32_t format);
    // Depth and stencil bits of a depth-stencil format; 0 for others.
    static std::uint32_t DepthBits(std::uint32_t format);
    static std::uint32_t StencilBits(std::uint32_t format);

private:
    fendrel::gfx::Result EnumerateDevices(D3DAdapterInfo& adapter,
                                          const Brakko::Data::CBKArray<std::uint32_t>& adapterFormats);
    fendrel::gfx::Result EnumerateDeviceCombos(D3DDeviceInfo& device,
                                               const Brakko::Data::CBKArray<std::uint32_t>& adapterFormats);
    // Each fills one list of the combo; false when the combo cannot be used.
    bool BuildDepthStencilFormats(D3DDeviceCombo& combo) const;
    bool BuildMultiSampleTypes(D3DDeviceCombo& combo) const;
    void BuildConflicts(D3DDeviceCombo& combo) const;
    void BuildVertexProcessingTypes(const D3DDeviceInfo& device, D3DDeviceCombo& combo) const;
    void BuildPresentIntervals(const D3DDeviceInfo& device, D3DDeviceCombo& combo) const;

    IDisplaySystem* m_pSystem = nullptr;
    AdapterInfos m_aAdapterInfos;
    Thresholds m_CThresholds;
    Brakko::Data::CBKArray<std::uint32_t> m_aAllowedAdapterFormats;
};

}  // namespace molvar
