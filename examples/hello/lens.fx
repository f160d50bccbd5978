// The hello demo's lens, drawn over everything before it in its frame: the
// picture darkened towards its corners and striped with faint scan lines.
// "Strength" (0 to 1) says how much; the script sets it.
texture INPUT_TEXTURE;
sampler source = sampler_state
{
    Texture = <INPUT_TEXTURE>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

float Strength = 0.8;

struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };

V vsQuad(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    V o;
    o.p = float4(p, 1);
    o.uv = uv;
    return o;
}

float4 psLens(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(source, uv).rgb;
    float2 d = uv - 0.5;
    float vignette = 1 - Strength * saturate(dot(d, d) * 2.5);
    float scan = 1 - 0.2 * Strength * step(0.5, frac(uv.y * 100));
    return float4(c * vignette * scan, 1);
}

technique Lens
{
    pass P
    {
        VertexShader = compile vs_2_0 vsQuad();
        PixelShader = compile ps_2_0 psLens();
        ZEnable = false;
    }
}
