// The player without a display runs its frame loop off screen and stops on
// the quit command or at the end of the demo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PlayerProcess.h"

namespace PlayerTest {
namespace {

namespace fs = std::filesystem;

double RunScript(const fs::path& dir, const std::string& script, SRun& run)
{
    std::ofstream(dir / "script.txt", std::ios::binary) << script;
    const auto start = std::chrono::steady_clock::now();
    run = RunIn(dir, {"-headless", "-w", "-dim", "160", "120", "-i", "FILE", "script.txt"});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(Headless, QuitCommandEndsTheRun)
{
    const fs::path dir = ScratchDir("headless_quit");
    SRun run;
    RunScript(dir, "4;1;quit;", run);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find("Fendrel.W32"), std::string::npos) << run.err;
    // Probing for a sound device leaves standard error alone (the sound
    // library's own complaints about missing cards are not printed).
    EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
}

TEST(Headless, DemoEndsWithItsTimeline)
{
    const fs::path dir = ScratchDir("headless_end");
    SRun run;
    // A 700 ms demo, playing: the frame loop runs until the music reaches its end.
    const double ms = RunScript(dir, "3;3;700;13;1;setdemolength;4;1;play;", run);
    EXPECT_EQ(run.exitCode, 0);  // not the 124 of the guarding timeout
    EXPECT_GE(ms, 600.0);
    EXPECT_EQ(run.err.find("Fendrel.W32"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Error at init"), std::string::npos) << run.err;
}

// Ctrl+C and SIGTERM end a headless player cleanly (exit 0, logs closed),
// playing a script or waiting for an editor; a window is not needed.
TEST(Headless, InterruptAndTerminateEndTheRunCleanly)
{
    struct Case {
        const char* name;
        const char* signal;
        std::vector<std::string> input;
    } cases[] = {
        {"headless_sigint_script", "INT", {"-i", "FILE", "script.txt"}},
        {"headless_sigterm_net", "TERM", {"-i", "NET", std::to_string(41000 + std::random_device{}() % 5000)}},
    };
    for (const Case& c : cases) {
        const fs::path dir = ScratchDir(c.name);
        // A minute of demo, playing: only the signal can end it in time.
        std::ofstream(dir / "script.txt", std::ios::binary) << "5;3;60000;13;1;setdemolength;4;1;play;";
        std::vector<std::string> args = {"-headless", "-w", "-dim", "160", "120"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        const std::string prefix =
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY timeout --preserve-status -s ") + c.signal + " 1.5";
        const SRun run = RunIn(dir, args, FENDREL_PLAYER, prefix);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_NE(ReadFile(dir / "Info.log").find("*** End of log"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace PlayerTest
