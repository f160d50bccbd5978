// CBKMap keyed by CBKString against std::map with a case-insensitive
// comparator, and the message formatter against snprintf.

#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKFormat.h"
#include "bkcode/common/BKString.h"

using Brakko::Data::CBKMap;
using Brakko::Data::CBKString;

namespace {

// Times lookups and inserts of mixed-case names in CBKMap<CBKString, int> and in a std::map
// ordered by strcasecmp, then times BKFormat, CBKString's formatting constructor and snprintf on
// the same messages and numbers. MakeNames supplies the keys for all four map benchmarks and
// MakeProbeOrder a fixed shuffle of their indices, so both map types see identical keys in an
// identical probe order. Each benchmark builds its input before the timed loop and counts keys or
// messages handled per iteration as items; DoNotOptimize on sums, sizes and buffers keeps the
// measured work from being discarded.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// Names shaped like the system's parameter and entity names.
std::vector<std::string> MakeNames(size_t count)
{
    // Worked example: i = 3 gives stems[3] + "_" + 3 * 7919 % 100003, that is "Volume_23757",
    // lowered below to "volume_23757"; i = 0 gives "modifier_0". The suffix i * 7919 % 100003
    // differs for every i below 100003, so no two names collide even when case is ignored.
    static const char* const stems[] = {"Modifier", "Camera", "FileName", "Volume", "Complex", "Texture"};
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name = std::string(stems[i % 6]) + "_" + std::to_string(i * 7919 % 100003);
        // OR with 0x20 turns an ASCII capital into lowercase, so every third key starts lowercase
        // and the maps hold mixed-case keys.
        if (i % 3 == 0) name[0] = char(name[0] | 0x20);
        names.push_back(name);
    }
    return names;
}

std::vector<size_t> MakeProbeOrder(size_t count)
{
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    // Fixed seed 7: every run probes in the same order, and that order is not the insertion order.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void BM_CBKMap_Lookup(benchmark::State& state)
{
    auto names = MakeNames(size_t(state.range(0)));
    CBKMap<CBKString, int> map;
    // Probe keys are built once here, so the timed loop pays for Find and not for converting from
    // std::string.
    std::vector<CBKString> probes;
    for (size_t i = 0; i < names.size(); ++i) {
        map.Insert(names[i].c_str(), int(i));
        probes.emplace_back(names[i].c_str());
    }
    auto order = MakeProbeOrder(names.size());
    for (auto _ : state) {
        long sum = 0;
        // Every probe was inserted above, so each Find is a hit.
        for (size_t i : order) sum += *map.Find(probes[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_StdMap_Lookup(benchmark::State& state)
{
    auto names = MakeNames(size_t(state.range(0)));
    std::map<std::string, int, NoCaseLess> map;
    for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], int(i));
    auto order = MakeProbeOrder(names.size());
    for (auto _ : state) {
        long sum = 0;
        for (size_t i : order) sum += map.find(names[i])->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_CBKMap_Insert(benchmark::State& state)
{
    auto names = MakeNames(size_t(state.range(0)));
    std::vector<CBKString> keys;
    for (const auto& name : names) keys.emplace_back(name.c_str());
    for (auto _ : state) {
        // The map is created and destroyed inside the timed loop, so each iteration times a full
        // build from empty plus its teardown.
        CBKMap<CBKString, int> map;
        for (size_t i = 0; i < keys.size(); ++i) map.Insert(keys[i], int(i));
        benchmark::DoNotOptimize(map.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_StdMap_Insert(benchmark::State& state)
{
    auto names = MakeNames(size_t(state.range(0)));
    for (auto _ : state) {
        std::map<std::string, int, NoCaseLess> map;
        // emplace copies each std::string into the map, and that copy is part of the timed cost.
        for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], int(i));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

BENCHMARK(BM_CBKMap_Lookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdMap_Lookup)->Arg(64)->Arg(4096);
BENCHMARK(BM_CBKMap_Insert)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdMap_Insert)->Arg(64)->Arg(4096);

// The same messages through both formatters.
void BM_BKFormat_Messages(benchmark::State& state)
{
    char out[1024];
    int i = 0;
    for (auto _ : state) {
        Brakko::Common::BKFormat(out, sizeof out, "Complex %d", i);
        benchmark::DoNotOptimize(out);
        Brakko::Common::BKFormat(out, sizeof out, "[molvar][core]: Failed to create texture '%s' (%x)",
                                 "textures/wall_diffuse.jpg", 0x8876086Cu + unsigned(i));
        benchmark::DoNotOptimize(out);
        ++i;
    }
    // Two messages are formatted per iteration, hence iterations * 2 items; i changes the printed
    // digits every time.
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Snprintf_Messages(benchmark::State& state)
{
    char out[1024];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(out, sizeof out, "Complex %d", i);
        benchmark::DoNotOptimize(out);
        std::snprintf(out, sizeof out, "[molvar][core]: Failed to create texture '%s' (%x)",
                      "textures/wall_diffuse.jpg", 0x8876086Cu + unsigned(i));
        benchmark::DoNotOptimize(out);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_BKFormat_Float(benchmark::State& state)
{
    char out[1024];
    double value = 0.1;
    for (auto _ : state) {
        Brakko::Common::BKFormat(out, sizeof out, "Time %f", value);
        benchmark::DoNotOptimize(out);
        value += 0.37;
    }
}

void BM_Snprintf_Float(benchmark::State& state)
{
    char out[1024];
    double value = 0.1;
    for (auto _ : state) {
        // snprintf gets the value narrowed to float and printed with %.12g, while BKFormat gets
        // the double with %f; value grows by 0.37 each iteration.
        std::snprintf(out, sizeof out, "Time %.12g", double(float(value)));
        benchmark::DoNotOptimize(out);
        value += 0.37;
    }
}

void BM_CBKString_Format(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        // i++ gives a new number every iteration; the string is built and destroyed inside the
        // timed loop.
        CBKString name("Complex %d", i++);
        benchmark::DoNotOptimize(name.c_str());
    }
}

BENCHMARK(BM_BKFormat_Messages);
BENCHMARK(BM_Snprintf_Messages);
BENCHMARK(BM_BKFormat_Float);
BENCHMARK(BM_Snprintf_Float);
BENCHMARK(BM_CBKString_Format);

}  // namespace
