// The Core's state cache, frame and device wrappers on a real off-screen
// device: what reaches the device (read back from the device's own recorded
// state) against the Core's counters, the refusals and misuse lines, the
// clear of a frame's begin, and a shader that does not compile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/Device.h"
#include "tests/bkcode/common/TestSupport.h"

namespace {

using molvar::Core;
namespace gfx = fendrel::gfx;
namespace RS = gfx::RS;
namespace TSS = gfx::TSS;
namespace SAMP = gfx::SAMP;

// Back-buffer size passed to BKPREINIT and to the settings choice in SetUp; the clear test reads
// back exactly kWidth x kHeight pixels, so both must describe the same surface.
constexpr std::uint32_t kWidth = 64, kHeight = 48;
// Set and DeviceValue compare the unit with this marker before anything else, so no stage or
// sampler number in the tables may equal ~0u.
constexpr std::uint32_t kRenderState = ~0u;  // the unit of a render state in the tables below

// A Core of its own with a device on the real off-screen system, and its error log.
class CoreState : public ::testing::Test {
protected:
    // The order matters: BKPREINIT makes the enumerator that the settings are chosen from, and the
    // device pointer exists only once Init has succeeded; a failed ASSERT here skips the test
    // body, so no test runs against a missing device.
    void SetUp() override
    {
        ASSERT_EQ(core.BKPREINIT(true, kWidth, kHeight), gfx::Res::Ok);
        molvar::DisplaySettings settings;
        ASSERT_TRUE(molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, kWidth, kHeight, &settings));
        settings.m_bWindowed = true;
        ASSERT_EQ(core.Init(nullptr, settings), gfx::Res::Ok);
        device = core.GetDevice();
        // Lines logged while the device starts are dropped, so each test's checks of errors see
        // only the lines its own calls produced.
        errors.clear();
    }

    // Sets through the Core, or (coreSide false) straight on the device as
    // another part or the device's own default would leave it.
    gfx::Result Set(bool coreSide, std::uint32_t unit, std::uint32_t state, std::uint32_t value)
    {
        // Dispatch goes render state first, then sampler, then texture stage; for a sampler the
        // flag bit is stripped so the device or Core gets the plain SAMP value, e.g.
        // Sampler(SAMP::AddressU) arrives as SAMP::AddressU.
        if (unit == kRenderState)
            return coreSide ? core.SetRenderState(state, value) : device->SetRenderState(state, value);
        if (state & kSamplerFlag)
            return coreSide ? core.SetSamplerState(unit, state & ~kSamplerFlag, value)
                            : device->SetSamplerState(unit, state & ~kSamplerFlag, value);
        return coreSide ? core.SetTextureStageState(unit, state, value)
                        : device->SetTextureStageState(unit, state, value);
    }
    std::uint32_t DeviceValue(std::uint32_t unit, std::uint32_t state) const
    {
        // The return values of the Get calls are ignored; starting from this marker means a read
        // that leaves value unwritten shows up as a mismatch instead of passing by accident.
        std::uint32_t value = 0xDEADBEEF;
        if (unit == kRenderState)
            device->GetRenderState(state, &value);
        else if (state & kSamplerFlag)
            device->GetSamplerState(unit, state & ~kSamplerFlag, &value);
        else
            device->GetTextureStageState(unit, state, &value);
        return value;
    }

public:
    // Public, not protected, because the free function Sampler below must read it and protected
    // members are out of reach outside the class and its subclasses.
    static constexpr std::uint32_t kSamplerFlag = 0x10000;  // marks a sampler state in the tables

protected:
    // Declaration order is relied on: members are built in this order, so errors exists before
    // capture takes its address, and core is destroyed before capture, so lines logged during the
    // Core's teardown still land in errors.
    std::string errors;
    FoundationTest::ErrorLogCapture capture{&errors};
    Core core;
    // Not owned; borrowed from core after Init, and only valid while core keeps its device.
    gfx::Device* device = nullptr;
};

// Tags a SAMP value with kSamplerFlag so one uint32 column in the tables can hold render, stage
// and sampler states alike.
constexpr std::uint32_t Sampler(std::uint32_t state) { return state | CoreState::kSamplerFlag; }

