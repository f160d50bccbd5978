// Music decoding and streaming costs. "audio_s_per_s" is seconds of tune
// handled per second of CPU time: its inverse is the share of one core that
// playing the tune costs.
#include "platform/audio/SoundBuffer.h"
#include "platform/audio/VorbisDecoder.h"
#include "sound/MusicEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Engine = Brakko::Sound::MusicEngine;

namespace {

// Sets the tune's length in seconds. It also sets the audio seconds credited to each decode, and
// the point where streaming and seeking wrap around.
constexpr int kTuneSeconds = 20;

// A stereo 44.1 kHz tone with some movement in it, encoded once with oggenc.
const std::vector<char>& Tune() {
    // Built once, on the first call; every later call gets the same bytes. It stays empty when
    // oggenc fails or is missing, and each tune benchmark checks for that and skips.
    static const std::vector<char> bytes = [] {
        const auto dir = std::filesystem::temp_directory_path() / "fendrel-bench-audio";
        std::filesystem::create_directories(dir);
        const auto raw = dir / "tune.raw";
        const auto ogg = dir / "tune.ogg";
        {
            std::ofstream out(raw, std::ios::binary);
            // 44100 × 20 = 882,000 frames of two interleaved 16-bit samples, which is 3,528,000
            // raw bytes.
            for (long i = 0; i < 44100L * kTuneSeconds; ++i) {
                const double t = i / 44100.0;
                for (int c = 0; c < 2; ++c) {
                    // The left channel is 220 Hz and the right 330 Hz. Both add a 1760 Hz tone
                    // swelling at 3 Hz, so the peak is 0.5 and the scaled value stays inside
                    // int16.
                    const double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 0.2 * std::sin(2 * M_PI * 3 * t) * std::sin(2 * M_PI * 1760 * t);
                    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
                    // Writes the low byte first, which is little-endian order.
                    out.put(static_cast<char>(s & 0xff)).put(static_cast<char>((s >> 8) & 0xff));
                }
            }
        }
        // -r makes oggenc take headerless samples and -Q silences its progress output.
        const std::string command = "oggenc -Q -r -o '" + ogg.string() + "' '" + raw.string() + "'";
        std::vector<char> data;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(ogg, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // This remove_all overload reports errors through the code instead of throwing, so a
        // failed cleanup does not stop the benchmark.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return data;
    }();
    return bytes;
}

// The read cursor over the encoded bytes. Its address is the opaque pointer handed to each
// callback.
struct Source {
    const std::vector<char>* data;
    std::int64_t position = 0;
};

fendrel::audio::VorbisIo MemoryIo() {
    fendrel::audio::VorbisIo io;
    io.read = [](void* ptr, std::size_t size, std::size_t count, void* src) -> std::size_t {
        auto* s = static_cast<Source*>(src);
        const std::size_t left = s->data->size() - static_cast<std::size_t>(s->position);
        // Only whole items are copied. For example, with size 4 and 10 bytes left, 2 items (8
        // bytes) are copied and 2 is returned. A size of 0 returns 0.
        const std::size_t items = size ? std::min(count, left / size) : 0;
        std::copy_n(s->data->data() + s->position, items * size, static_cast<char*>(ptr));
        s->position += static_cast<std::int64_t>(items * size);
        return items;
    };
    io.seek = [](void* src, std::int64_t offset, int origin) -> int {
        auto* s = static_cast<Source*>(src);
        const auto size = static_cast<std::int64_t>(s->data->size());
        // Any origin other than SEEK_SET or SEEK_CUR is taken as SEEK_END, giving size + offset.
        const std::int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? s->position + offset : size + offset;
        // A position equal to the size is allowed; the next read then returns 0 items.
        if (target < 0 || target > size)
            return -1;
        s->position = target;
        return 0;
    };
    io.tell = [](void* src) -> long { return static_cast<long>(static_cast<Source*>(src)->position); };
    return io;
}

void BM_DecodeWholeTune(benchmark::State& state) {
    if (Tune().empty()) {
        state.SkipWithError("oggenc is needed");
        return;
    }
    char block[4096];
    for (auto _ : state) {
        // A fresh cursor and decoder each iteration, so every pass decodes from the first byte.
        Source source{&Tune()};
        fendrel::audio::VorbisDecoder decoder;
        decoder.Open(&source, MemoryIo());
        long total = 0;
        // The loop ends only on a 0 return. Negative returns are not counted but do not stop it.
        for (long got; (got = decoder.Read(block, sizeof block)) != 0;)
            total += got > 0 ? got : 0;
        benchmark::DoNotOptimize(total);
    }
    // kIsRate divides by the measured time, giving 20 seconds of tune per iteration per second.
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTuneSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeWholeTune)->Unit(benchmark::kMillisecond);

// The engine with a manual output: one iteration is one streaming period, a
// quarter second played and refilled (decode into the scratch block, copy
// into the ring). The tune starts over at its end.
void BM_StreamingPeriod(benchmark::State& state) {
    if (Tune().empty()) {
        state.SkipWithError("oggenc is needed");
        return;
    }
    auto device = std::make_shared<fendrel::audio::ManualAudioDevice>();
    Engine::SetOutputDevice(device);
    Engine::Init(nullptr);
    std::fflush(stderr);
    Engine::OpenMemory(Tune().size(), Tune().data());
    Engine::Play();
    // Each iteration consumes a quarter of the output buffer.
    const std::uint32_t quarter = device->CurrentBuffer()->Size() / 4;
    int periods = 0;
    for (auto _ : state) {
        device->CurrentBuffer()->Advance(quarter);
        Engine::Refill();
        // After 76 periods (19 seconds played) the tune restarts. The rewind runs outside the
        // timing.
        if (++periods == kTuneSeconds * 4 - 4) {
            state.PauseTiming();
            Engine::SetPosition(0);
            periods = 0;
            state.ResumeTiming();
        }
    }
    // Each iteration stands for 0.25 seconds of tune.
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.25, benchmark::Counter::kIsRate);
    Engine::ShutDown();
    Engine::SetOutputDevice(nullptr);
}
BENCHMARK(BM_StreamingPeriod)->Unit(benchmark::kMicrosecond);

// A seek refills the whole one-second ring.
void BM_SetPosition(benchmark::State& state) {
    if (Tune().empty()) {
        state.SkipWithError("oggenc is needed");
        return;
    }
    auto device = std::make_shared<fendrel::audio::ManualAudioDevice>();
    Engine::SetOutputDevice(device);
    Engine::Init(nullptr);
    Engine::OpenMemory(Tune().size(), Tune().data());
    int ms = 0;
    for (auto _ : state) {
        Engine::SetPosition(ms);
        // Steps through positions by 7919 ms modulo 18,000, so they stay at least 2 seconds before
        // the end: 0, 7919, 15838, 5757, and so on.
        ms = (ms + 7919) % ((kTuneSeconds - 2) * 1000);
    }
    Engine::ShutDown();
    Engine::SetOutputDevice(nullptr);
}
BENCHMARK(BM_SetPosition)->Unit(benchmark::kMicrosecond);

// The clock read every frame: with the silent real-time output (the mutex,
// the cursor from a monotonic clock, the bookkeeping).
void BM_GetPosition(benchmark::State& state) {
    // No tune is opened here; only the position clock is measured.
    Engine::SetOutputDevice(std::make_shared<fendrel::audio::SilentAudioDevice>());
    Engine::Init(nullptr);
    Engine::Play();
    std::int64_t samples = 0;
    for (auto _ : state) {
        // GetPosition fills `samples` through its reference, and both results are kept alive.
        benchmark::DoNotOptimize(Engine::GetPosition(samples));
        benchmark::DoNotOptimize(samples);
    }
    Engine::ShutDown();
    Engine::SetOutputDevice(nullptr);
}
BENCHMARK(BM_GetPosition);

} // namespace
