// Normal-mapped lighting of the first light. Normal maps decode as 2t - 1.
// The tangent frame is the world-rotated tangent, binormal and normal, the
// tangent and binormal scaled by the bump scale c42.w; L and H reach the
// pixel stage in that frame and are renormalised there.
//   BUMP_PLAIN             0 normal map:            saturate(n . L) (grey)
//   BUMP_DIFFUSE           0 texture, 1 normal map: texture x pixel c0 x saturate(n . L), alpha 0
//   BUMP_SPECULAR          0 normal map:            pixel c1 x saturate(n . H)^8 x saturate(n . L)
//   BUMP_DIFFUSE_SPECULAR  0 texture, 1 normal map: texture x saturate(n . L) x pixel c0
//                                                   + pixel c1 x saturate(n . H)^4, alpha 0
//   FAKE_BUMP_ENV          0 environment cube, 1 normal map, 3 texture:
//                          saturate(n . L) x pixel c0 x (pixel c6 x texture + (1 - pixel c6) x cube(R)),
//                          R the reflection of the eye direction about the vertex normal
//   BUMP_ENV               0 normal map, 3 environment cube: the cube at the reflection of
//                          the eye direction about the normal map's normal taken to the world
// The normalization cube maps some materials bind are not sampled.

#ifdef VERTEX_STAGE
layout(location = 2) out vec4 outTexCoord0;
layout(location = 3) out vec4 outVector1;
layout(location = 4) out vec4 outVector2;
layout(location = 5) out vec4 outVector3;
layout(location = 6) out vec4 outVector4;

void main()
{
    vec3 P = WorldPosition();
    vec3 N = normalize(RotateToWorld(inNormal));
    vec3 T = RotateToWorld(inTangent);
    vec3 B = RotateToWorld(inBinormal);
    gl_Position = ClipPosition();
    outTexCoord0 = vec4(inTexCoord0, 0.0, 1.0);
#ifdef BUMP_ENV
    // The frame and the eye direction in the world.
    outVector1 = vec4(T, 0.0);
    outVector2 = vec4(B, 0.0);
    outVector3 = vec4(N, 0.0);
    outVector4 = vec4(P - c[16].xyz, 0.0);
#else
    T *= c[42].w;
    B *= c[42].w;
    vec3 L = normalize(c[21].xyz - P);
    vec3 H = normalize(L + normalize(c[16].xyz - P));
    outVector1 = vec4(dot(L, T), dot(L, B), dot(L, N), 0.0);
    outVector2 = vec4(dot(H, T), dot(H, B), dot(H, N), 0.0);
    outVector3 = vec4(reflect(P - c[16].xyz, N), 0.0);
    outVector4 = vec4(0.0);
#endif
}
#endif

#ifdef PIXEL_STAGE
layout(location = 2) in vec4 inTexCoord0;
layout(location = 3) in vec4 inVector1;
layout(location = 4) in vec4 inVector2;
layout(location = 5) in vec4 inVector3;
layout(location = 6) in vec4 inVector4;
layout(location = 0) out vec4 outColor;

#if defined(BUMP_DIFFUSE) || defined(BUMP_DIFFUSE_SPECULAR)
layout(binding = 0) uniform sampler2D diffuseMap;
layout(binding = 1) uniform sampler2D normalMap;
#elif defined(FAKE_BUMP_ENV)
layout(binding = 0) uniform samplerCube environmentMap;
layout(binding = 1) uniform sampler2D normalMap;
layout(binding = 3) uniform sampler2D diffuseMap;
#else
layout(binding = 0) uniform sampler2D normalMap;
#endif
#ifdef BUMP_ENV
layout(binding = 3) uniform samplerCube environmentMap;
#endif

void main()
{
    vec2 uv = inTexCoord0.xy;
    vec3 n = normalize(texture(normalMap, uv).xyz * 2.0 - 1.0);
#ifdef BUMP_ENV
    vec3 worldNormal = normalize(inVector1.xyz * n.x + inVector2.xyz * n.y + inVector3.xyz * n.z);
    outColor = texture(environmentMap, reflect(normalize(inVector4.xyz), worldNormal));
#else
    float lambert = Saturate(dot(n, normalize(inVector1.xyz)));
    float highlight = Saturate(dot(n, normalize(inVector2.xyz)));
#if defined(BUMP_PLAIN)
    outColor = vec4(lambert);
#elif defined(BUMP_DIFFUSE)
    outColor = Saturate(vec4(texture(diffuseMap, uv).rgb * c[0].rgb * lambert, 0.0));
#elif defined(BUMP_SPECULAR)
    outColor = Saturate(c[1] * pow(highlight, 8.0) * lambert);
#elif defined(BUMP_DIFFUSE_SPECULAR)
    outColor = Saturate(vec4(texture(diffuseMap, uv).rgb * lambert * c[0].rgb + c[1].rgb * pow(highlight, 4.0), 0.0));
#elif defined(FAKE_BUMP_ENV)
    vec4 surface = c[6] * texture(diffuseMap, uv) + (1.0 - c[6]) * texture(environmentMap, inVector3.xyz);
    outColor = Saturate(lambert * c[0] * surface);
#endif
#endif
}
#endif
