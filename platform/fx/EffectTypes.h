// Public value types of the effect framework: parameter classes and types
// (numbered as Direct3D's effect framework numbers them, so stored data and
// callers map one to one), descriptions, and the flags of Begin.
#pragma once

#include <cstdint>

namespace fendrel::fx {

enum class ParameterClass : uint32_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,    // row_major matrix
    MatrixColumns = 3, // column_major matrix (the default)
    Object = 4,
    Struct = 5,
};

enum class ParameterType : uint32_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
    PixelShader = 15,
    VertexShader = 16,
    PixelFragment = 17,
    VertexFragment = 18,
    Unsupported = 19,
};

inline bool IsTextureType(ParameterType t) { return t >= ParameterType::Texture && t <= ParameterType::TextureCube; }
inline bool IsSamplerType(ParameterType t) { return t >= ParameterType::Sampler && t <= ParameterType::SamplerCube; }

// Parameter flags.
constexpr uint32_t ParameterShared = 1;
constexpr uint32_t ParameterLiteral = 2;
constexpr uint32_t ParameterAnnotation = 4;

// Strings are owned by the effect and live as long as it does.
struct ParameterDesc {
    const char* name = nullptr;
    const char* semantic = nullptr; // null without a semantic
    ParameterClass parameterClass = ParameterClass::Scalar;
    ParameterType type = ParameterType::Void;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0; // 0 for a non-array
    uint32_t annotations = 0;
    uint32_t structMembers = 0;
    uint32_t flags = 0;
    uint32_t bytes = 0; // size of the value GetValue copies
};

struct TechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
    uint32_t annotations = 0;
};

struct PassDesc {
    const char* name = nullptr;
    uint32_t annotations = 0;
    const char* vertexShaderFunction = nullptr; // null when the pass sets none
    const char* pixelShaderFunction = nullptr;
};

// Begin flags: states are never saved and restored by this implementation;
// the flags are accepted for compatibility.
constexpr uint32_t DoNotSaveState = 1;
constexpr uint32_t DoNotSaveShaderState = 2;
constexpr uint32_t DoNotSaveSamplerState = 4;

// Vertex shader input semantic: usage numbered as vertex-declaration usages.
struct Semantic {
    uint32_t usage = 0;
    uint32_t usageIndex = 0;
};

namespace DeclUsage {
enum : uint32_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};
}

} // namespace fendrel::fx
