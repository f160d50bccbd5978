// The render queue's filing and its passes 0 to 5, the FX and the particle
// group, on a real off-screen device: items refused or filed once, the
// alpha capacity, hidden and disabled items, renderables' shader requests
// and their default draw, the passes' pixels against the lighting formulas
// with two lights, the constants each pass and each draw loads, and the
// call sequence of an effect material.
#include "engine/core/RenderQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/FXMaterialOperations.h"
#include "engine/core/MatrixMath.h"
#include "engine/core/ShaderManager.h"
#include "tests/engine/core/RenderQueueTestSupport.h"

namespace {

using molvar::Material;
using molvar::Renderable;
using molvar::RenderQueue;
using molvar::test::AddStage;
using molvar::test::NearRgb;
using molvar::test::Quad;
using molvar::test::QueueOnDevice;
using molvar::test::Rgb;
using molvar::test::TestEnvironment;
using molvar::test::TestItem;
using molvar::test::TestOwner;
namespace gfx = fendrel::gfx;

std::array<float, 4> VSConstant(const molvar::Core& core, std::uint32_t reg)
{
    std::array<float, 4> value{};
    core.GetDevice()->GetVertexShaderConstantF(reg, value.data(), 1);
    return value;
}

std::array<float, 4> PSConstant(const molvar::Core& core, std::uint32_t reg)
{
    std::array<float, 4> value{};
    core.GetDevice()->GetPixelShaderConstantF(reg, value.data(), 1);
    return value;
}

using Vec4 = std::array<float, 4>;

void ExpectNear(const Vec4& actual, const Vec4& expected, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
}

// Checks the filing rules without a device: a refused item, duplicate filing, per-group entries,
// the growth of the alpha capacity by a factor of four, and Clear resetting it all.
TEST(RenderQueueFiling, RefusesItemsWithoutMaterialFilesEachItemOnceAndGrowsTheAlphaCapacityByFour)
{
    std::string errors;
    // The capture must exist before the first Add so the refusal message is collected into
    // `errors`, with its "\r\n" ending.
    FoundationTest::ErrorLogCapture capture(&errors);
    molvar::Core core;
    // The queue is built on this local core rather than a fixture, since no drawing happens here.
    RenderQueue queue(core);
    Material material("m");

    // A null material is refused before filing: the count stays 0 and only the logged message
    // shows the refusal.
    TestItem orphan("orphan", nullptr);
    queue.Add(molvar::SOLID, &orphan);
    EXPECT_EQ(errors, "Item has no material, not adding to renderqueue\r\n");
    EXPECT_EQ(queue.GetItemCount(), 0u);

    TestItem item("item", &material);
    // Adding the same item twice under the same group and material leaves one entry, as the size
    // of 1 below proves.
    queue.Add(molvar::SOLID, &item);
    queue.Add(molvar::SOLID, &item);
    ASSERT_NE(queue.GetItems(molvar::SOLID, &material), nullptr);
    EXPECT_EQ(queue.GetItems(molvar::SOLID, &material)->size(), 1u);
    EXPECT_EQ(queue.GetItemCount(), 1u);
    // The same item in another group is another entry.
    queue.Add(molvar::ALPHA, &item);
    EXPECT_EQ(queue.GetItemCount(), 2u);

    // The capacity grows when the count + 1 reaches it: at 255 items, and
    // again at 1023.
    std::vector<std::unique_ptr<TestItem>> items;
    // The count already holds the two entries above, so this loop adds 252 items; at 254 the count
    // + 1 is 255, short of 256, so the capacity is unchanged.
    while (queue.GetItemCount() < 254) {
        items.push_back(std::make_unique<TestItem>("more", &material));
        queue.Add(molvar::ALPHA, items.back().get());
    }
    EXPECT_EQ(queue.GetAlphaCapacity(), 256u);
    // The 255th entry makes count + 1 equal 256, the capacity, which grows four times to 1024.
    items.push_back(std::make_unique<TestItem>("more", &material));
    queue.Add(molvar::ALPHA, items.back().get());
    EXPECT_EQ(queue.GetAlphaCapacity(), 1024u);
    // Likewise at 1023 entries count + 1 reaches 1024 and the capacity becomes 4096.
    while (queue.GetItemCount() < 1023) {
        items.push_back(std::make_unique<TestItem>("more", &material));
        queue.Add(molvar::ALPHA, items.back().get());
    }
    EXPECT_EQ(queue.GetAlphaCapacity(), 4096u);

    // Clear drops every entry and returns the capacity to its starting 256; a material with no
    // items left yields a null list.
    queue.Clear();
    EXPECT_EQ(queue.GetItemCount(), 0u);
    EXPECT_EQ(queue.GetAlphaCapacity(), 256u);
    EXPECT_EQ(queue.GetItems(molvar::SOLID, &material), nullptr);
}

TEST_F(QueueOnDevice, ARenderableAsksForItsShadersAndNeedsAnIndexBufferToDraw)
{
    Material material("m");
    TestItem item("item", &material);
    // Maps a null shader to "none" so refused requests compare as strings.
    const auto vertexName = [&](int request, int lights) -> std::string {
        molvar::Shader* shader = item.GetShader(request, lights);
        return shader ? shader->GetVertexName().c_str() : "none";
    };
    // Only these cases are fixed by the test: per-light with 0 lights and request value 2 give no
    // shader, 2 and 5 lights pick the matching numbered shader, and 6 lights throws.
    EXPECT_EQ(vertexName(Renderable::eShaderAmbient, 3), "ambient.vsh");
    EXPECT_EQ(vertexName(Renderable::eShaderPerLight, 0), "none");
    EXPECT_EQ(vertexName(Renderable::eShaderPerLight, 2), "amb_diffuse_2_lights.vsh");
    EXPECT_EQ(vertexName(Renderable::eShaderAlpha, 5), "amb_diffuse_5_lights.vsh");
    EXPECT_EQ(vertexName(2, 1), "none");
    EXPECT_THROW(item.GetShader(Renderable::eShaderPerLight, 6), Brakko::Data::Exceptions::CBKException);

    try {
        // Calling the base Render on an item without MakeQuad has no index buffer, so it must
        // throw with exactly this message.
        item.Renderable::Render(0);
        ADD_FAILURE() << "drawn without an index buffer";
    } catch (Brakko::Data::Exceptions::CBKException& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "No index buffer! Only indexed primitives please (graphic cards are optimized for that)");
    }

