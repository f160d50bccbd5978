// A chain in the demo graph on Mesa: a drawing modifier, a render texture
// modifier and "Effects\Post Processing" drawing onto the back buffer, with
// the skip flags, the one-connection rule, "Enabled" and the default names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Modifier/Common/AbstractRenderableModifier.h"
#include "Modifier/Effects/EffectPostProcessingModifier.h"
#include "Modifier/Effects/RenderTextureModifier.h"
#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/RenderTargetStack.h"
#include "io/BKLiveReload.h"
#include "io/BKStreamDispatcher.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/fx/FXTestSupport.h"

namespace {

using namespace Brakko::DemoSys;
using Brakko::Data::Exceptions::CBKException;
using molvar::Core;
using molvar::test::NearColour;

// A small back buffer: Frame reads the pixel at row 20, column 32, which is index 20 * 64 + 32.
constexpr std::uint32_t kWidth = 64, kHeight = 40;

// Fills whatever target it draws into with one colour.
class CFillEffect : public molvar::IEffect {
public:
    // The colour has alpha in the top byte, as 0xFF204080 shows against the expected 0x204080.
    explicit CFillEffect(std::uint32_t colour) : m_dwColour(colour) {}
    // Binds whatever output target the effect has been given, then covers the whole viewport. The
    // colour lands in the render texture when connected, and in the back buffer otherwise.
    void Render(float) override
    {
        BindOutputTarget();
        const fendrel::gfx::Viewport& viewport = Core::Instance().GetViewport();
        // FillRect draws from memory, which leaves the device without stream
        // 0: the Core's cache must know it holds none.
        Core::Instance().SetStreamSource(0, nullptr, 0);
        molvar::test::FillRect(Core::Instance(), 0, 0, static_cast<float>(viewport.width),
                               static_cast<float>(viewport.height), m_dwColour);
    }
    void Update(float) override {}
    molvar::Material* GetMaterial() override { return nullptr; }
    void SetMaterial(molvar::Material*) override {}

private:
    std::uint32_t m_dwColour;
};

// A drawing modifier whose renderable is its own fill effect, giving the chain a known colour to
// feed the render texture.
class CFillModifier : public molvar::AbstractRenderableModifier<CFillModifier> {
public:
    explicit CFillModifier(std::uint32_t colour) : m_CEffect(colour)
    {
        SetRenderable(&m_CEffect);
        m_COutput.Add(this);
    }

private:
    CFillEffect m_CEffect;
};

// One technique, T, with one pass: it samples INPUT_TEXTURE with point filtering and writes 1 -
// rgb. So 0x204080 becomes 0xDFBF7F, since 0xFF - 0x20 = 0xDF, 0xFF - 0x40 = 0xBF and 0xFF - 0x80
// = 0x7F.
const char* kInvertEffect = R"(
texture INPUT_TEXTURE;
sampler source = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vsQuad(float3 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = float4(p, 1); o.uv = uv; return o; }
float4 psInvert(float2 uv : TEXCOORD0) : COLOR { return float4(1 - tex2D(source, uv).rgb, 1); }
technique T { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 psInvert(); ZEnable = false; } }
)";

// Appended to the invert source, this gives three.fx the techniques T, U and W at indices 0, 1 and
// 2.
const char* kMoreTechniques = R"(
technique U { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 psInvert(); } }
technique W { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 psInvert(); } }
)";

// Every test needs the off-screen Core. The archive files are found by name through the
// post-processing modifier's Filename.
class PostProcessingChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an off-screen device the Core does not start, and the test is skipped.
        if (!m_CCore.Started())
            GTEST_SKIP() << "no off-screen device";
    }
    // One frame: the entities not skipped, in order, like their complex.
    std::uint32_t Frame(std::initializer_list<IEntity*> entities)
    {
        Core& core = Core::Instance();
        core.BKBeginRender(true);
        const int time = 0;
        for (IEntity* entity : entities)
            if (!entity->GetSkip())
                entity->Process(&time);
        core.BKEndRender(nullptr, false);
        // Only the centre pixel of the read-back buffer is compared.
        return molvar::test::ReadBackBuffer(core).at((kHeight / 2) * kWidth + kWidth / 2);
    }

    molvar::test::SingletonCoreOnDevice m_CCore{kWidth, kHeight};
    // broken.fx only includes broken.fxh, whose bad line is its second because it begins with a
    // newline. That is why the error log names broken.fxh(2).
    molvar::test::ArchiveFiles files{{{"invert.fx", kInvertEffect},
                                      {"three.fx", std::string(kInvertEffect) + kMoreTechniques},
                                      {"broken.fx", "#include \"broken.fxh\"\n"},
                                      {"broken.fxh", "\nfloat4 x = ;\n"}}};
};

