// Annotations the way effect tools wrote them: parenthesised values, several
// declarators in one annotation, adjacent strings (a comment between them),
// and strings holding semicolons.

float4 Tint : DIFFUSE
<
    string UIName = ("Tint colour");
    string UIWidget = "Color";
    int width = 64, height = 32;
    string UIHelp = "Multiplies the result; "
                    /* tools split long help strings */ "alpha is kept;";
    float UIMin = (0.0), UIMax = (1.0);
> = {0.25, 0.5, 0.75, 1.0};

texture NoiseMap
<
    string ResourceName = "noise.dds";
    string Format = ("A8R8G8B8");
    string ResourceType = "2D";
>;

float4 VS(float3 Pos : POSITION) : POSITION { return float4(Pos, 1); }
float4 PS() : COLOR { return Tint; }

technique Plain
<
    string Script = "Pass=p0;";
>
{
    pass p0 < string Script = "Draw=geometry;"; >
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
        CullMode = None;
    }
}
