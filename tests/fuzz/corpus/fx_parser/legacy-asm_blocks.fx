// A technique with shader assembly next to one in HLSL: the effect loads
// with the HLSL technique; the assembly one is reported and not valid.

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }
float4 PS() : COLOR { return float4(0, 1, 0, 1); }

technique Assembly
{
    pass
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = asm
        {
            ps_1_1
            def c0, 1.0, 0.0, 0.0, 1.0   ; red
            tex t0
            mul r0, t0, c0
        };
    }
}

technique Hlsl
{
    pass { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
