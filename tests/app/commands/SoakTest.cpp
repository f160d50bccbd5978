// Random commands with random arguments, valid and invalid, interleaved with
// frames: every command is answered, nothing crashes (the sanitizer build
// checks memory), and the graph passes its sanity check at the end.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/app/commands/CommandSession.h"

using namespace CommandsTest;

TEST(Soak, RandomCommandsKeepTheGraphSound)
{
    CommandSession s;
    std::mt19937 random(20261214);
    const std::vector<std::string> commands = {
        "createmodifier", "createcontroller", "conmods", "slots", "osi", "nsi", "df", "attachcontroller",
        "selectentity", "getparam", "setparam", "gcv", "gckf", "usi", "esi", "ackf", "uckf", "dckf", "reset",
        "delcon", "renamecplx", "setdemolength", "renameentity", "ssc", "gvs", "delen", "expsc", "getplugins",
        "push", "pause", "nosuch"};
    const std::vector<std::string> words = {
        "A", "B", "C", "D", "K", "L", "Complex 0", "Complex 1", "Complex 2", "Complex 3", "__global__", "$global",
        "__unused__", "Test\\Node", "Lin Interpol", "Sine", "Hold Controller", "Misc\\TimeLine", "OGG Tune",
        "nosuch", "Gain", "curtl", "dumpfiles", "Amplitude", "Volume", "0", "1", "2", "3", "-1", "500", "1000",
        "99999", "true", "false", "0.5", "", "x"};
    // Mostly the commands that build the graph, so it grows before it shrinks.
    std::vector<double> weights(commands.size(), 1.0);
    weights[0] = weights[1] = 10.0;  // create
    weights[2] = weights[7] = 10.0;  // wire
    weights[18] = 1.0;                // reset
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    // Most lines have the shape the command expects, drawn from small
    // pools so that names meet: e entity, c complex, s slot or index, n time,
    // m modifier type, k controller type, p parameter, v value.
    const std::map<std::string, std::string> shapes = {
        {"createmodifier", "em"}, {"createcontroller", "ek"}, {"conmods", "scesce"}, {"slots", "e"},
        {"osi", "se"}, {"nsi", "nncs"}, {"attachcontroller", "cpece"}, {"selectentity", "ce"}, {"getparam", "p"},
        {"setparam", "vp"}, {"gcv", "nnnce"}, {"gckf", "ce"}, {"usi", "nnvsss"}, {"esi", "ss"}, {"ackf", "vnce"},
        {"uckf", "vnsce"}, {"dckf", "sce"}, {"delcon", "cee"}, {"delen", "ce"}, {"ssc", "s"}};
    const std::map<char, std::vector<std::string>> pools = {
        {'e', {"A", "B", "K"}},
        {'c', {"Complex 0", "Complex 1", "Complex 2"}},
        {'s', {"0", "0", "1", "-1"}},
        {'n', {"0", "500", "1000", "4000", "-5"}},
        {'m', {"Test\\Node", "Test\\Node", "Test\\Node", "Test\\Node", "Misc\\TimeLine", "OGG Tune", "Sine"}},
        {'k', {"Lin Interpol", "Sine", "Hold Controller", "Test\\Node"}},
        {'p', {"Gain", "Gain", "curtl", "Amplitude", "Nope"}},
        {'v', {"0", "1", "0.5", "true", "false", "x"}}};
    const int kCommands = 100000;
    for (int i = 0; i < kCommands; ++i) {
        std::vector<std::string> line;
        const std::string& command = commands[pick(random)];
        const auto shape = shapes.find(command);
        if (shape != shapes.end() && random() % 4 != 0) {
            for (char kind : shape->second) {
                const std::vector<std::string>& pool = pools.at(kind);
                line.push_back(pool[random() % pool.size()]);
            }
        } else {
            const size_t arguments = random() % 7;
            for (size_t a = 0; a < arguments; ++a)
                line.push_back(words[random() % words.size()]);
        }
        line.push_back(command);
        const std::vector<SReply> replies = s.Send(line);
        ASSERT_FALSE(replies.empty()) << "command " << i << ": " << command;
        if (i % 50 == 0) {
            const int t = static_cast<int>(random() % 12000);
            CBKTimeLine* timeline = s.app.GetCurrentTimeline();
            timeline->SetCurrentTime(t);
            timeline->Render(t, false);
            for (CBKComplex* complex : s.app.GetComplexes())
                complex->Process(&t, nullptr, false);
        }
        // Leftover arguments would pile up; an editing tool clears them too.
        while (s.app.m_CArguments.GetSize() > 16)
            s.app.m_CArguments.Pop();
    }
    for (CBKComplex* complex : s.app.GetComplexes())
        EXPECT_EQ(complex->SanityCheck(), 0) << complex->GetName().c_str();
    // Whatever became of it, the list's first complex survives every reset.
    EXPECT_EQ(s.Say({"reset"}), "OK");
    EXPECT_EQ(s.app.GetComplexes().GetSize(), 1u);
}
