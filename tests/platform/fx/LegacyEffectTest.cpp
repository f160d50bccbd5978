// Effect files written the way Direct3D 9 era tools and samples wrote them
// (tests/platform/fx/corpus/), loaded, compiled and drawn on the headless
// device, checked at probe pixels against values worked out by hand in each
// file's comments.
#include "tests/platform/fx/EffectRenderFixture.h"
#include "platform/fx/TextureShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

using namespace fendrel::fx;
using namespace fendrel::gfx;
using fendrel::test::fx::near;

namespace {

// Reads a corpus file whole, in binary so the bytes reach the parser unchanged. A file that cannot
// be opened gives an empty string, which loadFile reports.
std::string corpusFile(const std::string& name)
{
    std::ifstream in(std::string(FENDREL_SOURCE_DIR) + "/tests/platform/fx/corpus/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses device, draw, pixel and texture2x2 from EffectRender.
class LegacyEffect : public fendrel::test::fx::EffectRender {
protected:
    // Loads a corpus file; messages keeps what Create reported.
    std::unique_ptr<Effect> loadFile(const std::string& name)
    {
        const std::string source = corpusFile(name);
        EXPECT_FALSE(source.empty()) << name;
        // Cleared per load so message checks see only this file's output.
        messages.clear();
        // The corpus file name prefixes each message, which
        // PartlyFailingEffectsKeepTheirValidTechniques checks.
        auto fx = Effect::Create(device, source.data(), source.size(), {}, nullptr, 0, messages, name);
        // EXPECT rather than ASSERT records the failure but still returns the null effect; callers
        // either assert on it or skip the case.
        EXPECT_TRUE(fx) << messages;
        return fx;
    }
    uint32_t centre() { return pixel(kCentre, kCentre); }

    static constexpr uint32_t kCentre = fendrel::test::fx::kSize / 2;
    std::string messages;
};

std::string annotationString(Effect& fx, Handle object, const char* name)
{
    const char* text = nullptr;
    fx.GetString(fx.GetAnnotationByName(object, name), &text);
    return text ? text : "<none>";
}

// Files that draw one colour, by technique.
TEST_F(LegacyEffect, FilesDrawWhatTheirCommentsWorkOut)
{
    const struct {
        const char* file;
        const char* technique;
        uint32_t expected; // ARGB at the centre
    } cases[] = {
        {"annotations.fx", "Plain", 0xFF4080BFu},
        {"constants.fx", "Folded", 0xFF4080BFu},
        {"constants.fx", "StaticFromUniform", 0x8080FF99u},
        {"arrays.fx", "Arrays", 0x40FF80BFu},
        {"glsl_names.fx", "Names", 0xFF8040BFu},
        {"legacy_hlsl.fx", "Legacy", 0x40FF8060u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.technique);
        auto fx = loadFile(c.file);
        // loadFile has already recorded the failure, so the remaining files still run.
        if (!fx)
            continue;
        ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName(c.technique)), Res::Ok);
        draw(*fx);
        EXPECT_TRUE(near(centre(), c.expected));
    }
}

TEST_F(LegacyEffect, AnnotationsKeepWhatToolsWrote)
{
    auto fx = loadFile("annotations.fx");
    ASSERT_TRUE(fx);
    Handle tint = fx->GetParameterByName(nullptr, "Tint");
    EXPECT_EQ(annotationString(*fx, tint, "UIName"), "Tint colour");
    // The expected text keeps both semicolons, so the string must be taken whole.
    EXPECT_EQ(annotationString(*fx, tint, "UIHelp"), "Multiplies the result; alpha is kept;");
    int32_t width = 0, height = 0;
    EXPECT_EQ(fx->GetInt(fx->GetAnnotationByName(tint, "width"), &width), Res::Ok);
    EXPECT_EQ(fx->GetInt(fx->GetAnnotationByName(tint, "height"), &height), Res::Ok);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    float maximum = 0;
    EXPECT_EQ(fx->GetFloat(fx->GetAnnotationByName(tint, "UIMax"), &maximum), Res::Ok);
    EXPECT_EQ(maximum, 1.0f);
    // An annotation on a texture parameter reads back as written.
    EXPECT_EQ(annotationString(*fx, fx->GetParameterByName(nullptr, "NoiseMap"), "Format"), "A8R8G8B8");
    Handle technique = fx->GetTechniqueByName("Plain");
    // Techniques and passes carry annotations too; the pass is index 0 of Plain.
    EXPECT_EQ(annotationString(*fx, technique, "Script"), "Pass=p0;");
    EXPECT_EQ(annotationString(*fx, fx->GetPass(technique, 0), "Script"), "Draw=geometry;");
}

TEST_F(LegacyEffect, KeywordsInAnyLetterCase)
{
    auto fx = loadFile("keywords.fx");
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->GetTechniqueCount(), 2u);
    ParameterDesc desc;
    ASSERT_EQ(fx->GetParameterDesc(fx->GetParameterByName(nullptr, "WorldViewProj"), &desc), Res::Ok);
    // Only the product is checked, so any shape with 16 values passes.
    EXPECT_EQ(desc.rows * desc.columns, 16u);
    EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("TNothing")), Res::Ok);
    // One colour per texel; each probe below lies inside one quarter of the render target, so it
    // sees a single texel.
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    Texture* t = texture2x2(texels);
    ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "DiffuseMap"), t), Res::Ok);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Found by semantic rather than name; identity keeps the quad where its vertices place it.
    ASSERT_EQ(fx->SetMatrix(fx->GetParameterBySemantic(nullptr, "WorldViewProjection"), identity), Res::Ok);
    draw(*fx);
    EXPECT_TRUE(near(pixel(8, 8), 0xFFFFFFFFu));
    EXPECT_TRUE(near(pixel(56, 8), 0xFF00FF00u));
    EXPECT_TRUE(near(pixel(8, 56), 0xFF0000FFu));
    EXPECT_TRUE(near(pixel(56, 56), 0xFFFFFF00u));
    t->Release();
}

