/*
 * Exercises the effect parser and its preprocessor on in-memory source strings. ParseEffectSource
 * fills a ParsedEffect with parameters, annotations, default values, sampler and pass states,
 * techniques, functions and a rewritten shaderText, and writes diagnostics to a log string.
 * Preprocess produces a PreprocessedSource whose text lines map back to file and line through
 * Where. Include files come from MapIncludes, whose open counter has to be back at zero after
 * parsing, showing each Open was paired with a Close. Default values are raw bytes in
 * Variable::value, read back four bytes per element by floatAt and intAt.
 */
#include "platform/fx/EffectParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace fendrel::fx;

namespace {

// Serves #include files from a map, like the demo's stream dispatcher.
class MapIncludes : public IncludeHandler {
public:
    // Keyed by the include name exactly as written in the directive; a name not in the map makes
    // Open fail.
    std::map<std::string, std::string> files;
    // Incremented by each successful Open and decremented by each Close, so a nonzero value after
    // parsing means an include buffer was never closed.
    int open = 0;
    // Returning false here is what produces the "cannot open include file" error tested below; on
    // success the handed-out pointer aims into the map's own string, so the entry must not change
    // while the parser holds it.
    bool Open(IncludeType, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        auto it = files.find(name);
        if (it == files.end())
            return false;
        *data = it->second.data();
        *bytes = static_cast<uint32_t>(it->second.size());
        ++open;
        return true;
    }
    void Close(const void*) override { --open; }
};

// Element i occupies bytes 4i to 4i+3, so a float4 default is read with i from 0 to 3; memcpy
// avoids alignment and aliasing problems with the byte vector.
float floatAt(const Variable& v, size_t i)
{
    float f;
    std::memcpy(&f, &v.value[i * 4], 4);
    return f;
}
// Used for int and bool defaults, which the tests expect as 32-bit integers (true reads back as
// 1).
int32_t intAt(const Variable& v, size_t i)
{
    int32_t x;
    std::memcpy(&x, &v.value[i * 4], 4);
    return x;
}

// One material touching every feature checked below: a conditional whose branch depends on what
// common.fxh defines, a function-like macro, annotations, matrices, a struct array, textures,
// sampler_state blocks, a static, shader functions and one technique of each syntax.
const char* kMaterial = R"(// a material in the usual style
#include "common.fxh"
#define SCALE(x) ((x) * 2)
#if defined(USE_SPEC) && SPEC_LEVEL > 1
float specPower = 32;
#elif SPEC_LEVEL == 1
float specPower = 8;
#else
float specPower = 1;
#endif

float4x4 WVP : WorldViewProjection;
row_major float4x3 bones[2];
float shininess < string UIName = "Shininess"; float minVal = -1; float maxVal = 1.5; > = 0.25;
float3 lightDir = {0.0, SCALE(0.5), -1};
float4 tint = float4(1, 0.5, 0.25, 1) * 2;
bool useTex = true;
int count = -3;
half2 offsets[2] = { 1, 2, 3, 4 };
string label = "hello";
struct Light { float3 pos; float4 color; };
Light lights[2];
texture diffuseTex < string ResourceName = "default_color.dds"; string ResourceType = "2D"; >;
textureCUBE envTex;
sampler diffuseSampler = sampler_state {
    Texture = <diffuseTex>;
    MinFilter = Linear; MagFilter = LINEAR; MipFilter = None;
    AddressU = Clamp; AddressV = D3DTADDRESS_WRAP;
};
sampler envSampler = sampler_state { Texture = (envTex); };
static const float kHalf = 0.5;

struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vs_main(float4 p : POSITION, float2 uv : TEXCOORD0) { VS_OUT o; o.pos = mul(p, WVP); o.uv = uv; return o; }
float4 ps_main(float2 uv : TEXCOORD0, uniform bool spec) : COLOR0
{
    return tex2D(diffuseSampler, uv) * tint + texCUBE(envSampler, lightDir) * kHalf;
}

technique Diffuse < string Description = "plain"; >
{
    pass P0 < int order = 1; >
    {
        VertexShader = compile vs_2_0 vs_main();
        PixelShader = compile ps_2_0 ps_main(false);
        ZEnable = true; ZWriteEnable = false;
        AlphaBlendEnable = TRUE; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        CullMode = None; ColorWriteEnable = RED | GREEN | BLUE;
        FogDensity = 0.5;
        Texture[1] = <diffuseTex>;
        ColorOp[1] = Modulate; MinFilter[2] = Point;
        AlphaRef = <count>;
    }
    pass
    {
        VertexShader = NULL; PixelShader = null;
    }
}
technique10 Modern
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_4_0, vs_main()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, ps_main(true)));
    }
}
)";