    // In a queue the item that throws is left out and the others are drawn.
    class Unindexed : public TestItem {
    public:
        using TestItem::TestItem;
        // Forwards to the base draw so this item throws from inside the queue's pass.
        void Render(float time) override { Renderable::Render(time); }
    };
    // Stage 0 makes the material part of the ambient pass.
    AddStage(material, 0);
    Unindexed broken("broken", &material);
    TestItem drawn("drawn", &material);
    drawn.MakeQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5, 5));
    // With white ambient the pixel shows the light's ambient colour (1, 0.5, 0.25) unchanged.
    material.SetAmbient(molvar::Color(1, 1, 1, 1));
    RenderQueue queue;
    TestEnvironment scene;
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1}, {1, 0.5f, 0.25f, 1});
    queue.SetEnvironment(&scene);
    queue.Add(molvar::SOLID, &broken);
    queue.Add(molvar::SOLID, &drawn);
    // The queue must catch the broken item's exception: the other item is still drawn once and the
    // message reaches the shader error log.
    const auto pixels = Frame([&] { queue.Render(RenderQueue::eAmbientPass, 0); });
    EXPECT_EQ(drawn.m_iDraws, 1);
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20), Rgb(1, 0.5f, 0.25f));
    EXPECT_NE(shaders.errors.find("No index buffer!"), std::string::npos);
}

