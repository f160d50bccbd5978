texture INPUT_TEXTURE;
float INPUT_TEXTURE_SIZE_X, INPUT_TEXTURE_SIZE_Y;
float VIEWPORT_OFFSET_X = 0;
sampler inputSampler = sampler_state { Texture = (INPUT_TEXTURE); MinFilter = POINT; MagFilter = POINT; };
float4 blur(float2 uv : TEXCOORD0, uniform int dir) : COLOR
{
    float2 step = dir == 0 ? float2(1.0 / INPUT_TEXTURE_SIZE_X, 0) : float2(0, 1.0 / INPUT_TEXTURE_SIZE_Y);
    return (tex2D(inputSampler, uv - step) + tex2D(inputSampler, uv) + tex2D(inputSampler, uv + step)) / 3;
}
technique H { pass { PixelShader = compile ps_2_0 blur(0); ZEnable = false; } }
technique V { pass { PixelShader = compile ps_2_0 blur(1); ZEnable = false; } }
