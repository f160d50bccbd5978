// -shotfrom S -shot T renders the frames from S up to T on the fixed-step
// clock before the shot, so a picture with history shows what playing shows:
// recorder modifiers of the example plugin list exactly the process calls a
// capture of the same demo (also on the fixed-step clock) makes from S to T.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/integration/EditedPlayer.h"
#include "tests/support/ScriptStream.h"

using namespace Integration;

namespace {

const std::string kExamplePlugins = FENDREL_EXAMPLE_PLUGINS;

// R records every frame of the 700 ms demo, Q only from 200 to 400.
const char* kScript = R"(setdemolength 700
createmodifier R "Example\Recorder"
setparam calls.txt FileName
renamecplx Always R
createmodifier Q "Example\Recorder"
setparam calls.txt FileName
renamecplx Middle Q
ssc 2
nsi 700 0 Always 0
nsi 400 200 Middle 1
)";

int RunPlayer(const fs::path& dir, const std::string& options)
{
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 120 '" +
                             FENDREL_PLAYER + "' -headless -w -dim 160 120 -pl '" + kExamplePlugins +
                             "' -i FILE script.txt " + options + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The recorded lines ("R 16") whose time lies in [from, to].
std::vector<std::string> Calls(const std::string& text, int from, int to)
{
    std::vector<std::string> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const int time = std::atoi(line.c_str() + line.find(' ') + 1);
        if (time >= from && time <= to)
            calls.push_back(line);
    }
    return calls;
}

}  // namespace

TEST(ShotFrom, ShowsTheProcessCallsOfACaptureOnTheFixedStepClock)
{
    if (!fs::exists(FENDREL_PLAYER) || !fs::exists(kExamplePlugins + "/ExamplePlugin.so"))
        GTEST_SKIP() << "the player or the example plugin is not built";
    const fs::path dir = WorkDir("shotfrom");
    {
        std::ofstream script(dir / "script.txt", std::ios::binary);
        script << TestSupport::CompileScript(kScript);
    }

    // The capture: every frame of the demo on the fixed-step clock.
    ASSERT_EQ(RunPlayer(dir, "-video"), 0) << ReadText(dir / "err.txt");
    const std::string captured = ReadText(dir / "calls.txt");
    const std::vector<std::string> all = Calls(captured, 0, 1000);
    ASSERT_EQ(all.size(), 42u + 12u) << captured;  // R at 0, 16, ..., 683; Q at 200, ..., 383
    EXPECT_EQ(all.front(), "R 0");
    EXPECT_EQ(all[1], "R 16");
    EXPECT_EQ(all[2], "R 33");

    // From S = 100 to T = 500, both on the frame grid.
    fs::remove(dir / "calls.txt");
    ASSERT_EQ(RunPlayer(dir, "-shotfrom 100 -shot 500 frame.png"), 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(Calls(ReadText(dir / "calls.txt"), 0, 1000), Calls(captured, 100, 500));
    EXPECT_TRUE(fs::exists(dir / "frame.png"));

    // -shot alone renders the one frame.
    fs::remove(dir / "calls.txt");
    ASSERT_EQ(RunPlayer(dir, "-shot 300 frame.png"), 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(ReadText(dir / "calls.txt"), "R 300\nQ 300\n");
}
