// The render queue's alpha pass on a real off-screen device: each sorting
// strategy, by the name the scene modifier shows, on overlapping
// translucent quads whose order by the strategy's key differs from the
// collection order (the blend at their overlap shows the order drawn);
// items added or shown later; many objects; the light constants with six
// lights; the per-light stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RenderQueue.h"
#include "tests/engine/core/RenderQueueTestSupport.h"

namespace {

using molvar::Material;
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

int StrategyValue(const std::string& name)
{
    for (const molvar::SAlphaStrategyName& entry : molvar::kAlphaStrategyNames)
        if (name == entry.m_szName)
            return entry.m_iValue;
    ADD_FAILURE() << "no strategy named " << name;
    return -1;
}

// rgb drawn at alpha 0.5 over dest.
std::uint32_t Over(std::uint32_t rgb, std::uint32_t dest)
{
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const float s = float((rgb >> shift) & 0xFF), d = float((dest >> shift) & 0xFF);
        out |= std::uint32_t(s * 128 / 255 + d * 127 / 255 + 0.5f) << shift;
    }
    return out;
}

// A translucent quad over x and y -0.5..0.5, its depth from zLeft to zRight
// in the world; its owner sits at z = origin (the quad's own coordinates
// are relative to it), as a child of the owner of quad `parent`.
struct SQuad {
    float m_fZLeft, m_fZRight;
    float m_fOrigin = 0;
    int m_iParent = -1;
};

struct SStrategyRow {
    const char* m_szStrategy;
    std::vector<SQuad> m_aQuads;  // in collection order
    std::vector<int> m_aiExpected;
};

constexpr std::uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The translucent scene of a row: one material per quad, ranked by address
// so that the queue's collection order (materials in map order) is the
// row's quad order; each material draws its ambient colour at alpha 0.5.
class AlphaScene {
public:
    AlphaScene(const std::vector<SQuad>& quads, std::vector<std::string>* log)
    {
        for (std::size_t i = 0; i < quads.size(); ++i)
            m_aMaterials.push_back(std::make_unique<Material>(("m" + std::to_string(i)).c_str()));
        std::sort(m_aMaterials.begin(), m_aMaterials.end());
        m_aOwners.resize(quads.size());
        for (std::size_t i = 0; i < quads.size(); ++i) {
            Material& material = *m_aMaterials[i];
            const std::uint32_t c = kColours[i];
            material.SetAmbient(
                molvar::Color(float(c >> 16) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255, 0.5f));
            material.SetAlphaBlending(true);
            AddStage(material, 6, "ambient.vsh");
            const SQuad& quad = quads[i];
            m_aItems.push_back(std::make_unique<TestItem>(std::to_string(i), &material, log));
            TestItem& item = *m_aItems.back();
            item.MakeQuad(
                Quad(-0.5f, -0.5f, 0.5f, 0.5f, quad.m_fZLeft - quad.m_fOrigin, quad.m_fZRight - quad.m_fOrigin));
            m_aOwners[i].m_CWorld.m[3][2] = quad.m_fOrigin;
            m_aOwners[i].Own(item);
        }
        for (std::size_t i = 0; i < quads.size(); ++i)
            if (quads[i].m_iParent >= 0)
                m_aOwners[std::size_t(quads[i].m_iParent)].Adopt(m_aOwners[i]);
    }
    void AddTo(RenderQueue& queue)
    {
        for (auto& item : m_aItems)
            queue.Add(molvar::ALPHA, item.get());
    }

    std::vector<std::unique_ptr<Material>> m_aMaterials;
    std::vector<TestOwner> m_aOwners;
    std::vector<std::unique_ptr<TestItem>> m_aItems;
};