TEST_F(LegacyEffect, ShaderArrayElementChosenByIndexWhenThePassBegins)
{
    auto fx = loadFile("shader_arrays.fx");
    ASSERT_TRUE(fx);
    Handle index = fx->GetParameterByName(nullptr, "ShaderIndex");
    const struct {
        int32_t index;
        uint32_t expected;
    } cases[] = {{0, 0xFF00FF00u}, {1, 0xFF808000u}, {2, 0xFFFF0000u}, {7, 0xFFFF0000u}, {-1, 0xFF00FF00u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The element is chosen when the pass begins, so a new index takes effect on the next draw
        // without recreating the effect.
        ASSERT_EQ(fx->SetInt(index, c.index), Res::Ok);
        draw(*fx);
        EXPECT_TRUE(near(centre(), c.expected));
    }
}

// Inputs beyond the fixed attribute table come from the declaration's
// elements of their usage, wherever the program reads them.
TEST_F(LegacyEffect, SemanticsOfEveryUsageReachTheirShaders)
{
    auto fx = loadFile("semantics.fx");
    ASSERT_TRUE(fx);
    Semantic inputs[8];
    uint32_t count = 8;
    ASSERT_EQ(fx->GetVertexShaderInputSemantics(fx->GetPass(fx->GetTechnique(0), 0), inputs, &count), Res::Ok);
    ASSERT_EQ(count, 4u); // BLENDWEIGHT1 too, which the declaration below leaves out
    // Matches the declaration: position at 0, extra at 12 and second at 28, 44 bytes a vertex.
    struct Vertex {
        float x, y, z;
        float extra[4], second[4];
    };
    // TEXCOORD7 and NORMAL1 lie outside the fixed attribute table, so they exercise lookup by
    // usage and index.
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, fendrel::gfx::DeclUsage::Position, 0},
        {0, 12, DeclType::Float4, DeclMethod::Default, fendrel::gfx::DeclUsage::TexCoord, 7},
        {0, 28, DeclType::Float4, DeclMethod::Default, fendrel::gfx::DeclUsage::Normal, 1},
        DeclEnd};
    VertexDeclaration* wide = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &wide), Res::Ok);
    Vertex quad[4];
    // Strip order top-left, top-right, bottom-left, bottom-right gives two triangles covering the
    // whole viewport at depth 0.5.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i][0], corners[i][1], 0.5f, {0, 0, 0, 0.5f}, {0.25f, 0.5f, 0.75f, 1}};
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetVertexDeclaration(wide);
    // No pass count is requested; the single pass is begun directly.
    ASSERT_EQ(fx->Begin(nullptr, 0), Res::Ok);
    ASSERT_EQ(fx->BeginPass(0), Res::Ok);
    ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(Vertex)), Res::Ok);
    fx->EndPass();
    fx->End();
    device->EndScene();
    EXPECT_TRUE(near(centre(), 0x8040FF40u));
    wide->Release();
}

