// Device overhead against direct GL, and fixed-function program lookups.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/GlTimings.h"
#include "platform/gfx/Device.h"

using namespace fendrel::gfx;
using fendrel::gfx::bench::GlTimings;
using fendrel::gfx::bench::MainThreadCpu;
using fendrel::gfx::bench::WarmUp;

namespace {

// Number of draws in one timed frame.
constexpr int kDraws = 10000;
constexpr int kGroups = 64; // quads in the vertex buffer, drawn by base vertex

// One device shared by the three device benchmarks: 64 pre-transformed quads in one vertex buffer,
// a shared six-index buffer and two 4 x 4 textures.
struct Scene {
    std::unique_ptr<System> system;
    Device* device = nullptr;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    Texture* a = nullptr;
    Texture* b = nullptr;

    Scene()
    {
        system = System::Create(Backend::Headless, 256, 256);
        PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 256;
        system->CreateDevice(0, DeviceType::Hal, 0, &pp, &device);
        // Matches XYZRHW | Diffuse | Tex1: four floats, a colour and two floats, 28 bytes per
        // vertex.
        struct Vertex {
            float x, y, z, rhw;
            uint32_t color;
            float u, v;
        };
        std::vector<Vertex> v;
        for (int g = 0; g < kGroups; ++g) {
            // The quads form an 8 x 8 grid 32 pixels apart, each quad 4 pixels square. Group 9 is
            // at (32, 32).
            float x = float(g % 8) * 32, y = float(g / 8) * 32;
            v.push_back({x, y, 0.5f, 1, 0x80FFFFFFu, 0, 0});
            v.push_back({x + 4, y, 0.5f, 1, 0x80FFFFFFu, 1, 0});
            v.push_back({x, y + 4, 0.5f, 1, 0x80FFFFFFu, 0, 1});
            v.push_back({x + 4, y + 4, 0.5f, 1, 0x80FFFFFFu, 1, 1});
        }
        // The indices of a single quad. Every group reuses them by drawing at its base vertex.
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        device->CreateVertexBuffer(uint32_t(v.size() * sizeof(Vertex)), Usage::WriteOnly, 0, Pool::Default, &vb);
        device->CreateIndexBuffer(sizeof(idx), Usage::WriteOnly, Fmt::Index16, Pool::Default, &ib);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, idx, sizeof(idx));
        ib->Unlock();
        device->CreateTexture(4, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &a);
        device->CreateTexture(4, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &b);
        device->SetFVF(FVF::XYZRHW | FVF::Diffuse | FVF::Tex1);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetIndices(ib);
        device->SetRenderState(RS::ZEnable, 0);
        device->SetRenderState(RS::Lighting, 0);
        device->SetRenderState(RS::AlphaBlendEnable, 1);
        device->SetTexture(0, a);
        // One draw and a finish end construction, so whatever the first draw costs is paid before
        // any timed loop.
        device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2);
        direct::Finish(device);
    }
    ~Scene()
    {
        direct::MakeCurrent(device);
        // Stage 0 is unbound before its texture is released.
        device->SetTexture(0, nullptr);
        a->Release();
        b->Release();
        vb->Release();
        ib->Release();
        device->Release();
    }
};

// The scene, its context made current.
Scene& GetScene()
{
    static Scene scene;
    // The context is made current on every call, because other benchmarks make their own contexts
    // current.
    direct::MakeCurrent(scene.device);
    return scene;
}

// 10,000 small indexed draws, each changing the blend function and the texture.
void BM_DeviceDraws(benchmark::State& state)
{
    Scene& s = GetScene();
    Device* d = s.device;
    auto frame = [&] {
        for (int i = 0; i < kDraws; ++i) {
            // Alternating on odd and even means no two draws in a row set the same blend values or
            // texture.
            const bool odd = i & 1;
            d->SetRenderState(RS::SrcBlend, odd ? Blend::One : Blend::SrcAlpha);
            d->SetRenderState(RS::DestBlend, odd ? Blend::One : Blend::InvSrcAlpha);
            d->SetTexture(0, odd ? s.b : s.a);
            // The base vertex cycles through the groups: draw 65 uses group 1 at vertex 4.
            d->DrawIndexedPrimitive(Prim::TriangleList, (i % kGroups) * 4, 0, 4, 0, 2);
        }
        direct::Finish(d);
    };
    WarmUp(frame);
    const DeviceStats start = d->GetTotalStats();
    const MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    const DeviceStats& end = d->GetTotalStats();
    const double iterations = double(state.iterations());
    // Divided by iterations x 10,000 for a per-draw figure. program_builds is a total count, not a
    // rate.
    state.counters["gl_calls_per_draw"] = double(end.glStateCalls - start.glStateCalls) / (iterations * kDraws);
    state.counters["skipped_per_draw"] = double(end.glStateSkipped - start.glStateSkipped) / (iterations * kDraws);
    state.counters["program_builds"] = double(end.programBuilds - start.programBuilds);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DeviceDraws)->Apply(GlTimings);

