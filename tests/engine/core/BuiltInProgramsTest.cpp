// The built-in shader programs against a CPU model of what each one computes.
//
// Each row draws a 9 x 9 vertex grid whose vertices land exactly on pixel
// centres of a 64 x 64 render texture, under a world rotation (so a program
// that reads the wrong matrix registers is caught), with sphere-like normals,
// a tangent frame, fixed constants, five lights and small generated textures.
// At a vertex's pixel every interpolated value is the vertex's own, so the
// expected colour there follows from the formula and the vertex alone. Vertex
// programs without a pixel program are read through fixed-function stage 0
// (diffuse, then specular). The blur family is drawn on a texture with one
// bright texel after BlurShader::SetConstants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/Shader.h"
#include "engine/core/ShaderManager.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"
#include "tests/engine/core/ShaderTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::Core;
using molvar::Shader;
using molvar::ShaderManager;
using molvar::test::StartedShaderManager;

// --- Small vector algebra for the model -------------------------------------

struct V4 {
    // Four floats serve as a point or direction (w is 1 or 0) and as an RGBA colour (w is alpha);
    // every member starts at zero, so a default V4 is a zero vector or transparent black.
    float x = 0, y = 0, z = 0, w = 0;
};
V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 operator-(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
V4 operator*(V4 a, V4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
V4 operator*(float s, V4 a) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }
float Dot3(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length of x, y and z and sets w to 0, so the result is always a direction. A
// zero-length input would divide by zero; the callers here pass normals with z fixed at 1 or
// differences from lights that sit above the z = 0 plane.
V4 Normalize3(V4 a)
{
    const float length = std::sqrt(Dot3(a, a));
    return {a.x / length, a.y / length, a.z / length, 0};
}
V4 Cross3(V4 a, V4 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; }
V4 Splat(float s) { return {s, s, s, s}; }
// Caps each channel at 1 but leaves negative values alone, unlike Sat, matching a min-only clamp
// in the modelled formula.
V4 Min1(V4 a) { return {std::min(a.x, 1.f), std::min(a.y, 1.f), std::min(a.z, 1.f), std::min(a.w, 1.f)}; }
float Sat(float v) { return std::clamp(v, 0.0f, 1.0f); }
V4 Sat(V4 a) { return {Sat(a.x), Sat(a.y), Sat(a.z), Sat(a.w)}; }
// Mirrors i about n and assumes n is unit length; only the direction of the result matters to
// CubeFace.
V4 Reflect(V4 i, V4 n) { return i - 2.0f * Dot3(n, i) * n; }
// Keeps x, y and z and replaces w, so a colour can take an alpha from a different formula.
V4 Rgb(V4 a, float alpha) { return {a.x, a.y, a.z, alpha}; }

// Row-vector 4 x 4 matrices, as the engine keeps them.
struct M4 {
    float m[4][4] = {};
};
// In row-vector form the first row is where the x axis goes: (1,0,0,1) × RotationZ(0.5) gives
// about (0.878, 0.479, 0, 1). RotationZ(0) is used as the identity matrix.
M4 RotationZ(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
// For a rotation the transpose is also its inverse. LoadConstants and Draw rely on this to upload
// matrices one column per register and to pre-rotate vertices.
M4 Transposed(const M4& a)
{
    M4 t;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            t.m[r][k] = a.m[k][r];
    return t;
}
// v x M with v.w as given.
V4 Mul(V4 v, const M4& a)
{
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4] = {};
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            out[k] += in[r] * a.m[r][k];
    return {out[0], out[1], out[2], out[3]};
}

// --- The scene -----------------------------------------------------------------

constexpr std::uint32_t kSize = 64;
// With kGrid 9 and a spacing of 7 pixels the vertices land at pixels 4, 11, …, 60 on each axis: 81
// vertices, 49 of them inside the border ring.
constexpr int kGrid = 9;
constexpr float kAngle = 0.5f;

// Vertex stream layout: one stream, every input the programs read.
struct Vertex {
    // 22 floats, 88 bytes in total. The byte offsets in kElements (0, 12, 24, 32, 44, 56, 72) are
    // the running sums of these members, so reordering a member means changing both.
    float position[3], normal[3], uv[2], tangent[3], binormal[3], weights[4], indices[4];
};
// Everything is in stream 0, one element per Vertex member, and the list is closed by DeclEnd.
// Every program draws with this declaration, whether or not it reads all of the inputs.
const gfx::VertexElement kElements[] = {
    {0, 0, gfx::DeclType::Float3, 0, gfx::DeclUsage::Position, 0},
    {0, 12, gfx::DeclType::Float3, 0, gfx::DeclUsage::Normal, 0},
    {0, 24, gfx::DeclType::Float2, 0, gfx::DeclUsage::TexCoord, 0},
    {0, 32, gfx::DeclType::Float3, 0, gfx::DeclUsage::Tangent, 0},
    {0, 44, gfx::DeclType::Float3, 0, gfx::DeclUsage::Binormal, 0},
    {0, 56, gfx::DeclType::Float4, 0, gfx::DeclUsage::BlendWeight, 0},
    {0, 72, gfx::DeclType::Float4, 0, gfx::DeclUsage::BlendIndices, 0},
    gfx::DeclEnd,
};

// A grid vertex in the world: where the model evaluates the formulas.
struct WorldVertex {
    // px and py always equal the vertex's clip position converted to pixels, which is the pixel
    // the test probes.
    int px, py;  // its pixel
    // Positions, normals, tangents and binormals are world-space values. Draw converts them back
    // to object space before upload, so the model evaluates directly on these.
    V4 P, N, T, B, uv;
    // The second bone's weight is 1 − w0, so the two weights always add up to 1.
    float w0;  // weight of the first bone
};

// Constants, all loaded for every row.
struct Constants {
    // A non-trivial world rotation (0.5 rad), so a program that skips or transposes the world
    // matrix lands vertices and normals in the wrong place.
    M4 world = RotationZ(kAngle);
    V4 camera{0.2f, -0.1f, 3.0f, 1.0f};       // c16
    V4 ambient{0.10f, 0.15f, 0.20f, 0.30f};   // c17
    V4 diffuse{0.90f, 0.70f, 0.50f, 0.80f};   // c19
    V4 specular{0.60f, 0.55f, 0.30f, 1.00f};  // c20
    std::array<V4, 5> lights{{{0.6f, 0.8f, 1.5f, 0},
                              {-1.0f, 0.2f, 1.0f, 0},
                              {0.0f, -1.2f, 0.8f, 0},
                              {1.5f, -0.5f, 0.5f, 0},
                              {-0.3f, 0.9f, 2.0f, 0}}};  // c21..
    std::array<V4, 5> lightAmbient{{{0.02f, 0.02f, 0.03f, 0.01f},
                                    {0.04f, 0.03f, 0.03f, 0.02f},
                                    {0.05f, 0.05f, 0.06f, 0.03f},
                                    {0.07f, 0.06f, 0.06f, 0.04f},
                                    {0.08f, 0.08f, 0.09f, 0.05f}}};  // c26.., sums so far
    std::array<V4, 5> lightDiffuse{{{0.50f, 0.40f, 0.30f, 0.20f},
                                    {0.20f, 0.30f, 0.10f, 0.10f},
                                    {0.10f, 0.10f, 0.30f, 0.10f},
                                    {0.20f, 0.10f, 0.10f, 0.05f},
                                    {0.10f, 0.20f, 0.20f, 0.05f}}};  // c36..
    V4 emissive{0.05f, 0.02f, 0.00f, 0.10f};                         // c41
    // The same exponent goes to the vertex register (splatted) and to the x channel of pixel c5.
    float power = 6.0f;                                              // c15, pixel c5.x
    float bumpScale = 0.8f;                                          // c42
    V4 pixelDiffuse{0.80f, 0.60f, 0.70f, 0.90f};                     // pixel c0
    V4 pixelSpecular{0.70f, 0.65f, 0.50f, 0.60f};                    // pixel c1
    V4 pixelAmbient{0.10f, 0.05f, 0.15f, 0.0f};                      // pixel c4
    float factor = 0.3f;                                             // pixel c6
    float opacity = 0.7f;                                            // pixel c9.w
    // Loaded as integer register i0.x. It is the light count the looping programs and the alphamap
    // models use.
    int loopLights = 3;                                              // i0.x
    // Skinning: bones 3 and 1, each the world rotation and a translation.
    V4 bone3Offset{0.10f, -0.05f, 0.0f, 0}, bone1Offset{-0.08f, 0.12f, 0.0f, 0};
};

// 2D texture and cube colours (bytes, exact in A8R8G8B8).
const V4 kTextureColor{200 / 255.f, 150 / 255.f, 100 / 255.f, 180 / 255.f};
const std::uint8_t kNormalMapBytes[4] = {166, 153, 246, 255};  // a tilted normal, as 0.5 n + 0.5
const std::array<V4, 6> kFaceColors{{{250 / 255.f, 40 / 255.f, 40 / 255.f, 1},
                                     {40 / 255.f, 250 / 255.f, 40 / 255.f, 1},
                                     {40 / 255.f, 40 / 255.f, 250 / 255.f, 1},
                                     {250 / 255.f, 250 / 255.f, 40 / 255.f, 1},
                                     {40 / 255.f, 250 / 255.f, 250 / 255.f, 1},
                                     {250 / 255.f, 40 / 255.f, 250 / 255.f, 1}}};

// Maps each stored byte b back with b/255 × 2 − 1, then renormalizes, because byte rounding leaves
// the decoded vector slightly off unit length.
V4 NormalMapNormal()
{
    return Normalize3({kNormalMapBytes[0] / 255.f * 2 - 1, kNormalMapBytes[1] / 255.f * 2 - 1,
                       kNormalMapBytes[2] / 255.f * 2 - 1, 0});
}

// The face a direction samples, by its major axis (+X -X +Y -Y +Z -Z);
// -1 when two axes are too close to call (or the texel could straddle faces).
int CubeFace(V4 d)
{
    const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    const int major = int(std::max_element(a, a + 3) - a);
    for (int k = 0; k < 3; ++k)
        if (k != major && a[k] > 0.85f * a[major])
            return -1;
    const float value = major == 0 ? d.x : major == 1 ? d.y : d.z;
    return major * 2 + (value < 0 ? 1 : 0);
}

// Builds the rows of the grid top to bottom (j), and within a row left to right (i). Index j × 9 +
// i is the order Draw uses for vertices and indices.
std::vector<WorldVertex> MakeGrid()
{
    std::vector<WorldVertex> grid;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            WorldVertex v;
            v.px = 4 + 7 * i;
            v.py = 4 + 7 * j;
            // Direct3D pixel centres: clip -1 is the centre of pixel 0.
            const float x = float(v.px) / (kSize / 2.0f) - 1.0f;
            const float y = 1.0f - float(v.py) / (kSize / 2.0f);
            v.P = {x, y, 0, 1};
            // Leans the normal outward with the position, like a sphere seen from +z. Since z
            // stays at 1, the normal is never zero and always faces the viewer.
            v.N = Normalize3({0.7f * x, 0.7f * y, 1.0f, 0});
            // (0,1,0) × N equals (Nz, 0, −Nx), which is never zero because Nz > 0. B = N × T is
            // already unit length, because N and T are perpendicular unit vectors.
            v.T = Normalize3(Cross3({0, 1, 0, 0}, v.N));
            v.B = Cross3(v.N, v.T);
            // u runs 0 to 1 left to right and v runs 0 to 1 top to bottom, so texture coordinates
            // follow the pixel layout. The half-texel shift in the normal-map test builds on this.
            v.uv = {(x + 1) / 2, (1 - y) / 2, 0, 0};
            // w0 is 0 in the left column and 1 in the right column, so each column tests a
            // different bone blend.
            v.w0 = float(i) / float(kGrid - 1);
            grid.push_back(v);
        }
    return grid;
}

// --- The rows ------------------------------------------------------------------

// The stages bound, from stage 0 (3 for the last two's second).
enum class Textures { eNone, eDiffuse, eNormal, eCube, eDiffuseNormal, eDiffuseCube, eCubeNormalDiffuse, eNormalCube3 };

// One entry per built-in program checked. name is both the ShaderManager key and the test trace
// label, so it must stay alive while the rows are used.
struct Row {
    const char* name;
    Textures textures;
    // The expected colour at a vertex; alpha < 0: not checked. Returns false
    // when the vertex is no fair probe (a cube direction between faces).
    std::function<bool(const Constants&, const WorldVertex&, V4& expected)> model;
    bool skinned = false;
    bool readSpecular = false;  // vertex only: fixed-function stage 0 shows the specular colour
    bool readStage1 = false;    // vertex only: stage 1 shows its texture at texture coordinate 1
};

// Sum over lights 0..count-1 of max(N.L,0) x c(36+k), and the last ambient sum.
V4 DiffuseSum(const Constants& k, V4 P, V4 N, int count, V4* ambient)
{
    V4 sum;
    *ambient = {};
    for (int i = 0; i < count; ++i) {
        const V4 L = Normalize3(k.lights[i] - P);
        sum = sum + std::max(Dot3(N, L), 0.0f) * k.lightDiffuse[i];
        *ambient = *ambient + k.lightAmbient[i];
    }
    return sum;
}

V4 AmbDiffuse(const Constants& k, V4 P, V4 N, int count)
{
    V4 ambient;
    const V4 diffuse = DiffuseSum(k, P, N, count, &ambient);
    return Sat(diffuse * k.diffuse + k.emissive + ambient * k.ambient);
}

// Only light 0 is used. The single-light rows below take their direction from here, and the eye
// vector starts at the camera constant.
V4 ToLight(const Constants& k, const WorldVertex& v) { return Normalize3(k.lights[0] - v.P); }
V4 ToEye(const Constants& k, const WorldVertex& v) { return Normalize3(k.camera - v.P); }

// The tangent-space light and half vectors, tangent and binormal scaled.
V4 TangentSpace(const Constants& k, const WorldVertex& v, V4 d)
{
    return Normalize3({Dot3(d, k.bumpScale * v.T), Dot3(d, k.bumpScale * v.B), Dot3(d, v.N), 0});
}

// Builds the rows fresh on every call. Only the lit-name strings are shared, and only they need to
// outlive the call.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    // The rows keep c_str() pointers.
    static const std::vector<std::string> litNames = [] {
        std::vector<std::string> names;
        for (int lights = 1; lights <= 5; ++lights)
            for (const char* tail : {".vsh", "_no_tex.vsh"})
                names.push_back("amb_diffuse_" + std::to_string(lights) + (lights == 1 ? "_light" : "_lights") + tail);
        return names;
    }();
    for (std::size_t n = 0; n < litNames.size(); ++n) {
        // n/2 + 1 maps the name pairs to their count: n 0 and 1 give 1 light, and n 8 and 9 give
        // 5. Both variants share one model, because nothing is bound and stage 0 shows the vertex
        // colour.
        const int lights = int(n / 2) + 1;
        rows.push_back(
            {litNames[n].c_str(), Textures::eNone, [lights](const Constants& k, const WorldVertex& v, V4& e) {
                 e = AmbDiffuse(k, v.P, v.N, lights);
                 return true;
             }});
    }
    rows.push_back({"amb_diffuse.vsh", Textures::eNone, [](const Constants& k, const WorldVertex& v, V4& e) {
                        // Uses the integer loop count (3), not a fixed count, so the model follows
                        // what i0.x tells the program to loop over.
                        e = AmbDiffuse(k, v.P, v.N, k.loopLights);
                        return true;
                    }});
    // The model is the same as amb_diffuse.vsh, because Draw feeds positions that the two bones
    // map back onto the grid. A skinning error then shows up as misplaced pixels.
    Row skinned{"amb_diffuse_skinned.vsh", Textures::eNone, [](const Constants& k, const WorldVertex& v, V4& e) {
                    e = AmbDiffuse(k, v.P, v.N, k.loopLights);
                    return true;
                }};
    skinned.skinned = true;
    rows.push_back(skinned);
    // The vertex term leaves out the ambient product used by AmbDiffuse. The texture scales it,
    // and the result is capped at 1. The notex variant adds pixel ambient (c4). Alpha is texture
    // alpha times opacity.
    for (bool noTex : {false, true})
        rows.push_back({noTex ? "alphamap_notex.vsh" : "alphamap.vsh", Textures::eDiffuse,
                        [noTex](const Constants& k, const WorldVertex& v, V4& e) {
                            V4 ambient;
                            const V4 vertex =
                                Sat(DiffuseSum(k, v.P, v.N, k.loopLights, &ambient) * k.diffuse + k.emissive);
                            V4 color = Min1(kTextureColor * vertex);
                            if (noTex)
                                color = color + k.pixelAmbient;
                            e = Sat(Rgb(color, kTextureColor.w * k.opacity));
                            return true;
                        }});
    // Only constant c17 reaches the colour, so every probe expects the same value, alpha included.
    rows.push_back({"ambient.vsh", Textures::eNone, [](const Constants& k, const WorldVertex&, V4& e) {
                        e = Sat(k.ambient);
                        return true;
                    }});
    for (bool textured : {false, true})
        rows.push_back({textured ? "amb_diffuse_perpixel_tex.vsh" : "amb_diffuse_perpixel.vsh",
                        textured ? Textures::eDiffuse : Textures::eNone,
                        [textured](const Constants& k, const WorldVertex& v, V4& e) {
                            // Per-pixel Lambert with light 0 plus pixel ambient. The material
                            // diffuse alpha (0.8) is overwritten by opacity before the optional
                            // texture multiply.
                            const V4 lit = Sat(Dot3(v.N, ToLight(k, v))) * k.diffuse + k.pixelAmbient;
                            V4 color = Rgb(Min1(lit), k.opacity);
                            if (textured)
                                color = color * kTextureColor;
                            e = Sat(color);
                            return true;
                        }});
    rows.push_back({"diffuse.vsh", Textures::eDiffuse, [](const Constants& k, const WorldVertex& v, V4& e) {
                        // Alpha also takes the Lambert factor, since the whole texture colour,
                        // alpha included, is scaled.
                        e = Sat(Sat(Dot3(v.N, ToLight(k, v))) * kTextureColor);
                        return true;
                    }});
    // Four rows: each of the two programs read once through the diffuse colour and once through
    // the specular colour. The specular is zero where the light is behind the surface (lambert ≤
    // 0), and the half vector is raised to the power 6.
    for (bool env : {false, true})
        for (bool specularColor : {false, true}) {
            Row row{env ? "envmap_diffuse_specular.vsh" : "diffuse_specular.vsh", Textures::eNone,
                    [specularColor](const Constants& k, const WorldVertex& v, V4& e) {
                        const V4 L = ToLight(k, v), H = Normalize3(L + ToEye(k, v));
                        const float lambert = Dot3(v.N, L);
                        if (!specularColor)
                            e = Sat(lambert * k.diffuse);
                        else
                            e = lambert > 0 ? Sat(std::pow(std::max(Dot3(v.N, H), 0.f), k.power) * k.specular) : V4{};
                        return true;
                    }};
            row.readSpecular = specularColor;
            rows.push_back(row);
        }
    // The reflection vector as texture coordinate 1, through the cube on stage 1.
    Row reflection{"envmap_diffuse_specular.vsh", Textures::eDiffuseCube,
                   [](const Constants& k, const WorldVertex& v, V4& e) {
                       const int face = CubeFace(Reflect(-1.0f * ToEye(k, v), v.N));
                       if (face < 0)
                           return false;
                       e = kFaceColors[face];
                       return true;
                   }};
    reflection.readStage1 = true;
    rows.push_back(reflection);
    rows.push_back({"specular.vsh", Textures::eNone, [](const Constants& k, const WorldVertex& v, V4& e) {
                        const V4 L = ToLight(k, v);
                        // Phong's reflection of L about N, not the half vector. The power and the
                        // pixel specular colour come from pixel constants c5.x and c1.
                        const V4 r = 2.0f * Dot3(v.N, L) * v.N - L;
                        e = Sat(Min1(std::pow(Sat(Dot3(r, ToEye(k, v))), k.power) * k.pixelSpecular));
                        return true;
                    }});
    rows.push_back({"bump.vsh", Textures::eNormal, [](const Constants& k, const WorldVertex& v, V4& e) {
                        // A grey result: every channel, alpha included, is the clamped dot of the
                        // map normal with the tangent-space light.
                        e = Splat(Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, ToLight(k, v)))));
                        return true;
                    }});
    rows.push_back({"bump_diffuse.vsh", Textures::eDiffuseNormal, [](const Constants& k, const WorldVertex& v, V4& e) {
                        const float lambert = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, ToLight(k, v))));
                        // Alpha is expected to be 0 (lambert × 0 after Rgb), so the program's
                        // output alpha is checked as well.
                        e = Sat(Rgb(lambert * (kTextureColor * k.pixelDiffuse), 0));
                        return true;
                    }});
    rows.push_back({"bump_specular.vsh", Textures::eNormal, [](const Constants& k, const WorldVertex& v, V4& e) {
                        const V4 L = ToLight(k, v), H = Normalize3(L + ToEye(k, v));
                        const float lambert = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, L)));
                        const float highlight = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, H)));
                        // A fixed exponent of 8 on the half-vector term, scaled by lambert, so a
                        // light behind the bumped surface also removes the highlight.
                        e = Sat(std::pow(highlight, 8.0f) * lambert * k.pixelSpecular);
                        return true;
                    }});
    rows.push_back(
        {"bump_diffuse_specular.vsh", Textures::eDiffuseNormal, [](const Constants& k, const WorldVertex& v, V4& e) {
             const V4 L = ToLight(k, v), H = Normalize3(L + ToEye(k, v));
             const float lambert = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, L)));
             const float highlight = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, H)));
             // The diffuse term is texture × pixel diffuse; the specular uses a fixed exponent of
             // 4. Alpha is again expected to be 0.
             e = Sat(Rgb(lambert * (kTextureColor * k.pixelDiffuse) + std::pow(highlight, 4.0f) * k.pixelSpecular, 0));
             return true;
         }});
    // The map normal is taken from the tangent frame into world space, and the view ray from
    // camera to point is reflected about it. The cube is on stage 3 and the normal map on stage 0.
    rows.push_back({"bump_env.vsh", Textures::eNormalCube3, [](const Constants& k, const WorldVertex& v, V4& e) {
                        const V4 n = NormalMapNormal();
                        const V4 worldNormal = Normalize3(n.x * v.T + n.y * v.B + n.z * v.N);
                        const int face = CubeFace(Reflect(Normalize3(v.P - k.camera), worldNormal));
                        if (face < 0)
                            return false;
                        e = kFaceColors[face];
                        return true;
                    }});
    rows.push_back({"fake_bump_env_diffuse.vsh", Textures::eCubeNormalDiffuse,
                    [](const Constants& k, const WorldVertex& v, V4& e) {
                        // P − camera is not normalized. Reflecting about a unit N scales linearly,
                        // and CubeFace compares only ratios, so the face comes out the same.
                        const int face = CubeFace(Reflect(v.P - k.camera, v.N));
                        if (face < 0)
                            return false;
                        const float lambert = Sat(Dot3(NormalMapNormal(), TangentSpace(k, v, ToLight(k, v))));
                        // A fixed blend: 30% (factor) texture and 70% cube face, lit by the bumped
                        // Lambert and pixel diffuse.
                        const V4 surface = k.factor * kTextureColor + (1 - k.factor) * kFaceColors[face];
                        e = Sat(lambert * (k.pixelDiffuse * surface));
                        return true;
                    }});
    // The three names share one model, which picks its formula by comparing the captured name, so
    // name and formula must stay paired in the list below.
    struct Env {
        const char* name;
        Textures textures;
    };
    for (const Env& env : {Env{"envmap.vsh", Textures::eCube}, Env{"envmap_diffuse.vsh", Textures::eDiffuseCube},
                           Env{"envmap_specular.vsh", Textures::eCube}}) {
        const std::string name = env.name;
        rows.push_back({env.name, env.textures, [name](const Constants& k, const WorldVertex& v, V4& e) {
                            const V4 L = ToLight(k, v), V = ToEye(k, v);
                            const int face = CubeFace(Reflect(-1.0f * V, v.N));
                            if (face < 0)
                                return false;
                            const V4 cube = kFaceColors[face];
                            const float lambert = Dot3(v.N, L);
                            if (name == "envmap.vsh")
                                e = Sat(Sat(lambert) * (cube * k.diffuse));
                            else if (name == "envmap_diffuse.vsh")
                                e = Sat(Sat(lambert) *
                                        ((k.factor * kTextureColor + (1 - k.factor) * cube) * k.diffuse));
                            else
                                e = Sat(lambert * std::pow(Sat(Dot3(v.N, Normalize3(L + V))), 16.0f) * cube);
                            return true;
                        }});
    }
    return rows;
}

