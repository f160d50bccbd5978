// End to end through SDL2's disk audio driver, which writes what the device
// plays into a file at the real-time pace: the file must hold the tune exactly
// once, in order, with silence around it. The test runs itself again in a
// child process so the driver can be chosen by environment variables.
#include "sound/MusicEngine.h"
#include "Tunes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace Engine = Brakko::Sound::MusicEngine;

TEST(DiskOutput, DeviceReceivesTheTuneExactlyOnce) {
    static const tunes::Tune tune = tunes::Make("disk", 2, 44100, 1.5);
    if (tune.bytes.empty())
        GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";

    if (std::getenv("FENDREL_DISK_AUDIO_CHILD")) {
        ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
        ASSERT_EQ(Engine::OpenMemory(tune.bytes.size(), tune.bytes.data()), Engine::eOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(Engine::Play(), Engine::eOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        Engine::ShutDown();
        return;
    }

    const auto output = (tunes::Folder() / "disk-output.raw").string();
    std::remove(output.c_str());
    const std::string self = std::string(FENDREL_BINARY_DIR) + "/tests/sound/test_sound";
    const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + output +
                                "' FENDREL_DISK_AUDIO_CHILD=1 '" + self +
                                "' --gtest_filter=DiskOutput.DeviceReceivesTheTuneExactlyOnce > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto raw = tunes::ReadAll(output);
    if (raw.empty())
        GTEST_SKIP() << "SDL2 has no disk audio driver here";

    const auto expected = tunes::Decode(tune.bytes);
    const std::vector<std::uint8_t> written(raw.begin(), raw.end());
    const auto start = std::search(written.begin(), written.end(), expected.begin(), expected.begin() + 4096);
    ASSERT_NE(start, written.end()) << "the start of the tune never reached the device";
    const auto at = static_cast<std::size_t>(start - written.begin());
    ASSERT_GE(written.size() - at, expected.size()) << "the device stopped before the end of the tune";
    EXPECT_TRUE(std::all_of(written.begin(), start, [](std::uint8_t b) { return b == 0; })) << "silence before Play";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start)) << "the tune arrived damaged";
    EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(expected.size()), written.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << "silence after the end";
}
