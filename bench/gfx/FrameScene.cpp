/*
 * Builds the content every benchmark path draws and the mesh's registers for each frame.
 * GetContent builds one static Content through Build the first time it is called: the clip-space
 * quad, a 101 x 51 grid of torus vertices with two triangles per grid cell, a 256 x 256 texture
 * and the fixed pixel registers. MeshVertexRegisters combines spin, tilt, view and projection
 * matrices for a frame number. It writes them transposed into the registers that the mesh vertex
 * shader dots each position with. The four GLSL strings read their inputs and the `c[]` registers
 * at the locations the header describes.
 */
#include "bench/gfx/FrameScene.h"

#include <cmath>

namespace fendrel::gfx::frame {

// The quad's positions are already in clip space, so the shader passes them through with w = 1 and
// forwards the texture coordinate.
const char* const kQuadVertexShader = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 9) in vec2 inTexCoord;
layout(location = 2) out vec4 vTexCoord;
void main()
{
    gl_Position = vec4(inPosition, 1.0);
    vTexCoord = vec4(inTexCoord, 0.0, 0.0);
}
)";

const char* const kQuadPixelShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 2) in vec4 vTexCoord;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = texture(image, vTexCoord.xy);
}
)";

// c0..c3 take the position to clip space. c4..c6 give the world position and normal, and the
// normal uses only their xyz, so translation does not move it.
const char* const kMeshVertexShader = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec3 inNormal;
layout(location = 9) in vec2 inTexCoord;
layout(location = 2) out vec4 vTexCoord;
layout(location = 3) out vec4 vNormal;
layout(location = 4) out vec4 vWorld;
void main()
{
    vec4 p = vec4(inPosition, 1.0);
    gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
    vWorld = vec4(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]), 1.0);
    vNormal = vec4(dot(inNormal, c[4].xyz), dot(inNormal, c[5].xyz), dot(inNormal, c[6].xyz), 0.0);
    vTexCoord = vec4(inTexCoord, 0.0, 0.0);
}
)";

// Blinn-Phong per pixel from one point light.
const char* const kMeshPixelShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 2) in vec4 vTexCoord;
layout(location = 3) in vec4 vNormal;
layout(location = 4) in vec4 vWorld;
layout(location = 0) out vec4 outColor;
void main()
{
    vec3 n = normalize(vNormal.xyz);
    vec3 l = normalize(c[0].xyz - vWorld.xyz);
    vec3 v = normalize(c[1].xyz - vWorld.xyz);
    vec3 h = normalize(l + v);
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(n, h), 0.0), c[2].w);
    vec3 base = texture(image, vTexCoord.xy).rgb;
    outColor = vec4(base * (c[3].rgb + diffuse * c[2].rgb) + vec3(specular), 1.0);
}
)";

