// Editing sessions that used to leave pointers into freed entities or
// timelines, or hang the player, replayed against the built headless player
// over TCP. In the sanitizer build a use after free ends the player with a
// report, so each case also checks that the player still answers, quits
// cleanly and printed no report.
#include <gtest/gtest.h>

#include "tests/integration/EditedPlayer.h"

using namespace Integration;

namespace {

// The player answers a parameter query, quits on request, and its standard
// error holds no sanitizer report.
void ExpectHealthyEnd(CPlayer& player, CEditor& editor)
{
    editor.Say("selectentity __global__ $global");
    EXPECT_EQ(editor.Say("getparam dumpfiles"), std::vector<std::string>{"true"});
    QuitCleanly(player, editor);
}

}  // namespace

// A controller whose connection is deleted stops writing; deleting the
// entity it animated then leaves nothing writing freed memory, whichever
// way round delcon names the two, for controllers of every value kind.
TEST(EditingSafety, DeletedConnectionAndEntityLeaveNoControllerWriting)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    struct Case {
        const char* entity;      // creates the animated entity as Complex 0
        const char* controller;  // the controller's type
        const char* param;
    } cases[] = {
        {"createcontroller E Catmull-Rom", "Incoherent Noise", "Tension"},
        {"createmodifier E \"Test\\Probe\"", "Syncher", "Count"},
        {"createmodifier E \"Test\\Probe\"", "Perlin Noise", "Shape"},
        {"createmodifier E \"Test\\Probe\"", "Hold Controller", "Shape"},
        {"createmodifier E \"Test\\Probe\"", "Lin Interpol", "Level"},
        {"createmodifier E \"Test\\Probe\"", "Sine", "Steps"},
    };
    CPlayer player("delcon-delen");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    ASSERT_EQ(editor.Last("loadplugins"), "OK");
    for (const Case& c : cases) {
        for (const char* order : {"E K", "K E"}) {
            SCOPED_TRACE(std::string(c.controller) + " on " + c.param + ", delcon " + order);
            EXPECT_EQ(editor.Last(c.entity), "OK;Complex 0");
            EXPECT_EQ(editor.Last(std::string("createcontroller K \"") + c.controller + "\""), "OK;Complex 1");
            EXPECT_EQ(editor.Last(std::string("attachcontroller \"Complex 0\" ") + c.param + " E \"Complex 1\" K"),
                      "OK");
            EXPECT_EQ(editor.Last("gcv 0 200 100 \"Complex 0\" K").empty(), false);
            EXPECT_EQ(editor.Last(std::string("delcon \"Complex 0\" ") + order), "OK;Complex 1");
            // Detached: the samples are empty, and the entity keeps its value.
            EXPECT_EQ(editor.Last("gcv 100 300 100 \"Complex 1\" K"), ";;");
            EXPECT_EQ(editor.Last("delen \"Complex 0\" E"), "OK");
            EXPECT_EQ(editor.Last("gcv 100 300 100 \"Complex 1\" K"), ";;");
            EXPECT_EQ(editor.Last("df false"), "OK");
            EXPECT_EQ(editor.Last("reset"), "OK");
        }
    }
    // Deleting the animated entity without deleting the connection first:
    // its parameters detach the controller themselves, and the controller's
    // next frame writes nothing.
    for (const char* line : {"createmodifier E \"Test\\Probe\"", "createcontroller K Sine",
                             "attachcontroller \"Complex 0\" Level E \"Complex 1\" K", "ssc 1",
                             "nsi 5000 0 \"Complex 0\" 0", "delen \"Complex 0\" E", "st 100", "df false", "reset"})
        EXPECT_EQ(editor.Last(line).rfind("OK", 0), 0u) << line;
    // A deleted controller leaves no trace in the parameter it animated,
    // which is destroyed later.
    for (const char* line :
         {"createmodifier F \"Test\\Probe\"", "createcontroller K Sine",
          "attachcontroller \"Complex 0\" Level F \"Complex 1\" K", "delen \"Complex 0\" K", "df false", "reset"})
        EXPECT_EQ(editor.Last(line).rfind("OK", 0), 0u) << line;
    ExpectHealthyEnd(player, editor);
}

// reset while a nested timeline is current empties every timeline before
// the complexes go, so the next frame finds no item of a freed complex.
TEST(EditingSafety, ResetWithNestedTimelineCurrent)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    CPlayer player("reset-nested");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    for (const char* line : {"loadplugins", "createcontroller X Sine", "ssc 1", "nsi 5000 0 \"Complex 0\" 0",
                             "createmodifier T \"Misc\\TimeLine\"", "selectentity __global__ $global",
                             "setparam 1 curtl", "reset", "st 100", "df false"})
        EXPECT_NE(editor.Last(line).rfind("OK", 0), std::string::npos) << line;
    ExpectHealthyEnd(player, editor);
}

