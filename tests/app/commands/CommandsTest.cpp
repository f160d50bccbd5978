// The command set through the listener: replies, error texts, argument
// order and what is left on the argument stack, and the demo graph after.
#include <gtest/gtest.h>

#include "app/MessageBox.h"
#include "engine/core/Engine.h"
#include "sound/BKMusicPlayer.h"
#include "tests/app/commands/CommandSession.h"

using namespace CommandsTest;

namespace {

// Two nodes in their own complexes: "Complex 0" holds A, "Complex 1" holds B.
void MakeTwoNodes(CommandSession& s)
{
    // createmodifier pops the type name first, then the entity name. Each new modifier gets a
    // complex of its own, and the reply after "OK;" gives that complex's name.
    ASSERT_EQ(s.Say({"A", "Test\\Node", "createmodifier"}), "OK;Complex 0");
    ASSERT_EQ(s.Say({"B", "Test\\Node", "createmodifier"}), "OK;Complex 1");
}

// Returns null when the complex or the vertex is missing, or when the entity is not a CNode.
// Callers can therefore compare the result directly.
CNode* Node(CommandSession& s, const char* complex, const char* name)
{
    CBKComplex* c = s.app.FindComplex(CBKString(complex));
    if (c == nullptr)
        return nullptr;
    CBKComplex::CVertex* v = c->FindVertex(CBKString(name));
    return v ? dynamic_cast<CNode*>(v->m_Entity) : nullptr;
}

}  // namespace

TEST(Commands, NotEnoughArgumentsOnAnEmptyStack)
{
    // Each command below runs with nothing on the argument stack. Its reply must match exactly,
    // and the stack must be empty afterwards.
    CommandSession s;
    struct Case {
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        {"createmodifier", "Error creating modifier: not enough arguments!"},
        {"createcontroller", "Error creating controller: not enough arguments!"},
        {"conmods", "Error connecting modifier: not enough arguments!"},
        {"slots", "FAILED: Error sending modifier-slot info: not enough arguments!"},
        {"osi", "FAILED: Error sending modifier-slot info: not enough arguments!"},
        {"nsi", "Error sending sequencer-item info: not enough arguments!"},
        {"attachcontroller", "FAILED.Error attaching controller: not enough arguments!"},
        {"selectentity", "Error selecting entity: not enough arguments!"},
        {"getparam", "FAILED. Cannot get parameter"},
        {"setparam", "Error setting parameter: not enough arguments!"},
        {"gcv", "Error getting controller values: not enough arguments!"},
        {"gckf", "Error getting controller key frames: not enough arguments!"},
        {"usi", "Error updating sequencer-item info: not enough arguments!"},
        {"esi", "Error erasing sequencer-item info: not enough arguments!"},
        {"ackf", "Error adding controller key frame: not enough arguments!"},
        {"uckf", "Error updating controller key frame: not enough arguments!"},
        {"dckf", "Error deleting controller key frame: not enough arguments!"},
        {"renamecplx", "Error renaming complex: not enough arguments"},
        {"renameentity", "Error renaming entity: Too few arguments!"},
        {"ssc", "Error setting slot count: not enough params."},
        {"gvs", "FAILED. Cannot get valueset"},
        {"delen", "Error deleting entity: Too few arguments!"},
        {"expsc", "Error exporting scene: not enough arguments!"},
        // These take their arguments without counting: the stack's own error.
        {"st", "FAILED: FATAL: A stack underflow occurred!"},
        {"setcurdir", "FAILED: FATAL: A stack underflow occurred!"},
        {"df", "FAILED: FATAL: A stack underflow occurred!"},
        {"setdemolength", "FAILED: FATAL: A stack underflow occurred!"},
        {"delcon", "FAILED: FATAL: A stack underflow occurred!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.Say({c.command}), c.reply) << c.command;
        EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u) << c.command;
    }
    // Counting includes texts left by earlier commands: one is not two.
    EXPECT_EQ(s.Say({"x", "selectentity"}), "Error selecting entity: not enough arguments!");
    // selectentity needs two arguments, so the lone "x" is not enough. The failing command still
    // pops it, which leaves the stack empty.
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u) << "one argument is still popped";
    // A name that is missing from the command table makes CallCommand return false, and the
    // listener then replies with this text.
    EXPECT_EQ(s.Say({"nosuch"}), "Unrecognized command 'nosuch'");
    // QUIT clears the running flag, which the listener state points at in the application.
    EXPECT_EQ(s.Say({"QUIT"}), "OK");
    EXPECT_FALSE(s.app.IsRunning());
}