TEST(EffectParser, ReflectsParametersAnnotationsDefaultsSamplersAndPasses)
{
    MapIncludes inc;
    // With USE_SPEC defined and SPEC_LEVEL at 2, the first #if branch is taken, so specPower
    // defaults to 32.
    inc.files["common.fxh"] = "#define USE_SPEC\n#define SPEC_LEVEL 2\n";
    ParsedEffect fx;
    std::string log;
    ASSERT_TRUE(ParseEffectSource(kMaterial, "mat.fx", {}, &inc, fx, log)) << log;
    // Every include opened during parsing was closed again.
    EXPECT_EQ(inc.open, 0);

    std::vector<std::string> names;
    for (const Variable& v : fx.parameters)
        names.push_back(v.name);
    // Parameters come out in declaration order; specPower appears once although three branches
    // declare it, and the static kHalf, the structs and the functions are not parameters.
    EXPECT_EQ(names, (std::vector<std::string>{"specPower", "WVP", "bones", "shininess", "lightDir", "tint",
                                               "useTex", "count", "offsets", "label", "lights", "diffuseTex",
                                               "envTex", "diffuseSampler", "envSampler"}));
    EXPECT_FLOAT_EQ(floatAt(*fx.FindParameter("specPower"), 0), 32.0f);

    const Variable& wvp = *fx.FindParameter("WVP");
    EXPECT_EQ(wvp.semantic, "WorldViewProjection");
    // Without row_major a matrix is classed MatrixColumns; bones below, declared row_major, is
    // MatrixRows.
    EXPECT_EQ(wvp.parameterClass, ParameterClass::MatrixColumns);
    EXPECT_EQ(wvp.rows, 4u);
    EXPECT_EQ(wvp.columns, 4u);
    // 4 x 4 floats x 4 bytes = 64.
    EXPECT_EQ(wvp.ByteSize(), 64u);

    const Variable& bones = *fx.FindParameter("bones");
    EXPECT_EQ(bones.parameterClass, ParameterClass::MatrixRows);
    EXPECT_EQ(bones.rows, 4u);
    EXPECT_EQ(bones.columns, 3u);
    EXPECT_EQ(bones.elements, 2u);
    // Per element 4 x 3 floats x 4 bytes = 48, and two elements give 96.
    EXPECT_EQ(bones.ByteSize(), 96u);

    const Variable& shin = *fx.FindParameter("shininess");
    // Annotations keep source order; the string annotation holds its text in strings, the numeric
    // ones hold bytes in value.
    ASSERT_EQ(shin.annotations.size(), 3u);
    EXPECT_EQ(shin.annotations[0].name, "UIName");
    EXPECT_EQ(shin.annotations[0].strings.at(0), "Shininess");
    EXPECT_EQ(shin.annotations[1].name, "minVal");
    EXPECT_FLOAT_EQ(floatAt(shin.annotations[1], 0), -1.0f);
    EXPECT_FLOAT_EQ(floatAt(shin.annotations[2], 0), 1.5f);
    EXPECT_FLOAT_EQ(floatAt(shin, 0), 0.25f);

    // SCALE(0.5) expands to ((0.5) * 2) = 1 and the integer literal -1 is stored as float -1.
    const Variable& dir = *fx.FindParameter("lightDir");
    EXPECT_EQ(dir.parameterClass, ParameterClass::Vector);
    EXPECT_EQ(dir.columns, 3u);
    EXPECT_FLOAT_EQ(floatAt(dir, 1), 1.0f); // macro with arguments
    EXPECT_FLOAT_EQ(floatAt(dir, 2), -1.0f);

    const Variable& tint = *fx.FindParameter("tint");
    // float4(1, 0.5, 0.25, 1) * 2 is folded to (2, 1, 0.5, 2), so element 0 is 2 and element 2 is
    // 0.5.
    EXPECT_FLOAT_EQ(floatAt(tint, 0), 2.0f);
    EXPECT_FLOAT_EQ(floatAt(tint, 2), 0.5f);
    EXPECT_EQ(intAt(*fx.FindParameter("useTex"), 0), 1);
    EXPECT_EQ(intAt(*fx.FindParameter("count"), 0), -3);
    const Variable& offsets = *fx.FindParameter("offsets");
    // half is stored as ParameterType::Float; the four flattened initialisers fill both half2
    // elements, so element 3 is 4.
    EXPECT_EQ(offsets.type, ParameterType::Float);
    EXPECT_FLOAT_EQ(floatAt(offsets, 3), 4.0f);
    EXPECT_EQ(fx.FindParameter("label")->strings.at(0), "hello");

    const Variable& lights = *fx.FindParameter("lights");
    EXPECT_EQ(lights.parameterClass, ParameterClass::Struct);
    EXPECT_EQ(lights.elements, 2u);
    ASSERT_EQ(lights.members.size(), 2u);
    EXPECT_EQ(lights.members[1].name, "color");
    // Light is float3 + float4 = 7 floats = 28 bytes; two elements give 56, so members are packed
    // without padding.
    EXPECT_EQ(lights.ByteSize(), 56u);

    const Variable& tex = *fx.FindParameter("diffuseTex");
    EXPECT_EQ(tex.type, ParameterType::Texture);
    // Annotation 1 is ResourceType, annotation 0 being ResourceName.
    EXPECT_EQ(tex.annotations.at(1).strings.at(0), "2D");
    EXPECT_EQ(fx.FindParameter("envTex")->type, ParameterType::TextureCube);

    const Variable& samp = *fx.FindParameter("diffuseSampler");
    EXPECT_EQ(samp.type, ParameterType::Sampler2D);
    // The six assignments keep source order: Texture, MinFilter, MagFilter, MipFilter, AddressU,
    // AddressV; the Texture entry holds a parameter name instead of a constant.
    ASSERT_EQ(samp.samplerStates.size(), 6u);
    EXPECT_EQ(samp.samplerStates[0].kind, StateKind::Texture);
    EXPECT_EQ(samp.samplerStates[0].value.parameter, "diffuseTex");
    EXPECT_EQ(samp.samplerStates[1].state, 6u); // MinFilter
    EXPECT_EQ(samp.samplerStates[1].value.constant, 2u);
    // Entry 3 is MipFilter = None.
    EXPECT_EQ(samp.samplerStates[3].value.constant, 0u);
    EXPECT_EQ(samp.samplerStates[5].value.constant, 1u); // prefixed spelling
    // envSampler is declared as plain sampler and binds a textureCUBE through a parenthesised
    // reference; the test expects its type to follow that texture.
    EXPECT_EQ(fx.FindParameter("envSampler")->type, ParameterType::SamplerCube);

    ASSERT_EQ(fx.techniques.size(), 2u);
    const Technique& t = fx.techniques[0];
    EXPECT_EQ(t.name, "Diffuse");
    EXPECT_EQ(t.annotations.at(0).strings.at(0), "plain");
    ASSERT_EQ(t.passes.size(), 2u);
    const Pass& p = t.passes[0];
    EXPECT_EQ(p.name, "P0");
    // The pass annotation int order = 1 is stored as an integer value.
    EXPECT_EQ(intAt(p.annotations.at(0), 0), 1);
    struct Expect {
        StateKind kind;
        uint32_t state, index, value;
    };
    // Expected kind, state number, index and constant for pass assignments 2 to 9 and 11 to 12,
    // listed in source order from ZEnable to MinFilter[2]; FogDensity = 0.5 is compared as the bit
    // pattern of 0.5f, 0x3f000000.
    const Expect expected[] = {
        {StateKind::Render, 7, 0, 1},   {StateKind::Render, 14, 0, 0},  {StateKind::Render, 27, 0, 1},
        {StateKind::Render, 19, 0, 5},  {StateKind::Render, 20, 0, 6},  {StateKind::Render, 22, 0, 1},
        {StateKind::Render, 168, 0, 7}, {StateKind::Render, 38, 0, 0x3f000000},
        {StateKind::TextureStage, 1, 1, 4}, {StateKind::Sampler, 6, 2, 1},
    };
    // Fourteen assignments in written order: two shaders, eight render states, Texture[1],
    // ColorOp[1], MinFilter[2] and AlphaRef.
    ASSERT_EQ(p.states.size(), 14u);
    EXPECT_EQ(p.states[0].kind, StateKind::VertexShader);
    EXPECT_EQ(p.states[0].value.shader.profile, "vs_2_0");
    EXPECT_EQ(p.states[0].value.shader.function, "vs_main");
    EXPECT_EQ(p.states[1].value.shader.args, std::vector<std::string>{"false"});
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Entries 0 to 7 map to states 2 to 9; from entry 8 one more is added to skip state 10
        // (Texture[1], a parameter reference), so entries 8 and 9 land on states 11 and 12.
        const StateAssignment& s = p.states[i + 2 + (i >= 8 ? 1 : 0)];
        EXPECT_EQ(s.kind, expected[i].kind) << s.name;
        EXPECT_EQ(s.state, expected[i].state) << s.name;
        EXPECT_EQ(s.index, expected[i].index) << s.name;
        EXPECT_EQ(s.value.constant, expected[i].value) << s.name;
    }
    // Texture[1] keeps its index 1 and is a Texture kind, not a numeric constant.
    EXPECT_EQ(p.states[10].kind, StateKind::Texture);
    EXPECT_EQ(p.states[10].index, 1u);
    // AlphaRef = <count> stays a reference to the parameter instead of being resolved to -3.
    EXPECT_EQ(p.states[13].value.kind, StateValue::Kind::Parameter);
    // Lowercase null is accepted as well as NULL.
    EXPECT_EQ(t.passes[1].states.at(0).value.kind, StateValue::Kind::Null);
    // The technique10 pass has three Set calls but two states are expected; the second is the
    // pixel shader, so SetGeometryShader(NULL) is expected to add no state.
    EXPECT_EQ(fx.techniques[1].passes.at(0).states.size(), 2u);
    EXPECT_EQ(fx.techniques[1].passes[0].states[1].value.shader.args, std::vector<std::string>{"true"});
}

