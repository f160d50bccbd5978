// The effect-file post-processor drawn on Mesa: the input values it writes,
// grab mode, its input checks, where it draws, and two stages joined by a
// public render target.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/RenderTargetStack.h"
#include "engine/core/Texture.h"
#include "engine/fx/PostProcessingFX.h"
#include "engine/fx/RenderTargetRef.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/fx/FXTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using Brakko::Data::Exceptions::CBKException;
using molvar::Core;
using molvar::EffectFilePostProcessor;
using molvar::RenderTarget;
using molvar::test::ArchiveFiles;
using molvar::test::NearColour;

// The back buffer's size; BackBufferPixel relies on kWidth for the row length.
constexpr std::uint32_t kWidth = 64, kHeight = 40;

const char* kQuadVertex = R"(
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vsQuad(float3 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = float4(p, 1); o.uv = uv; return o; }
)";

// Depth testing and culling are off, so the quad from vsQuad covers the target whatever its depth
// or winding.
std::string Pass(const char* pixel)
{
    return std::string("technique T { pass P { VertexShader = compile vs_2_0 vsQuad(); PixelShader = compile ps_2_0 ") +
           pixel + "(); ZEnable = false; CullMode = None; } }\n";
}

// The input sizes as colour: red = width / 1000, green = height / 1000,
// blue = 100 / width.
const std::string kSizesEffect = std::string(R"(
texture INPUT_TEXTURE;
float INPUT_TEXTURE_SIZE_X; float INPUT_TEXTURE_SIZE_Y;
float INPUT_TEXTURE_TEXEL_OFFSET_X; float INPUT_TEXTURE_TEXEL_OFFSET_Y;
float VIEWPORT_OFFSET_X; float VIEWPORT_OFFSET_Y;
float4 psSizes(float2 uv : TEXCOORD0) : COLOR
{ return float4(INPUT_TEXTURE_SIZE_X / 1000, INPUT_TEXTURE_SIZE_Y / 1000, INPUT_TEXTURE_TEXEL_OFFSET_X * 100, 1); }
)") + kQuadVertex + Pass("psSizes");

// Point sampling keeps each output pixel the exact inverse of its source texel.
const std::string kInvertEffect = std::string(R"(
texture INPUT_TEXTURE;
sampler source = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
float4 psInvert(float2 uv : TEXCOORD0) : COLOR { return float4(1 - tex2D(source, uv).rgb, 1); }
)") + kQuadVertex + Pass("psInvert");

// Has no INPUT_TEXTURE parameter, so it can only run without an input.
const std::string kSolidEffect =
    std::string("float4 colour = {0, 1, 0, 1};\nfloat4 psSolid() : COLOR { return colour; }\n") + kQuadVertex +
    Pass("psSolid");

// SetUp skips the test without an off-screen device and otherwise opens a scene. TearDown closes
// any scene still open and empties the render-target stack, so the next test starts on the back
// buffer.
class PostProcessingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_CCore.Started())
            GTEST_SKIP() << "no off-screen device";
        Core::Instance().BKBeginRender(true);
    }
    void TearDown() override
    {
        if (Core::Instance().IsInScene())
            Core::Instance().BKEndRender(nullptr, false);
        while (molvar::RenderTargetStack::Instance().GetSize() > 0)
            molvar::RenderTargetStack::Instance().Pop();
    }
    std::uint32_t BackBufferPixel(std::uint32_t x, std::uint32_t y)
    {
        return molvar::test::ReadBackBuffer(Core::Instance()).at(y * kWidth + x);
    }

    std::string errors;
    FoundationTest::ErrorLogCapture capture{&errors};
    molvar::test::SingletonCoreOnDevice m_CCore{kWidth, kHeight};
    ArchiveFiles files{{{"sizes.fx", kSizesEffect}, {"invert.fx", kInvertEffect}, {"solid.fx", kSolidEffect}}};
};

TEST_F(PostProcessingTest, WritesTheInputValuesOfItsSource)
{
    RenderTarget input("input", 640, 480, false, false);
    EffectFilePostProcessor processor(512, 512);
    processor.GetFXMaterial()->Load("sizes.fx");
    processor.SetInput(&input);
    processor.Render(0.0f);
    // The scene is ended before the effect values and the back buffer are read.
    Core::Instance().BKEndRender(nullptr, false);

    fendrel::fx::Effect& effect = *processor.GetFXMaterial()->GetEffect();
    const auto value = [&effect](const char* name) {
        float v = 0;
        effect.GetFloat(effect.GetParameterByName(nullptr, name), &v);
        return v;
    };
    EXPECT_EQ(value("INPUT_TEXTURE_SIZE_X"), 640.0f);
    EXPECT_EQ(value("INPUT_TEXTURE_SIZE_Y"), 480.0f);
    // The sizes come from the 640 by 480 input. 1 / 640 is computed in double and cast, which
    // matches the float the processor wrote.
    EXPECT_EQ(value("INPUT_TEXTURE_TEXEL_OFFSET_X"), static_cast<float>(1.0 / 640));
    EXPECT_EQ(value("INPUT_TEXTURE_TEXEL_OFFSET_Y"), static_cast<float>(1.0 / 480));
    // Viewport offsets come from the 64 by 40 back buffer, not from the input.
    EXPECT_EQ(value("VIEWPORT_OFFSET_X"), static_cast<float>(1.0 / kWidth));
    EXPECT_EQ(value("VIEWPORT_OFFSET_Y"), static_cast<float>(1.0 / kHeight));
    // Drawn over the whole back buffer with those values.
    const std::uint32_t expected = molvar::test::ColourRgb(0.64f, 0.48f, 100.0f / 640);
    for (auto [x, y] : {std::pair{1u, 1u}, std::pair{kWidth / 2, kHeight / 2}, std::pair{kWidth - 2, kHeight - 2}})
        EXPECT_TRUE(NearColour(BackBufferPixel(x, y), expected))
            << std::hex << BackBufferPixel(x, y) << " at " << std::dec << x << "," << y;
}

