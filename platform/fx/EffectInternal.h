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

// A shader state's programs: one, or an array's to choose from by a
// constant element or by an int parameter's value at BeginPass.
struct Effect::PassChoice {
    std::vector<Program*> programs;  // null entries: NULL shaders
    int32_t element = -1;
    uint32_t indexParameter = UINT32_MAX;  // index into ParsedEffect::parameters
};

struct Effect::PassData {
    const Pass* pass = nullptr;
    Program* vertex = nullptr;  // bound by the pass now
    Program* pixel = nullptr;
    using Choice = PassChoice;
    Choice vertexChoice, pixelChoice;
};

// Device binding (EffectDevice.cpp).
std::unique_ptr<StateManager> MakeDeviceStateManager(gfx::Device* device);
bool CreateDeviceShader(gfx::Device* device, CompiledShader& shader, gfx::VertexShader** vs,
                        gfx::PixelShader** ps, std::string& log);
void ReleaseDeviceShader(gfx::VertexShader* vs, gfx::PixelShader* ps);
void AddTextureReference(gfx::BaseTexture* texture);
void ReleaseTextureReference(gfx::BaseTexture* texture);

} // namespace fendrel::fx
