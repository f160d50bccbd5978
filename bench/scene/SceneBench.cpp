// Scene files and shadow edges: reading a large grid packed and plain, and
// the hashed edge search against the quadratic one.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bkcode/common/BKLog.h"
#include "engine/scene/MeshGeometry.h"
#include "engine/scene/SceneFile.h"
#include "io/BKStream.h"

using namespace molvar;

namespace {

// Gives the error, info and debug logs a factory that makes CBKIONullStream objects, so log output
// during reading goes there.
void QuietLogs()
{
    using Brakko::Common::CBKLog;
    for (CBKLog::ELog log : {CBKLog::eError, CBKLog::eInfo, CBKLog::eDebug})
        CBKLog::Instance().SetFactory(log, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
}

// A wavy grid of cells x cells quads in sub-meshes of at most 65,536
// vertices (the engine's indices are 16-bit).
SceneFile Grid(int cells, bool packed)
{
    SceneFile scene;
    // m_byCompressed is the only difference between the packed and plain variants.
    scene.m_byCompressed = packed ? 1 : 0;
    scene.m_aCameras.push_back({});
    MeshRecord mesh;
    mesh.m_CName = "grid";
    mesh.m_CTrack.m_aTimes = {0.0f};
    mesh.m_CTrack.m_aMatrices = {Matrix16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Cell rows per sub-mesh. For 707 cells this is 65536 / 708 - 1 = 91, so each sub-mesh has 708
    // x 92 = 65,136 vertices and its indices fit in 16 bits; 707 rows take 8 sub-meshes, the last
    // with 70 rows.
    const int rows = 65536 / (cells + 1) - 1;
    for (int y0 = 0; y0 < cells; y0 += rows) {
        // The +1 repeats the boundary vertex row in both neighbouring sub-meshes, since indices
        // only reach vertices of their own sub-mesh.
        const int h = std::min(rows, cells - y0) + 1, w = cells + 1;
        SubMeshRecord s;
        s.m_CMaterialName = "grid";
        s.m_iVertexCount = w * h;
        s.m_iFormat = kVertexNormals | kVertexTexCoords;
        GeometryKeyRecord key;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float z = std::sin(float(x) * 0.1f) * std::cos(float(y + y0) * 0.1f);
                key.m_aPositions.insert(key.m_aPositions.end(), {float(x), float(y + y0), z});
                key.m_aNormals.insert(key.m_aNormals.end(), {0.0f, 0.0f, 1.0f});
                key.m_aTexCoords.insert(key.m_aTexCoords.end(),
                                        {float(x) / float(cells), float(y + y0) / float(cells)});
            }
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x + 1 < w; ++x) {
                const int v = y * w + x;
                // Two triangles per quad, built from vertex v and its neighbours to the right and
                // below.
                for (int i : {v, v + w, v + 1, v + 1, v + w, v + w + 1})
                    s.m_aIndices.push_back(std::uint16_t(i));
            }
        s.m_iTriangleCount = int(s.m_aIndices.size() / 3);
        s.m_aKeys.push_back(std::move(key));
        mesh.m_aSubMeshes.push_back(std::move(s));
    }
    scene.m_aMeshes.push_back(std::move(mesh));
    return scene;
}

// 1,000,000 triangles: a grid of 708 x 707 cells.
void BM_ReadSceneFile(benchmark::State& state)
{
    QuietLogs();
    const bool packed = state.range(0) != 0;
    // The file is written once outside the loop, so only ReadSceneFile is timed; 707 cells give
    // 707 x 707 x 2 = 999,698 triangles.
    const std::vector<std::uint8_t> bytes = WriteSceneFile(Grid(707, packed));
    for (auto _ : state) {
        SceneFileResult result = ReadSceneFile(bytes, "grid.mvz");
        benchmark::DoNotOptimize(result.m_CScene.m_aMeshes.data());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadSceneFile)->Arg(0)->Arg(1)->ArgNames({"packed"})->Unit(benchmark::kMillisecond);

// 20,000 triangles of a closed-ish grid, corners not shared.
std::vector<float> Corners(int cells)
{
    std::vector<float> corners;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const float p[4][3] = {{float(x), float(y), 0},
                                   {float(x), float(y + 1), 0},
                                   {float(x + 1), float(y), 0},
                                   {float(x + 1), float(y + 1), 0}};
            // Six corners per cell, each position written out in full, so neighbouring triangles
            // repeat equal positions instead of sharing an index; 100 cells give 100 x 100 x 2 =
            // 20,000 triangles.
            for (int i : {0, 1, 2, 2, 1, 3})
                corners.insert(corners.end(), p[i], p[i] + 3);
        }
    return corners;
}

void BM_ShadowEdgesHashed(benchmark::State& state)
{
    const std::vector<float> corners = Corners(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindShadowEdges(corners).size());
}
BENCHMARK(BM_ShadowEdgesHashed)->Unit(benchmark::kMillisecond);

void BM_ShadowEdgesQuadratic(benchmark::State& state)
{
    const std::vector<float> corners = Corners(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindShadowEdgesQuadratic(corners).size());
}
// A single iteration, so the quadratic search is timed by one call.
BENCHMARK(BM_ShadowEdgesQuadratic)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Supplies main for the benchmark program, which runs the registered benchmarks.
BENCHMARK_MAIN();