TEST(Commands, ConnectInspectAndSplit)
{
    CommandSession s;
    MakeTwoNodes(s);
    // "slots" answers with a type-2 reply of "inputs;outputs": 1;1 for a CNode. It then sends a
    // separate plain "OK".
    EXPECT_EQ(s.Say({"A", "slots"}), "[2]1;1|OK");
    // Arguments are slot index, then modifier. For an existing output slot, the reply names the
    // NodeData class twice, each name ending in ';'.
    EXPECT_EQ(s.Say({"0", "A", "osi"}), "class CommandsTest::NodeData;class CommandsTest::NodeData;");
    EXPECT_EQ(s.Say({"1", "A", "osi"}), "FAILED: Output slot 1 does not exist!");
    // The global modifier has neither input nor output slots.
    EXPECT_EQ(s.Say({"$global", "slots"}), "[2]0;0|OK");
    EXPECT_EQ(s.Say({"nobody", "slots"}), "FAILED: Modifier not found");

    // Push order: input slot, complex of B, B, output slot, complex of A, A.
    EXPECT_EQ(s.Say({"0", "Complex 1", "B", "0", "Complex 0", "A", "conmods"}), "OK");
    // After the connection, B is found in Complex 0, so the two complexes were merged. B's input
    // slot is now the very object that is A's output slot.
    EXPECT_EQ(Node(s, "Complex 0", "B")->GetInputSlot(0), Node(s, "Complex 0", "A")->GetOutputSlot(0));
    // The merge leaves a complex named "__unused__" behind.
    EXPECT_NE(s.app.FindComplex(CBKString("__unused__")), nullptr);
    // The same command fails now, because "Complex 1" no longer exists after the merge.
    EXPECT_EQ(s.Say({"0", "Complex 1", "B", "0", "Complex 0", "A", "conmods"}),
              "Error connecting modifiers: Couldn't find complecis for both modifiers.");
    // Both complex names resolve, but "nobody" is not a vertex of Complex 0, so the modifier
    // lookup fails.
    EXPECT_EQ(s.Say({"0", "Complex 0", "nobody", "0", "Complex 0", "A", "conmods"}),
              "Error: Couldn't find both modifiers");
    // A wire back from B to A would close a cycle: refused, names kept.
    EXPECT_EQ(s.Say({"0", "Complex 0", "A", "0", "Complex 0", "B", "conmods"}),
              "Error connecting modifiers: the connection would make the complex cyclic!");
    // A refused connection leaves the complex where it was, under its old name.
    EXPECT_NE(s.app.FindComplex(CBKString("Complex 0")), nullptr);

    // A tree edge splits: the part below moves to the first free name.
    EXPECT_EQ(s.Say({"Complex 0", "B", "A", "delcon"}), "OK;Complex 1");
    // B now sits in the new complex "Complex 1".
    EXPECT_EQ(Node(s, "Complex 1", "B")->GetInputSlot(0), nullptr) << "the input fed by A is cleared";
    // B has left Complex 0, so the same deletion cannot find it there any more.
    EXPECT_EQ(s.Say({"Complex 0", "B", "A", "delcon"}), "Couldn't find entity 'B'");
    EXPECT_EQ(s.Say({"Complex 0", "B", "nobody", "delcon"}), "Couldn't find entity 'nobody'");
}

