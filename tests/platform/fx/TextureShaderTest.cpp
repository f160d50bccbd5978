/*
 * Tests TextureShader, which compiles a function from a parsed effect and renders it into every
 * texel of a 2D or cube texture. The fixture creates a 32x32 headless device and parses kFunctions
 * for each test. Each test compiles one function by name, calls Fill on a managed A8R8G8B8
 * texture, and reads texels back through a read-only lock. Channels are compared within a
 * tolerance of 2. One test also checks that Fill restores the device's render target, and another
 * checks that an unknown function name gives an error.
 */
#include "platform/fx/TextureShader.h"
#include "platform/gfx/Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace fendrel::fx;
using namespace fendrel::gfx;

namespace {

// gradient writes the texel-centre position into red and green and size.x × 16 into blue. cloudy
// maps noise into 0..1. direction maps each cube direction from -1..1 to 0..1 and puts size.x in
// alpha.
const char* kFunctions = R"(
texture gradientTex < string function = "gradient"; string ResourceType = "2D"; float2 Dimensions = {16, 8}; >;
float4 gradient(float2 pos : POSITION, float2 size : PSIZE) : COLOR { return float4(pos.x, pos.y, size.x * 16, 1); }
float4 cloudy(float2 pos : POSITION) : COLOR { return noise(pos * 8) * 0.5 + 0.5; }
float4 direction(float3 d : POSITION, float3 size : PSIZE) : COLOR { return float4(d * 0.5 + 0.5, size.x); }
)";

class TextureShaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = System::Create(Backend::Headless, 32, 32);
        ASSERT_TRUE(system);
        PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 32;
        pp.backBufferFormat = Fmt::A8R8G8B8;
        // If this or the parse below fails, the test stops in SetUp, and TearDown still runs.
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, CreateFlags::HardwareVertexProcessing, &pp, &device),
                  Res::Ok);
        std::string log;
        ASSERT_TRUE(ParseEffectSource(kFunctions, "procedural.fx", {}, nullptr, effect, log)) << log;
    }
    void TearDown() override
    {
        // device stays null when CreateDevice did not succeed.
        if (device)
            device->Release();
    }
    std::unique_ptr<System> system;
    Device* device = nullptr;
    ParsedEffect effect;
};

// Reads one 4-byte A8R8G8B8 texel. Rows are `pitch` bytes apart, so the row step uses the pitch,
// not the width. memcpy avoids any alignment assumption about `bits`.
uint32_t texel(const LockedRect& lr, uint32_t x, uint32_t y)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
    return v;
}

TEST_F(TextureShaders, FillsA2DTextureAtTexelCentres)
{
    std::string log;
    auto shader = TextureShader::Compile(effect, "gradient", false, log);
    ASSERT_TRUE(shader) << log;
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &t), Res::Ok);
    Surface* rtBefore = nullptr;
    // Both GetRenderTarget calls return references that are released after the comparison.
    device->GetRenderTarget(0, &rtBefore);
    ASSERT_EQ(shader->Fill(device, t), Res::Ok);
    Surface* rtAfter = nullptr;
    device->GetRenderTarget(0, &rtAfter);
    EXPECT_EQ(rtBefore, rtAfter); // the device's target is put back
    rtBefore->Release();
    rtAfter->Release();
    LockedRect lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, Lock::ReadOnly), Res::Ok);
    // texel (3, 5): centre (3.5 / 16, 5.5 / 8), texel width 1/16
    uint32_t v = texel(lr, 3, 5);
    // Worked values: red = 3.5/16 = 0.219 × 255 ≈ 56. Green = 5.5/8 = 0.6875 × 255 ≈ 175. Blue =
    // (1/16) × 16 = 1, giving 255. Red sits in bits 16–23 and blue in the low byte.
    EXPECT_NEAR(int((v >> 16) & 0xFF), 56, 2);
    EXPECT_NEAR(int((v >> 8) & 0xFF), 175, 2);
    EXPECT_NEAR(int(v & 0xFF), 255, 2);
    t->UnlockRect(0);
    t->Release();

    // noise() is there and varies.
    auto noise = TextureShader::Compile(effect, "cloudy", false, log);
    ASSERT_TRUE(noise) << log;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &t), Res::Ok);
    ASSERT_EQ(noise->Fill(device, t), Res::Ok);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, Lock::ReadOnly), Res::Ok);
    std::set<uint32_t> distinct;
    // Collects the distinct blue bytes of all 64 texels. More than 8 values shows the noise
    // changes across the texture and is not a constant.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            distinct.insert(texel(lr, x, y) & 0xFF);
    EXPECT_GT(distinct.size(), 8u);
    t->UnlockRect(0);
    t->Release();
}

TEST_F(TextureShaders, FillsCubeFacesWithTheirDirections)
{
    std::string log;
    auto shader = TextureShader::Compile(effect, "direction", true, log);
    ASSERT_TRUE(shader) << log;
    CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &cube), Res::Ok);
    ASSERT_EQ(shader->Fill(device, cube), Res::Ok);
    // Each face is 2x2, so texel centres lie at ±0.5 across the face. Taking +X as a worked case:
    // (1, 0.5, 0.5) × 0.5 + 0.5 = (1, 0.75, 0.75), which is FF BF BF.
    const struct {
        uint32_t face, x, y, rgb;
    } probes[] = {
        {0, 0, 0, 0xFFBFBF}, // +X: direction (1, 0.5, 0.5)
        {5, 1, 1, 0x404000}, // -Z: direction (-0.5, -0.5, -1)
        {2, 1, 0, 0xBFFF40}, // +Y: direction (0.5, 1, -0.5)
    };
    for (const auto& p : probes) {
        LockedRect lr{};
        ASSERT_EQ(cube->LockRect(p.face, 0, &lr, nullptr, Lock::ReadOnly), Res::Ok);
        uint32_t v = texel(lr, p.x, p.y);
        // Compares only the blue, green and red bytes. Alpha holds size.x, which these probes do
        // not check.
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(int((v >> s) & 0xFF), int((p.rgb >> s) & 0xFF), 2) << "face " << p.face;
        cube->UnlockRect(p.face, 0);
    }
    cube->Release();
}

TEST_F(TextureShaders, UnknownFunctionIsAnError)
{
    std::string log;
    EXPECT_FALSE(TextureShader::Compile(effect, "missing", false, log));
    // A failed Compile returns an empty result and explains why in the log.
    EXPECT_NE(log.find("texture function 'missing' not found"), std::string::npos) << log;
}

} // namespace
