// Environment-mapped lighting of the first light: R is the reflection of the
// eye's direction to the point about N (N rotated by the world); N, L and
// the direction to the eye are renormalised per pixel.
//   ENV_PLAIN                 0 cube:            cube(R) x saturate(N . L) x c19
//   ENV_DIFFUSE               0 texture, 1 cube: (pixel c6 x texture + (1 - pixel c6) x cube(R)) x saturate(N . L) x c19
//   ENV_SPECULAR              0 cube:            cube(R) x (N . L) x saturate(N . H)^16
//   ENV_DIFFUSE_SPECULAR      vertex only, for the fixed-function stages: diffuse colour
//                             saturate(N . L) x c19, specular (N . H)^c15.w x c20 (zero where
//                             N . L <= 0), texture coordinate 0, R as texture coordinate 1

#ifdef VERTEX_STAGE
layout(location = 0) out vec4 outColor0;
layout(location = 1) out vec4 outColor1;
layout(location = 2) out vec4 outTexCoord0;
layout(location = 3) out vec4 outVector1;
layout(location = 4) out vec4 outVector2;
layout(location = 5) out vec4 outVector3;

void main()
{
    vec3 P = WorldPosition();
    vec3 N = normalize(RotateToWorld(inNormal));
    gl_Position = ClipPosition();
    outTexCoord0 = vec4(inTexCoord0, 0.0, 1.0);
#ifdef ENV_DIFFUSE_SPECULAR
    vec3 L = normalize(c[21].xyz - P);
    vec3 V = normalize(c[16].xyz - P);
    float lambert = dot(N, L);
    outColor0 = Saturate(lambert * c[19]);
    outColor1 = lambert > 0.0 ? Saturate(pow(max(dot(N, normalize(L + V)), 0.0), c[15].w) * c[20]) : vec4(0.0);
    outVector1 = vec4(reflect(-V, N), 0.0);  // texture coordinate 1
    outVector2 = vec4(0.0);
    outVector3 = vec4(0.0);
#else
    outColor0 = c[19];
    outColor1 = vec4(0.0);
    outVector1 = vec4(N, 0.0);
    outVector2 = vec4(c[21].xyz - P, 0.0);
    outVector3 = vec4(c[16].xyz - P, 0.0);
#endif
}
#endif

#ifdef PIXEL_STAGE
layout(location = 0) in vec4 inColor0;  // c19
layout(location = 2) in vec4 inTexCoord0;
layout(location = 3) in vec4 inVector1;
layout(location = 4) in vec4 inVector2;
layout(location = 5) in vec4 inVector3;
layout(location = 0) out vec4 outColor;
#ifdef ENV_DIFFUSE
layout(binding = 0) uniform sampler2D diffuseMap;
layout(binding = 1) uniform samplerCube environmentMap;
#else
layout(binding = 0) uniform samplerCube environmentMap;
#endif

void main()
{
    vec3 N = normalize(inVector1.xyz), L = normalize(inVector2.xyz), V = normalize(inVector3.xyz);
    vec4 reflection = texture(environmentMap, reflect(-V, N));
    float lambert = dot(N, L);
#if defined(ENV_PLAIN)
    outColor = Saturate(reflection * Saturate(lambert) * inColor0);
#elif defined(ENV_DIFFUSE)
    vec4 surface = c[6] * texture(diffuseMap, inTexCoord0.xy) + (1.0 - c[6]) * reflection;
    outColor = Saturate(surface * Saturate(lambert) * inColor0);
#elif defined(ENV_SPECULAR)
    outColor = Saturate(reflection * lambert * pow(Saturate(dot(N, normalize(L + V))), 16.0));
#endif
}
#endif
