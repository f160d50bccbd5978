// The standard FX material: Blinn-Phong lighting of one point light, with a
// colour map, a specular map and an alpha map. The FX materials feed the
// parameters by semantic (matrices, light, camera) and by name.
//
//   Diffuse          colour map x (ambientEmissiveCombined + matDiffuse x lightColorDiffuse x saturate(N . L)),
//                    alpha = colour map alpha x alpha
//   DiffuseSpecular  the same + specular map x matSpecular x lightColorSpec x saturate(N . H)^shininess
//   Alpha            DiffuseSpecular, alpha = alpha map alpha x alpha, blended over the target
// Without lights (numLights 0) only ambientEmissiveCombined lights the surface.

float4x4 WVP : WorldViewProjection;
float4x4 World : WORLD;
float4x4 WIT : WorldInverseTranspose;
float4x4 VI : ViewInverse;

texture colorTexture : DiffuseMap < string ResourceName = "default_color.dds"; string ResourceType = "2D"; >;
texture specTexture : SpecularMap < string ResourceName = "default_color.dds"; string ResourceType = "2D"; >;
texture alphaTexture : AlphaMap < string ResourceName = "default_color.dds"; string ResourceType = "2D"; >;

sampler colorTextureSampler = sampler_state {
    Texture = <colorTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler specTextureSampler = sampler_state {
    Texture = <specTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler alphaMapSampler = sampler_state {
    Texture = <alphaTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};

float shininess < string UIName = "Shininess"; string UIWidget = "slider"; float UIMin = 1; float UIMax = 128; float UIStep = 1; > = 30.0;
float alpha < string UIName = "Alpha"; string UIWidget = "slider"; float UIMin = 0; float UIMax = 1; float UIStep = 0.01; > = 1.0;

float4 lightPos : POSITION = {0, 100, 0, 1};
float4 lightColorDiffuse : LIGHTCOLOR = {1, 1, 1, 1};
float4 lightColorSpec = {1, 1, 1, 1};
float4 ambientEmissiveCombined = {0, 0, 0, 0};
float4 matDiffuse = {1, 1, 1, 1};
float4 matSpecular = {1, 1, 1, 1};
int numLights = 1;
float3 eyepos : WORLDCAMERAPOSITION = {0, 0, -10};

struct VS_OUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float3 toLight : TEXCOORD2;
    float3 toEye : TEXCOORD3;
};

VS_OUT vs(float3 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    float3 world = mul(float4(p, 1), World).xyz;
    o.pos = mul(float4(p, 1), WVP);
    o.uv = uv;
    o.normal = mul(n, (float3x3)WIT);
    o.toLight = lightPos.xyz - world;
    o.toEye = eyepos - world;
    return o;
}

float4 Shade(VS_OUT i, bool specular)
{
    float3 N = normalize(i.normal), L = normalize(i.toLight), H = normalize(L + normalize(i.toEye));
    float lit = numLights > 0 ? 1.0 : 0.0;
    float4 base = tex2D(colorTextureSampler, i.uv);
    float3 color = base.rgb * (ambientEmissiveCombined.rgb + lit * matDiffuse.rgb * lightColorDiffuse.rgb * saturate(dot(N, L)));
    if (specular)
        color += lit * tex2D(specTextureSampler, i.uv).rgb * matSpecular.rgb * lightColorSpec.rgb *
                 pow(saturate(dot(N, H)), shininess);
    return float4(saturate(color), base.a * alpha);
}

float4 psDiffuse(VS_OUT i) : COLOR0 { return Shade(i, false); }
float4 psDiffuseSpecular(VS_OUT i) : COLOR0 { return Shade(i, true); }
float4 psAlpha(VS_OUT i) : COLOR0
{
    float4 color = Shade(i, true);
    return float4(color.rgb, tex2D(alphaMapSampler, i.uv).a * alpha);
}

technique Diffuse {
    pass P0 { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 psDiffuse(); }
}
technique DiffuseSpecular {
    pass P0 { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 psDiffuseSpecular(); }
}
technique Alpha {
    pass P0 {
        VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 psAlpha();
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