// The same GL calls written directly.
void BM_DirectGlDraws(benchmark::State& state)
{
    Scene& s = GetScene();
    // One device draw leaves the programs, vertex array and buffers bound.
    s.device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2);
    auto frame = [&] {
        // Draws kDraws quads alternating textures `a` and `b` across kGroups groups, calling GL
        // directly under the device's bound state.
        direct::DrawAlternating(s.device, s.a, s.b, kDraws, kGroups);
        direct::Finish(s.device);
    };
    WarmUp(frame);
    const MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    // Leave the device's view of GL state true again.
    s.device->SetRenderState(RS::SrcBlend, Blend::Zero);
    s.device->SetTexture(0, nullptr);
    s.device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DirectGlDraws)->Apply(GlTimings);

// Draws that switch between two fixed-function set-ups every draw: each one
// looks its programs up in the cache (no compile after the first frame).
void BM_FixedFunctionLookupPerDraw(benchmark::State& state)
{
    Scene& s = GetScene();
    Device* d = s.device;
    d->SetTexture(0, s.a);
    auto frame = [&] {
        for (int i = 0; i < kDraws; ++i) {
            // ColorOp flips every draw and alpha test every second draw, so four set-ups repeat. i
            // = 0 is SelectArg1 with the test off, 1 is Modulate/off, 2 is SelectArg1/on and 3 is
            // Modulate/on.
            d->SetTextureStageState(0, TSS::ColorOp, (i & 1) ? TOP::Modulate : TOP::SelectArg1);
            d->SetRenderState(RS::AlphaTestEnable, (i >> 1) & 1);
            d->DrawIndexedPrimitive(Prim::TriangleList, (i % kGroups) * 4, 0, 4, 0, 2);
        }
        direct::Finish(d);
    };
    WarmUp(frame);
    const DeviceStats start = d->GetTotalStats();
    const MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    const DeviceStats& end = d->GetTotalStats();
    state.counters["lookups_per_draw"] =
        double(end.programLookups - start.programLookups) / (double(state.iterations()) * kDraws);
    state.counters["program_builds"] = double(end.programBuilds - start.programBuilds);
    state.SetItemsProcessed(state.iterations() * kDraws);
    // Restores Modulate and alpha test off after the measurement, so later benchmarks on the
    // shared scene start from that set-up.
    d->SetTextureStageState(0, TSS::ColorOp, TOP::Modulate);
    d->SetRenderState(RS::AlphaTestEnable, 0);
}
BENCHMARK(BM_FixedFunctionLookupPerDraw)->Apply(GlTimings);

} // namespace

#include "platform/gfx/FixedFunction.h"

#include <unordered_map>

namespace {

// The cache lookup alone: the key built from stage state, hashed and found
// among a realistic number of cached programs.
void BM_FixedFunctionKeyLookup(benchmark::State& state)
{
    std::unordered_map<FfPixelKey, int, FfKeyHash> cache;
    std::vector<FfPixelKey> keys;
    // Keys vary with i: stageCount is 1 to 3, each stage's colour op is one of three operations
    // from Modulate on, and the alpha function is set when bit 3 of i is set.
    for (int i = 0; i < 64; ++i) {
        FfPixelKey k;
        k.stageCount = uint8_t(1 + i % 3);
        for (int s = 0; s < k.stageCount; ++s)
            k.stages[s] = {uint8_t(TOP::Modulate + (i + s) % 3), 0, TA::Texture, TA::Diffuse,
                           uint8_t(TOP::SelectArg1), 0, TA::Texture, TA::Diffuse, 1, {}};
        k.alphaFunc = uint8_t((i & 8) ? uint32_t(Cmp::GreaterEqual) : 0u);
        // emplace keeps the first entry when a key is already present. `keys` still holds all 64,
        // so the loop looks up every one of them.
        cache.emplace(k, i);
        keys.push_back(k);
    }
    size_t i = 0;
    for (auto _ : state) {
        // `i++ & 63` cycles through the 64 keys in order. DoNotOptimize keeps the result, so the
        // compiler cannot drop the find.
        auto it = cache.find(keys[i++ & 63]);
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_FixedFunctionKeyLookup);

} // namespace