// Connecting fill into the render texture, and the render texture into post, marks both upstream
// modifiers skipped, and fill draws into the render texture's own target.
TEST_F(PostProcessingChainTest, RenderTextureThenPostProcessingOntoTheBackBuffer)
{
    CFillModifier fill(0xFF204080u);
    CRenderTextureModifier renderTexture;
    CEffectPostProcessingModifier post;
    post.GetParamByName(CBKString("Filename"))->SetFromString("invert.fx");
    ASSERT_TRUE(post.GetProcessor()->GetFXMaterial()->IsLoaded());

    renderTexture.SetInputSlot(0, &fill);
    post.SetInputSlot(0, renderTexture.GetOutputSlot(0));
    EXPECT_TRUE(fill.GetSkip());
    EXPECT_TRUE(renderTexture.GetSkip());
    EXPECT_FALSE(post.GetSkip());
    EXPECT_EQ(fill.GetRenderTarget(), renderTexture.GetRenderTarget());
    // The inverted fill: 0x204080 through psInvert is 0xDFBF7F.
    EXPECT_TRUE(NearColour(Frame({&fill, &renderTexture, &post}), 0xDFBF7F));

    CFillModifier other(0xFFFFFFFFu);
    try {
        // The render texture input is already taken by fill, so this connection throws, and other
        // is not marked skipped.
        renderTexture.SetInputSlot(0, &other);
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Illegal: A connection to a slot has been tried, when the slot was already taken!");
    }
    EXPECT_FALSE(other.GetSkip());

    // Switched off, the picture passes unchanged; switched on, inverted again.
    post.GetParamByName(CBKString("Enabled"))->SetFromString("false");
    // Disabling post skips it and releases fill, which now draws its colour unchanged onto the
    // back buffer.
    EXPECT_TRUE(post.GetSkip());
    EXPECT_FALSE(fill.GetSkip());
    EXPECT_TRUE(NearColour(Frame({&fill, &renderTexture, &post}), 0x204080));
    post.GetParamByName(CBKString("Enabled"))->SetFromString("true");
    EXPECT_TRUE(NearColour(Frame({&fill, &renderTexture, &post}), 0xDFBF7F));

    // Disconnecting works back down the chain. The render texture is no longer skipped; once its
    // input is cleared, fill is no longer skipped and has no render target.
    post.SetInputSlot(0, nullptr);
    EXPECT_FALSE(renderTexture.GetSkip());
    renderTexture.SetInputSlot(0, nullptr);
    EXPECT_FALSE(fill.GetSkip());
    EXPECT_EQ(fill.GetRenderTarget(), nullptr);
}

// Default names carry a running counter, so whatever number the first gets, the second gets the
// next one.
TEST_F(PostProcessingChainTest, DefaultNamesCountAndSizesAreClamped)
{
    CRenderTextureModifier first, second;
    int n = -1;
    ASSERT_EQ(std::sscanf(first.m_CName.c_str(), "<RENDERTEXTURE%d>", &n), 1) << first.m_CName.c_str();
    EXPECT_EQ(second.m_CName, CBKString::FromFormat("<RENDERTEXTURE%d>", n + 1));

    // Width 0 is raised to 2 and height 5000 lowered to 1024, and the target is recreated with the
    // clamped size.
    first.GetParamByName(CBKString("Width"))->SetFromString("0");
    first.GetParamByName(CBKString("Height"))->SetFromString("5000");
    EXPECT_EQ(first.m_CWidth.Get(), 2);
    EXPECT_EQ(first.m_CHeight.Get(), 1024);
    EXPECT_EQ(first.GetRenderTarget()->GetWidth(), 2u);
    EXPECT_EQ(first.GetRenderTarget()->GetHeight(), 1024u);

    CEffectPostProcessingModifier post;
    // With matching to the back buffer off, the scratch width comes from its own parameter. It is
    // clamped from 99999 to 2048, and the scratch texture follows.
    post.GetParamByName(CBKString("Match Scratch Texture to BB Size"))->SetFromString("false");
    post.GetParamByName(CBKString("Scratch Texture Width"))->SetFromString("99999");
    EXPECT_EQ(post.m_CScratchWidth.Get(), 2048);
    EXPECT_EQ(post.GetProcessor()->GetScratch()->GetWidth(), 2048u);
}

