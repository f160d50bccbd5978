/*
 * Runs the effect runtime with no device. Effect::Create builds each effect from source text. The
 * tests then either read it through handles or drive it through Begin, BeginPass, CommitChanges,
 * EndPass and End. Meanwhile a recording StateManager turns each state, texture, shader, constant,
 * transform, light and material call into a text line. Tests compare those lines, and the data
 * kept beside them, with what the effect source sets. Begin precedes BeginPass, one pass is open
 * at a time, and CommitChanges acts only inside a pass. Sources that fail must give no effect and
 * a log with a file-and-line message.
 */
#include "platform/fx/Effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fendrel::fx;
namespace gfx = fendrel::gfx;

namespace {

// Records every call as text, in order.
class RecordingStates : public StateManager {
public:
    // One entry per call in arrival order; tests clear it between steps so each comparison sees
    // only the calls of that step.
    std::vector<std::string> calls;
    // Gets an entry only from the two constant setters, so its entries line up with the VSC and
    // PSC lines in calls; it is never cleared, so later steps read the newest entry with back().
    std::vector<std::vector<float>> constants; // data of each constant call

    // n takes uint32_t, so the bool in LightEnable is logged as 0 or 1.
    void SetRenderState(uint32_t s, uint32_t v) override { add("RS " + n(s) + "=" + n(v)); }
    void SetSamplerState(uint32_t i, uint32_t s, uint32_t v) override { add("SS" + n(i) + " " + n(s) + "=" + n(v)); }
    void SetTextureStageState(uint32_t i, uint32_t s, uint32_t v) override
    {
        add("TSS" + n(i) + " " + n(s) + "=" + n(v));
    }
    // Only whether a texture is bound is logged; "TEX0 null" means stage 0 received a null
    // texture.
    void SetTexture(uint32_t i, gfx::BaseTexture* t) override { add("TEX" + n(i) + (t ? " set" : " null")); }
    void SetVertexShader(gfx::VertexShader*) override { add("VS"); }
    void SetPixelShader(gfx::PixelShader*) override { add("PS"); }
    // count is in four-float registers, so count * 4 floats are copied; a float4x4 at register 0
    // logs "VSC 0+4" and keeps 16 floats.
    void SetVertexShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        add("VSC " + n(start) + "+" + n(count));
        constants.emplace_back(d, d + count * 4);
    }
    void SetPixelShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        add("PSC " + n(start) + "+" + n(count));
        constants.emplace_back(d, d + count * 4);
    }
    void SetTransform(uint32_t s, const gfx::Matrix& m) override
    {
        add("XF " + n(s));
        matrices.push_back(m);
    }
    void SetLight(uint32_t i, const gfx::Light& l) override
    {
        add("LIGHT " + n(i));
        lights.push_back(l);
    }
    void LightEnable(uint32_t i, bool on) override { add("LE " + n(i) + "=" + n(on)); }
    void SetMaterial(const gfx::Material& m) override
    {
        add("MAT");
        materials.push_back(m);
    }
    void SetFVF(uint32_t fvf) override { add("FVF " + n(fvf)); }
    // std::to_string prints six decimals, so 2.5 is logged as "NPATCH 2.500000".
    void SetNPatchMode(float segments) override { add("NPATCH " + std::to_string(segments)); }

    // Whole transform, light and material values are kept beside the text so tests can check
    // fields the log line leaves out.
    std::vector<gfx::Matrix> matrices;
    std::vector<gfx::Light> lights;
    std::vector<gfx::Material> materials;

private:
    static std::string n(uint32_t v) { return std::to_string(v); }
    void add(std::string s) { calls.push_back(std::move(s)); }
};

// Covers scalar, vector, matrix, struct-array, texture and sampler parameters. Main's first pass
// compiles both programs and sets three states. Its second pass sets one state and nulls both
// programs. Other sets one state and no programs.
const char* kEffect = R"(
float4x4 World : WORLD;
row_major float2x3 Rows = {1, 2, 3, 4, 5, 6};
float4 tint : DIFFUSE < string UIName = "Tint"; float minVal = 0; float maxVal = 1; > = {1, 0.5, 0.25, 1};
float amount = 0.75;
int blendMode = 5;
struct Light { float3 pos; float4 color; };
Light lights[2];
texture2D diffuse < string ResourceName = "default_color.dds"; >;
sampler2D diffuseSampler = sampler_state { Texture = <diffuse>; MinFilter = Linear; AddressU = Clamp; };

