/*
 * Implements the effect state-manager interface by handing each call, with its arguments
 * unchanged, to the Core it was built with. State set by effects therefore goes through the same
 * Core paths as the engine's own. It holds only a reference, so the Core must outlive it, and it
 * adds no filtering or state of its own.
 */
#include "engine/core/EffectStateManager.h"

#include "engine/core/Core.h"

namespace molvar {

namespace gfx = fendrel::gfx;

void MolvarEffectStateManager::SetRenderState(std::uint32_t state, std::uint32_t value)
{
    m_rCore.SetRenderState(state, value);
}

void MolvarEffectStateManager::SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value)
{
    m_rCore.SetSamplerState(sampler, type, value);
}

void MolvarEffectStateManager::SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value)
{
    m_rCore.SetTextureStageState(stage, type, value);
}

void MolvarEffectStateManager::SetTexture(std::uint32_t stage, gfx::BaseTexture* texture)
{
    m_rCore.SetTexture(stage, texture);
}

// Shaders go to the Core's BK-prefixed setters, not to methods of the same name.
void MolvarEffectStateManager::SetVertexShader(gfx::VertexShader* shader) { m_rCore.BKSetVertexShader(shader); }

void MolvarEffectStateManager::SetPixelShader(gfx::PixelShader* shader) { m_rCore.BKSetPixelShader(shader); }

void MolvarEffectStateManager::SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t registers)
{
    // The register count is passed on as given; the manager does not check it against data.
    m_rCore.BKSetVSConstantFloat(start, data, registers);
}

void MolvarEffectStateManager::SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t registers)
{
    m_rCore.BKSetPSConstantFloat(start, data, registers);
}

void MolvarEffectStateManager::SetTransform(std::uint32_t state, const gfx::Matrix& matrix)
{
    m_rCore.SetTransform(state, matrix);
}

void MolvarEffectStateManager::SetLight(std::uint32_t index, const gfx::Light& light)
{
    m_rCore.SetLight(index, light);
}

void MolvarEffectStateManager::LightEnable(std::uint32_t index, bool enable) { m_rCore.LightEnable(index, enable); }

void MolvarEffectStateManager::SetMaterial(const gfx::Material& material) { m_rCore.SetMaterial(material); }

void MolvarEffectStateManager::SetFVF(std::uint32_t fvf) { m_rCore.SetFVF(fvf); }

void MolvarEffectStateManager::SetNPatchMode(float segments) { m_rCore.SetNPatchMode(segments); }

}  // namespace molvar