namespace {
constexpr float kPi = 3.14159265f;
constexpr int kRings = 100, kSides = 50;  // 100 x 50 quads: 10,000 triangles
static_assert(kRings * kSides * 2 == int(kMeshTriangles));

Content Build()
{
    Content c;
    // The quad sits at depth 0.5 and covers clip space -1..1. Its u runs 0..4 and v runs 0..3, so
    // the wrapping sampler tiles the texture 4 x 3 times.
    c.quadVertices = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 4, 0}, {-1, -1, 0.5f, 0, 3}, {1, -1, 0.5f, 4, 3}};
    c.quadIndices = {0, 1, 2, 2, 1, 3};

    const float major = 1.2f, minor = 0.5f;
    // The `<=` bounds repeat the seam ring and side at angle 2π, giving 101 x 51 = 5151 vertices.
    // That fits 16-bit indices: the highest index used is 5150.
    for (int i = 0; i <= kRings; ++i) {
        const float a = 2 * kPi * float(i) / kRings;
        for (int j = 0; j <= kSides; ++j) {
            const float b = 2 * kPi * float(j) / kSides;
            // The normal is the unit direction from the tube's centre. The position is the ring
            // centre at radius `major` plus `minor` times that normal. u runs 0..8 around the ring
            // and v runs 0..2 around the tube.
            const float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
            c.meshVertices.push_back({std::cos(a) * major + minor * nx, minor * ny, std::sin(a) * major + minor * nz,
                                      nx, ny, nz, 8.0f * float(i) / kRings, 2.0f * float(j) / kSides});
        }
    }
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kSides; ++j) {
            // For cell (i, j), v0 is on ring i and v1 is the same side on ring i + 1. For example,
            // i = 99 and j = 49 give v0 = 5098, v1 = 5149 and v1 + 1 = 5150.
            const uint16_t v0 = uint16_t(i * (kSides + 1) + j), v1 = uint16_t(v0 + kSides + 1);
            c.meshIndices.insert(c.meshIndices.end(),
                                 {v0, v1, uint16_t(v0 + 1), uint16_t(v0 + 1), v1, uint16_t(v1 + 1)});
        }
    }

    // A checkerboard with a gradient: filtering reads differing texels.
    c.texels.resize(kTextureSize * kTextureSize);
    for (uint32_t y = 0; y < kTextureSize; ++y)
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            // 32-texel squares alternate 0xE0 and 0x60 in the red byte, with x in green and y in
            // blue (both are below 256). For example, x = 40, y = 10 gives (1 ^ 0) & 1 = 1 and the
            // texel 0xFFE0280A.
            const uint32_t check = ((x / 32) ^ (y / 32)) & 1 ? 0xE0u : 0x60u;
            c.texels[y * kTextureSize + x] = 0xFF000000u | (check << 16) | (x << 8) | y;
        }

    const float pixel[kMeshPixelRegisters][4] = {
        {3, 3, -3, 1}, {0, 0, -4, 1}, {0.9f, 0.8f, 0.7f, 32}, {0.15f, 0.15f, 0.2f, 1}};
    for (uint32_t r = 0; r < kMeshPixelRegisters; ++r)
        for (int k = 0; k < 4; ++k)
            c.pixelRegisters[r][k] = pixel[r][k];
    return c;
}

using Matrix4 = float[4][4];

// Row-major product out = a x b. `out` must not be `a` or `b`, because each element is written
// while later ones still read those rows.
void Multiply(const Matrix4 a, const Matrix4 b, Matrix4 out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i][k] * b[k][j];
            out[i][j] = s;
        }
}
}  // namespace

const Content& GetContent()
{
    static const Content content = Build();
    return content;
}

// The mesh turns 0.01 radians per frame, so frame 100 is turned by 1 radian about y. The tilt of
// 0.6 radians about x stays fixed.
void MeshVertexRegisters(int frame, float out[kMeshVertexRegisters][4])
{
    // Row vectors (p' = p M), depth 0..1, as the engine's matrices.
    const float turn = 0.01f * float(frame), tilt = 0.6f;
    const float cy = std::cos(turn), sy = std::sin(turn), cx = std::cos(tilt), sx = std::sin(tilt);
    const Matrix4 spin = {{cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0}, {0, 0, 0, 1}};
    const Matrix4 lean = {{1, 0, 0, 0}, {0, cx, sx, 0}, {0, -sx, cx, 0}, {0, 0, 0, 1}};
    Matrix4 world;
    Multiply(spin, lean, world);
    const Matrix4 view = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 4, 1}};  // eye at z = -4
    // yScale = 1 / tan(π / 8) ≈ 2.414, which is a 45° vertical field of view. xScale scales that
    // by 768 / 1024 to about 1.811, so the picture is not stretched across the wider target.
    const float zn = 0.1f, zf = 100.0f, yScale = 1.0f / std::tan(0.5f * kPi / 4);
    const float xScale = yScale * float(kHeight) / float(kWidth);
    // Depth becomes (z·zf − zn·zf) / (zf − zn) with w = z. At z = 0.1 that is (10 − 10) / 99.9 =
    // 0, and at z = 100 it is 1 after the divide.
    const Matrix4 projection = {
        {xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}};
    Matrix4 worldView, all;
    Multiply(world, view, worldView);
    Multiply(worldView, projection, all);
    // A register holds a column: the shader dots the row vector with it.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            out[col][row] = all[row][col];
    // Only the first three world columns are stored. The shader sets vWorld.w to 1 itself and
    // needs no fourth dot product.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row)
            out[4 + col][row] = world[row][col];
}

}  // namespace fendrel::gfx::frame
