// "ambient": the colour c17, flat.

#ifdef VERTEX_STAGE
layout(location = 0) out vec4 outColor0;

void main()
{
    gl_Position = ClipPosition();
    outColor0 = Saturate(c[17]);
}
#endif

#ifdef PIXEL_STAGE
layout(location = 0) in vec4 inColor0;
layout(location = 0) out vec4 outColor;

void main() { outColor = inColor0; }
#endif
