// The per-triangle alpha sorter on a 100,000-triangle translucent mesh:
//   - a frame of sort and draw through the sorter, against the same batches
//     (same vertices, same order, same material and constant calls) written
//     into the dynamic stream set and drawn straight, prepared beforehand;
//   - the key sort alone (the sorter's radix sort) against std::sort and
//     std::stable_sort of the same (key, index) pairs;
//   - the sorter's Sort (keys from the camera, then the order).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/GlTimings.h"
#include "engine/core/AlphaTriSorter.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/Device.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::AlphaTriSorter;
using molvar::EStreamSet;

// Builds one off-screen scene holding a 250 by 200 grid of quads at random depths. It times whole
// frames drawn through AlphaTriSorter (Sort, then Draw) against the same sorted triangles drawn
// from batches prepared in the constructor, and it times the sort alone and its key sorting
// against std::sort and std::stable_sort. GridGeometry and GridInstance feed the sorter, and
// AlphaScene owns the Core, sorter, index buffer, declaration and prepared batches. GetScene
// builds the scene once and makes its context current, and RunFrames wraps either way of drawing
// in begin/end render with the alpha states, warms up, and reports draws per frame. Keys()
// extracts the per-triangle keys once for the three key-sort benchmarks.
constexpr int kColumns = 250, kRows = 200;  // two triangles a cell: 100,000
constexpr std::uint32_t kTriangles = kColumns * kRows * 2;
constexpr gfx::Color kColor = 0x80FF8000u;

// A grid of cells over the screen, each at a random depth, so the sorted
// order has nothing to do with the order of the vertices.
class GridGeometry : public molvar::IAlphaGeometry {
public:
    GridGeometry()
    {
        // Fixed seed 11: every GridGeometry gets the same depths, so the grid built in Keys()
        // yields the same keys as the scene's grid.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> depth(0.5f, 9.5f);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                // Cells tile -1..1 in x and y: column 0 spans x from -1 to -0.992, and row 0 spans
                // y from -1 to -0.99. All four corners share the cell's depth z, drawn from [0.5,
                // 9.5).
                const float x0 = -1 + 2.0f * c / kColumns, x1 = -1 + 2.0f * (c + 1) / kColumns;
                const float y0 = -1 + 2.0f * r / kRows, y1 = -1 + 2.0f * (r + 1) / kRows;
                const float z = depth(random);
                const auto first = std::uint32_t(m_aPositions.size());
                m_aPositions.insert(m_aPositions.end(), {{x0, y1, z}, {x1, y1, z}, {x0, y0, z}, {x1, y0, z}});
                m_aNormals.insert(m_aNormals.end(), 4, {0, 0, -1});
                m_afUVs.insert(m_afUVs.end(), {0, 0, 1, 0, 0, 1, 1, 1});
                // Two triangles per cell from its four vertices: for the first cell, (0, 1, 2) and
                // (2, 1, 3).
                m_adwTriangles.insert(m_adwTriangles.end(),
                                      {first, first + 1, first + 2, first + 2, first + 1, first + 3});
            }
    }
    std::uint32_t GetVertexCount() const override { return std::uint32_t(m_aPositions.size()); }
    std::uint32_t GetTriangleCount() const override { return std::uint32_t(m_adwTriangles.size() / 3); }
    const std::uint32_t* GetTriangles() const override { return m_adwTriangles.data(); }
    const float* GetUVs() const override { return m_afUVs.data(); }
    bool IsAnimated() const override { return false; }
    // Positions and normals ignore the time argument, consistent with IsAnimated returning false.
    const gfx::Vector3* GetPositions(float) override { return m_aPositions.data(); }
    const gfx::Vector3* GetNormals(float) override { return m_aNormals.data(); }
    molvar::SBoundingSphere GetBoundingSphere(float) override { return {}; }
    gfx::Vector3 GetClosestVertex(float) override { return {}; }

private:
    std::vector<gfx::Vector3> m_aPositions, m_aNormals;
    std::vector<float> m_afUVs;
    std::vector<std::uint32_t> m_adwTriangles;
};

class GridInstance : public molvar::IAlphaInstance {
public:
    // Holds the geometry without owning it; the world matrix is the identity and the instance is
    // always visible.
    explicit GridInstance(GridGeometry* geometry) : m_pGeometry(geometry) {}
    molvar::IAlphaGeometry* GetAlphaGeometry() override { return m_pGeometry; }
    const gfx::Matrix& GetWorldMatrix() const override { return m_CWorld; }
    bool IsVisible() const override { return true; }

private:
    GridGeometry* m_pGeometry;
    gfx::Matrix m_CWorld = gfx::Matrix::Identity();
};