// The technique index survives a file change when the new file still has that many techniques. W
// stays at 2 with three.fx, but invert.fx has only T, so the index falls back to 0.
TEST_F(PostProcessingChainTest, ANewFileKeepsTheTechniqueItHasAndShowsItsParameters)
{
    CEffectPostProcessingModifier post;
    CBKParam* fileName = post.GetParamByName(CBKString("Filename"));
    fileName->SetFromString("three.fx");
    post.GetParamByName(CBKString("techniques"))->SetFromString("W");
    EXPECT_EQ(post.GetProcessor()->GetTechniqueIndex(), 2u);
    fileName->SetFromString("three.fx");
    EXPECT_EQ(post.GetProcessor()->GetTechniqueIndex(), 2u) << "kept: the new file has three";
    fileName->SetFromString("invert.fx");
    EXPECT_EQ(post.GetProcessor()->GetTechniqueIndex(), 0u) << "the new file has one";
    // The effect's own parameters become modifier parameters found by name, here the INPUT_TEXTURE
    // texture.
    EXPECT_NE(post.GetParamByName(CBKString("INPUT_TEXTURE")), nullptr) << "shown as itself, inside the container";

    // A broken include: the load message goes to the error log, nothing throws.
    std::string errors;
    {
        // The capture ends with the block, so only the broken load's messages are collected.
        FoundationTest::ErrorLogCapture capture(&errors);
        fileName->SetFromString("broken.fx");
    }
    EXPECT_NE(errors.find("broken.fxh(2)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("(from shadermanager: false)"), std::string::npos) << errors;
    // The failed load leaves no loaded material, and processing then draws nothing rather than
    // throwing.
    EXPECT_FALSE(post.GetProcessor()->GetFXMaterial()->IsLoaded());
    const int time = 0;
    post.Process(&time);  // draws nothing, throws nothing
}

// Live reload while editing: the effect file or its include rewritten on
// disk changes the picture of the running chain, the parameter values set
// stay, and a file that no longer compiles keeps the last good effect.
TEST_F(PostProcessingChainTest, ChangedEffectFilesReloadKeepingValuesAndTheLastGoodEffect)
{
    namespace fs = std::filesystem;
    // A folder per process id is made current, so the relative file names below are the ones the
    // dispatcher reads and the live reload watches.
    const fs::path dir = fs::temp_directory_path() / ("fendrel_fx_reload_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const auto write = [](const char* name, const std::string& text) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    };
    const std::string main = R"(#include "shade.fxh"
texture INPUT_TEXTURE;
sampler source = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
float Gain = 1;
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vsQuad(float3 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = float4(p, 1); o.uv = uv; return o; }
float4 psShade(float2 uv : TEXCOORD0) : COLOR { return float4(Shade(tex2D(source, uv).rgb, Gain), 1); }
technique T { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 psShade(); ZEnable = false; } }
)";
    write("main.fx", main);
    write("shade.fxh", "float3 Shade(float3 c, float g) { return g * (1 - c); }\n");
    // Files are read from the file system here rather than from the test archive, so rewrites on
    // disk are seen.
    Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(nullptr, Brakko::DemoSys::CBKStreamDispatcher::eFileSystem,
                                                          0);
    auto& live = Brakko::DemoSys::CBKLiveReload::Instance();
    // The interval is zero, and reloads are asked for by hand with ReloadChanged.
    ASSERT_TRUE(live.Enable(std::chrono::milliseconds(0)));
    {
        CFillModifier fill(0xFF204080u);  // 0.125, 0.251, 0.502
        CRenderTextureModifier renderTexture;
        CEffectPostProcessingModifier post;
        post.GetParamByName(CBKString("Filename"))->SetFromString("main.fx");
        ASSERT_NE(post.GetParamByName(CBKString("Gain")), nullptr);
        // Gain 0.5 with Shade = g * (1 - c) turns 0.125, 0.251, 0.502 into about 0.4375, 0.3745,
        // 0.249, the colour expected below.
        post.GetParamByName(CBKString("Gain"))->SetFromString("0.5");
        renderTexture.SetInputSlot(0, &fill);
        post.SetInputSlot(0, renderTexture.GetOutputSlot(0));
        const auto frame = [&] { return Frame({&fill, &renderTexture, &post}); };
        EXPECT_TRUE(NearColour(frame(), molvar::test::ColourRgb(0.4373f, 0.3745f, 0.2490f))) << std::hex << frame();

        // Rewriting only the include reloads the effect: one reload is reported, for shade.fxh.
        // Gain keeps 0.5, and g * c gives 0.0627, 0.1255, 0.251.
        write("shade.fxh", "float3 Shade(float3 c, float g) { return g * c; }\n");
        auto reloads = live.ReloadChanged();
        ASSERT_EQ(reloads.size(), 1u);
        EXPECT_TRUE(reloads[0].succeeded) << reloads[0].error;
        EXPECT_NE(reloads[0].file.find("shade.fxh"), std::string::npos);
        EXPECT_STREQ(post.GetParamByName(CBKString("Gain"))->GetObj()->ToString(), "0.5");
        EXPECT_TRUE(NearColour(frame(), molvar::test::ColourRgb(0.0627f, 0.1255f, 0.2510f))) << std::hex << frame();

        // Half of main.fx does not compile. The reload fails with main.fx and a line number in the
        // error, and the frame still shows the last good effect's colour.
        write("main.fx", main.substr(0, main.size() / 2));
        reloads = live.ReloadChanged();
        ASSERT_EQ(reloads.size(), 1u);
        EXPECT_FALSE(reloads[0].succeeded);
        EXPECT_NE(reloads[0].error.find("main.fx("), std::string::npos) << reloads[0].error;
        EXPECT_TRUE(NearColour(frame(), molvar::test::ColourRgb(0.0627f, 0.1255f, 0.2510f))) << std::hex << frame();

        // The inputs are disconnected before the modifiers go out of scope at the end of the
        // block.
        post.SetInputSlot(0, nullptr);
        renderTexture.SetInputSlot(0, nullptr);
    }
    // Live reload is switched off and the working folder restored before the temporary folder is
    // removed.
    live.Disable();
    fs::current_path(previous);
    fs::remove_all(dir);
}

}  // namespace
