// Commands per second from a script: compiled messages through the real
// listener, command map and handlers of a player object, no device and no
// reply stream, as -i FILE runs them before the first frame. The mix is the
// editor's bread and butter (create, wire, set, animate); the per-command
// variants run one kind after a set-up that is not timed.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "bench/commands/BenchPlayer.h"

using namespace CommandsBench;

namespace {

// A script's replies when run connected; empty when each was a success.
std::string FirstFailure(const std::string& setup, const std::string& timed)
{
    CBenchPlayer player;
    CommandsTest::CStringOutput replies;
    player.App().m_pReply = &replies;
    player.RunScript(setup + timed);
    player.App().m_pReply = nullptr;
    for (const CommandsTest::SReply& reply : CommandsTest::ParseReplies(replies.m_CText))
        if (reply.text != "OK" && reply.text.rfind("OK;", 0) != 0)
            return reply.text;
    return {};
}

// Runs `setup` untimed and `timed` timed on a fresh player per iteration.
void RunTimed(benchmark::State& state, const std::string& setup, const std::string& timed, int commands)
{
    const std::string failure = FirstFailure(setup, timed);
    if (!failure.empty()) {
        state.SkipWithError(("the script fails: " + failure).c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<CBenchPlayer>();
        if (!setup.empty())
            player->RunScript(setup);
        state.ResumeTiming();
        player->RunScript(timed);
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * commands);
    state.counters["commands"] = commands;
}

// The mix: whole effect chains (35 commands each) in a fresh player.
void BM_ScriptMix(benchmark::State& state)
{
    CScriptWriter script;
    for (int chain = 0; chain < state.range(0); ++chain)
        WriteChain(script, chain);
    std::string timed;
    const int commands = script.TakeSection(timed);
    RunTimed(state, {}, timed, commands);
}
BENCHMARK(BM_ScriptMix)->Arg(25)->Arg(100)->Arg(400)->Arg(2500)->Unit(benchmark::kMillisecond);

// One kind of command: `build` writes the set-up, then the timed section.
void RunKind(benchmark::State& state, const std::function<void(CScriptWriter&, std::string&)>& build)
{
    CScriptWriter script;
    std::string setup;
    build(script, setup);
    std::string timed;
    const int commands = script.TakeSection(timed);
    RunTimed(state, setup, timed, commands);
}

// Count of entities per variant: about what the mix of 100 chains makes.
constexpr int kKindCount = 300;

void BM_CreateModifier(benchmark::State& state)
{
    RunKind(state, [](CScriptWriter& script, std::string&) {
        for (int i = 0; i < kKindCount; ++i)
            script.Create("createmodifier", "Effect" + std::to_string(i), kNodeType);
    });
}
BENCHMARK(BM_CreateModifier)->Unit(benchmark::kMillisecond);

void BM_ConnectModifiers(benchmark::State& state)
{
    RunKind(state, [](CScriptWriter& script, std::string& setup) {
        std::vector<std::string> complexes;
        for (int i = 0; i < 2 * kKindCount; ++i)
            complexes.push_back(script.Create("createmodifier", "Effect" + std::to_string(i), kNodeType));
        script.TakeSection(setup);
        for (int i = 0; i < kKindCount; ++i)
            script.Connect(complexes[2 * i], "Effect" + std::to_string(2 * i), complexes[2 * i + 1],
                           "Effect" + std::to_string(2 * i + 1));
    });
}
BENCHMARK(BM_ConnectModifiers)->Unit(benchmark::kMillisecond);

void BM_SelectEntity(benchmark::State& state)
{
    RunKind(state, [](CScriptWriter& script, std::string& setup) {
        std::vector<std::string> complexes;
        for (int i = 0; i < kKindCount; ++i)
            complexes.push_back(script.Create("createmodifier", "Effect" + std::to_string(i), kNodeType));
        script.TakeSection(setup);
        // A stride through the list, so lookups do not always hit its start.
        for (int i = 0; i < kKindCount; ++i) {
            const int which = (i * 7) % kKindCount;
            script.Add("selectentity", {complexes[which], "Effect" + std::to_string(which)});
        }
    });
}
BENCHMARK(BM_SelectEntity)->Unit(benchmark::kMillisecond);

void BM_SetParam(benchmark::State& state)
{
    RunKind(state, [](CScriptWriter& script, std::string& setup) {
        script.Create("createmodifier", "Effect", kNodeType);  // selects it
        script.TakeSection(setup);
        for (int i = 0; i < 10 * kKindCount; ++i)
            script.Add("setparam", {std::to_string(i * 0.125), kParamNames[i % kParamNames.size()]});
    });
}
BENCHMARK(BM_SetParam)->Unit(benchmark::kMillisecond);

// Keyframes in time order, 64 per controller, as an editor's timeline adds them.
void BM_AddKeyFrame(benchmark::State& state)
{
    RunKind(state, [](CScriptWriter& script, std::string& setup) {
        constexpr int kControllers = kKindCount / 16;
        std::vector<std::string> complexes;
        for (int c = 0; c < kControllers; ++c) {
            const std::string id = std::to_string(c);
            const std::string complex = script.Create("createmodifier", "Effect" + id, kNodeType);
            const std::string controllerComplex = script.Create("createcontroller", "Pulse" + id, "Lin Interpol");
            script.Attach(complex, "Gain", "Effect" + id, controllerComplex, "Pulse" + id);
            complexes.push_back(complex);
        }
        script.TakeSection(setup);
        for (int k = 0; k < 64; ++k)
            for (int c = 0; c < kControllers; ++c)
                script.Add("ackf", {std::to_string(k % 10 * 0.1), std::to_string(k * 125), complexes[c],
                                    "Pulse" + std::to_string(c)});
    });
}
BENCHMARK(BM_AddKeyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