// Each case runs its steps against one state, then checks the change in the sent and skipped
// counters and the value the device itself holds at the end.
TEST_F(CoreState, OnlyChangedValuesReachTheDeviceAndTheFirstSetOfAnyValueDoes)
{
    // eCore sets through the cache, eDevice writes straight to the device behind the cache, eFlush
    // pushes queued values, eReset empties the cache.
    enum EStep { eCore, eDevice, eFlush, eReset };
    struct Step {
        EStep m_eStep;
        // Defaults to 0 so steps such as {eFlush} and {eReset} need no value.
        std::uint32_t m_dwValue = 0;
    };
    struct Case {
        const char* m_szName;
        std::uint32_t m_dwUnit, m_dwState;
        std::vector<Step> m_aSteps;
        std::uint64_t m_uSent, m_uSkipped;
        std::uint32_t m_dwOnDevice;
    };
    const std::uint32_t less = gfx::Cmp::Less, greater = gfx::Cmp::Greater;
    // Worked case three: less is flushed (sent 1); greater then less before the next flush leaves
    // nothing new to send (skipped 1), and the device keeps less. The "first 0" cases write a
    // non-zero value on the device first, so a wrongly skipped 0 would leave that value behind.
    const Case cases[] = {
        // The device was given another value behind the Core's back: a skipped set must not restore it.
        {"a repeated set is skipped",
         kRenderState,
         RS::ZFunc,
         {{eCore, less}, {eFlush}, {eDevice, greater}, {eCore, less}, {eFlush}},
         1,
         1,
         greater},
        {"a change is sent",
         kRenderState,
         RS::ZFunc,
         {{eCore, less}, {eFlush}, {eCore, greater}, {eFlush}},
         2,
         0,
         greater},
        {"a change set back before the flush is skipped",
         kRenderState,
         RS::ZFunc,
         {{eCore, less}, {eFlush}, {eCore, greater}, {eCore, less}, {eFlush}},
         1,
         1,
         less},
        {"the last of several sets goes once",
         kRenderState,
         RS::ZFunc,
         {{eCore, less}, {eCore, greater}, {eFlush}},
         1,
         0,
         greater},
        {"all bits set is a value, not unknown",
         kRenderState,
         RS::Ambient,
         {{eDevice, 0}, {eCore, ~0u}, {eFlush}},
         1,
         0,
         ~0u},
        {"a first 0 on a stage is sent", 1, TSS::TexCoordIndex, {{eDevice, 5}, {eCore, 0}, {eFlush}}, 1, 0, 0},
        {"a first 0 on a sampler is sent",
         7,
         Sampler(SAMP::MipFilter),
         {{eDevice, gfx::Filter::Linear}, {eCore, gfx::Filter::None}, {eFlush}},
         1,
         0,
         0},
        {"a repeated sampler set is skipped",
         7,
         Sampler(SAMP::AddressU),
         {{eCore, gfx::Address::Clamp},
          {eFlush},
          {eDevice, gfx::Address::Wrap},
          {eCore, gfx::Address::Clamp},
          {eFlush}},
         1,
         1,
         gfx::Address::Wrap},
        {"after a reset every value is sent again",
         kRenderState,
         RS::ZFunc,
         {{eCore, less}, {eFlush}, {eReset}, {eDevice, greater}, {eCore, less}, {eFlush}},
         2,
         0,
         less},
    };
    // The cache is reset per case so values cached by an earlier case cannot turn this case's
    // first set into a skip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        core.ResetStateCache();
        // A copy, because the stats reference returned by GetStateCacheStats keeps changing;
        // counters accumulate across cases, so only the deltas are compared.
        const molvar::StateCacheStats before = core.GetStateCacheStats();
        for (const Step& step : c.m_aSteps) {
            switch (step.m_eStep) {
            // An ASSERT here returns from the whole test body, so a failed set ends all remaining
            // cases, not just this one.
            case eCore: ASSERT_EQ(Set(true, c.m_dwUnit, c.m_dwState, step.m_dwValue), gfx::Res::Ok); break;
            case eDevice: ASSERT_EQ(Set(false, c.m_dwUnit, c.m_dwState, step.m_dwValue), gfx::Res::Ok); break;
            case eFlush: ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok); break;
            case eReset: core.ResetStateCache(); break;
            }
        }
        const molvar::StateCacheStats& after = core.GetStateCacheStats();
        EXPECT_EQ(after.m_uStatesSent - before.m_uStatesSent, c.m_uSent);
        EXPECT_EQ(after.m_uStatesSkipped - before.m_uStatesSkipped, c.m_uSkipped);
        EXPECT_EQ(DeviceValue(c.m_dwUnit, c.m_dwState), c.m_dwOnDevice);
    }
    EXPECT_EQ(errors, "");
}

