// ShaderManager: every built-in vertex and pixel program of the engine, by
// vertex program name, and the built-in effects by name; process-wide.
//
// Made on first use of Instance(); Startup (engine initialisation, with a
// device) creates the built-in table's programs in its row order, the
// normalization cube map and the constant defaults c12..c14. Engine's
// teardown destroys it (Destroy) after the texture manager and before the
// Core, so every program is released while the device exists.
//
// The programs are our own GLSL (engine/core/shaders/): each row is a family
// source with the #defines of its variant, embedded at build time.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"
#include "engine/core/Shader.h"

namespace molvar {

class ShaderManager {
public:
    static ShaderManager& Instance();
    // Null when none exists.
    static ShaderManager* Existing();
    // Deletes the manager with every shader and effect. Safe to repeat.
    static void Destroy();

    // The built-in rows, each created on the device (a program that does not
    // compile is logged by the Core and binds null), the built-in effects,
    // the normalization cube map (throws as RegisterNormalizationCubeMap
    // does when the device cannot make it) and c12..c14.
    void Startup();

    // Stores the shader under its vertex name. A name already taken keeps
    // the first shader, logs "[molvar][shadermanager]: Double registered
    // shader detected, using originally registered one. Check the code, this
    // should not happen" and returns false; the new shader is dropped.
    bool Register(std::unique_ptr<Shader> shader);
    // The shader, or null; an unknown name logs "[molvar][shadermanager]:
    // Couldn't find requested shader <name>" once per name (a stage asks
    // every frame).
    Shader* GetShader(const char* name);
    // 0 lights: null; 1..5: "amb_diffuse_1_light.vsh" .. "amb_diffuse_5_lights.vsh"
    // (null, logged, when not registered); any other count throws
    // CBKException "[molvar][shadermanager]: Unknown diffuse shader requested...".
    Shader* GetDiffuseShader(int lightCount);
    // The effect of that name; null when unknown.
    fx::FXShader* GetEffect(const char* name);

    // In registration order.
    const std::vector<std::unique_ptr<Shader>>& GetShaders() const { return m_aShaders; }
    std::size_t GetEffectCount() const { return m_aEffects.size(); }

private:
    ShaderManager() = default;
    ~ShaderManager() = default;
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    std::vector<std::unique_ptr<Shader>> m_aShaders;
    std::vector<std::unique_ptr<fx::FXShader>> m_aEffects;
    Brakko::Data::CBKMap<Brakko::Data::CBKString, Shader*> m_CShadersByName;
    // Names already reported unknown.
    Brakko::Data::CBKMap<Brakko::Data::CBKString, bool> m_CReportedUnknown;
};

}  // namespace molvar
