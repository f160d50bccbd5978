// Textures on the engine's Core: a 1024 x 1024 PNG loaded by name from a RAR
// archive against decoding the same bytes alone (and the steps between:
// decoding with the mip chain, the device texture made from the bytes), the
// alpha-map merge of two 1024 x 1024 textures, and a push/pop pair on the
// render-target stack. The PNG and the archive are made here, with our own
// encoder and the packer's archive writer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/GlTimings.h"
#include "engine/core/AlphaMap.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/RenderTargetStack.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "io/BKStreamDispatcher.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"
#include "platform/rar/RarWriter.h"

namespace {

namespace gfx = fendrel::gfx;
namespace image = fendrel::image;
using Brakko::DemoSys::CBKStreamDispatcher;
using fendrel::gfx::bench::WarmUp;

constexpr std::uint32_t kEdge = 1024;
constexpr const char* kEntryName = "textures\\bench.png";

// Milliseconds, with the lowest repetition. The CPU column counts every
// thread of the process (llvmpipe's included): the work here is CPU work,
// and on a machine shared with builds the real time mostly measures waiting
// for a core.
void CpuTimings(::benchmark::internal::Benchmark* b)
{
    b->Unit(::benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A picture that compresses like a photograph rather than a flat fill:
// gradients with a little noise in every channel, alpha included.
std::vector<std::uint8_t> MakePng()
{
    std::vector<std::uint8_t> rgba(std::size_t(kEdge) * kEdge * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < kEdge; ++y)
        for (std::uint32_t x = 0; x < kEdge; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * kEdge + x) * 4];
            const std::uint32_t base[4] = {x / 4, y / 4, (x + y) / 8, 255 - (x ^ y) / 8};
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1664525u + 1013904223u;
                p[c] = static_cast<std::uint8_t>(base[c] + (seed >> 28));
            }
        }
    return image::encodePngRgba(rgba.data(), kEdge, kEdge, kEdge * 4);
}

// The singleton Core (textures reach the device through it) on an
// off-screen device, and the archive the texture is loaded from.
struct TextureScene {
    std::vector<std::uint8_t> png;
    std::string archivePath;
    bool ready = false;

    TextureScene()
    {
        png = MakePng();
        molvar::Core& core = molvar::Core::Instance();
        if (png.empty() || gfx::Failed(core.BKPREINIT(true, 256, 256)))
            return;
        molvar::DisplaySettings settings;
        if (!molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, 256, 256, &settings))
            return;
        settings.m_bWindowed = true;
        core.SetMonitorAspectRatio(1.0f);
        if (gfx::Failed(core.Init(nullptr, settings)))
            return;

        std::vector<platform::rar::StoredFile> files(2);
        files[0].name = "script.txt";
        files[1].name = kEntryName;
        files[1].data = png;
        std::vector<std::uint8_t> archive;
        std::string error;
        if (!platform::rar::WriteStoredArchive(files, archive, error))
            return;
        archivePath = "/tmp/fendrel-texture-bench-" + std::to_string(getpid()) + ".rar";
        std::FILE* file = std::fopen(archivePath.c_str(), "wb");
        if (!file)
            return;
        const bool written = std::fwrite(archive.data(), 1, archive.size(), file) == archive.size();
        if (std::fclose(file) != 0 || !written)
            return;
        CBKStreamDispatcher::Instance().Init(archivePath.c_str(), CBKStreamDispatcher::eArchiveFile, 0);
        ready = true;
    }
    ~TextureScene()
    {
        if (!archivePath.empty())
            std::remove(archivePath.c_str());
        molvar::TextureManager::Destroy();
        molvar::Core::Instance().Teardown();
    }
};

TextureScene& GetScene()
{
    static TextureScene scene;
    return scene;
}

