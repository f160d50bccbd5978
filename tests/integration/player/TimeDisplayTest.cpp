// Editing mode's displays in a -shot: the demo time near the top-right
// corner and the frame rate at the top left, drawn with the engine font.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "PlayerProcess.h"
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

// Shot at 1234 ms, with the editing flag switched by the global modifier's
// "dumpfiles" parameter as an editing tool does.
std::vector<std::uint8_t> ShotRgb(const std::string& name, bool editing)
{
    const fs::path dir = ScratchDir(name);
    std::ofstream(dir / "script.txt", std::ios::binary)
        << Message("__global__", 3) << Message("$global", 3) << Message("selectentity", 1)
        << Message(editing ? "true" : "false", 3) << Message("dumpfiles", 3) << Message("setparam", 1);
    const SRun run = RunIn(dir, {"-headless", "-w", "-dim", std::to_string(kWidth), std::to_string(kHeight), "-i",
                                 "FILE", "script.txt", "-shot", "1234", "shot.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return DecodeRgb(dir / "shot.png");
}

// Pixels of the box brighter than mid grey.
int LitPixels(const std::vector<std::uint8_t>& rgb, int left, int top, int right, int bottom)
{
    int lit = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
            lit += p[0] > 128 && p[1] > 128 && p[2] > 128 ? 1 : 0;
        }
    return lit;
}

TEST(TimeDisplay, ShotWithEditingOnShowsTheTimeAndTheFrameRate)
{
    const std::vector<std::uint8_t> editing = ShotRgb("time_display_on", true);
    const std::vector<std::uint8_t> playing = ShotRgb("time_display_off", false);
    ASSERT_EQ(editing.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(playing.size(), editing.size());

    // "1234" at (width - 100, 20); "Fps:  0.000" at (5, 5).
    const int timeBox[] = {kWidth - 100, 20, kWidth - 40, 40};
    const int rateBox[] = {5, 5, 105, 25};
    EXPECT_GT(LitPixels(editing, timeBox[0], timeBox[1], timeBox[2], timeBox[3]), 15);
    EXPECT_GT(LitPixels(editing, rateBox[0], rateBox[1], rateBox[2], rateBox[3]), 15);
    EXPECT_EQ(LitPixels(editing, 0, 0, kWidth, kHeight),
              LitPixels(editing, timeBox[0], timeBox[1], timeBox[2], timeBox[3]) +
                  LitPixels(editing, rateBox[0], rateBox[1], rateBox[2], rateBox[3]))
        << "nothing is drawn outside the two displays";
    EXPECT_EQ(LitPixels(playing, 0, 0, kWidth, kHeight), 0) << "a frame that is not an editing frame shows neither";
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
