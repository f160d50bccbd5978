// Vertex inputs past the usual sixteen (TEXCOORD7, NORMAL1) and one that is
// declared but never read, an array of outputs on consecutive TEXCOORDs, a
// _centroid input and an inout colour in the pixel shader.

struct VS_INPUT
{
    float3 Pos : POSITION;
    float4 Extra : TEXCOORD7;
    float4 Second : NORMAL1;
    float4 Unread : BLENDWEIGHT1;
};

void VS(VS_INPUT In, out float4 Pos : POSITION, out float4 Colour : COLOR0, out float2 Taps[3] : TEXCOORD1)
{
    Pos = float4(In.Pos, 1);
    Colour = In.Extra;
    Taps[0] = In.Second.xy;
    Taps[1] = In.Second.zw;
    Taps[2] = float2(0.5, 0.25);
}

// With Second = (0.25, 0.5, 0.75, 1) and Extra.a = 0.5:
// (Taps[0].x, Taps[1].y, Last.y, Colour.a) = (0.25, 1, 0.25, 0.5)
void PS(float2 Taps[2] : TEXCOORD1, float2 Last : TEXCOORD3_centroid, inout float4 Colour : COLOR0)
{
    Colour = float4(Taps[0].x, Taps[1].y, Last.y, Colour.a);
}

technique Semantics
{
    pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = None; }
}
