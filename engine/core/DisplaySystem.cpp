/*
 * Adapts a fendrel::gfx::System to IDisplaySystem by forwarding every call with its arguments and
 * result unchanged; the one exception is GetAdapterIdentifier, which supplies a fixed 0 for the
 * system's extra middle argument. The system is either borrowed through the reference constructor,
 * so the caller must keep it alive as long as this object, or owned through the unique_ptr one.
 * Every call goes through m_rSystem in both cases, so the forwarding code does not depend on
 * ownership.
 */
#include "engine/core/DisplaySystem.h"

#include "platform/gfx/Device.h"

namespace molvar {

namespace gfx = fendrel::gfx;

GfxDisplaySystem::GfxDisplaySystem(gfx::System& system) : m_rSystem(system) {}

// m_pOwnedSystem is declared before m_rSystem, so it is initialized first and the reference binds
// to the moved-in object. system must not be null, because it is dereferenced to bind m_rSystem.
GfxDisplaySystem::GfxDisplaySystem(std::unique_ptr<gfx::System> system)
    : m_pOwnedSystem(std::move(system)), m_rSystem(*m_pOwnedSystem)
{}

// Destroys the owned system, if there is one; a borrowed system is left to its owner.
GfxDisplaySystem::~GfxDisplaySystem() = default;

std::uint32_t GfxDisplaySystem::GetAdapterCount() const { return m_rSystem.GetAdapterCount(); }

gfx::Result GfxDisplaySystem::GetAdapterIdentifier(std::uint32_t adapter, gfx::AdapterIdentifier* out) const
{
    // The middle argument is always passed as 0, so callers of this interface cannot choose it.
    return m_rSystem.GetAdapterIdentifier(adapter, 0, out);
}

std::uint32_t GfxDisplaySystem::GetAdapterModeCount(std::uint32_t adapter, std::uint32_t format) const
{
    return m_rSystem.GetAdapterModeCount(adapter, format);
}

gfx::Result GfxDisplaySystem::EnumAdapterModes(std::uint32_t adapter, std::uint32_t format, std::uint32_t mode,
                                               DisplayMode* out) const
{
    // No range check here: mode must be below GetAdapterModeCount for the same adapter and format.
    return m_rSystem.EnumAdapterModes(adapter, format, mode, out);
}

gfx::Result GfxDisplaySystem::GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) const
{
    return m_rSystem.GetAdapterDisplayMode(adapter, out);
}

gfx::Result GfxDisplaySystem::GetDeviceCaps(std::uint32_t adapter, std::uint32_t deviceType, gfx::Caps* out) const
{
    return m_rSystem.GetDeviceCaps(adapter, deviceType, out);
}

gfx::Result GfxDisplaySystem::CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType,
                                              std::uint32_t adapterFormat, std::uint32_t backBufferFormat,
                                              bool windowed) const
{
    return m_rSystem.CheckDeviceType(adapter, deviceType, adapterFormat, backBufferFormat, windowed);
}

gfx::Result GfxDisplaySystem::CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType,
                                                std::uint32_t adapterFormat, std::uint32_t usage,
                                                std::uint32_t resourceType, std::uint32_t format) const
{
    return m_rSystem.CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType, format);
}

gfx::Result GfxDisplaySystem::CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType,
                                                     std::uint32_t adapterFormat, std::uint32_t renderTargetFormat,
                                                     std::uint32_t depthStencilFormat) const
{
    return m_rSystem.CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat, depthStencilFormat);
}

gfx::Result GfxDisplaySystem::CheckDeviceMultiSampleType(std::uint32_t adapter, std::uint32_t deviceType,
                                                         std::uint32_t surfaceFormat, bool windowed,
                                                         std::uint32_t multiSampleType,
                                                         std::uint32_t* qualityLevels) const
{
    return m_rSystem.CheckDeviceMultiSampleType(adapter, deviceType, surfaceFormat, windowed, multiSampleType,
                                                qualityLevels);
}

gfx::Result GfxDisplaySystem::CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, std::uint32_t behaviorFlags,
                                           gfx::PresentParameters* params, gfx::Device** out)
{
    // params is passed on non-const, so any adjustment the system makes, such as a zero
    // back-buffer size replaced, reaches the caller's struct.
    return m_rSystem.CreateDevice(adapter, deviceType, behaviorFlags, params, out);
}

}  // namespace molvar
