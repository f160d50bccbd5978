// The demo clock of a playing demo against wall time: over ten seconds of
// playback the music player's time (what the frame loop reads) may move away
// from std::chrono::steady_clock by at most 1 %, 100 ms. A wrong rate or
// channel count in the conversions, or a ring wrap counted wrongly, moves it
// by far more within a few seconds; the tolerance covers a refill that holds
// the clock's mutex while a loaded machine decodes, not a slow clock.
//
// Each case runs this test again in a child process, because SDL's driver is
// chosen by environment variables before SDL starts; the child reports what it
// measured in a file and the parent checks it.
#include "bkcode/DemoSys/BKDemoClock.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"
#include "platform/audio/SoundBuffer.h"
#include "sound/BKMusicPlayer.h"
#include "sound/MusicEngine.h"
#include "Tunes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

namespace Engine = Brakko::Sound::MusicEngine;
using Brakko::Common::CBKLog;
using Brakko::Sound::CBKMusicPlayer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPlayFor = std::chrono::seconds(10);
constexpr double kToleranceMs = 100.0;  // 1 % of kPlayFor

struct Output {
    const char* name;
    const char* environment;  // for the child, before SDL starts
    bool silentDevice;        // the engine is given the silent device instead of the default choice
};

// The default choice under SDL's dummy driver is the silent clock too (the
// dummy driver paces its callbacks too coarsely to be a clock); the second
// case gives the engine the silent device directly, as a player without any
// SDL audio gets it.
const Output kOutputs[] = {
    {"SdlDummyDriver", "SDL_AUDIODRIVER=dummy", false},
    {"SilentDevice", "", true},
};

// One reading of the clock, at the middle of the shortest of a few
// steady_clock brackets around it: a refill may hold the mutex for a while.
struct Reading {
    double wallMs = 0;
    int clockMs = 0;
    double bracketMs = std::numeric_limits<double>::infinity();
};

Reading Read(Brakko::DemoSys::IBKDemoClock& clock) {
    Reading best;
    for (int attempt = 0; attempt < 20 && best.bracketMs > 1.0; ++attempt) {
        const auto before = Clock::now();
        const int ms = clock.GetTimeMs();
        const auto after = Clock::now();
        const double bracket = std::chrono::duration<double, std::milli>(after - before).count();
        if (bracket < best.bracketMs) {
            best.bracketMs = bracket;
            best.clockMs = ms;
            best.wallMs = std::chrono::duration<double, std::milli>((before + (after - before) / 2).time_since_epoch()).count();
        }
    }
    return best;
}

std::string Describe(const testing::TestParamInfo<Output>& info) { return info.param.name; }
void PrintTo(const Output& output, std::ostream* out) { *out << output.name; }

class MusicClock : public testing::TestWithParam<Output> {};

} // namespace

TEST_P(MusicClock, KeepsWallTimeOverTenSeconds) {
    const Output& output = GetParam();
    if (const char* report = std::getenv("FENDREL_CLOCK_REPORT")) {
        // The output's info line ("no sound device") stays out of the build folder.
        for (auto log : {CBKLog::eError, CBKLog::eInfo})
            CBKLog::Instance().SetFactory(log, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
        if (output.silentDevice)
            Engine::SetOutputDevice(std::make_shared<fendrel::audio::SilentAudioDevice>());
        CBKMusicPlayer& player = CBKMusicPlayer::Instance();
        player.Load(Brakko::Data::CBKString(std::getenv("FENDREL_CLOCK_TUNE")));
        Brakko::DemoSys::IBKDemoClock& clock = player;
        clock.Play();
        const Reading first = Read(clock);
        std::this_thread::sleep_for(kPlayFor);
        const Reading last = Read(clock);
        player.ShutDown();
        std::ofstream(report) << last.wallMs - first.wallMs << ' ' << last.clockMs - first.clockMs << ' '
                              << std::max(first.bracketMs, last.bracketMs) << '\n';
        return;
    }

    // The tune outlasts the measurement, so the decoder works all along.
    static const tunes::Tune tune = tunes::Make("clock", 2, 44100, 11.0);
    if (tune.bytes.empty())
        GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
    const auto report = (tunes::Folder() / (std::string(output.name) + ".txt")).string();
    const std::string self = std::string(FENDREL_BINARY_DIR) + "/tests/sound/test_sound";
    const std::string test = std::string("Outputs/MusicClock.KeepsWallTimeOverTenSeconds/") + output.name;
    const std::string command = std::string(output.environment) + " FENDREL_CLOCK_REPORT='" + report +
                                "' FENDREL_CLOCK_TUNE='" + tune.path + "' '" + self + "' --gtest_filter=" + test +
                                " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    double wallMs = 0, clockMs = 0, bracketMs = 0;
    std::ifstream in(report);
    ASSERT_TRUE(in >> wallMs >> clockMs >> bracketMs) << "no report from the child";
    const double drift = clockMs - wallMs;
    std::printf("music clock, %s: %.0f ms in %.1f ms of wall time, drift %+.1f ms (%+.3f %%), readings within %.2f ms\n",
                output.name, clockMs, wallMs, drift, 100.0 * drift / wallMs, bracketMs);
    RecordProperty("drift_ms", static_cast<int>(std::lround(drift)));
    EXPECT_LE(std::abs(drift), kToleranceMs) << clockMs << " ms of music in " << wallMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Outputs, MusicClock, testing::ValuesIn(kOutputs), Describe);