// Two lights and one disabled: the ambient pass draws material ambient x
// the summed ambient + emissive; the per-light pass draws the first light
// over it and adds the second; the additive stage pass adds each light
// again. A fully emissive material is drawn for the first light only.
TEST_F(QueueOnDevice, PassesZeroToTwoLightTheSolidMaterialsByTheirFormulasWithTwoLights)
{
    TestEnvironment scene;
    scene.AddLight({0, 0, 0}, {1, 0.5f, 0.5f, 1}, {0.1f, 0.1f, 0.1f, 0});
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, false);
    scene.AddLight({3, 0, 1}, {0.5f, 1, 0.25f, 1}, {0.05f, 0.1f, 0, 0});
    Material lit("lit");
    lit.SetDiffuse(molvar::Color(0.2f, 0.25f, 0.4f, 1));
    lit.SetAmbient(molvar::Color(1, 0.5f, 1, 1));
    lit.SetEmissive(molvar::Color(0.1f, 0, 0.2f, 0));
    // Stage 0 feeds the ambient pass; stages 1 and 2 use the per-pixel shader for the light pass
    // and the first stage pass.
    AddStage(lit, 0);
    AddStage(lit, 1, "amb_diffuse_perpixel.vsh");
    AddStage(lit, 2, "amb_diffuse_perpixel.vsh");
    Material glowing("glowing");
    glowing.SetEmissive(molvar::Color(1, 1, 1, 1));
    // Only stage 1, so this material takes no part in the ambient pass.
    AddStage(glowing, 1, "amb_diffuse_perpixel.vsh");
    Material unlit("unlit");  // no stages: drawn by none of these passes

    // The three quads cover separate screen areas: the lit one the centre, the glowing one the
    // lower-left corner, the unlit one the upper-right corner.
    TestItem item("lit", &lit), glow("glowing", &glowing), plain("unlit", &unlit);
    item.MakeQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5, 5));
    glow.MakeQuad(Quad(-1, -1, -0.75f, -0.75f, 5, 5));
    plain.MakeQuad(Quad(0.75f, 0.75f, 1, 1, 5, 5));
    // Every material gets the quad's vertex declaration, since all three items share its layout.
    for (Material* material : {&lit, &glowing, &unlit})
        material->SetVertexDeclaration(item.GetVertexDeclaration());
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    for (TestItem* i : {&item, &glow, &plain})
        queue.Add(molvar::SOLID, i);

    // c17 = (1, 0.5, 1) x (0.15, 0.2, 0.1) + (0.1, 0, 0.2)
    const float ambient[3] = {0.25f, 0.1f, 0.3f};
    // c19 per light: diffuse x the light's diffuse; N . L is 1 for the
    // first light and 0.8 for the second at the quad's centre.
    const float first[3] = {0.2f, 0.125f, 0.2f}, second[3] = {0.8f * 0.1f, 0.8f * 0.25f, 0.8f * 0.1f};
    auto pixels = Frame([&] { queue.Render(RenderQueue::eAmbientPass, 0); });
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20), Rgb(ambient[0], ambient[1], ambient[2]));
    // Pixel (59, 2) falls inside the unlit quad, which must stay black.
    EXPECT_EQ(At(pixels, 59, 2), 0u) << "a material without stage 0";

    // The light pass blends over the ambient result in the same frame, so the expected colour is
    // the sum of the ambient term and both lights' terms.
    pixels = Frame([&] {
        queue.Render(RenderQueue::eAmbientPass, 0);
        queue.Render(RenderQueue::eLightPass, 0);
    });
    float lightPass[3];
    for (int c = 0; c < 3; ++c)
        lightPass[c] = first[c] + ambient[c] + second[c];
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20), Rgb(lightPass[0], lightPass[1], lightPass[2]));
    // The glowing quad has no stage 0, so its single draw is the light pass for the first light.
    EXPECT_EQ(glow.m_iDraws, 1) << "fully emissive: not drawn again for the second light";
    EXPECT_EQ(plain.m_iDraws, 0);

    pixels = Frame([&] {
        // The loop runs ambient, light and the first stage pass, so the stage pass adds both
        // lights' terms a second time.
        for (int pass = RenderQueue::eAmbientPass; pass <= RenderQueue::eFirstStagePass; ++pass)
            queue.Render(pass, 0);
    });
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20),
                 Rgb(lightPass[0] + first[0] + second[0], lightPass[1] + first[1] + second[1],
                     lightPass[2] + first[2] + second[2]));
    EXPECT_EQ(shaders.errors, "");
}

