/*
 * Parses an effect holding a vertex and pixel function pair, compiles the two shader states of its
 * one pass, and checks the GLSL text each produces. Vertex inputs and varyings are placed by
 * semantic so the two programs link. Only constants that a program reads get registers. Samplers
 * get bindings. The literal argument passed to the pixel function is folded into the code. Both
 * programs must then pass ValidateGlsl.
 */
#include "platform/fx/ShaderCompiler.h"

#include <gtest/gtest.h>

using namespace fendrel::fx;

namespace {

// One technique with one pass. WVP and tint are read by vs_main. `unused` is read by neither
// function. ps_main takes `scale` as a uniform argument, and the pass supplies it as the literal
// 0.5.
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
    // ASSERT ends the test on failure and streams the parser log, so later lines can index
    // techniques[0] and passes[0] safely.
    ASSERT_TRUE(ParseEffectSource(kPair, "pair.fx", {}, nullptr, fx, log)) << log;
    const Pass& pass = fx.techniques[0].passes[0];
    CompiledShader vs, ps;
    // The pass's states follow source order: state 0 is the VertexShader assignment and state 1 is
    // the PixelShader one. The boolean is true for the vertex program and false for the pixel one.
    ASSERT_TRUE(CompileShader(fx, pass.states[0].value.shader, true, vs, log)) << log;
    ASSERT_TRUE(CompileShader(fx, pass.states[1].value.shader, false, ps, log)) << log;
    // Inputs at the attribute location of their semantic, outputs as vec4 at
    // the varying location of theirs, so any two programs link by semantic.
    for (const char* text : {"layout(location = 0) in vec4 fx_in_POSITION;", "layout(location = 9) in vec2 fx_in_TEXCOORD0;",
                             "layout(location = 2) out vec4 fx_out_TEXCOORD0_v;",
                             "layout(location = 0) out vec4 fx_out_COLOR0;"})
        EXPECT_NE(vs.glsl.find(text), std::string::npos) << text << "\n" << vs.glsl;
    // The pixel side mirrors the vertex outputs. The TEXCOORD0 varying is read at location 2 and
    // COLOR0 at location 0, and colorSampler is bound at slot 0.
    for (const char* text : {"layout(location = 2) in vec4 fx_in_TEXCOORD0_v;", "layout(location = 0) in vec4 fx_in_COLOR0;",
                             "layout(binding = 0) uniform sampler2D colorSampler;"})
        EXPECT_NE(ps.glsl.find(text), std::string::npos) << text << "\n" << ps.glsl;
    // Only the constants a program reads take registers: WVP (4) and tint.
    ASSERT_EQ(vs.constants.size(), 2u);
    EXPECT_EQ(fx.parameters[vs.constants[0].parameter].name, "WVP");
    EXPECT_EQ(vs.constants[0].registerCount, 4u);
    // A float4x4 fills four float4 registers, 0 to 3, so tint is placed right after it at register
    // 4.
    EXPECT_EQ(vs.constants[1].firstRegister, 4u);
    EXPECT_TRUE(ps.constants.empty()); // the literal argument is compiled in
    ASSERT_EQ(ps.samplers.size(), 1u);
    // Sampler slot 0 matches the `binding = 0` checked in the pixel GLSL above.
    EXPECT_EQ(ps.samplers[0].sampler, 0u);
    ASSERT_EQ(vs.inputs.size(), 2u);
    // The inputs follow vs_main's parameters: POSITION first, then uv as TEXCOORD0.
    EXPECT_EQ(vs.inputs[1].usage, DeclUsage::TexCoord);
    std::string vlog, plog;
    // Separate logs keep a vertex failure from being mixed into the pixel message.
    EXPECT_TRUE(ValidateGlsl(vs.glsl, true, vlog)) << vlog << vs.glsl;
    EXPECT_TRUE(ValidateGlsl(ps.glsl, false, plog)) << plog << ps.glsl;
}

} // namespace
