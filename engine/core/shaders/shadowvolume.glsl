// Shadow-volume extrusion, vertex only: the vertex moves along its normal by
// c52 and, when it faces away from the light c21, further away from the
// light by c44 (both per component; the caller loads them). Colour 0.4.

#ifdef VERTEX_STAGE
layout(location = 0) out vec4 outColor0;

void main()
{
    vec3 p = inPosition.xyz + inNormal * c[52].xyz;
    vec3 away = normalize(inPosition.xyz - c[21].xyz);
    if (dot(away, inNormal) > 0.0)
        p += away * c[44].xyz;
    gl_Position = Transform4(vec4(p, 1.0), 0);
    outColor0 = vec4(0.4);
}
#endif