// Each stage pass draws only the materials with that stage, once per
// enabled light, with the light's position (w 1) and the material's
// colours lit by that light.
TEST_F(QueueOnDevice, StagePassesLoadTheirStageAndTheLitColoursOncePerEnabledLight)
{
    TestEnvironment scene;
    // The camera position is expected back in c16 with w 1.
    scene.m_CCamera = {1, 2, 3};
    scene.AddLight({4, 5, 6}, {0.5f, 0.25f, 1, 1}, {}, {1, 0.5f, 0.25f, 1});
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1}, {}, {1, 1, 1, 1}, false);
    scene.AddLight({7, 8, 9}, {1, 1, 0.5f, 1}, {}, {0.5f, 0.5f, 0.5f, 0.5f});
    // The constants are read at draw time, one record per draw.
    struct SDraw {
        int pass;
        Vec4 c16, c18, c19, c20, c21, c42, p0, p1, p5, p6;
    };
    std::vector<SDraw> draws;
    int currentPass = 0;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<TestItem>> items;
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    // One material per stage 2 to 5; for slot 3, for example, the stage factor is 1.5, the bump
    // scale 0.3 and the specular power 12.
    for (int slot = 2; slot <= 5; ++slot) {
        materials.push_back(std::make_unique<Material>(("stage " + std::to_string(slot)).c_str()));
        Material& material = *materials.back();
        material.SetDiffuse(molvar::Color(0.5f, 1, 0.5f, 1));
        material.SetSpecular(molvar::Color(1, 0.5f, 0, 1));
        material.SetSpecularPower(float(slot) * 4);
        material.SetBumpScale(float(slot) / 10);
        AddStage(material, slot).SetStageFactor(float(slot) / 2);
        items.push_back(std::make_unique<TestItem>("item", &material));
        TestItem& item = *items.back();
        // `slot` is captured by value so each item checks that it is drawn only in the pass of its
        // own stage.
        item.m_fnOnDraw = [&, slot] {
            EXPECT_EQ(currentPass, slot) << "drawn in another pass";
            draws.push_back({currentPass, VSConstant(core, 16), VSConstant(core, 18), VSConstant(core, 19),
                             VSConstant(core, 20), VSConstant(core, 21), VSConstant(core, 42), PSConstant(core, 0),
                             PSConstant(core, 1), PSConstant(core, 5), PSConstant(core, 6)});
        };
        queue.Add(molvar::SOLID, &item);
    }
    Frame([&] {
        // `currentPass` is the loop variable itself so the draw callbacks see which pass is
        // running.
        for (currentPass = 2; currentPass <= 5; ++currentPass)
            queue.Render(currentPass, 0);
    });
    // Four stages times the two enabled lights gives eight draws.
    ASSERT_EQ(draws.size(), 8u);
    for (std::size_t d = 0; d < draws.size(); ++d) {
        const SDraw& draw = draws[d];
        // Draws come pass by pass, light by light: d / 2 gives the slot and d % 2 picks light 0 or
        // 2, the disabled light 1 being skipped.
        const int slot = int(d / 2) + 2;
        ASSERT_EQ(draw.pass, slot);
        const gfx::Light& light = scene.m_aLights[d % 2 == 0 ? 0 : 2];
        const std::string what = "pass " + std::to_string(slot) + " light " + std::to_string(d % 2);
        const float f = float(slot) / 2, b = float(slot) / 10, p = float(slot) * 4;
        // Material diffuse (0.5, 1, 0.5, 1) times the light's diffuse per component: for the first
        // light (0.5, 0.25, 1, 1) gives (0.25, 0.25, 0.5, 1).
        const Vec4 diffuse{0.5f * light.diffuse.r, light.diffuse.g, 0.5f * light.diffuse.b, light.diffuse.a};
        // Material specular (1, 0.5, 0, 1) times the light's specular: for the first light (1,
        // 0.5, 0.25, 1) gives (1, 0.25, 0, 1).
        const Vec4 specular{light.specular.r, 0.5f * light.specular.g, 0, light.specular.a};
        ExpectNear(draw.c16, {1, 2, 3, 1}, what + " c16");
        ExpectNear(draw.c21, {light.position.x, light.position.y, light.position.z, 1}, what + " c21");
        ExpectNear(draw.c18, {f, f, f, f}, what + " c18");
        ExpectNear(draw.p6, {f, f, f, f}, what + " pixel c6");
        ExpectNear(draw.c42, {b, b, b, b}, what + " c42");
        ExpectNear(draw.p5, {p, p, p, p}, what + " pixel c5");
        // The lit colours must appear both in the vertex registers and in pixel registers 0 and 1.
        ExpectNear(draw.c19, diffuse, what + " c19");
        ExpectNear(draw.p0, diffuse, what + " pixel c0");
        ExpectNear(draw.c20, specular, what + " c20");
        ExpectNear(draw.p1, specular, what + " pixel c1");
    }
    EXPECT_EQ(shaders.errors, "");
}