TEST(Commands, DeletingOneEdgeOfADiamondKeepsOneComplex)
{
    CommandSession s;
    // Each of the four modifiers must get its own "Complex N". Only the "OK;Complex " prefix is
    // checked.
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_EQ(s.Say({name, "Test\\Node", "createmodifier"}).rfind("OK;Complex ", 0), 0u);
    // A feeds B and C (one output may feed several inputs); B and C feed D
    // through its one input in turn, so D's edges stay while its slot moves.
    ASSERT_EQ(s.Say({"0", "Complex 1", "B", "0", "Complex 0", "A", "conmods"}), "OK");
    // A already sits in Complex 0 since the previous merge, and C comes from its own Complex 2.
    ASSERT_EQ(s.Say({"0", "Complex 2", "C", "0", "Complex 0", "A", "conmods"}), "OK");
    ASSERT_EQ(s.Say({"0", "Complex 3", "D", "0", "Complex 0", "B", "conmods"}), "OK");
    // D was merged into Complex 0 by the line before, so that is where it is looked up now.
    ASSERT_EQ(s.Say({"0", "Complex 0", "D", "0", "Complex 0", "C", "conmods"}), "OK");
    // With A→B gone, the four nodes stay connected through A→C→D←B, so nothing splits and no new
    // complex name is returned.
    EXPECT_EQ(s.Say({"Complex 0", "B", "A", "delcon"}), "OK");
    EXPECT_EQ(s.app.FindComplex(CBKString("Complex 0"))->GetVertexCount(), 4u);
    // Complex 1 was merged away at the first connection and was not recreated by the deletion.
    EXPECT_EQ(s.app.FindComplex(CBKString("Complex 1")), nullptr) << "no complex was left behind";
}

TEST(Commands, ParametersThroughTheSelection)
{
    CommandSession s;
    MakeTwoNodes(s);  // selects B
    // setparam pops the parameter name first, then the value, and writes it into the selected
    // entity's block.
    EXPECT_EQ(s.Say({"2.5", "Gain", "setparam"}), "OK");
    EXPECT_FLOAT_EQ(Node(s, "Complex 1", "B")->m_CGain.Get(), 2.5f);
    // Only the first three characters are compared, so any further digits in the float's text do
    // not matter.
    EXPECT_EQ(s.Say({"Gain", "getparam"}).substr(0, 3), "2.5");
    EXPECT_EQ(s.Say({"1", "Nope", "setparam"}),
              "CBKParamBlock::GetByName failed: Could not find object with name 'Nope'!");
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u) << "a failed lookup still pops both";

    // An absent entity selects nothing but keeps the previous block.
    EXPECT_EQ(s.Say({"Complex 0", "nobody", "selectentity"}), "OK");
    // The failed selection leaves no selected entity.
    EXPECT_EQ(s.app.GetSelectedEntity(), nullptr);
    // The parameter block selected earlier (B's) is still the one getparam reads.
    EXPECT_EQ(s.Say({"Gain", "getparam"}).substr(0, 3), "2.5");
    // A missing complex is reported by name, and both arguments are popped (next line).
    EXPECT_EQ(s.Say({"Complex 9", "A", "selectentity"}), "Error selecting entity: could not find complex 'Complex 9'");
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u);

    EXPECT_EQ(s.Say({"Complex 0", "A", "selectentity"}), "OK");
    EXPECT_EQ(s.Say({"7", "gain", "setparam"}), "OK") << "names in any letter case";
    EXPECT_FLOAT_EQ(Node(s, "Complex 0", "A")->m_CGain.Get(), 7.0f);
    // For an existing parameter, gvs sends exactly one reply.
    EXPECT_EQ(s.Send({"Gain", "gvs"}).size(), 1u);
    EXPECT_EQ(s.Say({"Nope", "gvs"}), "CBKParamBlock::GetByName failed: Could not find object with name 'Nope'!");
    // With a selection, the missing name is what is reported.
    EXPECT_EQ(s.Say({"getparam"}), "FAILED. Error getting parameter: not enough arguments!");
    // Compare "FAILED. Cannot get valueset" without a selection. With one, the argument count is
    // checked instead.
    EXPECT_EQ(s.Say({"gvs"}), "Error getting valueset: not enough arguments!");
}

