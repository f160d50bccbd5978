// The application's frame loop without a display: the end of the demo, the
// loop flag, editing mode, pausing, and crash reports from a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "app/Fendrel.h"
#include "app/GlobalModifier.h"
#include "app/MessageBox.h"
#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "sound/BKMusicPlayer.h"

// A fault unwinds by jumping back to the frame loop's recovery point: the
// frames in between (the complex's process pass) are abandoned with their
// buffers. That is the price of recovering from a fault, not a leak to fix.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Brakko::DemoSys::CBKComplex::Process\n";
}

namespace AppTest {
namespace {

using Brakko::DemoSys::CBKTimeLine;
using Clock = std::chrono::steady_clock;  // only for the safety stop

// The demo clock of these tests: it moves `step` ms per presented frame
// while playing, and ends the run after `frameLimit` frames, so every run
// shows the same frames however fast the machine is.
class CFrameCountingClock : public Brakko::DemoSys::CBKManualClock {
public:
    CFrameCountingClock(CFendrel& app, int step, int frameLimit)
        : CBKManualClock(step), m_rApp(app), m_iLimit(frameLimit)
    {
    }
    void FrameDone() override
    {
        CBKManualClock::FrameDone();
        if (++m_iFrames >= m_iLimit)
            m_rApp.SetRunning(false);
    }
    int m_iFrames = 0;

private:
    CFendrel& m_rApp;
    int m_iLimit;
};

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brakko::GUI::SetHeadless(true);
        g_bFullScreen = false;
        g_wRenderWidth = 64;
        g_wRenderHeight = 48;
        m_pApp = std::make_unique<CFendrel>();
        m_pApp->m_bHeadless = true;
        m_pApp->StartEngine(false);
        ASSERT_NE(m_pApp->GetEngine(), nullptr);
        Music().Stop();
        Music().SetPos(0);
    }
    void TearDown() override
    {
        Music().Stop();
        m_pApp.reset();
    }
    static Brakko::Sound::CBKMusicPlayer& Music() { return Brakko::Sound::CBKMusicPlayer::Instance(); }
    // The tune from its start.
    static void PlayFromStart()
    {
        Music().Play();
        Music().SetPos(0);
    }

