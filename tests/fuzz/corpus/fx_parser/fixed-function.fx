float4 lightColor = {0.5, 0.25, 1, 1};
float3 lightDir = {0, -1, 0};
float4x4 View : VIEW;
row_major float4x4 Proj : PROJECTION;
float power = 8;
technique FixedFunction
{
    pass Lit
    {
        VertexShader = NULL;
        PixelShader = NULL;
        FVF = D3DFVF_XYZ | NORMAL | TEX1;
        NPatchMode = 2;
        Lighting = true;
        LightEnable[0] = true;
        LightType[0] = D3DLIGHT_SPOT;
        LightDiffuse[0] = <lightColor>;
        LightSpecular[0] = float4(1, 1, 1, 1);
        LightAmbient[0] = {0.1, 0.1, 0.1};
        LightPosition[0] = float3(0, 10, 0);
        LightDirection[0] = (lightDir);
        LightRange[0] = 100;
        LightFalloff[0] = 1;
        LightAttenuation0[0] = 1;
        LightAttenuation1[0] = 0.05;
        LightAttenuation2[0] = 0;
        LightTheta[0] = 0.5;
        LightPhi[0] = 1.0;
        LightEnable[1] = false;
        MaterialDiffuse = {1, 1, 1, 1};
        MaterialAmbient = float3(0.2, 0.2, 0.2);
        MaterialSpecular = lightColor;
        MaterialEmissive = {0, 0, 0, 0};
        MaterialPower = <power>;
        WorldTransform[0] = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
        WorldTransform[1] = {2, 0, 0, 0,  0, 2, 0, 0,  0, 0, 2, 0,  0, 0, 0, 1};
        ViewTransform = <View>;
        ProjectionTransform = Proj;
        TextureTransform[0] = <View>;
    }
}
