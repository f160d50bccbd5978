// The per-triangle alpha sorter on a real off-screen device: interpenetrating
// translucent meshes blended in the right order on each side of their
// crossing, a large instance split into batches, animated geometry read at
// the time, triangles indexing past their vertices left out, hidden
// instances skipped, the transform constants a shader reads; and the key
// sort against std::stable_sort.
#include "engine/core/AlphaTriSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bkcode/common/BKLog.h"
#include "tests/engine/core/CoreOnDevice.h"

namespace {

using molvar::AlphaTriSorter;
using molvar::Core;
using molvar::IAlphaGeometry;
using molvar::IAlphaInstance;
using molvar::test::CoreOnDevice;
namespace gfx = fendrel::gfx;

constexpr std::uint32_t kWidth = 64, kHeight = 40;

// Vertices and triangles held by the test; animated meshes move every
// position by m_CVelocity per second of time.
class MeshGeometry : public IAlphaGeometry {
public:
    std::vector<gfx::Vector3> m_aPositions, m_aNormals;
    std::vector<float> m_afUVs;
    std::vector<std::uint32_t> m_adwTriangles;
    bool m_bAnimated = false;
    gfx::Vector3 m_CVelocity{0, 0, 0};

    std::uint32_t GetVertexCount() const override { return std::uint32_t(m_aPositions.size()); }
    std::uint32_t GetTriangleCount() const override { return std::uint32_t(m_adwTriangles.size() / 3); }
    const std::uint32_t* GetTriangles() const override { return m_adwTriangles.data(); }
    const float* GetUVs() const override { return m_afUVs.empty() ? nullptr : m_afUVs.data(); }
    bool IsAnimated() const override { return m_bAnimated; }
    const gfx::Vector3* GetPositions(float time) override
    {
        const float s = m_bAnimated ? time / 1000.0f : 0.0f;
        m_aMoved = m_aPositions;
        for (gfx::Vector3& p : m_aMoved)
            p = {p.x + m_CVelocity.x * s, p.y + m_CVelocity.y * s, p.z + m_CVelocity.z * s};
        return m_aMoved.data();
    }
    const gfx::Vector3* GetNormals(float) override { return m_aNormals.empty() ? nullptr : m_aNormals.data(); }
    molvar::SBoundingSphere GetBoundingSphere(float) override { return {}; }
    gfx::Vector3 GetClosestVertex(float) override { return {}; }

private:
    std::vector<gfx::Vector3> m_aMoved;
};

// A flat-coloured instance: the material callback draws it in m_dwColor
// (ARGB, alpha included) through the texture factor.
class ColouredInstance : public IAlphaInstance {
public:
    ColouredInstance(IAlphaGeometry* geometry, gfx::Color color) : m_pGeometry(geometry), m_dwColor(color) {}
    IAlphaGeometry* GetAlphaGeometry() override { return m_pGeometry; }
    const gfx::Matrix& GetWorldMatrix() const override { return m_CWorld; }
    bool IsVisible() const override { return m_bVisible; }

