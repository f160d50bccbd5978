// Arrays as older effects declared them: unsized with an initialiser, flat
// initialiser lists for arrays of vectors, and a static two-dimensional
// table.

float4 Palette[] = { float4(1, 0, 0, 1), float4(0, 1, 0, 1), float4(0, 0, 1, 1) };
float4 Pairs[2] = { 0, 0, 0, 0,  0.25, 0.5, 0.75, 1 };
static const float Table[2][3] = { { 0.0, 0.25, 0.5 }, { 0.75, 1.0, 0.125 } };
int Pick = 1;

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }

// (Palette[Pick].g, Pairs[1].y, Table[1][0], Table[0][1]) = (1, 0.5, 0.75, 0.25)
float4 PS() : COLOR
{
    return float4(Palette[Pick].g, Pairs[1].y, Table[1][0], Table[0][1]);
}

technique Arrays
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