TEST(Commands, SetParamWithoutSelectionLeavesItsArguments)
{
    CommandSession s;
    // Without a selected block, setparam fails before popping anything, so "1" and "curtl" stay on
    // the stack.
    EXPECT_EQ(s.Say({"1", "curtl", "setparam"}), "FAILED. Cannot set parameter");
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 2u);
    // The next command reads the leftovers first: "curtl" is now getparam's.
    ASSERT_EQ(s.Say({"__global__", "$global", "selectentity"}), "OK");
    // selectentity popped only the two texts pushed with it. getparam then pops the leftover
    // "curtl" and reports the global modifier's value, 0. The "1" remains.
    EXPECT_EQ(s.Say({"getparam"}), "0");
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 1u);
}

TEST(Commands, GlobalModifierSteersTimelineAndEditing)
{
    CommandSession s;
    ASSERT_EQ(s.Say({"__global__", "$global", "selectentity"}), "OK");
    // Index 1 is refused, so the current timeline stays the first one.
    EXPECT_EQ(s.Say({"1", "curtl", "setparam"}), "FAILED: Index out of bounds");
    EXPECT_EQ(s.app.GetCurrentTimeline(), s.app.GetTimeLines()[0]);
    EXPECT_FALSE(s.app.IsEditing());
    // The global modifier's "dumpfiles" parameter switches the application's editing flag on and
    // off.
    EXPECT_EQ(s.Say({"true", "dumpfiles", "setparam"}), "OK");
    EXPECT_TRUE(s.app.IsEditing());
    EXPECT_EQ(s.Say({"false", "dumpfiles", "setparam"}), "OK");
    EXPECT_FALSE(s.app.IsEditing());
}

TEST(Commands, SequencerItems)
{
    CommandSession s;
    MakeTwoNodes(s);
    CBKTimeLine* timeline = s.app.GetCurrentTimeline();
    // A negative slot count is refused, with the number quoted in the message.
    EXPECT_EQ(s.Say({"-1", "ssc"}), "Error setting slot count: -1 slots are not possible.");
    EXPECT_EQ(s.Say({"2", "ssc"}), "OK");
    ASSERT_EQ(timeline->GetSlotCount(), 2u);
    // end, start, complex, slot
    EXPECT_EQ(s.Say({"3000", "1000", "Complex 0", "1", "nsi"}), "OK");
    // The complex is looked up by name before the slot is checked.
    EXPECT_EQ(s.Say({"3000", "1000", "Complex 7", "1", "nsi"}), "FAILED: Couldn't find complex 'Complex 7'");
    // Only slots 0 and 1 exist after "2 ssc".
    EXPECT_EQ(s.Say({"3000", "1000", "Complex 0", "5", "nsi"}),
              "Error sending sequencer-item info: slot 5 does not exist!");
    // The successful nsi above put exactly one item into slot 1.
    ASSERT_EQ(timeline->GetSlot(1).m_aItems.GetSize(), 1u);
    // end, start, ignored, new slot, index, slot
    EXPECT_EQ(s.Say({"900", "500", "x", "0", "0", "1", "usi"}), "OK");
    // Popped as slot 1, index 0, new slot 0, then the ignored "x", start 500 and end 900. The item
    // moves from slot 1 to slot 0 with the interval 500..900.
    ASSERT_EQ(timeline->GetSlot(0).m_aItems.GetSize(), 1u);
    EXPECT_EQ(timeline->GetSlot(0).m_aItems[0].m_CInterval.GetStart(), 500);
    EXPECT_EQ(timeline->GetSlot(0).m_aItems[0].m_CInterval.GetEnd(), 900);
    // The source slot is checked against the slot count just as in nsi.
    EXPECT_EQ(s.Say({"900", "500", "x", "0", "0", "9", "usi"}),
              "Error updating sequencer-item info: slot 9 does not exist!");
    // esi pops the slot first (0), then the item index (3). Slot 0 holds a single item, so index 3
    // is missing.
    EXPECT_EQ(s.Say({"3", "0", "esi"}), "Error erasing sequencer-item info: item 3 does not exist in slot 0!");
    EXPECT_EQ(s.Say({"0", "0", "esi"}), "OK");
    EXPECT_EQ(timeline->GetSlot(0).m_aItems.GetSize(), 0u);

    // Merging redirects the timeline to the surviving complex.
    ASSERT_EQ(s.Say({"3000", "1000", "Complex 1", "0", "nsi"}), "OK");
    ASSERT_EQ(s.Say({"0", "Complex 1", "B", "0", "Complex 0", "A", "conmods"}), "OK");
    EXPECT_EQ(timeline->GetSlot(0).m_aItems[0].m_pComplex, s.app.FindComplex(CBKString("Complex 0")));

    // setdemolength sets the end of the current timeline's interval.
    EXPECT_EQ(s.Say({"25000", "setdemolength"}), "OK");
    EXPECT_EQ(timeline->GetInterval().GetEnd(), 25000);
    // A length of 0 is refused as well.
    EXPECT_EQ(s.Say({"0", "setdemolength"}), "FAILED: Interval's length has been set negative!");
}