    IAlphaGeometry* m_pGeometry;
    gfx::Color m_dwColor;
    gfx::Matrix m_CWorld = gfx::Matrix::Identity();
    bool m_bVisible = true;
};

// A rectangle in clip space from x0 to x1 (y from y0 to y1), its depth going
// linearly from z0 at x0 to z1 at x1, cut into columns of two triangles.
MeshGeometry Slab(float x0, float x1, float z0, float z1, int columns, float y0 = -1, float y1 = 1)
{
    MeshGeometry mesh;
    for (int c = 0; c <= columns; ++c) {
        const float f = float(c) / float(columns);
        const float x = x0 + (x1 - x0) * f, z = z0 + (z1 - z0) * f;
        mesh.m_aPositions.push_back({x, y1, z});
        mesh.m_aPositions.push_back({x, y0, z});
    }
    for (std::uint32_t c = 0; c < std::uint32_t(columns); ++c) {
        const std::uint32_t a = c * 2;
        mesh.m_adwTriangles.insert(mesh.m_adwTriangles.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    return mesh;
}

// The colour the device makes of rgb at alpha 0.5 blended over dest.
std::uint32_t Over(std::uint32_t rgb, std::uint32_t dest)
{
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const float s = float((rgb >> shift) & 0xFF), d = float((dest >> shift) & 0xFF);
        out |= std::uint32_t(s * 0.5f + d * 0.5f + 0.5f) << shift;
    }
    return out;
}

bool Near(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

class AlphaTriSorting : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(on.Started()) << on.errors; }

    // Clears to black, draws the sorter's current order with view = identity
    // and a projection that takes z 0..10 to depth 0..1, and reads back.
    std::vector<std::uint32_t> Render(AlphaTriSorter& sorter, AlphaTriSorter::SDrawStats* stats = nullptr,
                                      std::uint64_t* deviceDraws = nullptr)
    {
        gfx::Matrix projection = gfx::Matrix::Identity();
        projection.m[2][2] = 0.1f;
        core.SetView(gfx::Matrix::Identity());
        core.SetProjection(projection);
        core.SetClearColor(0xFF000000u);
        EXPECT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
        core.BKSetDefaultStates();
        // The alpha states, but no depth test: only the drawing order decides.
        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        core.SetRenderState(gfx::RS::ZWriteEnable, 0);
        core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
        core.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::SrcAlpha);
        core.SetRenderState(gfx::RS::DestBlend, gfx::Blend::InvSrcAlpha);
        core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::TFactor);
        core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::TA::TFactor);
        const std::uint64_t drawsBefore = on.Device().GetTotalStats().draws;
        const AlphaTriSorter::SDrawStats drawn = sorter.Draw([this](IAlphaInstance& instance) {
            core.SetRenderState(gfx::RS::TextureFactor, static_cast<ColouredInstance&>(instance).m_dwColor);
        });
        if (stats)
            *stats = drawn;
        if (deviceDraws)
            *deviceDraws = on.Device().GetTotalStats().draws - drawsBefore;
        core.BKEndRender(nullptr, false);
        return molvar::test::ReadBackBuffer(core);
    }
    static std::uint32_t At(const std::vector<std::uint32_t>& pixels, std::uint32_t x, std::uint32_t y)
    {
        return pixels.at(std::size_t(y) * kWidth + x);
    }

    CoreOnDevice on{kWidth, kHeight};
    Core& core = on.core;
};

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr gfx::Color kHalfRed = 0x80FF0000u, kHalfBlue = 0x800000FFu;

// Two slabs crossing in the middle: red near on the left and far on the
// right, blue the other way. Per triangle, the nearer colour lies on top on
// each side; one order for whole meshes would give one mix on both sides.
TEST_F(AlphaTriSorting, InterpenetratingMeshesBlendFarthestFirstOnEachSideOfTheirCrossing)
{
    MeshGeometry redMesh = Slab(-1, 1, 1, 3, 8), blueMesh = Slab(-1, 1, 3, 1, 8);
    ColouredInstance red(&redMesh, kHalfRed), blue(&blueMesh, kHalfBlue);
    AlphaTriSorter sorter(core);
    ASSERT_TRUE(sorter.Add(red, 0));
    ASSERT_TRUE(sorter.Add(blue, 0));
    sorter.Sort(gfx::Matrix::Identity());

    AlphaTriSorter::SDrawStats stats;
    std::vector<std::uint32_t> pixels = Render(sorter, &stats);
    const std::uint32_t redOverBlue = Over(kRed, Over(kBlue, 0)), blueOverRed = Over(kBlue, Over(kRed, 0));
    for (std::uint32_t y : {5u, 20u, 34u}) {
        EXPECT_PRED2(Near, At(pixels, 4, y), redOverBlue) << "left, red nearer; row " << y;
        EXPECT_PRED2(Near, At(pixels, 59, y), blueOverRed) << "right, blue nearer; row " << y;
    }
    EXPECT_EQ(stats.m_dwTriangles, 32u);
    // Far blue left half, then the two meshes alternate towards the
    // crossing and back out: every column pair switches instance.
    EXPECT_GT(stats.m_dwInstanceChanges, 2u);

    // Moving the red slab behind the blue one (its world matrix) reorders it
    // on the next sort: blue on top everywhere.
    red.m_CWorld.m[3][2] = 5.0f;
    sorter.Sort(gfx::Matrix::Identity());
    pixels = Render(sorter);
    EXPECT_PRED2(Near, At(pixels, 4, 20), blueOverRed);
    EXPECT_PRED2(Near, At(pixels, 59, 20), blueOverRed);

    // A hidden instance keeps its triangles but is not drawn; shown again, it is.
    red.m_bVisible = false;
    pixels = Render(sorter, &stats);
    EXPECT_PRED2(Near, At(pixels, 4, 20), Over(kBlue, 0));
    EXPECT_EQ(stats.m_dwTriangles, 16u);
    red.m_bVisible = true;
    pixels = Render(sorter);
    EXPECT_PRED2(Near, At(pixels, 4, 20), blueOverRed);
    EXPECT_EQ(on.errors, "");
}

