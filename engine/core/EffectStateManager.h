// molvar::MolvarEffectStateManager: where the effects' states go (FX
// materials set it on their effects). Every call is routed through the
// Core, so effects share its caches with the rest of the engine:
//
//   render, texture-stage and sampler states   pending in the state cache:
//                                              they reach the device at the
//                                              next flush (BKDrawIndexed)
//   textures                                   the Core's texture cache
//   shaders and their constants                the Core's BK wrappers
//   transforms, material, N-patch mode, FVF    straight to the device
//   lights                                     the Core's light calls
//
// Nothing is filtered. Owned by the Core (Core::GetEffectStateManager), for
// as long as the Core lives; there is no reference counting. Main thread only.
#pragma once

#include "platform/fx/Effect.h"

namespace molvar {

class Core;

class MolvarEffectStateManager final : public fendrel::fx::StateManager {
public:
    explicit MolvarEffectStateManager(Core& core) : m_rCore(core) {}

    void SetRenderState(std::uint32_t state, std::uint32_t value) override;
    void SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value) override;
    void SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value) override;
    void SetTexture(std::uint32_t stage, fendrel::gfx::BaseTexture* texture) override;
    void SetVertexShader(fendrel::gfx::VertexShader* shader) override;
    void SetPixelShader(fendrel::gfx::PixelShader* shader) override;
    void SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t registers) override;
    void SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t registers) override;
    void SetTransform(std::uint32_t state, const fendrel::gfx::Matrix& matrix) override;
    void SetLight(std::uint32_t index, const fendrel::gfx::Light& light) override;
    void LightEnable(std::uint32_t index, bool enable) override;
    void SetMaterial(const fendrel::gfx::Material& material) override;
    void SetFVF(std::uint32_t fvf) override;
    void SetNPatchMode(float segments) override;

private:
    Core& m_rCore;
};

}  // namespace molvar