// With the identity view every key is the view-space z of the strategy's
// point (the owner's origin for "World Transform Z Coordinate"); larger
// first, ties in collection order.
TEST_F(QueueOnDevice, EachAlphaStrategyDrawsInTheOrderOfItsKeys)
{
    const std::vector<SQuad> flatAndTilted = {{5, 5}, {2, 8}, {6, 6}};
    const std::vector<SQuad> centredTilt = {{5, 5}, {2.5f, 8.5f}, {6, 6}};
    const SStrategyRow rows[] = {
        // Farthest vertices 5, 8, 6.
        {"Furthest Point", flatAndTilted, {1, 2, 0}},
        // A mesh wholly behind the camera sorts by its origin (z 7).
        {"Furthest Point", {{5, 5}, {2, 8}, {6, 6}, {-3, -3, 7}}, {1, 3, 2, 0}},
        // Nearest vertices 5, 2, 6.
        {"Nearest Point", flatAndTilted, {2, 0, 1}},
        // Centres 5, 5.5, 6.
        {"Center of bounding sphere", centredTilt, {2, 1, 0}},
        {"Default (3DSMax)", centredTilt, {2, 1, 0}},
        // Equal keys keep the collection order.
        {"Center of bounding sphere", {{5, 5}, {5, 5}, {6, 6}}, {2, 0, 1}},
        // The tilted quad's corners are all as close to its centre: the
        // first, z 2.5.
        {"Closest Vertex to bounding sphere center", centredTilt, {2, 0, 1}},
        {"Assigned id", centredTilt, {0, 1, 2}},
        // Owners at z 7, 3 and 5 (the quads at 5, 6 and 5).
        {"World Transform Z Coordinate", {{5, 5, 7}, {6, 6, 3}, {5, 5, 5}}, {0, 2, 1}},
        // Per triangle: the flat quads at 5, 8 and 6.
        {"Triangle based sorting", {{5, 5}, {8, 8}, {6, 6}}, {1, 2, 0}},
        // Objects by their first item's centre (5 for the first tree, 6 for
        // the third quad's), then each tree children first: the nearer
        // child (z 3) before its parent's own quad.
        {"3DSMax Compliant", {{5, 5}, {3, 3, 0, 0}, {6, 6}}, {2, 1, 0}},
    };
    for (const SStrategyRow& row : rows) {
        SCOPED_TRACE(row.m_szStrategy);
        std::vector<std::string> log;
        AlphaScene scene(row.m_aQuads, &log);
        RenderQueue queue;
        queue.SetAlphaStrategy(StrategyValue(row.m_szStrategy));
        scene.AddTo(queue);
        const auto pixels = Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });

        std::vector<std::string> expected;
        std::uint32_t blend = 0;
        for (int index : row.m_aiExpected) {
            expected.push_back(std::to_string(index));
            if (row.m_aQuads[std::size_t(index)].m_fZLeft > 0)
                blend = Over(kColours[index], blend);
        }
        // The triangle sorter draws the triangles itself.
        if (queue.GetAlphaStrategy() != molvar::eAlphaTriangles) {
            EXPECT_EQ(log, expected);
        }
        EXPECT_PRED2(NearRgb, At(pixels, 32, 20), blend);
    }
    EXPECT_EQ(shaders.errors, "");
}

// "Assigned id" keeps the collection order until the next Add even when
// the keys would change it; the other strategies follow the keys.
TEST_F(QueueOnDevice, AssignedIdKeepsTheCollectionOrderUntilTheNextAdd)
{
    std::vector<std::string> log;
    AlphaScene scene({{5, 5}, {6, 6}, {7, 7}}, &log);
    RenderQueue queue;
    queue.SetAlphaStrategy(molvar::eAlphaAssignedId);
    scene.AddTo(queue);
    Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
    EXPECT_EQ(log, (std::vector<std::string>{"0", "1", "2"}));

    // The same order after another Add, with the newcomer in its material's place.
    Material late("late");
    late.SetAlphaBlending(true);
    AddStage(late, 6, "ambient.vsh");
    TestItem lateItem("late", &late, &log);
    queue.Add(molvar::ALPHA, &lateItem);
    log.clear();
    Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
    std::vector<std::string> expected = {"0", "1", "2"};
    const auto position = std::count_if(scene.m_aMaterials.begin(), scene.m_aMaterials.end(),
                                        [&](const auto& m) { return m.get() < &late; });
    expected.insert(expected.begin() + position, "late");
    EXPECT_EQ(log, expected);

    log.clear();
    queue.SetAlphaStrategy(molvar::eAlphaSphereCentre);
    Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), (std::vector<std::string>{"2", "1", "0"}));
}

// The sorter and the alpha array are filled again after an Add, and hidden
// items keep their place: an item added or shown later is drawn, by every
// strategy.
TEST_F(QueueOnDevice, ItemsAddedOrShownLaterAreDrawnByEveryStrategy)
{
    for (int strategy = 0; strategy <= molvar::eAlpha3DSMaxCompliant; ++strategy) {
        SCOPED_TRACE("strategy " + std::to_string(strategy));
        AlphaScene scene({{5, 5}, {6, 6}, {7, 7}}, nullptr);
        // Side by side: left, middle, right.
        for (std::size_t i = 0; i < 3; ++i) {
            const float x0 = -0.9f + 0.6f * float(i);
            scene.m_aItems[i]->MakeQuad(Quad(x0, -0.5f, x0 + 0.5f, 0.5f, 5, 5));
        }
        RenderQueue queue;
        queue.SetAlphaStrategy(strategy);
        scene.m_aItems[1]->SetVisible(false);
        queue.Add(molvar::ALPHA, scene.m_aItems[0].get());
        queue.Add(molvar::ALPHA, scene.m_aItems[1].get());
        auto pixels = Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
        EXPECT_PRED2(NearRgb, At(pixels, 13, 20), Over(kColours[0], 0));
        EXPECT_EQ(At(pixels, 32, 20), 0u) << "hidden";

        scene.m_aItems[1]->SetVisible(true);
        queue.Add(molvar::ALPHA, scene.m_aItems[2].get());
        pixels = Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
        EXPECT_PRED2(NearRgb, At(pixels, 13, 20), Over(kColours[0], 0));
        EXPECT_PRED2(NearRgb, At(pixels, 32, 20), Over(kColours[1], 0)) << "shown later";
        EXPECT_PRED2(NearRgb, At(pixels, 51, 20), Over(kColours[2], 0)) << "added later";
    }
}