TEST(Commands, KeyFramesAndControllers)
{
    CommandSession s;
    MakeTwoNodes(s);
    // Controllers also get a complex of their own. Complexes 0 and 1 are taken, so this one is
    // "Complex 2".
    ASSERT_EQ(s.Say({"K", "Lin Interpol", "createcontroller"}), "OK;Complex 2");
    // The factory exists, but it builds a modifier, so the controller check rejects it.
    EXPECT_EQ(s.Say({"K2", "Test\\Node", "createcontroller"}),
              "Error creating entity! The created entity is no controller! (Typename 'Test\\Node').");
    // An unknown type name is reported with the controller's name 'K2', not the type's.
    EXPECT_EQ(s.Say({"K2", "No Such Type", "createcontroller"}), "Error finding factory for controller 'K2'");
    // Complex of the entity, parameter, entity, complex of the controller, controller.
    EXPECT_EQ(s.Say({"Complex 0", "Nope", "A", "Complex 2", "K", "attachcontroller"}),
              "FAILED. CBKParamBlock::GetByName failed: Could not find object with name 'Nope'!");
    EXPECT_EQ(s.app.m_CArguments.GetSize(), 0u) << "the entity's complex goes at the end";
    // The controller's complex "Complex 5" does not exist.
    EXPECT_EQ(s.Say({"Complex 0", "Gain", "A", "Complex 5", "K", "attachcontroller"}),
              "FAILED. Could not attach controller: one or both complecis have not been found.");
    // Both complexes exist, but entity Z is not in Complex 0.
    EXPECT_EQ(s.Say({"Complex 0", "Gain", "Z", "Complex 2", "K", "attachcontroller"}),
              "FAILED. At least one complex vertex couldn't be found.");
    EXPECT_EQ(s.Say({"Complex 0", "Gain", "A", "Complex 2", "K", "attachcontroller"}), "OK");
    EXPECT_EQ(s.app.FindComplex(CBKString("Complex 2")), nullptr) << "the controller's complex became unused";
    // Keyframes take the attached parameter's type: value, time, complex, controller.
    EXPECT_EQ(s.Say({"1", "0", "Complex 0", "K", "ackf"}), "OK");
    // A second key: value 3 at time 1000.
    EXPECT_EQ(s.Say({"3", "1000", "Complex 0", "K", "ackf"}), "OK");
    // The complex is checked before the controller's name.
    EXPECT_EQ(s.Say({"3", "1000", "Complex 9", "K", "ackf"}), "FAILED. Couldn't find complex 'Complex 9'");
    // A is found, but it is a modifier, so the key frame is refused.
    EXPECT_EQ(s.Say({"3", "1000", "Complex 0", "A", "ackf"}), "FAILED. entity 'A' is not a controller!");
    // gckf lists "time;value" pairs, so the first key reads "0;1".
    const std::string keys = s.Say({"Complex 0", "K", "gckf"});
    EXPECT_EQ(keys.rfind("0;1", 0), 0u) << keys;
    EXPECT_NE(keys.find(";1000;3"), std::string::npos) << keys;
    // value, time, index, complex, controller
    EXPECT_EQ(s.Say({"5", "2000", "1", "Complex 0", "K", "uckf"}), "OK");
    // updckf replaced key 1 with time 2000 and value 5.
    EXPECT_NE(s.Say({"Complex 0", "K", "gckf"}).find("2000;5"), std::string::npos);
    // Only indices 0 and 1 exist. Index 7 is rejected, and so are negative ones below.
    EXPECT_EQ(s.Say({"5", "2000", "7", "Complex 0", "K", "uckf"}), "Index out of bounds");
    EXPECT_EQ(s.Say({"9", "Complex 0", "K", "dckf"}), "Index out of bounds");
    EXPECT_EQ(s.Say({"5", "2000", "-1", "Complex 0", "K", "uckf"}), "Index out of bounds");
    EXPECT_EQ(s.Say({"-1", "Complex 0", "K", "dckf"}), "Index out of bounds");
    // A missing controller is reported with this exact text, spelling included.
    EXPECT_EQ(s.Say({"9", "Complex 0", "Nope", "dckf"}), "FAILED. Couldnt find entity 'Nope' in complex 'Complex 0'");

    // step, end, start, complex, controller
    // Keys (0, 1) and (2000, 5): the line through them at 0, 500 and 1000.
    EXPECT_EQ(s.Say({"500", "1001", "0", "Complex 0", "K", "gcv"}), "1.;2.;3.;");
    EXPECT_EQ(s.Say({"500", "1001", "0", "Complex 0", "A", "gcv"}), "FAILED. entity 'A' is not a controller!");
    // From -2e9 to 2e9 at step 1 is 4e9 samples, far more than the 100000 allowed.
    EXPECT_EQ(s.Say({"1", "2000000000", "-2000000000", "Complex 0", "K", "gcv"}),
              "FAILED. More than 100000 controller values requested.");
    // A step of 0 is refused before any values are sampled.
    EXPECT_EQ(s.Say({"0", "1000", "0", "Complex 0", "K", "gcv"}), "FAILED: Sampling step must be greater than 0!");
    // A controller's edge runs from the entity to it; deleting it splits.
    EXPECT_EQ(s.Say({"Complex 0", "A", "K", "delcon"}), "OK;Complex 2");
}