// c0-c3 world x view x projection and c4-c7 world, transposed; c8-c11 the
// inverse of world; c56-c59 view x projection, transposed.
TEST_F(QueueOnDevice, EveryDrawLoadsItsOwnersTransforms)
{
    // Scale, shear and translation make the world matrix non-symmetric and non-trivial, so a
    // missing transpose or inverse shows.
    TestOwner owner;
    owner.m_CWorld = gfx::Matrix::Identity();
    owner.m_CWorld.m[0][0] = 2;
    owner.m_CWorld.m[0][1] = 1;
    owner.m_CWorld.m[2][2] = 0.5f;
    owner.m_CWorld.m[3][0] = 3;
    owner.m_CWorld.m[3][2] = -1;
    Material material("m");
    AddStage(material, 0);
    // The item without an owner is expected to use the identity as its world.
    TestItem item("item", &material), loose("no owner", &material);
    owner.Own(item);
    std::vector<std::array<float, 64>> seen;
    // Registers 0-11 fill floats 0-47 and registers 56-59 fill floats 48-63.
    const auto capture = [&] {
        std::array<float, 64> c{};
        core.GetDevice()->GetVertexShaderConstantF(0, c.data(), 12);
        core.GetDevice()->GetVertexShaderConstantF(56, c.data() + 48, 4);
        seen.push_back(c);
    };
    item.m_fnOnDraw = capture;
    loose.m_fnOnDraw = capture;
    RenderQueue queue;
    queue.Add(molvar::SOLID, &item);
    queue.Add(molvar::SOLID, &loose);
    // The view scales y and moves z, the projection scales z, so all three products differ from
    // the identity.
    gfx::Matrix view = gfx::Matrix::Identity();
    view.m[3][2] = 4;
    view.m[1][1] = 3;
    gfx::Matrix projection = gfx::Matrix::Identity();
    projection.m[2][2] = 0.1f;
    core.SetView(view);
    core.SetProjection(projection);
    // Rendered outside Frame: only the loaded constants are checked, not pixels.
    queue.Render(RenderQueue::eAmbientPass, 0);
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const gfx::Matrix& world = i == 0 ? owner.m_CWorld : gfx::Matrix::Identity();
        const gfx::Matrix expected[4] = {molvar::Transposed(world * view * projection), molvar::Transposed(world),
                                         molvar::Inverse(world), molvar::Transposed(view * projection)};
        // The register shown on failure is 56 + k / 4 for the last matrix and m * 4 + k / 4 for
        // the others.
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(seen[i][std::size_t(m * 16 + k)], (&expected[m].m[0][0])[k], 1e-5f)
                    << "draw " << i << " register " << (m == 3 ? 56 : m * 4) + k / 4;
    }
    // The inverse is one: world x c8-c11 is the identity.
    gfx::Matrix inverse;
    // Floats 32-47 hold c8-c11, the inverse written by the queue.
    std::copy(seen[0].begin() + 32, seen[0].begin() + 48, &inverse.m[0][0]);
    const gfx::Matrix product = owner.m_CWorld * inverse;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST_F(QueueOnDevice, HiddenOrDisabledItemsStayFiledButAreNotDrawnUntilShown)
{
    TestEnvironment scene;
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1});
    Material material("m");
    // Stages 0, 1, 2 and 6 put the material into ambient, light, first stage and alpha passes.
    for (int slot : {0, 1, 2, 6})
        AddStage(material, slot);
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    TestItem shown("shown", &material), hidden("hidden", &material), disabled("disabled", &material);
    hidden.SetVisible(false);
    disabled.SetEnabled(false);
    // Each item is filed in the solid, alpha and particle groups.
    for (auto key : {molvar::SOLID, molvar::ALPHA, molvar::Particles})
        for (TestItem* item : {&shown, &hidden, &disabled})
            queue.Add(key, item);
    // All passes from 0 through the alpha pass, then the particle group.
    const auto allPasses = [&] {
        for (int pass = 0; pass <= RenderQueue::eAlphaPass; ++pass)
            queue.Render(pass, 0);
        queue.RenderParticleGroup(0);
    };
    Frame(allPasses);
    // Ambient, light, stage 2, alpha and particle: five draws.
    EXPECT_EQ(shown.m_iDraws, 5);
    EXPECT_EQ(hidden.m_iDraws, 0);
    EXPECT_EQ(disabled.m_iDraws, 0);
    // Hidden and disabled items are still filed: three entries.
    EXPECT_EQ(queue.GetItems(molvar::SOLID, &material)->size(), 3u);

    // Once shown and enabled again, both reach the same five draws with nothing filed anew.
    hidden.SetVisible(true);
    disabled.SetEnabled(true);
    Frame(allPasses);
    EXPECT_EQ(hidden.m_iDraws, 5);
    EXPECT_EQ(disabled.m_iDraws, 5);
}