struct VS_IN { float4 pos : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VS_OUT vs_main(VS_IN i)
{
    VS_OUT o;
    o.pos = mul(i.pos, World);
    o.uv = i.uv + mul(float3(1, 0, 0), (float3x2)0).x + Rows[1].xy;
    o.col = float4(i.n, 1) + lights[1].color;
    return o;
}
float4 ps_main(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR
{
    return tex2D(diffuseSampler, uv) * tint * amount + col;
}
technique Main < string Purpose = "test"; >
{
    pass First < float weight = 2; >
    {
        VertexShader = compile vs_2_0 vs_main();
        PixelShader = compile ps_2_0 ps_main();
        AlphaBlendEnable = true;
        SrcBlend = <blendMode>;
        ColorOp[0] = SelectArg1;
    }
    pass Second { ZWriteEnable = false; VertexShader = NULL; PixelShader = NULL; }
}
technique Other { pass { CullMode = CW; } }
)";

class EffectRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string log;
        // Built with no device; the log collects compiler messages and is printed if creation
        // fails.
        fx = Effect::Create(nullptr, kEffect, std::strlen(kEffect), {}, nullptr, 0x9000, log, "runtime.fx");
        ASSERT_TRUE(fx) << log;
        // Routes all pass output to the recorder, so every later state change lands in states.
        fx->SetStateManager(&states);
    }
    std::unique_ptr<Effect> fx;
    RecordingStates states;
};

TEST_F(EffectRuntime, ParametersReflectThroughHandles)
{
    // The eight top-level parameters are World, Rows, tint, amount, blendMode, lights, diffuse and
    // diffuseSampler. Struct members and elements are not counted, so index 2 is tint.
    ASSERT_EQ(fx->GetParameterCount(), 8u);
    ParameterDesc d;
    ASSERT_EQ(fx->GetParameterDesc(fx->GetParameter(nullptr, 2), &d), gfx::Res::Ok);
    EXPECT_STREQ(d.name, "tint");
    EXPECT_STREQ(d.semantic, "DIFFUSE");
    EXPECT_EQ(d.parameterClass, ParameterClass::Vector);
    EXPECT_EQ(d.type, ParameterType::Float);
    EXPECT_EQ(d.columns, 4u);
    // The three annotations are UIName, minVal and maxVal; 16 bytes is four floats.
    EXPECT_EQ(d.annotations, 3u);
    EXPECT_EQ(d.bytes, 16u);

    Handle tint = fx->GetParameterByName(nullptr, "tint");
    // The semantic lookup ignores letter case: "diffuse" finds the parameter declared DIFFUSE.
    EXPECT_EQ(tint, fx->GetParameterBySemantic(nullptr, "diffuse"));
    float v[4];
    ASSERT_EQ(fx->GetValue(tint, v, 16), gfx::Res::Ok);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    Handle maxVal = fx->GetAnnotationByName(tint, "maxVal");
    float f = 0;
    ASSERT_EQ(fx->GetFloat(maxVal, &f), gfx::Res::Ok);
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_NE(fx->SetFloat(maxVal, 2.0f), gfx::Res::Ok); // annotations are read-only
    const char* s = nullptr;
    ASSERT_EQ(fx->GetString(fx->GetAnnotation(tint, 0), &s), gfx::Res::Ok);
    EXPECT_STREQ(s, "Tint");

    // Struct members and array elements address parts of one value.
    Handle lights = fx->GetParameterByName(nullptr, "lights");
    ASSERT_EQ(fx->GetParameterDesc(lights, &d), gfx::Res::Ok);
    EXPECT_EQ(d.parameterClass, ParameterClass::Struct);
    EXPECT_EQ(d.elements, 2u);
    // Each Light is a float3 plus a float4, seven floats or 28 bytes, so the two elements take 56
    // bytes.
    EXPECT_EQ(d.bytes, 56u);
    Handle color1 = fx->GetParameterByName(fx->GetParameterElement(lights, 1), "color");
    const float red[4] = {1, 0, 0, 1};
    ASSERT_EQ(fx->SetVector(color1, red), gfx::Res::Ok);
    float all[14] = {};
    ASSERT_EQ(fx->GetValue(lights, all, sizeof all), gfx::Res::Ok);
    // Element 1 starts at float 7 and color follows the three pos floats, so all[7 + 3] is color.r
    // of lights[1], the 1 just written through the member handle.
    EXPECT_FLOAT_EQ(all[7 + 3], 1.0f);
    // Index 2 is past the two elements, so there is no handle.
    EXPECT_EQ(fx->GetParameterElement(lights, 2), nullptr);

    // Matrices are read and written row by row whatever their packing.
    Handle rows = fx->GetParameterByName(nullptr, "Rows");
    float m[16];
    ASSERT_EQ(fx->GetMatrix(rows, m), gfx::Res::Ok);
    // GetMatrix returns four floats per row. Rows[1] is {4, 5, 6}, so m[4 + 2] is its third value,
    // 6, even though Rows is a row_major 2x3.
    EXPECT_FLOAT_EQ(m[4 + 2], 6.0f);
    int32_t mode = 0;
    ASSERT_EQ(fx->GetInt(fx->GetParameterByName(nullptr, "blendMode"), &mode), gfx::Res::Ok);
    EXPECT_EQ(mode, 5);
    // tint is a vector, so a matrix write is refused rather than converted.
    EXPECT_EQ(fx->SetMatrix(tint, m), gfx::Res::InvalidCall);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "nothing"), nullptr);

    Handle diffuse = fx->GetParameterByName(nullptr, "diffuse");
    // Preset to a nonzero pointer so the check below proves GetTexture writes null for a texture
    // that was never set.
    gfx::BaseTexture* tex = reinterpret_cast<gfx::BaseTexture*>(1);
    ASSERT_EQ(fx->GetTexture(diffuse, &tex), gfx::Res::Ok);
    EXPECT_EQ(tex, nullptr);
}

