// Random but well-formed editing sessions against the built headless player
// over TCP: the whole command set with arguments drawn from small pools (so
// names meet), controllers of every kind on parameters of every value type,
// deletions, resets and renames interleaved, arguments left on the stack,
// and reconnects. Every command must be answered in time, and the player
// must end cleanly with no sanitizer report. At the end the whole session is
// replayed in this process through the same listener and commands
// (tests/app/commands/CommandSession.h): the player's df and getparam
// answers must be the replay's, and so must every parameter of every entity
// the replay ends with, read from both. The graph the player built over TCP
// is the graph the commands describe.
//
// FENDREL_SOAK_SECONDS sets how long it runs (20 s by default);
// FENDREL_SOAK_SEED replays a run (the seed is printed).
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <set>
#include <utility>

#include "app/Listener.h"
#include "app/MessageBox.h"
#include "app/commands/CommandSupport.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKDemoClock.h"
#include "tests/app/commands/CommandSession.h"
#include "tests/integration/EditedPlayer.h"

using namespace Integration;
using Brakko::Common::CBKLog;
using Brakko::Data::BKCompareNoCase;
using Brakko::Data::CBKString;
using Brakko::Data::IObject;
using Brakko::DemoSys::CBKComplex;
using Brakko::DemoSys::CBKParam;
using Brakko::DemoSys::CBKParamBlock;
using Brakko::DemoSys::IController;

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

// A command the player answered in full, and its answers (the pushes' "OK"s
// left out, as CEditor gives them).
struct SExchange {
    fendrel::send::SCommand command;
    std::vector<std::string> replies;
    bool newPeer = false;  // the first command of a new connection
};

// What the in-process replay of one command answered; `comparable` is false
// for a getparam of a value frames may have written (see CReplay).
struct SReplayed {
    std::vector<std::string> replies;
    bool comparable = true;
};

