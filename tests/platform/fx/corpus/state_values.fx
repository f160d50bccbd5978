// Fixed-function state values taken from array elements of parameters and
// from static constants.

float4 LightPositions[2] = { 1, 2, 3, 1,  4, 5, 6, 1 };
float4 LightColours[2] = { 1, 0, 0, 1,  0, 0.5, 1, 1 };
static const float4x4 TexScale = { 2, 0, 0, 0,  0, 2, 0, 0,  0, 0, 1, 0,  0.5, 0.5, 0, 1 };
static const int kRef = 96;

technique FixedFunction
{
    pass
    {
        LightType[0] = POINT;
        LightPosition[0] = <LightPositions[1]>;
        LightDiffuse[0] = (LightColours[1]);
        LightEnable[0] = true;
        TextureTransform[0] = <TexScale>;
        AlphaRef = <kRef>;
        AlphaTestEnable = true;
    }
}
