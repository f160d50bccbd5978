// Effect load (parse + compile) times, cold and with compiled programs
// cached, and the cost of CommitChanges.
#include "platform/fx/Effect.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace fendrel::fx;
namespace gfx = fendrel::gfx;

namespace {

// Times Effect::Create on two effect sources, both with the compiled-program cache cleared before
// each load and without clearing it. It also times parsing alone through ParseEffectSource, and
// setting twenty vector parameters followed by CommitChanges inside an open pass. Creation gets no
// device, and the commit benchmark installs NoStates as its state manager, so every state and
// constant it would apply is discarded. load() serves all four load benchmarks, while the commit
// benchmark generates its own source and keeps Begin and BeginPass open around its timed loop. In
// the post-process source the blur weights 4 - |k| for k = -3..3 are 1, 2, 3, 4, 3, 2, 1, whose
// sum, 16, is the divisor.
const char* kPostProcess = R"(
texture INPUT_TEXTURE;
float INPUT_TEXTURE_SIZE_X = 256, INPUT_TEXTURE_SIZE_Y = 256;
float INPUT_TEXTURE_TEXEL_OFFSET_X = 0, INPUT_TEXTURE_TEXEL_OFFSET_Y = 0;
float4x4 WVP : WORLDVIEWPROJECTION;
float strength < float minVal = 0; float maxVal = 4; > = 1;
sampler inputSampler = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Linear; MagFilter = Linear;
                                       AddressU = Clamp; AddressV = Clamp; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vs(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o; o.pos = mul(float4(p, 1), WVP);
    o.uv = uv + float2(INPUT_TEXTURE_TEXEL_OFFSET_X, INPUT_TEXTURE_TEXEL_OFFSET_Y); return o;
}
float4 blur(VS_OUT i, uniform float2 dir) : COLOR
{
    float2 step = dir / float2(INPUT_TEXTURE_SIZE_X, INPUT_TEXTURE_SIZE_Y);
    float4 sum = 0;
    for (int k = -3; k <= 3; ++k)
        sum += tex2D(inputSampler, i.uv + step * k) * (4 - abs(k));
    return sum / 16 * strength;
}
technique Horizontal { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 blur(float2(1, 0)); ZEnable = false; } }
technique Vertical { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 blur(float2(0, 1)); ZEnable = false; } }
)";

// Three techniques over one vertex program and one pixel function compiled with different uniform
// arguments: Diffuse at ps_2_0, DiffuseSpecular and Alpha at ps_3_0. numLights gates the fixed
// loop of four light iterations.
const char* kMaterial = R"(
float4x4 WVP : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WIT : WORLDINVERSETRANSPOSE;
float4x4 VI : VIEWINVERSE;
texture colorTexture < string ResourceName = "default_color.dds"; >;
texture specTexture < string ResourceName = "default_color.dds"; >;
texture alphaTexture < string ResourceName = "default_color.dds"; >;
sampler colorSampler = sampler_state { Texture = <colorTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler specSampler = sampler_state { Texture = <specTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler alphaSampler = sampler_state { Texture = <alphaTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float shininess < float minVal = 1; float maxVal = 128; > = 32;
float alpha < float minVal = 0; float maxVal = 1; > = 1;
float4 lightPos[4] : POSITION;
float4 lightColorDiffuse[4] : LIGHTCOLOR;
float4 lightColorSpec[4];
float4 ambientEmissiveCombined = {0.1, 0.1, 0.1, 1};
float4 matDiffuse = {1, 1, 1, 1};
float4 matSpecular = {1, 1, 1, 1};
int numLights = 1;
float4 eyepos : WORLD_CAMERA_POSITION;
struct VS_IN { float3 pos : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 n : TEXCOORD1; float3 wp : TEXCOORD2; };
VS_OUT vs(VS_IN i)
{
    VS_OUT o;
    o.pos = mul(float4(i.pos, 1), WVP);
    o.wp = mul(float4(i.pos, 1), World).xyz;
    o.n = normalize(mul(i.n, (float3x3)WIT));
    o.uv = i.uv;
    return o;
}
float4 shade(VS_OUT i, uniform bool spec, uniform bool useAlpha) : COLOR
{
    float3 n = normalize(i.n);
    float3 v = normalize(eyepos.xyz - i.wp);
    float4 base = tex2D(colorSampler, i.uv) * matDiffuse;
    float3 c = ambientEmissiveCombined.rgb * base.rgb;
    for (int k = 0; k < 4; ++k) {
        if (k < numLights) {
            float3 l = normalize(lightPos[k].xyz - i.wp);
            c += saturate(dot(n, l)) * lightColorDiffuse[k].rgb * base.rgb;
            if (spec)
                c += pow(saturate(dot(reflect(-l, n), v)), shininess) * lightColorSpec[k].rgb *
                     tex2D(specSampler, i.uv).rgb * matSpecular.rgb;
        }
    }
    float a = useAlpha ? tex2D(alphaSampler, i.uv).a * alpha : 1;
    return float4(c, a);
}
technique Diffuse { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 shade(false, false); } }
technique DiffuseSpecular { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_3_0 shade(true, false); } }
technique Alpha { pass { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                         VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_3_0 shade(true, true); } }
)";

