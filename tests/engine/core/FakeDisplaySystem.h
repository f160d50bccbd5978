// A display system made of tables, for the enumeration tests: adapters with
// their modes and desktop mode, and per adapter the device types with their
// caps and what their checks accept. Every field starts at a plain 32-bit
// display whose HAL device takes everything the engine asks for; a test
// changes only what its case is about. Devices themselves come from a real
// system when the test gives one (deviceSource).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/DisplaySystem.h"
#include "platform/gfx/Device.h"

namespace molvar::test {

namespace gfx = fendrel::gfx;

struct FakeDevice {
    std::uint32_t type = gfx::DeviceType::Hal;
    std::uint32_t devCaps = gfx::DevCaps::HwTransformAndLight | gfx::DevCaps::PureDevice;
    std::uint32_t presentIntervals = gfx::PresentInterval::Immediate | gfx::PresentInterval::One;
    std::uint32_t vertexShaderVersion = gfx::VertexShaderVersion(3, 0);
    std::uint32_t pixelShaderVersion = gfx::PixelShaderVersion(3, 0);
    // CheckDeviceType: back buffers taken on any listed adapter format;
    // windowed only on the desktop's format when windowedOnDesktopOnly.
    std::set<std::uint32_t> backBufferFormats = {gfx::Fmt::X8R8G8B8, gfx::Fmt::A8R8G8B8};
    bool fullscreen = true;
    bool windowed = true;
    bool windowedOnDesktopOnly = true;
    // Usable as depth-stencil and matching every back buffer.
    std::set<std::uint32_t> depthFormats = {gfx::Fmt::D16, gfx::Fmt::D24X8, gfx::Fmt::D24S8, gfx::Fmt::D32};
    // Multisample type -> quality levels, on every back buffer and depth format.
    std::map<std::uint32_t, std::uint32_t> multiSamples = {{0, 1}, {1, 4}, {2, 2}, {4, 3}};
    // (depth-stencil format, multisample type) pairs the device refuses.
    std::set<std::pair<std::uint32_t, std::uint32_t>> conflicts;
    // Vertex-processing create flags CreateDevice accepts.
    std::set<std::uint32_t> acceptedVertexProcessing = {gfx::CreateFlags::HardwareVertexProcessing,
                                                        gfx::CreateFlags::MixedVertexProcessing,
                                                        gfx::CreateFlags::SoftwareVertexProcessing};
};

struct FakeAdapter {
    std::string name = "Fake display";
    gfx::DisplayMode desktop = {1024, 768, 60, gfx::Fmt::X8R8G8B8};
    std::vector<gfx::DisplayMode> modes = {
        {640, 480, 60, gfx::Fmt::X8R8G8B8}, {800, 600, 60, gfx::Fmt::X8R8G8B8}, {1024, 768, 60, gfx::Fmt::X8R8G8B8}};
    std::vector<FakeDevice> devices = {FakeDevice{}};
};

class FakeDisplaySystem final : public IDisplaySystem {
public:
    std::vector<FakeAdapter> adapters = {FakeAdapter{}};
    // The behaviour flags of every CreateDevice call, in order.
    mutable std::vector<std::uint32_t> createCalls;
    // Where an accepted CreateDevice gets a real device (off screen) with the
    // parameters it was given; without one it succeeds with no device.
    gfx::System* deviceSource = nullptr;

    std::uint32_t GetAdapterCount() const override { return std::uint32_t(adapters.size()); }

    Result GetAdapterIdentifier(std::uint32_t adapter, gfx::AdapterIdentifier* out) const override
    {
        if (adapter >= adapters.size())
            return gfx::Res::InvalidCall;
        *out = {};
        std::snprintf(out->description, sizeof(out->description), "%s", adapters[adapter].name.c_str());
        return gfx::Res::Ok;
    }

    std::uint32_t GetAdapterModeCount(std::uint32_t adapter, std::uint32_t format) const override
    {
        return std::uint32_t(ModesOf(adapter, format).size());
    }

    Result EnumAdapterModes(std::uint32_t adapter, std::uint32_t format, std::uint32_t mode,
                            DisplayMode* out) const override
    {
        const std::vector<DisplayMode> modes = ModesOf(adapter, format);
        if (mode >= modes.size())
            return gfx::Res::InvalidCall;
        *out = modes[mode];
        return gfx::Res::Ok;
    }

