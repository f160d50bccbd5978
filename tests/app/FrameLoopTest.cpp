// The application's frame loop without a display: the end of the demo, the
// loop flag, editing mode, pausing, and crash reports from a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/Fendrel.h"
#include "app/GlobalModifier.h"
#include "app/MessageBox.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "sound/BKMusicPlayer.h"

namespace AppTest {
namespace {

using Brakko::DemoSys::CPlaybackTimeline;
using Clock = std::chrono::steady_clock;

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

    // Runs the loop; a helper thread clears the running flag after stopAfter.
    double RunLoop(std::chrono::milliseconds stopAfter)
    {
        std::atomic<bool> done{false};
        std::thread stopper([this, stopAfter, &done] {
            const auto deadline = Clock::now() + stopAfter;
            while (!done && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_pApp->SetRunning(false);
        });
        const auto start = Clock::now();
        m_pApp->FrameLoop();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        done = true;
        stopper.join();
        return ms;
    }

    std::unique_ptr<CFendrel> m_pApp;
};

TEST_F(FrameLoop, EndsWithTheTimelineUnlessLoopingOrEditing)
{
    CPlaybackTimeline& timeline = *m_pApp->GetCurrentTimeline();
    timeline.SetLength(300);
    timeline.SetPaused(false);
    PlayFromStart();
    const double ms = RunLoop(std::chrono::seconds(20));
    EXPECT_GE(ms, 250.0);
    EXPECT_LT(ms, 15000.0);
    EXPECT_GT(m_pApp->GetEngine()->GetFrameCount(), 3u);
    EXPECT_GE(timeline.GetCurrentTime(), 200);
    EXPECT_LT(timeline.GetCurrentTime(), 300);
    EXPECT_FALSE(m_pApp->IsRunning());
    EXPECT_TRUE(m_pApp->GetWindow().IsClosed());
}

TEST_F(FrameLoop, LoopFlagRestartsTheTuneAndEditingKeepsGoing)
{
    CPlaybackTimeline& timeline = *m_pApp->GetCurrentTimeline();
    timeline.SetLength(100);
    timeline.SetPaused(false);
    PlayFromStart();
    m_pApp->m_bLoop = true;
    EXPECT_GE(RunLoop(std::chrono::milliseconds(600)), 550.0);
    EXPECT_LT(timeline.GetCurrentTime(), 150);  // the tune went back to 0

    m_pApp->m_bLoop = false;
    m_pApp->SetEditing(true);
    m_pApp->SetRunning(true);
    Music().SetPos(0);
    EXPECT_GE(RunLoop(std::chrono::milliseconds(400)), 350.0);
    EXPECT_GE(timeline.GetCurrentTime(), 100);  // past the end, still rendering
}

TEST_F(FrameLoop, PausedTimelineRendersNothingExceptForVideoCapture)
{
    m_pApp->GetCurrentTimeline()->SetPaused(true);
    RunLoop(std::chrono::milliseconds(150));
    EXPECT_EQ(m_pApp->GetEngine()->GetFrameCount(), 0u);

    m_pApp->m_bVideoCapture = true;
    m_pApp->SetRunning(true);
    RunLoop(std::chrono::milliseconds(150));
    EXPECT_GT(m_pApp->GetEngine()->GetFrameCount(), 0u);
}

// A timeline whose rendering fails in a chosen way.
class CFailingTimeline : public CPlaybackTimeline {
public:
    enum class EHow { BKException, Other, Fault };
    explicit CFailingTimeline(EHow how) : m_eHow(how) { SetPaused(false); }
    void Render(int, bool) override
    {
        switch (m_eHow) {
        case EHow::BKException:
            throw Brakko::Data::Exceptions::CBKException("Scene exploded");
        case EHow::Other:
            throw std::runtime_error("not ours");
        case EHow::Fault: {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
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
        CFailingTimeline::EHow how;
        std::string expected;
    } cases[] = {
        {CFailingTimeline::EHow::BKException, "Fendrel.W32: An exception occurred. Terminating.: Scene exploded\n"},
        {CFailingTimeline::EHow::Other,
         std::string("Fendrel.W32: An exception occurred. Terminating.: ") + Brakko::GUI::kUnknownCrashText + "\n"},
        {CFailingTimeline::EHow::Fault, "Fendrel.W32: An exception occurred. Terminating.: "},
    };
    PlayFromStart();
    for (const auto& c : cases) {
        CFailingTimeline failing(c.how);
        m_pApp->GetTimelines().Add(&failing);
        m_pApp->SetCurrentTimeline(static_cast<int>(m_pApp->GetTimelines().GetSize() - 1));
        m_pApp->SetRunning(true);
        testing::internal::CaptureStderr();
        RunLoop(std::chrono::seconds(20));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.expected, 0), 0u) << "[" << err << "]";
        EXPECT_FALSE(m_pApp->IsRunning());
        m_pApp->SetCurrentTimeline(0);
        m_pApp->GetTimelines().RemoveAt(m_pApp->GetTimelines().GetSize() - 1);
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

    CPlaybackTimeline second;
    CPlaybackTimeline* first = m_pApp->GetCurrentTimeline();
    EXPECT_THROW(params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("1"),
                 Brakko::Data::Exceptions::CBKException);
    EXPECT_EQ(m_pApp->GetCurrentTimeline(), first);
    m_pApp->GetTimelines().Add(&second);
    params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("1");
    EXPECT_EQ(m_pApp->GetCurrentTimeline(), &second);
    params->GetParamByName(Brakko::Data::CBKString("curtl"))->SetFromString("0");
    m_pApp->GetTimelines().RemoveAt(1);
}

}  // namespace
}  // namespace AppTest
