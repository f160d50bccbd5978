// Readable scripts compiled as fendrel-send does: the same commands build the
// same graph from a script as over a connection, and the bundled demo's
// script builds its graph without a single error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/commands/CommandSession.h"
#include "tools/fendrel-send/Script.h"

using namespace CommandsTest;

namespace {

// Parses the script line by line with the same ParseLine the sender uses. A failing line is
// reported with its text and error, and parsing goes on. Only commands with a non-empty name are
// kept, so a line that yields no command adds nothing.
std::vector<fendrel::send::SCommand> Parse(const std::string& text)
{
    std::vector<fendrel::send::SCommand> commands;
    std::istringstream in(text);
    std::string line, error;
    while (std::getline(in, line)) {
        fendrel::send::SCommand command;
        EXPECT_TRUE(fendrel::send::ParseLine(line, command, error)) << line << ": " << error;
        if (!command.m_CName.empty())
            commands.push_back(command);
    }
    return commands;
}

// Appends each parameter as " name=value" in the block's order. A parameter that is itself a block
// is walked right after its own pair, so nested values follow their parent. A null block, which is
// also what dynamic_cast gives for a plain parameter, ends the recursion.
void DumpBlock(std::ostringstream& out, const CBKParamBlock* block)
{
    if (block == nullptr)
        return;
    for (CBKParam* param : block->GetParams()) {
        out << " " << param->GetName() << "=" << param->GetObj()->ToString();
        DumpBlock(out, dynamic_cast<const CBKParamBlock*>(param));
    }
}

// Complexes with their entities, parameter values and wires; the timeline's items.
std::string Dump(CFendrel& app)
{
    std::ostringstream out;
    // Output follows the order of the complex list and of each vertex list, so two dumps are equal
    // only if both graphs were built in the same order.
    for (CBKComplex* complex : app.GetComplexes()) {
        out << "[" << complex->GetName().c_str() << "]\n";
        for (CBKComplex::CVertex* vertex : complex->GetVertices()) {
            IEntity* entity = vertex->m_Entity;
            // A vertex line reads "  name (type)", then its parameters, then " -> target" for each
            // outgoing wire; the checks below search for exactly these shapes.
            out << "  " << entity->GetName()->c_str() << " (" << entity->GetTypeName()->c_str() << ")";
            if (IAnimatable* animatable = entity->GetAnimatable())
                DumpBlock(out, animatable->GetParamBlock());
            for (auto* edge : vertex->m_aOutgoing)
                out << " -> " << edge->m_pTo->m_Entity->GetName()->c_str();
            out << "\n";
        }
    }
    CBKTimeLine* timeline = app.GetCurrentTimeline();
    // Each timeline item prints as "slot N: complex start..end", and one line with the timeline's
    // length follows.
    for (size_t slot = 0; slot < timeline->GetSlotCount(); ++slot)
        for (const auto& item : timeline->GetSlot(slot).m_aItems)
            out << "slot " << slot << ": " << item.m_pComplex->GetName().c_str() << " "
                << item.m_CInterval.GetStart() << ".." << item.m_CInterval.GetEnd() << "\n";
    out << "length " << timeline->GetInterval().GetLength() << "\n";
    return out.str();
}

// The command name comes first on a script line. The checks below rest on the last lines: nsi 9000
// 0 "Complex 0" 1 yields "slot 1: Complex 0 0..9000", setparam 4 Gain after selecting D yields
// "Gain=4", and the two renames yield complex Tail holding entity Last.
const char* kScript = R"(# Three nodes in a row, one animated, on two slots.
setdemolength 9000
createmodifier A "Test\Node"
setparam 0.25 Gain
createmodifier B "Test\Node"
createmodifier C "Test\Node"
conmods 0 "Complex 1" B 0 "Complex 0" A
conmods 0 "Complex 2" C 0 "Complex 0" B
createcontroller Ramp "Lin Interpol"
attachcontroller "Complex 0" Gain B "Complex 1" Ramp
ackf 1 0 "Complex 0" Ramp
ackf 2 4000 "Complex 0" Ramp
uckf 3 4500 1 "Complex 0" Ramp
ssc 2
nsi 9000 0 "Complex 0" 1
createmodifier D "Test\Node"
selectentity "Complex 1" D
setparam 4 Gain
nsi 3000 1000 "Complex 1" 0
delcon "Complex 0" C B
renamecplx Tail C
renameentity Last Tail C
)";

}  // namespace