TEST(EffectParser, ShaderTextKeepsLinesAndDropsEffectSyntax)
{
    ParsedEffect fx;
    std::string log;
    MapIncludes inc;
    // An empty common.fxh leaves USE_SPEC and SPEC_LEVEL undefined, so the #else branch is taken.
    inc.files["common.fxh"] = "";
    ASSERT_TRUE(ParseEffectSource(kMaterial, "mat.fx", {}, &inc, fx, log)) << log;
    auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    // shaderText keeps exactly as many lines as the preprocessed source, so shader compiler line
    // numbers still point at the right source lines.
    EXPECT_EQ(count(fx.shaderText), count(fx.source.text));
    // Techniques, sampler_state blocks, compile expressions, annotations, strings, texture
    // declarations and texture references must all be removed from the text given to the shader
    // compiler.
    for (const char* gone : {"technique", "sampler_state", "compile", "UIName", "string", "texture ", "<diffuseTex>"})
        EXPECT_EQ(fx.shaderText.find(gone), std::string::npos) << gone;
    // Parameters become uniform declarations, samplers get their concrete type, statics and
    // struct-typed arrays are kept as declared.
    for (const char* kept : {"uniform float4x4 WVP;", "uniform row_major float4x3 bones[2];",
                             "uniform sampler2D diffuseSampler;", "uniform samplerCUBE envSampler;",
                             "static const float kHalf = 0.5;", "uniform Light lights[2];"})
        EXPECT_NE(fx.shaderText.find(kept), std::string::npos) << kept;
    ASSERT_NE(fx.FindFunction("ps_main"), nullptr);
    const Function& ps = *fx.FindFunction("ps_main");
    EXPECT_EQ(ps.returnSemantic, "COLOR0");
    ASSERT_EQ(ps.params.size(), 2u);
    // The second parameter, spec, is declared uniform and must be flagged so.
    EXPECT_TRUE(ps.params[1].isUniform);
    EXPECT_EQ(fx.FindStruct("VS_OUT")->members.at(0).semantic, "POSITION");
}

