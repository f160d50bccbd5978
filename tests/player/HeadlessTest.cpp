// The player without a display runs its frame loop off screen and stops on
// the quit command or at the end of the demo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace PlayerTest