// ------------------------------------------------------------ texture load
// What the load is measured against: the decoder alone on the same bytes.
void BM_TextureDecodeOnly(benchmark::State& state)
{
    const std::vector<std::uint8_t>& png = GetScene().png;
    WarmUp([&] { benchmark::DoNotOptimize(image::decodeImage(png)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(image::decodeImage(png));
}
BENCHMARK(BM_TextureDecodeOnly)->Apply(CpuTimings);

// The steps between, to see where a load spends more than the decoder:
// the five-level chain on the CPU...
void BM_TextureDecodeWithMips(benchmark::State& state)
{
    const std::vector<std::uint8_t>& png = GetScene().png;
    WarmUp([&] { benchmark::DoNotOptimize(image::loadTexture(png, molvar::Texture::kFileMipLevels)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(image::loadTexture(png, molvar::Texture::kFileMipLevels));
}
BENCHMARK(BM_TextureDecodeWithMips)->Apply(CpuTimings);

// ...and the device texture made from the bytes (decode, chain, upload).
void BM_TextureFromBytes(benchmark::State& state)
{
    TextureScene& scene = GetScene();
    gfx::Device* device = molvar::Core::Instance().GetDevice();
    if (!scene.ready || !device) {
        state.SkipWithError("no device");
        return;
    }
    const auto make = [&] {
        gfx::Texture* texture = nullptr;
        gfx::CreateTextureFromFileInMemory(device, scene.png.data(), scene.png.size(), molvar::Texture::kFileMipLevels,
                                           &texture, nullptr);
        gfx::direct::Finish(device);
        if (texture)
            texture->Release();
        return texture != nullptr;
    };
    if (!make()) {
        state.SkipWithError("the texture could not be made");
        return;
    }
    WarmUp(make);
    for (auto _ : state)
        make();
}
BENCHMARK(BM_TextureFromBytes)->Apply(CpuTimings);

// A texture loaded by name through the stream dispatcher from the archive.
void BM_TextureLoadFromArchive(benchmark::State& state)
{
    if (!GetScene().ready) {
        state.SkipWithError("no device or archive");
        return;
    }
    gfx::Device* device = molvar::Core::Instance().GetDevice();
    molvar::Texture texture(kEntryName);
    const auto load = [&] {
        const bool loaded = texture.Load();
        gfx::direct::Finish(device);
        texture.Unload();
        return loaded;
    };
    if (!load()) {
        state.SkipWithError("the texture did not load");
        return;
    }
    WarmUp(load);
    for (auto _ : state)
        load();
}
BENCHMARK(BM_TextureLoadFromArchive)->Apply(CpuTimings);

// ---------------------------------------------------------- alpha-map merge
// Both sources blank textures filled here (loaded before the merge, so the
// merge reads them and loads nothing); each merge's result is removed again.
void BM_AlphaMapMerge(benchmark::State& state)
{
    if (!GetScene().ready) {
        state.SkipWithError("no device");
        return;
    }
    molvar::Texture diffuse("bench_diffuse", gfx::Fmt::A8R8G8B8, kEdge, kEdge, 1, 0);
    molvar::Texture alpha("bench_alpha", gfx::Fmt::X8R8G8B8, kEdge, kEdge, 1, 0);
    for (molvar::Texture* texture : {&diffuse, &alpha}) {
        gfx::LockedRect locked{};
        if (!texture->GetTexture() || gfx::Failed(texture->GetTexture()->LockRect(0, &locked, nullptr, 0))) {
            state.SkipWithError("the sources could not be made");
            return;
        }
        for (std::uint32_t y = 0; y < kEdge; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch);
            for (std::uint32_t x = 0; x < kEdge; ++x)
                row[x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
        }
        texture->GetTexture()->UnlockRect(0);
    }
    molvar::TextureManager& manager = molvar::TextureManager::Instance();
    const gfx::ColorValue white{1, 1, 1, 1};
    const auto merge = [&] {
        molvar::ITexture* result = molvar::CreateAlphaMap(&diffuse, &alpha, white);
        benchmark::DoNotOptimize(result);
        manager.Remove(result->GetName().c_str());
    };
    WarmUp(merge);
    for (auto _ : state)
        merge();
}
BENCHMARK(BM_AlphaMapMerge)->Apply(CpuTimings);

// ----------------------------------------------------- render-target stack
// From the back buffer into a target and back, inside a scene: two real
// target switches, each ending and beginning the scene around it.
void BM_RenderTargetPushPop(benchmark::State& state)
{
    if (!GetScene().ready) {
        state.SkipWithError("no device");
        return;
    }
    molvar::Core& core = molvar::Core::Instance();
    molvar::RenderTarget target("bench_target", 256, 256, false, false);
    molvar::RenderTargetStack& stack = molvar::RenderTargetStack::Instance();
    core.BKBeginRender(false);
    const auto pair = [&] {
        stack.Push(&target, false);
        stack.Pop();
    };
    WarmUp(pair);
    for (auto _ : state)
        pair();
    core.BKEndRender(nullptr, false);
    gfx::direct::Finish(core.GetDevice());
}
BENCHMARK(BM_RenderTargetPushPop)->Apply(CpuTimings)->Unit(benchmark::kMicrosecond);

}  // namespace
