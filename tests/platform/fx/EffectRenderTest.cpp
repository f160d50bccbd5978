// Effects drawn on the headless device and checked at probe pixels, and the
// pictures with structure against golden images (tests/goldens/fx/).
#include "tests/platform/fx/EffectRenderFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

using namespace fendrel::fx;
using namespace fendrel::gfx;
using fendrel::test::MatchesGolden;

namespace {

using fendrel::test::fx::EffectRender;
using fendrel::test::fx::fileName;
using fendrel::test::fx::kSize;
using fendrel::test::fx::near;

// Point filtering with clamped addressing, so each quarter of the full-target quad shows one texel
// of a 2 x 2 texture unblended, multiplied by tint.
const char* kTextured = R"(
float4x4 WVP : WORLDVIEWPROJECTION;
float4 tint = {1, 1, 1, 1};
texture tex;
sampler s = sampler_state { Texture = <tex>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                            AddressU = Clamp; AddressV = Clamp; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vs(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(float4(p, 1), WVP);
    o.uv = uv;
    return o;
}
float4 ps(VS_OUT i) : COLOR0 { return tex2D(s, i.uv) * tint; }
technique T { pass P { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps();
                       ZEnable = false; CullMode = None; AlphaBlendEnable = false; } }
)";

TEST_F(EffectRender, TexturedQuadFollowsParameters)
{
    auto fx = load(kTextured);
    ASSERT_TRUE(fx);
    // Top left white, top right green, bottom left blue, bottom right yellow.
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    Texture* t = texture2x2(texels);
    ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "tex"), t), Res::Ok);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Looked up by a semantic spelled with different case from the declaration's
    // WORLDVIEWPROJECTION, so the lookup is expected to ignore case.
    Handle wvp = fx->GetParameterBySemantic(nullptr, "WorldViewProjection");
    ASSERT_EQ(fx->SetMatrix(wvp, identity), Res::Ok);
    draw(*fx);
    // Each probe sits in the middle of one quarter and so samples one texel.
    EXPECT_TRUE(near(pixel(8, 8), texels[0]));
    EXPECT_TRUE(near(pixel(56, 8), texels[1]));
    EXPECT_TRUE(near(pixel(8, 56), texels[2]));
    EXPECT_TRUE(near(pixel(56, 56), texels[3]));
    EXPECT_TRUE(MatchesGolden("fx/textured-quad", picture()));

    // Half size, moved right by a row-vector translation; red only.
    const float moved[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // A row vector times this matrix gives x' = 0.5x + 0.5 and y' = 0.5y, so the quad spans NDC x
    // 0 to 1 and y -0.5 to 0.5, which is pixel columns 32 to 64 and rows 16 to 48.
    ASSERT_EQ(fx->SetMatrix(wvp, moved), Res::Ok);
    const float red[4] = {1, 0, 0, 1};
    ASSERT_EQ(fx->SetVector(fx->GetParameterByName(nullptr, "tint"), red), Res::Ok);
    draw(*fx);
    EXPECT_TRUE(near(pixel(8, 32), 0xFF000000u));  // left half: cleared
    // At (36, 20) the uv is about (0.125, 0.125), the white texel, and the red tint leaves pure
    // red.
    EXPECT_TRUE(near(pixel(36, 20), 0xFFFF0000u)); // white texel, red tint
    // At (60, 20) the uv is about (0.875, 0.125), the green texel, and the red tint zeroes the
    // green.
    EXPECT_TRUE(near(pixel(60, 20), 0xFF000000u)); // green texel, red tint
    EXPECT_TRUE(MatchesGolden("fx/textured-quad-moved-red", picture()));
    t->Release();
}