TEST_F(EffectRuntime, TechniquesPassesAndInputSemantics)
{
    ASSERT_EQ(fx->GetTechniqueCount(), 2u);
    TechniqueDesc td;
    ASSERT_EQ(fx->GetTechniqueDesc(fx->GetTechnique(0), &td), gfx::Res::Ok);
    EXPECT_STREQ(td.name, "Main");
    // Main has two passes and one annotation, Purpose.
    EXPECT_EQ(td.passes, 2u);
    EXPECT_EQ(td.annotations, 1u);
    EXPECT_EQ(fx->GetTechniqueByName("Other"), fx->GetTechnique(1));
    Handle pass = fx->GetPass(fx->GetTechnique(0), 0);
    PassDesc pd;
    ASSERT_EQ(fx->GetPassDesc(pass, &pd), gfx::Res::Ok);
    EXPECT_STREQ(pd.name, "First");
    EXPECT_STREQ(pd.vertexShaderFunction, "vs_main");
    float w = 0;
    ASSERT_EQ(fx->GetFloat(fx->GetAnnotationByName(pass, "weight"), &w), gfx::Res::Ok);
    EXPECT_FLOAT_EQ(w, 2.0f);

    Semantic sem[64];
    uint32_t count = 64;
    // count goes in as the capacity of sem and comes back as the number written; VS_IN gives
    // three, in declaration order.
    ASSERT_EQ(fx->GetVertexShaderInputSemantics(pass, sem, &count), gfx::Res::Ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(sem[0].usage, DeclUsage::Position);
    EXPECT_EQ(sem[1].usage, DeclUsage::Normal);
    EXPECT_EQ(sem[2].usage, DeclUsage::TexCoord);
    // Reset because the previous call lowered count to 3.
    count = 64;
    // Pass Second sets VertexShader = NULL, so it has no inputs to report.
    ASSERT_EQ(fx->GetVertexShaderInputSemantics(fx->GetPass(fx->GetTechnique(0), 1), sem, &count), gfx::Res::Ok);
    EXPECT_EQ(count, 0u);
}

TEST_F(EffectRuntime, PassStatesAndConstantsReachTheStateManager)
{
    const float world[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1};
    ASSERT_EQ(fx->SetMatrix(fx->GetParameterByName(nullptr, "World"), world), gfx::Res::Ok);
    uint32_t passes = 0;
    ASSERT_EQ(fx->Begin(&passes, DoNotSaveState | DoNotSaveShaderState | DoNotSaveSamplerState), gfx::Res::Ok);
    // Begin reports the selected technique's pass count, 2 for Main.
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(fx->CommitChanges(), gfx::Res::InvalidCall); // outside a pass
    ASSERT_EQ(fx->BeginPass(0), gfx::Res::Ok);
    // Programs come first, then the pass's states in source order; "RS 19=5" carries blendMode's
    // value 5 through SrcBlend = <blendMode>.
    std::vector<std::string> expectedStart = {"VS", "PS", "RS 27=1", "RS 19=5", "TSS0 1=2"};
    ASSERT_GE(states.calls.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(states.calls.begin(), states.calls.begin() + 5), expectedStart);
    auto has = [&](const std::string& c) {
        return std::find(states.calls.begin(), states.calls.end(), c) != states.calls.end();
    };
    // The pixel program's sampler gets its sampler_state block and texture.
    EXPECT_TRUE(has("SS0 6=2"));
    EXPECT_TRUE(has("SS0 1=3"));
    // diffuse never got a texture, so stage 0 is bound to null.
    EXPECT_TRUE(has("TEX0 null"));

    // World (column-major) occupies four registers holding its columns.
    auto find = [&](const std::string& prefix) -> const std::vector<float>* {
        // k counts only constant lines, so it indexes states.constants, which holds one entry per
        // constant call.
        size_t k = 0;
        for (const std::string& c : states.calls) {
            if (c.rfind("VSC", 0) == 0 || c.rfind("PSC", 0) == 0) {
                if (c.rfind(prefix, 0) == 0)
                    return &states.constants[k];
                ++k;
            }
        }
        return nullptr;
    };
    // World is given as rows (1,0,0,0), (0,2,0,0), (0,0,3,0), (10,20,30,1). Stored by column from
    // register 0, this gives register 0 = (1,0,0,10), register 1 = (0,2,0,20) and register 2 =
    // (0,0,3,30).
    const std::vector<float>* worldRegs = find("VSC 0+4");
    ASSERT_NE(worldRegs, nullptr);
    EXPECT_FLOAT_EQ((*worldRegs)[0 * 4 + 3], 10.0f); // column 0 ends with the x translation
    EXPECT_FLOAT_EQ((*worldRegs)[1 * 4 + 1], 2.0f);
    EXPECT_FLOAT_EQ((*worldRegs)[2 * 4 + 3], 30.0f);
    // row_major float2x3: two registers, one per row.
    const std::vector<float>* rowsRegs = find("VSC 4+2");
    ASSERT_NE(rowsRegs, nullptr);
    // Each three-float row is padded to a full register with 0, and the matrix follows World's
    // four registers, starting at register 4.
    EXPECT_EQ(*rowsRegs, (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0}));

    // CommitChanges sends only what changed.
    states.calls.clear();
    // amount is read only by ps_main, so the change goes out as a single pixel-constant call and
    // nothing else.
    ASSERT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "amount"), 0.25f), gfx::Res::Ok);
    ASSERT_EQ(fx->CommitChanges(), gfx::Res::Ok);
    ASSERT_EQ(states.calls.size(), 1u);
    EXPECT_EQ(states.calls[0].rfind("PSC", 0), 0u);
    EXPECT_FLOAT_EQ(states.constants.back()[0], 0.25f);

    EXPECT_EQ(fx->BeginPass(1), gfx::Res::InvalidCall); // still in pass 0
    ASSERT_EQ(fx->EndPass(), gfx::Res::Ok);
    states.calls.clear();
    ASSERT_EQ(fx->BeginPass(1), gfx::Res::Ok);
    // Pass Second's states come in source order: ZWriteEnable, then the two NULL programs. Nothing
    // from pass 0 is undone.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"RS 14=0", "VS", "PS"}));
    ASSERT_EQ(fx->EndPass(), gfx::Res::Ok);
    ASSERT_EQ(fx->End(), gfx::Res::Ok);
    // After End, no pass may begin until Begin is called again.
    EXPECT_EQ(fx->BeginPass(0), gfx::Res::InvalidCall);

    ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("Other")), gfx::Res::Ok);
    ASSERT_EQ(fx->Begin(&passes, 0), gfx::Res::Ok);
    // Cleared after Begin so only what BeginPass sends is compared.
    states.calls.clear();
    ASSERT_EQ(fx->BeginPass(0), gfx::Res::Ok);
    // The nameless pass's CullMode = CW is its only state.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"RS 22=2"}));
    fx->EndPass();
    fx->End();
}

