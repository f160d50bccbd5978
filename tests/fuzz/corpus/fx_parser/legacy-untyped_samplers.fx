// One untyped sampler, read as a cube by one technique's pixel shader and
// as a 2D texture by the other's.

texture Environment;
sampler EnvSampler = sampler_state { Texture = <Environment>; MinFilter = Point; MagFilter = Point; };

struct VS_OUTPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT Out;
    Out.Pos = float4(Pos, 1);
    Out.Tex = Tex;
    return Out;
}

float4 PSCube(float2 Tex : TEXCOORD0) : COLOR { return texCUBE(EnvSampler, float3(0, 1, 0.1)); }
float4 PSFlat(float2 Tex : TEXCOORD0) : COLOR { return tex2D(EnvSampler, Tex); }

technique AsCube
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSCube(); CullMode = None; }
}
technique AsFlat
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSFlat(); CullMode = None; }
}