// The player's session run again in this process through the real listener
// and command table, with the same plugins, one command at a time. Every
// message the player received is replayed (but the empty command that ends
// each line, which runs nothing), so the argument stack goes the same way;
// a new connection empties it, as the player does for each peer. play and
// initengine (in any letter case) are not run: play would start this
// process's music output and initengine an engine, and neither touches the
// arguments or the graph; st and pause steer a manual clock instead of the
// tune.
//
// Frames are what a replay cannot repeat: between two commands the player
// renders the timeline at its clock's time, which play makes wall-clock
// time, and in a frame each controller on the timeline writes its
// parameter. So a value that has been under a controller after some command
// may differ until a setparam writes it while no controller holds it; a
// getparam of such a value is not comparable. The rest of a frame leaves
// parameters alone.
class CReplay {
public:
    CReplay()
    {
        // As in the player, msg writes its box to standard error; the logs
        // of the replay go nowhere.
        Brakko::GUI::SetHeadless(true);
        for (auto log : {CBKLog::eError, CBKLog::eInfo, CBKLog::eDebug})
            CBKLog::Instance().SetFactory(log,
                                          [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
        m_CSession.app.SetPluginDirectory(CBKString(FENDREL_PROBE_PLUGINS));
        m_CSession.app.SetDemoClock(&m_CClock);
    }
    ~CReplay() { m_CSession.app.SetDemoClock(nullptr); }

    SReplayed Run(const SExchange& exchange)
    {
        SReplayed answer;
        const std::string& name = exchange.command.m_CName;
        if (exchange.newPeer)
            Brakko::App::BKDiscardArguments(m_CSession.app.m_CArguments);
        if (BKCompareNoCase(name.c_str(), "play") == 0 || BKCompareNoCase(name.c_str(), "initengine") == 0)
            return answer;
        // The pushes first, then the command, which finds its target on top.
        std::string pushes;
        for (const std::string& argument : exchange.command.m_aArguments)
            pushes += fendrel::send::EncodeMessage(argument, 3);
        m_CSession.RunStream(pushes);
        IObject* target = Target();
        for (const CommandsTest::SReply& reply : m_CSession.Send({name}))
            answer.replies.push_back(reply.text);  // the pushes' "OK"s are not among them

        if (name == "getparam")
            answer.comparable = target == nullptr || m_aFramesMayWrite.count(target) == 0;
        const std::set<IObject*> controlled = Controlled();
        m_aFramesMayWrite.insert(controlled.begin(), controlled.end());
        if (name == "setparam" && target != nullptr && answer.replies == std::vector<std::string>{"OK"} &&
            controlled.count(target) == 0)
            m_aFramesMayWrite.erase(target);
        return answer;
    }

    // Every entity of the replayed graph with the names of its parameters
    // (nested groups included), as commands that read them all: selectentity,
    // then a getparam per parameter.
    std::vector<fendrel::send::SCommand> ReadEverything() const
    {
        std::vector<fendrel::send::SCommand> commands;
        for (CBKComplex* complex : m_CSession.app.GetComplexes())
            for (const auto* vertex : complex->GetVertices()) {
                const CBKParamBlock* block = Brakko::App::BlockOf(vertex->m_Entity);
                if (block == nullptr)
                    continue;
                commands.push_back(
                    {0, "selectentity", {complex->GetName().c_str(), vertex->m_Entity->GetName()->c_str()}});
                AddReads(*block, commands);
            }
        return commands;
    }

private:
    static void AddReads(const CBKParamBlock& block, std::vector<fendrel::send::SCommand>& commands)
    {
        for (const CBKParam* param : block.GetParams()) {
            commands.push_back({0, "getparam", {param->GetName()}});
            if (const auto* group = dynamic_cast<const Brakko::DemoSys::CBKGizmo*>(param))
                AddReads(*group, commands);
        }
    }

    // The value a getparam or setparam about to run reads or writes: the
    // selected entity's parameter named on top of the argument stack.
    IObject* Target()
    {
        CBKParamBlock* block = m_CSession.app.GetSelectedBlock();
        if (block == nullptr || m_CSession.app.m_CArguments.GetSize() == 0)
            return nullptr;
        CBKParam* param = block->GetByName(m_CSession.app.m_CArguments.Top(), false);
        return param != nullptr ? param->GetObj() : nullptr;
    }

    // The values controllers write in a frame: those of their parameters.
    std::set<IObject*> Controlled()
    {
        std::set<IObject*> controlled;
        for (CBKComplex* complex : m_CSession.app.GetComplexes())
            for (const auto* vertex : complex->GetVertices())
                if (vertex->m_Entity != nullptr && vertex->m_Entity->IsController())
                    if (auto* object = static_cast<IController*>(vertex->m_Entity)->GetControlledObject())
                        controlled.insert(object);
        return controlled;
    }

    CommandsTest::CommandSession m_CSession;
    Brakko::DemoSys::CBKManualClock m_CClock;
    std::set<IObject*> m_aFramesMayWrite;
};

std::string Joined(const std::vector<std::string>& replies)
{
    std::string text;
    for (const std::string& reply : replies)
        text += (text.empty() ? "" : "|") + reply;
    return text;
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
    // Every command the player answered in full, for the replay at the end.
    std::vector<SExchange> session;
    bool newPeer = false;
    const auto say = [&](const fendrel::send::SCommand& command) {
        std::vector<std::string> replies = editor.SayCommand(command);
        if (!editor.Broken())
            session.push_back({command, replies, std::exchange(newPeer, false)});
        return replies;
    };
    const auto sayLine = [&](const std::string& line) {
        fendrel::send::SCommand command;
        std::string error;
        EXPECT_TRUE(fendrel::send::ParseLine(line, command, error)) << line << ": " << error;
        const std::vector<std::string> replies = say(command);
        return replies.empty() ? std::string() : replies.back();
    };
    ASSERT_EQ(sayLine("loadplugins"), "OK");
    // Editing mode, as the editing tool sets it: the demo never ends by itself.
    sayLine("selectentity __global__ $global");
    ASSERT_EQ(sayLine("setparam true dumpfiles"), "OK");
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
            newPeer = true;
            ++reconnects;
        }
        const fendrel::send::SCommand command = maker.Next();
        recent.push_back(Describe(command));
        if (recent.size() > 40)
            recent.pop_front();
        const auto started = std::chrono::steady_clock::now();
        say(command);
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

    // The same commands in this process: the answers to df and getparam must
    // be the player's (but for values frames may have written, see CReplay).
    // Then every parameter of every entity the replay has is read from both.
    CReplay replay;
    std::vector<SReplayed> replayed;
    for (const SExchange& exchange : session)
        replayed.push_back(replay.Run(exchange));
    const size_t sessionLength = session.size();
    for (const fendrel::send::SCommand& command : replay.ReadEverything()) {
        say(command);
        ASSERT_FALSE(editor.Broken()) << "seed " << seed;
        replayed.push_back(replay.Run(session.back()));
    }
    int compared = 0, values = 0, skipped = 0, differing = 0;
    for (size_t i = 0; i < session.size(); ++i) {
        const std::string& name = session[i].command.m_CName;
        if (name != "getparam" && name != "df")
            continue;
        if (!replayed[i].comparable) {
            ++skipped;
            continue;
        }
        ++compared;
        const std::string answer = Joined(session[i].replies);
        values += name == "getparam" && answer.find("FAILED") == std::string::npos &&
                  answer.find("failed") == std::string::npos;
        if (Joined(replayed[i].replies) != answer && ++differing <= 20)
            ADD_FAILURE() << "seed " << seed << ", " << (i < sessionLength ? "command " : "final read ") << i << ": "
                          << Describe(session[i].command) << " answered \"" << answer << "\" over TCP, \""
                          << Joined(replayed[i].replies) << "\" in the replay";
    }
    std::printf(
        "soak: %d df and getparam answers (%d of them values, %zu reads of the final graph) compared with "
        "the in-process replay, %d differ; %d getparam of values frames may have written not compared\n",
        compared, values, session.size() - sessionLength, differing, skipped);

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