TEST(EffectParser, ErrorsNameFileAndLine)
{
    MapIncludes inc;
    inc.files["bad.fxh"] = "float c;\nfloat b = ;\n";
    // An error inside a technique leaves the effect parsed, with the
    // technique kept but carrying the error (not valid).
    const struct {
        const char* source;
        const char* message;
        // When true the error sits inside a technique: ParseEffectSource still succeeds and the
        // message is read from that technique's error field instead of the log.
        bool inTechnique = false;
    } cases[] = {
        {"float a;\nfloat4 b = {1,2};\n", "main.fx(2): error: initial value of 'b' has 2 components, expected 4"},
        {"float a;\n\n#include \"bad.fxh\"\n", "bad.fxh(2): error: expected a constant value but found ';'"},
        {"#include \"missing.fxh\"\n", "main.fx(1): error: cannot open include file 'missing.fxh'"},
        {"technique T { }\n", "main.fx(1): error: technique 'T' has no passes", true},
        {"technique T { pass { Bogus = 1; } }\n", "main.fx(1): error: unknown state 'Bogus'", true},
        {"technique T {\n pass { SrcBlend = Sideways; } }\n", "main.fx(2): error: invalid value 'Sideways'", true},
        {"technique T { pass { Texture[0] = <nothing>; } }", "main.fx(1): error: unknown parameter 'nothing'", true},
        {"float a;\n#if 1\nfloat b;\n", "main.fx(2): error: #if without #endif"},
        {"#if 1 / 0\n#endif\n", "main.fx(1): error: division by zero"},
        {"#error stop here\n", "main.fx(1): error: #error stop here"},
        {"#define F(a, b) a\nfloat x = F(1);\n", "main.fx(2): error: macro 'F' expects 2 arguments, got 1"},
        {"float a;\nfloat a;\n", "main.fx(2): error: redefinition of 'a'"},
        {"float4 f() { return 0;\n", "main.fx(1): error: missing '}'"},
        {"sampler s = 3;\n", "main.fx(1): error: sampler 's' must be initialised with sampler_state"},
    };
    // Each case gets a fresh ParsedEffect and log so no error carries over between cases.
    for (const auto& c : cases) {
        ParsedEffect fx;
        std::string log;
        // Parsing fails for every case except the technique ones, where it succeeds.
        EXPECT_EQ(ParseEffectSource(c.source, "main.fx", {}, &inc, fx, log), c.inTechnique) << c.source;
        if (c.inTechnique) {
            ASSERT_EQ(fx.techniques.size(), 1u) << c.source;
            log = fx.techniques[0].error;
        }
        EXPECT_NE(log.find(c.message), std::string::npos) << "got: " << log;
    }
}