// --- Drawing -------------------------------------------------------------------

class BuiltInPrograms : public ::testing::Test {
protected:
    // Each test gets a started manager, a 64 × 64 target slot (a slot id of 0 or less counts as
    // failure), the vertex declaration, two solid 4 × 4 textures, and a 16-texel cube. A failed
    // assertion ends SetUp, and TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_CStarted.Started()) << m_CStarted.errors;
        Core& core = Core::Instance();
        m_iTarget = core.BKCreateRenderTargetSlot(kSize, kSize, false);
        ASSERT_GT(m_iTarget, 0);
        gfx::VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(core.GetDevice()->CreateVertexDeclaration(kElements, &declaration), gfx::Res::Ok);
        m_pDeclaration.reset(declaration);
        m_pDiffuse.reset(MakeTexture(kTextureColor));
        m_pNormal.reset(
            MakeTexture({kNormalMapBytes[0] / 255.f, kNormalMapBytes[1] / 255.f, kNormalMapBytes[2] / 255.f, 1}));
        m_pCube.reset(core.CreateCubeTexture(16, 1));
        ASSERT_TRUE(m_pDiffuse && m_pNormal && m_pCube);
        // Chooses the face by major axis with the same index as CubeFace, but with no edge check,
        // so every texel gets a colour. CubeFace alone decides which probes are fair.
        gfx::FillCubeTexture(m_pCube.get(), [](const gfx::Vector3& d, const gfx::Vector3&) {
            const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
            const int major = int(std::max_element(a, a + 3) - a);
            const float value = major == 0 ? d.x : major == 1 ? d.y : d.z;
            const V4 c = kFaceColors[major * 2 + (value < 0 ? 1 : 0)];
            return gfx::ColorValue{c.x, c.y, c.z, c.w};
        });
    }
    // Clears eight texture stages and both programs, so nothing leaks into a later test. The slot
    // is released only if SetUp got one.
    void TearDown() override
    {
        Core& core = Core::Instance();
        for (std::uint32_t stage = 0; stage < 8; ++stage)
            core.SetTexture(stage, nullptr);
        core.BKSetVertexShader(nullptr);
        core.BKSetPixelShader(nullptr);
        if (m_iTarget > 0)
            core.BKReleaseRenderTargetSlot(m_iTarget);
    }

    // On a failed create or lock it returns what it has, possibly null or unfilled. SetUp only
    // checks for null.
    gfx::Texture* MakeTexture(V4 color)
    {
        gfx::Texture* texture = Core::Instance().CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8);
        gfx::LockedRect locked{};
        if (!texture || texture->LockRect(0, &locked, nullptr, 0) != gfx::Res::Ok)
            return texture;
        // Rounds each channel to the nearest byte; 0.5 × 255 = 127.5 becomes 128.
        const auto byte = [](float v) { return std::uint32_t(std::lround(v * 255.f)); };
        const std::uint32_t argb = byte(color.w) << 24 | byte(color.x) << 16 | byte(color.y) << 8 | byte(color.z);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch)[x] = argb;
        texture->UnlockRect(0);
        return texture;
    }

    // Also used by the normal-map test. Every value the rows read is written each time, so the
    // rows do not depend on their order.
    void LoadConstants(const Constants& k)
    {
        Core& core = Core::Instance();
        const M4 worldT = Transposed(k.world);
        const M4 inverse = Transposed(k.world);  // a rotation's inverse
        const M4 identity = RotationZ(0);
        // c0–c3 and c4–c7 both get the transposed world, and c8–c11 get its inverse. Each register
        // holds one column of the row-vector matrix.
        core.BKSetVSConstantFloat(0, &worldT.m[0][0], 4);  // view and projection are the identity
        core.BKSetVSConstantFloat(4, &worldT.m[0][0], 4);
        core.BKSetVSConstantFloat(8, &inverse.m[0][0], 4);
        // Called before the specific registers below, so any default for the same register is
        // overwritten by the value set here.
        core.BKSetShaderConstantDefaults();
        const auto set = [&core](std::uint32_t r, V4 v) { core.BKSetVSConstantFloat(r, &v.x, 1); };
        set(15, Splat(k.power));
        set(16, k.camera);
        set(17, k.ambient);
        set(19, k.diffuse);
        set(20, k.specular);
        for (int i = 0; i < 5; ++i) {
            set(21 + i, k.lights[i]);
            set(26 + i, k.lightAmbient[i]);
            set(36 + i, k.lightDiffuse[i]);
        }
        set(41, k.emissive);
        set(42, Splat(k.bumpScale));
        // c56–c59 hold the identity in column form.
        core.BKSetVSConstantFloat(56, &identity.m[0][0], 4);
        // Bone 3 goes to c76–c79 and bone 1 to c68–c71. Each bone is the world rotation with its
        // offset written into the translation row, then transposed like the world.
        for (const auto& [index, offset] : {std::pair{3, k.bone3Offset}, std::pair{1, k.bone1Offset}}) {
            M4 bone = k.world;
            bone.m[3][0] = offset.x, bone.m[3][1] = offset.y, bone.m[3][2] = offset.z;
            const M4 boneT = Transposed(bone);
            core.BKSetVSConstantFloat(64 + 4 * index, &boneT.m[0][0], 4);
        }
        // Direct3D loop layout: x is the iteration count, y the start value, z the step.
        const std::int32_t loop[4] = {k.loopLights, 0, 1, 0};
        core.BKSetVSConstantInt(0, loop, 1);
        const auto setPixel = [&core](std::uint32_t r, V4 v) { core.BKSetPSConstantFloat(r, &v.x, 1); };
        setPixel(0, k.pixelDiffuse);
        setPixel(1, k.pixelSpecular);
        setPixel(4, k.pixelAmbient);
        setPixel(5, {k.power, 0, 0, 0});
        setPixel(6, Splat(k.factor));
        // Only the w channel carries opacity, and the alpha models read it from there.
        setPixel(9, {0, 0, 0, k.opacity});
    }

    // All four stages are written each call, with null where the row binds nothing, so a previous
    // row's texture never remains on a stage. Linear min and mag filtering, with no mip filter.
    void BindTextures(Textures textures)
    {
        Core& core = Core::Instance();
        gfx::BaseTexture* bound[4] = {};
        switch (textures) {
        case Textures::eNone: break;
        case Textures::eDiffuse: bound[0] = m_pDiffuse.get(); break;
        case Textures::eNormal: bound[0] = m_pNormal.get(); break;
        case Textures::eCube: bound[0] = m_pCube.get(); break;
        case Textures::eDiffuseNormal: bound[0] = m_pDiffuse.get(), bound[1] = m_pNormal.get(); break;
        case Textures::eDiffuseCube: bound[0] = m_pDiffuse.get(), bound[1] = m_pCube.get(); break;
        case Textures::eCubeNormalDiffuse:
            bound[0] = m_pCube.get(), bound[1] = m_pNormal.get(), bound[3] = m_pDiffuse.get();
            break;
        case Textures::eNormalCube3: bound[0] = m_pNormal.get(), bound[3] = m_pCube.get(); break;
        }
        for (std::uint32_t stage = 0; stage < 4; ++stage) {
            core.SetTexture(stage, bound[stage]);
            core.SetSamplerState(stage, gfx::SAMP::MinFilter, gfx::Filter::Linear);
            core.SetSamplerState(stage, gfx::SAMP::MagFilter, gfx::Filter::Linear);
            core.SetSamplerState(stage, gfx::SAMP::MipFilter, gfx::Filter::None);
        }
    }

    // Draws the grid with the row's program; the pixels as 0xAARRGGBB.
    std::vector<std::uint32_t> Draw(const Row& row, const Constants& k, const std::vector<WorldVertex>& grid)
    {
        Shader* shader = ShaderManager::Instance().GetShader(row.name);
        if (!shader)
            return {};
        std::vector<Vertex> vertices;
        // Positions and frame vectors are rotated by the inverse world. The program's world
        // rotation then restores the grid values the model used.
        const M4 inverse = Transposed(k.world);
        for (const WorldVertex& v : grid) {
            V4 p = Mul(v.P, inverse);
            // The blend gives w0(pR + o3) + (1 − w0)(pR + o1) = pR + blend, because the weights
            // sum to 1. So the uploaded p is (P − blend) × R⁻¹. At w0 = 0.5 the blend is (0.01,
            // 0.035, 0).
            if (row.skinned) {
                // Undo the bones' blend: each moves by the world rotation and its offset.
                const V4 offset = v.w0 * k.bone3Offset + (1 - v.w0) * k.bone1Offset;
                p = Mul(Rgb(v.P - offset, 1), inverse);
            }
            const V4 n = Mul(v.N, inverse), t = Mul(v.T, inverse), b = Mul(v.B, inverse);
            vertices.push_back({{p.x, p.y, p.z},
                                {n.x, n.y, n.z},
                                {v.uv.x, v.uv.y},
                                {t.x, t.y, t.z},
                                {b.x, b.y, b.z},
                                {v.w0, 1 - v.w0, 0, 0},
                                {3, 1, 0, 0}});
        }
        // Two triangles per cell: 8 × 8 cells × 6 = 384 indices into 81 vertices, well within
        // 16-bit indices.
        std::vector<std::uint16_t> indices;
        for (int j = 0; j + 1 < kGrid; ++j)
            for (int i = 0; i + 1 < kGrid; ++i) {
                const auto at = [](int x, int y) { return std::uint16_t(y * kGrid + x); };
                for (std::uint16_t index :
                     {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
                    indices.push_back(index);
            }
        // Textures and constants go in before Render sets states and programs; the draw sees
        // whatever is bound at that point.
        BindTextures(row.textures);
        LoadConstants(k);
        return Render(*shader, vertices, indices, row.readSpecular ? gfx::TA::Specular : gfx::TA::Diffuse,
                      row.readStage1);
    }

    // Draws the triangles into the target, cleared to opaque black, with the
    // shader's programs; fixed-function stage 0 (for vertex-only programs)
    // shows the vertex colour named by source, or with readStage1 stage 1
    // its texture at texture coordinate 1. The pixels as 0xAARRGGBB.
    std::vector<std::uint32_t> Render(const Shader& shader, const std::vector<Vertex>& vertices,
                                      const std::vector<std::uint16_t>& indices, std::uint32_t source,
                                      bool readStage1 = false)
    {
        // Turns off depth, lighting, blending, alpha test and culling, so the output pixels are
        // the program's colour alone, whichever way the triangles wind.
        Core& core = Core::Instance();
        core.BKSetRenderTarget(m_iTarget, false);
        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        core.SetRenderState(gfx::RS::Lighting, 0);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
        core.SetRenderState(gfx::RS::AlphaTestEnable, 0);
        core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
        core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, source);
        core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::AlphaArg1, source);
        // When readStage1 is on, stage 1 selects its own texture and replaces stage 0's output.
        // Otherwise stage 1 is disabled, and so is every stage after it.
        core.SetTextureStageState(1, gfx::TSS::ColorOp, readStage1 ? gfx::TOP::SelectArg1 : gfx::TOP::Disable);
        core.SetTextureStageState(1, gfx::TSS::ColorArg1, gfx::TA::Texture);
        core.SetTextureStageState(1, gfx::TSS::AlphaOp, readStage1 ? gfx::TOP::SelectArg1 : gfx::TOP::Disable);
        core.SetTextureStageState(1, gfx::TSS::AlphaArg1, gfx::TA::Texture);
        core.SetTextureStageState(1, gfx::TSS::TexCoordIndex, 1);
        core.SetVertexDeclaration(m_pDeclaration.get());
        core.BKSetVertexShader(shader.GetVertexShader());
        core.BKSetPixelShader(shader.GetPixelShader());
        // Pending states reach the device before the render begins and the draw is issued.
        core.BKFlushStates();
        core.BKBeginRender(true);
        core.GetDevice()->DrawIndexedPrimitiveUP(gfx::Prim::TriangleList, 0, std::uint32_t(vertices.size()),
                                                 std::uint32_t(indices.size() / 3), indices.data(), gfx::Fmt::Index16,
                                                 vertices.data(), sizeof(Vertex));
        core.BKEndRender(nullptr, false);
        return ReadTarget();
    }

    // The render target is copied into a system-memory surface first, which is then locked
    // read-only. Any failure returns an empty vector, which fails the caller's size assertion.
    std::vector<std::uint32_t> ReadTarget()
    {
        Core& core = Core::Instance();
        std::vector<std::uint32_t> pixels;
        gfx::Surface* level = nullptr;
        if (core.GetTargetTexture(m_iTarget)->GetSurfaceLevel(0, &level) != gfx::Res::Ok)
            return pixels;
        // The Ref releases the surface level when the function returns, on either path.
        gfx::Ref<gfx::Surface> levelRef(level);
        gfx::Surface* copy = nullptr;
        core.GetDevice()->CreateOffscreenPlainSurface(kSize, kSize, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem, &copy);
        gfx::Ref<gfx::Surface> copyRef(copy);
        gfx::LockedRect locked{};
        if (!copy || core.GetDevice()->GetRenderTargetData(level, copy) != gfx::Res::Ok ||
            copy->LockRect(&locked, nullptr, gfx::Lock::ReadOnly) != gfx::Res::Ok)
            return pixels;
        // Row-major with 64 pixels per row: pixel (x, y) is at y × 64 + x, which is the indexing
        // every test uses.
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x)
                pixels.push_back(reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) +
                                                                        y * locked.pitch)[x]);
        copy->UnlockRect();
        return pixels;
    }

    // Constructed before SetUp with the target size. Its errors text collects problems and is
    // checked at the end of the first test.
    StartedShaderManager m_CStarted{kSize, kSize};
    int m_iTarget = -1;
    gfx::Ref<gfx::VertexDeclaration> m_pDeclaration;
    gfx::Ref<gfx::Texture> m_pDiffuse, m_pNormal;
    gfx::Ref<gfx::CubeTexture> m_pCube;
};

