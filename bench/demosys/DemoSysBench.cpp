// The demo graph's per-frame and per-command costs: the process pass of one
// complex, the evaluation order, and connecting/splitting large complexes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"

namespace {

using namespace Brakko::DemoSys;

// Builds complexes of trivial modifiers and ramp controllers and times one Process pass, a freshly
// computed evaluation order, and a connect followed by deleting that connection between two
// complexes. BuildTree creates entities through the two global factories and wires them with
// ConnectModifiers and AttachController. Every benchmark builds its graphs before timing and calls
// CleanUp on each complex at the end.
struct Payload {
    int value = 0;
};

// A modifier whose work is one addition, so the pass's own cost shows.
class CountingModifier : public CBKModifier<CountingModifier>, public CBKAnimatable {
public:
    explicit CountingModifier(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddInputSlot<Payload>();
        m_COutput.Add(&m_COut);
        AddParam(&m_CGain, "Gain");
    }
    IAnimatable* GetAnimatable() override { return this; }
    // Adds the time and the current Gain to the payload; Gain may be written by a RampController
    // attached in BuildTree.
    void Process(const int* time) override { m_payload.value += *time + static_cast<int>(m_CGain.Get()); }

    Payload m_payload;
    CBKModifierData<Payload> m_COut{&m_payload};
    Brakko::Data::CBKFloat m_CGain;
};

class RampController : public CBKController<RampController> {
public:
    explicit RampController(IEntityFactory* factory) : CBKController(factory)
    {
        m_aSupportedTypes.Add(Brakko::Data::CBKType<Brakko::Data::CBKFloat>::Instance());
    }
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int* time) override
    {
        // The time is scaled by 0.001, so time 1500 writes 1.5f. Nothing is written while no
        // writer has been selected.
        if (m_fnWrite) m_fnWrite(m_pParam, static_cast<float>(*time) * 0.001f);
    }

protected:
    void OnAttach(Brakko::Data::IObject*) override
    {
        // The writer is chosen once per attach from the parameter and the float-only supported
        // types, so Process does no type check per frame.
        m_fnWrite = BKSelectNumericWriter(m_pParam, m_aSupportedTypes);
    }

private:
    BKValueWriter m_fnWrite = nullptr;
};

CBKEntitityFactory<CountingModifier> g_modifiers;
CBKEntitityFactory<RampController> g_controllers;

// A tree of n entities: modifiers feeding each other (each consumer has one
// producer), every fourth modifier animated by a controller.
void BuildTree(CBKComplex& complex, int n)
{
    std::vector<CBKComplex::CVertex*> modifiers;
    for (int i = 0; i < n; ++i) {
        // Every fifth entity (i = 4, 9, 14, ...) is a controller; i = 0 to 3 are always modifiers,
        // so a controller always has a modifier to animate.
        const bool controller = i % 5 == 4 && !modifiers.empty();
        IEntity* entity = controller ? g_controllers.CreateEntity() : g_modifiers.CreateEntity();
        entity->SetName(Brakko::Data::CBKString("E%d", i));
        CBKComplex::CVertex* vertex = complex.AddVertex(entity);
        if (controller) {
            // The controller animates Gain on the modifier added just before it.
            CBKComplex::CVertex* animated = modifiers[modifiers.size() - 1];
            auto* target = static_cast<CountingModifier*>(animated->m_Entity);
            complex.AttachController(vertex, animated, target->GetParamByName("Gain"));
        } else {
            if (!modifiers.empty())
                complex.ConnectModifiers(modifiers[(modifiers.size() - 1) / 2], 0, vertex, 0);
            modifiers.push_back(vertex);
        }
    }
}

void BM_ProcessPass(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CBKComplex complex("Bench");
    BuildTree(complex, n);
    // Called once before timing, so any work of building the order happens before the first timed
    // pass.
    complex.GetEvaluationOrder();
    int time = 0;
    for (auto _ : state) {
        complex.Process(&time, nullptr, false);
        ++time;
    }
    state.SetItemsProcessed(state.iterations() * n);  // items: entities processed
    complex.CleanUp();
}
BENCHMARK(BM_ProcessPass)->Arg(300)->Arg(1000);

void BM_EvaluationOrder(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CBKComplex complex("Bench");
    BuildTree(complex, n);
    for (auto _ : state) {
        // Recomputed every iteration; the read that follows keeps the result alive.
        complex.ComputeEvaluationOrder();
        benchmark::DoNotOptimize(complex.GetEvaluationOrder().GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
    complex.CleanUp();
}
BENCHMARK(BM_EvaluationOrder)->Arg(300)->Arg(1000);

// Two trees of n/2 entities each: connect (merging the second into the
// first), then delete that connection (splitting it out again).
void BM_ConnectAndSplit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CBKComplex first("First"), second("Second");
    BuildTree(first, n / 2);
    BuildTree(second, n / 2);
    // Vertex 0 of each tree holds E0, its root modifier. The entities, not the vertices, are kept,
    // because the vertices are looked up again in every iteration.
    IEntity* producer = first.GetVertices()[0]->m_Entity;
    IEntity* consumer = second.GetVertices()[0]->m_Entity;
    for (auto _ : state) {
        CBKComplex::CVertex* from = first.FindVertex(producer);
        CBKComplex::CVertex* to = second.FindVertex(consumer);
        if (!first.ConnectModifiers(from, 0, to, 0)) state.SkipWithError("connect failed");
        // After the connect, the consumer is looked up in first, where the merge placed it.
        CBKComplex::CEdge* edge = first.FindEdge(first.FindVertex(producer), first.FindVertex(consumer));
        if (first.DeleteConnection(edge, second)) state.SkipWithError("no split");
        // The per-command work that follows: fresh evaluation orders.
        benchmark::DoNotOptimize(first.GetEvaluationOrder().GetSize() + second.GetEvaluationOrder().GetSize());
    }
    first.CleanUp();
    second.CleanUp();
}
BENCHMARK(BM_ConnectAndSplit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
