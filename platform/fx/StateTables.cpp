// Names of the states a pass or sampler_state block may assign, and of their
// values, with the Direct3D numbers the device layer uses.
#include "platform/fx/EffectParser.h"
#include "platform/fx/TextCompare.h"

#include <cctype>
#include <cstring>
#include <string>

namespace fendrel::fx {

namespace {

// Each enumerator names one group of symbolic values in kValues. A state's row in kStates picks
// the group its assigned names are looked up in. None marks states that take only numbers or
// expressions: LookUpStateValue returns false for them without searching kValues.
enum class Values { None, Bool, ZEnable, Fill, Shade, Blend, Cull, Cmp, StencilOp, Fog, BlendOp, MaterialSource,
                    VertexBlend, ColorWrite, TextureOp, TextureArg, TexTransform, TexCoordIndex, Address, Filter,
                    Wrap, PatchEdge, DegreeType, LightType, FVF };

// One assignable name. kind groups the state (render, texture-stage, sampler, light, material,
// transform, object and so on). state is the number that goes with it inside that kind: a
// LightField or MaterialField value for lights and materials, a plain number otherwise. values
// selects the name group for symbolic values.
struct StateName {
    const char* name;
    StateKind kind;
    uint32_t state;
    Values values;
    // Handed out by LookUpState. It is true for states whose value is a float (FogStart,
    // DepthBias, LightRange, MaterialPower) and false for integer, enumerated and bitmask states.
    bool isFloat;
};

// Searched two ways. By name, case-insensitively, stopping at the first match, so a name must be
// unique across all kinds, because a pass or sampler_state block gives only the name. By kind and
// state number in LookUpStateValue, which takes the values group of the last matching row. A kind
// and number pair must therefore belong to one row, or to rows that agree on their group. Example:
// "ZFunc" gives Render, 23 and the Cmp group, in which "LESSEQUAL" resolves to 4.
const StateName kStates[] = {
    {"ZEnable", StateKind::Render, 7, Values::ZEnable, false},
    {"FillMode", StateKind::Render, 8, Values::Fill, false},
    {"ShadeMode", StateKind::Render, 9, Values::Shade, false},
    {"ZWriteEnable", StateKind::Render, 14, Values::Bool, false},
    {"AlphaTestEnable", StateKind::Render, 15, Values::Bool, false},
    {"LastPixel", StateKind::Render, 16, Values::Bool, false},
    {"SrcBlend", StateKind::Render, 19, Values::Blend, false},
    {"DestBlend", StateKind::Render, 20, Values::Blend, false},
    {"CullMode", StateKind::Render, 22, Values::Cull, false},
    {"ZFunc", StateKind::Render, 23, Values::Cmp, false},
    {"AlphaRef", StateKind::Render, 24, Values::None, false},
    {"AlphaFunc", StateKind::Render, 25, Values::Cmp, false},
    {"DitherEnable", StateKind::Render, 26, Values::Bool, false},
    {"AlphaBlendEnable", StateKind::Render, 27, Values::Bool, false},
    {"FogEnable", StateKind::Render, 28, Values::Bool, false},
    {"SpecularEnable", StateKind::Render, 29, Values::Bool, false},
    {"FogColor", StateKind::Render, 34, Values::None, false},
    {"FogTableMode", StateKind::Render, 35, Values::Fog, false},
    {"FogStart", StateKind::Render, 36, Values::None, true},
    {"FogEnd", StateKind::Render, 37, Values::None, true},
    {"FogDensity", StateKind::Render, 38, Values::None, true},
    {"RangeFogEnable", StateKind::Render, 48, Values::Bool, false},
    {"StencilEnable", StateKind::Render, 52, Values::Bool, false},
    {"StencilFail", StateKind::Render, 53, Values::StencilOp, false},
    {"StencilZFail", StateKind::Render, 54, Values::StencilOp, false},
    {"StencilPass", StateKind::Render, 55, Values::StencilOp, false},
    {"StencilFunc", StateKind::Render, 56, Values::Cmp, false},
    {"StencilRef", StateKind::Render, 57, Values::None, false},
    {"StencilMask", StateKind::Render, 58, Values::None, false},
    {"StencilWriteMask", StateKind::Render, 59, Values::None, false},
    {"TextureFactor", StateKind::Render, 60, Values::None, false},
    {"Wrap0", StateKind::Render, 128, Values::Wrap, false},
    {"Wrap1", StateKind::Render, 129, Values::Wrap, false},
    {"Wrap2", StateKind::Render, 130, Values::Wrap, false},
    {"Wrap3", StateKind::Render, 131, Values::Wrap, false},
    {"Wrap4", StateKind::Render, 132, Values::Wrap, false},
    {"Wrap5", StateKind::Render, 133, Values::Wrap, false},
    {"Wrap6", StateKind::Render, 134, Values::Wrap, false},
    {"Wrap7", StateKind::Render, 135, Values::Wrap, false},
    {"Clipping", StateKind::Render, 136, Values::Bool, false},
    {"Lighting", StateKind::Render, 137, Values::Bool, false},
    {"Ambient", StateKind::Render, 139, Values::None, false},
    {"FogVertexMode", StateKind::Render, 140, Values::Fog, false},
    {"ColorVertex", StateKind::Render, 141, Values::Bool, false},
    {"LocalViewer", StateKind::Render, 142, Values::Bool, false},
    {"NormalizeNormals", StateKind::Render, 143, Values::Bool, false},
    {"DiffuseMaterialSource", StateKind::Render, 145, Values::MaterialSource, false},
    {"SpecularMaterialSource", StateKind::Render, 146, Values::MaterialSource, false},
    {"AmbientMaterialSource", StateKind::Render, 147, Values::MaterialSource, false},
    {"EmissiveMaterialSource", StateKind::Render, 148, Values::MaterialSource, false},
    {"VertexBlend", StateKind::Render, 151, Values::VertexBlend, false},
    {"ClipPlaneEnable", StateKind::Render, 152, Values::None, false},
    {"PointSize", StateKind::Render, 154, Values::None, true},
    {"PointSize_Min", StateKind::Render, 155, Values::None, true},
    {"PointSpriteEnable", StateKind::Render, 156, Values::Bool, false},
    {"PointScaleEnable", StateKind::Render, 157, Values::Bool, false},
    {"PointScale_A", StateKind::Render, 158, Values::None, true},
    {"PointScale_B", StateKind::Render, 159, Values::None, true},
    {"PointScale_C", StateKind::Render, 160, Values::None, true},
    {"MultiSampleAntialias", StateKind::Render, 161, Values::Bool, false},
    {"MultiSampleMask", StateKind::Render, 162, Values::None, false},
    {"PatchEdgeStyle", StateKind::Render, 163, Values::PatchEdge, false},
    {"PointSize_Max", StateKind::Render, 166, Values::None, true},
    {"IndexedVertexBlendEnable", StateKind::Render, 167, Values::Bool, false},
    {"ColorWriteEnable", StateKind::Render, 168, Values::ColorWrite, false},
    {"TweenFactor", StateKind::Render, 170, Values::None, true},
    {"BlendOp", StateKind::Render, 171, Values::BlendOp, false},
    {"PositionDegree", StateKind::Render, 172, Values::DegreeType, false},
    {"NormalDegree", StateKind::Render, 173, Values::DegreeType, false},
    {"ScissorTestEnable", StateKind::Render, 174, Values::Bool, false},
    {"SlopeScaleDepthBias", StateKind::Render, 175, Values::None, true},
    {"AntialiasedLineEnable", StateKind::Render, 176, Values::Bool, false},
    {"MinTessellationLevel", StateKind::Render, 178, Values::None, true},
    {"MaxTessellationLevel", StateKind::Render, 179, Values::None, true},
    {"AdaptiveTess_X", StateKind::Render, 180, Values::None, true},
    {"AdaptiveTess_Y", StateKind::Render, 181, Values::None, true},
    {"AdaptiveTess_Z", StateKind::Render, 182, Values::None, true},
    {"AdaptiveTess_W", StateKind::Render, 183, Values::None, true},
    {"EnableAdaptiveTessellation", StateKind::Render, 184, Values::Bool, false},
    {"TwoSidedStencilMode", StateKind::Render, 185, Values::Bool, false},
    {"CCW_StencilFail", StateKind::Render, 186, Values::StencilOp, false},
    {"CCW_StencilZFail", StateKind::Render, 187, Values::StencilOp, false},
    {"CCW_StencilPass", StateKind::Render, 188, Values::StencilOp, false},
    {"CCW_StencilFunc", StateKind::Render, 189, Values::Cmp, false},
    {"ColorWriteEnable1", StateKind::Render, 190, Values::ColorWrite, false},
    {"ColorWriteEnable2", StateKind::Render, 191, Values::ColorWrite, false},
    {"ColorWriteEnable3", StateKind::Render, 192, Values::ColorWrite, false},
    {"BlendFactor", StateKind::Render, 193, Values::None, false},
    {"SRGBWriteEnable", StateKind::Render, 194, Values::Bool, false},
    {"DepthBias", StateKind::Render, 195, Values::None, true},
    {"Wrap8", StateKind::Render, 198, Values::Wrap, false},
    {"Wrap9", StateKind::Render, 199, Values::Wrap, false},
    {"Wrap10", StateKind::Render, 200, Values::Wrap, false},
    {"Wrap11", StateKind::Render, 201, Values::Wrap, false},
    {"Wrap12", StateKind::Render, 202, Values::Wrap, false},
    {"Wrap13", StateKind::Render, 203, Values::Wrap, false},
    {"Wrap14", StateKind::Render, 204, Values::Wrap, false},
    {"Wrap15", StateKind::Render, 205, Values::Wrap, false},
    {"SeparateAlphaBlendEnable", StateKind::Render, 206, Values::Bool, false},
    {"SrcBlendAlpha", StateKind::Render, 207, Values::Blend, false},
    {"DestBlendAlpha", StateKind::Render, 208, Values::Blend, false},
    {"BlendOpAlpha", StateKind::Render, 209, Values::BlendOp, false},
    // Texture-stage states.
    {"ColorOp", StateKind::TextureStage, 1, Values::TextureOp, false},
    {"ColorArg1", StateKind::TextureStage, 2, Values::TextureArg, false},
    {"ColorArg2", StateKind::TextureStage, 3, Values::TextureArg, false},
    {"AlphaOp", StateKind::TextureStage, 4, Values::TextureOp, false},
    {"AlphaArg1", StateKind::TextureStage, 5, Values::TextureArg, false},
    {"AlphaArg2", StateKind::TextureStage, 6, Values::TextureArg, false},
    {"BumpEnvMat00", StateKind::TextureStage, 7, Values::None, true},
    {"BumpEnvMat01", StateKind::TextureStage, 8, Values::None, true},
    {"BumpEnvMat10", StateKind::TextureStage, 9, Values::None, true},
    {"BumpEnvMat11", StateKind::TextureStage, 10, Values::None, true},
    {"TexCoordIndex", StateKind::TextureStage, 11, Values::TexCoordIndex, false},
    {"BumpEnvLScale", StateKind::TextureStage, 22, Values::None, true},
    {"BumpEnvLOffset", StateKind::TextureStage, 23, Values::None, true},
    {"TextureTransformFlags", StateKind::TextureStage, 24, Values::TexTransform, false},
    {"ColorArg0", StateKind::TextureStage, 26, Values::TextureArg, false},
    {"AlphaArg0", StateKind::TextureStage, 27, Values::TextureArg, false},
    {"ResultArg", StateKind::TextureStage, 28, Values::TextureArg, false},
    {"Constant", StateKind::TextureStage, 32, Values::None, false},
    // Sampler states.
    {"AddressU", StateKind::Sampler, 1, Values::Address, false},
    {"AddressV", StateKind::Sampler, 2, Values::Address, false},
    {"AddressW", StateKind::Sampler, 3, Values::Address, false},
    {"BorderColor", StateKind::Sampler, 4, Values::None, false},
    {"MagFilter", StateKind::Sampler, 5, Values::Filter, false},
    {"MinFilter", StateKind::Sampler, 6, Values::Filter, false},
    {"MipFilter", StateKind::Sampler, 7, Values::Filter, false},
    {"MipMapLodBias", StateKind::Sampler, 8, Values::None, true},
    {"MaxMipLevel", StateKind::Sampler, 9, Values::None, false},
    {"MaxAnisotropy", StateKind::Sampler, 10, Values::None, false},
    {"SRGBTexture", StateKind::Sampler, 11, Values::Bool, false},
    {"ElementIndex", StateKind::Sampler, 12, Values::None, false},
    {"DMapOffset", StateKind::Sampler, 13, Values::None, false},
    // Objects.
    {"Texture", StateKind::Texture, 0, Values::None, false},
    {"Sampler", StateKind::SamplerObject, 0, Values::None, false},
    {"VertexShader", StateKind::VertexShader, 0, Values::None, false},
    {"PixelShader", StateKind::PixelShader, 0, Values::None, false},
    // Fixed-function lights, material and transforms. The world and texture
    // transforms add the index to the number given here.
    {"LightType", StateKind::Light, LightField::Type, Values::LightType, false},
    {"LightDiffuse", StateKind::Light, LightField::Diffuse, Values::None, false},
    {"LightSpecular", StateKind::Light, LightField::Specular, Values::None, false},
    {"LightAmbient", StateKind::Light, LightField::Ambient, Values::None, false},
    {"LightPosition", StateKind::Light, LightField::Position, Values::None, false},
    {"LightDirection", StateKind::Light, LightField::Direction, Values::None, false},
    {"LightRange", StateKind::Light, LightField::Range, Values::None, true},
    {"LightFalloff", StateKind::Light, LightField::Falloff, Values::None, true},
    {"LightAttenuation0", StateKind::Light, LightField::Attenuation0, Values::None, true},
    {"LightAttenuation1", StateKind::Light, LightField::Attenuation1, Values::None, true},
    {"LightAttenuation2", StateKind::Light, LightField::Attenuation2, Values::None, true},
    {"LightTheta", StateKind::Light, LightField::Theta, Values::None, true},
    {"LightPhi", StateKind::Light, LightField::Phi, Values::None, true},
    {"LightEnable", StateKind::LightEnable, 0, Values::Bool, false},
    {"MaterialDiffuse", StateKind::Material, MaterialField::Diffuse, Values::None, false},
    {"MaterialAmbient", StateKind::Material, MaterialField::Ambient, Values::None, false},
    {"MaterialSpecular", StateKind::Material, MaterialField::Specular, Values::None, false},
    {"MaterialEmissive", StateKind::Material, MaterialField::Emissive, Values::None, false},
    {"MaterialPower", StateKind::Material, MaterialField::Power, Values::None, true},
    {"WorldTransform", StateKind::Transform, 256, Values::None, false},
    {"ViewTransform", StateKind::Transform, 2, Values::None, false},
    {"ProjectionTransform", StateKind::Transform, 3, Values::None, false},
    {"TextureTransform", StateKind::Transform, 16, Values::None, false},
    {"FVF", StateKind::FVF, 0, Values::FVF, false},
    {"NPatchMode", StateKind::NPatchMode, 0, Values::None, true},
    // Accepted so such effects load, not applied.
    {"ClipPlane", StateKind::Ignored, 0, Values::None, false},
    {"VertexShaderConstant", StateKind::Ignored, 0, Values::None, false},
    {"VertexShaderConstantF", StateKind::Ignored, 0, Values::None, false},
    {"PixelShaderConstant", StateKind::Ignored, 0, Values::None, false},
    {"PixelShaderConstantF", StateKind::Ignored, 0, Values::None, false},
};

// One symbolic value. set ties the name to the Values group of the states that accept it, so the
// same name can carry different numbers in different groups. "ZERO" is 1 for Blend and 2 for
// StencilOp, and "NONE" is 1 for Cull but 0 for Fog and Filter.
struct ValueName {
    Values set;
    const char* name;
    uint32_t value;
};

// Searched linearly for the first row whose group matches and whose name matches without regard to
// case. Within one group the names are distinct, but two names may share a number: Wrap's "U" and
// "COORD_0" are both 1. Bitmask groups (ColorWrite, Wrap, the TextureArg modifiers, FVF) list
// single flags, and a lookup returns one flag's number.
const ValueName kValues[] = {
    {Values::Bool, "TRUE", 1}, {Values::Bool, "FALSE", 0},
    {Values::ZEnable, "TRUE", 1}, {Values::ZEnable, "FALSE", 0}, {Values::ZEnable, "USEW", 2},
    {Values::Fill, "POINT", 1}, {Values::Fill, "WIREFRAME", 2}, {Values::Fill, "SOLID", 3},
    {Values::Shade, "FLAT", 1}, {Values::Shade, "GOURAUD", 2}, {Values::Shade, "PHONG", 3},
    {Values::Blend, "ZERO", 1}, {Values::Blend, "ONE", 2}, {Values::Blend, "SRCCOLOR", 3},
    {Values::Blend, "INVSRCCOLOR", 4}, {Values::Blend, "SRCALPHA", 5}, {Values::Blend, "INVSRCALPHA", 6},
    {Values::Blend, "DESTALPHA", 7}, {Values::Blend, "INVDESTALPHA", 8}, {Values::Blend, "DESTCOLOR", 9},
    {Values::Blend, "INVDESTCOLOR", 10}, {Values::Blend, "SRCALPHASAT", 11}, {Values::Blend, "BOTHSRCALPHA", 12},
    {Values::Blend, "BOTHINVSRCALPHA", 13}, {Values::Blend, "BLENDFACTOR", 14},
    {Values::Blend, "INVBLENDFACTOR", 15},
    {Values::Cull, "NONE", 1}, {Values::Cull, "CW", 2}, {Values::Cull, "CCW", 3},
    {Values::Cmp, "NEVER", 1}, {Values::Cmp, "LESS", 2}, {Values::Cmp, "EQUAL", 3}, {Values::Cmp, "LESSEQUAL", 4},
    {Values::Cmp, "GREATER", 5}, {Values::Cmp, "NOTEQUAL", 6}, {Values::Cmp, "GREATEREQUAL", 7},
    {Values::Cmp, "ALWAYS", 8},
    {Values::StencilOp, "KEEP", 1}, {Values::StencilOp, "ZERO", 2}, {Values::StencilOp, "REPLACE", 3},
    {Values::StencilOp, "INCRSAT", 4}, {Values::StencilOp, "DECRSAT", 5}, {Values::StencilOp, "INVERT", 6},
    {Values::StencilOp, "INCR", 7}, {Values::StencilOp, "DECR", 8},
    {Values::Fog, "NONE", 0}, {Values::Fog, "EXP", 1}, {Values::Fog, "EXP2", 2}, {Values::Fog, "LINEAR", 3},
    {Values::BlendOp, "ADD", 1}, {Values::BlendOp, "SUBTRACT", 2}, {Values::BlendOp, "REVSUBTRACT", 3},
    {Values::BlendOp, "MIN", 4}, {Values::BlendOp, "MAX", 5},
    {Values::MaterialSource, "MATERIAL", 0}, {Values::MaterialSource, "COLOR1", 1},
    {Values::MaterialSource, "COLOR2", 2},
    {Values::VertexBlend, "DISABLE", 0}, {Values::VertexBlend, "1WEIGHTS", 1}, {Values::VertexBlend, "2WEIGHTS", 2},
    {Values::VertexBlend, "3WEIGHTS", 3}, {Values::VertexBlend, "TWEENING", 255},
    {Values::VertexBlend, "0WEIGHTS", 256},
    {Values::ColorWrite, "RED", 1}, {Values::ColorWrite, "GREEN", 2}, {Values::ColorWrite, "BLUE", 4},
    {Values::ColorWrite, "ALPHA", 8},
    {Values::TextureOp, "DISABLE", 1}, {Values::TextureOp, "SELECTARG1", 2}, {Values::TextureOp, "SELECTARG2", 3},
    {Values::TextureOp, "MODULATE", 4}, {Values::TextureOp, "MODULATE2X", 5}, {Values::TextureOp, "MODULATE4X", 6},
    {Values::TextureOp, "ADD", 7}, {Values::TextureOp, "ADDSIGNED", 8}, {Values::TextureOp, "ADDSIGNED2X", 9},
    {Values::TextureOp, "SUBTRACT", 10}, {Values::TextureOp, "ADDSMOOTH", 11},
    {Values::TextureOp, "BLENDDIFFUSEALPHA", 12}, {Values::TextureOp, "BLENDTEXTUREALPHA", 13},
    {Values::TextureOp, "BLENDFACTORALPHA", 14}, {Values::TextureOp, "BLENDTEXTUREALPHAPM", 15},
    {Values::TextureOp, "BLENDCURRENTALPHA", 16}, {Values::TextureOp, "PREMODULATE", 17},
    {Values::TextureOp, "MODULATEALPHA_ADDCOLOR", 18}, {Values::TextureOp, "MODULATECOLOR_ADDALPHA", 19},
    {Values::TextureOp, "MODULATEINVALPHA_ADDCOLOR", 20}, {Values::TextureOp, "MODULATEINVCOLOR_ADDALPHA", 21},
    {Values::TextureOp, "BUMPENVMAP", 22}, {Values::TextureOp, "BUMPENVMAPLUMINANCE", 23},
    {Values::TextureOp, "DOTPRODUCT3", 24}, {Values::TextureOp, "MULTIPLYADD", 25}, {Values::TextureOp, "LERP", 26},
    {Values::TextureArg, "DIFFUSE", 0}, {Values::TextureArg, "CURRENT", 1}, {Values::TextureArg, "TEXTURE", 2},
    {Values::TextureArg, "TFACTOR", 3}, {Values::TextureArg, "SPECULAR", 4}, {Values::TextureArg, "TEMP", 5},
    {Values::TextureArg, "CONSTANT", 6}, {Values::TextureArg, "COMPLEMENT", 0x10},
    {Values::TextureArg, "ALPHAREPLICATE", 0x20},
    {Values::TexTransform, "DISABLE", 0}, {Values::TexTransform, "COUNT1", 1}, {Values::TexTransform, "COUNT2", 2},
    {Values::TexTransform, "COUNT3", 3}, {Values::TexTransform, "COUNT4", 4},
    {Values::TexTransform, "PROJECTED", 256},
    {Values::TexCoordIndex, "PASSTHRU", 0}, {Values::TexCoordIndex, "CAMERASPACENORMAL", 0x10000},
    {Values::TexCoordIndex, "CAMERASPACEPOSITION", 0x20000},
    {Values::TexCoordIndex, "CAMERASPACEREFLECTIONVECTOR", 0x30000},
    {Values::TexCoordIndex, "SPHEREMAP", 0x40000},
    {Values::Address, "WRAP", 1}, {Values::Address, "MIRROR", 2}, {Values::Address, "CLAMP", 3},
    {Values::Address, "BORDER", 4}, {Values::Address, "MIRRORONCE", 5},
    {Values::Filter, "NONE", 0}, {Values::Filter, "POINT", 1}, {Values::Filter, "LINEAR", 2},
    {Values::Filter, "ANISOTROPIC", 3}, {Values::Filter, "PYRAMIDALQUAD", 6},
    {Values::Filter, "GAUSSIANQUAD", 7},
    {Values::Wrap, "U", 1}, {Values::Wrap, "V", 2}, {Values::Wrap, "W", 4}, {Values::Wrap, "COORD_0", 1},
    {Values::Wrap, "COORD_1", 2}, {Values::Wrap, "COORD_2", 4}, {Values::Wrap, "COORD_3", 8},
    {Values::PatchEdge, "DISCRETE", 0}, {Values::PatchEdge, "CONTINUOUS", 1},
    {Values::DegreeType, "LINEAR", 1}, {Values::DegreeType, "QUADRATIC", 2}, {Values::DegreeType, "CUBIC", 3},
    {Values::DegreeType, "QUINTIC", 5},
    {Values::LightType, "POINT", 1}, {Values::LightType, "SPOT", 2}, {Values::LightType, "DIRECTIONAL", 3},
    {Values::FVF, "XYZ", 0x002}, {Values::FVF, "XYZRHW", 0x004}, {Values::FVF, "XYZB1", 0x006},
    {Values::FVF, "XYZB2", 0x008}, {Values::FVF, "XYZB3", 0x00A}, {Values::FVF, "XYZB4", 0x00C},
    {Values::FVF, "XYZB5", 0x00E}, {Values::FVF, "XYZW", 0x4002}, {Values::FVF, "NORMAL", 0x010},
    {Values::FVF, "PSIZE", 0x020}, {Values::FVF, "DIFFUSE", 0x040}, {Values::FVF, "SPECULAR", 0x080},
    {Values::FVF, "TEX0", 0x000}, {Values::FVF, "TEX1", 0x100}, {Values::FVF, "TEX2", 0x200},
    {Values::FVF, "TEX3", 0x300}, {Values::FVF, "TEX4", 0x400}, {Values::FVF, "TEX5", 0x500},
    {Values::FVF, "TEX6", 0x600}, {Values::FVF, "TEX7", 0x700}, {Values::FVF, "TEX8", 0x800},
};

// Linear, case-insensitive scan returning a pointer into the static table, valid for the whole
// run, or null when no row has the name. Example: "zenable", "ZENABLE" and "ZEnable" all find the
// ZEnable row.
const StateName* findState(const std::string& name)
{
    for (const StateName& s : kStates)
        if (EqualNoCase(name, s.name))
            return &s;
    // An unknown name is reported to the caller as null rather than as a default row.
    return nullptr;
}

} // namespace

// Copies kind, state number and isFloat from the named row and returns true. On an unknown name it
// returns false and writes none of the three outputs, so they keep whatever the caller had in
// them. Example: "MaterialPower" gives kind Material, state MaterialField::Power and isFloat true.
// "ClipPlane" succeeds with kind Ignored, so the caller can accept the assignment and drop it.
bool LookUpState(const std::string& name, StateKind& kind, uint32_t& state, bool& isFloat)
{
    const StateName* s = findState(name);
    if (!s)
        return false;
    kind = s->kind;
    state = s->state;
    isFloat = s->isFloat;
    return true;
}

// Number of floats the value of a light, material or transform state holds, or 0 where the value
// is a single number. Every render, texture-stage, sampler and object state gives 0.
uint32_t StateFloatCount(StateKind kind, uint32_t state)
{
    switch (kind) {
    case StateKind::Light:
        // The range test takes every LightField value numerically from Diffuse to Direction
        // inclusive as 4 floats. Type, Range, Falloff, the attenuations, Theta and Phi give 0,
        // provided they lie outside that range. Reordering LightField changes which fields count
        // as vectors.
        return state >= LightField::Diffuse && state <= LightField::Direction ? 4 : 0;
    case StateKind::Material:
        // Diffuse, ambient, specular and emissive colours are 4 floats; Power is a single float,
        // so it gives 0.
        return state == MaterialField::Power ? 0 : 4;
    case StateKind::Transform:
        // Every transform (world, view, projection or texture, whatever index was added to the
        // number) is a 4x4 matrix of 16 floats.
        return 16;
    default:
        return 0;
    }
}

// Resolves a symbolic value assigned to a state in two steps. It finds the values group from the
// state's kind and number, then looks the name up in kValues within that group. It returns false,
// leaving value untouched, when the state has no group, when kind is Ignored, or when the name is
// not in the group. Example: Render state 19 is SrcBlend with the Blend group. "d3dblend_srcalpha"
// loses its prefix to become "srcalpha", matches "SRCALPHA" and yields 5.
bool LookUpStateValue(StateKind kind, uint32_t state, const std::string& rawName, uint32_t& value)
{
    Values set = Values::None;
    // Scans every row instead of stopping at the first match. Ignored rows are left out, since all
    // of them share number 0 and none takes symbolic values.
    for (const StateName& s : kStates)
        if (s.kind == kind && s.state == state && kind != StateKind::Ignored)
            set = s.values;
    // Reached both for a state whose values are numbers only (AlphaRef, StencilMask) and for a
    // kind and number that match no row.
    if (set == Values::None)
        return false;
    std::string name = rawName;
    // Accept the Direct3D spelling with its prefix ("D3DBLEND_SRCALPHA").
    if (name.size() > 3 && (name[0] == 'D' || name[0] == 'd') && (name[1] == '3') &&
        (name[2] == 'D' || name[2] == 'd')) {
        size_t u = name.find('_');
        if (u != std::string::npos)
            name = name.substr(u + 1);
    }
    // Only the group found above is searched, so "LINEAR" resolves to 3 for a fog state, 2 for a
    // filter and 1 for a degree type.
    for (const ValueName& v : kValues)
        if (v.set == set && EqualNoCase(name, v.name)) {
            value = v.value;
            return true;
        }
    // The name is not in the state's group, for example "WRAP" given to a blend state.
    return false;
}

} // namespace fendrel::fx