// DrawDirect uploads transposed copies of its matrices as vertex constants.
gfx::Matrix Transposed(const gfx::Matrix& m)
{
    gfx::Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

// A Core of its own on the off-screen system with the alpha states set, the
// mesh in a sorter, and the direct path's batches made from the sorter's
// order; its context made current (other benchmarks have their own).
struct AlphaScene {
    molvar::Core core;
    GridGeometry geometry;
    GridInstance instance{&geometry};
    AlphaTriSorter* sorter = nullptr;
    gfx::Matrix view = gfx::Matrix::Identity();
    // The direct path: one range of the dynamic set, its indices and
    // declaration, and the sorted vertices batch by batch.
    int firstVertex = -1;
    gfx::IndexBuffer* indices = nullptr;
    gfx::VertexDeclaration* declaration = nullptr;
    struct Batch {
        std::vector<gfx::Vector3> positions, normals;
        std::vector<float> uvs;
    };
    std::vector<Batch> batches;
    // Set only as the last step of the constructor; any early return leaves it false, and
    // RunFrames then skips.
    bool complete = false;

    AlphaScene()
    {
        core.BKPREINIT(true, 256, 256);
        molvar::DisplaySettings settings;
        molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, 256, 256, &settings);
        settings.m_bWindowed = true;
        // If initialization fails, the constructor returns here and the sorter stays null.
        if (gfx::Failed(core.Init(nullptr, settings)))
            return;
        gfx::Matrix projection = gfx::Matrix::Identity();
        // Scales z by 0.1, so the grid's depths of 0.5 to 9.5 become 0.05 to 0.95.
        projection.m[2][2] = 0.1f;
        core.SetView(view);
        core.SetProjection(projection);
        sorter = new AlphaTriSorter(core);
        sorter->Add(instance, 0);
        // Sorted once here so that GetOrder is filled for building the direct batches below.
        sorter->Sort(view);

        gfx::Device& device = *core.GetDevice();
        // Room for one full batch of kMaxBatch triangles at three vertices each; every direct
        // batch reuses this same range.
        constexpr std::uint32_t kVertices = AlphaTriSorter::kMaxBatch * 3;
        firstVertex =
            core.BKAllocDynamic(kVertices, (1u << molvar::eStreamNormal) | (1u << molvar::eStreamTexCoord), nullptr);
        // Index16 takes two bytes per index, hence kVertices * 2 bytes.
        if (firstVertex < 0 || gfx::Failed(device.CreateIndexBuffer(kVertices * 2, gfx::Usage::WriteOnly,
                                                                    gfx::Fmt::Index16, gfx::Pool::Default, &indices)))
            return;
        void* data = nullptr;
        if (gfx::Failed(indices->Lock(0, 0, &data, 0)))
            return;
        // Indices 0, 1, 2, ... so each batch is drawn in the order its vertices were copied.
        for (std::uint32_t i = 0; i < kVertices; ++i)
            static_cast<std::uint16_t*>(data)[i] = std::uint16_t(i);
        indices->Unlock();
        // Position, normal and texture coordinate each come from their own stream at offset 0,
        // matching the separate locks in DrawDirect.
        const gfx::VertexElement elements[] = {
            {molvar::eStreamPosition, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {molvar::eStreamNormal, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Normal, 0},
            {molvar::eStreamTexCoord, 0, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
            gfx::DeclEnd};
        if (gfx::Failed(device.CreateVertexDeclaration(elements, &declaration)))
            return;
        const std::vector<std::uint32_t>& order = sorter->GetOrder();
        // The sorted order is cut into chunks of kMaxBatch triangles, and the last chunk is
        // shorter when the count does not divide evenly. Each triangle contributes three
        // positions, three normals and six UV floats.
        for (std::uint32_t i = 0; i < order.size(); i += AlphaTriSorter::kMaxBatch) {
            Batch batch;
            const std::uint32_t end =
                std::min<std::uint32_t>(i + AlphaTriSorter::kMaxBatch, std::uint32_t(order.size()));
            for (std::uint32_t t = i; t < end; ++t) {
                const AlphaTriSorter::Triangle_& triangle = sorter->GetTriangle(order[t]);
                for (int k = 0; k < 3; ++k) {
                    batch.positions.push_back(triangle.m_aPositions[k]);
                    batch.normals.push_back(triangle.m_aNormals[k]);
                    batch.uvs.push_back(triangle.m_aUVs[k].x);
                    batch.uvs.push_back(triangle.m_aUVs[k].y);
                }
            }
            batches.push_back(std::move(batch));
        }
        complete = true;
    }
    ~AlphaScene()
    {
        delete sorter;
        // Forget is called before the index buffer is released; the buffer and the declaration are
        // released only if they were created.
        core.Forget(indices);
        if (indices)
            indices->Release();
        if (declaration)
            declaration->Release();
    }

    // The alpha pass's states, and what the material callback sets.
    void SetAlphaStates()
    {
        // Depth test without depth writes, no culling, and source-alpha blending. Stage 0 takes
        // both color and alpha from the texture factor, which ApplyMaterial sets to kColor.
        core.BKSetDefaultStates();
        core.SetRenderState(gfx::RS::ZWriteEnable, 0);
        core.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
        core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
        core.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::SrcAlpha);
        core.SetRenderState(gfx::RS::DestBlend, gfx::Blend::InvSrcAlpha);
        core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::TFactor);
        core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::TA::TFactor);
    }
    void ApplyMaterial() { core.SetRenderState(gfx::RS::TextureFactor, kColor); }

    // The prepared batches with the calls the sorter makes per instance and per batch.
    void DrawDirect()
    {
        ApplyMaterial();
        const gfx::Matrix& world = instance.GetWorldMatrix();
        // World, view and projection are combined and transposed into registers 0 to 3; the
        // transposed world goes to registers 4 to 7.
        const gfx::Matrix wvp = Transposed(world * core.GetView() * core.GetProjection());
        const gfx::Matrix worldT = Transposed(world);
        core.SetWorld(world);
        core.BKSetVSConstantFloat(0, &wvp.m[0][0], 4);
        core.BKSetVSConstantFloat(4, &worldT.m[0][0], 4);
        core.BKSetVSConstantFloat(8, &world.m[0][0], 4);  // the inverse of the identity
        core.SetVertexDeclaration(declaration);
        core.BKSelectStreamSet(EStreamSet::eDynamic);
        core.SetIndices(indices);
        for (const Batch& batch : batches) {
            const auto vertices = std::uint32_t(batch.positions.size());
            const auto first = std::uint32_t(firstVertex);
            void* data = nullptr;
            // Positions and normals are three floats (12 bytes) per vertex and UVs two floats (8
            // bytes). Each lock starts at firstVertex within its stream and covers only this
            // batch's vertices.
            core.BKLockStream(molvar::eStreamPosition, first * 12, vertices * 12, &data, 0, EStreamSet::eDynamic);
            std::memcpy(data, batch.positions.data(), vertices * 12);
            core.BKUnlockStream(molvar::eStreamPosition, EStreamSet::eDynamic);
            core.BKLockStream(molvar::eStreamNormal, first * 12, vertices * 12, &data, 0, EStreamSet::eDynamic);
            std::memcpy(data, batch.normals.data(), vertices * 12);
            core.BKUnlockStream(molvar::eStreamNormal, EStreamSet::eDynamic);
            core.BKLockStream(molvar::eStreamTexCoord, first * 8, vertices * 8, &data, 0, EStreamSet::eDynamic);
            std::memcpy(data, batch.uvs.data(), vertices * 8);
            core.BKUnlockStream(molvar::eStreamTexCoord, EStreamSet::eDynamic);
            // Draws vertices / 3 triangles from the shared range, which the next batch overwrites.
            core.BKDrawIndexed(firstVertex, vertices, 0, vertices / 3, 0);
        }
    }
};