// Each case must be refused with InvalidArg, stored as the last result, logged as exactly one
// prefixed line, and leave nothing queued. Render state 6 shows that a gap below Count is refused
// too, not only values at or above Count.
TEST_F(CoreState, StatesOutsideTheCachesAreRefusedWithALine)
{
    struct Case {
        std::uint32_t m_dwUnit, m_dwState;
        const char* m_szLine;
    };
    const Case cases[] = {
        {kRenderState, RS::Count, "Render state 210 out of range, not set."},
        {kRenderState, 6, "Render state 6 out of range, not set."},
        {kRenderState, ~0u, "Render state 4294967295 out of range, not set."},
        {8, TSS::ColorOp, "Texture-stage state 1 of stage 8 out of range, not set."},
        {0, TSS::Count, "Texture-stage state 33 of stage 0 out of range, not set."},
        {0, 0, "Texture-stage state 0 of stage 0 out of range, not set."},
        {257, Sampler(SAMP::MagFilter), "Sampler state 5 of sampler 257 out of range, not set."},
        {0, Sampler(SAMP::Count), "Sampler state 14 of sampler 0 out of range, not set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szLine);
        errors.clear();
        const molvar::StateCacheStats before = core.GetStateCacheStats();
        // The value 1 is arbitrary; only the unit and state decide the refusal.
        EXPECT_EQ(Set(true, c.m_dwUnit, c.m_dwState, 1), gfx::Res::InvalidArg);
        EXPECT_EQ(core.GetLastResult(), gfx::Res::InvalidArg);
        EXPECT_EQ(errors, std::string("[molvar][core]: ") + c.m_szLine + "\r\n");
        // A flush after the refusal proves nothing was queued: any queued value would raise
        // m_uStatesSent.
        ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok);
        EXPECT_EQ(core.GetStateCacheStats().m_uStatesSent, before.m_uStatesSent) << "nothing was queued";
    }
}

TEST_F(CoreState, ATextureIsSentOnceAndAgainAfterItWasForgotten)
{
    // The getter's reference is released at once; the pointer is kept only for comparison and
    // never dereferenced.
    auto onDevice = [this](std::uint32_t stage) {
        gfx::BaseTexture* texture = nullptr;
        device->GetTexture(stage, &texture);
        if (texture)
            texture->Release();
        return texture;
    };
    // A live reference, so the reads below see the counters after each call; the expected counts
    // are absolute from here.
    const molvar::StateCacheStats& stats = core.GetStateCacheStats();
    gfx::Texture* first = core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(core.SetTexture(0, first), gfx::Res::Ok);
    ASSERT_EQ(core.SetTexture(0, first), gfx::Res::Ok);
    EXPECT_EQ(stats.m_uTexturesSent, 1u);
    EXPECT_EQ(stats.m_uTexturesSkipped, 1u);

    // Forgotten while alive: the next set of the same texture goes to the
    // device again, even though the cache held that address.
    core.Forget(first);
    // Clearing the device's slot means the check below can only pass if the Core really sent the
    // texture again.
    device->SetTexture(0, nullptr);
    ASSERT_EQ(core.SetTexture(0, first), gfx::Res::Ok);
    EXPECT_EQ(onDevice(0), first);
    EXPECT_EQ(stats.m_uTexturesSent, 2u);

    // Released: a new texture, very likely at the freed address, is sent.
    core.Forget(first);
    first->Release();
    gfx::Texture* second = core.CreateTexture(4, 4, 1, gfx::Fmt::A8R8G8B8);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(core.SetTexture(0, second), gfx::Res::Ok);
    EXPECT_EQ(onDevice(0), second);
    EXPECT_EQ(stats.m_uTexturesSent, 3u);
    core.Forget(second);
    second->Release();

    EXPECT_EQ(errors, "");
    // errors was just checked empty, so the line expected below comes from this call alone.
    EXPECT_NE(core.SetTexture(8, nullptr), gfx::Res::Ok);
    EXPECT_EQ(errors, "[molvar][core]: Could not set texture for stage 8.\r\n");
}

