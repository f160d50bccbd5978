// A demo played to one moment: recorder modifiers of the example plugin sit
// in complexes on the timeline, -shot T renders the frame at T, and the
// recorders' file lists exactly the entities processed for that frame.
#include <gtest/gtest.h>

#include "tests/integration/send/SendTestUtil.h"

using namespace SendTest;

namespace {

const std::string kTune = std::string(FENDREL_BINARY_DIR) + "/examples/hello/content/tune.ogg";

// Slot 0 holds the tune for the whole demo (it records nothing); slot 1 holds
// A, B and E one after another (E runs past the demo's end); slot 2 holds C
// feeding D, overlapping A and B.
const char* kScript = R"(setdemolength 6000
createmodifier Tune "OGG Tune"
setparam tune.ogg FileName
renamecplx Music Tune
createmodifier A "Example\Recorder"
setparam calls.txt FileName
renamecplx A A
createmodifier B "Example\Recorder"
setparam calls.txt FileName
renamecplx B B
createmodifier C "Example\Recorder"
setparam calls.txt FileName
renamecplx Pair C
createmodifier D "Example\Recorder"
setparam calls.txt FileName
conmods 0 "Complex 0" D 0 Pair C
createmodifier E "Example\Recorder"
setparam calls.txt FileName
renamecplx E E
ssc 3
nsi 6000 0 Music 0
nsi 2000 1000 A 1
nsi 3000 2000 B 1
nsi 7000 5500 E 1
nsi 2500 1500 Pair 2
play
)";

}  // namespace

TEST(ShotTiming, RecordersShowTheComplexesActiveAtTheShotTime)
{
    if (!fs::exists(kSend) || !fs::exists(kPlayer) || !fs::exists(kPlugins + "/ExamplePlugin.so") ||
        !fs::exists(kTune))
        GTEST_SKIP() << "the player, fendrel-send, the example plugin or the hello demo's tune is not built";
    const fs::path dir = WorkDir("shot-timing");
    fs::copy_file(kTune, dir / "tune.ogg");
    WriteText(dir / "demo.txt", kScript);
    ASSERT_EQ(Shell(dir, "'" + kSend + "' --compile demo.txt -o script.txt"), 0) << ReadText(dir / "stderr.txt");

    // An item runs from its start up to, not including, its end; within a
    // complex D (the consumer) comes before C; nothing runs from the demo's
    // end on, even where an item would.
    const struct {
        int time;
        std::vector<std::string> processed;
    } cases[] = {
        {0, {}},
        {999, {}},
        {1000, {"A"}},
        {1499, {"A"}},
        {1500, {"A", "D", "C"}},
        {1999, {"A", "D", "C"}},
        {2000, {"B", "D", "C"}},
        {2499, {"B", "D", "C"}},
        {2500, {"B"}},
        {2999, {"B"}},
        {3000, {}},
        {5499, {}},
        {5500, {"E"}},
        {5999, {"E"}},
        {6000, {}},
        {6500, {}},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "calls.txt");
        const std::string at = std::to_string(c.time);
        ASSERT_EQ(Shell(dir, "'" + kPlayer + "' -headless -dim 320 240 -pl '" + kPlugins +
                                 "' -i FILE script.txt -shot " + at + " frame.png"),
                  0)
            << "at " << at << ": " << ReadText(dir / "stderr.txt");
        std::string expected;
        for (const std::string& name : c.processed)
            expected += name + " " + at + "\n";
        EXPECT_EQ(ReadText(dir / "calls.txt"), expected) << "at " << at;
        EXPECT_TRUE(fs::exists(dir / "frame.png")) << "at " << at;
    }
    EXPECT_EQ(CommandErrors(ReadText(dir / "Error.log")), "");
}