TEST_F(LegacyEffect, ShaderModel3PixelShaderReadsSixteenSamplersAndHighRegisters)
{
    auto fx = loadFile("sm3_limits.fx");
    ASSERT_TRUE(fx);
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    Texture* whiteTexture = texture2x2(white);
    Texture* redTexture = texture2x2(red);
    // Tex0 to Tex14 get white and Tex15 gets red, so only the sixteenth sampler pulls the average
    // away from white.
    for (int n = 0; n < 16; ++n)
        ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, ("Tex" + std::to_string(n)).c_str()),
                                 n == 15 ? redTexture : whiteTexture),
                  Res::Ok);
    const float scale[4] = {1, 0.5f, 1, 1};
    // Element 199 of Scale lies in the high constant range. Blue is 15/16 of 255, 239 (0xEF), and
    // green is half that, about 120 (0x78), which shows this register was read.
    ASSERT_EQ(fx->SetVector(fx->GetParameterElement(fx->GetParameterByName(nullptr, "Scale"), 199), scale), Res::Ok);
    draw(*fx);
    // (15 white + 1 red) / 16 = (1, 15/16, 15/16, 1), green halved.
    EXPECT_TRUE(near(centre(), 0xFFFF78EFu));
    whiteTexture->Release();
    redTexture->Release();
}

// The shader text the rewrites of legacy HLSL give the shader compiler.
TEST(LegacyHlsl, RewritesKeepLinesAndScopes)
{
    // Parses only, with no device or compiler run; the rewritten shaderText is what is checked.
    ParsedEffect fx;
    std::string log;
    ASSERT_TRUE(ParseEffectSource(corpusFile("legacy_hlsl.fx"), "legacy_hlsl.fx", {}, nullptr, fx, log)) << log;
    const std::string& text = fx.shaderText;
    // A uniform the code writes gets a static fx_copy_ copy that takes its writes. A for-counter
    // reused by a later loop is declared before the first loop, and the second loop reuses it.
    for (const char* expected : {"uniform float Gain; static float fx_copy_Gain = Gain;",
                                 "uniform float4 Tint; static float4 fx_copy_Tint = Tint;", "fx_copy_Gain *= 2;",
                                 "fx_copy_Tint.r = 1;", "int i; for ( i = 0; i < 3; i++)", "for ( i = 0; i < 2; i++)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("unused.x"), std::string::npos) << "float1 swizzle kept";
    // The rewrites add and drop no newline, so compiler line numbers still match the effect file.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(fx.source.text.begin(), fx.source.text.end(), '\n'));

    // Not rewritten: a loop whose counter dies with it, a uniform only read,
    // a member named like a uniform.
    ParsedEffect plain;
    ASSERT_TRUE(ParseEffectSource("float k; struct S { float k; };\n"
                                  "float f() { S s; s.k = k; float t = 0; for (int j = 0; j < 2; j++) t += j; return t + s.k; }",
                                  "plain.fx", {}, nullptr, plain, log))
        << log;
    EXPECT_EQ(plain.shaderText.find("fx_copy"), std::string::npos) << plain.shaderText;
    // The loop whose counter j is not used outside it stays as written.
    EXPECT_NE(plain.shaderText.find("for (int j = 0;"), std::string::npos) << plain.shaderText;
}

TEST_F(LegacyEffect, UntypedSamplerIsTypedByEachProgram)
{
    auto fx = loadFile("untyped_samplers.fx");
    ASSERT_TRUE(fx);
    // A 1x1 cube, one texel per face, each written with a four-byte copy.
    CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &cube), Res::Ok);
    // Faces are in the order +X, -X, +Y, -Y, +Z, -Z, so +Y is blue.
    const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect lr{};
        ASSERT_EQ(cube->LockRect(f, 0, &lr, nullptr, 0), Res::Ok);
        std::memcpy(lr.bits, &faces[f], 4);
        cube->UnlockRect(f, 0);
    }
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    Texture* flat = texture2x2(texels);
    Handle environment = fx->GetParameterByName(nullptr, "Environment");

    // One Environment parameter serves both techniques; how each program samples it decides
    // whether it is a cube or a 2D sampler.
    ASSERT_EQ(fx->SetTexture(environment, cube), Res::Ok);
    ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("AsCube")), Res::Ok);
    draw(*fx);
    EXPECT_TRUE(near(centre(), 0xFF0000FFu)); // +Y face

    ASSERT_EQ(fx->SetTexture(environment, flat), Res::Ok);
    ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("AsFlat")), Res::Ok);
    draw(*fx);
    EXPECT_TRUE(near(pixel(56, 8), 0xFF00FF00u));
    EXPECT_TRUE(near(pixel(8, 56), 0xFF0000FFu));
    cube->Release();
    flat->Release();
}