// Pass Setup fills light 1 field by field and light 0 by direction only. It also sets the
// material, three transforms, FVF, N-patch mode and one render state, reading lightColor, power
// and view as parameters. Pass Next changes a few of the same fields.
const char* kFixedFunction = R"(
float4 lightColor = {0.5, 0.25, 1, 1};
float3 lightDir = {0, -1, 0};
float4x4 view = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  7, 8, 9, 1};
float power = 8;
technique Fixed
{
    pass Setup
    {
        LightEnable[1] = true;
        LightType[1] = POINT;
        LightDiffuse[1] = <lightColor>;
        LightPosition[1] = float3(1, 2, 3);
        LightRange[1] = 50;
        LightAttenuation1[1] = 0.5;
        LightDirection[0] = lightDir;
        MaterialDiffuse = {1, 0, 0, 1};
        MaterialSpecular = float3(0.5, 0.5, 0.5);
        MaterialPower = <power>;
        WorldTransform[2] = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  5, 6, 7, 1};
        ViewTransform = <view>;
        TextureTransform[1] = (view);
        FVF = XYZ | NORMAL | D3DFVF_TEX1;
        NPatchMode = 2.5;
        Lighting = true;
    }
    pass Next { MaterialAmbient = {0.1, 0.2, 0.3, 1}; LightEnable[1] = false; LightRange[1] = 10; }
}
)";