// 25,000 triangles of one instance: three draws (9999, 9999, 5002), and
// every cell of the grid, written in sorted order across the batches, lands
// where its vertices say.
TEST_F(AlphaTriSorting, ManyTrianglesOfOneInstanceAreDrawnInBatchesOfAtMost9999)
{
    constexpr int kColumns = 125, kRows = 100;
    MeshGeometry grid;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.5f, 9.5f);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Each cell its own four vertices at a depth of its own, so the
            // sort scatters neighbours over all three batches.
            const float x0 = -1 + 2.0f * c / kColumns, x1 = -1 + 2.0f * (c + 1) / kColumns;
            const float y0 = -1 + 2.0f * r / kRows, y1 = -1 + 2.0f * (r + 1) / kRows;
            const float z = depth(random);
            const auto first = std::uint32_t(grid.m_aPositions.size());
            grid.m_aPositions.insert(grid.m_aPositions.end(), {{x0, y1, z}, {x1, y1, z}, {x0, y0, z}, {x1, y0, z}});
            grid.m_adwTriangles.insert(grid.m_adwTriangles.end(),
                                       {first, first + 1, first + 2, first + 2, first + 1, first + 3});
        }
    ColouredInstance instance(&grid, 0xFF00FF00u);
    AlphaTriSorter sorter(core);
    ASSERT_TRUE(sorter.Add(instance, 0));
    ASSERT_EQ(sorter.GetTriangleCount(), 25000u);
    sorter.Sort(gfx::Matrix::Identity());
    // Farthest first.
    for (std::uint32_t i = 1; i < sorter.GetOrder().size(); ++i)
        ASSERT_GE(sorter.GetTriangle(sorter.GetOrder()[i - 1]).m_fKey, sorter.GetTriangle(sorter.GetOrder()[i]).m_fKey);

    AlphaTriSorter::SDrawStats stats;
    std::uint64_t deviceDraws = 0;
    const std::vector<std::uint32_t> pixels = Render(sorter, &stats, &deviceDraws);
    EXPECT_EQ(stats.m_dwBatches, 3u);
    EXPECT_EQ(deviceDraws, 3u);
    EXPECT_EQ(stats.m_dwTriangles, 25000u);
    EXPECT_EQ(stats.m_dwInstanceChanges, 1u);
    EXPECT_EQ(molvar::test::MismatchesIn(pixels, kWidth, 0, 0, kWidth, kHeight, 0x00FF00), 0);
    EXPECT_EQ(on.errors, "");
}

