// A Core of its own with a device on the real off-screen system, for tests
// that draw through it and read the pixels back; the error log goes into a
// string for the life of the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/Device.h"
#include "tests/bkcode/common/TestSupport.h"

namespace molvar::test {

namespace gfx = fendrel::gfx;

struct CoreOnDevice {
    std::string errors;
    FoundationTest::ErrorLogCapture capture{&errors};
    Core core;

    // A windowed back buffer of width x height without multisampling,
    // letter-boxed for the monitor's aspect ratio. Check Started().
    CoreOnDevice(std::uint32_t width, std::uint32_t height, float monitorAspect = 1.6f)
    {
        if (core.BKPREINIT(true, width, height) != gfx::Res::Ok)
            return;
        DisplaySettings settings;
        if (!ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, width, height, &settings))
            return;
        settings.m_bWindowed = true;
        core.SetMonitorAspectRatio(monitorAspect);
        core.Init(nullptr, settings);
    }
    bool Started() const { return core.GetDevice() != nullptr; }
    gfx::Device& Device() const { return *core.GetDevice(); }
};

// A surface's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
inline std::vector<std::uint32_t> ReadSurface(gfx::Device& device, gfx::Surface* surface)
{
    std::vector<std::uint32_t> pixels;
    gfx::SurfaceDesc desc{};
    if (!surface || surface->GetDesc(&desc) != gfx::Res::Ok)
        return pixels;
    gfx::Surface* copy = nullptr;
    if (device.CreateOffscreenPlainSurface(desc.width, desc.height, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem, &copy) !=
        gfx::Res::Ok)
        return pixels;
    gfx::Ref<gfx::Surface> copyRef(copy);
    gfx::LockedRect locked{};
    if (device.GetRenderTargetData(surface, copy) != gfx::Res::Ok ||
        copy->LockRect(&locked, nullptr, gfx::Lock::ReadOnly) != gfx::Res::Ok)
        return pixels;
    for (std::uint32_t y = 0; y < desc.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) +
                                                                 std::size_t(y) * locked.pitch);
        for (std::uint32_t x = 0; x < desc.width; ++x)
            pixels.push_back(row[x] & 0xFFFFFFu);
    }
    copy->UnlockRect();
    return pixels;
}

inline std::vector<std::uint32_t> ReadBackBuffer(const Core& core)
{
    return ReadSurface(*core.GetDevice(), core.GetBackBuffer()->m_pColorSurface);
}

inline std::vector<std::uint32_t> ReadTexture(const Core& core, gfx::Texture* texture)
{
    gfx::Surface* level = nullptr;
    if (!texture || texture->GetSurfaceLevel(0, &level) != gfx::Res::Ok)
        return {};
    gfx::Ref<gfx::Surface> levelRef(level);
    return ReadSurface(*core.GetDevice(), level);
}

// Pixels of the rectangle [left, right) x [top, bottom) of a picture of the
// given width that differ from rgb.
inline int MismatchesIn(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t left,
                        std::uint32_t top, std::uint32_t right, std::uint32_t bottom, std::uint32_t rgb)
{
    int count = 0;
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x)
            count += pixels.at(std::size_t(y) * width + x) != rgb;
    return count;
}

// The states that draw vertex colours unlit and untextured, without depth
// test or blending, through the Core's cache.
inline void SetFlatColourStates(Core& core)
{
    core.BKSetVertexShader(nullptr);
    core.BKSetPixelShader(nullptr);
    core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
    core.SetRenderState(gfx::RS::Lighting, 0);
    core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
    core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::Diffuse);
    core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
    core.SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::TA::Diffuse);
}

// Fills the pixels [left, right) x [top, bottom) of the current target with
// pre-transformed vertices, drawn from memory after the Core's flush. The
// device leaves stream 0 unset afterwards.
inline gfx::Result FillRect(Core& core, float left, float top, float right, float bottom, gfx::Color color)
{
    struct Vertex {
        float x, y, z, rhw;
        std::uint32_t color;
    };
    // Pixel centres lie on whole coordinates: edges half a pixel off them
    // leave no centre on an edge.
    left -= 0.5f, top -= 0.5f, right -= 0.5f, bottom -= 0.5f;
    const Vertex quad[] = {
        {left, top, 0, 1, color}, {right, top, 0, 1, color}, {left, bottom, 0, 1, color}, {right, bottom, 0, 1, color}};
    SetFlatColourStates(core);
    core.SetFVF(gfx::FVF::XYZRHW | gfx::FVF::Diffuse);
    core.BKFlushStates();
    return core.GetDevice()->DrawPrimitiveUP(gfx::Prim::TriangleStrip, 2, quad, sizeof(Vertex));
}

}  // namespace molvar::test
