// Shared by every built-in program. Each program is "#version", its stage
// (VERTEX_STAGE or PIXEL_STAGE), its variant's #defines, this file, then its
// family. Registers follow the render queue's table: c0-c3 world x view x
// projection and c4-c7 world, both transposed; c8-c10 the inverse world.
// Vectors reach the pixel stage signed; colours leave saturated.

vec4 Saturate(vec4 v) { return clamp(v, 0.0, 1.0); }
float Saturate(float v) { return clamp(v, 0.0, 1.0); }

#ifdef VERTEX_STAGE
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inBlendWeight;
layout(location = 2) in vec4 inBlendIndices;
layout(location = 3) in vec3 inNormal;
layout(location = 7) in vec3 inTangent;
layout(location = 8) in vec3 inBinormal;
layout(location = 9) in vec2 inTexCoord0;

vec4 ObjectPosition() { return vec4(inPosition.xyz, 1.0); }
// Position x c[first]..c[first + 3] (a transposed matrix).
vec4 Transform4(vec4 p, int first) { return vec4(dot(p, c[first]), dot(p, c[first + 1]), dot(p, c[first + 2]), dot(p, c[first + 3])); }
vec4 ClipPosition() { return Transform4(ObjectPosition(), 0); }
vec3 WorldPosition() { return Transform4(ObjectPosition(), 4).xyz; }
// By the world's rotation (c4-c6).
vec3 RotateToWorld(vec3 v) { return vec3(dot(v, c[4].xyz), dot(v, c[5].xyz), dot(v, c[6].xyz)); }
// By the inverse world (c8-c10): a normal under any world matrix.
vec3 NormalToWorld(vec3 n) { return vec3(dot(n, c[8].xyz), dot(n, c[9].xyz), dot(n, c[10].xyz)); }
#endif