TEST_F(PostProcessingTest, GrabModeProcessesWhatWasDrawnBefore)
{
    EffectFilePostProcessor processor(512, 512);
    processor.GetFXMaterial()->Load("invert.fx");
    ASSERT_EQ(processor.GetInput(), nullptr);
    // Fills the left half with 0x204080 at full alpha; the right half is left as it is.
    molvar::test::FillRect(Core::Instance(), 0, 0, kWidth / 2, kHeight, 0xFF204080u);  // left half
    processor.Render(0.0f);
    Core::Instance().BKEndRender(nullptr, false);
    // Inverting each channel gives 255 - 0x20 = 0xDF, 255 - 0x40 = 0xBF and 255 - 0x80 = 0x7F.
    EXPECT_TRUE(NearColour(BackBufferPixel(4, 20), 0xDFBF7F)) << std::hex << BackBufferPixel(4, 20);
    EXPECT_TRUE(NearColour(BackBufferPixel(kWidth - 4, 20), 0xFFFFFF)) << "black turns white";
}

TEST_F(PostProcessingTest, AnInputNeedsTheInputTextureParameter)
{
    RenderTarget input("input", 32, 32, false, false);
    EffectFilePostProcessor processor(512, 512);
    processor.GetFXMaterial()->Load("solid.fx");
    // solid.fx has no INPUT_TEXTURE, so SetInput throws while rendering without an input succeeds.
    processor.Render(0.0f);  // without input it works
    try {
        processor.SetInput(&input);
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Unexpected: FX postprocessor could not find needed parameter \"INPUT TEXTURE\" on effect.");
    }
    Core::Instance().BKEndRender(nullptr, false);
    // The green drawn before the failed SetInput is still on the back buffer.
    EXPECT_TRUE(NearColour(BackBufferPixel(10, 10), 0x00FF00));
}

TEST_F(PostProcessingTest, BindOutputTargetOwnTargetThenStackTopThenBackBuffer)
{
    RenderTarget own("own", 16, 16, false, false);
    RenderTarget stacked("stacked", 16, 16, false, false);
    // The clear colour has full alpha and blue; it reads back below as 0x0000FF.
    own.SetClearColor(0xFF0000FFu);
    EffectFilePostProcessor processor(512, 512);

    processor.BindOutputTarget();
    EXPECT_EQ(Core::Instance().GetCurrentTargetIndex(), 0) << "empty stack: the back buffer";
    molvar::RenderTargetStack::Instance().Push(&stacked, false);
    // Puts the back buffer current again, so the next check shows BindOutputTarget itself
    // switching to the stack's top.
    Core::Instance().BKSetRenderTarget(0, false);
    processor.BindOutputTarget();
    EXPECT_EQ(Core::Instance().GetCurrentTargetIndex(), stacked.GetSlot()) << "the stack's top";
    processor.SetTarget(&own);
    processor.BindOutputTarget();
    EXPECT_EQ(Core::Instance().GetCurrentTargetIndex(), own.GetSlot());
    Core::Instance().BKEndRender(nullptr, false);
    const std::vector<std::uint32_t> pixels =
        molvar::test::ReadTexture(Core::Instance(), own.GetTexture()->GetTexture());
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], 0x0000FFu) << "cleared to its own clear colour";
}

TEST_F(PostProcessingTest, SecondStageFindsTheFirstThroughAPublicTarget)
{
    // The reference further down finds this target by its name, "stage one".
    RenderTarget shared("stage one", 32, 32, false, true);
    EffectFilePostProcessor first(512, 512), second(512, 512);
    first.GetFXMaterial()->Load("solid.fx");
    second.GetFXMaterial()->Load("invert.fx");
    first.SetTarget(&shared);
    first.Render(0.0f);

    molvar::Data::CBKRenderTargetRef reference("stage one");
    reference.Resolve();
    ASSERT_EQ(reference.GetTarget(), &shared);
    second.SetInput(reference.GetTarget());
    second.Render(0.0f);
    Core::Instance().BKEndRender(nullptr, false);
    // The first stage's green, inverted by the second, gives magenta.
    EXPECT_TRUE(NearColour(BackBufferPixel(kWidth / 2, kHeight / 2), 0xFF00FF))
        << std::hex << BackBufferPixel(kWidth / 2, kHeight / 2);
}

}  // namespace