TEST(EffectParser, SkippedStaticInitialisersLeaveLaterExpressionsAlone)
{
    // Initialisers of statics that are not constant (function calls) are left
    // to the shader compiler; any number of them must not count towards the
    // nesting limit of the expressions that follow.
    std::string src;
    // A hundred static initialisers, each a nested call the parser cannot fold, precede the real
    // parameters.
    for (int i = 0; i < 100; ++i)
        src += "static const float3 dir" + std::to_string(i) + " = normalize(float3(1, " + std::to_string(i) + ", 0));\n";
    // Both initialisers still have to be folded after the statics: -(2 * 3) gives -6 and the int
    // array gives 8 at index 1.
    src += "float4 tint = float4(1, 0.5, 0.25, -(2 * 3));\nint size[2] = {4, 8};\n";
    ParsedEffect fx;
    std::string log;
    // No include handler is needed since the source has no #include.
    ASSERT_TRUE(ParseEffectSource(src, "statics.fx", {}, nullptr, fx, log)) << log;
    const Variable* tint = fx.FindParameter("tint");
    ASSERT_NE(tint, nullptr);
    EXPECT_FLOAT_EQ(floatAt(*tint, 1), 0.5f);
    EXPECT_FLOAT_EQ(floatAt(*tint, 3), -6.0f);
    EXPECT_EQ(intAt(*fx.FindParameter("size"), 1), 8);
}