TEST_F(LegacyEffect, TextureFunctionsTakePositionAndSizeOfAnyWidth)
{
    ParsedEffect parsed;
    std::string log;
    ASSERT_TRUE(ParseEffectSource(corpusFile("texture_shader_psize.fx"), "texture_shader_psize.fx", {}, nullptr,
                                  parsed, log))
        << log;
    // Both functions must fill the same colour, whatever widths their position and size arguments
    // have.
    for (const char* function : {"narrow", "wide"}) {
        SCOPED_TRACE(function);
        auto shader = TextureShader::Compile(parsed, function, false, log);
        ASSERT_TRUE(shader) << log;
        Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &t), Res::Ok);
        ASSERT_EQ(shader->Fill(device, t), Res::Ok);
        LockedRect lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, Lock::ReadOnly), Res::Ok);
        uint32_t texel = 0;
        // Row 2, column 1: two pitches down and four bytes across.
        std::memcpy(&texel, static_cast<const uint8_t*>(lr.bits) + 2 * lr.pitch + 4, 4);
        EXPECT_TRUE(near(texel, 0xFF609FFFu));
        t->UnlockRect(0);
        t->Release();
    }
}

// A texture function fills every slice of a volume texture, which a pixel
// shader then samples with tex3D.
TEST_F(LegacyEffect, VolumeTextureFilledByItsFunctionAndSampled)
{
    auto fx = loadFile("volume.fx");
    ASSERT_TRUE(fx);
    std::string log;
    // The fill function is compiled from the effect's already parsed source rather than from a
    // fresh parse.
    auto filler = TextureShader::CompileVolume(fx->GetParsed(), "fillVolume", log);
    ASSERT_TRUE(filler) << log;
    VolumeTexture* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &volume), Res::Ok);
    ASSERT_EQ(filler->Fill(device, volume), Res::Ok);
    LockedBox box{};
    ASSERT_EQ(volume->LockBox(0, &box, Lock::ReadOnly), Res::Ok);
    auto texel = [&](uint32_t x, uint32_t y, uint32_t z) {
        uint32_t v = 0;
        // Texels are addressed by slice pitch, row pitch and four bytes per texel.
        std::memcpy(&v, static_cast<const uint8_t*>(box.bits) + z * box.slicePitch + y * box.rowPitch + x * 4, 4);
        return v;
    };
    EXPECT_TRUE(near(texel(0, 0, 0), 0xFF404040u));
    EXPECT_TRUE(near(texel(1, 0, 1), 0xFFBF40BFu));
    EXPECT_TRUE(near(texel(0, 1, 1), 0xFF40BFBFu));
    volume->UnlockBox(0);

    ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "Volume"), volume), Res::Ok);
    draw(*fx);
    EXPECT_TRUE(near(pixel(8, 8), 0xFF4040BFu));
    EXPECT_TRUE(near(pixel(56, 56), 0xFFBFBFBFu));
    volume->Release();
}

