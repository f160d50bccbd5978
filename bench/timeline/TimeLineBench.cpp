// Per-frame cost of a timeline: the active-item lookup of every slot, and a
// whole render (lookup plus each active complex's process pass with one
// trivial modifier), for forward playback at 60 frames per second and for
// random seeks.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/DemoSys/BKTimeLine.h"

namespace {

using namespace Brakko::DemoSys;

// A minimal modifier whose Process adds each time it receives to m_iSum; BM_RenderForward reads
// that sum so the render work cannot be optimized away.
class Counter : public CBKModifier<Counter> {
public:
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int* time) override { m_iSum += *time; }
    long long m_iSum = 0;
};

constexpr int kItemLength = 900;  // items every 1000 ms, gaps of 100 ms
constexpr int kFrame = 16;

struct Fixture {
    // Every item of every slot refers to the one complex holding the counter. Items start at i *
    // 1000 ms and end 900 ms later, so 1000 items give an interval of 0 to 1,000,000 ms.
    Fixture(int slots, int items) : timeline()
    {
        complex.AddVertex(&counter);
        timeline.SetSlotCount(static_cast<size_t>(slots));
        for (int s = 0; s < slots; ++s)
            for (int i = 0; i < items; ++i) timeline.AddItem(static_cast<size_t>(s), &complex, i * 1000, i * 1000 + kItemLength);
        length = items * 1000;
        timeline.GetInterval().Set(0, length);
    }
    Counter counter;
    CBKComplex complex;
    CBKTimeLine timeline;
    int length = 0;
};

void BM_LookupForward(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const size_t slots = f.timeline.GetSlotCount();
    int t = 0;
    size_t found = 0;
    for (auto _ : state) {
        // Counts the slots that have an active item at time t.
        for (size_t s = 0; s < slots; ++s) found += f.timeline.FindActive(s, t) != nullptr;
        // Steps one 16 ms frame per iteration and wraps to 0 at the timeline's length, like
        // playback at 60 frames per second.
        t += kFrame;
        if (t >= f.length) t = 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(slots));
}

void BM_LookupRandomSeek(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const size_t slots = f.timeline.GetSlotCount();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, f.length - 1);
    // 4096 times are drawn before timing. Since 4096 is a power of two, next & 4095 cycles through
    // them without a division or a random draw in the loop.
    std::vector<int> times(4096);
    for (int& time : times) time = any(random);
    size_t next = 0, found = 0;
    for (auto _ : state) {
        const int t = times[next++ & 4095];
        for (size_t s = 0; s < slots; ++s) found += f.timeline.FindActive(s, t) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(slots));
}

void BM_RenderForward(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int t = 0;
    for (auto _ : state) {
        f.timeline.Render(t, false);
        t += kFrame;
        if (t >= f.length) t = 0;
    }
    benchmark::DoNotOptimize(f.counter.m_iSum);
    // One item per slot for each rendered frame.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.timeline.GetSlotCount()));
}

// slots, items per slot
BENCHMARK(BM_LookupForward)->Args({16, 10})->Args({16, 1000})->Args({256, 1000});
BENCHMARK(BM_LookupRandomSeek)->Args({16, 10})->Args({16, 1000})->Args({256, 1000});
BENCHMARK(BM_RenderForward)->Args({16, 10})->Args({16, 1000})->Args({256, 1000});

}  // namespace
