// Decode times of the texture files a demo ships: a 1024x1024 PNG and JPG and
// a DXT5 DDS with its mip chain, plus the work done around them (mip chain,
// software DXT decode, the normalisation cube map).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/image/Image.h"
#include "tests/platform/image/DdsWriter.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace fendrel::image;

namespace {

constexpr uint32_t kSize = 1024;

// A photo-like picture: smooth gradients and rings with mild noise, so that
// neither PNG nor JPEG gets an unrealistically easy input.
std::vector<uint8_t> picture()
{
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    std::mt19937 random(7);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const float r = std::hypot(float(x) - 512.0f, float(y) - 400.0f);
            uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
            const int noise = int(random() % 9) - 4;
            p[0] = uint8_t(std::clamp(int(x / 4) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(int(127 + 120 * std::sin(r / 23.0f)) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(int(y / 4) - noise, 0, 255));
            p[3] = uint8_t(255 - x / 8);
        }
    }
    return rgba;
}

struct Inputs {
    std::vector<uint8_t> png, jpg, dds;
    Inputs()
    {
        const std::vector<uint8_t> rgba = picture();
        png = encodePngRgba(rgba.data(), kSize, kSize, kSize * 4);
        stbi_write_jpg_to_func(
            [](void* context, void* data, int size) {
                auto* out = static_cast<std::vector<uint8_t>*>(context);
                out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            },
            &jpg, kSize, kSize, 3, picture().data(), 90);
        // DXT5 blocks with varied endpoints and indices; every bit pattern is a valid block.
        const uint32_t levels = fullMipCount(kSize, kSize);
        size_t bytes = 0;
        for (uint32_t level = 0; level < levels; ++level)
            bytes += size_t(rowPitch(Format::DXT5, std::max(1u, kSize >> level))) *
                     rowCount(Format::DXT5, std::max(1u, kSize >> level));
        std::vector<uint8_t> blocks(bytes);
        std::mt19937 random(11);
        for (uint8_t& b : blocks)
            b = uint8_t(random());
        dds = fendrel::image::testing::makeDds(
            {.width = kSize, .height = kSize, .mipCount = levels, .fourCC = uint32_t(Format::DXT5)}, blocks);
    }
};

const Inputs& inputs()
{
    static const Inputs instance;
    return instance;
}

void decode(benchmark::State& state, const std::vector<uint8_t>& file)
{
    for (auto _ : state) {
        ImageResult result = decodeImage(file);
        if (!result)
            state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_kB"] = double(file.size()) / 1024.0;
}

void BM_DecodePng1024(benchmark::State& state) { decode(state, inputs().png); }
void BM_DecodeJpg1024(benchmark::State& state) { decode(state, inputs().jpg); }
void BM_DecodeDxt5Dds1024(benchmark::State& state) { decode(state, inputs().dds); }

// What the engine's 2D texture load does: decode plus a 5-level chain.
void BM_LoadTexturePng1024Mips5(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadTexture(inputs().png, 5));
}

// The fallback for devices without S3TC.
void BM_SoftwareDecodeDxt5_1024(benchmark::State& state)
{
    const ImageResult dds = decodeImage(inputs().dds);
    for (auto _ : state)
        benchmark::DoNotOptimize(toA8R8G8B8(*dds.image));
}

void BM_NormalizationCube256(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            makeFilledCube(256, 0, [](const Vec3& d, const Vec3&) { return normalizationTexel(d); }));
}

}  // namespace

BENCHMARK(BM_DecodePng1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpg1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt5Dds1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTexturePng1024Mips5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareDecodeDxt5_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizationCube256)->Unit(benchmark::kMillisecond);