// Differs from the expected colour by more than the tolerance in a channel.
std::string Mismatch(std::uint32_t argb, V4 expected, int tolerance)
{
    const int got[4] = {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF), int(argb >> 24)};
    const float want[4] = {expected.x, expected.y, expected.z, expected.w};
    std::string text;
    for (int c = 0; c < 4; ++c) {
        if (want[c] < 0)
            continue;
        const int w = int(std::lround(want[c] * 255.f));
        if (std::abs(got[c] - w) > tolerance)
            text += std::string(1, "rgba"[c]) + " " + std::to_string(got[c]) + " != " + std::to_string(w) + "; ";
    }
    return text;
}

// All rows share one grid and one constant set. Only the first three mismatches per row are
// printed, but all are counted.
TEST_F(BuiltInPrograms, EachRowMatchesItsFormulaAtTheVertices)
{
    const Constants k;
    const std::vector<WorldVertex> grid = MakeGrid();
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint32_t> pixels = Draw(row, k, grid);
        ASSERT_EQ(pixels.size(), std::size_t(kSize) * kSize);
        int probes = 0, failures = 0;
        for (const WorldVertex& v : grid) {
            // Edge vertices may lie outside every triangle's coverage.
            if (v.px == 4 || v.py == 4 || v.px == 60 || v.py == 60)
                continue;
            V4 expected;
            if (!row.model(k, v, expected))
                continue;
            ++probes;
            const std::string mismatch = Mismatch(pixels[std::size_t(v.py) * kSize + v.px], expected, 3);
            if (!mismatch.empty() && ++failures <= 3)
                ADD_FAILURE() << "at (" << v.px << ", " << v.py << "): " << mismatch;
        }
        // At least 10 of the 49 must survive the cube-edge rejection, so a row cannot pass without
        // checking anything.
        EXPECT_GE(probes, 10) << "too few fair probes";
        EXPECT_EQ(failures, 0);
    }
    // Checked after all rows, so any error the manager logged while drawing fails the test.
    EXPECT_EQ(m_CStarted.errors, "");
}

}  // namespace

