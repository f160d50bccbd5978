// Device creation by the Core on made-up displays whose devices are real
// off-screen ones: the vertex-processing fallback and its flags, the back
// buffer's depth-stencil surface and stencil flag, multisampling and the
// fallback to a count the display offers, the log lines of each, teardown,
// and the engine that tears the Core down when its device cannot be made.
#include "engine/core/Core.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bkcode/common/BKLog.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Engine.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/FakeDisplaySystem.h"

namespace {

using molvar::Core;
using molvar::DisplaySettings;
using molvar::EVertexProcessing;
using molvar::test::FakeDisplaySystem;
namespace gfx = fendrel::gfx;
namespace Fmt = gfx::Fmt;
namespace CF = gfx::CreateFlags;
using Arrange = std::function<void(FakeDisplaySystem&)>;
using Brakko::Common::CBKLog;

// This back-buffer size is used for the headless device system and for each BKPREINIT and Choose
// call in this file.
constexpr std::uint32_t kWidth = 64, kHeight = 48;

// The info and the error log, each into its own string, for the life of the object.
class LogCapture {
public:
    // The info log and the error log are each redirected into a string member for as long as the
    // object lives.
    LogCapture()
    {
        Capture(CBKLog::eInfo, &m_CInfo);
        Capture(CBKLog::eError, &m_CError);
    }
    ~LogCapture()
    {
        // Both logs are closed and their factories dropped, because the factory lambdas point at
        // this object's strings and would write into freed memory after it is destroyed.
        for (CBKLog::ELog log : {CBKLog::eInfo, CBKLog::eError}) {
            CBKLog::Instance().Close(log);
            CBKLog::Instance().SetFactory(log, nullptr);
        }
    }
    const std::string& Info() const { return m_CInfo; }
    const std::string& Error() const { return m_CError; }

private:
    static void Capture(CBKLog::ELog log, std::string* sink)
    {
        CBKLog& logs = CBKLog::Instance();
        // The log is closed first so that the following Get opens a fresh stream through the new
        // factory.
        logs.Close(log);
        logs.SetFactory(log, [sink] { return CBKLog::StreamPtr(new FoundationTest::CaptureStream(sink)); });
        logs.Get(log);  // the start line now, before what the test looks for
        // Whatever the opening wrote is dropped, so the strings start empty for the test.
        sink->clear();
    }
    std::string m_CInfo, m_CError;
};

// The line must end with CRLF right where the searched text ends, so a longer line that merely
// starts with that text does not count.
bool Contains(const std::string& log, const std::string& line) { return log.find(line + "\r\n") != std::string::npos; }

// Makes the fake each BKPREINIT asks for, arranged by the test, with real
// off-screen devices.
class FakeDisplays {
public:
    // One headless device system is shared by every fake this object makes. Its devices are the
    // real ones behind each fake.
    explicit FakeDisplays(Arrange arrange = [](FakeDisplaySystem&) {})
        : m_pDevices(gfx::System::Create(gfx::Backend::Headless, kWidth, kHeight)), m_fnArrange(std::move(arrange))
    {}
    Core::DisplaySystemFactory Factory()
    {
        // The factory's arguments are ignored. Each call builds a new fake, lets the test's
        // arrangement change it, then points it at the shared devices.
        return [this](bool, std::uint32_t, std::uint32_t) {
            auto fake = std::make_unique<FakeDisplaySystem>();
            m_fnArrange(*fake);
            fake->deviceSource = m_pDevices.get();
            return fake;
        };
    }

private:
    std::unique_ptr<gfx::System> m_pDevices;
    Arrange m_fnArrange;
};

// A Core of its own, pre-initialised on the fake.
struct FakeCore {
    // displays is declared before core, so the core is destroyed first, while the devices its fake
    // points to still exist.
    FakeDisplays displays;
    Core core;

