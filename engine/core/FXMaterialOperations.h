// molvar::IFXMaterialOperations: what the render queue's FX group does with
// a material whose look is an effect. The FX material implements it and
// returns itself from Material::GetFXOperations(); materials without an
// effect return null there and are not drawn by the FX group.
//
// Per frame and material the queue calls, in this order:
//   HasEffect                       skip the material when false
//   ApplyParameters
//   SelectTechnique                 the material's current technique
//   (the queue sets the material's vertex declaration)
//   BeginEffect                     without saving any state
//   SetSceneValues
//   per pass: BeginPass, per visible item SetTransforms + CommitChanges +
//             draw, EndPass
//   EndEffect
// A failed BeginPass or EndPass is logged by the queue and drawing goes on;
// a failed BeginEffect skips the material.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace molvar {

class IFXMaterialOperations {
public:
    virtual ~IFXMaterialOperations() = default;

    // True when an effect is loaded to draw with.
    virtual bool HasEffect() const = 0;
    // Writes every exposed parameter's value into the effect.
    virtual void ApplyParameters() = 0;
    // Makes the current technique the effect's; false when it cannot.
    virtual bool SelectTechnique() = 0;
    // Begins the effect with the do-not-save flags (state, shader state,
    // sampler state: 7) and gives its pass count; false on failure.
    virtual bool BeginEffect(std::uint32_t& passCount) = 0;
    // The frame's enabled lights in scene order, the camera position (world
    // space) and the time in seconds.
    virtual void SetSceneValues(const fendrel::gfx::Light* lights, std::uint32_t lightCount,
                                const fendrel::gfx::Vector3& camera, float time) = 0;
    virtual bool BeginPass(std::uint32_t pass) = 0;
    // Every matrix semantic the effect declared, from these three.
    virtual void SetTransforms(const fendrel::gfx::Matrix& world, const fendrel::gfx::Matrix& view,
                               const fendrel::gfx::Matrix& projection) = 0;
    virtual void CommitChanges() = 0;
    virtual bool EndPass() = 0;
    virtual void EndEffect() = 0;
};

}  // namespace molvar
