// Arrays of shaders, a uniform argument per element, and a pass that picks
// its pixel shader by an int parameter when it begins.

int ShaderIndex = 0;
float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }
float4 PS(uniform int Level) : COLOR { return float4(Level / 4.0, 1 - Level / 4.0, 0, 1); }

VertexShader VSArray[1] = { compile vs_2_0 VS() };
PixelShader PSArray[] =
{
    compile ps_2_0 PS(0),
    compile ps_2_0 PS(2),
    compile ps_2_0 PS(4),
};

technique ByIndex
{
    pass
    {
        VertexShader = (VSArray[0]);
        PixelShader = (PSArray[ShaderIndex]);
        CullMode = None;
    }
}