TEST_F(CoreState, BeginAndEndMisuseIsLoggedAndTheSceneEndsEvenWhenTheEndFails)
{
    enum EStep { eBegin, eEnd, eEndOnDevice };
    struct Case {
        const char* m_szName;
        std::vector<EStep> m_aSteps;
        std::string m_CErrors;
        bool m_bInScene;
    };
    // The "begin twice" line carries no "[molvar][core]: " prefix, and the comparison is exact. In
    // "a failed end" the Core's end fails on the device, yet the Core leaves the scene, so the
    // following begin succeeds and the case finishes in scene.
    const Case cases[] = {
        {"begin, end", {eBegin, eEnd}, "", false},
        {"begin twice", {eBegin, eBegin}, "Tried to call BKBeginRender while in scene!\r\n", true},
        {"end without begin",
         {eEnd},
         "[molvar][core]: Tried to end rendering without ever having called begin.\r\n",
         false},
        {"end twice",
         {eBegin, eEnd, eEnd},
         "[molvar][core]: Tried to end rendering without ever having called begin.\r\n",
         false},
        // The device's scene was ended behind the Core's back: its end fails,
        // and the next frame begins as usual.
        {"a failed end",
         {eBegin, eEndOnDevice, eEnd, eBegin},
         "[molvar][core]: Call to IDirect3DDevice9::EndScene failed!\r\n",
         true},
    };
    // Any scene still open is ended after the checks so the next case starts outside a scene.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        errors.clear();
        for (EStep step : c.m_aSteps) {
            switch (step) {
            case eBegin: core.BKBeginRender(true); break;
            case eEnd: core.BKEndRender(nullptr, true); break;
            case eEndOnDevice: device->EndScene(); break;
            }
        }
        // The device logs the call it refused on its own; only the Core's lines count here.
        std::string coreLines;
        // Splits errors into lines that keep their "\r\n"; e.g. "A\r\nB\r\n" gives "A\r\n" at 0
        // and "B\r\n" at 3. Text after the last terminator is never looked at.
        for (std::size_t at = 0, end; (end = errors.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = errors.substr(at, end + 2 - at);
            if (line.find("graphics device: ") == std::string::npos)
                coreLines += line;
        }
        EXPECT_EQ(coreLines, c.m_CErrors);
        EXPECT_EQ(core.IsInScene(), c.m_bInScene);
        if (core.IsInScene())
            core.BKEndRender(nullptr, false);
    }
}

TEST_F(CoreState, ABeginThatClearsUsesTheClearColourOnTheWholeBackBuffer)
{
    // Another viewport on the device must not narrow the clear.
    device->SetViewport({8, 8, 16, 16, 0.0f, 1.0f});
    // The alpha of 255 is masked off when reading back, so each pixel must equal 0x2080C0.
    core.SetClearColor(gfx::MakeArgb(255, 0x20, 0x80, 0xC0));
    ASSERT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
    core.BKEndRender(nullptr, false);

    gfx::Surface* back = nullptr;
    // The back buffer is copied into a system-memory surface with GetRenderTargetData and that
    // copy is locked; the Ref objects release both surfaces when the test ends.
    ASSERT_EQ(device->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &back), gfx::Res::Ok);
    gfx::Ref<gfx::Surface> backRef(back);
    gfx::Surface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem, &copy),
              gfx::Res::Ok);
    gfx::Ref<gfx::Surface> copyRef(copy);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), gfx::Res::Ok);
    gfx::LockedRect locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, gfx::Lock::ReadOnly), gfx::Res::Ok);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        // Rows are stepped by locked.pitch bytes, which may be wider than kWidth * 4; row y starts
        // at bits + y * pitch.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) +
                                                                 std::size_t(y) * locked.pitch);
        for (std::uint32_t x = 0; x < kWidth; ++x)
            mismatches += (row[x] & 0xFFFFFFu) != 0x2080C0u;
    }
    // Unlocked before copyRef releases the surface at scope end.
    copy->UnlockRect();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(CoreState, AShaderThatDoesNotCompileLogsTheFailureThenTheCompilersLog)
{
    const char* vertex = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = vec4(inPosition, 1.0) * c[0].x; }
)";
    const char* pixel = R"(#version 450 core
