// Texture functions (tx_1_0) declaring their position and texel size as
// narrow or as wide as they liked.

texture NarrowTex < string function = "narrow"; int width = 4; int height = 4; >;
texture WideTex < string function = "wide"; int width = 4; int height = 4; >;

// At texel (1, 2) of a 4 x 4 texture both give (0.375, 0.625, 1, 1).
float4 narrow(float2 pos : POSITION, float size : PSIZE) : COLOR { return float4(pos, size * 4, 1); }
float4 wide(float4 pos : POSITION, float3 size : PSIZE) : COLOR
{
    return float4(pos.xy, size.x * 4 + size.z, pos.w + 1);
}
