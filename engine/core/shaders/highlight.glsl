// The first light's highlight, worked out per pixel: the light direction
// mirrored about the normal, compared with the direction to the eye (c16),
// raised to the power in pixel constant c5.x and tinted by pixel constant c1.

#ifdef VERTEX_STAGE
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outToLight;
layout(location = 5) out vec4 outToEye;

void main()
{
    vec3 P = WorldPosition();
    gl_Position = ClipPosition();
    outNormal = vec4(NormalToWorld(inNormal), 0.0);
    outToLight = vec4(c[21].xyz - P, 0.0);
    outToEye = vec4(c[16].xyz - P, 0.0);
}
#endif

#ifdef PIXEL_STAGE
layout(location = 3) in vec4 inNormal;
layout(location = 4) in vec4 inToLight;
layout(location = 5) in vec4 inToEye;
layout(location = 0) out vec4 outColor;

void main()
{
    vec3 N = normalize(inNormal.xyz), L = normalize(inToLight.xyz);
    vec3 r = 2.0 * dot(N, L) * N - L;
    outColor = Saturate(min(c[1] * pow(Saturate(dot(r, normalize(inToEye.xyz))), c[5].x), vec4(1.0)));
}
#endif
