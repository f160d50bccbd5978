/*
 * Builds GLSL 4.50 source text that emulates the Direct3D fixed-function pipeline, and wraps
 * translated user shaders in shared declarations. GenerateFfVertexShader turns an FfVertexKey into
 * a vertex shader that transforms, lights, routes texture coordinates and sizes points, reading
 * every constant from the ff uniform array at FfVs offsets. GenerateFfPixelShader turns an
 * FfPixelKey into a pixel shader that runs the texture stages through Arg and Op into a running
 * current colour, then adds specular and applies the alpha test, with constants in fp. The vertex
 * outputs sit at location 0 and 1 for the colours and at 2 + stage for texture coordinates, which
 * are exactly the pixel inputs. For user shaders, ShaderPrelude goes before the translated body
 * and VertexShaderEpilogue after it, so that body's entry point must be named fendrel_user_main.
 */
#include "platform/gfx/FixedFunction.h"

#include "platform/gfx/Device.h"

#include <string>

namespace fendrel::gfx {
namespace {

std::string Num(uint32_t v) { return std::to_string(v); }

// The same gl_PerVertex block that ShaderPrelude adds when a user shader does not declare it.
const char* kVertexHeader = "#version 450 core\n"
                            "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n";

// A Direct3D colour argument as a GLSL expression.
std::string Arg(uint32_t arg, uint32_t stage, bool hasTexture, bool alpha)
{
    std::string base;
    switch (arg & TA::SelectMask) {
    case TA::Diffuse: base = "diffuse"; break;
    case TA::Current: base = "current"; break;
    // A stage without a texture reads its texture as opaque black, the same value Op uses for tex.
    case TA::Texture: base = hasTexture ? "t" + Num(stage) : "vec4(0.0, 0.0, 0.0, 1.0)"; break;
    case TA::TFactor: base = "tfactor"; break;
    case TA::Specular: base = "specular"; break;
    case TA::Temp: base = "temp"; break;
    // Unrecognised selectors read as white.
    default: base = "vec4(1.0)"; break;
    }
    // The complement is applied before alpha replication, so a combined argument yields (1 -
    // x).aaaa.
    if (arg & TA::Complement)
        base = "(vec4(1.0) - " + base + ")";
    // Replication is skipped for alpha arguments because their callers take only .a of the result.
    if ((arg & TA::AlphaReplicate) && !alpha)
        base = base + ".aaaa";
    return base;
}

// Result of a texture operation on vec4 arguments a0 (arg0), a1, a2.
std::string Op(uint32_t op, const std::string& a0, const std::string& a1, const std::string& a2, uint32_t stage,
               bool hasTexture)
{
    // Gives the texture-alpha blends the stage's own sample, or opaque black when the stage has no
    // texture.
    const std::string tex = hasTexture ? "t" + Num(stage) : "vec4(0.0, 0.0, 0.0, 1.0)";
    // Only MultiplyAdd and Lerp read a0. Every other operation uses a1 and a2.
    switch (op) {
    case TOP::SelectArg1: return a1;
    case TOP::SelectArg2: return a2;
    case TOP::Modulate: return a1 + " * " + a2;
    case TOP::Modulate2x: return "2.0 * " + a1 + " * " + a2;
    case TOP::Modulate4x: return "4.0 * " + a1 + " * " + a2;
    case TOP::Add: return a1 + " + " + a2;
    case TOP::AddSigned: return a1 + " + " + a2 + " - vec4(0.5)";
    case TOP::AddSigned2x: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case TOP::Subtract: return a1 + " - " + a2;
    case TOP::AddSmooth: return a1 + " + " + a2 + " * (vec4(1.0) - " + a1 + ")";
    // mix(a2, a1, f) is a1 * f + a2 * (1 - f), so a diffuse alpha of 1 selects a1 outright.
    case TOP::BlendDiffuseAlpha: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case TOP::BlendTextureAlpha: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case TOP::BlendFactorAlpha: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
    case TOP::BlendTextureAlphaPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case TOP::BlendCurrentAlpha: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case TOP::PreModulate: return a1;
    case TOP::ModulateAlphaAddColor: return a1 + " + " + a1 + ".a * " + a2;
    case TOP::ModulateColorAddAlpha: return a1 + " * " + a2 + " + " + a1 + ".a";
    case TOP::ModulateInvAlphaAddColor: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case TOP::ModulateInvColorAddAlpha: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a";
    // Both arguments are treated as signed vectors centred on 0.5, and the clamped result is
    // copied into all four channels. For two arguments of (1, 0.5, 0.5), the dot product is 0.25,
    // times 4 gives 1.
    case TOP::DotProduct3:
        return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - vec3(0.5), (" + a2 + ").rgb - vec3(0.5)), 0.0, 1.0))";
    case TOP::MultiplyAdd: return a0 + " + " + a1 + " * " + a2;
    case TOP::Lerp: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1; // bump mapping ops are not emulated
    }
}

} // namespace