TEST_F(QueueOnDevice, ThreeHundredTranslucentObjectsAreAllDrawn)
{
    Material material("glass");
    material.SetAlphaBlending(true);
    AddStage(material, 6);
    std::vector<std::unique_ptr<TestItem>> items;
    std::vector<TestOwner> owners(300);
    RenderQueue queue;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        items.push_back(std::make_unique<TestItem>("item", &material));
        owners[i].m_CWorld.m[3][2] = float(i % 7);
        owners[i].Own(*items.back());
        queue.Add(molvar::ALPHA, items.back().get());
    }
    for (int strategy : {molvar::eAlpha3DSMaxCompliant, molvar::eAlphaSphereCentre}) {
        for (auto& item : items)
            item->m_iDraws = 0;
        queue.SetAlphaStrategy(strategy);
        Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
        EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](const auto& item) { return item->m_iDraws == 1; }))
            << "strategy " << strategy;
    }
    EXPECT_EQ(queue.GetAlphaOrder().size(), 300u);
}

// "amb_diffuse.vsh" loops over i0.x lights: each of the six adds 0.1 to the
// colour, so the pixel shows how many were counted; c41 (emissive, the
// material has no ambient) keeps its value.
TEST_F(QueueOnDevice, SixLightsLoadTheFirstFiveAndLeaveC41Intact)
{
    TestEnvironment scene;
    for (int i = 0; i < 6; ++i)
        scene.AddLight({0, 0, float(i) * 0.01f}, {0.1f, 0.1f, 0.1f, 1}, {0.02f, 0.04f, 0.06f, 0});
    Material material("lit glass");
    material.SetAlphaBlending(true);
    material.SetBlend(gfx::BlendOp::Add, gfx::Blend::One, gfx::Blend::Zero);
    material.SetDiffuse(molvar::Color(1, 1, 1, 1));
    material.SetEmissive(molvar::Color(0.1f, 0.2f, 0.3f, 0));
    AddStage(material, 6, "amb_diffuse.vsh");
    TestItem item("item", &material);
    item.MakeQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5, 5));
    std::array<float, 4 * 21> registers{};
    item.m_fnOnDraw = [&] { core.GetDevice()->GetVertexShaderConstantF(21, registers.data(), 21); };
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    queue.Add(molvar::ALPHA, &item);
    const auto pixels = Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
    EXPECT_PRED2(NearRgb, At(pixels, 32, 20), Rgb(0.6f, 0.7f, 0.8f));
    const auto reg = [&](int r, int c) { return registers[std::size_t((r - 21) * 4 + c)]; };
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(reg(21 + i, 2), float(i) * 0.01f) << "light position " << i;
        EXPECT_FLOAT_EQ(reg(26 + i, 1), 0.04f * float(i + 1)) << "ambient sum " << i;
    }
    EXPECT_FLOAT_EQ(reg(41, 0), 0.1f);
    EXPECT_FLOAT_EQ(reg(41, 1), 0.2f);
    EXPECT_FLOAT_EQ(reg(41, 2), 0.3f);
    EXPECT_EQ(shaders.errors, "");
}

// A material with a per-light stage (4) draws its item again for each
// enabled light with the light's position at w 1; the next item sees the
// light constants again.
TEST_F(QueueOnDevice, APerLightStageDrawsTheItemOnceMorePerLight)
{
    TestEnvironment scene;
    scene.AddLight({1, 2, 3}, {1, 1, 1, 1});
    scene.AddLight({0, 0, 0}, {1, 1, 1, 1}, {}, {}, false);
    scene.AddLight({4, 5, 6}, {1, 1, 1, 1});
    std::vector<std::array<float, 4>> positions;
    const auto capture = [&] {
        std::array<float, 4> c21{};
        core.GetDevice()->GetVertexShaderConstantF(21, c21.data(), 1);
        positions.push_back(c21);
    };
    AlphaScene alpha({{7, 7}, {5, 5}}, nullptr);
    AddStage(*alpha.m_aMaterials[0], 4);
    for (auto& item : alpha.m_aItems)
        item->m_fnOnDraw = capture;
    RenderQueue queue;
    queue.SetEnvironment(&scene);
    alpha.AddTo(queue);
    Frame([&] { queue.Render(RenderQueue::eAlphaPass, 0); });
    const std::vector<std::array<float, 4>> expected = {{1, 2, 3, 0}, {1, 2, 3, 1}, {4, 5, 6, 1}, {1, 2, 3, 0}};
    EXPECT_EQ(positions, expected);
}

}  // namespace
