// Diffuse lighting of the first light with the normal rotated by the world.
//   (default)         per pixel: colour = texture x saturate(N . L)
//   DIFFUSE_SPECULAR  vertex only, for the fixed-function stages: diffuse
//                     colour (N . L) x c19, specular colour (N . H)^c15.w x c20
//                     (zero where N . L <= 0), texture coordinate passed on

#ifdef VERTEX_STAGE
#ifdef DIFFUSE_SPECULAR
layout(location = 0) out vec4 outColor0;
layout(location = 1) out vec4 outColor1;
#else
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outToLight;
#endif
layout(location = 2) out vec4 outTexCoord0;

void main()
{
    vec3 P = WorldPosition();
    vec3 N = normalize(RotateToWorld(inNormal));
    gl_Position = ClipPosition();
    outTexCoord0 = vec4(inTexCoord0, 0.0, 1.0);
#ifdef DIFFUSE_SPECULAR
    vec3 L = normalize(c[21].xyz - P);
    vec3 H = normalize(L + normalize(c[16].xyz - P));
    float lambert = dot(N, L);
    outColor0 = Saturate(lambert * c[19]);
    outColor1 = lambert > 0.0 ? Saturate(pow(max(dot(N, H), 0.0), c[15].w) * c[20]) : vec4(0.0);
#endif
#ifndef DIFFUSE_SPECULAR
    outNormal = vec4(N, 0.0);
    outToLight = vec4(c[21].xyz - P, 0.0);
#endif
}
#endif

#ifdef PIXEL_STAGE
layout(binding = 0) uniform sampler2D diffuseMap;
layout(location = 2) in vec4 inTexCoord0;
layout(location = 3) in vec4 inNormal;
layout(location = 4) in vec4 inToLight;
layout(location = 0) out vec4 outColor;

void main()
{
    float lambert = Saturate(dot(normalize(inNormal.xyz), normalize(inToLight.xyz)));
    outColor = Saturate(texture(diffuseMap, inTexCoord0.xy) * lambert);
}
#endif