// An animated slab read at the time of Update: it moves to the right half
// and behind a static one, which the next sort draws after it.
TEST_F(AlphaTriSorting, AnimatedGeometryIsReadAtTheTimeAndResorted)
{
    MeshGeometry still = Slab(-1, 1, 2, 2, 4);
    MeshGeometry moving = Slab(-1, 0, 1, 1, 4);
    moving.m_bAnimated = true;
    moving.m_CVelocity = {1, 0, 2};  // at 1000 ms: x 0..1, z 3
    ColouredInstance red(&still, kHalfRed), blue(&moving, kHalfBlue);
    AlphaTriSorter sorter(core);
    ASSERT_TRUE(sorter.Add(red, 0));
    ASSERT_TRUE(sorter.Add(blue, 0));

    sorter.Sort(gfx::Matrix::Identity());
    std::vector<std::uint32_t> pixels = Render(sorter);
    EXPECT_PRED2(Near, At(pixels, 10, 20), Over(kBlue, Over(kRed, 0))) << "at 0 ms blue is nearer, on the left";
    EXPECT_PRED2(Near, At(pixels, 54, 20), Over(kRed, 0));

    sorter.Update(1000);
    sorter.Sort(gfx::Matrix::Identity());
    pixels = Render(sorter);
    EXPECT_PRED2(Near, At(pixels, 10, 20), Over(kRed, 0)) << "moved away";
    EXPECT_PRED2(Near, At(pixels, 54, 20), Over(kRed, Over(kBlue, 0))) << "behind red now";
    EXPECT_EQ(on.errors, "");
}

// Bad index data: the triangles that index past the vertices are left out
// (one error-log line), the rest is drawn. An instance without geometry or
// triangles is refused with the info-log line.
TEST_F(AlphaTriSorting, TrianglesIndexingPastTheVerticesAreLeftOut)
{
    std::string info;
    using Brakko::Common::CBKLog;
    CBKLog::Instance().Close(CBKLog::eInfo);
    CBKLog::Instance().SetFactory(CBKLog::eInfo,
                                  [&info] { return CBKLog::StreamPtr(new FoundationTest::CaptureStream(&info)); });
    CBKLog::Instance().InfoLog();
    info.clear();

    MeshGeometry mesh = Slab(-1, 0, 2, 2, 1);  // left half, vertices 0..3
    mesh.m_adwTriangles.insert(mesh.m_adwTriangles.end(), {1, 2, 4, 1, 0xFFFFFFFFu, 3});
    ColouredInstance instance(&mesh, 0xFFFF0000u);
    MeshGeometry empty;
    ColouredInstance noTriangles(&empty, 0xFFFF0000u), noGeometry(nullptr, 0xFFFF0000u);

    AlphaTriSorter sorter(core);
    EXPECT_FALSE(sorter.Add(noGeometry, 0));
    EXPECT_FALSE(sorter.Add(noTriangles, 0));
    EXPECT_TRUE(sorter.Add(instance, 0));
    EXPECT_EQ(sorter.GetTriangleCount(), 2u);
    sorter.Sort(gfx::Matrix::Identity());
    const std::vector<std::uint32_t> pixels = Render(sorter);
    EXPECT_EQ(molvar::test::MismatchesIn(pixels, kWidth, 1, 1, kWidth / 2 - 1, kHeight - 1, kRed), 0);
    EXPECT_EQ(molvar::test::MismatchesIn(pixels, kWidth, kWidth / 2 + 1, 0, kWidth, kHeight, 0), 0);
    EXPECT_EQ(on.errors, "[molvar][alphasorter]: 2 triangles index past the 4 vertices of their mesh, left out.\r\n");

    const std::string failed = "FAILED ADDING SUBMESHINSTANCE INTO B2F SORTER!\r\n";
    EXPECT_EQ(info, failed + failed);
    CBKLog::Instance().Close(CBKLog::eInfo);
    CBKLog::Instance().SetFactory(CBKLog::eInfo, nullptr);
}

