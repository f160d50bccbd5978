// A quad with an FX material drawn by the render queue's FX group on Mesa:
// the matrices place it, the light lights it as the effect's N.L says, TIME
// and the camera position arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/fx/FXMaterial.h"
#include "io/BKStreamDispatcher.h"
#include "tests/engine/core/RenderQueueTestSupport.h"
#include "tests/support/WrittenArchive.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::fx::FXMaterial;
using namespace molvar::test;

// Both techniques share vsMain, which passes the normal through and adds the world-space position.
// Technique 0 (Lit) outputs lightColour scaled by the saturated N.L towards lightPos. Technique 1
// (Timed) outputs frac(now) in red and eye.x / 10 in green. CullMode = None lets the quad draw
// whatever its winding.
const char* kGroupEffect = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4x4 world : World;
float4 lightPos : POSITION;
float4 lightColour : LIGHTCOLOR;
float4 eye : WORLDCAMERAPOSITION;
float now : TIME;
struct V { float4 p : POSITION; float3 n : TEXCOORD0; float3 w : TEXCOORD1; };
V vsMain(float3 p : POSITION, float3 n : NORMAL)
{ V o; o.p = mul(float4(p, 1), wvp); o.n = n; o.w = mul(float4(p, 1), world).xyz; return o; }
float4 psLit(float3 n : TEXCOORD0, float3 w : TEXCOORD1) : COLOR
{ return float4(lightColour.rgb * saturate(dot(normalize(n), normalize(lightPos.xyz - w))), 1); }
float4 psTimed(float3 n : TEXCOORD0) : COLOR { return float4(frac(now), eye.x / 10, 0, 1); }
technique Lit { pass P { VertexShader = compile vs_2_0 vsMain(); PixelShader = compile ps_2_0 psLit(); CullMode = None; } }
technique Timed { pass P { VertexShader = compile vs_2_0 vsMain(); PixelShader = compile ps_2_0 psTimed(); CullMode = None; } }
)";

// Serves group.fx from an archive held in memory, on top of the device and queue set up by
// QueueOnDevice.
class FXGroupTest : public QueueOnDevice {
protected:
    void SetUp() override
    {
        QueueOnDevice::SetUp();
        // The dispatcher is given a pointer into this buffer, so the buffer is kept as a member
        // until TearDown points the dispatcher back at the file system.
        m_aArchive = fendrel::test::WriteTestArchive({{"group.fx", kGroupEffect}});
        Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(reinterpret_cast<const char*>(m_aArchive.data()),
                                                              Brakko::DemoSys::CBKStreamDispatcher::eMemoryArchive,
                                                              static_cast<int>(m_aArchive.size()));
    }
    void TearDown() override
    {
        Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(nullptr,
                                                              Brakko::DemoSys::CBKStreamDispatcher::eFileSystem, 0);
    }
    std::vector<std::uint8_t> m_aArchive;
};

TEST_F(FXGroupTest, MatricesLightTimeAndCameraReachTheEffect)
{
    FXMaterial material("group");
    material.Load("group.fx");
    TestItem item("quad", &material);
    TestOwner owner;
    // Row 3 holds the translation, which matches the effect's row-vector mul(float4(p, 1), world).
    owner.m_CWorld.m[3][0] = 0.25f;  // moved right
    owner.Own(item);
    item.MakeQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5, 5));
    TestEnvironment scene;
    scene.m_CCamera = {3, 0, 0};
    // The expected values below take the quad at z 5 with normal (0, 0, -1), so N.L at the centre
    // is 0.6.
    const gfx::Vector3 light{0.25f + 8, 0, 5 - 6};  // L = (0.8, 0, -0.6) at the quad's centre
    scene.AddLight(light, {0.8f, 0.6f, 0.4f, 1});
    molvar::RenderQueue queue;
    queue.SetEnvironment(&scene);
    queue.Add(molvar::FX, &item);

    // Clip x = world x (identity view, projection scales z only).
    std::vector<std::uint32_t> pixels = Frame([&] { queue.RenderFXGroup(0); });
    // Pixel x maps to world x = (x + 0.5) / 32 - 1. Column 10 gives -0.67, left of the quad's edge
    // at -0.25; column 60 gives 0.89, right of its edge at 0.75.
    EXPECT_EQ(At(pixels, 10, 20), 0u) << "left of the moved quad";
    EXPECT_EQ(At(pixels, 60, 20), 0u) << "right of it";
    // Columns 26, 40 and 54 give world x of about -0.17, 0.27 and 0.70, all inside the quad.
    for (std::uint32_t x : {26u, 40u, 54u}) {
        const float worldX = (x + 0.5f) / 32.0f - 1.0f, worldY = 1.0f - (20 + 0.5f) / 20.0f;
        const float lx = light.x - worldX, ly = light.y - worldY, lz = light.z - 5;
        // With the normal (0, 0, -1), N.L reduces to -lz / |L|. At column 40: L ≈ (7.98, 0.03,
        // -6), |L| ≈ 9.99, N.L ≈ 0.601.
        const float nDotL = -lz / std::sqrt(lx * lx + ly * ly + lz * lz);
        EXPECT_PRED2(NearRgb, At(pixels, x, 20), Rgb(0.8f * nDotL, 0.6f * nDotL, 0.4f * nDotL))
            << std::hex << At(pixels, x, 20) << " at " << std::dec << x;
    }

    ASSERT_TRUE(material.SetTechniqueIndex(1));
    pixels = Frame([&] { queue.RenderFXGroup(0.25f); });
    // frac(0.25) = 0.25 goes to red; the camera's x of 3 gives 3 / 10 = 0.3 in green.
    EXPECT_PRED2(NearRgb, At(pixels, 40, 20), Rgb(0.25f, 0.3f, 0));
    pixels = Frame([&] { queue.RenderFXGroup(1.75f); });
    // 1.75 wraps to 0.75 through frac.
    EXPECT_PRED2(NearRgb, At(pixels, 40, 20), Rgb(0.75f, 0.3f, 0)) << "TIME changes the colour";
}

}  // namespace