// Records what a pass sets.
class RecordingStates : public StateManager {
public:
    void SetRenderState(uint32_t state, uint32_t value) override { renderStates[state] = value; }
    void SetSamplerState(uint32_t, uint32_t, uint32_t) override {}
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    void SetTexture(uint32_t, BaseTexture*) override {}
    void SetVertexShader(VertexShader*) override {}
    void SetPixelShader(PixelShader*) override {}
    void SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override {}
    void SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override {}
    void SetTransform(uint32_t state, const Matrix& matrix) override { transforms[state] = matrix; }
    void SetLight(uint32_t index, const Light& light) override { lights[index] = light; }

    std::map<uint32_t, uint32_t> renderStates;
    std::map<uint32_t, Matrix> transforms;
    std::map<uint32_t, Light> lights;
};

TEST_F(LegacyEffect, StateValuesFromArrayElementsAndStaticConstants)
{
    auto fx = loadFile("state_values.fx");
    ASSERT_TRUE(fx);
    RecordingStates states;
    fx->SetStateManager(&states);
    uint32_t passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), Res::Ok);
    ASSERT_EQ(fx->BeginPass(0), Res::Ok);
    fx->EndPass();
    fx->End();
    ASSERT_EQ(states.lights.count(0), 1u);
    const Light& light = states.lights[0];
    EXPECT_EQ(light.position.x, 4.0f);
    EXPECT_EQ(light.position.z, 6.0f);
    EXPECT_EQ(light.diffuse.g, 0.5f);
    EXPECT_EQ(light.diffuse.b, 1.0f);
    ASSERT_EQ(states.transforms.count(TS::Texture0), 1u);
    EXPECT_EQ(states.transforms[TS::Texture0].m[0][0], 2.0f);
    EXPECT_EQ(states.transforms[TS::Texture0].m[3][1], 0.5f);
    EXPECT_EQ(states.renderStates[RS::AlphaRef], 96u);
}

// Techniques that cannot be built are reported and not valid; the effect
// keeps the ones that can, and starts with the first of them.
TEST_F(LegacyEffect, PartlyFailingEffectsKeepTheirValidTechniques)
{
    const struct {
        const char* file;
        const char* valid;
        std::vector<std::pair<const char*, const char*>> invalid; // technique, message
        uint32_t expected;
    } cases[] = {
        {"asm_blocks.fx", "Hlsl", {{"Assembly", "asm_blocks.fx(16): error: asm instruction 'tex' is not supported"}},
         0xFF00FF00u},
        {"partial.fx",
         "Fine",
         {{"Broken", "partial.fx(13): error: entry point 'PSHigh' not found"},
          {"UnknownState", "partial.fx(17): error: unknown state 'FancyBlendMode'"}},
         0xFF0000FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto fx = loadFile(c.file);
        if (!fx)
            continue;
        // Each broken technique stays reachable by name and can be selected, but it fails
        // validation and Begin refuses it.
        for (const auto& [technique, message] : c.invalid) {
            Handle h = fx->GetTechniqueByName(technique);
            ASSERT_TRUE(h) << technique;
            EXPECT_EQ(fx->ValidateTechnique(h), Res::Fail) << technique;
            EXPECT_NE(messages.find(message), std::string::npos) << messages;
            // Besides the specific error, the log carries a summary line naming the technique.
            EXPECT_NE(messages.find(std::string("technique '") + technique + "' is not valid"), std::string::npos);
            ASSERT_EQ(fx->SetTechnique(h), Res::Ok);
            EXPECT_EQ(fx->Begin(nullptr, 0), Res::InvalidCall);
        }
        Handle valid = fx->GetTechniqueByName(c.valid);
        // A null start searches from the first technique; the valid one is the only one, so
        // searching past it finds nothing.
        EXPECT_EQ(fx->FindNextValidTechnique(nullptr), valid);
        EXPECT_EQ(fx->FindNextValidTechnique(valid), nullptr);
        ASSERT_EQ(fx->SetTechnique(valid), Res::Ok);
        draw(*fx);
        EXPECT_TRUE(near(centre(), c.expected));
    }
}

} // namespace
