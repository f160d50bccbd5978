// Random but well-formed editing sessions against the built headless player
// over TCP: the whole command set with arguments drawn from small pools (so
// names meet), controllers of every kind on parameters of every value type,
// deletions, resets and renames interleaved, arguments left on the stack,
// and reconnects. Every command must be answered in time, and the player
// must end cleanly with no sanitizer report.
//
// FENDREL_SOAK_SECONDS sets how long it runs (20 s by default);
// FENDREL_SOAK_SEED replays a run (the seed is printed).
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "tests/integration/EditedPlayer.h"

using namespace Integration;

namespace {

const std::vector<std::string> kComplexes = {"Complex 0", "Complex 1", "Complex 2",  "Complex 3", "Complex 4",
                                             "Complex 5", "Complex 6", "__global__", "__unused__"};
const std::vector<std::string> kEntities = {"A", "B", "C", "D", "K", "L", "M", "$global"};
const std::vector<std::string> kModifierTypes = {"Test\\Probe", "Test\\Probe", "Misc\\TimeLine",
                                                 "OGG Tune",    "$GLOBAL",     "Nope"};
const std::vector<std::string> kControllerTypes = {
    "Sine",         "Incoherent Noise", "Perlin Noise", "Hold Controller",
    "Lin Interpol", "Catmull-Rom",      "Syncher",      "Example Ramp"};
// Parameters of every value type the built-in and probe entities have
// ("dumpfiles" would end editing, "Sleep" slow every frame down: left out).
const std::vector<std::string> kParams = {
    "Level",   "Count",     "Steps",         "Shape",    "Enabled",   "Label", "Amplitude",
    "Tension", "Min Value", "Starting Time", "End Time", "Play-Type", "Size",  "Render To Texture",
    "curtl",   "Nope"};
const std::vector<std::string> kValues = {"0",    "1",     "2",   "3", "-1",         "0.5",  "1000",
                                          "true", "false", "abc", "",  "4294967296", "1e30", "Square"};
const std::vector<std::string> kTimes = {"0", "50", "100", "999", "1000", "2500", "-100", "5000"};
const std::vector<std::string> kSmall = {"0", "1", "2", "-1", "3"};

class CCommandMaker {
public:
    explicit CCommandMaker(unsigned seed) : m_CRandom(seed) {}

    std::string Pick(const std::vector<std::string>& pool) { return pool[m_CRandom() % pool.size()]; }
    bool Chance(unsigned percent) { return m_CRandom() % 100 < percent; }

    // One command with its arguments in push order (the order a script line
    // lists them); now and then one argument short.
    fendrel::send::SCommand Next()
    {
        fendrel::send::SCommand command;
        auto& a = command.m_aArguments;
        const auto add = [&](const std::vector<std::string>& pool) { a.push_back(Pick(pool)); };
        switch (m_CRandom() % 34) {
        case 0:
        case 1:
            command.m_CName = "createmodifier";
            add(kEntities);
            add(kModifierTypes);
            break;
        case 2:
        case 3:
            command.m_CName = "createcontroller";
            add(kEntities);
            add(kControllerTypes);
            break;
        case 4:
            command.m_CName = "conmods";
            add(kSmall);
            add(kComplexes);
            add(kEntities);
            add(kSmall);
            add(kComplexes);
            add(kEntities);
            break;
        case 5:
        case 6:
            command.m_CName = "attachcontroller";
            add(kComplexes);
            add(kParams);
            add(kEntities);
            add(kComplexes);
            add(kEntities);
            break;
        case 7:
        case 8:
            command.m_CName = "selectentity";
            add(kComplexes);
            add(kEntities);
            break;
        case 9:
        case 10:
            command.m_CName = "setparam";
            add(kValues);
            add(kParams);
            break;
        case 11:
            command.m_CName = "getparam";
            add(kParams);
            break;
        case 12:
            command.m_CName = "gvs";
            add(kParams);
            break;
        case 13:
            command.m_CName = "gcv";
            a.push_back(Pick({"0", "-5", "1", "50", "250"}));
            add(kTimes);
            add(kTimes);
            add(kComplexes);
            add(kEntities);
            break;
        case 14:
            command.m_CName = "gckf";
            add(kComplexes);
            add(kEntities);
            break;
        case 15:
            command.m_CName = "ackf";
            add(kValues);
            add(kTimes);
            add(kComplexes);
            add(kEntities);
            break;
        case 16:
            command.m_CName = "uckf";
            add(kValues);
            add(kTimes);
            add(kSmall);
            add(kComplexes);
            add(kEntities);
            break;
        case 17:
            command.m_CName = "dckf";
            add(kSmall);
            add(kComplexes);
            add(kEntities);
            break;
        case 18:
            command.m_CName = "nsi";
            add(kTimes);
            add(kTimes);
            add(kComplexes);
            add(kSmall);
            break;
        case 19:
            command.m_CName = "usi";
            add(kTimes);
            add(kTimes);
            add(kSmall);
            add(kSmall);
            add(kSmall);
            add(kSmall);
            break;
        case 20:
            command.m_CName = "esi";
            add(kSmall);
            add(kSmall);
            break;
        case 21:
            command.m_CName = "ssc";
            add(kSmall);
            break;
        case 22:
            command.m_CName = "df";
            a.push_back(Pick({"true", "false"}));
            break;
        case 23:
            command.m_CName = Pick({"st", "setdemolength"});
            add(kTimes);
            break;
        case 24: command.m_CName = Pick({"play", "pause", "getplugins", "loadplugins", "initengine"}); break;
        case 25:
        case 26:
            command.m_CName = "delcon";
            add(kComplexes);
            add(kEntities);
            add(kEntities);
            break;
        case 27:
        case 28:
            command.m_CName = "delen";
            add(kComplexes);
            add(kEntities);
            break;
        case 29:
            command.m_CName = Chance(30) ? "reset" : "renamecplx";
            if (command.m_CName == "renamecplx") {
                add(kComplexes);
                add(kEntities);
            }
            break;
        case 30:
            command.m_CName = "renameentity";
            add(kEntities);
            add(kComplexes);
            add(kEntities);
            break;
        case 31:
            command.m_CName = Pick({"slots", "osi"});
            if (command.m_CName == "osi")
                add(kSmall);
            add(kEntities);
            break;
        case 32:
            command.m_CName = Pick({"push", "msg", "setcurdir", "expsc"});
            if (command.m_CName == "setcurdir")
                a.push_back(Pick({".", "no-such-folder"}));
            else if (command.m_CName == "expsc") {
                add(kSmall);
                a.push_back("out.mvz");
                add(kComplexes);
                add(kEntities);
            } else
                add(kValues);
            break;
        default: command.m_CName = Pick({"nosuch", "PLAY", "Reset"}); break;
        }
        if (!a.empty() && Chance(4))
            a.pop_back();
        return command;
    }

private:
    std::mt19937 m_CRandom;
};

std::string Describe(const fendrel::send::SCommand& command)
{
    std::string line = command.m_CName;
    for (const std::string& argument : command.m_aArguments)
        line += " \"" + argument + "\"";
    return line;
}

int EnvironmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

}  // namespace

