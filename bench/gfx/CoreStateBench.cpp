// The Core's state cache against setting the device straight: a flush with
// nothing to send, and one of 20 render-state changes (or 20 repeats). The
// device only records a set (GL sees it at the next draw), so "straight"
// is the cheapest a set can be; what the cache buys is fewer device calls and
// fewer states the device compares with GL at the draw.
//
// Then 10,000 small draws of meshes in the Core's vertex stream pool, each
// setting its states, through the Core and the same sets and draws straight
// on the device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/FrameScene.h"
#include "bench/gfx/GlTimings.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/Device.h"

namespace {

namespace gfx = fendrel::gfx;
namespace RS = gfx::RS;

constexpr std::uint32_t kStates[20] = {
    RS::ZFunc,        RS::SrcBlend,         RS::DestBlend,     RS::AlphaRef,    RS::AlphaFunc,
    RS::FogColor,     RS::FogStart,         RS::FogEnd,        RS::FogDensity,  RS::StencilRef,
    RS::StencilMask,  RS::StencilWriteMask, RS::TextureFactor, RS::Ambient,     RS::PointSize,
    RS::PointSizeMin, RS::PointScaleA,      RS::PointScaleB,   RS::PointScaleC, RS::BlendFactor,
};

// The Core with a device on the off-screen system, warmed up by one draw;
// its context made current (other benchmarks have their own).
molvar::Core& GetCore()
{
    static molvar::Core core;
    static const bool ready = [] {
        molvar::Core* made = &core;
        made->BKPREINIT(true, 256, 256);
        molvar::DisplaySettings settings;
        molvar::ChooseInitialSettingsForSamples(made->GetEnumerator(), 0, 256, 256, &settings);
        settings.m_bWindowed = true;
        made->Init(nullptr, settings);
        // Mesa builds its programs at the first draw with them.
        const float quad[] = {0, 0, 0.5f, 1, 4, 0, 0.5f, 1, 0, 4, 0.5f, 1};
        gfx::Device* device = made->GetDevice();
        made->BKSetDefaultStates();
        made->SetFVF(gfx::FVF::XYZRHW);
        device->DrawPrimitiveUP(gfx::Prim::TriangleList, 1, quad, 16);
        return true;
    }();
    (void)ready;
    fendrel::gfx::direct::MakeCurrent(core.GetDevice());
    return core;
}

void BM_CoreCleanFlush(benchmark::State& state)
{
    molvar::Core& core = GetCore();
    core.BKFlushStates();
    for (auto _ : state)
        core.BKFlushStates();
}
BENCHMARK(BM_CoreCleanFlush);

// changes: every set differs from the one before (two values alternate per
// iteration); otherwise every set repeats the value the device holds.
void CoreFlushOf20(benchmark::State& state, bool changes)
{
    molvar::Core& core = GetCore();
    const molvar::StateCacheStats start = core.GetStateCacheStats();
    std::uint32_t flip = 0;
    for (auto _ : state) {
        flip = changes ? flip ^ 1u : 0u;
        for (std::uint32_t i = 0; i < 20; ++i)
            core.SetRenderState(kStates[i], 2 + flip);
        core.BKFlushStates();
    }
    const molvar::StateCacheStats& end = core.GetStateCacheStats();
    state.counters["sent_per_flush"] = double(end.m_uStatesSent - start.m_uStatesSent) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * 20);
}
void BM_CoreFlushOf20Changes(benchmark::State& state) { CoreFlushOf20(state, true); }
void BM_CoreFlushOf20Repeats(benchmark::State& state) { CoreFlushOf20(state, false); }
BENCHMARK(BM_CoreFlushOf20Changes);
BENCHMARK(BM_CoreFlushOf20Repeats);

// 20 changes spread over the three tables: 10 render states, 6 stage states
// of two stages, 4 sampler states.
void BM_CoreFlushOf20MixedChanges(benchmark::State& state)
{
    namespace TSS = gfx::TSS;
    namespace SAMP = gfx::SAMP;
    molvar::Core& core = GetCore();
    const std::uint32_t stageStates[3] = {TSS::ColorArg1, TSS::ColorArg2, TSS::AlphaArg1};
    const std::uint32_t samplerStates[4] = {SAMP::AddressU, SAMP::AddressV, SAMP::MaxMipLevel, SAMP::MaxAnisotropy};
    const molvar::StateCacheStats start = core.GetStateCacheStats();
    std::uint32_t flip = 0;
    for (auto _ : state) {
        flip ^= 1u;
        for (std::uint32_t i = 0; i < 10; ++i)
            core.SetRenderState(kStates[i], 2 + flip);
        for (std::uint32_t stage = 0; stage < 2; ++stage)
            for (std::uint32_t type : stageStates)
                core.SetTextureStageState(stage, type, 2 + flip);
        for (std::uint32_t type : samplerStates)
            core.SetSamplerState(0, type, 2 + flip);
        core.BKFlushStates();
    }
    const molvar::StateCacheStats& end = core.GetStateCacheStats();
    state.counters["sent_per_flush"] = double(end.m_uStatesSent - start.m_uStatesSent) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_CoreFlushOf20MixedChanges);