TEST(Commands, DeletingAnEntityLeavesNothingPointingAtIt)
{
    CommandSession s;
    MakeTwoNodes(s);
    // The merge frees "Complex 1", so the next controller created takes that name.
    ASSERT_EQ(s.Say({"0", "Complex 1", "B", "0", "Complex 0", "A", "conmods"}), "OK");
    ASSERT_EQ(s.Say({"K", "Sine", "createcontroller"}), "OK;Complex 1");
    ASSERT_EQ(s.Say({"Complex 0", "Gain", "A", "Complex 1", "K", "attachcontroller"}), "OK");
    ASSERT_EQ(s.Say({"Complex 0", "A", "selectentity"}), "OK");
    // delen pops the entity first. An unknown name fails with this text.
    EXPECT_EQ(s.Say({"Complex 0", "nobody", "delen"}), "OnDeleteEntity Couldn't find vertex named nobody!");
    EXPECT_EQ(s.Say({"Complex 0", "A", "delen"}), "OK");
    // A was the selected entity, so its parameter block is no longer selected.
    EXPECT_EQ(s.app.GetSelectedBlock(), nullptr);
    // A complex named "__unused__" is left after the deletion.
    CBKComplex* rest = s.app.FindComplex(CBKString("__unused__"));
    ASSERT_NE(rest, nullptr);
    CNode* b = nullptr;
    // Every complex is searched, since no assertion fixes which one now holds B.
    for (CBKComplex* c : s.app.GetComplexes())
        if (CBKComplex::CVertex* v = c->FindVertex(CBKString("B")))
            b = dynamic_cast<CNode*>(v->m_Entity);
    ASSERT_NE(b, nullptr);
    // B's input, which A's output fed, is cleared rather than left pointing into A.
    EXPECT_EQ(b->GetInputSlot(0), nullptr);
    // Processing what is left touches nothing of A (the sanitizer build checks).
    const int t = 500;
    // Each remaining complex is processed at time 500.
    for (CBKComplex* c : s.app.GetComplexes())
        c->Process(&t, nullptr, false);
}

