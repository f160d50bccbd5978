#define F(a, b, ...) a + b __VA_ARGS__
texture noiseTex < string function = "makeNoise"; string ResourceType = "2D"; float2 Dimensions = {32, 32}; >;
float4 makeNoise(float2 pos : POSITION, float2 size : PSIZE) : COLOR { return float4(pos, F(1, 2, * 3), 1); }
#if 0x10 >> 2 == 4 && (7 % 3) == 1
technique T { pass { CullMode = None; } }
#elif 1
#error never
#endif