void BM_Device20Changes(benchmark::State& state)
{
    gfx::Device& device = *GetCore().GetDevice();
    std::uint32_t flip = 0;
    for (auto _ : state) {
        flip ^= 1u;
        for (std::uint32_t i = 0; i < 20; ++i)
            device.SetRenderState(kStates[i], 2 + flip);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    // The Core's view of the device is true again.
    GetCore().ResetStateCache();
}
BENCHMARK(BM_Device20Changes);

// --- Small draws from the vertex stream pool.
constexpr int kPoolDraws = 10000;
constexpr int kPoolMeshes = 64;  // 4-vertex quads, each its own allocation

struct PoolScene {
    gfx::Texture* a = nullptr;
    gfx::Texture* b = nullptr;
    gfx::VertexShader* vs = nullptr;
    gfx::PixelShader* ps = nullptr;
    gfx::VertexDeclaration* declaration = nullptr;
    gfx::IndexBuffer* indices = nullptr;
    int bases[kPoolMeshes] = {};
    bool complete = true;

    explicit PoolScene(molvar::Core& core)
    {
        gfx::Device& device = *core.GetDevice();
        a = core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8);
        b = core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8);
        vs = core.BKCreateVertexShader(gfx::frame::kQuadVertexShader);
        ps = core.BKCreatePixelShader(gfx::frame::kQuadPixelShader);
        namespace DeclType = gfx::DeclType;
        namespace DeclUsage = gfx::DeclUsage;
        const gfx::VertexElement elements[] = {
            {molvar::eStreamPosition, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
            {molvar::eStreamTexCoord, 0, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
            gfx::DeclEnd};
        device.CreateVertexDeclaration(elements, &declaration);
        const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        void* p = nullptr;
        if (gfx::Succeeded(device.CreateIndexBuffer(sizeof(quad), gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                    gfx::Pool::Default, &indices)) &&
            gfx::Succeeded(indices->Lock(0, 0, &p, 0))) {
            std::memcpy(p, quad, sizeof(quad));
            indices->Unlock();
        }
        // 4-pixel quads on an 8 x 8 grid of the 256 x 256 back buffer, in clip space.
        for (int m = 0; m < kPoolMeshes; ++m) {
            const float x = -1.0f + float(m % 8) * 0.25f, y = 1.0f - float(m / 8) * 0.25f, size = 8.0f / 256;
            const float positions[12] = {x, y, 0.5f, x + size, y, 0.5f, x, y - size, 0.5f, x + size, y - size, 0.5f};
            const float texCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
            const void* streams[molvar::VertexStreamPool::kStreamCount] = {positions, nullptr, texCoords};
            bases[m] = core.BKAllocStatic(4, streams, nullptr);
            complete = complete && bases[m] >= 0;
        }
        complete = complete && a && b && vs && ps && declaration && indices;
    }
    ~PoolScene()
    {
        molvar::Core& core = GetCore();
        gfx::Resource* all[] = {a, b, vs, ps, declaration, indices};
        for (gfx::Resource* r : all) {
            core.Forget(r);
            if (r)
                r->Release();
        }
    }
};

PoolScene& GetPoolScene()
{
    static PoolScene scene(GetCore());
    GetCore();  // its context current
    return scene;
}

// Per draw, as an engine part sets up before each draw: three states that
// repeat, the blend function and the texture that change.
void BM_CorePoolDraws(benchmark::State& state)
{
    molvar::Core& core = GetCore();
    PoolScene& s = GetPoolScene();
    if (!s.complete) {
        state.SkipWithError("pool scene could not be built");
        return;
    }
    core.SetVertexDeclaration(s.declaration);
    core.BKSetVertexShader(s.vs);
    core.BKSetPixelShader(s.ps);
    core.BKSelectStreamSet(molvar::EStreamSet::eStatic);
    core.SetIndices(s.indices);
    auto frame = [&] {
        for (int i = 0; i < kPoolDraws; ++i) {
            const bool odd = i & 1;
            core.SetRenderState(RS::AlphaBlendEnable, 1);
            core.SetRenderState(RS::ZEnable, gfx::ZBuffer::False);
            core.SetRenderState(RS::CullMode, gfx::Cull::None);
            core.SetRenderState(RS::SrcBlend, odd ? gfx::Blend::One : gfx::Blend::SrcAlpha);
            core.SetRenderState(RS::DestBlend, odd ? gfx::Blend::One : gfx::Blend::InvSrcAlpha);
            core.SetTexture(0, odd ? s.b : s.a);
            core.BKDrawIndexed(s.bases[i % kPoolMeshes], 4, 0, 2, 0);
        }
        gfx::direct::Finish(core.GetDevice());
    };
    fendrel::gfx::bench::WarmUp(frame);
    const molvar::StateCacheStats start = core.GetStateCacheStats();
    const gfx::DeviceStats deviceStart = core.GetDevice()->GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    const molvar::StateCacheStats& end = core.GetStateCacheStats();
    const gfx::DeviceStats& deviceEnd = core.GetDevice()->GetTotalStats();
    const double draws = double(state.iterations()) * kPoolDraws;
    state.counters["states_sent_per_draw"] = double(end.m_uStatesSent - start.m_uStatesSent) / draws;
    state.counters["states_skipped_per_draw"] = double(end.m_uStatesSkipped - start.m_uStatesSkipped) / draws;
    state.counters["textures_sent_per_draw"] = double(end.m_uTexturesSent - start.m_uTexturesSent) / draws;
    state.counters["streams_sent_per_draw"] = double(end.m_uStreamsSent - start.m_uStreamsSent) / draws;
    state.counters["draws_done"] = double(deviceEnd.draws - deviceStart.draws) / draws;
    state.SetItemsProcessed(state.iterations() * kPoolDraws);
}
BENCHMARK(BM_CorePoolDraws)->Apply(fendrel::gfx::bench::GlTimings);

// The same sets and draws straight on the device, the pool's buffers bound once.
void BM_DevicePoolDraws(benchmark::State& state)
{
    molvar::Core& core = GetCore();
    PoolScene& s = GetPoolScene();
    if (!s.complete) {
        state.SkipWithError("pool scene could not be built");
        return;
    }
    gfx::Device& d = *core.GetDevice();
    const molvar::VertexStreamPool& pool = *core.GetVertexStreamPool();
    for (std::uint32_t stream : {molvar::eStreamPosition, molvar::eStreamTexCoord})
        d.SetStreamSource(stream, pool.GetBuffer(molvar::EStreamSet::eStatic, stream), 0,
                          molvar::VertexStreamPool::kStrides[stream]);
    d.SetVertexDeclaration(s.declaration);
    d.SetVertexShader(s.vs);
    d.SetPixelShader(s.ps);
    d.SetIndices(s.indices);
    auto frame = [&] {
        for (int i = 0; i < kPoolDraws; ++i) {
            const bool odd = i & 1;
            d.SetRenderState(RS::AlphaBlendEnable, 1);
            d.SetRenderState(RS::ZEnable, gfx::ZBuffer::False);
            d.SetRenderState(RS::CullMode, gfx::Cull::None);
            d.SetRenderState(RS::SrcBlend, odd ? gfx::Blend::One : gfx::Blend::SrcAlpha);
            d.SetRenderState(RS::DestBlend, odd ? gfx::Blend::One : gfx::Blend::InvSrcAlpha);
            d.SetTexture(0, odd ? s.b : s.a);
            d.DrawIndexedPrimitive(gfx::Prim::TriangleList, s.bases[i % kPoolMeshes], 0, 4, 0, 2);
        }
        gfx::direct::Finish(&d);
    };
    fendrel::gfx::bench::WarmUp(frame);
    const gfx::DeviceStats start = d.GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    const gfx::DeviceStats& end = d.GetTotalStats();
    state.counters["draws_done"] = double(end.draws - start.draws) / (double(state.iterations()) * kPoolDraws);
    state.SetItemsProcessed(state.iterations() * kPoolDraws);
    core.ResetStateCache();
}
BENCHMARK(BM_DevicePoolDraws)->Apply(fendrel::gfx::bench::GlTimings);

}  // namespace
