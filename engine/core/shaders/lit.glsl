// Per-vertex diffuse lighting over the lights c21.., feeding the fixed-
// function stages: "amb_diffuse" (the i0 loop), LIGHT_COUNT 1..5, NO_TEXCOORD,
// SKINNED (two bones of the palette at c64, view x projection in c56-c59),
// and ALPHAMAP (no ambient sum; with its pixel program, which NO_TEX_COLOR
// gives the ambient colour pixel c4 instead of a texture's colour).
//   colour = (sum of max(N . L_k, 0) x c(36 + k)) x c19 + c41 [+ (sum of c(26 + k)) x c17]

#ifdef VERTEX_STAGE
layout(location = 0) out vec4 outColor0;
#ifndef NO_TEXCOORD
layout(location = 2) out vec4 outTexCoord0;
#endif

void main()
{
#ifdef SKINNED
    // Influence k's bone occupies c(64 + 4 index) .. +2 (its matrix transposed).
    int base0 = int(inBlendIndices.x) * 4 + 64, base1 = int(inBlendIndices.y) * 4 + 64;
    vec4 pos = ObjectPosition();
    float w0 = inBlendWeight.x;
    vec3 P = w0 * Transform4(pos, base0).xyz + (1.0 - w0) * Transform4(pos, base1).xyz;
    vec3 N = w0 * vec3(dot(inNormal, c[base0].xyz), dot(inNormal, c[base0 + 1].xyz), dot(inNormal, c[base0 + 2].xyz)) +
             (1.0 - w0) * vec3(dot(inNormal, c[base1].xyz), dot(inNormal, c[base1 + 1].xyz), dot(inNormal, c[base1 + 2].xyz));
    gl_Position = Transform4(vec4(P, 1.0), 56);
#else
    vec3 P = WorldPosition();
    vec3 N = NormalToWorld(inNormal);
    gl_Position = ClipPosition();
#endif
    N = normalize(N);
    vec4 diffuse = vec4(0.0), ambient = vec4(0.0);
#ifdef LIGHT_COUNT
    for (int k = 0; k < LIGHT_COUNT; ++k) {
#else
    // i0 = (count, start, step), as the render queue loads it.
    for (int n = 0, k = i[0].y; n < i[0].x; ++n, k += i[0].z) {
#endif
        vec3 L = normalize(c[21 + k].xyz - P);
        diffuse += max(dot(N, L), 0.0) * c[36 + k];
        ambient += c[26 + k];
    }
    vec4 color = diffuse * c[19] + c[41];
#ifndef ALPHAMAP
    color += ambient * c[17];
#endif
    outColor0 = Saturate(color);
#ifndef NO_TEXCOORD
    outTexCoord0 = vec4(inTexCoord0, 0.0, 1.0);
#endif
}
#endif

#if defined(PIXEL_STAGE) && defined(ALPHAMAP)
layout(binding = 0) uniform sampler2D alphaMap;
layout(location = 0) in vec4 inColor0;
layout(location = 2) in vec4 inTexCoord0;
layout(location = 0) out vec4 outColor;

void main()
{
    vec4 t = texture(alphaMap, inTexCoord0.xy);
    vec3 color = min(t.rgb * inColor0.rgb, vec3(1.0));
#ifdef NO_TEX_COLOR
    color += c[4].rgb;
#endif
    outColor = Saturate(vec4(color, t.a * c[9].w));
}
#endif
