// The shader manager: the built-in table created on a device in its row
// order, duplicates and unknown names, and the diffuse shader by light count.
#include "engine/core/ShaderManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "platform/fx/Effect.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/ShaderTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::Shader;
using molvar::ShaderManager;
using molvar::test::StartedShaderManager;

// Counts non-overlapping matches, resuming the search after each one; the tests use it to check
// that a line was logged exactly once.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Startup on a device must create every built-in row, in table order, with the programs its row
// names.
TEST(ShaderManager, StartupCreatesEveryRowInTableOrderWithItsPixelProgram)
{
    struct Row {
        const char* vertex;
        const char* pixel;  // empty: vertex only
    };
    // The expected rows come in the order GetShaders returns them, and an empty pixel name means
    // the row has only a vertex program.
    const Row rows[] = {
        {"bump_specular.vsh", "bump_specular.psh"},
        {"amb_diffuse_3_lights_no_tex.vsh", ""},
        {"amb_diffuse_1_light.vsh", ""},
        {"amb_diffuse.vsh", ""},
        {"amb_diffuse_skinned.vsh", ""},
        {"amb_diffuse_perpixel.vsh", "amb_diffuse_perpixel.psh"},
        {"blur20.vsh", "blur20.psh"},
        {"amb_diffuse_5_lights.vsh", ""},
        {"envmap_specular.vsh", "envmap_specular.psh"},
        {"fake_bump_env_diffuse.vsh", "fake_bump_env_diffuse.psh"},
        {"amb_diffuse_4_lights.vsh", ""},
        {"specular.vsh", "specular.psh"},
        {"amb_diffuse_2_lights.vsh", ""},
        {"amb_diffuse_3_lights.vsh", ""},
        {"bump_diffuse.vsh", "bump_diffuse.psh"},
        {"envmap.vsh", "envmap.psh"},
        {"diffuse.vsh", "diffuse.psh"},
        {"alphamap.vsh", "alphamap.psh"},
        {"bump_diffuse_specular.vsh", "bump_diffuse_specular.psh"},
        {"bump.vsh", "bump.psh"},
        {"shadowvolume.vsh", ""},
        {"amb_diffuse_5_lights_no_tex.vsh", ""},
        {"diffuse_specular.vsh", ""},
        {"amb_diffuse_1_light_no_tex.vsh", ""},
        {"bump_env.vsh", "bump_env.psh"},
        {"alphamap_notex.vsh", "alphamap_notex.psh"},
        {"ambient.vsh", "ambient.psh"},
        {"glare.vsh", "glare.psh"},
        {"amb_diffuse_2_lights_no_tex.vsh", ""},
        {"envmap_diffuse_specular.vsh", ""},
        {"blur.vsh", "blur.psh"},
        {"envmap_diffuse.vsh", "envmap_diffuse.psh"},
        {"amb_diffuse_perpixel_tex.vsh", "amb_diffuse_perpixel_tex.psh"},
        {"amb_diffuse_4_lights_no_tex.vsh", ""},
    };
    // Starts a 32 x 32 off-screen device with the manager on it; nothing further is checked if
    // that fails.
    StartedShaderManager started(32, 32);
    ASSERT_TRUE(started.Started()) << started.errors;
    const auto& shaders = started.Manager().GetShaders();
    // There is exactly one shader per row and none extra, so index k can be compared row by row.
    ASSERT_EQ(shaders.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].vertex);
        const Shader& shader = *shaders[k];
        EXPECT_EQ(std::string(shader.GetVertexName().c_str()), rows[k].vertex);
        EXPECT_EQ(std::string(shader.GetPixelName().c_str()), rows[k].pixel);
        // An empty pixel name must go with no pixel program object and HasPixelShader false, while
        // the vertex program must always exist.
        const bool hasPixel = rows[k].pixel[0] != '\0';
        EXPECT_EQ(shader.HasPixelShader(), hasPixel);
        EXPECT_NE(shader.GetVertexShader(), nullptr);
        EXPECT_EQ(shader.GetPixelShader() != nullptr, hasPixel);
        // The reported code size must agree with the stored code buffer.
        EXPECT_EQ(shader.GetVertexCodeSize(), shader.GetVertexCode().size());
        // Lookup by vertex name returns the very object held in the list.
        EXPECT_EQ(started.Manager().GetShader(rows[k].vertex), &shader);
    }
    // The blur.vsh row is created as a BlurShader, found through the same lookup.
    EXPECT_NE(dynamic_cast<molvar::BlurShader*>(started.Manager().GetShader("blur.vsh")), nullptr);
    EXPECT_EQ(started.errors, "") << "every program compiles";

    // The normalization cube map and the constants every program relies on.
    molvar::ITexture* cube =
        molvar::TextureManager::Instance().GetTexture(molvar::CubeTexture::kNormalizationCubeMapName);
    // Startup also registers the normalization cube map with the texture manager.
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->IsCube());
    // Reads three float4 vertex constants starting at register 12, which startup leaves at all
    // ones, all halves and all zeros.
    float defaults[3][4] = {};
    ASSERT_EQ(molvar::Core::Instance().GetDevice()->GetVertexShaderConstantF(12, &defaults[0][0], 3), gfx::Res::Ok);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(defaults[0][k], 1.0f);
        EXPECT_EQ(defaults[1][k], 0.5f);
        EXPECT_EQ(defaults[2][k], 0.0f);
    }
}

