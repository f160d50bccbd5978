// The Core's state manager for effects on a real off-screen device: where
// each of its calls lands (pending in the Core's caches until a flush, or on
// the device at once), and an effect drawn from the vertex stream pool whose
// pass states reach the device at BKDrawIndexed, not at BeginPass.
#include "engine/core/EffectStateManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/Effect.h"
#include "tests/engine/core/CoreOnDevice.h"

namespace {

using molvar::Core;
using molvar::EStreamSet;
using molvar::MolvarEffectStateManager;
using molvar::test::CoreOnDevice;
namespace gfx = fendrel::gfx;

// Each case runs the same steps on one device, in table order. First it checks the value is not
// yet on the device. Then it sets the value through the manager and checks whether it arrived at
// once. Then it flushes and checks the value is there. Only the render, texture-stage and sampler
// states are marked deferred; every other call is expected on the device straight after set().
TEST(EffectStateManager, StatesWaitInTheCachesAndEverythingElseReachesTheDeviceAtOnce)
{
    // A 32 x 20 off-screen device; on.errors collects what the Core reports and is shown if
    // start-up fails.
    CoreOnDevice on(32, 20);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    gfx::Device& device = on.Device();
    // Calls on this manager go through the Core, so they share its state caches with
    // core.BKFlushStates below.
    MolvarEffectStateManager& manager = core.GetEffectStateManager();

    // A 4 x 4, one-level texture, used only to be bound in the "texture" case.
    gfx::Ref<gfx::Texture> texture(core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8));
    // Both shaders only need to exist to be bound and read back; nothing is drawn with them in
    // this test.
    gfx::Ref<gfx::VertexShader> vertexShader(core.BKCreateVertexShader(
        "#version 450 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n"));
    gfx::Ref<gfx::PixelShader> pixelShader(
        core.BKCreatePixelShader("#version 450 core\nlayout(location = 0) out vec4 o;\nvoid main() { o = c[0]; }\n"));
    ASSERT_TRUE(texture && vertexShader && pixelShader) << on.errors;
    // The identity with 7 in m[3][0]: the probe compares only that element, which no identity
    // matrix would have.
    gfx::Matrix world = gfx::Matrix::Identity();
    world.m[3][0] = 7.0f;
    // The range of 42 is the one field the light probe compares.
    gfx::Light light{};
    light.type = gfx::LightType::Point;
    light.range = 42.0f;
    gfx::Material material{};
    material.power = 9.0f;
    // Four distinct floats, compared bytewise after being read back from constant registers 20 and
    // 5.
    const float constant[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    // set makes the manager call, and onDevice reads the device itself, bypassing the caches.
    // deferred says whether the value must still be missing from the device until BKFlushStates.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<bool()> onDevice;
        bool deferred;
    };
    const Case cases[] = {
        {"render state", [&] { manager.SetRenderState(gfx::RS::FillMode, gfx::Fill::Wireframe); },
         [&] {
             // Starts at 0 so that a Get which writes nothing reads as "not wireframe".
             std::uint32_t v = 0;
             device.GetRenderState(gfx::RS::FillMode, &v);
             return v == gfx::Fill::Wireframe;
         },
         true},
        {"texture-stage state", [&] { manager.SetTextureStageState(2, gfx::TSS::ColorOp, gfx::TOP::Add); },
         [&] {
             std::uint32_t v = 0;
             device.GetTextureStageState(2, gfx::TSS::ColorOp, &v);
             return v == gfx::TOP::Add;
         },
         true},
        {"sampler state", [&] { manager.SetSamplerState(3, gfx::SAMP::AddressU, gfx::Address::Mirror); },
         [&] {
             std::uint32_t v = 0;
             device.GetSamplerState(3, gfx::SAMP::AddressU, &v);
             return v == gfx::Address::Mirror;
         },
         true},
        {"texture", [&] { manager.SetTexture(1, texture.get()); },
         [&] {
             // bound is held in a Ref for the rest of the lambda and released when it returns;
             // only the raw pointer is compared.
             gfx::BaseTexture* bound = nullptr;
             device.GetTexture(1, &bound);
             gfx::Ref<gfx::BaseTexture> ref(bound);
             return bound == texture.get();
         },
         false},
        {"vertex shader", [&] { manager.SetVertexShader(vertexShader.get()); },
         [&] {
             gfx::VertexShader* bound = nullptr;
             device.GetVertexShader(&bound);
             gfx::Ref<gfx::VertexShader> ref(bound);
             return bound == vertexShader.get();
         },
         false},
        {"pixel shader", [&] { manager.SetPixelShader(pixelShader.get()); },
         [&] {
             gfx::PixelShader* bound = nullptr;
             device.GetPixelShader(&bound);
             gfx::Ref<gfx::PixelShader> ref(bound);
             return bound == pixelShader.get();
         },
         false},
        {"vertex constants", [&] { manager.SetVertexShaderConstantF(20, constant, 1); },
         [&] {
             // Zeroed so a register that was never written fails the memcmp against constant.
             float v[4] = {};
             device.GetVertexShaderConstantF(20, v, 1);
             return std::memcmp(v, constant, sizeof v) == 0;
         },
         false},
        {"pixel constants", [&] { manager.SetPixelShaderConstantF(5, constant, 1); },
         [&] {
             float v[4] = {};
             device.GetPixelShaderConstantF(5, v, 1);
             return std::memcmp(v, constant, sizeof v) == 0;
         },
         false},
        {"transform", [&] { manager.SetTransform(gfx::TS::World, world); },
         [&] {
             gfx::Matrix m{};
             device.GetTransform(gfx::TS::World, &m);
             return m.m[3][0] == 7.0f;
         },
         false},
        {"light", [&] { manager.SetLight(2, light); },
         [&] {
             gfx::Light l{};
             device.GetLight(2, &l);
             return l.range == 42.0f;
         },
         false},
        {"light enable", [&] { manager.LightEnable(2, true); },
         [&] {
             // Starts false so a Get that writes nothing reads as "not enabled".
             bool enabled = false;
             device.GetLightEnable(2, &enabled);
             return enabled;
         },
         false},
        {"material", [&] { manager.SetMaterial(material); },
         [&] {
             gfx::Material m{};
             device.GetMaterial(&m);
             return m.power == 9.0f;
         },
         false},
        {"FVF", [&] { manager.SetFVF(gfx::FVF::XYZ | gfx::FVF::Diffuse); },
         [&] {
             std::uint32_t fvf = 0;
             device.GetFVF(&fvf);
             return fvf == (gfx::FVF::XYZ | gfx::FVF::Diffuse);
         },
         false},
        {"N-patch mode", [&] { manager.SetNPatchMode(2.5f); }, [&] { return device.GetNPatchMode() == 2.5f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one device, so this precondition keeps an earlier case or a default from
        // making the later checks pass on their own.
        ASSERT_FALSE(c.onDevice());
        c.set();
        // For deferred cases the value must still be absent after set(); for all others it must
        // already be there.
        EXPECT_EQ(c.onDevice(), !c.deferred);
        // The flush sends whatever the caches hold; after it, every case, deferred or not, must
        // read back from the device.
        ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok);
        EXPECT_TRUE(c.onDevice());
    }
    // Called with the texture while its Ref still holds it; the Ref is released only when the test
    // ends.
    core.Forget(texture.get());
    EXPECT_EQ(on.errors, "");
}

// A full-screen quad in the static set, drawn with an effect that adds its
// tint to what the target holds.
TEST(EffectStateManager, AnEffectsPassStatesReachTheDeviceAtTheNextDraw)
{
    constexpr std::uint32_t kWidth = 32, kHeight = 20;
    CoreOnDevice on(kWidth, kHeight);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    gfx::Device& device = on.Device();

    const std::string source = R"(
float4 tint = {0, 0.5, 0, 1};
float4 vs(float3 position : POSITION) : POSITION { return float4(position, 1); }
float4 ps() : COLOR { return tint; }
technique Add { pass P {
    VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps();
    AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; CullMode = None; ZEnable = false;
} }
)";
    std::string messages;
    std::unique_ptr<fendrel::fx::Effect> effect =
        fendrel::fx::Effect::Create(&device, source.data(), source.size(), {}, nullptr, 0, messages, "add.fx");
    ASSERT_TRUE(effect) << messages;
    // From here on the effect's state calls go through the Core's manager, so the pass's render
    // states land in the caches, as the first test shows.
    effect->SetStateManager(&core.GetEffectStateManager());