TEST(Commands, ResetKeepsOnlyTheGlobalComplex)
{
    CommandSession s;
    MakeTwoNodes(s);
    ASSERT_EQ(s.Say({"2", "ssc"}), "OK");
    ASSERT_EQ(s.Say({"3000", "1000", "Complex 0", "1", "nsi"}), "OK");
    // reset drops the modifiers and the sequencer items.
    EXPECT_EQ(s.Say({"reset"}), "OK");
    // Exactly one complex is left, named "__global__".
    ASSERT_EQ(s.app.GetComplexes().GetSize(), 1u);
    EXPECT_EQ(s.app.GetComplexes()[0]->GetName(), "__global__");
    EXPECT_EQ(s.app.GetSelectedBlock(), nullptr);
    EXPECT_EQ(s.app.GetCurrentTimeline()->GetSlot(1).m_aItems.GetSize(), 0u);
    // Numbering starts again at "Complex 0" after the reset.
    EXPECT_EQ(s.Say({"C", "Test\\Node", "createmodifier"}), "OK;Complex 0");
}

TEST(Commands, RenamesAndExport)
{
    CommandSession s;
    MakeTwoNodes(s);
    // renamecplx pops the entity first and renames the complex that holds it.
    EXPECT_EQ(s.Say({"Intro", "A", "renamecplx"}), "OK");
    // The lookup with "intro" in lower case still finds the complex named "Intro".
    EXPECT_NE(s.app.FindComplex(CBKString("intro")), nullptr);
    EXPECT_EQ(s.Say({"Intro", "nobody", "renamecplx"}), "FAILED. Couldn't find complex holding entity 'nobody'");
    // new name, complex, entity
    EXPECT_EQ(s.Say({"A2", "Intro", "A", "renameentity"}), "OK");
    // A is now called A2, so the old name is not found. The message's spelling is kept as is.
    EXPECT_EQ(s.Say({"A3", "Intro", "A", "renameentity"}), "Error reniming entity 'A': couldn't find entity.");
    EXPECT_EQ(s.Say({"true", "out.mvz", "Intro", "A2", "expsc"}), "Type error: Selected entity seems not to be a scene!");
    // For an entity that is not found, expsc replies OK and raises no type error.
    EXPECT_EQ(s.Say({"true", "out.mvz", "Intro", "nobody", "expsc"}), "OK");
    // df converts its argument to bool. "maybe" fails, while "TRUE" in capitals is accepted.
    EXPECT_EQ(s.Say({"maybe", "df"}), "FAILED: Conversion fault converting to bool!");
    EXPECT_EQ(s.Say({"TRUE", "df"}), "OK");
}

