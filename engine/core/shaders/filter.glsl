// Screen filters over the source on stage 0, drawn on the processor quad with
// position x c4-c7 (the projection as the Core stores it). Tap k samples at
// the texture coordinate + c(k); with EIGHT_TAPS taps 4..7 at + 2 x c(k - 4).
//   FILTER_BLUR   colour = sum of pixel c(k) x tap k
//   FILTER_GLARE  colour = sum of pixel c(k) x (tap k - pixel c4)
//   EIGHT_TAPS    colour = sum of (tap k - pixel c4) x weight k, weights pixel
//                 c0..c3 for taps 0..3 and pixel c5.x..c5.w for taps 4..7

#ifdef EIGHT_TAPS
#define TAP_COUNT 8
#else
#define TAP_COUNT 4
#endif

#ifdef VERTEX_STAGE
layout(location = 2) out vec4 outTap[TAP_COUNT];

void main()
{
    gl_Position = Transform4(ObjectPosition(), 4);
    for (int k = 0; k < 4; ++k) {
        outTap[k] = vec4(inTexCoord0 + c[k].xy, 0.0, 1.0);
#ifdef EIGHT_TAPS
        outTap[k + 4] = vec4(inTexCoord0 + 2.0 * c[k].xy, 0.0, 1.0);
#endif
    }
}
#endif

#ifdef PIXEL_STAGE
layout(binding = 0) uniform sampler2D source;
layout(location = 2) in vec4 inTap[TAP_COUNT];
layout(location = 0) out vec4 outColor;

void main()
{
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        vec4 tap = texture(source, inTap[k].xy);
#if defined(FILTER_BLUR)
        sum += c[k] * tap;
#else
        sum += c[k] * (tap - c[4]);
#endif
#ifdef EIGHT_TAPS
        sum += (texture(source, inTap[k + 4].xy) - c[4]) * c[5][k];
#endif
    }
    outColor = Saturate(sum);
}
#endif
