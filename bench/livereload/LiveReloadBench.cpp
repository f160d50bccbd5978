// Live reload's cost per frame: what the player pays between two editing
// frames to learn that none of the watched files changed, against an
// empty frame step; and the time from a file's last write to its reload
// being due (the settle time, 100 ms, plus the kernel's delivery).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/FileWatcher.h"

namespace {

namespace fs = std::filesystem;
using fendrel::os::FileWatcher;

fs::path Folder(const char* name)
{
    const fs::path dir = fs::temp_directory_path() / (std::string("fendrel_bench_") + name + "_" +
                                                      std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// 1,000 watched files in 10 folders, none changing.
void BM_QuietFrameWatching1000Files(benchmark::State& state)
{
    const fs::path dir = Folder("quiet");
    FileWatcher watcher;
    for (int folder = 0; folder < 10; ++folder) {
        fs::create_directories(dir / std::to_string(folder));
        for (int i = 0; i < 100; ++i) {
            const fs::path file = dir / std::to_string(folder) / (std::to_string(i) + ".fx");
            std::ofstream(file) << i;
            watcher.Watch(file.string());
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(watcher.TakeSettled());
    fs::remove_all(dir);
}
BENCHMARK(BM_QuietFrameWatching1000Files);

// From the last write to the first frame (polled every millisecond here, as
// a 1 kHz frame loop would) that sees the file settled.
void BM_LastWriteToReloadDue(benchmark::State& state)
{
    const fs::path dir = Folder("latency");
    const fs::path file = dir / "effect.fx";
    std::ofstream(file) << "first";
    FileWatcher watcher;
    watcher.Watch(file.string());
    for (auto _ : state) {
        std::ofstream(file, std::ios::trunc) << "changed";
        const auto written = FileWatcher::Clock::now();
        while (watcher.TakeSettled().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(FileWatcher::Clock::now() - written).count());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LastWriteToReloadDue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