TEST(ShaderManager, ADuplicateNameKeepsTheFirstAndAnUnknownNameIsLoggedOnce)
{
    std::string errors;
    // Log output is captured into errors for the length of the test.
    FoundationTest::ErrorLogCapture capture(&errors);
    // Destroys the singleton when the test leaves, even through a failed assertion, so the next
    // test gets a fresh manager.
    struct Reset {
        ~Reset() { ShaderManager::Destroy(); }
    } reset;
    ShaderManager& manager = ShaderManager::Instance();
    auto first = std::make_unique<Shader>("diffuse.vsh", "first", "diffuse.psh", "first");
    // The raw pointer is taken before the unique_ptr moves into the manager.
    Shader* kept = first.get();
    EXPECT_TRUE(manager.Register(std::move(first)));
    // The names differ only in case, yet the second is refused, so registration compares names
    // ignoring case.
    EXPECT_FALSE(manager.Register(std::make_unique<Shader>("DIFFUSE.vsh", "second", "", "")));
    EXPECT_EQ(manager.GetShader("diffuse.vsh"), kept);
    EXPECT_EQ(manager.GetShaders().size(), 1u);
    EXPECT_EQ(errors,
              "[molvar][shadermanager]: Double registered shader detected, using originally registered one. Check the "
              "code, this should not happen\n");

    // The log is cleared so that only the lookups below are counted.
    errors.clear();
    // Each unknown name is asked for three times, as over three frames, yet each is logged once;
    // the two names are reported separately.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(manager.GetShader("amb_diffuse_skinned_skinned.vsh"), nullptr);
        EXPECT_EQ(manager.GetShader("other.vsh"), nullptr);
    }
    EXPECT_EQ(
        Occurrences(errors, "[molvar][shadermanager]: Couldn't find requested shader amb_diffuse_skinned_skinned.vsh"),
        1u);
    EXPECT_EQ(Occurrences(errors, "[molvar][shadermanager]: Couldn't find requested shader other.vsh"), 1u);
}

// Only the five light-count shaders are registered, without code.
TEST(ShaderManager, TheDiffuseShaderFollowsTheLightCount)
{
    struct Reset {
        ~Reset() { ShaderManager::Destroy(); }
    } reset;
    ShaderManager& manager = ShaderManager::Instance();
    const char* const names[] = {"amb_diffuse_1_light.vsh", "amb_diffuse_2_lights.vsh", "amb_diffuse_3_lights.vsh",
                                 "amb_diffuse_4_lights.vsh", "amb_diffuse_5_lights.vsh"};
    for (const char* name : names)
        manager.Register(std::make_unique<Shader>(name, "", "", ""));
    // Zero lights gives null rather than an exception.
    EXPECT_EQ(manager.GetDiffuseShader(0), nullptr);
    // A light count of n picks names[n - 1], for n from 1 to 5.
    for (int lights = 1; lights <= 5; ++lights)
        EXPECT_EQ(std::string(manager.GetDiffuseShader(lights)->GetVertexName().c_str()), names[lights - 1]);
    // Above five and below zero, the request throws instead.
    for (int lights : {6, -1}) {
        try {
            manager.GetDiffuseShader(lights);
            ADD_FAILURE() << lights << " lights did not throw";
        } catch (const Brakko::Data::Exceptions::CBKException& e) {
            EXPECT_STREQ(e.GetMessage(), "[molvar][shadermanager]: Unknown diffuse shader requested...");
        }
    }
}