// Uniform locations are packed back to back. With floatRegisters = 256, c takes locations 0 to
// 255, i starts at 256, and b starts at 256 + IntRegisters.
std::string RegisterDeclarations(uint32_t floatRegisters)
{
    const std::string i = std::to_string(floatRegisters), b = std::to_string(floatRegisters + IntRegisters);
    return "layout(location = 0) uniform vec4 c[" + i + "];\n" + "layout(location = " + i +
           ") uniform ivec4 i[" + std::to_string(IntRegisters) + "];\n" + "layout(location = " + b +
           ") uniform bool b[" + std::to_string(BoolRegisters) + "];\n";
}

// Vertex shaders get fendrel_half_pixel at the first location after the b array. declaresPerVertex
// avoids declaring gl_PerVertex twice.
std::string ShaderPrelude(bool vertex, bool declaresPerVertex)
{
    std::string s;
    if (vertex) {
        if (!declaresPerVertex)
            s += "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n";
        s += RegisterDeclarations(VertexFloatRegisters) + "layout(location = " +
             std::to_string(VertexFloatRegisters + IntRegisters + BoolRegisters) +
             ") uniform vec4 fendrel_half_pixel;\n";
    } else {
        s += RegisterDeclarations(PixelFloatRegisters);
    }
    return s;
}

// The half-pixel offset is scaled by w, so after the perspective divide it becomes a constant
// shift in normalised device coordinates.
std::string VertexShaderEpilogue()
{
    return "\nvoid main() {\n"
           "    fendrel_user_main();\n"
           "    gl_Position.xy += fendrel_half_pixel.xy * gl_Position.w;\n"
           "}\n";
}

