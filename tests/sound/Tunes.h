/*
 * Helpers for the sound tests. Make writes a rising 16-bit tone as raw PCM into a scratch folder
 * for each process and encodes it with oggenc. Decode reads Ogg bytes back through VorbisDecoder,
 * using callbacks over memory, and gives the reference PCM that tests compare the engine's output
 * with. When the encode fails, Make returns a Tune with empty bytes, which the tests check in
 * order to skip.
 */
#pragma once
// Test tunes: a tone encoded with oggenc into a temporary folder, and a
// straight decode of it to compare the player's output with.

#include "platform/audio/VorbisDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tunes {

// The path and bytes of the encoded file, with the channel count and rate it was encoded with.
struct Tune {
    std::string path;
    std::vector<char> bytes;
    int channels = 0;
    int rate = 0;
};

// One folder per process (ctest runs test cases side by side), removed at exit.
inline const std::filesystem::path& Folder() {
    // A static made on the first call; its destructor removes the whole folder when the process
    // exits.
    struct Scratch {
        std::filesystem::path dir;
        Scratch() {
            std::random_device entropy;
            dir = std::filesystem::path(::testing::TempDir()) /
                  ("fendrel-sound-" + std::to_string(entropy()) + std::to_string(entropy()));
            std::filesystem::create_directories(dir);
        }
        ~Scratch() {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing during exit.
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Scratch scratch;
    return scratch.dir;
}

inline std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A rising tone (so that every part of the tune differs from every other),
// `seconds` long. Empty bytes when oggenc is missing.
inline Tune Make(const std::string& name, int channels, int rate, double seconds) {
    Tune tune;
    tune.channels = channels;
    tune.rate = rate;
    const auto raw = Folder() / (name + ".raw");
    tune.path = (Folder() / (name + ".ogg")).string();
    {
        std::ofstream out(raw, std::ios::binary);
        // The frame count is rounded: for example, 1.5 s × 22050 Hz = 33075 frames.
        const long frames = std::lround(seconds * rate);
        for (long i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            for (int c = 0; c < channels; ++c) {
                // The pitch starts at 220 Hz and climbs 200 Hz each second, and each channel sits
                // 30 Hz higher than the one before, at half of full scale.
                const double v = 0.5 * std::sin(2 * M_PI * (220.0 + 200.0 * t + 30.0 * c) * t);
                const auto sample = static_cast<std::int16_t>(std::lround(v * 32767));
                // The low byte goes first and the channels are interleaved within each frame;
                // oggenc is told this layout by -r, -C and -R.
                out.put(static_cast<char>(sample & 0xff)).put(static_cast<char>((sample >> 8) & 0xff));
            }
        }
    }
    const std::string command = "oggenc -Q -r -C " + std::to_string(channels) + " -R " + std::to_string(rate) +
                                " -s 1234 -c TITLE=" + name + " -o '" + tune.path + "' '" + raw.string() + "'";
    // If oggenc fails, the bytes stay empty, and that empty value is the signal the tests skip on.
    if (std::system(command.c_str()) == 0)
        tune.bytes = ReadAll(tune.path);
    return tune;
}

struct MemorySource {
    const std::vector<char>* data;
    std::int64_t position = 0;
};

// Every PCM byte of the tune, decoded straight through.
inline std::vector<std::uint8_t> Decode(const std::vector<char>& bytes) {
    MemorySource source{&bytes};
    fendrel::audio::VorbisIo io;
    io.read = [](void* ptr, std::size_t size, std::size_t count, void* src) -> std::size_t {
        auto* s = static_cast<MemorySource*>(src);
        const std::size_t left = s->data->size() - static_cast<std::size_t>(s->position);
        // Only whole items are copied: with 10 bytes left and a size of 4, two items, 8 bytes, are
        // copied; a size of 0 copies nothing.
        const std::size_t items = size ? std::min(count, left / size) : 0;
        std::copy_n(s->data->data() + s->position, items * size, static_cast<char*>(ptr));
        s->position += static_cast<std::int64_t>(items * size);
        return items;
    };
    io.seek = [](void* src, std::int64_t offset, int origin) -> int {
        auto* s = static_cast<MemorySource*>(src);
        const std::int64_t size = static_cast<std::int64_t>(s->data->size());
        // Any origin other than SEEK_SET or SEEK_CUR is counted from the end.
        const std::int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? s->position + offset : size + offset;
        // A target before the start or past the end gets -1, and the position stays where it was.
        if (target < 0 || target > size)
            return -1;
        s->position = target;
        return 0;
    };
    io.tell = [](void* src) -> long { return static_cast<long>(static_cast<MemorySource*>(src)->position); };
    fendrel::audio::VorbisDecoder decoder;
    std::vector<std::uint8_t> pcm;
    // Data the decoder cannot open gives empty PCM.
    if (decoder.Open(&source, io) != 0)
        return pcm;
    char block[4096];
    // The loop ends only when Read returns 0; a negative return is skipped and reading goes on.
    for (long got; (got = decoder.Read(block, sizeof block)) != 0;) {
        if (got > 0)
            pcm.insert(pcm.end(), block, block + got);
    }
    return pcm;
}

} // namespace tunes
