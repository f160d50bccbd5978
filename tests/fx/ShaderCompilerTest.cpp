/*
 * Parses one effect with a vertex and pixel shader pair, compiles each shader of its first pass to
 * GLSL and requires each result to validate for its stage. Compilation and parsing failures stop
 * the test with the log; the two GLSL texts are printed before validation so a failure can be read
 * against them.
 */
#include "platform/fx/ShaderCompiler.h"

#include <gtest/gtest.h>

using namespace fendrel::fx;

namespace {

// Covers a semantic-bound matrix, an initialised vector, an unused float, a sampler tied to a
// texture, a struct output and a uniform argument fixed at 0.5 at compile time.
const char* kPair = R"(
float4x4 WVP : WorldViewProjection;
float4 tint = {1, 0.5, 0.25, 1};
float unused;
texture colorTex;
sampler colorSampler = sampler_state { Texture = <colorTex>; MinFilter = Linear; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VS_OUT vs_main(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(p, WVP);
    o.uv = uv;
    o.col = tint;
    return o;
}
float4 ps_main(VS_OUT i, uniform float scale) : COLOR
{
    return tex2D(colorSampler, i.uv) * i.col * scale;
}
technique T { pass P { VertexShader = compile vs_2_0 vs_main(); PixelShader = compile ps_2_0 ps_main(0.5); } }
)";

TEST(ShaderCompiler, VertexAndPixelProgramsFitTheDeviceInterface)
{
    ParsedEffect fx;
    std::string log;
    ASSERT_TRUE(ParseEffectSource(kPair, "pair.fx", {}, nullptr, fx, log)) << log;
    const Pass& pass = fx.techniques[0].passes[0];
    CompiledShader vs, ps;
    // States 0 and 1 are taken as the vertex and pixel shaders, in the order the pass writes them;
    // the flag selects the vertex stage.
    ASSERT_TRUE(CompileShader(fx, pass.states[0].value.shader, true, vs, log)) << log;
    ASSERT_TRUE(CompileShader(fx, pass.states[1].value.shader, false, ps, log)) << log;
    std::cout << vs.glsl << "\n-----\n" << ps.glsl << std::endl;
    std::string vlog, plog;
    // EXPECT rather than ASSERT, so both stages are reported even when the first fails.
    EXPECT_TRUE(ValidateGlsl(vs.glsl, true, vlog)) << vlog << vs.glsl;
    EXPECT_TRUE(ValidateGlsl(ps.glsl, false, plog)) << plog << ps.glsl;
}

} // namespace
