// The shader manager: the built-in table created on a device in its row
// order, duplicates and unknown names, and the diffuse shader by light count.
#include "engine/core/ShaderManager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "tests/engine/core/ShaderTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::Shader;
using molvar::ShaderManager;
using molvar::test::StartedShaderManager;

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(ShaderManager, StartupCreatesEveryRowInTableOrderWithItsPixelProgram)
{
    struct Row {
        const char* vertex;
        const char* pixel;  // empty: vertex only
    };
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
    StartedShaderManager started(32, 32);
    ASSERT_TRUE(started.Started()) << started.errors;
    const auto& shaders = started.Manager().GetShaders();
    ASSERT_EQ(shaders.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].vertex);
        const Shader& shader = *shaders[k];
        EXPECT_EQ(std::string(shader.GetVertexName().c_str()), rows[k].vertex);
        EXPECT_EQ(std::string(shader.GetPixelName().c_str()), rows[k].pixel);
        const bool hasPixel = rows[k].pixel[0] != '\0';
        EXPECT_EQ(shader.HasPixelShader(), hasPixel);
        EXPECT_NE(shader.GetVertexShader(), nullptr);
        EXPECT_EQ(shader.GetPixelShader() != nullptr, hasPixel);
        EXPECT_EQ(shader.GetVertexCodeSize(), shader.GetVertexCode().size());
        EXPECT_EQ(started.Manager().GetShader(rows[k].vertex), &shader);
    }
    EXPECT_NE(dynamic_cast<molvar::BlurShader*>(started.Manager().GetShader("blur.vsh")), nullptr);
    EXPECT_EQ(started.errors, "") << "every program compiles";

    // The normalization cube map and the constants every program relies on.
    molvar::ITexture* cube =
        molvar::TextureManager::Instance().GetTexture(molvar::CubeTexture::kNormalizationCubeMapName);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->IsCube());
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
    FoundationTest::ErrorLogCapture capture(&errors);
    struct Reset {
        ~Reset() { ShaderManager::Destroy(); }
    } reset;
    ShaderManager& manager = ShaderManager::Instance();
    auto first = std::make_unique<Shader>("diffuse.vsh", "first", "diffuse.psh", "first");
    Shader* kept = first.get();
    EXPECT_TRUE(manager.Register(std::move(first)));
    EXPECT_FALSE(manager.Register(std::make_unique<Shader>("DIFFUSE.vsh", "second", "", "")));
    EXPECT_EQ(manager.GetShader("diffuse.vsh"), kept);
    EXPECT_EQ(manager.GetShaders().size(), 1u);
    EXPECT_EQ(errors,
              "[molvar][shadermanager]: Double registered shader detected, using originally registered one. Check the "
              "code, this should not happen\n");

    errors.clear();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(manager.GetShader("amb_diffuse_skinned_skinned.vsh"), nullptr);
        EXPECT_EQ(manager.GetShader("other.vsh"), nullptr);
    }
    EXPECT_EQ(
        Occurrences(errors, "[molvar][shadermanager]: Couldn't find requested shader amb_diffuse_skinned_skinned.vsh"),
        1u);
    EXPECT_EQ(Occurrences(errors, "[molvar][shadermanager]: Couldn't find requested shader other.vsh"), 1u);
}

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
    EXPECT_EQ(manager.GetDiffuseShader(0), nullptr);
    for (int lights = 1; lights <= 5; ++lights)
        EXPECT_EQ(std::string(manager.GetDiffuseShader(lights)->GetVertexName().c_str()), names[lights - 1]);
    for (int lights : {6, -1}) {
        try {
            manager.GetDiffuseShader(lights);
            ADD_FAILURE() << lights << " lights did not throw";
        } catch (const Brakko::Data::Exceptions::CBKException& e) {
            EXPECT_STREQ(e.GetMessage(), "[molvar][shadermanager]: Unknown diffuse shader requested...");
        }
    }
}

}  // namespace
