// The engine's own Core (the singleton textures and render targets use)
// with a device on the real off-screen system, for the texture and
// render-target tests; and the textured quad they draw with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/TextureManager.h"
#include "platform/gfx/Device.h"

namespace molvar::test {

// Core::Instance() with a windowed back buffer of width x height, letter-box
// free (the monitor's aspect is the back buffer's) unless a monitor aspect is
// given. Tears the texture manager and the Core down again. Check Started().
class SingletonCoreOnDevice {
public:
    SingletonCoreOnDevice(std::uint32_t width, std::uint32_t height, float monitorAspect = 0.0f)
    {
        Core& core = Core::Instance();
        if (core.BKPREINIT(true, width, height) != fendrel::gfx::Res::Ok)
            return;
        DisplaySettings settings;
        if (!ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, width, height, &settings))
            return;
        settings.m_bWindowed = true;
        core.SetMonitorAspectRatio(monitorAspect > 0.0f ? monitorAspect
                                                        : static_cast<float>(width) / static_cast<float>(height));
        core.Init(nullptr, settings);
    }
    ~SingletonCoreOnDevice()
    {
        TextureManager::Destroy();
        Core::Instance().Teardown();
    }
    SingletonCoreOnDevice(const SingletonCoreOnDevice&) = delete;
    SingletonCoreOnDevice& operator=(const SingletonCoreOnDevice&) = delete;

    bool Started() const { return Core::Instance().GetDevice() != nullptr; }
};

// Draws the texture's texels [0, width) x [0, height) one to one onto the
// pixels of the same place of the current target, point sampled, unlit.
inline fendrel::gfx::Result DrawTexelsOneToOne(Core& core, fendrel::gfx::BaseTexture* texture,
                                               std::uint32_t textureWidth, std::uint32_t textureHeight, float width,
                                               float height)
{
    namespace gfx = fendrel::gfx;
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    const float u = width / static_cast<float>(textureWidth), v = height / static_cast<float>(textureHeight);
    // Edges half a pixel off the pixel centres: every centre samples its texel's centre.
    const Vertex quad[] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                           {width - 0.5f, -0.5f, 0, 1, u, 0},
                           {-0.5f, height - 0.5f, 0, 1, 0, v},
                           {width - 0.5f, height - 0.5f, 0, 1, u, v}};
    core.BKSetVertexShader(nullptr);
    core.BKSetPixelShader(nullptr);
    core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
    core.SetRenderState(gfx::RS::Lighting, 0);
    core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
    core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::Texture);
    core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
    core.SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::TA::Texture);
    core.SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Disable);
    for (std::uint32_t filter : {gfx::SAMP::MinFilter, gfx::SAMP::MagFilter, gfx::SAMP::MipFilter})
        core.SetSamplerState(0, filter, gfx::Filter::Point);
    core.SetTexture(0, texture);
    core.SetFVF(gfx::FVF::XYZRHW | gfx::FVF::Tex1);
    core.SetStreamSource(0, nullptr, 0);
    core.BKFlushStates();
    return core.GetDevice()->DrawPrimitiveUP(gfx::Prim::TriangleStrip, 2, quad, sizeof(Vertex));
}

}  // namespace molvar::test