// An effect material that notes every call in the log its items note their
// draws in; its two passes draw red, then add green.
class TwoPassEffect : public Material, public molvar::IFXMaterialOperations {
public:
    // Marking the material as eFX sends its items through the effect operations; the log is held
    // by reference and must outlive the effect.
    TwoPassEffect(const char* name, std::vector<std::string>& log) : Material(name), m_rLog(log)
    {
        SetMaterialType(molvar::EMaterialType::eFX);
    }
    // The material is its own operations object.
    IFXMaterialOperations* GetFXOperations() override { return this; }

    bool HasEffect() const override { return m_bHasEffect; }
    void ApplyParameters() override { m_rLog.push_back("ApplyParameters"); }
    bool SelectTechnique() override
    {
        m_rLog.push_back("SelectTechnique");
        return true;
    }
    bool BeginEffect(std::uint32_t& passCount) override
    {
        m_rLog.push_back("BeginEffect");
        passCount = 2;
        return true;
    }
    void SetSceneValues(const gfx::Light* lights, std::uint32_t count, const gfx::Vector3& camera, float time) override
    {
        m_rLog.push_back("SetSceneValues");
        m_aLights.assign(lights, lights + count);
        m_CCamera = camera;
        m_fTime = time;
    }
    // Sets fixed-function state so the pass draws the texture factor: red with blending off in
    // pass 0, green added with One/One blending in pass 1, no depth test; returns false for the
    // pass in m_iFailingBegin.
    bool BeginPass(std::uint32_t pass) override
    {
        m_rLog.push_back("BeginPass " + std::to_string(pass));
        molvar::Core& core = molvar::Core::Instance();
        core.BKSetVertexShader(nullptr);
        core.BKSetPixelShader(nullptr);
        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, pass == 1);
        core.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::One);
        core.SetRenderState(gfx::RS::DestBlend, gfx::Blend::One);
        core.SetRenderState(gfx::RS::TextureFactor, pass == 0 ? 0xFFFF0000u : 0xFF00FF00u);
        core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::TFactor);
        core.SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Disable);
        return int(pass) != m_iFailingBegin;
    }
    // Logs the world's x translation as an integer, showing which owner's world reached the
    // effect.
    void SetTransforms(const gfx::Matrix& world, const gfx::Matrix&, const gfx::Matrix&) override
    {
        m_rLog.push_back("SetTransforms " + std::to_string(int(world.m[3][0])));
    }
    void CommitChanges() override { m_rLog.push_back("CommitChanges"); }
    // Returns false when m_bFailEnd is set, to exercise the queue's end-of-pass error.
    bool EndPass() override
    {
        m_rLog.push_back("EndPass");
        return !m_bFailEnd;
    }
    void EndEffect() override { m_rLog.push_back("EndEffect"); }

    std::vector<std::string>& m_rLog;
    bool m_bHasEffect = true;
    // -1 matches no pass, so by default every pass begins.
    int m_iFailingBegin = -1;
    bool m_bFailEnd = false;
    std::vector<gfx::Light> m_aLights;
    gfx::Vector3 m_CCamera{};
    float m_fTime = 0;
};