    explicit FakeCore(Arrange arrange = [](FakeDisplaySystem&) {}) : displays(std::move(arrange))
    {
        core.SetDisplaySystemFactory(displays.Factory());
        // BKPREINIT calls the factory. After it, Fake() refers to the fake it made.
        EXPECT_EQ(core.BKPREINIT(true, kWidth, kHeight), gfx::Res::Ok);
    }
    // This cast holds only because the display system came from Factory(), which always builds a
    // FakeDisplaySystem.
    FakeDisplaySystem& Fake() { return *static_cast<FakeDisplaySystem*>(core.GetDisplaySystem()); }
    // The windowed choice for the samples, or false.
    bool Choose(int samples, DisplaySettings* settings)
    {
        // The choice may pick full-screen settings, so windowed is forced afterwards; every test
        // here runs in a window.
        if (!molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), samples, kWidth, kHeight, settings))
            return false;
        settings->m_bWindowed = true;
        return true;
    }
};

TEST(Core, VertexProcessingFallsBackFromHardwareToMixedToSoftware)
{
    // Every attempt carries FpuPreserve. The hardware attempt also asks for a pure device when the
    // display offers one.
    constexpr std::uint32_t kHardware = CF::FpuPreserve | CF::PureDevice | CF::HardwareVertexProcessing;
    constexpr std::uint32_t kMixed = CF::FpuPreserve | CF::MixedVertexProcessing;
    constexpr std::uint32_t kSoftware = CF::FpuPreserve | CF::SoftwareVertexProcessing;
    struct Case {
        const char* name;
        Arrange arrange;
        bool multithreaded;
        EVertexProcessing expected;
        // These are the flags of each device creation, in the order tried. The list shows where
        // the fallback stopped.
        std::vector<std::uint32_t> calls;
        const char* line;  // in the info log, or in the error log when the creation fails
    };
    const Case cases[] = {
        {"hardware on a pure device",
         [](auto&) {},
         false,
         EVertexProcessing::eHardware,
         {kHardware},
         "[molvar][core]: Using Hardware VP."},
        {"hardware where no pure device is offered",
         [](auto& s) { s.adapters[0].devices[0].devCaps = gfx::DevCaps::HwTransformAndLight; },
         false,
         EVertexProcessing::eHardware,
         {kHardware & ~CF::PureDevice},
         "[molvar][core]: Using Hardware VP."},
        {"mixed, multithreaded",
         [](auto& s) {
             // The hardware attempt is refused and mixed is accepted. Because the Core is
             // multithreaded, Multithreaded is added to both attempts.
             s.adapters[0].devices[0].acceptedVertexProcessing = {CF::MixedVertexProcessing,
                                                                  CF::SoftwareVertexProcessing};
         },
         true,
         EVertexProcessing::eMixed,
         {kHardware | CF::Multithreaded, kMixed | CF::Multithreaded},
         "[molvar][core]: Using Mixed VP."},
        {"software last",
         [](auto& s) { s.adapters[0].devices[0].acceptedVertexProcessing = {CF::SoftwareVertexProcessing}; },
         false,
         EVertexProcessing::eSoftware,
         {kHardware, kMixed, kSoftware},
         "[molvar][core]: Using Software VP."},
        {"none",
         [](auto& s) { s.adapters[0].devices[0].acceptedVertexProcessing = {}; },
         false,
         EVertexProcessing::eNone,
         {kHardware, kMixed, kSoftware},
         "[molvar][core]: Error at creating d3d device - no suitable vertex processing mode found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        FakeCore fake(c.arrange);
        DisplaySettings settings;
        ASSERT_TRUE(fake.Choose(0, &settings));
        fake.core.SetMultithreaded(c.multithreaded);
        const bool created = gfx::Succeeded(fake.core.Init(nullptr, settings));

        const bool expectCreated = c.expected != EVertexProcessing::eNone;
        EXPECT_EQ(created, expectCreated);
        EXPECT_EQ(fake.core.GetDevice() != nullptr, expectCreated);
        EXPECT_EQ(fake.core.GetVertexProcessing(), c.expected);
        EXPECT_EQ(fake.Fake().createCalls, c.calls);
        EXPECT_TRUE(Contains(expectCreated ? logs.Info() : logs.Error(), c.line)) << logs.Info() << logs.Error();
        // The completion line is written only when a device was made.
        EXPECT_EQ(Contains(logs.Info(), "[molvar][core]: Initalization of core complete!"), expectCreated);
        if (!expectCreated) {
            EXPECT_EQ(logs.Info().find("VP."), std::string::npos) << logs.Info();
        }
    }
}

// The automatic depth-stencil surface decides: a format with stencil bits
// gives the back buffer a stencil, and its copy matches the back buffer.
TEST(Core, TheBackBufferGetsADepthStencilSurfaceOfItsOwnWhoseFormatDecidesTheStencil)
{
    struct Case {
        std::uint32_t format;
        bool stencil;
    };
    // The formats with S in their names have stencil bits, and only those should give the back
    // buffer a stencil.
    const Case cases[] = {{Fmt::D16, false},  {Fmt::D24X8, false}, {Fmt::D32, false},
                          {Fmt::D15S1, true}, {Fmt::D24S8, true},  {Fmt::D24X4S4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth-stencil format " + std::to_string(c.format));
        FakeCore fake;
        DisplaySettings settings;
        ASSERT_TRUE(fake.Choose(4, &settings));
        // The chosen depth format is overridden after the choice, so each format is tried whatever
        // the choice picked.
        settings.m_CWindowed.m_dwDepthStencilFormat = c.format;
        ASSERT_EQ(fake.core.Init(nullptr, settings), gfx::Res::Ok);

        const molvar::TargetSlot* backBuffer = fake.core.GetBackBuffer();
        ASSERT_NE(backBuffer, nullptr);
        EXPECT_EQ(fake.core.GetTargetSlot(0), backBuffer);
        EXPECT_EQ(fake.core.GetCurrentTarget(), backBuffer);
        EXPECT_TRUE(backBuffer->m_bHasDepth);
        EXPECT_EQ(backBuffer->m_bHasStencil, c.stencil);
        EXPECT_EQ(fake.core.GetBackBufferDepthFormat(), c.format);
        // The back buffer's slot has no texture, unlike the render-texture slots.
        EXPECT_EQ(backBuffer->m_pTexture, nullptr);

        gfx::Device& device = *fake.core.GetDevice();
        gfx::Surface* current = nullptr;
        ASSERT_EQ(device.GetDepthStencilSurface(&current), gfx::Res::Ok);
        // GetDepthStencilSurface adds a reference, which currentRef releases.
        gfx::Ref<gfx::Surface> currentRef(current);
        EXPECT_EQ(current, backBuffer->m_pDepthSurface) << "the slot's own surface is the one in use";
        gfx::SurfaceDesc color{}, depth{};
        ASSERT_EQ(backBuffer->m_pColorSurface->GetDesc(&color), gfx::Res::Ok);
        ASSERT_EQ(backBuffer->m_pDepthSurface->GetDesc(&depth), gfx::Res::Ok);
        EXPECT_EQ(depth.format, c.format);
        EXPECT_EQ(depth.width, color.width);
        EXPECT_EQ(depth.height, color.height);
        // The depth surface must match the colour surface's size and multisampling, or the device
        // could not use the two together.
        EXPECT_EQ(depth.multiSampleType, color.multiSampleType);
        EXPECT_EQ(depth.multiSampleQuality, color.multiSampleQuality);
        EXPECT_EQ(backBuffer->m_dwWidth, kWidth);
        EXPECT_EQ(backBuffer->m_dwHeight, kHeight);
    }
}

TEST(Core, MultisamplingTakesTheHighestCountTheDisplayOffersUpToTheRequest)
{
    struct Case {
        const char* name;
        Arrange arrange;
        int samples;
        bool ok;
        // Defaults serve the failing case, which gives only a name, an arrangement, a sample count
        // and ok.
        std::uint32_t type = 0, quality = 0;
        const char* line = "";      // the device's
        const char* fallback = "";  // the choice's, when it took fewer samples
    };
    // The fake offers 2 samples at 2 quality levels and 4 at 3.
    const Case cases[] = {
        {"offered", [](auto&) {}, 4, true, 4, 2, "[molvar][core]: Using multisampling. (4samples, quality level 2)."},
        {"more than offered", [](auto&) {}, 8, true, 4, 2,
         "[molvar][core]: Using multisampling. (4samples, quality level 2).",
         "[molvar][core]: Multisampling with 8 samples is not supported; using 4 samples."},
        {"a count between two offered", [](auto&) {}, 3, true, 2, 1,
         "[molvar][core]: Using multisampling. (2samples, quality level 1).",
         "[molvar][core]: Multisampling with 3 samples is not supported; using 2 samples."},
        {"offered, but not with the depth-stencil format",
         [](auto& s) {
             // A conflict of D24S8 with 4 samples makes the choice drop to 2 samples even though 4
             // are offered.
             s.adapters[0].devices[0].conflicts = {{Fmt::D24S8, 4}};
         },
         4, true, 2, 1, "[molvar][core]: Using multisampling. (2samples, quality level 1).",
         "[molvar][core]: Multisampling with 4 samples is not supported; using 2 samples."},
        {"none offered",
         [](auto& s) {
             s.adapters[0].devices[0].multiSamples = {{0, 1}};
         },
         4, true, 0, 0, "[molvar][core]: Not using multisampling.",
         "[molvar][core]: Multisampling with 4 samples is not supported; not using multisampling."},
        {"one sample is none", [](auto&) {}, 1, true, 0, 0, "[molvar][core]: Not using multisampling."},
        {"zero", [](auto&) {}, 0, true, 0, 0, "[molvar][core]: Not using multisampling."},
        {"no windowed display at all", [](auto& s) { s.adapters[0].devices[0].windowed = false; }, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        FakeCore fake(c.arrange);
        DisplaySettings settings;
        ASSERT_EQ(fake.Choose(c.samples, &settings), c.ok);
        // Without settings there is no device to make, so the case ends here.
        if (!c.ok) {
            EXPECT_EQ(logs.Info().find("Multisampling"), std::string::npos) << logs.Info();
            continue;
        }
        ASSERT_EQ(fake.core.Init(nullptr, settings), gfx::Res::Ok);
        gfx::SurfaceDesc desc{};
        ASSERT_EQ(fake.core.GetBackBuffer()->m_pColorSurface->GetDesc(&desc), gfx::Res::Ok);
        EXPECT_EQ(desc.multiSampleType, c.type);
        EXPECT_EQ(desc.multiSampleQuality, c.quality);
        EXPECT_TRUE(Contains(logs.Info(), c.line)) << logs.Info();
        // When a case gives no fallback line, no "is not supported" line may appear at all.
        if (*c.fallback) {
            EXPECT_TRUE(Contains(logs.Info(), c.fallback)) << logs.Info();
        } else {
            EXPECT_EQ(logs.Info().find("is not supported"), std::string::npos) << logs.Info();
        }
        EXPECT_EQ(logs.Error(), "");
    }
}

// Everything a Core holds, as text: two Cores in the same state read the same.
std::string State(const Core& core)
{
    // Pointers are reduced to null or not, and some values are packed or summed, so the text only
    // has to differ between states that differ.
    std::string text;
    const auto add = [&text](const char* name, auto value) {
        text += std::string(name) + "=" + std::to_string(value) + " ";
    };
    add("device", core.GetDevice() != nullptr);
    add("system", core.GetDisplaySystem() != nullptr);
    add("adapters", core.GetEnumerator().GetAdapterInfos().GetSize());
    add("enumeratorSystem", core.GetEnumerator().GetDisplaySystem() != nullptr);
    const gfx::PresentParameters& params = core.GetPresentParameters();
    // Width and height are packed into one number. For 64 x 48 this gives 6400048.
    add("backBuffer", params.backBufferWidth * 100000 + params.backBufferHeight);
    add("samples", params.multiSampleType);
    add("presentWindowed", params.windowed);
    add("window", core.GetWindow() != nullptr);
    add("multithreaded", core.IsMultithreaded());
    add("fullScreen", core.IsFullScreen());
    add("vertexProcessing", static_cast<int>(core.GetVertexProcessing()));
    add("caps", core.GetCaps().devCaps);
    add("depthFormat", core.GetBackBufferDepthFormat());
    int slots = 0;
    for (int i = 0; i < Core::kTargetSlotCount; ++i)
        slots += core.GetTargetSlot(i) != nullptr;
    add("slots", slots);
    add("current", core.GetCurrentTarget() != nullptr);
    const gfx::Viewport& v = core.GetViewport();
    // The six viewport fields are summed, which is enough to tell a zeroed viewport from a set
    // one.
    add("viewport", v.x + v.y + v.width + v.height + v.minZ + v.maxZ);
    for (const gfx::Matrix* m : {&core.GetWorld(), &core.GetView(), &core.GetProjection()})
        for (const auto& row : m->m)
            for (float f : row)
                add("matrix", f);
    add("aspect", core.GetMonitorAspectRatio());
    add("result", core.GetLastResult());
    return text;
}

TEST(Core, TeardownLeavesTheStateOfANewCoreThatStartsAgain)
{
    // A Core that was never started: aspect ratio 4:3, no vertex processing. It is the state
    // teardown must return to.
    const Core fresh;
    EXPECT_FLOAT_EQ(fresh.GetMonitorAspectRatio(), 4.0f / 3.0f);
    EXPECT_EQ(fresh.GetVertexProcessing(), EVertexProcessing::eNone);
    struct Case {
        const char* name;
        Arrange arrange;
    };
    const Case cases[] = {
        {"after a device", [](auto&) {}},
        {"after a failed creation", [](auto& s) { s.adapters[0].devices[0].acceptedVertexProcessing = {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore fake(c.arrange);
        DisplaySettings settings;
        ASSERT_TRUE(fake.Choose(4, &settings));
        fake.core.SetMultithreaded(true);
        fake.core.SetMonitorAspectRatio(16.0f / 9.0f);
        // The result is not checked, because the second case's creation fails on purpose. Either
        // way the state must differ from a fresh Core, as asserted next.
        fake.core.Init(nullptr, settings);
        ASSERT_NE(State(fake.core), State(fresh));

        fake.core.Teardown();
        EXPECT_EQ(State(fake.core), State(fresh));
        // A second teardown must leave the state unchanged.
        fake.core.Teardown();
        EXPECT_EQ(State(fake.core), State(fresh)) << "a second teardown";

        // The factory stays: the Core starts again from the beginning.
        ASSERT_EQ(fake.core.BKPREINIT(true, kWidth, kHeight), gfx::Res::Ok);
        // The factory has just made a new fake, with the case's arrangement applied again. The
        // failing case would refuse once more, so hardware processing is accepted here.
        fake.Fake().adapters[0].devices[0].acceptedVertexProcessing = {CF::HardwareVertexProcessing};
        ASSERT_TRUE(fake.Choose(4, &settings));
        EXPECT_EQ(fake.core.Init(nullptr, settings), gfx::Res::Ok);
        EXPECT_NE(fake.core.GetBackBuffer(), nullptr);
    }
}

// The Core refuses to start twice over: a second BKPREINIT, or a device
// while one is held, would drop what the first holds.
TEST(Core, HoldsOneDisplaySystemAndOneDeviceAtATime)
{
    FakeCore fake;
    DisplaySettings settings;
    ASSERT_TRUE(fake.Choose(0, &settings));
    ASSERT_EQ(fake.core.Init(nullptr, settings), gfx::Res::Ok);
    gfx::Device* device = fake.core.GetDevice();
    // While a display system and a device are held, both BKPREINIT and Init fail. The device stays
    // the same, and the fake sees no second creation.
    EXPECT_EQ(fake.core.BKPREINIT(true, kWidth, kHeight), gfx::Res::Fail);
    EXPECT_EQ(fake.core.Init(nullptr, settings), gfx::Res::Fail);
    EXPECT_EQ(fake.core.GetDevice(), device);
    EXPECT_EQ(fake.Fake().createCalls.size(), 1u);

    Core unstarted;
    // Init needs the display system that only BKPREINIT provides.
    EXPECT_EQ(unstarted.Init(nullptr, settings), gfx::Res::Fail) << "no device before BKPREINIT";
    EXPECT_EQ(unstarted.GetDevice(), nullptr);
}

// The engine drives the process's Core: a device that cannot be made leaves
// the Core as new, ready for the next engine; two engines cannot share it.
TEST(Engine, StartsOnTheCoreAndTearsItDownWhenTheDeviceCannotBeMade)
{
    LogCapture logs;
    Core& core = Core::Instance();
    // The process-wide Core keeps its factory after the test. This destructor clears it at scope
    // exit, even when an ASSERT ends the test early.
    struct FactoryReset {
        ~FactoryReset() { Core::Instance().SetDisplaySystemFactory(nullptr); }
    } reset;
    FakeDisplays refusing([](FakeDisplaySystem& s) { s.adapters[0].devices[0].acceptedVertexProcessing = {}; });
    core.SetDisplaySystemFactory(refusing.Factory());
    molvar::Engine::SSetting setting;
    setting.m_iWidth = kWidth;
    setting.m_iHeight = kHeight;
    setting.m_bWindowed = true;
    std::string error;
    {
        molvar::Engine engine;
        ASSERT_TRUE(engine.Enumerate(true, kWidth, kHeight, error)) << error;
        EXPECT_NE(core.GetDisplaySystem(), nullptr);
        // Every vertex processing mode is refused, so Init fails and the engine tears the Core
        // down. No display system, device or font remains.
        EXPECT_FALSE(engine.Init(nullptr, setting, false, error));
        EXPECT_EQ(core.GetDisplaySystem(), nullptr) << "the Core is torn down";
        EXPECT_EQ(core.GetDevice(), nullptr);
        EXPECT_EQ(engine.GetDevice(), nullptr);
        EXPECT_FALSE(engine.HasFont());
    }
    EXPECT_TRUE(Contains(logs.Error(),
                         "[molvar][core]: Error at creating d3d device - no suitable vertex processing mode found."));

    // The Core was left as new by the failed engine, so a second engine can start on it with a
    // factory that accepts.
    FakeDisplays accepting;
    core.SetDisplaySystemFactory(accepting.Factory());
    molvar::Engine first;
    ASSERT_TRUE(first.Enumerate(true, kWidth, kHeight, error)) << error;
    // The third argument makes the Core multithreaded, as checked two lines down.
    ASSERT_TRUE(first.Init(nullptr, setting, true, error)) << error;
    EXPECT_EQ(first.GetDevice(), core.GetDevice());
    EXPECT_TRUE(core.IsMultithreaded());
    {
        molvar::Engine second;
        // The Core already holds a display system, so the second engine's Enumerate fails. Its
        // destruction must not tear down the first engine's Core.
        EXPECT_FALSE(second.Enumerate(true, kWidth, kHeight, error));
        EXPECT_EQ(second.GetDevice(), nullptr);
    }
    EXPECT_NE(core.GetDevice(), nullptr) << "the second engine leaves the first one's Core alone";
}

}  // namespace