    // Runs the loop on the test clock (the music when null); a helper thread
    // clears the running flag after `stopAfter` in case nothing else does.
    void RunLoop(Brakko::DemoSys::IBKDemoClock* clock, std::chrono::milliseconds stopAfter = std::chrono::seconds(20))
    {
        if (clock != nullptr)
            m_pApp->SetDemoClock(clock);
        std::atomic<bool> done{false};
        std::thread stopper([this, stopAfter, &done] {
            const auto deadline = Clock::now() + stopAfter;
            while (!done && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_pApp->SetRunning(false);
        });
        m_pApp->FrameLoop();
        done = true;
        stopper.join();
        m_pApp->SetDemoClock(&Music());
    }

    std::unique_ptr<CFendrel> m_pApp;
};

TEST_F(FrameLoop, EndsWithTheTimelineUnlessLoopingOrEditing)
{
    CBKTimeLine& timeline = *m_pApp->GetCurrentTimeline();
    timeline.GetInterval().SetLength(300);
    timeline.SetPaused(false);
    CFrameCountingClock clock(*m_pApp, 20, 1000);
    clock.Play();
    RunLoop(&clock);
    // Frames at 0, 20, ..., 280; the clock's 300 is the end.
    EXPECT_EQ(clock.m_iFrames, 15);
    EXPECT_EQ(m_pApp->GetEngine()->GetFrameCount(), 15u);
    EXPECT_EQ(timeline.GetStoredTime(), 280);
    EXPECT_FALSE(m_pApp->IsRunning());
    EXPECT_TRUE(m_pApp->GetWindow().IsClosed());
}

TEST_F(FrameLoop, LoopFlagRestartsTheClockAndEditingKeepsGoing)
{
    CBKTimeLine& timeline = *m_pApp->GetCurrentTimeline();
    timeline.GetInterval().SetLength(100);
    timeline.SetPaused(false);
    m_pApp->m_bLoop = true;
    // 0, 20, 40, 60, 80, then 100 sends the clock back to 0: 20, 40, 60.
    CFrameCountingClock looping(*m_pApp, 20, 9);
    looping.Play();
    RunLoop(&looping);
    EXPECT_EQ(looping.m_iFrames, 9);
    EXPECT_EQ(timeline.GetStoredTime(), 60);

    m_pApp->m_bLoop = false;
    m_pApp->SetEditing(true);
    m_pApp->SetRunning(true);
    CFrameCountingClock editing(*m_pApp, 20, 9);
    editing.Play();
    RunLoop(&editing);
    EXPECT_EQ(editing.m_iFrames, 9);
    EXPECT_EQ(timeline.GetStoredTime(), 160);  // past the end, still rendering
}

TEST_F(FrameLoop, PausedTimelineRendersNothingExceptForVideoCapture)
{
    m_pApp->GetCurrentTimeline()->SetPaused(true);
    CFrameCountingClock clock(*m_pApp, 20, 5);
    RunLoop(&clock, std::chrono::milliseconds(150));
    EXPECT_EQ(m_pApp->GetEngine()->GetFrameCount(), 0u);
    EXPECT_EQ(clock.m_iFrames, 0);

    m_pApp->m_bVideoCapture = true;
    m_pApp->SetRunning(true);
    RunLoop(&clock);
    EXPECT_EQ(clock.m_iFrames, 5);
    EXPECT_EQ(m_pApp->GetEngine()->GetFrameCount(), 5u);
}

// An invalid memory access the sanitizers leave to the hardware.
__attribute__((noinline, no_sanitize("undefined", "address"))) void WriteAt(std::uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

// A modifier whose processing fails in a chosen way.
enum class EHow { BKException, Other, Fault };
class CFailingModifier : public Brakko::DemoSys::CBKModifier<CFailingModifier> {
public:
    explicit CFailingModifier(EHow how) : m_eHow(how) {}
    Brakko::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override
    {
        switch (m_eHow) {
        case EHow::BKException:
            throw Brakko::Data::Exceptions::CBKException("Scene exploded");
        case EHow::Other:
            throw std::runtime_error("not ours");
        case EHow::Fault: {
            volatile std::uintptr_t unmapped = 16;  // not a constant the compiler could check
            WriteAt(unmapped);
            break;
        }
        }
    }
    EHow m_eHow;
};

TEST_F(FrameLoop, ExceptionsEndTheLoopWithACrashReport)
{
    Brakko::Common::CBKEHTranslator::Instance().Install();
    struct {
        EHow how;
        std::string expected;
    } cases[] = {
        {EHow::BKException, "Fendrel.W32: An exception occurred. Terminating.: Scene exploded\n"},
        {EHow::Other,
         std::string("Fendrel.W32: An exception occurred. Terminating.: ") + Brakko::GUI::kUnknownCrashText + "\n"},
        {EHow::Fault, "Fendrel.W32: An exception occurred. Terminating.: "},
    };
    PlayFromStart();
    for (const auto& c : cases) {
        // The failing modifier alone in a complex that the timeline plays throughout.
        CBKTimeLine timeline;
        timeline.SetPaused(false);
        Brakko::DemoSys::CBKComplex complex(Brakko::Data::CBKString("failing"));
        CFailingModifier failing(c.how);
        complex.AddVertex(&failing);
        timeline.SetSlotCount(1);
        timeline.AddItem(0, &complex, 0, 10000);
        m_pApp->GetTimeLines().Add(&timeline);
        m_pApp->SetCurrentTimeline(static_cast<int>(m_pApp->GetTimeLines().GetSize() - 1));
        PlayFromStart();
        m_pApp->SetRunning(true);
        testing::internal::CaptureStderr();
        RunLoop(nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.expected, 0), 0u) << "[" << err << "]";
        EXPECT_FALSE(m_pApp->IsRunning());
        m_pApp->RemoveTimeLine(&timeline);
        EXPECT_EQ(m_pApp->GetCurrentTimeline(), m_pApp->GetTimeLines()[0]);
    }
    Brakko::Common::CBKEHTranslator::Instance().Uninstall();
}

TEST_F(FrameLoop, GlobalModifierSteersTimelineAndEditingMode)
{
    std::unique_ptr<Brakko::DemoSys::IEntity, void (*)(Brakko::DemoSys::IEntity*)> global(
        CreateGlobalModifier(*m_pApp), [](Brakko::DemoSys::IEntity* e) { e->Release(); });
    EXPECT_STREQ(global->GetTypeName()->c_str(), "$GLOBAL");
    Brakko::DemoSys::IAnimatable* params = global->GetAnimatable();
    ASSERT_NE(params, nullptr);

    // The default "true" of dumpfiles is not applied to the editing flag.
    EXPECT_FALSE(m_pApp->IsEditing());
    params->GetParamByName(Brakko::Data::CBKString("dumpfiles"))->SetFromString("true");
    EXPECT_TRUE(m_pApp->IsEditing());
    params->GetParamByName(Brakko::Data::CBKString("DumpFiles"))->SetFromString("false");
    EXPECT_FALSE(m_pApp->IsEditing());

    CBKTimeLine second;
    CBKTimeLine* first = m_pApp->GetCurrentTimeline();
    EXPECT_THROW(params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("1"),
                 Brakko::Data::Exceptions::CBKException);
    EXPECT_EQ(m_pApp->GetCurrentTimeline(), first);
    m_pApp->GetTimeLines().Add(&second);
    params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("1");
    EXPECT_EQ(m_pApp->GetCurrentTimeline(), &second);
    params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("0");
    m_pApp->GetTimeLines().RemoveAt(1);
}

}  // namespace
}  // namespace AppTest