// Pixel programs computing a known colour; each is drawn full-target and the
// centre pixel compared with the value worked out by hand.
TEST_F(EffectRender, IntrinsicsAndMatrixConventionsComputeTheExpectedColour)
{
    // Expected colours are worked out by hand: saturate(1.5) = 1, lerp = 0.25 and frac(2.5) = 0.5
    // give 0xFFFF4080; normalize(3,0,4).x = 0.6 and cross(x,y).z = 1 give 0xFF99FF00;
    // reflect((1,-1,0),(0,1,0)) = (1,1,0) and pow(0.5,2) = 0.25 give 0xFF40FF00.
    const struct {
        const char* name;
        const char* globals;
        const char* body;
        uint32_t expected;
    } cases[] = {
        {"saturate lerp frac", "", "return float4(saturate(1.5), lerp(0.0, 1.0, 0.25), frac(2.5), 1);", 0xFFFF4080},
        {"dot cross normalize", "",
         "float3 c = cross(float3(1,0,0), float3(0,1,0)); return float4(dot(normalize(float3(3,0,4)), float3(1,0,0)), c.z, 0, 1);",
         0xFF99FF00},
        {"pow clamp reflect", "",
         "float3 r = reflect(float3(1,-1,0), float3(0,1,0)); return float4(pow(0.5, 2.0), clamp(r.y, 0, 1), clamp(-r.x, 0, 1), 1);",
         0xFF40FF00},
        {"half types", "", "half4 h = half4(0.5h, 0.25h, 1, 1); return h;", 0xFF8040FF},
        {"mul row vector, column_major", "float4x4 M = {0,1,0,0, 1,0,0,0, 0,0,1,0, 0,0,0,1};",
         "return mul(float4(1, 0.5, 0, 1), M);", 0xFF80FF00},
        {"mul column vector, column_major", "float4x4 M = {0,1,0,0, 1,0,0,0, 0,0,1,0, 0,0,0,1};",
         "return mul(M, float4(0.25, 1, 0, 1));", 0xFFFF4000},
        {"mul row vector, row_major", "row_major float3x4 M = {0,0,1,0, 1,0,0,0, 0,1,0,1};",
         "return mul(float3(1, 0.5, 0.25), M);", 0x408040FF},
        {"indexing rows", "float2x2 M = {0.25, 0.5, 0.75, 1};", "return float4(M[0][1], M[1][0], M[1].x, 1);",
         0xFF80BFBF},
        {"bool and int parameters", "bool flag = true; int n = 3;",
         "return float4(flag ? 1 : 0, n / 4.0, 0, 1);", 0xFFFFBF00},
        {"array of vectors", "float4 colours[3] = {1,0,0,1, 0,1,0,1, 0,0,1,1};", "return colours[2];", 0xFF0000FF},
    };
    // Each case prepends its globals to a pass-through vertex program and a pixel program
    // returning the case's body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = std::string(c.globals) + R"(
float4 vs(float3 p : POSITION) : POSITION { return float4(p, 1); }
float4 ps() : COLOR { )" + c.body + R"( }
technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); CullMode = None; } }
)";
        auto fx = load(source);
        // A case that fails to load has already recorded a failure in load and is skipped.
        if (!fx)
            continue;
        draw(*fx);
        // Matrix cases worked out: the symmetric matrix swaps x and y, so (1, 0.5) becomes (0.5,
        // 1) and (0.25, 1) becomes (1, 0.25); the row_major 3x4 gives 1*(0,0,1,0) + 0.5*(1,0,0,0)
        // + 0.25*(0,1,0,1) = (0.5, 0.25, 1, 0.25), which is 0x408040FF.
        EXPECT_TRUE(near(pixel(32, 32), c.expected, 4));
    }
}

// Shader model 3 inputs, texture fetches of every kind, multi-pass blending
// and the older profiles, all sharing one preamble with a 2x2 texture
// (white, green / blue, yellow) and a cube texture with one colour per face.
TEST_F(EffectRender, SamplingFacesPassesAndProfiles)
{
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    // Top left white, top right green, bottom left blue, bottom right yellow, shared by every
    // case.
    Texture* t = texture2x2(texels);
    CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &cube), Res::Ok);
    // One colour per face, stored in face index order 0 to 5.
    const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect lr{};
        ASSERT_EQ(cube->LockRect(f, 0, &lr, nullptr, 0), Res::Ok);
        // Each face is 1 x 1, so one four-byte texel fills it.
        std::memcpy(lr.bits, &faces[f], 4);
        cube->UnlockRect(f, 0);
    }
    const std::string preamble = R"(
