// HLSL the old compiler accepted: a uniform assigned inside a shader (a
// copy private to the program), a loop counter read after its loop, two
// loops declaring the same counter, and .x on a float1.

float4 Tint = {0.5, 0.5, 0.5, 1};
float Gain = 0.25;

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }

float Boost()
{
    Gain *= 2;          // the program's own copy: 0.5 from here on
    return Gain;
}

// (Tint.r, Gain after Boost, taps / 8, second loop's count / 8) = (1, 0.5, 0.375, 0.25)
float4 PS() : COLOR
{
    Tint.r = 1;
    Boost();
    float1 unused = 0;
    for (int i = 0; i < 3; i++)
        unused.x += 1;
    float taps = i;     // 3: the counter outlives its loop
    for (int i = 0; i < 2; i++)
        unused += 1;
    return float4(Tint.r, Gain, taps / 8, i / 8.0);
}

technique Legacy
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; }
}
