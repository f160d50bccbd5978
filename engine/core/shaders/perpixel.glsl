// Diffuse lighting of the first light per pixel, N and L renormalised there;
// TEXTURED multiplies by the texture of stage 0.
//   colour = min(saturate(N . L) x c19 + pixel c4, 1), alpha = pixel c9.w

#ifdef VERTEX_STAGE
layout(location = 0) out vec4 outColor0;     // c19
layout(location = 2) out vec4 outTexCoord0;
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outToLight;

void main()
{
    vec3 P = WorldPosition();
    gl_Position = ClipPosition();
    outColor0 = c[19];
    outTexCoord0 = vec4(inTexCoord0, 0.0, 1.0);
    outNormal = vec4(NormalToWorld(inNormal), 0.0);
    outToLight = vec4(c[21].xyz - P, 0.0);
}
#endif

#ifdef PIXEL_STAGE
layout(binding = 0) uniform sampler2D diffuseMap;
layout(location = 0) in vec4 inColor0;
layout(location = 2) in vec4 inTexCoord0;
layout(location = 3) in vec4 inNormal;
layout(location = 4) in vec4 inToLight;
layout(location = 0) out vec4 outColor;

void main()
{
    float lambert = Saturate(dot(normalize(inNormal.xyz), normalize(inToLight.xyz)));
    vec4 color = vec4(min(lambert * inColor0.rgb + c[4].rgb, vec3(1.0)), c[9].w);
#ifdef TEXTURED
    color *= texture(diffuseMap, inTexCoord0.xy);
#endif
    outColor = Saturate(color);
}
#endif
