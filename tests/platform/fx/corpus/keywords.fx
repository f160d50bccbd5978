// Keywords in the letter case older effects used: Technique, Pass, Matrix,
// Texture, Sampler, Compile, NULL and state names in capitals.

Matrix WorldViewProj : WORLDVIEWPROJECTION;
Texture DiffuseMap;
Sampler DiffuseSampler = Sampler_State
{
    Texture = <DiffuseMap>;
    MINFILTER = POINT;
    magfilter = point;
    AddressU = CLAMP;
    ADDRESSV = Clamp;
};

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT Out;
    Matrix m = WorldViewProj;
    Out.Pos = mul(float4(Pos, 1), m);
    Out.Tex = Tex;
    return Out;
}

float4 PS(float2 Tex : TEXCOORD0, uniform Sampler s) : COLOR
{
    return tex2D(s, Tex);
}

Technique TTextured
{
    Pass P0
    {
        VertexShader = Compile vs_1_1 VS();
        PixelShader = COMPILE ps_2_0 PS(DiffuseSampler);
        CULLMODE = NONE;
        ZENABLE = FALSE;
        AlphaBlendEnable = False;
    }
}

TECHNIQUE TNothing
{
    PASS P0
    {
        VertexShader = NULL;
        PixelShader = Null;
    }
}
