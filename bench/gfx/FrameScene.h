// The content of the frame benchmarks (FrameBench.cpp): a 1024 x 768 frame
// of a textured background quad and a 10,000-triangle torus lit per pixel.
// Every path (GL written directly, the device, the engine Core) draws it
// from the same data and the same GLSL, so only the layer in between differs.
//
// The GLSL follows the device's shader interface (platform/gfx/Device.h):
// inputs at the Attrib locations, varyings at the Varying locations, the
// constant registers as `c[]`. The direct path compiles the program text the
// device would (gfx::ComposeShader).
#pragma once

#include <cstdint>
#include <vector>

namespace fendrel::gfx::frame {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr uint32_t kClearColor = 0xFF203040u;  // A8R8G8B8
constexpr uint32_t kTextureSize = 256;         // A8R8G8B8, one level

extern const char* const kQuadVertexShader;
extern const char* const kQuadPixelShader;
extern const char* const kMeshVertexShader;
extern const char* const kMeshPixelShader;
// Vertex registers the mesh shader reads (c0..c3 world x view x projection,
// c4..c6 world, as columns) and pixel registers (c0 light position, c1 eye,
// c2 diffuse colour and specular power, c3 ambient).
constexpr uint32_t kMeshVertexRegisters = 7, kMeshPixelRegisters = 4;

struct QuadVertex {
    float x, y, z, u, v;
};
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Content {
    std::vector<QuadVertex> quadVertices;  // 4, clip space, the whole target
    std::vector<uint16_t> quadIndices;     // 6
    std::vector<MeshVertex> meshVertices;
    std::vector<uint16_t> meshIndices;  // kMeshTriangles * 3
    std::vector<uint32_t> texels;       // kTextureSize^2, A8R8G8B8
    float pixelRegisters[kMeshPixelRegisters][4];
};
constexpr uint32_t kMeshTriangles = 10000;

// Built once; the same object for every path.
const Content& GetContent();
// The mesh's vertex registers for frame number `frame` (it turns a little
// every frame, so every path uploads them every frame).
void MeshVertexRegisters(int frame, float out[kMeshVertexRegisters][4]);

}  // namespace fendrel::gfx::frame
