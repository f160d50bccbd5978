#define USE_SPEC
#include "inc.fxh"
#define SCALE(x) ((x) * 2)
#if defined(USE_SPEC) && FUZZ > 0
float specPower = SCALE(16);
#else
float specPower = 1;
#endif
float4x4 WVP : WorldViewProjection;
row_major float4x3 bones[2];
float shininess < string UIName = "Shininess"; float minVal = -1; float maxVal = 1.5; > = 0.25;
float3 lightDir = {0.0, 0.5, -1};
float4 tint = float4(1, 0.5, 0.25, 1) * 2;
bool useTex = true;
half2 offsets[2] = { 1, 2, 3, 4 };
string label = "hello";
struct Light { float3 pos; float4 color; };
Light lights[2];
texture diffuseTex < string ResourceName = "default_color.dds"; string ResourceType = "2D"; float2 Dimensions = {64, 64}; >;
Sampler diffuseSampler = sampler_state { Texture = <diffuseTex>; MinFilter = Linear; AddressU = Clamp; };
static const float kHalf = 1.5;
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vs_main(float4 p : POSITION, float2 uv : TEXCOORD0) { VS_OUT o; o.pos = mul(p, WVP); o.uv = uv; return o; }
float4 ps_main(float2 uv : TEXCOORD0, uniform bool spec) : COLOR0 { return tex2D(diffuseSampler, uv) * tint * kHalf; }
technique Diffuse < string Description = "plain"; >
{
    pass P0 < int order = 1; >
    {
        VertexShader = compile vs_2_0 vs_main();
        PixelShader = compile ps_1_0 ps_main(false);
        ZEnable = true; AlphaBlendEnable = TRUE; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ColorWriteEnable = RED | GREEN | BLUE; FogDensity = 0.5; Texture[1] = <diffuseTex>; ColorOp[1] = Modulate;
    }
    pass { VertexShader = NULL; PixelShader = null; }
}
technique10 Modern { pass p0 { SetVerteyShader(CompileShader(vs_4_0, vs_mEC) && FUZZ > 0
float sper(NÕLL); } }
