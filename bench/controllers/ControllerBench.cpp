// Evaluations per second of each built-in controller over a 10-minute
// timeline played at 60 frames per second. The keyframe controllers carry
// 1,000 keys (and 10 for comparison): a forward-playing frame should cost
// the same whatever the number of keys.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Controllers/KeyFrameControllers.h"
#include "Controllers/MixerController.h"
#include "Controllers/SynchController.h"
#include "Controllers/WaveControllers.h"

namespace {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKFloat;
using Brakko::Data::CBKInt;

// Plays each controller, attached to a parameter, through every frame of the timeline once per
// iteration, after filling keyframeable controllers with evenly spaced keys, and separately times
// the linear interpolator at pseudo-random times. PlayTimeline does the attach, key setup, frame
// loop and detach for every BM_Controller instantiation; BM_LinearScrubbing repeats that setup
// itself but issues a single Process per iteration.
constexpr int kTimelineMs = 10 * 60 * 1000;
// 600,000 ms / 1000 * 60 = 36,000 frames per timed iteration.
constexpr int kFrames = kTimelineMs / 1000 * 60;

template <class Obj>
void PlayTimeline(benchmark::State& state, IController& controller, Obj& value)
{
    CBKParam param(&value, "Target");
    controller.AttachTo(&param);
    if (auto* keys = controller.GetKeyFrameable()) {
        // Only this branch reads state.range(0); the noise, sine, mixer and synch registrations
        // below give no Arg.
        const int count = static_cast<int>(state.range(0));
        // Keys are spread evenly over the timeline: with 1,000 keys, key i sits at i * 600 ms, and
        // with 10 keys at i * 60,000 ms. Their values cycle through "0" to "6".
        for (int i = 0; i < count; ++i)
            keys->AddKeyFrame(static_cast<int>(static_cast<long long>(kTimelineMs) * i / count),
                              std::to_string(i % 7).c_str());
    }
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            // Frame times truncate: frames 1, 2 and 3 fall at 16, 33 and 50 ms. Every iteration
            // restarts at time 0 and plays forward.
            const int time = static_cast<int>(static_cast<long long>(frame) * 1000 / 60);
            controller.Process(&time);
        }
        benchmark::DoNotOptimize(value.Get());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Detached before param, a local, goes out of scope.
    controller.AttachTo(nullptr);
}

template <class Controller, class Obj>
void BM_Controller(benchmark::State& state)
{
    auto controller = std::make_unique<Controller>();
    Obj value;
    PlayTimeline(state, *controller, value);
}

// Jumping to random times (as an editor scrubbing the timeline does) walks
// the key cursor instead of stepping it.
void BM_LinearScrubbing(benchmark::State& state)
{
    CLinearInterpolatorController controller;
    CBKFloat value;
    CBKParam param(&value, "Target");
    controller.AttachTo(&param);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
        controller.AddKeyFrame(static_cast<int>(static_cast<long long>(kTimelineMs) * i / count),
                               std::to_string(i).c_str());
    unsigned seed = 12345;
    for (auto _ : state) {
        // A linear congruential step from a fixed seed, so the sequence of times repeats from run
        // to run; seed % kTimelineMs keeps each time within the timeline.
        seed = seed * 1103515245u + 12345u;
        const int time = static_cast<int>(seed % kTimelineMs);
        controller.Process(&time);
        benchmark::DoNotOptimize(value.Get());
    }
    state.SetItemsProcessed(state.iterations());
    controller.AttachTo(nullptr);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Controller, CHoldValueController, CBKFloat)->Arg(1000)->Arg(10);
BENCHMARK_TEMPLATE(BM_Controller, CLinearInterpolatorController, CBKFloat)->Arg(1000)->Arg(10);
BENCHMARK_TEMPLATE(BM_Controller, CCatmullRomController, CBKFloat)->Arg(1000)->Arg(10);
BENCHMARK_TEMPLATE(BM_Controller, CPerlinNoiseController, CBKFloat);
BENCHMARK_TEMPLATE(BM_Controller, CNoiseController, CBKFloat);
BENCHMARK_TEMPLATE(BM_Controller, CSineController, CBKFloat);
BENCHMARK_TEMPLATE(BM_Controller, CIntMixerController, CBKInt);
BENCHMARK_TEMPLATE(BM_Controller, CFloatMixerController, CBKFloat);
BENCHMARK_TEMPLATE(BM_Controller, CSynchController, CBKFloat);
BENCHMARK(BM_LinearScrubbing)->Arg(1000)->Arg(10);
