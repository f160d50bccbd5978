// GLSL generation for the emulated fixed-function pipeline. The keys hold
// exactly the state that changes the generated text; programs are cached by
// key in the device. Internal to platform/gfx.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace fendrel::gfx {

// Layout of the fixed-function vertex program's uniform array `ff[]`.
namespace FfVs {
enum : uint32_t {
    WorldView = 0,      // 4 rows (row-major, row vectors)
    Projection = 4,     // 4 rows
    NormalMatrix = 8,   // 3 rows: inverse transpose of world-view, upper 3x3
    Viewport = 11,      // x, y, width, height
    HalfPixel = 12,     // 1/width, -1/height, minZ, maxZ - minZ
    MatDiffuse = 13,
    MatAmbient = 14,
    MatSpecular = 15,
    MatEmissive = 16,
    Point = 17,         // power, point size, size min, size max
    PointScale = 18,    // A, B, C, viewport height
    GlobalAmbient = 19,
    Lights = 20,        // 7 vec4 per light, 8 lights
    LightStride = 7,
    Count = 20 + 7 * 8,
};
}
// Per light: diffuse, specular, ambient, position (camera space),
// direction (camera space, normalised), (range, falloff, att0, att1),
// (att2, cos(theta/2), cos(phi/2), 0).

namespace FfPs {
enum : uint32_t { TextureFactor = 0, AlphaRef = 1, Count = 2 };
}

struct FfVertexKey {
    uint32_t inputMask = 0;      // Attrib bits the vertex data provides
    uint8_t pretransformed = 0;
    uint8_t lighting = 0;
    uint8_t lightTypes[8] = {};  // LightType of enabled lights, 0 = off
    uint8_t colorVertex = 0;
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    uint8_t specularEnable = 0;
    uint8_t localViewer = 0;
    uint8_t normalizeNormals = 0;
    uint8_t pointScale = 0;
    uint8_t texCoordIndex[8] = {}; // low bits: coordinate set
    uint8_t texGen[8] = {};        // TCI mode >> 16
    uint8_t stageCount = 0;        // stages that are enabled in the pixel path

    bool operator==(const FfVertexKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

struct FfStageKey {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t textureKind; // 0 none, 1 2D, 2 cube
    uint8_t pad[3];
};

struct FfPixelKey {
    FfStageKey stages[8] = {};
    uint8_t stageCount = 0;     // stages before the first disabled colour op
    uint8_t alphaFunc = 0;      // Cmp, 0 = alpha test off
    uint8_t specularAdd = 0;
    uint8_t pointSprite = 0;
    uint8_t flatShade = 0;
    uint8_t pad[3] = {};

    bool operator==(const FfPixelKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

struct FfKeyHash {
    size_t operator()(const FfVertexKey& k) const { return Hash(&k, sizeof(k)); }
    size_t operator()(const FfPixelKey& k) const { return Hash(&k, sizeof(k)); }
    static size_t Hash(const void* data, size_t size)
    {
        // FNV-1a: keys are a few dozen bytes.
        const auto* p = static_cast<const uint8_t*>(data);
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return size_t(h);
    }
};

std::string GenerateFfVertexShader(const FfVertexKey& key);
std::string GenerateFfPixelShader(const FfPixelKey& key);

// Declarations put in front of every GLSL vertex / pixel shader the engine
// creates; the device appends a main() wrapper that adds the half-pixel shift.
// A vertex shader that redeclares gl_PerVertex itself keeps its own.
std::string ShaderPrelude(bool vertex, bool declaresPerVertex = false);
std::string VertexShaderEpilogue();
// The whole program text CreateVertexShader / CreatePixelShader build from an
// engine shader: its #version line (450 core when it has none), the prelude,
// its body and, for a vertex shader, the wrapper.
std::string ComposeShader(const char* source, bool vertex);

} // namespace fendrel::gfx