TEST(EffectParser, NonFiniteInitialisersOfIntegersHaveDefinedValues)
{
    // Out-of-range values clamp; NaN (inf - inf) has no integer value and
    // becomes 0 instead of an undefined float-to-integer conversion.
    ParsedEffect fx;
    std::string log;
    // 1e308 * 10 overflows double to +inf, -1e308 * 10 to -inf, and inf - inf is NaN; each is then
    // stored into an int.
    ASSERT_TRUE(ParseEffectSource("int big = 1e308 * 10;\nint small = -1e308 * 10;\nint none = 1e308 * 10 - 1e308 * 10;\n",
                                  "inf.fx", {}, nullptr, fx, log))
        << log;
    EXPECT_EQ(intAt(*fx.FindParameter("big"), 0), -1); // 4294967295 as stored bits
    // Negative infinity clamps to the smallest 32-bit integer.
    EXPECT_EQ(intAt(*fx.FindParameter("small"), 0), INT32_MIN);
    EXPECT_EQ(intAt(*fx.FindParameter("none"), 0), 0);
}

TEST(EffectParser, HugeParametersAreRefusedBeforeTheirValueIsBuilt)
{
    // Arrays of structs multiply; the product must be checked whole (without
    // 32-bit wrap-around) before any value of that size is allocated.
    const char* cases[] = {
        "struct S { float4x4 m[4096]; };\nS s[4096];\n",                           // 1 GB of zeros
        "struct S { float4x4 m[65536]; };\nS s[65536];\n",                         // wraps to 0 bytes in 32 bits
        "struct S { float4 m[65536]; };\nfloat f < S big[4096] = 1; > = 1;\n",   // annotation
        "struct S { float4x4 m[65536]; };\nS s[2] = 1;\n",                         // initialised
    };
    // Worked sizes: 4096 x 4096 x 64 bytes = 1 GiB; 65536 x 65536 x 64 = 2^38, a multiple of 2^32;
    // 4096 x 65536 x 16 = 2^32; 2 x 65536 x 64 = 8 MiB. Each must be rejected before its value
    // buffer is allocated.
    for (const char* src : cases) {
        ParsedEffect fx;
        std::string log;
        EXPECT_FALSE(ParseEffectSource(src, "big.fx", {}, nullptr, fx, log)) << src;
        EXPECT_NE(log.find("big.fx(2): error: '"), std::string::npos) << log;
        EXPECT_NE(log.find("' is too large"), std::string::npos) << log;
    }
    // The largest plain array still fits.
    ParsedEffect fx;
    std::string log;
    // 65536 x 64 bytes = 4 MiB is accepted, so together with the 8 MiB case above the limit lies
    // between the two.
    ASSERT_TRUE(ParseEffectSource("float4x4 bones[65536];\n", "big.fx", {}, nullptr, fx, log)) << log;
    EXPECT_EQ(fx.parameters.at(0).value.size(), size_t(65536) * 16 * 4);
}