// The standard effect source from the manager is checked for its parameters, annotations and
// techniques, then drawn once and compared with a lighting formula.
TEST(ShaderManager, TheStandardEffectCompilesWithItsInterfaceAndLightsByItsFormula)
{
    namespace fx = fendrel::fx;
    StartedShaderManager started(32, 32);
    ASSERT_TRUE(started.Started()) << started.errors;
    // GetEffect hands back the effect source held by the manager, and an unregistered file name
    // gives null.
    molvar::fx::FXShader* effectText = started.Manager().GetEffect("StdMatFX.fx");
    ASSERT_NE(effectText, nullptr);
    EXPECT_EQ(started.Manager().GetEffect("Other.fx"), nullptr);
    molvar::Core& core = molvar::Core::Instance();
    std::string messages;
    // The effect is built here from that source on the core's device, and messages receives the
    // text shown if that fails.
    std::unique_ptr<fx::Effect> effect =
        fx::Effect::Create(core.GetDevice(), effectText->GetCode().data(), effectText->GetCodeSize(), {}, nullptr, 0,
                           messages, "StdMatFX.fx");
    ASSERT_TRUE(effect) << messages;

    // Parameters with their semantics (null: none).
    struct Parameter {
        const char* name;
        const char* semantic;
    };
    // Each parameter must exist by name, and where a semantic is listed, lookup by semantic must
    // yield the same handle.
    for (const Parameter& p : {Parameter{"WVP", "WorldViewProjection"},
                               Parameter{"World", "WORLD"},
                               Parameter{"WIT", "WorldInverseTranspose"},
                               Parameter{"VI", "ViewInverse"},
                               Parameter{"colorTexture", "DiffuseMap"},
                               Parameter{"specTexture", "SpecularMap"},
                               Parameter{"alphaTexture", "AlphaMap"},
                               Parameter{"lightPos", "POSITION"},
                               Parameter{"lightColorDiffuse", "LIGHTCOLOR"},
                               Parameter{"eyepos", "WORLDCAMERAPOSITION"},
                               Parameter{"shininess", nullptr},
                               Parameter{"alpha", nullptr},
                               Parameter{"lightColorSpec", nullptr},
                               Parameter{"ambientEmissiveCombined", nullptr},
                               Parameter{"matDiffuse", nullptr},
                               Parameter{"matSpecular", nullptr},
                               Parameter{"numLights", nullptr},
                               Parameter{"colorTextureSampler", nullptr},
                               Parameter{"specTextureSampler", nullptr},
                               Parameter{"alphaMapSampler", nullptr}}) {
        SCOPED_TRACE(p.name);
        fx::Handle handle = effect->GetParameterByName(nullptr, p.name);
        ASSERT_NE(handle, nullptr);
        if (p.semantic)
            EXPECT_EQ(effect->GetParameterBySemantic(nullptr, p.semantic), handle);
    }
    // All three texture parameters carry a ResourceName annotation naming the same default file.
    for (const char* texture : {"colorTexture", "specTexture", "alphaTexture"}) {
        const char* resource = nullptr;
        effect->GetString(effect->GetAnnotationByName(effect->GetParameterByName(nullptr, texture), "ResourceName"),
                          &resource);
        EXPECT_STREQ(resource, "default_color.dds") << texture;
    }
    // The two slider parameters are annotated with the names shown to users.
    for (const auto& [slider, shown] : {std::pair{"shininess", "Shininess"}, std::pair{"alpha", "Alpha"}}) {
        const char* uiName = nullptr;
        effect->GetString(effect->GetAnnotationByName(effect->GetParameterByName(nullptr, slider), "UIName"), &uiName);
        EXPECT_STREQ(uiName, shown);
    }
    for (const char* technique : {"Diffuse", "DiffuseSpecular", "Alpha"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;

    // "Diffuse" on a flat quad at depth 0.5 facing the viewer, under identity matrices.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity world, view and projection matrices make each vertex position its own clip
    // position.
    for (const char* matrix : {"WVP", "World", "WIT", "VI"})
        effect->SetMatrix(effect->GetParameterByName(nullptr, matrix), identity);
    // The light sits in front of the quad (z 1.2 against 0.5), and ambient's w is 0.
    const float light[4] = {0.6f, -0.4f, 1.2f, 1}, lightColor[4] = {0.9f, 0.8f, 0.7f, 1};
    const float ambient[4] = {0.1f, 0.05f, 0.15f, 0}, material[4] = {0.8f, 0.9f, 0.6f, 1};
    effect->SetVector(effect->GetParameterByName(nullptr, "lightPos"), light);
    effect->SetVector(effect->GetParameterByName(nullptr, "lightColorDiffuse"), lightColor);
    effect->SetVector(effect->GetParameterByName(nullptr, "ambientEmissiveCombined"), ambient);
    effect->SetVector(effect->GetParameterByName(nullptr, "matDiffuse"), material);
    // The 4 x 4 texture is uniform, so whichever texel is sampled gives the colour described by
    // texel.
    gfx::Ref<gfx::Texture> texture(core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8));
    gfx::LockedRect locked{};
    ASSERT_TRUE(texture && texture->LockRect(0, &locked, nullptr, 0) == gfx::Res::Ok);
    // These are the fill value's colour channels as fractions of 255, used by the expected
    // formula.
    const float texel[3] = {200 / 255.f, 150 / 255.f, 100 / 255.f};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch)[x] =
                0xFFC89664u;
    texture->UnlockRect(0);
    effect->SetTexture(effect->GetParameterByName(nullptr, "colorTexture"), texture.get());

    // Position, normal and uv are packed into 32 bytes, matching the offsets 0, 12 and 24 in the
    // declaration.
    struct Vertex {
        float position[3], normal[3], uv[2];
    };
    const gfx::VertexElement elements[] = {{0, 0, gfx::DeclType::Float3, 0, gfx::DeclUsage::Position, 0},
                                           {0, 12, gfx::DeclType::Float3, 0, gfx::DeclUsage::Normal, 0},
                                           {0, 24, gfx::DeclType::Float2, 0, gfx::DeclUsage::TexCoord, 0},
                                           gfx::DeclEnd};
    gfx::VertexDeclaration* declarationRaw = nullptr;
    ASSERT_EQ(core.GetDevice()->CreateVertexDeclaration(elements, &declarationRaw), gfx::Res::Ok);
    gfx::Ref<gfx::VertexDeclaration> declaration(declarationRaw);
    // The strip covers all of clip space at depth 0.5, with its normal towards the viewer and uv
    // running from 0,0 to 1,1.
    const Vertex quad[4] = {{{-1, 1, 0.5f}, {0, 0, 1}, {0, 0}},
                            {{1, 1, 0.5f}, {0, 0, 1}, {1, 0}},
                            {{-1, -1, 0.5f}, {0, 0, 1}, {0, 1}},
                            {{1, -1, 0.5f}, {0, 0, 1}, {1, 1}}};
    const int target = core.BKCreateRenderTargetSlot(32, 32, false);
    ASSERT_GT(target, 0);
    core.BKSetRenderTarget(target, false);
    // Depth test, culling and blending are off, so each pixel is the pass output alone.
    core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
    core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    core.BKFlushStates();
    core.BKBeginRender(true);
    core.SetVertexDeclaration(declaration.get());
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Diffuse")), gfx::Res::Ok);
    std::uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), gfx::Res::Ok);
    // The Diffuse technique has a single pass.
    ASSERT_EQ(passes, 1u);
    effect->BeginPass(0);
    // CommitChanges inside the pass hands the values set above to the device before the draw.
    effect->CommitChanges();
    core.GetDevice()->DrawPrimitiveUP(gfx::Prim::TriangleStrip, 2, quad, sizeof(Vertex));
    effect->EndPass();
    effect->End();
    core.BKEndRender(nullptr, false);
    const std::vector<std::uint32_t> pixels = molvar::test::ReadTexture(core, core.GetTargetTexture(target));
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // Three pixels are checked: the centre, one in the upper left quarter, and one right of and
    // below the centre.
    for (const auto& [px, py] : {std::pair{16, 16}, std::pair{8, 8}, std::pair{24, 20}}) {
        // Pixel centre px lies at clip 2 px / 32 - 1 (the world, under identity matrices).
        const float x = px / 16.0f - 1, y = 1 - py / 16.0f;
        // This is the vector from the quad point to the light. The normal is (0, 0, 1), so its
        // normalized z is the Lambert factor.
        float toLight[3] = {light[0] - x, light[1] - y, light[2] - 0.5f};
        const float length = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
        // At (16, 16): toLight = (0.6, -0.4, 0.7), length about 1.005 and lambert about 0.697, so
        // red = 200/255 * (0.1 + 0.8 * 0.9 * 0.697), about 0.472, which is 120.
        const float lambert = std::clamp(toLight[2] / length, 0.0f, 1.0f);
        const std::uint32_t got = pixels[std::size_t(py) * 32 + px];
        for (int c = 0; c < 3; ++c) {
            const float expected =
                std::clamp(texel[c] * (ambient[c] + material[c] * lightColor[c] * lambert), 0.0f, 1.0f);
            // Channels c = 0, 1 and 2 are red, green and blue at bits 16, 8 and 0, the layout the
            // colours above use, with 3 steps of tolerance.
            const int channel = int(got >> (16 - 8 * c) & 0xFF);
            EXPECT_NEAR(channel, std::lround(expected * 255), 3) << "channel " << c << " at " << px << ", " << py;
        }
    }
    // Frees the render-target slot taken above.
    core.BKReleaseRenderTargetSlot(target);
}

}  // namespace
