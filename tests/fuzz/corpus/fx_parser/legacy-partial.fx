// Techniques of which one calls for a function the file left out (its
// #ifdef was off) and one names a state nobody knows: the effect keeps the
// technique that compiles.

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }
float4 PSFine() : COLOR { return float4(0, 0, 1, 1); }
#ifdef HIGH_QUALITY
float4 PSHigh() : COLOR { return float4(1, 1, 1, 1); }
#endif

technique Broken
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSHigh(); }
}
technique UnknownState
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSFine(); FancyBlendMode = 3; }
}
technique Fine
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSFine(); CullMode = None; }
}
