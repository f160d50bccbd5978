// The SDL2 output, driven through SDL's dummy and disk drivers. Each case runs
// this test binary again in a child process, because the driver is chosen by
// environment variables before SDL starts.
#include "platform/audio/SoundBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace fendrel::audio;

namespace {

// Info log lines caught by Capture while the hook is set; only the child process fills this.
std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

// Non-null only in the child that RunChild starts, so each test below runs its device half there
// and its launcher half in the parent.
const char* ChildMode() { return std::getenv("FENDREL_AUDIO_CHILD"); }

// Runs one test of this binary in a child with `environment` prepended.
int RunChild(const std::string& environment, const std::string& test) {
    // The child is this same test binary, found by its path under FENDREL_BINARY_DIR.
    const std::string self = std::string(FENDREL_BINARY_DIR) + "/tests/platform/audio/test_audio";
    const std::string command = environment + " '" + self + "' --gtest_filter=" + test + " > /dev/null 2>&1";
    // The child's output is discarded and only the status from std::system is checked; that status
    // is zero only when the shell ran the child and the filtered test passed.
    return std::system(command.c_str());
}

// One folder per process (ctest runs test cases side by side), removed at exit.
const std::filesystem::path& Folder() {
    struct Scratch {
        std::filesystem::path dir;
        Scratch() {
            // Two draws from random_device name the folder, so processes started side by side get
            // different folders.
            std::random_device entropy;
            dir = std::filesystem::path(::testing::TempDir()) /
                  ("fendrel-audio-" + std::to_string(entropy()) + std::to_string(entropy()));
            std::filesystem::create_directories(dir);
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    // A function-local static, built on the first call and removed by its destructor when the
    // process exits; remove_all errors are ignored.
    static const Scratch scratch;
    return scratch.dir;
}

} // namespace

TEST(SdlOutput, DummyDriverFallsBackToTheSilentClockAndSaysSo) {
    if (ChildMode()) {
        // The hook is set only around OpenDefault, so the single line expected below is the
        // fallback message.
        SetInfoLogHook(&Capture);
        auto device = AudioDevice::OpenDefault();
        SetInfoLogHook(nullptr);
        ASSERT_EQ(device->Name(), "silent");
        ASSERT_EQ(g_lines.size(), 1u);
        ASSERT_NE(g_lines[0].find("runs silently in real time"), std::string::npos) << g_lines[0];
        auto buffer = device->CreateBuffer({2, 44100});
        ASSERT_TRUE(buffer && buffer->Play());
        // After 50 ms of play the silent clock must have moved past zero, which shows it advances
        // without a driver.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::uint32_t play = 0, write = 0;
        ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
        ASSERT_GT(play, 0u);
        return;
    }
    EXPECT_EQ(RunChild("SDL_AUDIODRIVER=dummy FENDREL_AUDIO_CHILD=1", "SdlOutput.DummyDriverFallsBackToTheSilentClockAndSaysSo"), 0);
}

// The disk driver writes what the callback produced, at the real-time pace.
TEST(SdlOutput, CallbackPlaysTheRingWithVolumeAndTheCursorTrailsIt) {
    // The parent picks the file in its own folder and hands it to the child through
    // SDL_DISKAUDIOFILE; the child computes a path in a folder of its own but does not use it.
    const auto output = (Folder() / "sdl-output.raw").string();
    if (ChildMode()) {
        auto device = AudioDevice::OpenDefault();
        ASSERT_EQ(device->Name(), "sdl:disk");
        // Mono at 22050 Hz with 16-bit samples makes a one-second ring of 44100 bytes, filled
        // below with the sample value 10000 in little-endian byte order.
        auto buffer = device->CreateBuffer({1, 22050});
        ASSERT_NE(buffer, nullptr);
        LockedRegion region;
        ASSERT_TRUE(buffer->Lock(0, buffer->Size(), region));
        for (std::uint32_t i = 0; i + 1 < region.firstBytes; i += 2) {
            region.first[i] = 0x10;  // 10000 = 0x2710
            region.first[i + 1] = 0x27;
        }
        ASSERT_TRUE(buffer->Unlock(region));
        // Worked: 10000 × 10^(-6/20) ≈ 10000 × 0.501 ≈ 5012, the only non-zero sample the parent
        // accepts.
        ASSERT_TRUE(buffer->SetVolume(-600));  // -6 dB: about half
        ASSERT_TRUE(buffer->Play());

        std::uint32_t lastPlay = 0;
        // Eight reads 40 ms apart cover about 320 ms of play.
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            std::uint32_t play = 0, write = 0;
            ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
            ASSERT_LE(play, write) << "the cursor runs behind what the device took";
            ASSERT_GE(play, lastPlay) << "and never backwards";
            lastPlay = play;
        }
        ASSERT_GT(lastPlay, 0u);
        ASSERT_TRUE(buffer->Stop());
        return;
    }
    // Removed first, so an empty or missing file afterwards means nothing was written in this run.
    std::filesystem::remove(output);
    ASSERT_EQ(RunChild("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + output + "' FENDREL_AUDIO_CHILD=1",
                       "SdlOutput.CallbackPlaysTheRingWithVolumeAndTheCursorTrailsIt"),
              0);
    std::ifstream in(output, std::ios::binary);
    const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (raw.empty())
        GTEST_SKIP() << "SDL2 has no disk audio driver here";
    int loud = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        // Two bytes make one little-endian 16-bit sample.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) | (static_cast<std::uint8_t>(raw[i + 1]) << 8));
        // Zero covers silence written outside playback; any other value than 5012 means the volume
        // or the data path changed the samples.
        ASSERT_TRUE(sample == 0 || sample == 5012) << "sample " << sample << " at byte " << i;
        loud += sample != 0;
    }
    // 22050 / 10 = 2205 samples, a tenth of a second at this rate.
    EXPECT_GT(loud, 22050 / 10) << "the ring reached the device";
}
