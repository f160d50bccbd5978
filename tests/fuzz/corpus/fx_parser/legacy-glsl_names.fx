// Parameters named like GLSL functions, as effects written for Direct3D
// freely did.

float2 textureSize = {64, 32};
float mix = 0.75;

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }
// (64 / 128, 32 / 128, mix, 1) = (0.5, 0.25, 0.75, 1)
float4 PS() : COLOR { return float4(textureSize / 128, mix, 1); }

technique Names
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
