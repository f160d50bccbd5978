// 10,000 entities connected into trees, split and merged at random, then
// cleaned up; every complex touched stays sane throughout.
#include <random>
#include <unordered_map>

#include "GraphFixture.h"

namespace DemoSysTest {
namespace {

TEST_F(GraphTest, RandomConnectsAndSplitsKeepEveryComplexSane)
{
    constexpr int kEntities = 10000;
    constexpr int kOperations = 8000;
    // The fixed seed makes every run perform the same sequence of operations.
    std::mt19937 random(20261214);
    std::vector<IEntity*> entities;
    // Maps each entity to the complex that currently holds it; it must be refreshed after every
    // merge or split.
    std::unordered_map<IEntity*, CBKComplex*> home;
    for (int i = 0; i < kEntities; ++i) {
        // Each entity starts alone in a new complex, returned through the out-parameter.
        CBKComplex* complex = nullptr;
        IEntity* entity =
            host.CreateEntity("Test\\Modifier", CBKString("E%d", i), EEntityKind::eModifier, &complex);
        ASSERT_NE(entity, nullptr);
        entities.push_back(entity);
        home[entity] = complex;
    }
    // Points every vertex of the given complex back at that complex.
    auto rehome = [&](CBKComplex* complex) {
        for (auto* vertex : complex->GetVertices()) home[vertex->m_Entity] = complex;
    };
    auto pick = [&]() { return entities[std::uniform_int_distribution<size_t>(0, entities.size() - 1)(random)]; };

    int merges = 0, splits = 0;
    for (int op = 0; op < kOperations; ++op) {
        IEntity* a = pick();
        CBKComplex* complexA = home[a];
        // About 70% of operations try a merge and the rest try a split.
        if (random() % 10 < 7) {
            IEntity* b = pick();
            CBKComplex* complexB = home[b];
            if (complexA == complexB) continue;  // trees join only across complexes
            ASSERT_TRUE(complexA->ConnectModifiers(complexA->CBKDAG::FindVertex(a), 0,
                                                   complexB->CBKDAG::FindVertex(b), 0));
            // Connecting moves all of B's vertices into A, leaving B empty.
            ASSERT_EQ(complexB->GetVertexCount(), 0u);
            complexB->SetName("__unused__");
            rehome(complexA);
            ++merges;
            ASSERT_EQ(complexA->SanityCheck(), 0) << "after merge " << op;
        } else {
            // A complex with no edges has nothing to split.
            if (complexA->GetEdgeCount() == 0) continue;
            auto* edge = complexA->GetEdges()[random() % complexA->GetEdgeCount()];
            auto* consumer = static_cast<IModifier*>(edge->m_pTo->m_Entity);
            // Clears the consumer's input only if it is still wired to this producer's output.
            if (consumer->GetInputSlot(0) == static_cast<IModifier*>(edge->m_pFrom->m_Entity)->GetOutputSlot(0))
                consumer->ClearInputSlot(0);
            CBKComplex* fresh = host.NewComplex();
            // False means the edge's removal split the complex, with the detached part moved into
            // fresh.
            ASSERT_FALSE(complexA->DeleteConnection(edge, *fresh));  // a tree edge always splits
            rehome(fresh);
            ++splits;
            ASSERT_EQ(complexA->SanityCheck(), 0) << "after split " << op;
            ASSERT_EQ(fresh->SanityCheck(), 0) << "after split " << op;
        }
    }
    EXPECT_GT(merges, 500);
    EXPECT_GT(splits, 500);

    size_t vertices = 0;
    for (CBKComplex* complex : host.GetComplexes()) {
        EXPECT_EQ(complex->SanityCheck(), 0);
        // The evaluation order must list every vertex exactly once per complex.
        EXPECT_EQ(complex->GetEvaluationOrder().GetSize(), complex->GetVertexCount());
        vertices += complex->GetVertexCount();
    }
    // Merges and splits move entities but never lose or duplicate one.
    EXPECT_EQ(vertices, static_cast<size_t>(kEntities));
    host.DestroyComplexes();  // releases every entity; the sanitizer build checks for leaks
    EXPECT_TRUE(host.GetComplexes().IsEmpty());
}

}  // namespace
}  // namespace DemoSysTest
