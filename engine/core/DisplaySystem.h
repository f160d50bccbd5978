// IDisplaySystem: what the engine asks of the graphics system before it has a
// device: adapters, their display modes and desktop mode, device
// capabilities, the four format checks, and device creation. The display
// enumeration reaches the platform only through it, so it can run on a
// table of made-up displays as well as on the real system.
//
// GfxDisplaySystem forwards every call to a fendrel::gfx::System, borrowed or
// owned. Results and records are the graphics layer's (platform/gfx/GfxTypes.h).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/GfxTypes.h"

namespace fendrel::gfx {
class Device;
class System;
struct PresentParameters;
}  // namespace fendrel::gfx

namespace molvar {

class IDisplaySystem {
public:
    using Result = fendrel::gfx::Result;
    using DisplayMode = fendrel::gfx::DisplayMode;

    virtual ~IDisplaySystem() = default;

    virtual std::uint32_t GetAdapterCount() const = 0;
    virtual Result GetAdapterIdentifier(std::uint32_t adapter, fendrel::gfx::AdapterIdentifier* out) const = 0;
    // Modes of one format; EnumAdapterModes takes mode < GetAdapterModeCount.
    virtual std::uint32_t GetAdapterModeCount(std::uint32_t adapter, std::uint32_t format) const = 0;
    virtual Result EnumAdapterModes(std::uint32_t adapter, std::uint32_t format, std::uint32_t mode,
                                    DisplayMode* out) const = 0;
    // The mode the display shows now.
    virtual Result GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) const = 0;
    virtual Result GetDeviceCaps(std::uint32_t adapter, std::uint32_t deviceType, fendrel::gfx::Caps* out) const = 0;
    virtual Result CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                                   std::uint32_t backBufferFormat, bool windowed) const = 0;
    virtual Result CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                                     std::uint32_t usage, std::uint32_t resourceType, std::uint32_t format) const = 0;
    virtual Result CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                                          std::uint32_t renderTargetFormat, std::uint32_t depthStencilFormat) const = 0;
    // qualityLevels may be null.
    virtual Result CheckDeviceMultiSampleType(std::uint32_t adapter, std::uint32_t deviceType,
                                              std::uint32_t surfaceFormat, bool windowed, std::uint32_t multiSampleType,
                                              std::uint32_t* qualityLevels) const = 0;
    // The device comes with one reference; params may be adjusted (a zero
    // back-buffer size becomes the window's).
    virtual Result CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t behaviorFlags,
                                fendrel::gfx::PresentParameters* params, fendrel::gfx::Device** out) = 0;
};

class GfxDisplaySystem final : public IDisplaySystem {
public:
    explicit GfxDisplaySystem(fendrel::gfx::System& system);
    // Owns the system: it goes with this object. system must not be null.
    explicit GfxDisplaySystem(std::unique_ptr<fendrel::gfx::System> system);
    ~GfxDisplaySystem() override;

    std::uint32_t GetAdapterCount() const override;
    Result GetAdapterIdentifier(std::uint32_t adapter, fendrel::gfx::AdapterIdentifier* out) const override;
    std::uint32_t GetAdapterModeCount(std::uint32_t adapter, std::uint32_t format) const override;
    Result EnumAdapterModes(std::uint32_t adapter, std::uint32_t format, std::uint32_t mode,
                            DisplayMode* out) const override;
    Result GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) const override;
    Result GetDeviceCaps(std::uint32_t adapter, std::uint32_t deviceType, fendrel::gfx::Caps* out) const override;
    Result CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                           std::uint32_t backBufferFormat, bool windowed) const override;
    Result CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                             std::uint32_t usage, std::uint32_t resourceType, std::uint32_t format) const override;
    Result CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                                  std::uint32_t renderTargetFormat, std::uint32_t depthStencilFormat) const override;
    Result CheckDeviceMultiSampleType(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t surfaceFormat,
                                      bool windowed, std::uint32_t multiSampleType,
                                      std::uint32_t* qualityLevels) const override;
    Result CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t behaviorFlags,
                        fendrel::gfx::PresentParameters* params, fendrel::gfx::Device** out) override;

private:
    std::unique_ptr<fendrel::gfx::System> m_pOwnedSystem;  // before m_rSystem, which may refer to it
    fendrel::gfx::System& m_rSystem;
};

}  // namespace molvar
