// Complexes: evaluation order, cycles, merges, splits, sanity check, process
// pass, connection errors, clean-up and controller sampling.
#include "GraphFixture.h"
#include "bkcode/common/BKException.h"

namespace DemoSysTest {
namespace {

using Brakko::Data::Exceptions::CBKException;

TEST_F(GraphTest, ChainAndControllersAreEvaluatedConsumersFirst)
{
    IEntity* a = Make("A");
    IEntity* b = Make("B");
    IEntity* c = Make("C");
    ASSERT_TRUE(Connect(a, b));
    ASSERT_TRUE(Connect(b, c));
    CBKComplex* chain = ComplexOf(a);
    // Each Connect(x, y) places y ahead of x in the order, so the chain A, B, C comes out
    // reversed.
    EXPECT_EQ(Order(*chain), "C,B,A");
    const int time = 7;
    chain->Process(&time, nullptr, false);
    // The pass runs the entities in exactly the order the complex reports.
    EXPECT_EQ(JoinProcessed(), "C,B,A");

    // E animated by K, whose slope is animated by K2: K2 then K then E.
    IEntity* e = Make("E");
    IEntity* k = MakeController("K");
    IEntity* k2 = MakeController("K2");
    // Attaching K to E's "Value" puts K into E's complex, ordered before E.
    ASSERT_TRUE(Attach(k, e, "Value"));
    EXPECT_EQ(Order(*ComplexOf(e)), "K,E");
    ASSERT_TRUE(Attach(k2, k, "Slope"));
    CBKComplex* animated = ComplexOf(e);
    EXPECT_EQ(Order(*animated), "K2,K,E");
    // Attaching K2 to K pulls K2 into the complex that already holds K and E.
    EXPECT_EQ(ComplexOf(k2), animated);
    Processed().clear();
    const int now = 40;
    animated->Process(&now, nullptr, false);
    EXPECT_EQ(JoinProcessed(), "K2,K,E");
    // K read the slope K2 wrote in the same pass: 40 * 40.
    EXPECT_FLOAT_EQ(static_cast<TestModifier*>(e)->m_CValue.Get(), 1600.0f);
    // A sanity check returns 0 when it finds no fault.
    EXPECT_EQ(animated->SanityCheck(), 0);
}

TEST_F(GraphTest, CyclicConnectionIsRefusedAndLogged)
{
    IEntity* a = Make("A");
    IEntity* b = Make("B");
    ASSERT_TRUE(Connect(a, b));
    // Only error-level log text written from here on is captured, so the refused Connect's message
    // is the whole text.
    LogCapture errors(CBKLog::eError);
    EXPECT_FALSE(Connect(b, a));
    EXPECT_EQ(errors.text(), "AddEdge failed: DAG would be cyclic otherwise.\r\n");
    CBKComplex* complex = ComplexOf(a);
    // The refused edge is not added: the one edge from A to B is all there is.
    EXPECT_EQ(complex->GetEdgeCount(), 1u);
    EXPECT_EQ(Order(*complex), "B,A");
    // The slot stays connected; only the edge is missing.
    EXPECT_EQ(static_cast<IModifier*>(a)->GetInputSlot(0), static_cast<IModifier*>(b)->GetOutputSlot(0));
    EXPECT_EQ(complex->SanityCheck(), 0);
}

TEST_F(GraphTest, DiamondStaysOneComplexWhenAnEdgeGoes)
{
    IEntity* a = Make("A");
    IEntity* b = Make("B");
    IEntity* c = Make("C");
    IEntity* d = Make("D");
    ASSERT_TRUE(Connect(a, b));
    ASSERT_TRUE(Connect(a, c));
    ASSERT_TRUE(Connect(b, d));
    ASSERT_TRUE(Connect(c, d));
    CBKComplex* diamond = ComplexOf(a);
    // D feeds both B and C, so it comes first; A, which uses both, comes last.
    EXPECT_EQ(Order(*diamond), "D,B,C,A");
    LogCapture debug(CBKLog::eDebug);
    // The complex that would take a split-off part; it stays empty here because D is still reached
    // through C.
    CBKComplex* spare = host.NewComplex();
    // Returns true when the graph remains one piece, so nothing moves into `spare`.
    EXPECT_TRUE(diamond->DeleteConnection(diamond->FindEdge(VertexOf(b), VertexOf(d)), *spare));
    EXPECT_NE(debug.text().find("About to delete connection from 'B' to 'D'."), std::string::npos);
    EXPECT_NE(debug.text().find("Deleted connection to end-entity 'D' ["), std::string::npos);
    EXPECT_NE(debug.text().find("]. Still one DAG.\r\n"), std::string::npos);
    EXPECT_EQ(diamond->GetVertexCount(), 4u);
    EXPECT_EQ(spare->GetVertexCount(), 0u);
    // The order is rebuilt without the B to D edge, so B may now come before D.
    EXPECT_EQ(Order(*diamond), "B,D,C,A");
    EXPECT_EQ(diamond->SanityCheck(), 0);
}

TEST_F(GraphTest, TreeEdgeSplitsIntoTheFirstFreeComplexName)
{
    IEntity* a = Make("A");
    IEntity* b = Make("B");
    IEntity* c = Make("C");
    // B's own complex, taken before the connections merge it into A's complex and leave it empty.
    CBKComplex* emptied = ComplexOf(b);
    ASSERT_TRUE(Connect(a, b));
    ASSERT_TRUE(Connect(b, c));
    EXPECT_EQ(emptied->GetVertexCount(), 0u);
    emptied->SetName("__unused__");  // what the command layer does after a merge
    CBKComplex* tree = ComplexOf(a);

    LogCapture debug(CBKLog::eDebug);
    // A fresh complex for the part that splits off; the debug log below names it "Complex 1" as
    // well.
    CBKComplex* split = host.NewComplex();
    EXPECT_EQ(std::string(split->GetName().c_str()), "Complex 1");
    // Returns false because removing A to B leaves two pieces; B and C move into `split` together
    // with their edge.
    EXPECT_FALSE(tree->DeleteConnection(tree->FindEdge(VertexOf(a), VertexOf(b)), *split));
    EXPECT_NE(debug.text().find("Deleted connection from 'A' to entity 'B'. Created new complex 'Complex 1'.\r\n"
                                "Modifier B moved to new dag\r\n"),
              std::string::npos);
    EXPECT_EQ(Order(*tree), "A");
    EXPECT_EQ(Order(*split), "C,B");
    EXPECT_EQ(ComplexOf(b), split);
    EXPECT_EQ(ComplexOf(c), split);
    EXPECT_EQ(split->GetEdgeCount(), 1u);
    // Both complexes pass the sanity check after the split.
    EXPECT_EQ(tree->SanityCheck() + split->SanityCheck(), 0);
}

TEST_F(GraphTest, MergeKeepsEntitiesApartEvenWithEqualNames)
{
    IEntity* first = Make("Twin");
    // Equal names on purpose: the merge must tell the two entities apart by identity, not by name.
    IEntity* second = Make("Twin");
    CBKComplex* target = ComplexOf(first);
    CBKComplex* source = ComplexOf(second);
    ASSERT_NE(target, source);
    ASSERT_TRUE(Connect(first, second));
    // Connecting merges the second complex into the first and leaves it with no vertices.
    EXPECT_EQ(source->GetVertexCount(), 0u);
    ASSERT_EQ(target->GetEdgeCount(), 1u);
    // The edge runs from the first Twin to the second, and the second is evaluated first.
    EXPECT_EQ(target->GetEdges()[0]->m_pFrom->m_Entity, first);
    EXPECT_EQ(target->GetEdges()[0]->m_pTo->m_Entity, second);
    EXPECT_EQ(target->GetEvaluationOrder()[0]->m_Entity, second);
    EXPECT_EQ(target->SanityCheck(), 0);
}

TEST_F(GraphTest, ConnectionErrorsNameTheProblem)
{
    IEntity* a = Make("A");
    IEntity* b = Make("B");
    IEntity* k = MakeController("K");
    // Clearing output slot 0 provokes the "is empty" error.
    class NoOutput : public TestModifier {
    public:
        NoOutput() { m_COutput[0] = nullptr; }
    };
    auto* empty = new NoOutput();
    empty->SetName("Empty");
    // Created with new rather than through the fixture, so it is added to A's complex by hand.
    ComplexOf(a)->AddVertex(empty);

    struct Case {
        IEntity* from;
        size_t output;
        IEntity* to;
        size_t input;
        const char* message;
    };
    const Case cases[] = {
        {k, 0, b, 0, "Entities K and B have to be both modifier!"},
        {a, 0, k, 0, "Entities A and K have to be both modifier!"},
        {a, 1, b, 0, "Output slot 1 does not exist!"},
        {a, 0, b, 2, "Input slot 2 does not exist!"},
        {empty, 0, b, 0, "OutputSlot 0 of modifier Empty is empty!"},
        // Slot 1 takes textures: a mesh is refused even though slot 0 takes meshes.
        {a, 0, b, 1, "Input Slot 1 of modifier B does not allow inputtype class DemoSysTest::Mesh"},
    };
    // Every case must throw with exactly its message; ADD_FAILURE reports a case that returned
    // instead.
    for (const Case& c : cases) {
        try {
            ComplexOf(c.from)->ConnectModifiers(VertexOf(c.from), c.output, VertexOf(c.to), c.input);
            ADD_FAILURE() << c.message;
        } catch (const CBKException& e) {
            EXPECT_STREQ(e.GetMessage(), c.message);
        }
    }
    // A vertex of another complex is refused before anything changes.
    EXPECT_THROW(ComplexOf(b)->ConnectModifiers(VertexOf(a), 0, VertexOf(b), 0), CBKException);
    // None of the refused calls left a slot filled or merged the two complexes.
    EXPECT_EQ(static_cast<IModifier*>(b)->GetInputSlot(0), nullptr);
    EXPECT_EQ(static_cast<IModifier*>(b)->GetInputSlot(1), nullptr);
    EXPECT_NE(ComplexOf(a), ComplexOf(b));
    // The test created this modifier, so it removes the vertex and deletes it itself.
    ComplexOf(a)->RemoveVertex(VertexOf(empty));
    delete empty;
}

TEST_F(GraphTest, ProcessPassHonoursSkipAndModifiersOnly)
{
    IEntity* e = Make("E");
    IEntity* k = MakeController("K");
    ASSERT_TRUE(Attach(k, e, "Value"));
    CBKComplex* complex = ComplexOf(e);
    int extra = 0;
    const int time = 5;
    // With the third argument true, only the modifier E runs, yet K also receives &extra as its
    // render context.
    complex->Process(&time, &extra, true);
    EXPECT_EQ(JoinProcessed(), "E");
    EXPECT_EQ(static_cast<TestModifier*>(e)->m_iLastTime, 5);
    EXPECT_EQ(e->GetRenderContext(), &extra);
    EXPECT_EQ(k->GetRenderContext(), &extra);  // set even where Process is skipped

    Processed().clear();
    // With E skipped only K runs, and E's render context is still set, here to nullptr.
    e->SetSkip(true);
    complex->Process(&time, nullptr, false);
    EXPECT_EQ(JoinProcessed(), "K");
    EXPECT_EQ(e->GetRenderContext(), nullptr);
}

// Exposes protected members so the test can break a complex's invariants on purpose.
class CorruptibleComplex : public CBKComplex {
public:
    using CBKComplex::CBKComplex;
    void DropOutgoing(CVertex* vertex) { vertex->m_aOutgoing.RemoveAll(); }
    void DropOrder()
    {
        // Builds the order first, so it exists before it is emptied and its size no longer matches
        // the vertex count.
        GetEvaluationOrder();
        m_aOrder.RemoveAll();
    }
};

TEST(ComplexSanity, ReportsBrokenGraphsToTheDebugLog)
{
    TestModifier x, y, z;
    x.SetName("X");
    y.SetName("Y");
    z.SetName("Z");
    {
        CorruptibleComplex good("Good");
        auto* vx = good.AddVertex(&x);
        auto* vy = good.AddVertex(&y);
        ASSERT_TRUE(good.AddEdge(vx, vy));
        LogCapture debug(CBKLog::eDebug);
        EXPECT_EQ(good.SanityCheck(), 0);
        EXPECT_EQ(debug.text(), "");

        // Doubled edges: still acyclic, but no longer a tree.
        auto* vz = good.AddVertex(&z);
        // A second X to Y edge makes 4 edges over 3 vertices, which the check counts as one fault.
        ASSERT_TRUE(good.AddEdge(vx, vy));
        ASSERT_TRUE(good.AddEdge(vx, vz));
        ASSERT_TRUE(good.AddEdge(vy, vz));
        EXPECT_EQ(good.SanityCheck(), 1);
        EXPECT_EQ(debug.text(),
                  "[BKComplex Sanity check] Complex 'Good'\r\n"
                  "DAG has more edges than vertices!\r\n"
                  "[Sanity check dump]\r\nX\r\nY\r\nZ\r\n[End of Sanity Check dump]\r\n");
    }
    {
        CorruptibleComplex broken("Broken");
        auto* vx = broken.AddVertex(&x);
        auto* vy = broken.AddVertex(&y);
        ASSERT_TRUE(broken.AddEdge(vx, vy));
        // X keeps its edge in the complex but loses its outgoing list, and the order is emptied:
        // two faults, so the check returns 2.
        broken.DropOutgoing(vx);
        broken.DropOrder();
        LogCapture debug(CBKLog::eDebug);
        EXPECT_EQ(broken.SanityCheck(), 2);
        EXPECT_EQ(debug.text(),
                  "[BKComplex Sanity check] Complex 'Broken'\r\n"
                  "\tStartvertex 'X' has outdegree of zero!\r\n"
                  "DFSArray's size is not the size of vertices in the DAG!\r\n"
                  "[Sanity check dump]\r\nX\r\nY\r\n[End of Sanity Check dump]\r\n");
    }
}

// Deletes its entities, but complains about some of them.
class ComplainingFactory : public CBKEntitityFactory<TestModifier> {
public:
    // The entity is deleted before any throw, so it is freed whether or not an error follows.
    void DestroyEntity(IEntity* entity) override
    {
        std::string name = entity->GetName()->c_str();
        delete entity;
        if (name == "bad") throw CBKException("boom");
        // A non-exception throw, which the clean-up reports as an unknown error.
        if (name == "worse") throw 42;
    }
};

TEST(ComplexCleanUp, DestructionErrorsAreLoggedAndDoNotStopIt)
{
    ComplainingFactory factory;
    CBKComplex complex("C");
    for (const char* name : {"bad", "worse", "fine"}) {
        IEntity* entity = factory.CreateEntity();
        entity->SetName(name);
        complex.AddVertex(entity);
    }
    LogCapture errors(CBKLog::eError);
    // CleanUp logs each failure and carries on, so every vertex is still removed.
    complex.CleanUp();
    EXPECT_NE(errors.text().find("Error while destroying entity bad:boom\r\n"), std::string::npos);
    EXPECT_NE(errors.text().find("Unknown error while destroying entity worse\r\n"), std::string::npos);
    EXPECT_EQ(complex.GetVertexCount(), 0u);
}

TEST_F(GraphTest, ControllerSamplingRunsTheAnimatingControllersFirst)
{
    IEntity* e = Make("E");
    IEntity* k = MakeController("K");
    ASSERT_TRUE(Attach(k, e, "Value"));
    CBKComplex* complex = ComplexOf(e);
    // Samples from 0 up to but not including 1000 in steps of 250: 0, 250, 500 and 750. An equal
    // start and end give an empty text.
    EXPECT_EQ(std::string(complex->SampleController(VertexOf(k), 0, 1000, 250).c_str()), "0.;250.;500.;750.;");
    EXPECT_EQ(std::string(complex->SampleController(VertexOf(k), 0, 0, 250).c_str()), "");
    // A step of zero or less is refused with an exception.
    EXPECT_THROW(complex->SampleController(VertexOf(k), 0, 1000, 0), CBKException);
    EXPECT_THROW(complex->SampleController(VertexOf(k), 0, 1000, -5), CBKException);

    IEntity* k2 = MakeController("K2");
    ASSERT_TRUE(Attach(k2, k, "Slope"));
    Processed().clear();
    // K2 runs before K at each sample, so K uses the slope of the same time: 10 * 10 = 100.
    EXPECT_EQ(std::string(complex->SampleController(VertexOf(k), 10, 11, 1).c_str()), "100.;");
    EXPECT_EQ(JoinProcessed(), "K2,K");
}

TEST_F(GraphTest, KeyFrameLookupErrors)
{
    IEntity* k = MakeController("Keyed");
    // Created by class name as a controller that is not keyframable, for the last error case.
    IEntity* plain = host.CreateEntity("class DemoSysTest::PlainController", "Plain", EEntityKind::eController);
    ASSERT_NE(plain, nullptr);
    Make("Mod");
    std::string keyedComplex = ComplexOf(k)->GetName().c_str();
    std::string plainComplex = ComplexOf(plain)->GetName().c_str();
    struct Case {
        std::string complex, entity, error;
    };
    // "complex 2" and "mod" differ only in case from the real names, yet the lookup gets as far as
    // the controller check.
    const Case cases[] = {
        {"Nowhere", "Keyed", "FAILED. Couldn't find complex 'Nowhere'"},
        {keyedComplex, "Missing", "FAILED. Couldnt find entity 'Missing' in complex '" + keyedComplex + "'"},
        {"complex 2", "mod", "FAILED. entity 'mod' is not a controller!"},
        {plainComplex, "Plain", "FAILED: Entity 'Plain' is not keyframable!"},
    };
    for (const Case& c : cases) {
        CBKString error;
        // Each failure returns nullptr and leaves its reason in `error`.
        EXPECT_EQ(host.FindKeyFrameable(c.complex.c_str(), c.entity.c_str(), error), nullptr);
        EXPECT_EQ(std::string(error.c_str()), c.error);
    }
    CBKString error;
    // Entity names match without regard to case: "KEYED" finds Keyed.
    EXPECT_EQ(host.FindKeyFrameable(keyedComplex.c_str(), "KEYED", error), static_cast<TestController*>(k));
}

}  // namespace
}  // namespace DemoSysTest