void load(benchmark::State& state, const char* source, bool cold)
{
    for (auto _ : state) {
        if (cold) {
            // Pausing keeps the cache clear out of the measured time, so a cold iteration measures
            // only Create.
            state.PauseTiming();
            Effect::ClearProgramCache();
            state.ResumeTiming();
        }
        // A fresh log for each load; on failure its text becomes the skip message.
        std::string log;
        auto fx = Effect::Create(nullptr, source, std::strlen(source), {}, nullptr, 0x9000, log, "bench.fx");
        if (!fx)
            state.SkipWithError(log.c_str());
        benchmark::DoNotOptimize(fx.get());
    }
}

void BM_LoadPostProcessCold(benchmark::State& s) { load(s, kPostProcess, true); }
void BM_LoadPostProcessCached(benchmark::State& s) { load(s, kPostProcess, false); }
void BM_LoadMaterial3TechniquesCold(benchmark::State& s) { load(s, kMaterial, true); }
void BM_LoadMaterial3TechniquesCached(benchmark::State& s) { load(s, kMaterial, false); }
BENCHMARK(BM_LoadPostProcessCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPostProcessCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMaterial3TechniquesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMaterial3TechniquesCached)->Unit(benchmark::kMillisecond);

void BM_ParseMaterial(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh ParsedEffect and log each iteration, so no parse reuses the previous result.
        ParsedEffect fx;
        std::string log;
        benchmark::DoNotOptimize(ParseEffectSource(kMaterial, "bench.fx", {}, nullptr, fx, log));
    }
}
BENCHMARK(BM_ParseMaterial)->Unit(benchmark::kMicrosecond);

class NoStates : public StateManager {
public:
    // Every state call is dropped; the two constant setters pass their data pointer to
    // DoNotOptimize, so the uploads feeding them are not optimized away.
    void SetRenderState(uint32_t, uint32_t) override {}
    void SetSamplerState(uint32_t, uint32_t, uint32_t) override {}
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    void SetTexture(uint32_t, gfx::BaseTexture*) override {}
    void SetVertexShader(gfx::VertexShader*) override {}
    void SetPixelShader(gfx::PixelShader*) override {}
    void SetVertexShaderConstantF(uint32_t, const float* d, uint32_t) override { benchmark::DoNotOptimize(d); }
    void SetPixelShaderConstantF(uint32_t, const float* d, uint32_t) override { benchmark::DoNotOptimize(d); }
};

// 20 parameters read by the pixel program, all changed before each commit.
void BM_CommitChanges20Parameters(benchmark::State& state)
{
    std::string source;
    std::string sum = "float4 r = 0;";
    // Builds p0 to p19 and the pixel body "float4 r = 0; r += p0; ... r += p19;", so the pixel
    // program reads each parameter.
    for (int i = 0; i < 20; ++i) {
        source += "float4 p" + std::to_string(i) + ";\n";
        sum += " r += p" + std::to_string(i) + ";";
    }
    source += "float4 vs(float3 p : POSITION) : POSITION { return float4(p, 1); }\n"
              "float4 ps() : COLOR { " + sum + " return r; }\n"
              "technique T { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }\n";
    std::string log;
    auto fx = Effect::Create(nullptr, source.data(), source.size(), {}, nullptr, 0, log, "commit.fx");
    // Without an effect there is nothing to commit, so the benchmark stops here after reporting
    // the log.
    if (!fx) {
        state.SkipWithError(log.c_str());
        return;
    }
    NoStates states;
    fx->SetStateManager(&states);
    Handle handles[20];
    // The twenty float4 values are the only parameters declared, so indices 0 to 19 cover exactly
    // them.
    for (uint32_t i = 0; i < 20; ++i)
        handles[i] = fx->GetParameter(nullptr, i);
    uint32_t passes = 0;
    // The pass stays open across the whole timed loop; only SetVector and CommitChanges are
    // measured.
    fx->Begin(&passes, 7);
    fx->BeginPass(0);
    float v[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        for (Handle h : handles)
            fx->SetVector(h, v);
        // All twenty parameters are set again before every commit, so each commit sees every one
        // of them changed.
        fx->CommitChanges();
    }
    fx->EndPass();
    fx->End();
}
BENCHMARK(BM_CommitChanges20Parameters)->Unit(benchmark::kMicrosecond);

} // namespace
