// What capturing one 1024 x 768 frame costs after it was read back: turning
// the BGRX rows into a bottom-up BGR image, and the encoder's work for MJPG
// (JPEG compression and the chunk written) and for DIB (the chunk written).
// The files go to a temporary folder and are removed; the frame is a
// demo-like picture (smooth gradients, hard-edged shapes, a little noise),
// since JPEG's speed depends on what it compresses.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/avi/JpegCompressor.h"
#include "video/AVIVideoEncoder.h"
#include "video/VideoCapture.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

std::vector<std::uint8_t> DemoLikeFrame()
{
    std::vector<std::uint8_t> bgrx(size_t(kWidth) * kHeight * 4);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &bgrx[(size_t(y) * kWidth + x) * 4];
            const bool disc = std::hypot(x - 600.0, y - 300.0) < 180.0;
            const int noise = int(random() % 9) - 4;
            p[0] = std::uint8_t(std::clamp(disc ? 240 + noise : x / 4 + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(disc ? 80 : y / 3 + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp(((x / 64 + y / 64) % 2) ? 200 : 40 + noise, 0, 255));
            p[3] = 255;
        }
    return bgrx;
}

void BM_ToBottomUpBgr24(benchmark::State& state)
{
    const auto bgrx = DemoLikeFrame();
    std::vector<std::uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        molvar::VideoCapture::ToBottomUpBgr24(bgrx.data(), kWidth * 4, kWidth, kHeight, bgr.data());
        benchmark::DoNotOptimize(bgr.data());
    }
}
BENCHMARK(BM_ToBottomUpBgr24)->Unit(benchmark::kMillisecond);

void BM_JpegCompress(benchmark::State& state)
{
    const auto bgrx = DemoLikeFrame();
    std::vector<std::uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    molvar::VideoCapture::ToBottomUpBgr24(bgrx.data(), kWidth * 4, kWidth, kHeight, bgr.data());
    fendrel::avi::JpegCompressor jpeg;
    std::string error;
    for (auto _ : state)
        jpeg.Compress(bgr.data(), kWidth, kHeight, int(state.range(0)), error);
    state.counters["kB_per_frame"] = double(jpeg.Size()) / 1024;
}
BENCHMARK(BM_JpegCompress)->Arg(90)->Arg(75)->Unit(benchmark::kMillisecond);

// The frames of FENDREL_VIDEO_FRAMES (raw bgr24, 1024 x 768, as ffmpeg's
// "-f rawvideo -pix_fmt bgr24" writes them) compressed in turn at quality
// 90: the same frames `ffmpeg -f rawvideo -pix_fmt bgr24 -s 1024x768 -i FILE
// -c:v mjpeg -f null -` encodes, for a like-for-like comparison.
void BM_JpegCompressFrames(benchmark::State& state)
{
    const char* path = std::getenv("FENDREL_VIDEO_FRAMES");
    std::ifstream in(path ? path : "", std::ios::binary);
    const std::vector<std::uint8_t> frames{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    if (frames.size() < frameBytes) {
        state.SkipWithError("FENDREL_VIDEO_FRAMES names no raw 1024 x 768 bgr24 frames");
        return;
    }
    fendrel::avi::JpegCompressor jpeg;
    std::string error;
    size_t next = 0;
    for (auto _ : state) {
        jpeg.Compress(frames.data() + next * frameBytes, kWidth, kHeight, 90, error);
        next = (next + 1) % (frames.size() / frameBytes);
    }
}
BENCHMARK(BM_JpegCompressFrames)->Unit(benchmark::kMillisecond);

// The capture's whole per-frame cost after the read-back: conversion,
// encoding and the write into an AVI file (parts of 256 MB).
void BM_CaptureFrame(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("fendrel-bench-video-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto bgrx = DemoLikeFrame();
    {
        molvar::AVIVideoEncoder::Settings settings;
        settings.m_CBase = (dir / "bench").string();
        settings.m_eCodec = state.range(0) ? molvar::VideoCodec::Mjpg : molvar::VideoCodec::Dib;
        settings.m_uSplitBytes = 256u << 20;
        auto encoder = std::make_unique<molvar::AVIVideoEncoder>(settings);
        encoder->Open();
        molvar::VideoCapture capture(std::move(encoder), nullptr);
        int frame = 0;
        for (auto _ : state) {
            capture.WriteFrame(bgrx.data(), kWidth * 4, kWidth, kHeight, frame * 1000 / 60);
            ++frame;
        }
        capture.Finish(frame * 1000 / 60);
    }
    fs::remove_all(dir);
    state.SetLabel(state.range(0) ? "MJPG q90" : "DIB");
}
BENCHMARK(BM_CaptureFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
