// Compiles one entry point of a parsed effect into GLSL for the device:
// HLSL (shader models 1 to 3, through glslang's HLSL front end) to SPIR-V,
// SPIR-V to GLSL 4.50 (SPIRV-Cross), then fitted to the device's shader
// interface: constants in the vec4 register array c[], samplers at their
// sampler index, vertex inputs at the attribute location of their semantic,
// and vertex-to-pixel values as vec4 at the varying location of their
// semantic, so any vertex program links with any pixel program by semantic.
#pragma once

#include "platform/fx/EffectParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::fx {

struct CompiledShader {
    bool vertex = true;
    std::string glsl;

    // A top-level parameter the program reads, at its first register.
    struct Constant {
        uint32_t parameter = 0; // index into ParsedEffect::parameters
        uint32_t firstRegister = 0;
        uint32_t registerCount = 0;
    };
    std::vector<Constant> constants;
    uint32_t registersUsed = 0;

    // A sampler parameter the program reads, and its sampler index.
    struct Sampler {
        uint32_t parameter = 0;
        uint32_t sampler = 0;
    };
    std::vector<Sampler> samplers;

    std::vector<Semantic> inputs; // vertex programs: input semantics, in location order

    // Vertex inputs without a fixed attribute location (TEXCOORD7, NORMAL1,
    // FOG, ...), placed at fixed locations this program does not read.
    struct MovedInput {
        uint32_t location = 0;
        Semantic semantic;
    };
    std::vector<MovedInput> movedInputs;
};

// Registers (vec4 each) a value of this variable occupies: one per element of
// a scalar or vector, one per row (row_major) or column of a matrix.
uint32_t RegisterCount(const Variable& v);
// Writes a value laid out as ParsedEffect values (4 bytes per component,
// matrices row by row) into RegisterCount(v) * 4 floats.
void PackRegisters(const Variable& v, const uint8_t* value, float* registers);

// Splits "TEXCOORD3" into usage and index. False for unknown names.
bool ParseSemantic(const std::string& semantic, Semantic& out);

// Compiles call.function for a vertex or pixel program. Messages (errors
// and warnings) are appended as "file(line): error: ...".
bool CompileShader(const ParsedEffect& effect, const ShaderCall& call, bool vertex, CompiledShader& out,
                   std::string& messages);

// Checks that GLSL compiles (glslang's own GLSL front end), after putting
// the device's interface declarations in front. Used by tests and tools.
bool ValidateGlsl(const std::string& glsl, bool vertex, std::string& log);

} // namespace fendrel::fx