TEST_F(QueueOnDevice, TheFXGroupRunsEveryPassOfTheEffectOverItsVisibleItems)
{
    std::vector<std::string> log;
    // `unloaded` reports no effect, so its items are expected to draw nothing.
    TwoPassEffect effect("fx", log), unloaded("unloaded", log);
    unloaded.m_bHasEffect = false;
    Material fixed("fixed function");
    TestItem item("draw", &effect, &log), hidden("hidden", &effect, &log);
    // Neither the unloaded-effect item nor the fixed-function item appears in the expected log.
    TestItem other("unloaded effect", &unloaded, &log), plain("fixed", &fixed, &log);
    TestOwner owner;
    owner.m_CWorld.m[3][0] = 7;
    owner.Own(item);
    hidden.SetVisible(false);
    item.MakeQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5, 5));
    effect.SetVertexDeclaration(item.GetVertexDeclaration());
    TestEnvironment scene;
    scene.m_CCamera = {1, 2, 3};
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1}, {}, {}, false);
    scene.AddLight({4, 5, 6}, {0.5f, 0.5f, 0.5f, 1});
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    for (TestItem* i : {&item, &hidden, &other, &plain})
        queue.Add(molvar::FX, i);

    // The owner moves the quad right by 7: the effect draws it at the origin
    // of clip space all the same, since these passes use no transform.
    const auto pixels = Frame([&] { queue.RenderFXGroup(2.5f); });
    // The setup calls run once per effect, then per pass the transforms, commit and the visible
    // item's draw; the hidden item is absent.
    const std::vector<std::string> expected = {
        "ApplyParameters", "SelectTechnique", "BeginEffect", "SetSceneValues", "BeginPass 0",
        "SetTransforms 7", "CommitChanges",   "draw",        "EndPass",        "BeginPass 1",
        "SetTransforms 7", "CommitChanges",   "draw",        "EndPass",        "EndEffect"};
    EXPECT_EQ(log, expected);
    // Red from pass 0 plus green added in pass 1 gives yellow.
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20), 0xFFFF00u) << "red, then green added";
    // Of the two lights only the enabled one reaches SetSceneValues.
    ASSERT_EQ(effect.m_aLights.size(), 1u) << "the enabled lights only";
    EXPECT_EQ(effect.m_aLights[0].position.x, 4.0f);
    EXPECT_EQ(effect.m_CCamera.z, 3.0f);
    EXPECT_EQ(effect.m_fTime, 2.5f);
    // Alpha blending, enabled by pass 1, must be off again after the group.
    EXPECT_EQ(core.GetRenderState(gfx::RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(shaders.errors, "");

    // A pass that does not begin is logged and skipped; a failed end is logged.
    log.clear();
    // Pass 0 fails to begin, so only pass 1 draws; its failing EndPass adds the second error, and
    // pass 0 has no EndPass error.
    effect.m_iFailingBegin = 0;
    effect.m_bFailEnd = true;
    Frame([&] { queue.RenderFXGroup(0); });
    EXPECT_EQ(std::count(log.begin(), log.end(), "draw"), 1);
    EXPECT_EQ(shaders.errors,
              "[molvar][renderqueue]: BeginPass for pass 0 in effect renderqueue failed.\r\n"
              "[molvar][renderqueue]: EndPass for pass 1 in effect renderqueue failed.\r\n");
}

TEST_F(QueueOnDevice, ParticleSystemsDrawThemselvesAtTheTimeInFilingOrder)
{
    std::vector<std::string> log;
    Material material("particles");
    TestItem first("first", &material, &log), second("second", &material, &log), off("off", &material, &log);
    // The disabled system stays filed but must not draw.
    off.SetEnabled(false);
    RenderQueue queue;
    // Filed in the order first, off, second; the expected log keeps this order minus the disabled
    // one.
    for (TestItem* item : {&first, &off, &second})
        queue.Add(molvar::Particles, item);
    // Neither the ambient nor the alpha pass draws items of the particle group.
    queue.Render(RenderQueue::eAmbientPass, 0);
    queue.Render(RenderQueue::eAlphaPass, 0);
    EXPECT_TRUE(log.empty()) << "particle systems belong to their own group only";
    // The particle group passes its time to each system, checked as 1.25 on the first.
    queue.RenderParticleGroup(1.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(first.m_fLastTime, 1.25f);
}

}  // namespace
