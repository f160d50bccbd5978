// The player's frame without a display: one empty frame (begin, clear, end,
// present) on the off-screen device, how closely the frame limiter holds
// the refresh period over 300 frames of the real frame loop, and the engine
// font: making it, and drawing a line of text per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "app/Fendrel.h"
#include "app/MessageBox.h"
#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "engine/core/Engine.h"
#include "engine/elements/Font.h"
#include "platform/gfx/Device.h"
#include "sound/BKMusicPlayer.h"

namespace {

void BM_EmptyFrameHeadless(benchmark::State& state)
{
    molvar::Engine engine;
    std::string error;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    molvar::Engine::SSetting setting;
    setting.m_iWidth = width;
    setting.m_iHeight = height;
    setting.m_bWindowed = true;
    setting.m_iMultisampling = 0;
    if (!engine.Enumerate(true, width, height, error) || !engine.Init(nullptr, setting, false, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        engine.BeginFrame();
        engine.EndFrame();
        engine.Present();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrameHeadless)->Args({320, 240})->Args({1024, 768})->Unit(benchmark::kMicrosecond);

// An off-screen engine of 1024 x 768: its font is the 12-point "Arial".
bool StartEngine(molvar::Engine& engine, benchmark::State& state)
{
    std::string error;
    molvar::Engine::SSetting setting;
    setting.m_bWindowed = true;
    setting.m_iMultisampling = 0;
    if (!engine.Enumerate(true, setting.m_iWidth, setting.m_iHeight, error) ||
        !engine.Init(nullptr, setting, false, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    if (!engine.HasFont()) {
        state.SkipWithError("no engine font");
        return false;
    }
    return true;
}

const char kLine[] = "Fps:  59.940 - demo time 123456 ms, ok.";  // 40 characters

// A frame with one line of text against the empty frame above: the line's
// share of a frame, GPU included (Mesa's software rasteriser here).
void BM_FrameWithOneTextLine(benchmark::State& state)
{
    molvar::Engine engine;
    if (!StartEngine(engine, state))
        return;
    const bool withText = state.range(0) != 0;
    for (auto _ : state) {
        engine.BeginFrame();
        if (withText)
            engine.DrawText(5, 5, kLine, 9);
        engine.EndFrame();
        engine.Present();
    }
    state.SetLabel(withText ? "one 40-character line" : "empty");
}
BENCHMARK(BM_FrameWithOneTextLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The CPU side of one Font2D draw: states, the locked buffer filled with
// 240 vertices, one draw call. Frames are ended every 64 draws so the GL
// queue does not grow without bound.
void BM_Font2DDrawLine(benchmark::State& state)
{
    molvar::Engine engine;
    if (!StartEngine(engine, state))
        return;
    fendrel::gfx::Device& device = *engine.GetDevice();
    int inFrame = 0;
    engine.BeginFrame();
    for (auto _ : state) {
        engine.DrawText(5, 5, kLine, 9);
        if (++inFrame == 64) {
            state.PauseTiming();
            engine.EndFrame();
            engine.Present();
            engine.BeginFrame();
            inFrame = 0;
            state.ResumeTiming();
        }
    }
    engine.EndFrame();
    state.counters["vertices"] = static_cast<double>(molvar::Font2D::CountVertices(kLine));
    const fendrel::gfx::DeviceStats& total = device.GetTotalStats();
    state.counters["gl_state_calls_per_draw"] =
        static_cast<double>(total.glStateCalls) / static_cast<double>(std::max<uint64_t>(total.draws, 1));
}
BENCHMARK(BM_Font2DDrawLine)->Unit(benchmark::kMicrosecond);

// Making the engine font: the face, the glyph layout, the texture.
void BM_EngineFontInit(benchmark::State& state)
{
    molvar::Engine engine;
    if (!StartEngine(engine, state))
        return;
    for (auto _ : state) {
        molvar::Font2D font(engine.GetDevice());
        font.Init("Arial", static_cast<int>(state.range(0)), 0, 1.0f, 0);
        benchmark::DoNotOptimize(font.GetTexture());
    }
}
BENCHMARK(BM_EngineFontInit)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond);

// Records when each frame is processed and stops the loop after the last one.
class CStampingModifier : public Brakko::DemoSys::CBKModifier<CStampingModifier> {
public:
    CStampingModifier(CFendrel& app, size_t frames) : m_CApp(app), m_uFrames(frames) {}
    Brakko::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override
    {
        m_aStamps.push_back(std::chrono::steady_clock::now());
        if (m_aStamps.size() > m_uFrames)
            m_CApp.SetRunning(false);
    }
    CFendrel& m_CApp;
    size_t m_uFrames;
    std::vector<std::chrono::steady_clock::time_point> m_aStamps;
};

void BM_FrameLimiter300Frames(benchmark::State& state)
{
    Brakko::GUI::SetHeadless(true);
    g_bFullScreen = false;
    g_wRenderWidth = 320;
    g_wRenderHeight = 240;
    double mean = 0, spread = 0, target = 0, worst = 0;
    for (auto _ : state) {
        CFendrel app;
        app.m_bHeadless = true;
        app.StartEngine(false);
        if (!app.GetEngine()) {
            state.SkipWithError("no engine");
            return;
        }
        Brakko::DemoSys::CBKTimeLine& timeline = *app.GetCurrentTimeline();
        Brakko::DemoSys::CBKComplex complex(Brakko::Data::CBKString("stamps"));
        CStampingModifier stamping(app, 300);
        complex.AddVertex(&stamping);
        timeline.GetInterval().SetLength(1 << 30);
        timeline.SetSlotCount(1);
        timeline.AddItem(0, &complex, 0, 1 << 30);
        timeline.SetPaused(false);
        auto& music = Brakko::Sound::CBKMusicPlayer::Instance();
        music.Play();
        music.SetPos(0);
        app.FrameLoop();
        music.Stop();
        timeline.Reset();

        target = 1000.0 / app.GetEngine()->GetRefreshRate();
        std::vector<double> periods;
        for (size_t i = 1; i < stamping.m_aStamps.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(stamping.m_aStamps[i] - stamping.m_aStamps[i - 1]).count());
        mean = 0;
        for (double p : periods)
            mean += p;
        mean /= static_cast<double>(periods.size());
        spread = 0;
        worst = 0;
        for (double p : periods) {
            spread += (p - mean) * (p - mean);
            worst = std::max(worst, std::abs(p - target));
        }
        spread = std::sqrt(spread / static_cast<double>(periods.size()));
    }
    state.counters["target_ms"] = target;
    state.counters["mean_ms"] = mean;
    state.counters["stddev_ms"] = spread;
    state.counters["worst_dev_ms"] = worst;
}
BENCHMARK(BM_FrameLimiter300Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