texture INPUT_TEXTURE;
float INPUT_TEXTURE_SIZE_X = 2;
textureCUBE cubeTex;
sampler inputSampler = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point;
                                       MipFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler cubeSampler = sampler_state { Texture = <cubeTex>; MinFilter = Point; MagFilter = Point; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VS_OUT vs(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o; o.pos = float4(p, 1); o.uv = uv; o.col = float4(0.25, 0.5, 0.75, 1); return o;
}
)";
    // Worked examples: VPOS at (32, 16) gives (0.5, 0.25) as 0xFF804000; tex2Dproj divides (2u,
    // 2v) by w = 2, giving back uv, and (56, 56) is the yellow texel; texCUBE along (-1, 0.1, 0.1)
    // has -x as its largest axis and expects the face stored second, green; ps_1_1 multiplies the
    // white texel by (0.25, 0.5, 0.75), giving 0xFF4080BF; two blended passes add 0.5 red and 0.25
    // green.
    const struct {
        const char* name;
        const char* code;
        uint32_t x, y, expected;
    } cases[] = {
        {"VPOS", "float4 ps(float2 vpos : VPOS) : COLOR { return float4(vpos.x / 64.0, vpos.y / 64.0, 0, 1); }"
                 "technique T { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }",
         32, 16, 0xFF804000},
        {"VFACE", "float4 ps(float face : VFACE) : COLOR { return face > 0 ? float4(0,1,0,1) : float4(1,0,0,1); }"
                  "technique T { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }",
         20, 20, 0xFF00FF00},
        {"tex2Dlod", "float4 ps(VS_OUT i) : COLOR { return tex2Dlod(inputSampler, float4(i.uv, 0, 0)); }"
                     "technique T { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }",
         56, 8, 0xFF00FF00},
        {"tex2Dbias", "float4 ps(VS_OUT i) : COLOR { return tex2Dbias(inputSampler, float4(i.uv, 0, 0)); }"
                      "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }",
         8, 56, 0xFF0000FF},
        {"tex2Dproj", "float4 ps(VS_OUT i) : COLOR { return tex2Dproj(inputSampler, float4(i.uv * 2, 0, 2)); }"
                      "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }",
         56, 56, 0xFFFFFF00},
        {"texCUBE on an untyped sampler",
         "float4 ps(VS_OUT i) : COLOR { return texCUBE(cubeSampler, float3(-1, 0.1, 0.1)); }"
         "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }",
         32, 32, 0xFF00FF00},
        {"vertex texture fetch",
         "VS_OUT vsTex(float3 p : POSITION) { VS_OUT o; o.pos = float4(p, 1); o.uv = 0;"
         "  o.col = tex2Dlod(inputSampler, float4(0.75, 0.75, 0, 0)); return o; }"
         "float4 ps(float4 col : COLOR0) : COLOR { return col; }"
         "technique T { pass { VertexShader = compile vs_3_0 vsTex(); PixelShader = compile ps_3_0 ps(); } }",
         32, 32, 0xFFFFFF00},
        {"ps_1_1 colour times texture",
         "float4 ps11(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR { return tex2D(inputSampler, uv) * col; }"
         "technique T { pass { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_1_1 ps11(); } }",
         8, 8, 0xFF4080BF},
        {"two passes added by blending",
         "float4 ps(uniform float4 c) : COLOR { return c; }"
         "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(float4(0.5, 0, 0, 1)); }"
         "  pass { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; BlendOp = Add;"
         "         VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(float4(0, 0.25, 0, 1)); } }",
         32, 32, 0xFF804000},
        {"fog output of the vertex program is dropped",
         "struct FOG_OUT { float4 pos : POSITION; float4 col : COLOR0; float fog : FOG; };"
         "FOG_OUT vsFog(float3 p : POSITION) { FOG_OUT o; o.pos = float4(p, 1); o.col = float4(0, 0, 1, 1); o.fog = 1; return o; }"
         "float4 ps(float4 col : COLOR0) : COLOR { return col; }"
         "technique T { pass { VertexShader = compile vs_2_0 vsFog(); PixelShader = compile ps_2_0 ps(); } }",
         32, 32, 0xFF0000FF},
        {"input texture size parameter",
         "float4 ps(VS_OUT i) : COLOR { return float4(INPUT_TEXTURE_SIZE_X / 4, 0, 0, 1); }"
         "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }",
         32, 32, 0xFF800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fx = load(preamble + c.code);
        if (!fx)
            continue;
        // Both textures are bound in every case, even for programs that sample neither.
        ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "INPUT_TEXTURE"), t), Res::Ok);
        ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "cubeTex"), cube), Res::Ok);
        // Because draw does not restore state, a pass that enabled blending (the two-pass case)
        // would leave it on for the next case; these calls reset it first.
        device->SetRenderState(RS::AlphaBlendEnable, 0);
        device->SetRenderState(RS::CullMode, Cull::None);
        draw(*fx);
        EXPECT_TRUE(near(pixel(c.x, c.y), c.expected, 4));
        // Each case has its own golden image named from the case name through fileName.
        EXPECT_TRUE(MatchesGolden(std::string("fx/sampling-") + fileName(c.name), picture()));
    }
    cube->Release();
    t->Release();
}

