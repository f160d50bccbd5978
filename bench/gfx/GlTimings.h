// What every GL benchmark here shares: frames drawn before the timed loop,
// and how the figures are reported.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

namespace fendrel::gfx::bench {

// llvmpipe builds a shader variant for each new combination of state it
// meets (blend functions, texture formats, depth test...) at the draw that
// first needs it: a few frames of the same work before the timed loop keep
// those builds out of the figure.
constexpr int kWarmUpFrames = 3;
template <class Frame>
void WarmUp(Frame frame)
{
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
}

// Milliseconds of real time, and CPU time of the whole process: Mesa
// rasterises on threads of its own, and on a shared machine their CPU time
// says how much work a frame was far more steadily than the wall clock
// does. The lowest repetition is reported besides mean and median: other
// work only ever adds time. The benchmark thread's own CPU time is the
// counter MainThreadCpu adds.
inline void GlTimings(::benchmark::internal::Benchmark* b)
{
    b->Unit(::benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// CPU time of the calling thread, in milliseconds.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Measures the benchmark thread's CPU time over the timed loop: make one
// before the loop, call Report after it ("main_thread_cpu_ms" per iteration).
class MainThreadCpu {
public:
    MainThreadCpu() : m_start(ThreadCpuMs()) {}
    void Report(::benchmark::State& state) const
    {
        state.counters["main_thread_cpu_ms"] = (ThreadCpuMs() - m_start) / double(state.iterations());
    }

private:
    double m_start;
};

}  // namespace fendrel::gfx::bench
