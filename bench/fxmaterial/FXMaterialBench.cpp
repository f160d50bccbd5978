// The FX material's binding per draw: ApplyParameters over 20 exposed float4
// parameters, SetTransforms feeding WORLDVIEWPROJECTION, WORLD and
// WORLDINVERSETRANSPOSE, then CommitChanges; against the effect
// framework's own 20 SetVector + CommitChanges (bench_fx). No device: the
// effect compiles and reflects, and its states go to a manager that drops
// them, so the figure is the binding's own cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/fx/FXMaterial.h"
#include "io/BKStreamDispatcher.h"
#include "platform/rar/RarWriter.h"

namespace {

namespace gfx = fendrel::gfx;

// Packs a generated effect into an in-memory archive, points the stream dispatcher at it, loads it
// as an FXMaterial, and times ApplyParameters, SetTransforms and CommitChanges per iteration
// inside an open pass. BindingEffect supplies the source, and NoStates discards every state and
// constant that the effect applies. At the end the dispatcher is switched back to the file system.
class NoStates : public fendrel::fx::StateManager {
public:
    void SetRenderState(uint32_t, uint32_t) override {}
    void SetSamplerState(uint32_t, uint32_t, uint32_t) override {}
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    void SetTexture(uint32_t, gfx::BaseTexture*) override {}
    void SetVertexShader(gfx::VertexShader*) override {}
    void SetPixelShader(gfx::PixelShader*) override {}
    void SetVertexShaderConstantF(uint32_t, const float* d, uint32_t) override { benchmark::DoNotOptimize(d); }
    void SetPixelShaderConstantF(uint32_t, const float* d, uint32_t) override { benchmark::DoNotOptimize(d); }
};

// Three matrices are bound by semantic, and p0 to p19 are summed by the pixel program; the vertex
// program uses all three matrices, so each is referenced.
std::string BindingEffect()
{
    std::string source =
        "float4x4 wvp : WORLDVIEWPROJECTION; float4x4 world : WORLD; float4x4 wit : "
        "WORLDINVERSETRANSPOSE;\n";
    std::string sum = "float4 r = 0;";
    for (int i = 0; i < 20; ++i) {
        source += "float4 p" + std::to_string(i) + ";\n";
        sum += " r += p" + std::to_string(i) + ";";
    }
    source +=
        "float4 vs(float3 p : POSITION, float3 n : NORMAL) : POSITION { return mul(float4(p, 1), wvp) + "
        "mul(float4(p, 1), world) + mul(float4(n, 0), wit); }\n"
        "float4 ps() : COLOR { " +
        sum +
        " return r; }\n"
        "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }\n";
    return source;
}

void BM_FXMaterialBindingPerDraw(benchmark::State& state)
{
    const std::string source = BindingEffect();
    std::vector<uint8_t> archive;
    std::string error;
    // Stored under the name binding.fx, which is the name Load asks for below.
    platform::rar::WriteStoredArchive({{"binding.fx", std::vector<uint8_t>(source.begin(), source.end())}}, archive,
                                      error);
    auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
    dispatcher.Init(reinterpret_cast<const char*>(archive.data()), Brakko::DemoSys::CBKStreamDispatcher::eMemoryArchive,
                    static_cast<int>(archive.size()));
    molvar::fx::FXMaterial material("binding");
    try {
        // Load reports failure by throwing, and any exception skips the benchmark.
        material.Load("binding.fx");
    } catch (...) {
        state.SkipWithError("the effect did not load");
        return;
    }
    // Of the 23 declared values exactly 20 must be exposed, so the check requires that the three
    // semantic-bound matrices not appear among them.
    if (material.GetParameters().size() != 20) {
        state.SkipWithError("expected 20 exposed parameters");
        return;
    }
    NoStates states;
    material.GetEffect()->SetStateManager(&states);
    gfx::Matrix world = gfx::Matrix::Identity(), view = gfx::Matrix::Identity(), projection = gfx::Matrix::Identity();
    // Each matrix gets a non-identity entry, so the transforms fed through SetTransforms are not
    // all identity.
    world.m[3][0] = 1;
    view.m[3][2] = 5;
    projection.m[2][3] = 1;
    uint32_t passes = 0;
    material.SelectTechnique();
    // BeginEffect and BeginPass stay open across the timed loop and are closed after it.
    material.BeginEffect(passes);
    material.BeginPass(0);
    for (auto _ : state) {
        material.ApplyParameters();
        material.SetTransforms(world, view, projection);
        material.CommitChanges();
    }
    material.EndPass();
    material.EndEffect();
    // Resets the dispatcher to the file system; otherwise it would stay pointed at the local
    // archive buffer, which is freed on return.
    dispatcher.Init(nullptr, Brakko::DemoSys::CBKStreamDispatcher::eFileSystem, 0);
}
BENCHMARK(BM_FXMaterialBindingPerDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