    // Four corners at z 0.5 in clip space: (-1,1), (1,1), (-1,-1), (1,-1), which together cover
    // the whole target.
    const float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    // The first entry gets quad; every other stream entry is null.
    const void* data[molvar::VertexStreamPool::kStreamCount] = {quad};
    // The index of the first of the four vertices in the static set; a negative value would mean
    // the allocation failed.
    const int first = core.BKAllocStatic(4, data, nullptr);
    ASSERT_GE(first, 0);
    const gfx::VertexElement elements[] = {
        {molvar::eStreamPosition, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
        gfx::DeclEnd};
    gfx::VertexDeclaration* declaration = nullptr;
    // One element: three floats at offset 0 of stream eStreamPosition, used as the position.
    ASSERT_EQ(device.CreateVertexDeclaration(elements, &declaration), gfx::Res::Ok);
    gfx::Ref<gfx::VertexDeclaration> declarationRef(declaration);
    gfx::IndexBuffer* indices = nullptr;
    // 12 bytes hold the six 16-bit indices written below.
    ASSERT_EQ(device.CreateIndexBuffer(12, gfx::Usage::WriteOnly, gfx::Fmt::Index16, gfx::Pool::Default, &indices),
              gfx::Res::Ok);
    gfx::Ref<gfx::IndexBuffer> indicesRef(indices);
    void* indexData = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &indexData, 0), gfx::Res::Ok);
    // Two triangles, 0-1-2 and 2-1-3, which share the diagonal from vertex 1 to vertex 2.
    const std::uint16_t quadIndices[] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indexData, quadIndices, sizeof quadIndices);
    indices->Unlock();

    core.SetClearColor(0xFF400000u);
    ASSERT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
    core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok);
    core.SetVertexDeclaration(declaration);
    core.SetIndices(indices);
    core.BKSelectStreamSet(EStreamSet::eStatic);
    std::uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), gfx::Res::Ok);
    // Technique Add has one pass.
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), gfx::Res::Ok);
    // CommitChanges does not send the states to the device either; they stay in the Core's cache.
    ASSERT_EQ(effect->CommitChanges(), gfx::Res::Ok);

    // The pass's states wait in the cache...
    std::uint32_t blend = 0;
    device.GetRenderState(gfx::RS::AlphaBlendEnable, &blend);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(core.GetRenderState(gfx::RS::AlphaBlendEnable), 1u);
    // Counters taken before the draw, so the sent counts below are measured for the draw alone.
    const molvar::StateCacheStats before = core.GetStateCacheStats();
    // ...until the draw sends them.
    ASSERT_EQ(core.BKDrawIndexed(first, 4, 0, 2, 0), gfx::Res::Ok);
    device.GetRenderState(gfx::RS::AlphaBlendEnable, &blend);
    EXPECT_EQ(blend, 1u);
    std::uint32_t destBlend = 0;
    device.GetRenderState(gfx::RS::DestBlend, &destBlend);
    EXPECT_EQ(destBlend, gfx::Blend::One);
    // At least five, not exactly five: the check only needs the pass's states to be among those
    // sent.
    EXPECT_GE(core.GetStateCacheStats().m_uStatesSent, before.m_uStatesSent + 5) << "the pass's five states";
    EXPECT_GT(core.GetStateCacheStats().m_uStreamsSent, before.m_uStreamsSent) << "the pool's streams";
    effect->EndPass();
    effect->End();
    core.BKEndRender(nullptr, false);

    // Red cleared, plus the tint's green. The quad's edges run through the
    // centres of the outermost pixels: those are left out.
    const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(core);
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
    int wrong = 0;
    // The loops start at 1 and stop before the last row and column, leaving out the border pixels.
    for (std::uint32_t y = 1; y + 1 < kHeight; ++y) {
        for (std::uint32_t x = 1; x + 1 < kWidth; ++x) {
            const std::uint32_t pixel = pixels[std::size_t(y) * kWidth + x];
            const int red = int(pixel >> 16), green = int((pixel >> 8) & 0xFF), blue = int(pixel & 0xFF);
            // Expected is red 0x40 from the clear, green 0.5 * 255 = 127.5 rounded to 0x80 (within
            // one either way), and blue 0. Each pixel that misses adds 1.
            wrong += red != 0x40 || std::abs(green - 0x80) > 1 || blue != 0;
        }
    }
    // On failure the first inner pixel is printed in hex.
    EXPECT_EQ(wrong, 0) << std::hex << pixels[kWidth + 1];
    core.Forget(indices);
    EXPECT_EQ(on.errors, "");
}

}  // namespace
