// The Core's state cache against setting the device straight: a flush with
// nothing to send, and one of 20 render-state changes (or 20 repeats). The
// device only records a set (GL sees it at the next draw), so "straight"
// is the cheapest a set can be; what the cache buys is fewer device calls and
// fewer states the device compares with GL at the draw.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/gfx/DirectGl.h"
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

}  // namespace
