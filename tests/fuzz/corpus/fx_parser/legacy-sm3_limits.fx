// A shader model 3 pixel shader at the limits of its day: sixteen samplers
// and more constant registers than shader model 2 had.

#define SAMPLER(n) texture Tex##n; \
    sampler Samp##n = sampler_state { Texture = <Tex##n>; MinFilter = Point; MagFilter = Point; };
SAMPLER(0) SAMPLER(1) SAMPLER(2) SAMPLER(3) SAMPLER(4) SAMPLER(5) SAMPLER(6) SAMPLER(7)
SAMPLER(8) SAMPLER(9) SAMPLER(10) SAMPLER(11) SAMPLER(12) SAMPLER(13) SAMPLER(14) SAMPLER(15)

float4 Scale[200];

float4 VS(float3 Pos : POSITION, inout float2 Tex : TEXCOORD0) : POSITION { return float4(Pos, 1); }

#define TAP(n) sum += tex2D(Samp##n, Tex) / 16;
// The average of the sixteen textures, times Scale[199].
float4 PS(float2 Tex : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    TAP(0) TAP(1) TAP(2) TAP(3) TAP(4) TAP(5) TAP(6) TAP(7)
    TAP(8) TAP(9) TAP(10) TAP(11) TAP(12) TAP(13) TAP(14) TAP(15)
    return sum * Scale[199];
}

technique Sixteen
{
    pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = None; }
}
