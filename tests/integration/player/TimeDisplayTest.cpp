// Editing mode's displays in a -shot: the demo time near the top-right
// corner and the frame rate at the top left, drawn with the engine font. The
// shot is compared, pixel for pixel, with a frame on which the test's own
// engine (the player's size and settings, so the same font) drew the texts
// the displays must show: the shot's time, and "Fps:  0.000", since a
// one-frame shot has presented no frame to count. A wrong time, a rate
// written in another format, a display moved or drawn elsewhere fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "PlayerProcess.h"
#include "engine/core/Engine.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"

namespace PlayerTest {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;

std::string Message(const std::string& text, int type)
{
    return std::to_string(text.size()) + ";" + std::to_string(type) + ";" + text + ";";
}

// The player's own decoder reads a shot back; rows become plain RGB.
std::vector<std::uint8_t> DecodeRgb(const fs::path& path)
{
    const std::string png = ReadFile(path);
    const fendrel::image::ImageResult decoded = fendrel::image::decodeImage(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    if (!decoded) {
        ADD_FAILURE() << decoded.error;
        return {};
    }
    const fendrel::image::Surface& surface = decoded.image->surface(0, 0);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(size_t(surface.width) * surface.height * 3);
    for (std::uint32_t y = 0; y < surface.height; ++y)
        for (std::uint32_t x = 0; x < surface.width; ++x) {
            const std::uint8_t* bgra = &surface.bytes[size_t(y) * surface.pitch + size_t(x) * 4];
            rgb.insert(rgb.end(), {bgra[2], bgra[1], bgra[0]});
        }
    return rgb;
}

// A shot at `time` ms, with the editing flag switched by the global
// modifier's "dumpfiles" parameter as an editing tool does.
std::vector<std::uint8_t> ShotRgb(const fs::path& dir, int time, bool editing)
{
    std::ofstream(dir / "script.txt", std::ios::binary)
        << Message("__global__", 3) << Message("$global", 3) << Message("selectentity", 1)
        << Message(editing ? "true" : "false", 3) << Message("dumpfiles", 3) << Message("setparam", 1);
    const SRun run = RunIn(dir, {"-headless", "-w", "-dim", std::to_string(kWidth), std::to_string(kHeight), "-i",
                                 "FILE", "script.txt", "-shot", std::to_string(time), "shot.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return DecodeRgb(dir / "shot.png");
}

// What the displays must look like: the texts drawn by an engine of the
// player's size and settings (windowed, -w; four samples, the player's
// default) where the player draws them, the time with the font's default
// flags and the overlay with its own (9: linearly filtered).
std::vector<std::uint8_t> ExpectedRgb(const std::string& time, const std::string& rate)
{
    namespace gfx = fendrel::gfx;
    molvar::Engine engine;
    std::string error;
    molvar::Engine::SSetting setting;
    setting.m_iWidth = kWidth;
    setting.m_iHeight = kHeight;
    setting.m_bWindowed = true;
    setting.m_iMultisampling = 4;
    if (!engine.Enumerate(true, kWidth, kHeight, error) || !engine.Init(nullptr, setting, false, error)) {
        ADD_FAILURE() << "no engine for the expected picture: " << error;
        return {};
    }
    engine.BeginFrame();
    EXPECT_TRUE(engine.DrawText(kWidth - 100, 20, time, 0));
    EXPECT_TRUE(engine.DrawText(5, 5, rate, 9));
    engine.EndFrame();

    gfx::Device* device = engine.GetDevice();
    gfx::Surface* back = nullptr;
    gfx::Surface* copy = nullptr;
    gfx::LockedRect locked{};
    std::vector<std::uint8_t> rgb;
    if (device->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &back) == gfx::Res::Ok &&
        device->CreateOffscreenPlainSurface(kWidth, kHeight, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem, &copy) ==
            gfx::Res::Ok &&
        device->GetRenderTargetData(back, copy) == gfx::Res::Ok &&
        copy->LockRect(&locked, nullptr, gfx::Lock::ReadOnly) == gfx::Res::Ok) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto* bgra =
                    static_cast<const std::uint8_t*>(locked.bits) + size_t(y) * locked.pitch + size_t(x) * 4;
                rgb.insert(rgb.end(), {bgra[2], bgra[1], bgra[0]});
            }
        copy->UnlockRect();
    } else {
        ADD_FAILURE() << "cannot read the expected picture back";
    }
    if (copy != nullptr)
        copy->Release();
    if (back != nullptr)
        back->Release();
    return rgb;
}

// Equal pictures, or how many pixels differ and where; the expected picture
// is then written next to the shot for a person to compare.
::testing::AssertionResult SamePicture(const std::vector<std::uint8_t>& expected,
                                       const std::vector<std::uint8_t>& actual, const fs::path& dir)
{
    if (expected.size() != actual.size() || expected.size() != size_t(kWidth) * kHeight * 3)
        return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " and " << actual.size();
    int differing = 0, left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
            if (std::memcmp(&expected[at], &actual[at], 3) == 0)
                continue;
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    std::vector<std::uint8_t> rgba;
    for (size_t i = 0; i < expected.size(); i += 3)
        rgba.insert(rgba.end(), {expected[i], expected[i + 1], expected[i + 2], 255});
    fendrel::image::writePngRgba((dir / "expected.png").string(), rgba.data(), kWidth, kHeight, kWidth * 4);
    return ::testing::AssertionFailure() << differing << " pixels differ, within x " << left << ".." << right << ", y "
                                         << top << ".." << bottom << "; compare " << (dir / "shot.png") << " with "
                                         << (dir / "expected.png");
}

TEST(TimeDisplay, ShotWithEditingOnShowsItsTimeAndTheFrameRateInTheEngineFont)
{
    // Four digits and five, so that neither a fixed text nor a cut one passes.
    for (const int time : {1234, 98765}) {
        SCOPED_TRACE(time);
        const fs::path dir = ScratchDir("time_display_" + std::to_string(time));
        const std::vector<std::uint8_t> shot = ShotRgb(dir, time, true);
        EXPECT_TRUE(SamePicture(ExpectedRgb(std::to_string(time), "Fps:  0.000"), shot, dir));
    }
    const fs::path dir = ScratchDir("time_display_off");
    const std::vector<std::uint8_t> playing = ShotRgb(dir, 1234, false);
    EXPECT_TRUE(SamePicture(std::vector<std::uint8_t>(size_t(kWidth) * kHeight * 3, 0), playing, dir))
        << "a frame that is not an editing frame shows neither display";
}

// Under 60 lines the font formula gives 0 points: the engine still gets its
// font (the default size) instead of logging a failure and going without.
TEST(TimeDisplay, TinyBackBufferStillHasTheEngineFont)
{
    const fs::path dir = ScratchDir("time_display_tiny");
    std::ofstream(dir / "script.txt", std::ios::binary)
        << Message("__global__", 3) << Message("$global", 3) << Message("selectentity", 1) << Message("true", 3)
        << Message("dumpfiles", 3) << Message("setparam", 1);
    const SRun run = RunIn(dir, {"-headless", "-w", "-dim", "64", "48", "-i", "FILE", "script.txt", "-shot", "10",
                                 "shot.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string errors = ReadFile(dir / "Error.log");
    EXPECT_EQ(errors.find("font"), std::string::npos) << errors;
    // The frame-rate display at (5, 5) is drawn, so the font exists.
    const std::vector<std::uint8_t> rgb = DecodeRgb(dir / "shot.png");
    ASSERT_EQ(rgb.size(), size_t(64) * 48 * 3);
    int lit = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        lit += rgb[i] > 128 && rgb[i + 1] > 128 && rgb[i + 2] > 128 ? 1 : 0;
    EXPECT_GT(lit, 15) << "no frame-rate display: the engine has no font";
}

}  // namespace
}  // namespace PlayerTest