TEST(EffectFixedFunction, LightsMaterialAndTransformsReachTheStateManager)
{
    std::string log;
    auto fx = Effect::Create(nullptr, kFixedFunction, std::strlen(kFixedFunction), {}, nullptr, 0, log, "ff.fx");
    ASSERT_TRUE(fx) << log;
    RecordingStates states;
    fx->SetStateManager(&states);
    uint32_t passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), gfx::Res::Ok);
    ASSERT_EQ(fx->BeginPass(0), gfx::Res::Ok);
    // Transforms and plain states in pass order; each light and the material
    // once, whole, after all their fields; enables last.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"XF 258", "XF 2", "XF 17", "FVF 274", "NPATCH 2.500000",
                                                      "RS 137=1", "LIGHT 1", "LIGHT 0", "MAT", "LE 1=1"}));
    // The three transforms in pass order are WorldTransform[2], ViewTransform and
    // TextureTransform[1].
    ASSERT_EQ(states.matrices.size(), 3u);
    // Row 3 of the literal world transform is (5, 6, 7, 1).
    EXPECT_FLOAT_EQ(states.matrices[0].m[3][1], 6.0f);
    EXPECT_FLOAT_EQ(states.matrices[1].m[3][2], 9.0f); // a parameter reads row by row
    // TextureTransform[1] = (view) also reads the view parameter, whose row 3 is (7, 8, 9, 1).
    EXPECT_FLOAT_EQ(states.matrices[2].m[3][0], 7.0f);

    ASSERT_EQ(states.lights.size(), 2u);
    // Light 1 was sent first, so it is lights[0].
    const gfx::Light& point = states.lights[0];
    EXPECT_EQ(point.type, gfx::LightType::Point);
    // From <lightColor>, {0.5, 0.25, 1, 1}.
    EXPECT_FLOAT_EQ(point.diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(point.diffuse.b, 1.0f);
    EXPECT_FLOAT_EQ(point.position.z, 3.0f);
    EXPECT_FLOAT_EQ(point.range, 50.0f);
    EXPECT_FLOAT_EQ(point.attenuation1, 0.5f);
    // A light the pass only partly sets keeps the default light's other fields.
    const gfx::Light& dir = states.lights[1];
    EXPECT_EQ(dir.type, gfx::LightType::Directional);
    EXPECT_FLOAT_EQ(dir.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(dir.direction.y, -1.0f);

    ASSERT_EQ(states.materials.size(), 1u);
    EXPECT_FLOAT_EQ(states.materials[0].diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(states.materials[0].specular.g, 0.5f);
    EXPECT_FLOAT_EQ(states.materials[0].specular.a, 1.0f); // an RGB colour is opaque
    EXPECT_FLOAT_EQ(states.materials[0].power, 8.0f);

    // CommitChanges sends again only what reads a changed parameter, whole.
    states.calls.clear();
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(fx->SetVector(fx->GetParameterByName(nullptr, "lightColor"), green), gfx::Res::Ok);
    ASSERT_EQ(fx->CommitChanges(), gfx::Res::Ok);
    // lightColor feeds only LightDiffuse[1], so light 1 alone is resent, whole, keeping the range
    // 50 the pass gave it.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"LIGHT 1"}));
    EXPECT_FLOAT_EQ(states.lights.back().diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(states.lights.back().range, 50.0f);
    states.calls.clear();
    ASSERT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "power"), 2.0f), gfx::Res::Ok);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(fx->SetMatrix(fx->GetParameterByName(nullptr, "view"), identity), gfx::Res::Ok);
    ASSERT_EQ(fx->CommitChanges(), gfx::Res::Ok);
    // view feeds both ViewTransform and TextureTransform[1], and power feeds MaterialPower. The
    // world literal and the lights read neither, so they are not resent.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"XF 2", "XF 17", "MAT"}));
    EXPECT_FLOAT_EQ(states.materials.back().power, 2.0f);
    // matrices.back() is the TextureTransform, now identity, so its row-3 x is 0.
    EXPECT_FLOAT_EQ(states.matrices.back().m[3][0], 0.0f);
    ASSERT_EQ(fx->EndPass(), gfx::Res::Ok);

    // The next pass builds on the records the first one left.
    states.calls.clear();
    ASSERT_EQ(fx->BeginPass(1), gfx::Res::Ok);
    // Next only changes records Setup built. Light 1 stays Point with its range now 10, and the
    // material keeps Setup's diffuse and gains an ambient.
    EXPECT_EQ(states.calls, (std::vector<std::string>{"LIGHT 1", "MAT", "LE 1=0"}));
    EXPECT_EQ(states.lights.back().type, gfx::LightType::Point);
    EXPECT_FLOAT_EQ(states.lights.back().range, 10.0f);
    EXPECT_FLOAT_EQ(states.materials.back().diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(states.materials.back().ambient.b, 0.3f);
    fx->EndPass();
    fx->End();
}

TEST(EffectFixedFunction, BadValuesAreErrors)
{
    const struct {
        const char* pass;
        const char* message;
    } cases[] = {
        {"WorldTransform[0] = {1, 2, 3};", "'WorldTransform' takes 16 values but was given 3"},
        {"LightDiffuse[0] = {1, 2, 3, 4, 5};", "'LightDiffuse' takes 1 to 4 values but was given 5"},
        {"TextureTransform[8] = <m>;", "'TextureTransform' takes a texture stage from 0 to 7"},
        {"LightAmbient[0] = <m>;", "parameter 'm' has the wrong type for 'LightAmbient'"},
        {"ViewTransform = <c>;", "parameter 'c' has the wrong type for 'ViewTransform'"},
        {"LightType[0] = SIDEWAYS;", "invalid value 'SIDEWAYS' for state 'LightType'"},
    };
    for (const auto& c : cases) {
        // Declaring m as float4x4 and c as float4 lets <m> and <c> resolve, so only the shape
        // mismatch can fail.
        std::string source = std::string("float4x4 m; float4 c;\ntechnique T { pass { ") + c.pass + " } }";
        std::string log;
        auto fx = Effect::Create(nullptr, source.data(), source.size(), {}, nullptr, 0, log, "bad.fx");
        // Creation must fail outright, and the log must name the problem.
        EXPECT_FALSE(fx) << c.pass;
        EXPECT_NE(log.find(c.message), std::string::npos) << "got: " << log;
    }
}

TEST(EffectCreate, BadEffectsGiveErrorsAndNoEffect)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"technique T { pass { VertexShader = compile vs_2_0 missing(); } }",
         "bad.fx(1): error: entry point 'missing' not found"},
        {"float4 g;\nfloat4 f(float4 p : POSITION) : POSITION\n{\n    return undefinedThing;\n}\n"
         "technique T { pass { VertexShader = compile vs_2_0 f(); } }",
         "bad.fx(4): error: 'undefinedThing' : unknown variable"},
        {"float4 f(float4 p : POSITION) : POSITION { return p; }\n"
         "technique T { pass { PixelShader = compile vs_2_0 f(); } }",
         "bad.fx(2): error: profile 'vs_2_0' cannot be used for a pixel shader"},
        {"float4 f(uniform float k) : COLOR { return k; }\n"
         "technique T { pass { PixelShader = compile ps_2_0 f(); } }",
         "needs a value for uniform parameter 'k'"},
        {"float4 f(float4 p : WIND) : POSITION { return p; }\n"
         "technique T { pass { VertexShader = compile vs_2_0 f(); } }",
         "vertex input semantic 'WIND' is not supported"},
    };
    for (const auto& c : cases) {
        std::string log;
        auto fx = Effect::Create(nullptr, c.source, std::strlen(c.source), {}, nullptr, 0, log, "bad.fx");
        EXPECT_FALSE(fx) << c.source;
        EXPECT_NE(log.find(c.message), std::string::npos) << "got: " << log;
    }
}

} // namespace
