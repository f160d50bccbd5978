// What every GL benchmark here shares: frames drawn before the timed loop,
// and how the figures are reported.
#pragma once

#include <benchmark/benchmark.h>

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

// Milliseconds of real time (Mesa rasterises on threads of its own), and the
// lowest repetition besides mean and median: on a shared machine other work
// only ever adds time, so the lowest is the steadiest figure to compare.
inline void GlTimings(::benchmark::internal::Benchmark* b)
{
    b->Unit(::benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

}  // namespace fendrel::gfx::bench