TEST(Scripts, SameGraphFromAScriptAsOverAConnection)
{
    const auto commands = Parse(kScript);
    // Each parsed command is re-encoded the way the sender transmits it, one per CRLF-ended line,
    // and the whole text is run in one go.
    std::string stream;
    for (const auto& command : commands)
        stream += fendrel::send::EncodeCommand(command) + "\r\n";

    CommandSession fromScript(false);
    fromScript.RunStream(stream);

    CommandSession connected;
    for (const auto& command : commands) {
        // Over a connection the arguments go first and the name last, the reverse of a script
        // line. rfind at position 0 is a prefix test, so replies such as "OK;..." also pass.
        std::vector<std::string> words(command.m_aArguments);
        words.push_back(command.m_CName);
        for (const SReply& reply : connected.Send(words))
            EXPECT_EQ(reply.text.rfind("OK", 0), 0u) << command.m_CName << ": " << reply.text;
    }
    const std::string graph = Dump(connected.app);
    // The scripted run must give an identical dump, including the order of complexes, entities,
    // wires and items.
    EXPECT_EQ(Dump(fromScript.app), graph);
    EXPECT_NE(graph.find("[Tail]\n  Last (Test\\Node)"), std::string::npos) << graph;
    EXPECT_NE(graph.find("Gain=4"), std::string::npos) << graph;
    EXPECT_NE(graph.find("slot 1: Complex 0 0..9000"), std::string::npos) << graph;
    // Every argument the script pushed must have been consumed by its command.
    EXPECT_EQ(fromScript.app.m_CArguments.GetSize(), 0u);
}

TEST(Scripts, BundledDemoBuildsItsGraphWithoutErrors)
{
    // The readable script as the build filled it in, beside its tune.
    const std::filesystem::path built = std::filesystem::path(FENDREL_BINARY_DIR) / "examples/hello";
    const std::filesystem::path content = built / "content";
    // The demo's content and script exist only after the example is built, so without the tune the
    // test is skipped rather than failed.
    if (!std::filesystem::exists(content / "tune.ogg"))
        GTEST_SKIP() << "the hello demo is not built";
    std::ifstream in(built / "script.txt");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(text.str().find('@'), std::string::npos) << "a length marker was left in the script";
    // The working directory is saved here and restored after the commands, because setcurdir below
    // points the player at the demo's content.
    const std::filesystem::path home = std::filesystem::current_path();

    CommandSession s;
    // The demo draws with the example plugin, shipped beside it.
    s.app.SetPluginDirectory(CBKString((built / "Plugins").string().c_str()));
    // Plugins load from the directory set just above, so these two calls must stay in this order.
    s.app.LoadPlugins();
    ASSERT_EQ(s.Say({content.string(), "setcurdir"}), "OK");
    for (const auto& command : Parse(text.str())) {
        std::vector<std::string> words(command.m_aArguments);
        words.push_back(command.m_CName);
        for (const SReply& reply : s.Send(words))
            EXPECT_EQ(reply.text.rfind("OK", 0), 0u) << command.m_CName << ": " << reply.text;
    }
    std::filesystem::current_path(home);
    const std::string graph = Dump(s.app);
    EXPECT_NE(graph.find("[Music]\n  Tune (OGG Tune)"), std::string::npos) << graph;
    EXPECT_NE(graph.find("-> Swell"), std::string::npos) << graph;
    // The music and the backdrop cover the demo; the parts follow one another
    // on their own slot, the middle part's target shown on the next.
    const std::string length = std::to_string(s.app.GetCurrentTimeline()->GetInterval().GetLength());
    // The expected ends come from the timeline's own length, so the test does not depend on how
    // long the built demo runs.
    const std::vector<std::string> items = {"slot 0: Music 0.." + length,    "slot 1: Backdrop 0.." + length,
                                            "slot 2: Intro 0..2000",         "slot 2: Middle 2000..4500",
                                            "slot 2: Outro 4500.." + length, "slot 3: Screen 2000..4500"};
    for (const std::string& item : items)
        EXPECT_NE(graph.find(item + "\n"), std::string::npos) << item << "\n" << graph;
    EXPECT_FALSE(s.app.GetCurrentTimeline()->IsPaused());
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u);
}