namespace {

// One bright texel (white, opaque) on transparent black, as the blur sees it.
constexpr std::uint32_t kSourceSize = 16, kBrightX = 8, kBrightY = 7;

// The source sampled bilinearly with clamped addresses at (u, v).
float SampleSource(float u, float v)
{
    const float x = u * kSourceSize - 0.5f, y = v * kSourceSize - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    float sum = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            // Clamping the neighbour indices models clamp addressing, so taps past the border
            // repeat edge texels, which are all zero.
            const int tx = std::clamp(int(x0) + dx, 0, int(kSourceSize) - 1);
            const int ty = std::clamp(int(y0) + dy, 0, int(kSourceSize) - 1);
            const float weight = (dx ? x - x0 : 1 - (x - x0)) * (dy ? y - y0 : 1 - (y - y0));
            sum += (tx == int(kBrightX) && ty == int(kBrightY)) ? weight : 0.0f;
        }
    return sum;
}

}  // namespace

// Works on the one BlurShader instance, setting its fields directly, then checks each program
// against weights and offsets derived from those same fields.
TEST_F(BuiltInPrograms, TheBlurFamilyWeighsTheTapsBlurShaderPlaces)
{
    Core& core = Core::Instance();
    gfx::Ref<gfx::Texture> source(core.CreateTexture(kSourceSize, kSourceSize, 1, gfx::Fmt::A8R8G8B8));
    ASSERT_TRUE(source);
    gfx::LockedRect locked{};
    ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), gfx::Res::Ok);
    for (std::uint32_t y = 0; y < kSourceSize; ++y)
        for (std::uint32_t x = 0; x < kSourceSize; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch)[x] =
                x == kBrightX && y == kBrightY ? 0xFFFFFFFFu : 0u;
    source->UnlockRect(0);
    core.SetTexture(0, source.get());
    core.SetSamplerState(0, gfx::SAMP::AddressU, gfx::Address::Clamp);
    core.SetSamplerState(0, gfx::SAMP::AddressV, gfx::Address::Clamp);
    core.SetSamplerState(0, gfx::SAMP::MinFilter, gfx::Filter::Linear);
    core.SetSamplerState(0, gfx::SAMP::MagFilter, gfx::Filter::Linear);
    core.SetSamplerState(0, gfx::SAMP::MipFilter, gfx::Filter::None);
    // The quad is in clip space: the projection (c4-c7) maps it as given.
    core.SetProjection(gfx::Matrix::Identity());
    // The texture coordinates put (0, 0) at the top-left corner, which matches the pixel-row order
    // ReadTarget uses.
    const std::vector<Vertex> quad = {{{-1, 1, 0}, {}, {0, 0}, {}, {}, {}, {}},
                                      {{1, 1, 0}, {}, {1, 0}, {}, {}, {}, {}},
                                      {{-1, -1, 0}, {}, {0, 1}, {}, {}, {}, {}},
                                      {{1, -1, 0}, {}, {1, 1}, {}, {}, {}, {}}};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 1, 3, 2};
    const float secondWeights[4] = {0.05f, 0.10f, 0.15f, 0.20f};  // pixel c5, read by blur20
    core.BKSetPSConstantFloat(5, secondWeights, 1);

    // The cast gives null if the registered blur is not a BlurShader, and the assertion stops the
    // test before the fields are written.
    auto* blur = dynamic_cast<molvar::BlurShader*>(ShaderManager::Instance().GetShader("blur.vsh"));
    ASSERT_NE(blur, nullptr);
    blur->m_fWeightA = 0.4f, blur->m_fWeightB = 0.3f, blur->m_fWeightC = 0.5f, blur->m_fWeightD = 0.6f;
    blur->m_iTextureWidth = blur->m_iTextureHeight = int(kSourceSize);
    blur->m_fOffsetLeftRight = 0.5f;
    blur->m_fOffsetUpDown = 0.25f;
    blur->m_CColor = {0.02f, 0.02f, 0.02f, 0.02f};

    struct Case {
        const char* program;
        bool vertical;
    };
    for (const Case& c :
         {Case{"blur.vsh", false}, Case{"blur.vsh", true}, Case{"glare.vsh", false}, Case{"blur20.vsh", true}}) {
        SCOPED_TRACE(std::string(c.program) + (c.vertical ? " vertical" : " horizontal"));
        blur->m_bVertical = c.vertical;
        // Must follow the m_bVertical change, since SetConstants uploads the tap offsets from the
        // current fields.
        blur->SetConstants();
        // The taps as the upload should place them, from the blur's fields.
        const float du = 1.0f / kSourceSize, dv = 1.0f / kSourceSize;
        float offsets[4][2];
        for (int k = 0; k < 4; ++k) {
            const float sign = k < 2 ? -1.0f : 1.0f, step = (k % 2) + 1.0f;
            if (!c.vertical) {
                const float g = blur->m_fOffsetLeftRight * du;
                offsets[k][0] = 0.5f * du + sign * (step * du + g), offsets[k][1] = 0.5f * dv;
            } else {
                const float g = blur->m_fOffsetUpDown * dv;
                offsets[k][0] = 0.5f * du, offsets[k][1] = 0.5f * dv + sign * (step * dv + g);
            }
        }
        const float weights[4] = {blur->m_fWeightA, blur->m_fWeightB, blur->m_fWeightC, blur->m_fWeightD};
        // Only the red channel is read. All four channels are 0.02, and every program except
        // blur.vsh subtracts it from each tap.
        const float color = blur->m_CColor.r;
        const std::string program = c.program;

        const std::vector<std::uint32_t> pixels =
            Render(*ShaderManager::Instance().GetShader(c.program), quad, indices, gfx::TA::Diffuse);
        ASSERT_EQ(pixels.size(), std::size_t(kSize) * kSize);
        int failures = 0, lit = 0;
        // Starts at 1, so row and column 0 are not probed. Pixel x has its centre at texture
        // coordinate x/64.
        for (std::uint32_t y = 1; y < kSize; ++y)
            for (std::uint32_t x = 1; x < kSize; ++x) {
                // Pixel centre x lies at clip 2x/W - 1: the texture coordinate x/W.
                const float u = float(x) / kSize, v = float(y) / kSize;
                float expected = 0;
                for (int k = 0; k < 4; ++k) {
                    const float tap = SampleSource(u + offsets[k][0], v + offsets[k][1]);
                    if (program == "blur.vsh")
                        expected += weights[k] * tap;
                    else
                        expected += weights[k] * (tap - color);
                    // blur20.vsh adds a second ring of taps at twice the offsets, weighted by
                    // pixel c5.
                    if (program == "blur20.vsh")
                        expected +=
                            secondWeights[k] * (SampleSource(u + 2 * offsets[k][0], v + 2 * offsets[k][1]) - color);
                }
                expected = Sat(expected);
                // Counts pixels clearly lit by the bright texel, so a program that outputs black
                // everywhere cannot pass on the zero pixels alone.
                lit += expected > 0.1f;
                const std::string mismatch = Mismatch(pixels[std::size_t(y) * kSize + x], Splat(expected), 3);
                if (!mismatch.empty() && ++failures <= 3)
                    ADD_FAILURE() << "at (" << x << ", " << y << "): " << mismatch;
            }
        EXPECT_GT(lit, 4) << "the bright texel reaches some pixels";
        EXPECT_EQ(failures, 0);
    }

    // A source of no size uploads nothing rather than infinite offsets.
    blur->m_iTextureWidth = 0;
    const float marker[4] = {7, 7, 7, 7};
    core.BKSetVSConstantFloat(0, marker, 1);
    blur->SetConstants();
    float after[4] = {};
    core.GetDevice()->GetVertexShaderConstantF(0, after, 1);
    EXPECT_EQ(after[0], 7.0f);
    core.SetTexture(0, nullptr);
}