std::string GenerateFfVertexShader(const FfVertexKey& k)
{
    // Bit n of inputMask means the attribute at location n is present, and the matching input is
    // declared only then.
    auto has = [&](uint32_t attrib) { return (k.inputMask >> attrib) & 1u; };
    std::string s = kVertexHeader;
    // The ff array starts at location 0 and holds every fixed-function constant at FfVs offsets.
    s += "layout(location = 0) uniform vec4 ff[" + Num(FfVs::Count) + "];\n";
    s += "layout(location = 0) in vec4 inPosition;\n";
    if (has(Attrib::Normal))
        s += "layout(location = 3) in vec3 inNormal;\n";
    if (has(Attrib::PSize))
        s += "layout(location = 4) in float inPSize;\n";
    if (has(Attrib::Color0))
        s += "layout(location = 5) in vec4 inColor0;\n";
    if (has(Attrib::Color1))
        s += "layout(location = 6) in vec4 inColor1;\n";
    // Texture coordinate sets 0 to 6 are read, each at location TexCoord0 + set.
    for (uint32_t t = 0; t < 7; ++t)
        if (has(Attrib::TexCoord0 + t))
            s += "layout(location = " + Num(Attrib::TexCoord0 + t) + ") in vec4 inTex" + Num(t) + ";\n";
    s += "layout(location = 0) out vec4 outColor0;\n"
         "layout(location = 1) out vec4 outColor1;\n";
    // Outputs are declared only for the key's stageCount, at locations 2 + stage, matching the
    // pixel shader's inputs.
    for (uint32_t st = 0; st < k.stageCount; ++st)
        s += "layout(location = " + Num(2 + st) + ") out vec4 outTex" + Num(st) + ";\n";
    // The mat4 constructor takes columns, so the four stored rows become columns. Multiplying by a
    // column vector then equals a row vector times the stored matrix.
    s += "mat4 rowsMatrix(int r) { return mat4(ff[r], ff[r + 1], ff[r + 2], ff[r + 3]); }\n";
    s += "void main() {\n";
    // Lighting needs a normal input and is never applied to pretransformed vertices.
    const bool lit = k.lighting && !k.pretransformed && has(Attrib::Normal);
    const bool needEye = !k.pretransformed;
    // With vp = (0, 0, 640, 480), the point x = 320, y = 0 maps to NDC x = 0 and y = 1, the top
    // edge. Multiplying by w keeps those NDC values after the divide while giving
    // perspective-correct interpolation.
    if (k.pretransformed) {
        // Screen-space vertices: x, y in pixels of the target, z depth, w = 1/w.
        s += "    vec4 vp = ff[" + Num(FfVs::Viewport) + "];\n"
             "    vec4 hp = ff[" + Num(FfVs::HalfPixel) + "];\n"
             "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
             "    vec3 ndc = vec3((inPosition.x - vp.x) / vp.z * 2.0 - 1.0,\n"
             "                    1.0 - (inPosition.y - vp.y) / vp.w * 2.0,\n"
             "                    hp.w != 0.0 ? (inPosition.z - hp.z) / hp.w : inPosition.z);\n"
             "    gl_Position = vec4(ndc * w, w);\n"
             "    vec3 eyePos = vec3(0.0);\n";
    } else {
        s += "    vec4 eye = rowsMatrix(" + Num(FfVs::WorldView) + ") * vec4(inPosition.xyz, 1.0);\n"
             "    vec3 eyePos = eye.xyz;\n"
             "    gl_Position = rowsMatrix(" + Num(FfVs::Projection) + ") * eye;\n";
    }
    (void)needEye;
    // The three normal-matrix rows become mat3 columns, the same transposed use as rowsMatrix.
    if (has(Attrib::Normal) && !k.pretransformed) {
        s += "    vec3 n = mat3(ff[" + Num(FfVs::NormalMatrix) + "].xyz, ff[" + Num(FfVs::NormalMatrix + 1) +
             "].xyz, ff[" + Num(FfVs::NormalMatrix + 2) + "].xyz) * inNormal;\n";
        // As Direct3D: transformed normals keep their length unless asked.
        if (k.normalizeNormals)
            s += "    n = dot(n, n) > 0.0 ? normalize(n) : n;\n";
    } else {
        s += "    vec3 n = vec3(0.0);\n";
    }
    // Missing vertex colours default to white diffuse and black specular.
    s += std::string("    vec4 vdiffuse = ") + (has(Attrib::Color0) ? "inColor0" : "vec4(1.0)") + ";\n";
    s += std::string("    vec4 vspecular = ") + (has(Attrib::Color1) ? "inColor1" : "vec4(0.0)") + ";\n";
    if (lit) {
        // With colorVertex, a material colour comes from Color1 or Color2 only if that vertex
        // colour exists. Otherwise the ff material constant is used.
        auto source = [&](uint8_t src, const char* material) -> std::string {
            if (k.colorVertex && src == MaterialSource::Color1 && has(Attrib::Color0))
                return "inColor0";
            if (k.colorVertex && src == MaterialSource::Color2 && has(Attrib::Color1))
                return "inColor1";
            return std::string("ff[") + material + "]";
        };
        s += "    vec4 cd = " + source(k.diffuseSource, Num(FfVs::MatDiffuse).c_str()) + ";\n";
        s += "    vec4 ca = " + source(k.ambientSource, Num(FfVs::MatAmbient).c_str()) + ";\n";
        s += "    vec4 cs = " + source(k.specularSource, Num(FfVs::MatSpecular).c_str()) + ";\n";
        s += "    vec4 ce = " + source(k.emissiveSource, Num(FfVs::MatEmissive).c_str()) + ";\n";
        s += "    vec3 sumDiffuse = vec3(0.0), sumAmbient = vec3(0.0), sumSpecular = vec3(0.0);\n";
        s += "    float power = ff[" + Num(FfVs::Point) + "].x;\n";
        s += std::string("    vec3 toEye = ") + (k.localViewer ? "normalize(-eyePos)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
        // Up to eight lights. A zero type skips the light entirely. Each light occupies
        // LightStride entries: b holds diffuse, b + 1 specular, b + 2 ambient, b + 3 position, b +
        // 4 direction, and b + 5 and b + 6 hold the parameters.
        for (uint32_t l = 0; l < 8; ++l) {
            if (!k.lightTypes[l])
                continue;
            const uint32_t b = FfVs::Lights + l * FfVs::LightStride;
            s += "    {\n";
            s += "        vec4 lp = ff[" + Num(b + 3) + "], ld = ff[" + Num(b + 4) + "], p0 = ff[" + Num(b + 5) +
                 "], p1 = ff[" + Num(b + 6) + "];\n";
            s += "        float att = 1.0;\n        vec3 L;\n";
            if (k.lightTypes[l] == LightType::Directional) {
                s += "        L = -ld.xyz;\n";
            } else {
                // Attenuation is zero beyond range p0.x, and otherwise 1 / (p0.z + p0.w d + p1.x
                // d²). With 1, 0 and 0.5 at d = 2, that is 1/3.
                s += "        vec3 d = lp.xyz - eyePos;\n"
                     "        float dist = length(d);\n"
                     "        L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
                     "        att = dist > p0.x ? 0.0 : 1.0 / max(p0.z + p0.w * dist + p1.x * dist * dist, 1e-20);\n";
                if (k.lightTypes[l] == LightType::Spot) {
                    // Full strength above p1.y and none at or below p1.z. With p1.y = 0.9, p1.z =
                    // 0.7, rho = 0.8 and p0.y = 1, the factor is 0.5.
                    s += "        float rho = dot(-L, ld.xyz);\n"
                         "        float spot = rho > p1.y ? 1.0 : (rho <= p1.z ? 0.0 :\n"
                         "            pow(clamp((rho - p1.z) / max(p1.y - p1.z, 1e-20), 0.0, 1.0), p0.y));\n"
                         "        att *= spot;\n";
                }
            }
            s += "        float ndl = max(dot(n, L), 0.0);\n";
            s += "        sumDiffuse += ff[" + Num(b) + "].rgb * ndl * att;\n";
            s += "        sumAmbient += ff[" + Num(b + 2) + "].rgb * att;\n";
            // The half-vector highlight is added only on the lit side.
            if (k.specularEnable) {
                s += "        if (ndl > 0.0) {\n"
                     "            vec3 h = normalize(toEye + L);\n"
                     "            sumSpecular += ff[" + Num(b + 1) + "].rgb * pow(max(dot(n, h), 0.0), power) * att;\n"
                     "        }\n";
            }
            s += "    }\n";
        }
        // Colour is emissive, plus ambient times (global ambient + light ambient), plus diffuse
        // times the diffuse sum, clamped. Alpha comes from the diffuse source.
        s += "    outColor0 = vec4(clamp(ce.rgb + ca.rgb * (ff[" + Num(FfVs::GlobalAmbient) +
             "].rgb + sumAmbient) + cd.rgb * sumDiffuse, 0.0, 1.0), clamp(cd.a, 0.0, 1.0));\n";
        s += std::string("    outColor1 = ") + (k.specularEnable ? "vec4(clamp(cs.rgb * sumSpecular, 0.0, 1.0), cs.a)" : "vec4(0.0)") + ";\n";
    } else {
        s += "    outColor0 = vdiffuse;\n    outColor1 = vspecular;\n";
    }
    // texGen holds the upper 16 bits of the TCI value. Otherwise the coordinate comes from the
    // chosen set, or (0, 0, 0, 1) when that set is out of range or absent.
    for (uint32_t st = 0; st < k.stageCount; ++st) {
        const uint32_t set = k.texCoordIndex[st];
        const uint32_t gen = k.texGen[st];
        std::string out = "    outTex" + Num(st) + " = ";
        if (gen == (TCI::CameraSpaceReflectionVector >> 16) && !k.pretransformed) {
            s += out + "vec4(reflect(normalize(eyePos), n), 1.0);\n";
        } else if (gen == (TCI::CameraSpaceNormal >> 16)) {
            s += out + "vec4(n, 1.0);\n";
        } else if (gen == (TCI::CameraSpacePosition >> 16)) {
            s += out + "vec4(eyePos, 1.0);\n";
        } else if (set < 7 && has(Attrib::TexCoord0 + set)) {
            s += out + "inTex" + Num(set) + ";\n";
        } else {
            s += out + "vec4(0.0, 0.0, 0.0, 1.0);\n";
        }
    }
    // Point size: Direct3D's scale formula for points in camera space.
    s += "    vec4 pt = ff[" + Num(FfVs::Point) + "];\n";
    // Size comes per vertex when present, otherwise from pt.y. Clamping to max(pt.z, pt.w) keeps a
    // maximum below the minimum from inverting the range.
    s += std::string("    float size = ") + (has(Attrib::PSize) ? "inPSize" : "pt.y") + ";\n";
    if (k.pointScale && !k.pretransformed) {
        // With ps = (1, 0, 0, 1), the scale factor is 1 at any distance.
        s += "    vec4 ps = ff[" + Num(FfVs::PointScale) + "];\n"
             "    float de = length(eyePos);\n"
             "    size = ps.w * size * sqrt(1.0 / max(ps.x + ps.y * de + ps.z * de * de, 1e-20));\n";
    }
    s += "    gl_PointSize = clamp(size, pt.z, max(pt.z, pt.w));\n";
    // The pretransformed branch reuses hp, which it declared earlier from the same ff[HalfPixel]
    // entry.
    if (!k.pretransformed)
        s += "    gl_Position.xy += ff[" + Num(FfVs::HalfPixel) + "].xy * gl_Position.w;\n";
    else
        s += "    gl_Position.xy += hp.xy * gl_Position.w;\n";
    s += "}\n";
    return s;
}

std::string GenerateFfPixelShader(const FfPixelKey& k)
{
    std::string s = "#version 450 core\n";
    s += "layout(location = 0) uniform vec4 fp[" + Num(FfPs::Count) + "];\n";
    // Flat shading applies to the two colours only. Texture coordinates always interpolate.
    const char* interp = k.flatShade ? "flat " : "";
    s += std::string("layout(location = 0) ") + interp + "in vec4 inColor0;\n";
    s += std::string("layout(location = 1) ") + interp + "in vec4 inColor1;\n";
    for (uint32_t st = 0; st < k.stageCount; ++st) {
        s += "layout(location = " + Num(2 + st) + ") in vec4 inTex" + Num(st) + ";\n";
        // textureKind 0 means no sampler, 2 means a cube map, and any other value a 2D sampler.
        // Each sampler is bound at its stage index.
        const uint8_t kind = k.stages[st].textureKind;
        if (kind)
            s += "layout(binding = " + Num(st) + ") uniform " + (kind == 2 ? "samplerCube" : "sampler2D") +
                 " tex" + Num(st) + ";\n";
    }
    s += "layout(location = 0) out vec4 outColor;\n";
    // tfactor comes from fp[0]. current starts as the diffuse colour, and temp starts at zero.
    s += "void main() {\n"
         "    vec4 diffuse = inColor0;\n"
         "    vec4 specular = inColor1;\n"
         "    vec4 tfactor = fp[0];\n"
         "    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n";
    for (uint32_t st = 0; st < k.stageCount; ++st) {
        const FfStageKey& g = k.stages[st];
        const bool hasTex = g.textureKind != 0;
        if (hasTex) {
            // Rows run top-down here, so the sprite's v runs against gl_PointCoord.y.
            std::string coord = k.pointSprite ? "vec4(gl_PointCoord.x, 1.0 - gl_PointCoord.y, 0.0, 1.0)" : "inTex" + Num(st);
            s += "    vec4 t" + Num(st) + " = texture(tex" + Num(st) + ", " + coord +
                 (g.textureKind == 2 ? ".xyz" : ".xy") + ");\n";
        }
        // The colour operation is evaluated in full, but only its rgb is kept.
        const std::string c = Op(g.colorOp, Arg(g.colorArg0, st, hasTex, false), Arg(g.colorArg1, st, hasTex, false),
                                 Arg(g.colorArg2, st, hasTex, false), st, hasTex);
        std::string a = "current.a";
        // A disabled alpha operation carries the previous stage's alpha forward.
        if (g.alphaOp != TOP::Disable)
            a = "(" + Op(g.alphaOp, Arg(g.alphaArg0, st, hasTex, true), Arg(g.alphaArg1, st, hasTex, true),
                         Arg(g.alphaArg2, st, hasTex, true), st, hasTex) + ").a";
        s += "    {\n        vec3 rgb = (" + c + ").rgb;\n        float a = " + a + ";\n";
        // Clamping after each stage keeps current in 0 to 1 for the next stage.
        s += "        current = clamp(vec4(rgb, a), 0.0, 1.0);\n    }\n";
    }
    if (k.specularAdd)
        s += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    if (k.alphaFunc) {
        // Compare as the 8-bit values Direct3D compares.
        static const char* ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        // alphaFunc 0 means no test. Values above 8 are treated as 8. The reference fp[1].x is
        // compared on the 0–255 scale, so an alpha of 0.5 becomes 128.
        const uint32_t f = k.alphaFunc <= 8 ? k.alphaFunc : 8;
        s += "    float a8 = floor(current.a * 255.0 + 0.5);\n";
        if (f == Cmp::Never)
            s += "    discard;\n";
        else if (f != Cmp::Always)
            s += std::string("    if (!(a8 ") + ops[f] + " fp[1].x)) discard;\n";
    }
    s += "    outColor = current;\n}\n";
    return s;
}

} // namespace fendrel::gfx
