// Constant expressions in initialisers: intrinsic calls folded when the
// effect is read, a static that reads a uniform (computed by the shader),
// and an array sized by a static constant.

static const int kTaps = 3;
static const float3 kUp = normalize(float3(0, 3, 4));      // (0, 0.6, 0.8)
float4 Folded = float4(max(0.1, 0.25), ceil(0.2) * 0.5, sqrt(0.5625), length(float2(0.6, 0.8)));
float3 LightDir = {0, 0, 2};
static float3 L = normalize(LightDir);                      // read by the shader: (0, 0, 1)
float Weights[kTaps] = {0.125, 0.25, 0.125};
float2 Half = float4(1, 0.5, 0.25, 0).yz;                   // swizzle of a constructor

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }

// Folded: (0.25, 0.5, 0.75, 1)
float4 PSFolded() : COLOR { return Folded; }
// (sum of weights, L.z, kUp.y, Half.x) = (0.5, 1, 0.6, 0.5)
float4 PSStatic() : COLOR
{
    float sum = 0;
    for (int i = 0; i < kTaps; i++)
        sum += Weights[i];
    return float4(sum, L.z, kUp.y, Half.x);
}

technique Folded
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSFolded(); CullMode = None; }
}
technique StaticFromUniform
{
    pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSStatic(); CullMode = None; }
}