// The quad is in clip space with the identity in c0–c3. Each case sets the normal push (c52), the
// extrusion (c44) and the light (c21), then compares the covered region against the model's
// displaced quad.
TEST_F(BuiltInPrograms, TheShadowVolumeMovesAlongTheNormalAndAwayFromTheLight)
{
    Core& core = Core::Instance();
    Shader* shader = ShaderManager::Instance().GetShader("shadowvolume.vsh");
    ASSERT_NE(shader, nullptr);
    const M4 identity = RotationZ(0);
    core.BKSetVSConstantFloat(0, &identity.m[0][0], 4);
    // A quad in clip space facing +x.
    const V4 corners[4] = {{-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}};
    const V4 normal{1, 0, 0, 0};
    std::vector<Vertex> quad;
    for (const V4& p : corners)
        quad.push_back({{p.x, p.y, p.z}, {normal.x, normal.y, normal.z}, {}, {}, {}, {}, {}});
    const std::vector<std::uint16_t> indices = {0, 1, 2, 1, 3, 2};

    struct Case {
        const char* what;
        float alongNormal;    // c52
        float awayFromLight;  // c44
        V4 light;             // c21
    };
    for (const Case& c : {Case{"still", 0, 0, {3, 0, 0, 0}}, Case{"facing the light", 0.25f, 0.3f, {3, 0, 0, 0}},
                          Case{"facing away", 0.25f, 0.3f, {-3, 0, 0, 0}}}) {
        SCOPED_TRACE(c.what);
        const V4 along = Splat(c.alongNormal), away = Splat(c.awayFromLight);
        core.BKSetVSConstantFloat(52, &along.x, 1);
        core.BKSetVSConstantFloat(44, &away.x, 1);
        core.BKSetVSConstantFloat(21, &c.light.x, 1);
        // Where the corners should end, in pixels, in the polygon's order.
        V4 moved[4];
        // Every corner moves along the normal. When the direction from the light to the corner
        // points the same way as the normal (the quad faces away from the light), it is also
        // pushed along that direction. With the light at +3 this never happens; with the light at
        // −3 it always does.
        for (int k = 0; k < 4; ++k) {
            V4 p = corners[k] + c.alongNormal * normal;
            const V4 direction = Normalize3(corners[k] - c.light);
            if (Dot3(direction, normal) > 0)
                p = p + c.awayFromLight * direction;
            // Clip to pixels with pixel centres at integers: x = −0.5 gives pixel 16, and y = 0.5
            // gives pixel 16.
            moved[k] = {(p.x + 1) * kSize / 2, (1 - p.y) * kSize / 2, 0, 0};
        }
        // 0, 1, 3, 2 walks around the quad. The index order 0, 1, 2, 3 would cut across a
        // diagonal.
        const V4 polygon[4] = {moved[0], moved[1], moved[3], moved[2]};

        const std::vector<std::uint32_t> pixels = Render(*shader, quad, indices, gfx::TA::Diffuse);
        ASSERT_EQ(pixels.size(), std::size_t(kSize) * kSize);
        // Distance from the nearest edge in pixels, positive inside, for
        // either winding (the sign of the polygon's area).
        float area = 0;
        for (int e = 0; e < 4; ++e)
            area += polygon[e].x * polygon[(e + 1) % 4].y - polygon[(e + 1) % 4].x * polygon[e].y;
        const float orientation = area > 0 ? 1.0f : -1.0f;
        const auto distanceInside = [&polygon, orientation](float x, float y) {
            float nearest = 1e9f;
            for (int e = 0; e < 4; ++e) {
                const V4 a = polygon[e], edge = polygon[(e + 1) % 4] - polygon[e];
                const float length = std::sqrt(edge.x * edge.x + edge.y * edge.y);
                // Signed distance to each edge's line. For this convex quad the minimum over the
                // four edges is positive exactly inside.
                nearest = std::min(nearest, orientation * (edge.x * (y - a.y) - edge.y * (x - a.x)) / length);
            }
            return nearest;
        };
        int inside = 0, outside = 0, failures = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                // Pixels near an edge are no fair probe.
                const float nearest = distanceInside(float(x), float(y));
                // Pixels within 1.5 pixels of an edge are skipped, since coverage there depends on
                // rasterization rules.
                if (std::fabs(nearest) < 1.5f)
                    continue;
                // Inside pixels are expected to be 0.4 in every channel, alpha included; outside
                // pixels keep the opaque black clear.
                const V4 expected = nearest > 0 ? Splat(0.4f) : V4{0, 0, 0, 1};
                (nearest > 0 ? inside : outside) += 1;
                const std::string mismatch = Mismatch(pixels[std::size_t(y) * kSize + x], expected, 2);
                if (!mismatch.empty() && ++failures <= 3)
                    ADD_FAILURE() << "at (" << x << ", " << y << "): " << mismatch;
            }
        // Requiring over 100 pixels on each side ensures the displaced quad neither vanished nor
        // filled the target.
        EXPECT_GT(inside, 100);
        EXPECT_GT(outside, 100);
        EXPECT_EQ(failures, 0);
    }
}