AlphaScene& GetScene()
{
    // Built on first use and kept for the rest of the process; both frame benchmarks share it.
    static AlphaScene scene;
    if (scene.core.GetDevice())
        gfx::direct::MakeCurrent(scene.core.GetDevice());
    return scene;
}

template <class Draw>
void RunFrames(benchmark::State& state, Draw draw)
{
    AlphaScene& s = GetScene();
    // A scene whose constructor stopped early has no sorter or batches to draw.
    if (!s.complete) {
        state.SkipWithError("alpha scene could not be built");
        return;
    }
    auto frame = [&] {
        s.core.BKBeginRender(true);
        s.SetAlphaStates();
        draw(s);
        s.core.BKEndRender(nullptr, false);
        gfx::direct::Finish(s.core.GetDevice());
    };
    // Warm-up frames run before the draw counter is read, so draws_per_frame counts timed frames
    // only.
    fendrel::gfx::bench::WarmUp(frame);
    const gfx::DeviceStats start = s.core.GetDevice()->GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    state.counters["draws_per_frame"] =
        double(s.core.GetDevice()->GetTotalStats().draws - start.draws) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_AlphaSorterSortAndDraw(benchmark::State& state)
{
    RunFrames(state, [](AlphaScene& s) {
        s.sorter->Sort(s.view);
        // The callback runs per instance and sets the texture factor, just as DrawDirect's
        // ApplyMaterial call does.
        s.sorter->Draw([&s](molvar::IAlphaInstance&) { s.ApplyMaterial(); });
    });
}
BENCHMARK(BM_AlphaSorterSortAndDraw)->Apply(fendrel::gfx::bench::GlTimings);

void BM_AlphaBatchesDrawnDirectly(benchmark::State& state)
{
    RunFrames(state, [](AlphaScene& s) { s.DrawDirect(); });
}
BENCHMARK(BM_AlphaBatchesDrawnDirectly)->Apply(fendrel::gfx::bench::GlTimings);

// The keys of the scene's triangles, in the sorter's order of Add.
const std::vector<float>& Keys()
{
    static const std::vector<float> keys = [] {
        GridGeometry geometry;
        GridInstance instance(&geometry);
        molvar::Core core;  // no device: the sorter only sorts here
        AlphaTriSorter sorter(core);
        sorter.Add(instance, 0);
        // Identity view, the same view BM_AlphaSorterSort uses in each iteration.
        sorter.Sort(gfx::Matrix::Identity());
        std::vector<float> out(sorter.GetTriangleCount());
        // Keys are read by triangle index, not in sorted order, so the sort benchmarks start from
        // the order of Add.
        for (std::uint32_t i = 0; i < out.size(); ++i)
            out[i] = sorter.GetTriangle(i).m_fKey;
        return out;
    }();
    return keys;
}

void BM_AlphaKeysRadixSort(benchmark::State& state)
{
    const std::vector<float>& keys = Keys();
    // order and scratch persist across iterations and are handed back to every call.
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> scratch;
    for (auto _ : state) {
        molvar::SortKeysDescending(keys.data(), std::uint32_t(keys.size()), order, scratch);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(keys.size()));
}
BENCHMARK(BM_AlphaKeysRadixSort)->Unit(benchmark::kMicrosecond);

template <class Sort>
void SortPairs(benchmark::State& state, Sort sort)
{
    const std::vector<float>& keys = Keys();
    std::vector<std::pair<float, std::uint32_t>> pairs(keys.size());
    for (auto _ : state) {
        // Refilled every iteration so that each sort starts from the same unsorted pairs; the
        // refill is timed for both std sorts.
        for (std::uint32_t i = 0; i < keys.size(); ++i)
            pairs[i] = {keys[i], i};
        // Greater-than orders the keys descending, as SortKeysDescending does; std::stable_sort
        // also keeps equal keys in index order.
        sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(keys.size()));
}

void BM_AlphaKeysStdSort(benchmark::State& state)
{
    SortPairs(state, [](auto first, auto last, auto less) { std::sort(first, last, less); });
}
BENCHMARK(BM_AlphaKeysStdSort)->Unit(benchmark::kMicrosecond);

void BM_AlphaKeysStdStableSort(benchmark::State& state)
{
    SortPairs(state, [](auto first, auto last, auto less) { std::stable_sort(first, last, less); });
}
BENCHMARK(BM_AlphaKeysStdStableSort)->Unit(benchmark::kMicrosecond);

// Keys from the camera and the order, as each frame does before drawing.
void BM_AlphaSorterSort(benchmark::State& state)
{
    GridGeometry geometry;
    GridInstance instance(&geometry);
    molvar::Core core;
    AlphaTriSorter sorter(core);
    sorter.Add(instance, 0);
    for (auto _ : state) {
        // Each iteration recomputes the keys and the order for all 100,000 triangles with the
        // identity view.
        sorter.Sort(gfx::Matrix::Identity());
        benchmark::DoNotOptimize(sorter.GetOrder().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kTriangles));
}
BENCHMARK(BM_AlphaSorterSort)->Unit(benchmark::kMicrosecond);

}  // namespace
