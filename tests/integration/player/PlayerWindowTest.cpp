// The player on a real X display (Xvfb): its window and title, Escape ending
// the run, and the message dialog answered from the keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PlayerProcess.h"

namespace PlayerTest {
namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell script under a fresh Xvfb server; its output goes to out.txt.
std::string RunUnderXvfb(const fs::path& dir, const std::string& script)
{
    // No leak check at exit in the sanitizer build: now and then the GL
    // driver the window loaded is unmapped before the checker walks its
    // stacks, and such reports cannot be told apart by name. The device code
    // is leak-checked by the off-screen suites.
    std::ofstream(dir / "run.sh") << "cd " << Quote(dir.string()) << "\n"
                                  << "export ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"\n"
                                  << script;
    const std::string command = "cd " + Quote(dir.string()) +
                                " && timeout 120 xvfb-run -a -n 180 -s '-screen 0 800x600x24' sh run.sh >out.txt 2>&1";
    std::system(command.c_str());
    return ReadFile(dir / "out.txt");
}

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("xvfb-run") || !HaveTool("xdotool"))
            GTEST_SKIP() << "xvfb-run or xdotool not installed";
    }
};

TEST_F(OnDisplay, WindowCarriesTheTitleAndEscapeEndsTheRun)
{
    const fs::path dir = ScratchDir("xvfb_escape");
    std::ofstream(dir / "empty.txt").close();
    const std::string out = RunUnderXvfb(dir, std::string("'") + FENDREL_PLAYER + "' -s -w -dim 320 240 -i FILE empty.txt 2>stderr.txt & pid=$!\n"
        "id=$(timeout 30 xdotool search --sync --name 'Fendrel.W32' | head -1)\n"
        "echo \"title=$(xdotool getwindowname $id)\"\n"
        "sleep 0.5\n"
        "kill -0 $pid && echo running\n"
        "xdotool windowfocus --sync $id\n"
        // Held long enough for a frame to see it down.
        "xdotool keydown Escape; sleep 0.3; xdotool keyup Escape\n"
        "wait $pid; echo \"rc=$?\"\n");
    EXPECT_NE(out.find("title=Fendrel.W32 - 45 Meter \xC3\x9C" "bererf\xC3\xBCllung\n"), std::string::npos) << out;
    EXPECT_NE(out.find("running\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0\n"), std::string::npos) << out;
}

TEST_F(OnDisplay, MessageBoxWaitsForOk)
{
    const fs::path dir = ScratchDir("xvfb_box");
    const std::string waited = RunUnderXvfb(dir, std::string("'") + FENDREL_PLAYER + "' -s -waitforprocessattach 2>stderr.txt & pid=$!\n"
        "id=$(timeout 30 xdotool search --sync --name 'Thy bidding is my shelter' | head -1)\n"
        "sleep 1; kill -0 $pid && echo waiting\n"
        "xdotool windowfocus --sync $id; xdotool key Return\n"
        "wait $pid; echo \"rc=$?\"\n");
    EXPECT_NE(waited.find("waiting\n"), std::string::npos) << waited;
    EXPECT_NE(waited.find("rc=0\n"), std::string::npos) << waited;
    // Shown on screen, so nothing went to standard error.
    EXPECT_EQ(ReadFile(dir / "stderr.txt").find("Thy bidding"), std::string::npos);
}

}  // namespace
}  // namespace PlayerTest