// Replaces the flat normal map with a decoded image and checks that bump.vsh follows it texel by
// texel. The test skips if the file is absent.
TEST_F(BuiltInPrograms, BumpLightsARealNormalMapTexelByTexel)
{
    const std::string path = "/usr/share/assimp/models/glTF2/ClearCoat-glTF/RibsNormal.png";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        GTEST_SKIP() << path << " is not installed (assimp-testmodels)";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    fendrel::image::ImageResult decoded = fendrel::image::decodeImage(bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    const fendrel::image::Image& image = *decoded.image;
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(gfx::CreateTextureFromImage(Core::Instance().GetDevice(), image, &texture), gfx::Res::Ok);
    // The Ref releases the texture SetUp created and takes ownership of the decoded one, so
    // BindTextures binds it for eNormal.
    m_pNormal.reset(texture);

    // Each vertex samples the centre of one texel of the map.
    std::vector<WorldVertex> grid = MakeGrid();
    // Shifting by half a texel makes floor(u × width) in the model pick the texel nearest the
    // unshifted coordinate, the same texel bilinear sampling centres on.
    for (WorldVertex& v : grid) {
        v.uv.x += 0.5f / float(image.width);
        v.uv.y += 0.5f / float(image.height);
    }
    const Row row{
        "bump.vsh", Textures::eNormal, [&image](const Constants& k, const WorldVertex& v, V4& e) {
            const std::uint32_t texel = fendrel::image::texelArgb(
                image, 0, 0, std::uint32_t(v.uv.x * float(image.width)), std::uint32_t(v.uv.y * float(image.height)));
            const V4 n = Normalize3({float(texel >> 16 & 0xFF) / 255.f * 2 - 1,
                                     float(texel >> 8 & 0xFF) / 255.f * 2 - 1, float(texel & 0xFF) / 255.f * 2 - 1, 0});
            e = Splat(Sat(Dot3(n, TangentSpace(k, v, ToLight(k, v)))));
            return true;
        }};
    const Constants k;
    const std::vector<std::uint32_t> pixels = Draw(row, k, grid);
    ASSERT_EQ(pixels.size(), std::size_t(kSize) * kSize);
    int failures = 0;
    std::vector<int> levels;
    for (const WorldVertex& v : grid) {
        if (v.px == 4 || v.py == 4 || v.px == 60 || v.py == 60)
            continue;
        V4 expected;
        // The model always returns true here, so no probes are skipped apart from the border ring.
        row.model(k, v, expected);
        levels.push_back(int(std::lround(expected.x * 255)));
        const std::string mismatch = Mismatch(pixels[std::size_t(v.py) * kSize + v.px], expected, 3);
        if (!mismatch.empty() && ++failures <= 3)
            ADD_FAILURE() << "at (" << v.px << ", " << v.py << "): " << mismatch;
    }
    EXPECT_EQ(failures, 0);
    // The map's ribs make the probes differ: a constant normal would not.
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()) - *std::min_element(levels.begin(), levels.end()), 20);
}