// A material with shaders: the sorter loads c0-c3 (world x view x
// projection), c4-c7 (world), both transposed, and c8-c11 (the inverse of
// the world). The vertex program places the slab with c0-c3 and turns the
// colour black where world then inverse does not give the position back.
TEST_F(AlphaTriSorting, ShadersReadTheInstanceTransformsFromTheConstants)
{
    const char* vertexSource = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 2) out vec4 outBack;
void main()
{
    vec4 p = vec4(inPosition, 1.0);
    vec4 world = vec4(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]), dot(p, c[7]));
    vec4 back = world.x * c[8] + world.y * c[9] + world.z * c[10] + world.w * c[11];
    outBack = vec4(abs(back - p).xyz, 0.0);
    gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
}
)";
    const char* pixelSource = R"(#version 450 core
layout(location = 2) in vec4 inBack;
layout(location = 0) out vec4 outColor;
void main() { outColor = c[0] * (1.0 - clamp(length(inBack.xyz) * 100.0, 0.0, 1.0)); }
)";
    gfx::Ref<gfx::VertexShader> vertexShader(core.BKCreateVertexShader(vertexSource));
    gfx::Ref<gfx::PixelShader> pixelShader(core.BKCreatePixelShader(pixelSource));
    ASSERT_TRUE(vertexShader.get() && pixelShader.get()) << on.errors;

    MeshGeometry mesh = Slab(-1, 1, 0, 0, 2);
    ColouredInstance instance(&mesh, 0xFF00FF00u);
    // Half as wide, moved to the right half and 2 away, turned a little
    // about z so that the inverse is not its own transpose.
    instance.m_CWorld = {{{0.5f, 0.05f, 0, 0}, {-0.05f, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 2, 1}}};
    AlphaTriSorter sorter(core);
    ASSERT_TRUE(sorter.Add(instance, 0));
    sorter.Sort(gfx::Matrix::Identity());

    gfx::Matrix projection = gfx::Matrix::Identity();
    projection.m[2][2] = 0.1f;
    core.SetView(gfx::Matrix::Identity());
    core.SetProjection(projection);
    core.SetClearColor(0xFF000000u);
    ASSERT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
    core.BKSetDefaultStates();
    core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
    sorter.Draw([this, &vertexShader, &pixelShader](IAlphaInstance&) {
        const float green[4] = {0, 1, 0, 1};
        core.BKSetVertexShader(vertexShader.get());
        core.BKSetPixelShader(pixelShader.get());
        core.BKSetPSConstantFloat(0, green, 1);
    });
    core.BKEndRender(nullptr, false);
    core.BKSetVertexShader(nullptr);
    core.BKSetPixelShader(nullptr);
    const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(core);
    EXPECT_EQ(At(pixels, 48, 20), 0x00FF00u) << "inside the placed slab, the inverse undoing the world";
    EXPECT_EQ(At(pixels, 10, 20), 0u) << "left half, where the slab is not";
    EXPECT_EQ(on.errors, "");
}

// The key order against std::stable_sort by "greater": many ties, -0 with
// +0, negatives, and a run of one repeated key (a digit shared by all).
TEST(AlphaKeySort, MatchesAStableSortFarthestFirstWithTiesInCollectionOrder)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> few(-20, 20);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::vector<std::vector<float>> cases = {
        {},
        {1.0f},
        {0.0f, -0.0f, 0.0f, -0.0f},
        {2.0f, 2.0f, 2.0f},
        {-1.0f, 3.5f, -1.0f, 0.0f, 3.5f, -7.25f, 1e-30f, -1e-30f},
    };
    std::vector<float> ties(20000), spread(20000);
    for (float& k : ties)
        k = float(few(random)) * 0.25f;
    for (float& k : spread)
        k = wide(random);
    cases.push_back(ties);
    cases.push_back(spread);

    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> scratch;
    for (const std::vector<float>& keys : cases) {
        std::vector<std::uint32_t> expected(keys.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; });
        molvar::SortKeysDescending(keys.data(), std::uint32_t(keys.size()), order, scratch);
        EXPECT_EQ(order, expected) << keys.size() << " keys";
    }
}

}  // namespace
