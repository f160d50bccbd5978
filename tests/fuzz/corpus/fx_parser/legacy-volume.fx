// A volume texture filled by a texture function (tx_1_0) and sampled with
// tex3D.

texture3D Volume < string function = "fillVolume"; int width = 2; int height = 2; int depth = 2; >;
sampler3D VolumeSampler = sampler_state
{
    Texture = <Volume>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; AddressW = Clamp;
};

// Each texel holds its centre, 0.25 or 0.75 on each axis; alpha from the
// slice thickness (1/2 * 2 = 1).
float4 fillVolume(float3 pos : POSITION, float3 size : PSIZE) : COLOR { return float4(pos, size.z * 2); }

struct VS_OUTPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = float4(Pos, 1);
    Out.Tex = Tex;
    return Out;
}

// The back slice (z = 0.75) where the quad's texture coordinate falls.
float4 PS(float2 Tex : TEXCOORD0) : COLOR { return tex3D(VolumeSampler, float3(Tex, 0.75)); }

technique BackSlice
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