TEST(Preprocessor, ExpandsMacrosAndKeepsLineOrigins)
{
    MapIncludes inc;
    // a.fxh includes b.fxh, so origins must be tracked through two levels of include.
    inc.files["a.fxh"] = "A_LINE\n#include \"b.fxh\"\n";
    inc.files["b.fxh"] = "B_LINE\n";
    const char* src = "#define CAT(a, b) a ## b\n"
                      "#define STR(x) #x\n"
                      "#define TWICE(x) x x\n"
                      "#define SELF SELF + 1\n"
                      "CAT(foo, bar) STR(a \"q\") TWICE(TWICE(z)) SELF\n"
                      "#include \"a.fxh\"\n"
                      "#if (3 << 2) == 12 && !defined(NOPE) && (-1 < 0) ? 1 : 0\n"
                      "yes\n"
                      "#else\n"
                      "no\n"
                      "#endif\n"
                      "MULTI_LINE(1,\n"
                      "2)\n";
    PreprocessedSource out;
    std::string log;
    std::vector<Macro> macros = {{"MULTI_LINE(a, b)", ""}};
    // Only NOPE_NOT = 1 ends up predefined; its name differs from NOPE, so defined(NOPE) stays
    // false.
    macros.clear();
    macros.push_back({"NOPE_NOT", "1"});
    ASSERT_TRUE(Preprocess(std::string(src) , "m.fx", macros, &inc, out, log)) << log;
    std::vector<std::string> lines;
    size_t b = 0;
    // Splits the output on newlines into one string per line.
    for (size_t e; (e = out.text.find('\n', b)) != std::string::npos; b = e + 1)
        lines.push_back(out.text.substr(b, e - b));
    // The text after the last newline is the final line, even if empty.
    lines.push_back(out.text.substr(b));
    // Where needs one origin entry per output line.
    ASSERT_EQ(lines.size(), out.lines.size());
    // CAT pastes foobar, STR quotes its argument and escapes the inner quotes, TWICE(TWICE(z))
    // gives four z, and SELF expands once to SELF + 1 without recursing.
    EXPECT_EQ(lines[4], "foobar \"a \\\"q\\\"\" z z z z SELF + 1");
    EXPECT_EQ(out.Where(4), "m.fx(5)");
    // Index 5 is the #include line itself, so the included file's first line follows at index 6.
    EXPECT_EQ(lines[6], "A_LINE");
    EXPECT_EQ(out.Where(6), "a.fxh(1)");
    // Index 7 is a.fxh's own #include line; b.fxh's content follows at index 8.
    EXPECT_EQ(lines[8], "B_LINE");
    EXPECT_EQ(out.Where(8), "b.fxh(1)");
    // (3 << 2) == 12 is true, NOPE is undefined and -1 < 0 is true, so the #if condition selects 1
    // and only yes is kept.
    auto yes = std::find(lines.begin(), lines.end(), "yes");
    EXPECT_NE(yes, lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "no"), lines.end());
    EXPECT_EQ(out.Where(static_cast<uint32_t>(yes - lines.begin())), "m.fx(8)");
}

TEST(Preprocessor, HostileInputFailsCleanly)
{
    // Exponential expansion, self-inclusion and runaway recursion end in errors.
    std::string bomb = "#define A0 x x\n";
    // Each A_i expands to two copies of A_(i-1), so A39 would expand to 2^40 x tokens.
    for (int i = 1; i < 40; ++i)
        bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    bomb += "A39\n";
    MapIncludes inc;
    // Includes itself, so inclusion never ends on its own.
    inc.files["self.fxh"] = "#include \"self.fxh\"\n";
    // 100000 nested opening parentheses in an #if expression.
    const std::string deepIf = "#if " + std::string(100000, '(') + "1\n#endif\n";
    // A single line of 200000 characters.
    const std::string longLine = std::string(200000, ';') + "\n";
    // 2000 nested calls of the one-argument macro F.
    const std::string deepArgs = "#define F(x) x\n" + [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "F(";
        return s + "1" + std::string(2000, ')') + "\n";
    }();
    for (const std::string& src : {bomb, std::string("#include \"self.fxh\"\n"), deepIf, deepArgs, longLine}) {
        PreprocessedSource out;
        std::string log;
        // Each hostile input must make Preprocess return false instead of hanging or exhausting
        // memory.
        EXPECT_FALSE(Preprocess(src, "h.fx", {}, &inc, out, log));
        EXPECT_NE(log.find("error"), std::string::npos);
    }
}

} // namespace