// Deleting the modifier whose timeline is current, while frames are slower
// than the frame period (so the command runs at the top of a frame, not in
// the limiter's sleep), falls back to timeline 0.
TEST(EditingSafety, DeletingTheCurrentTimelinesModifierFallsBackToTimelineZero)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    CPlayer player("delete-current-timeline", 120, "-dbg");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    for (const char* line :
         {"loadplugins", "createmodifier T \"Misc\\TimeLine\"", "createmodifier S \"Test\\Probe\"", "setparam 40 Sleep",
          "selectentity __global__ $global", "setparam 1 curtl", "ssc 1", "nsi 100000 0 \"Complex 1\" 0", "play"})
        EXPECT_NE(editor.Last(line).rfind("OK", 0), std::string::npos) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(editor.Last("delen \"Complex 0\" T"), "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(editor.Last("ssc 2"), "OK");  // timeline 0 is current again and takes edits
    ExpectHealthyEnd(player, editor);
    const std::string debug = ReadText(player.Dir() / "Debug.log");
    EXPECT_NE(debug.find("timeline 0 is current again"), std::string::npos) << debug.substr(0, 4000);
}

// A controller writing "curtl" an index that names no timeline: the current
// timeline stays, one error-log line says why, and the demo plays on.
TEST(EditingSafety, ControllerOnCurrentTimelineIndexOutOfRange)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    CPlayer player("controller-curtl");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    for (const char* line :
         {"loadplugins", "play", "createmodifier G $GLOBAL", "createcontroller N Sine", "setparam 1000 Amplitude",
          // From 1000 to 3000: never a timeline's index, even where the sine crosses zero.
          "setparam 2000 \"Min Value\"", "attachcontroller \"Complex 0\" curtl G \"Complex 1\" N", "ssc 1",
          "nsi 5000 0 \"Complex 0\" 0"})
        EXPECT_NE(editor.Last(line).rfind("OK", 0), std::string::npos) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some thirty frames
    EXPECT_EQ(editor.Last("df false"), "OK");
    // A command's value is still refused.
    editor.Say("selectentity __global__ $global");
    EXPECT_EQ(editor.Last("setparam 7 curtl"), "FAILED: Index out of bounds");
    const std::string errors = player.ErrorLog();
    size_t lines = 0;
    for (size_t at = errors.find("names no timeline"); at != std::string::npos;
         at = errors.find("names no timeline", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << errors;
    ExpectHealthyEnd(player, editor);
}

// A hardware fault inside a command completes that command with a
// "FAILED: " reply carrying the fault, and the player takes the next
// command; SIGTERM then ends it normally.
TEST(EditingSafety, FaultInACommandFailsThatCommandOnly)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    // The faulting command's frames are abandoned without their destructors,
    // so what they held is never freed: no leak check for this run.
    CPlayer player("command-fault", 120, "", "ASAN_OPTIONS=detect_leaks=0");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    EXPECT_EQ(editor.Last("loadplugins"), "OK");
    EXPECT_EQ(editor.Last("createmodifier F \"Test\\Fault\""), "OK;Complex 0");
    for (int round = 0; round < 2; ++round) {
        const std::string reply = editor.Last("setparam 1 Fault");
        EXPECT_EQ(reply.rfind("FAILED: A Win32 structured exception has occurred at address 0x", 0), 0u) << reply;
        EXPECT_NE(reply.find("access violation"), std::string::npos) << reply;
        EXPECT_EQ(editor.Last("setparam 0 Fault"), "OK");
        EXPECT_EQ(editor.Say("getparam Fault"), std::vector<std::string>{"0"});
    }
    player.Signal("TERM");
    EXPECT_EQ(player.Wait(), 0) << player.Err();
    EXPECT_EQ(SanitizerReport(player.Err()), "");
    EXPECT_NE(ReadText(player.Dir() / "Info.log").find("*** End of log"), std::string::npos);
}

// Describing the plugins and then loading them again used to shift the type
// names, so a controller name made another controller: each name still makes
// its own type, and the keyframe commands work on it.
TEST(EditingSafety, TypeNamesStayWithTheirTypesAfterDescribingAndLoading)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    CPlayer player("describe-then-load");
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    EXPECT_EQ(editor.Last("loadplugins"), "OK");
    EXPECT_EQ(editor.Last("getplugins"), "OK");
    EXPECT_EQ(editor.Last("loadplugins"), "OK");
    EXPECT_EQ(editor.Last("createmodifier P \"Test\\Probe\""), "OK;Complex 0");
    EXPECT_EQ(editor.Last("createcontroller li \"Lin Interpol\""), "OK;Complex 1");
    EXPECT_EQ(editor.Last("attachcontroller \"Complex 0\" Level P \"Complex 1\" li"), "OK");
    EXPECT_EQ(editor.Last("ackf 2.5 1000 \"Complex 0\" li"), "OK");
    EXPECT_EQ(editor.Say("gckf \"Complex 0\" li"), std::vector<std::string>{"1000;2.5;"});
    ExpectHealthyEnd(player, editor);
}