    Result GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) const override
    {
        if (adapter >= adapters.size())
            return gfx::Res::InvalidCall;
        *out = adapters[adapter].desktop;
        return gfx::Res::Ok;
    }

    Result GetDeviceCaps(std::uint32_t adapter, std::uint32_t deviceType, gfx::Caps* out) const override
    {
        const FakeDevice* device = Find(adapter, deviceType);
        if (!device)
            return gfx::Res::NotAvailable;
        *out = {};
        out->deviceType = deviceType;
        out->adapterOrdinal = adapter;
        out->devCaps = device->devCaps;
        out->presentationIntervals = device->presentIntervals;
        out->vertexShaderVersion = device->vertexShaderVersion;
        out->pixelShaderVersion = device->pixelShaderVersion;
        return gfx::Res::Ok;
    }

    Result CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t adapterFormat,
                           std::uint32_t backBufferFormat, bool windowed) const override
    {
        const FakeDevice* device = Find(adapter, deviceType);
        if (!device || ModesOf(adapter, adapterFormat).empty() || !device->backBufferFormats.count(backBufferFormat))
            return gfx::Res::NotAvailable;
        if (windowed &&
            (!device->windowed || (device->windowedOnDesktopOnly && adapterFormat != adapters[adapter].desktop.format)))
            return gfx::Res::NotAvailable;
        return !windowed && !device->fullscreen ? gfx::Res::NotAvailable : gfx::Res::Ok;
    }

    Result CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t, std::uint32_t usage,
                             std::uint32_t, std::uint32_t format) const override
    {
        const FakeDevice* device = Find(adapter, deviceType);
        const bool ok = device && (usage & gfx::Usage::DepthStencil) && device->depthFormats.count(format);
        return ok ? gfx::Res::Ok : gfx::Res::NotAvailable;
    }

    Result CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t, std::uint32_t,
                                  std::uint32_t depthStencilFormat) const override
    {
        const FakeDevice* device = Find(adapter, deviceType);
        return device && device->depthFormats.count(depthStencilFormat) ? gfx::Res::Ok : gfx::Res::NotAvailable;
    }

    Result CheckDeviceMultiSampleType(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t surfaceFormat,
                                      bool, std::uint32_t type, std::uint32_t* qualityLevels) const override
    {
        const FakeDevice* device = Find(adapter, deviceType);
        if (!device || !device->multiSamples.count(type) || device->conflicts.count({surfaceFormat, type}))
            return gfx::Res::NotAvailable;
        if (qualityLevels)
            *qualityLevels = device->multiSamples.at(type);
        return gfx::Res::Ok;
    }

    // Records the flags; succeeds when the vertex processing they ask for is
    // accepted, with a device from deviceSource.
    Result CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t behaviorFlags,
                        gfx::PresentParameters* params, gfx::Device** out) override
    {
        createCalls.push_back(behaviorFlags);
        *out = nullptr;
        const FakeDevice* device = Find(adapter, deviceType);
        constexpr std::uint32_t kVertexProcessing = gfx::CreateFlags::HardwareVertexProcessing |
                                                    gfx::CreateFlags::MixedVertexProcessing |
                                                    gfx::CreateFlags::SoftwareVertexProcessing;
        if (!device || !device->acceptedVertexProcessing.count(behaviorFlags & kVertexProcessing))
            return gfx::Res::NotAvailable;
        return deviceSource ? deviceSource->CreateDevice(0, gfx::DeviceType::Hal, behaviorFlags, params, out)
                            : gfx::Res::Ok;
    }

private:
    const FakeDevice* Find(std::uint32_t adapter, std::uint32_t deviceType) const
    {
        if (adapter >= adapters.size())
            return nullptr;
        for (const FakeDevice& device : adapters[adapter].devices) {
            if (device.type == deviceType)
                return &device;
        }
        return nullptr;
    }

    std::vector<DisplayMode> ModesOf(std::uint32_t adapter, std::uint32_t format) const
    {
        std::vector<DisplayMode> modes;
        if (adapter < adapters.size()) {
            std::copy_if(adapters[adapter].modes.begin(), adapters[adapter].modes.end(), std::back_inserter(modes),
                         [format](const DisplayMode& m) { return m.format == format; });
        }
        return modes;
    }
};

// "WxH@Hz/format", for readable table failures.
inline std::string Text(const gfx::DisplayMode& m)
{
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.refreshRate) + "/" +
           std::to_string(m.format);
}

}  // namespace molvar::test