TEST(EditingSoak, RandomSessionsOverTcp)
{
    if (!fs::exists(FENDREL_PLAYER) || !fs::exists(fs::path(FENDREL_PROBE_PLUGINS) / "ProbePlugin.so"))
        GTEST_SKIP() << "the player or the probe plugin is not built";
    const int seconds = EnvironmentNumber("FENDREL_SOAK_SECONDS", 20);
    const unsigned seed =
        static_cast<unsigned>(EnvironmentNumber("FENDREL_SOAK_SEED", std::random_device{}() & 0x7fffffff));
    std::printf("soak seed %u (FENDREL_SOAK_SEED=%u replays it), %d s\n", seed, seed, seconds);
    std::fflush(stdout);
    RecordProperty("seed", static_cast<int>(seed));

    CPlayer player("soak", seconds + 120);
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    ASSERT_EQ(editor.Last("loadplugins"), "OK");
    // Editing mode, as the editing tool sets it: the demo never ends by itself.
    editor.Say("selectentity __global__ $global");
    ASSERT_EQ(editor.Last("setparam true dumpfiles"), "OK");
    CCommandMaker maker(seed);
    std::deque<std::string> recent;  // the commands before a failure
    long long commands = 0, reconnects = 0;
    double slowestMs = 0;
    std::string slowest;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && !editor.Broken()) {
        if (maker.Chance(1)) {
            editor.Disconnect();
            ASSERT_TRUE(editor.Connect(player.Address())) << "seed " << seed;
            ++reconnects;
        }
        const fendrel::send::SCommand command = maker.Next();
        recent.push_back(Describe(command));
        if (recent.size() > 40)
            recent.pop_front();
        const auto started = std::chrono::steady_clock::now();
        editor.SayCommand(command);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (ms > 100 && std::getenv("FENDREL_SOAK_TRACE"))
            std::printf("%.0f ms: %s\n", ms, recent.back().c_str());
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = recent.back();
        }
        ++commands;
    }
    std::string history;
    for (const std::string& line : recent)
        history += "  " + line + "\n";
    ASSERT_FALSE(editor.Broken()) << "seed " << seed << "; the last commands:\n" << history;

    // Still a working editor: a new entity answers for its parameter.
    const std::string created = editor.Last("createmodifier Probe \"Test\\Probe\"");
    ASSERT_EQ(created.rfind("OK;", 0), 0u) << created;
    editor.Say("selectentity \"" + created.substr(3) + "\" Probe");
    EXPECT_EQ(editor.Say("getparam Level"), std::vector<std::string>{"0."});
    editor.Post("quit");
    EXPECT_EQ(player.Wait(), 0) << "seed " << seed << "\n" << player.Err().substr(0, 4000);
    EXPECT_EQ(SanitizerReport(player.Err()), "") << "seed " << seed << "; the last commands:\n" << history;
    std::printf("soak: %lld commands, %lld reconnects; slowest answer %.0f ms (%s)\n", commands, reconnects, slowestMs,
                slowest.c_str());
}