TEST(Commands, GetPluginsFramesItsEnumeration)
{
    CommandSession s;
    // The expected replies are a type-4 "(EnumStart)", the entries, a type-5 "(EnumEnd)" and a
    // final type-5 "OK".
    const std::vector<SReply> replies = s.Send({"getplugins"});
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(replies.front().type, 4);
    EXPECT_EQ(replies.front().text, "(EnumStart)");
    EXPECT_EQ(replies[replies.size() - 2].type, 5);
    EXPECT_EQ(replies[replies.size() - 2].text, "(EnumEnd)");
    EXPECT_EQ(replies.back().type, 5);
    EXPECT_EQ(replies.back().text, "OK");
    bool listed = false;
    for (const SReply& r : replies)
        listed = listed || r.text.rfind("Test\\Node;", 0) == 0;
    EXPECT_TRUE(listed);
}

TEST(Commands, ReplyOnlyCommandsDoNothingWithoutAConnection)
{
    // The session is not connected, so the application has no reply stream.
    CommandSession s(false);
    for (const char* command : {"getparam", "slots", "osi", "gcv", "gckf", "getplugins"}) {
        // A leftover argument shows whether the command popped anything.
        s.app.m_CArguments.Push(CBKString("left"));
        s.Send({command});
        // Without a reply stream, each of these commands returns without popping, so the leftover
        // stays.
        EXPECT_EQ(s.app.m_CArguments.GetSize(), 1u) << command;
        s.app.m_CArguments.Pop();
    }
}

namespace CommandsTest {
namespace {

// play, pause and st steer the demo clock and the current timeline; play is
// ignored while capturing (capture's clock runs by itself).
TEST(Commands, PlaybackSteersTheClockAndTheTimeline)
{
    CommandSession s;
    Brakko::DemoSys::CBKManualClock clock;
    // Commands now steer this manual clock instead of the music player.
    s.app.SetDemoClock(&clock);
    CBKTimeLine* timeline = s.app.GetCurrentTimeline();
    // The current timeline starts out paused.
    ASSERT_TRUE(timeline->IsPaused());

    // st pops a time in milliseconds and sets the demo clock to it.
    EXPECT_EQ(s.Say({"1234", "st"}), "OK");
    EXPECT_EQ(clock.GetTimeMs(), 1234);
    EXPECT_EQ(s.Say({"play"}), "OK");
    EXPECT_TRUE(clock.IsRunning());
    // play both starts the clock and unpauses the current timeline.
    EXPECT_FALSE(timeline->IsPaused());
    EXPECT_EQ(s.Say({"-50", "st"}), "OK");
    EXPECT_EQ(clock.GetTimeMs(), -50) << "the clock takes what it is told; the frame reads 0";
    EXPECT_EQ(s.Say({"pause"}), "OK");
    EXPECT_FALSE(clock.IsRunning());
    // pause undoes both.
    EXPECT_TRUE(timeline->IsPaused());

    s.app.m_bVideoCapture = true;
    EXPECT_EQ(s.Say({"play"}), "OK");
    // While capturing, play changes neither the clock nor the timeline.
    EXPECT_FALSE(clock.IsRunning());
    EXPECT_TRUE(timeline->IsPaused());
    s.app.m_bVideoCapture = false;
    // The local clock is destroyed before the session, so the application is pointed back at the
    // music player before that happens.
    s.app.SetDemoClock(&Brakko::Sound::CBKMusicPlayer::Instance());
}

// With an engine running, initengine leaves it alone: replacing the device
// would pull it from under the frame loop.
TEST(Commands, InitEngineKeepsARunningEngine)
{
    CommandSession s;
    // A headless engine is started at 64×48, so no display is needed.
    Brakko::GUI::SetHeadless(true);
    g_bFullScreen = false;
    g_wRenderWidth = 64;
    g_wRenderHeight = 48;
    s.app.m_bHeadless = true;
    s.app.StartEngine(false);
    molvar::Engine* engine = s.app.GetEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(s.Say({"initengine"}), "OK");
    // initengine replies OK and keeps the same engine pointer.
    EXPECT_EQ(s.app.GetEngine(), engine);
}

}  // namespace
}  // namespace CommandsTest
