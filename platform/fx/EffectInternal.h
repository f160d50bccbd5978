// Internal pieces shared by the effect runtime and its device binding.
#pragma once

#include "platform/fx/Effect.h"
#include "platform/fx/ShaderCompiler.h"

#include <memory>
#include <string>

namespace fendrel::fx {

struct EffectNode {
    enum class Kind { Parameter, Annotation, Technique, Pass } kind = Kind::Parameter;
    const Variable* var = nullptr; // parameters and annotations
    uint32_t root = 0;             // top-level parameter index
    uint32_t offset = 0;           // bytes into the top-level value
    bool element = false;          // one element of an array
    uint32_t elementIndex = 0;
    std::vector<EffectNode*> members;
    std::vector<EffectNode*> annotations;
    uint32_t technique = 0, pass = 0;
};

struct Effect::Program {
    bool vertex = true;
    std::string function;
    std::string key;
    CompiledShader compiled;
    gfx::VertexShader* vertexShader = nullptr; // with a device
    gfx::PixelShader* pixelShader = nullptr;
};

struct Effect::PassData {
    const Pass* pass = nullptr;
    Program* vertex = nullptr;
    Program* pixel = nullptr;
};

// Device binding (EffectDevice.cpp).
std::unique_ptr<StateManager> MakeDeviceStateManager(gfx::Device* device);
bool CreateDeviceShader(gfx::Device* device, CompiledShader& shader, gfx::VertexShader** vs,
                        gfx::PixelShader** ps, std::string& log);
void ReleaseDeviceShader(gfx::VertexShader* vs, gfx::PixelShader* ps);
void AddTextureReference(gfx::BaseTexture* texture);
void ReleaseTextureReference(gfx::BaseTexture* texture);

} // namespace fendrel::fx