// Fixed-function lighting with the light, material, transforms and vertex
// format all set by the pass; the light's colour follows its parameter.
TEST_F(EffectRender, PassLightsAFixedFunctionQuad)
{
    // The pass sets up fixed-function lighting, and the light's diffuse colour is a reference to
    // lightColor, so changing the parameter changes the lit colour.
    auto fx = load(R"(
float4 lightColor = {1, 0.5, 0, 1};
technique T { pass {
    VertexShader = NULL; PixelShader = NULL; CullMode = None;
    FVF = XYZ | NORMAL;
    WorldTransform[0] = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
    ViewTransform = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
    ProjectionTransform = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
    Lighting = true; Ambient = 0;
    LightType[0] = DIRECTIONAL; LightDirection[0] = {0, 0, 1}; LightDiffuse[0] = <lightColor>;
    LightEnable[0] = true;
    MaterialDiffuse = {1, 1, 1, 1};
    ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;
} }
)");
    ASSERT_TRUE(fx);
    // Six floats per vertex, matching FVF = XYZ | NORMAL.
    struct LitVertex {
        float x, y, z, nx, ny, nz;
    };
    // Normals (0, 0, -1) face straight into the light travelling along (0, 0, 1), so the diffuse
    // factor is 1 and, with a white material and zero ambient, each pixel takes the light's
    // colour.
    const LitVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
                               {1, -1, 0.5f, 0, 0, -1}};
    const struct {
        float color[4];
        uint32_t expected;
    } cases[] = {{{1, 0.5f, 0, 1}, 0xFFFF8000u}, {{0, 0.25f, 1, 1}, 0xFF0040FFu}};
    for (const auto& c : cases) {
        device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        uint32_t passes = 0;
        ASSERT_EQ(fx->Begin(&passes, 0), Res::Ok);
        ASSERT_EQ(fx->BeginPass(0), Res::Ok);
        // Set inside the pass and followed by CommitChanges, so the draw must use the new colour
        // and not the one the pass applied at BeginPass.
        ASSERT_EQ(fx->SetVector(fx->GetParameterByName(nullptr, "lightColor"), c.color), Res::Ok);
        ASSERT_EQ(fx->CommitChanges(), Res::Ok);
        ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(LitVertex)), Res::Ok);
        fx->EndPass();
        fx->End();
        device->EndScene();
        EXPECT_TRUE(near(pixel(32, 32), c.expected, 4));
    }
}

} // namespace