layout(location = 0) out vec4 outColor;
void main() { outColor = c[1]; }
)";
    const char* broken = "void main() { this is not a shader }";
    struct Case {
        bool m_bVertex;
        const char* m_szSource;
        const char* m_szOperation;  // empty when it compiles
    };
    const Case cases[] = {
        {true, vertex, ""},
        {false, pixel, ""},
        {true, broken, "BKCreateVertexShader"},
        {false, broken, "BKCreatePixelShader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szSource);
        errors.clear();
        // The cast gives both branches of the conditional one common type, so either shader is
        // released through gfx::Resource below.
        gfx::Resource* shader = c.m_bVertex ? static_cast<gfx::Resource*>(core.BKCreateVertexShader(c.m_szSource))
                                            : core.BKCreatePixelShader(c.m_szSource);
        // An empty operation marks a source that must compile with no log lines.
        if (*c.m_szOperation == '\0') {
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(core.GetLastResult(), gfx::Res::Ok);
            EXPECT_EQ(errors, "");
            shader->Release();
            continue;
        }
        EXPECT_EQ(shader, nullptr);
        EXPECT_TRUE(gfx::Failed(core.GetLastResult()));
        const std::string head =
            std::string("[molvar][core]: DX call in molvar::Core::") + c.m_szOperation + " failed:  .\\bkcore(";
        // rfind with position 0 only matches at the start, so this checks that the first line
        // begins with the expected head.
        ASSERT_EQ(errors.rfind(head, 0), 0u) << errors;
        const std::size_t lineEnd = errors.find(")\r\n");
        ASSERT_NE(lineEnd, std::string::npos) << errors;
        // Everything after the first line's ")\r\n" is taken as the compiler's own log, which must
        // mention "error".
        const std::string compilerLog = errors.substr(lineEnd + 3);
        EXPECT_NE(compilerLog.find("error"), std::string::npos) << "the compiler's log follows: " << errors;
    }

    // A constant beyond the registers names its register on a line of its own.
    errors.clear();
    const float value[4] = {};
    // Starting at VertexFloatRegisters, one past the last register index, must fail and put the
    // register on its own tab-indented line.
    EXPECT_NE(core.BKSetVSConstantFloat(gfx::VertexFloatRegisters, value, 1), gfx::Res::Ok);
    EXPECT_NE(errors.find("BKSetVSConstantFloat failed:  .\\bkcore("), std::string::npos) << errors;
    EXPECT_NE(errors.find(")\r\n\treg: 256\r\n"), std::string::npos) << errors;
}

TEST_F(CoreState, TransformsAreKeptAndSetAndTheDefaultsReachTheDevice)
{
    gfx::Matrix view = gfx::Matrix::Identity();
    // One marked element makes this view differ from identity, so reading it back from both the
    // device and the Core proves SetView stored and sent it.
    view.m[3][2] = 5.0f;
    ASSERT_EQ(core.SetView(view), gfx::Res::Ok);
    gfx::Matrix onDevice{};
    device->GetTransform(gfx::TS::View, &onDevice);
    EXPECT_EQ(onDevice.m[3][2], 5.0f);
    EXPECT_EQ(core.GetView().m[3][2], 5.0f);

    // The checked values are what BKSetDefaultStates leaves on the device itself, read past the
    // cache.
    ASSERT_EQ(core.BKSetDefaultStates(), gfx::Res::Ok);
    EXPECT_EQ(DeviceValue(kRenderState, RS::CullMode), gfx::Cull::CCW);
    EXPECT_EQ(DeviceValue(kRenderState, RS::Ambient), 0xFFFFFFFFu);
    EXPECT_EQ(DeviceValue(0, Sampler(SAMP::MipFilter)), gfx::Filter::Linear);
    ASSERT_EQ(core.BKSetShaderConstantDefaults(), gfx::Res::Ok);
    float c13[4] = {};
    // Constant 13's w component must hold 0.5 after BKSetShaderConstantDefaults.
    device->GetVertexShaderConstantF(13, c13, 1);
    EXPECT_EQ(c13[3], 0.5f);
    EXPECT_EQ(errors, "");
}

}  // namespace
