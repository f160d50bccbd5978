// The "OGG Tune" modifier against the music player on a manual output, and
// the timeline's clock read from the same player.
#include "Modifier/Misc/OGGPlayerModifier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "Modifier/BuiltInModifiers.h"
#include "Modifier/Misc/TimeLineModifier.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKTimeLine.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"
#include "platform/audio/SoundBuffer.h"
#include "sound/BKMusicPlayer.h"
#include "sound/MusicEngine.h"
#include "tests/bkcode/DemoSys/TimeLineProbe.h"
#include "tests/sound/Tunes.h"

namespace {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::DemoSys::CBKTimeLine;
using Brakko::DemoSys::COGGPlayerModifier;
using Brakko::Sound::CBKMusicPlayer;
namespace Engine = Brakko::Sound::MusicEngine;

// Runs the action and returns the message of any CBKException it throws, or the marker "(nothing
// thrown)" when it returns normally; other exception types pass through.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "(nothing thrown)";
}

// An output that cannot make a sound buffer: the player's Init fails.
class BrokenDevice : public fendrel::audio::AudioDevice {
public:
    // Returning no buffer is what makes the player's Init fail on this device.
    std::unique_ptr<fendrel::audio::SoundBuffer> CreateBuffer(const fendrel::audio::SoundFormat&) override
    {
        return nullptr;
    }
    std::string Name() const override { return "broken"; }
};

// Each test gets a fresh modifier, built as the fixture is constructed, so the instance count is
// already 1 when a test body starts. It also gets a manual output whose buffer the test advances
// by hand.
class OGGTuneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Exceptions log themselves when they die: keep that out of files.
        for (auto log : {CBKLog::eError, CBKLog::eInfo})
            CBKLog::Instance().SetFactory(log, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
        // The engine output is set before any player starts, so the player's buffer is created on
        // this manual device and CurrentBuffer() reaches it.
        m_device = std::make_shared<fendrel::audio::ManualAudioDevice>();
        Engine::SetOutputDevice(m_device);
    }
    void TearDown() override
    {
        // The modifier goes first so its destructor runs while the manual output is still set. The
        // player is a shared singleton, so it is shut down here, or the next test would find it
        // initialised.
        m_modifier.reset();
        if (CBKMusicPlayer::Instance().IsInitialised()) CBKMusicPlayer::Instance().ShutDown();
        Engine::SetOutputDevice(nullptr);
    }

    // A one-second tune loaded through "FileName"; skips without oggenc.
    bool LoadTune()
    {
        // Two channels at 44100 Hz for 1.0 second. Empty bytes mean the tune could not be made,
        // and every caller then skips.
        m_tune = tunes::Make("ogg-tune", 2, 44100, 1.0);
        if (m_tune.bytes.empty()) return false;
        ::testing::internal::CaptureStderr();  // the stream information lines
        // Setting the file name is what loads the tune into the player.
        Set("FileName", m_tune.path.c_str());
        ::testing::internal::GetCapturedStderr();
        return true;
    }

    void Set(const char* name, const char* value)
    {
        m_modifier->GetParamByName(CBKString(name))->SetFromString(value);
    }

    std::unique_ptr<COGGPlayerModifier> m_modifier = std::make_unique<COGGPlayerModifier>();
    std::shared_ptr<fendrel::audio::ManualAudioDevice> m_device;
    tunes::Tune m_tune;
};

// The count is 1 from the fixture's modifier, so a second construction throws, and the factory at
// table position 0 throws the same message. Once the fixture's modifier is gone the factory can
// make one, and releasing it brings the count back to 0.
TEST_F(OGGTuneTest, OneInstanceAtATime)
{
    EXPECT_EQ(COGGPlayerModifier::GetInstanceCount(), 1);
    EXPECT_EQ(MessageOf([] { COGGPlayerModifier second; }), "One instance of the OGG player is enough!");
    EXPECT_EQ(COGGPlayerModifier::GetInstanceCount(), 1) << "the count is restored before the throw";

    Brakko::DemoSys::CPluginFactory table;
    Brakko::DemoSys::RegisterBuiltInModifiers(table);
    ASSERT_TRUE(table.HasModifier(Brakko::DemoSys::eOGGTuneModifier));
    auto* factory = table.GetModifierFactory(0);
    EXPECT_EQ(MessageOf([&] { factory->CreateEntity(); }), "One instance of the OGG player is enough!");

    m_modifier.reset();
    EXPECT_EQ(COGGPlayerModifier::GetInstanceCount(), 0);
    Brakko::DemoSys::IEntity* made = factory->CreateEntity();
    EXPECT_STREQ(made->GetTypeName()->c_str(), "OGG Tune");
    EXPECT_EQ(COGGPlayerModifier::GetInstanceCount(), 1);
    made->Release();
    EXPECT_EQ(COGGPlayerModifier::GetInstanceCount(), 0);
}

// There is one parameter group. The defaults are an empty file name with an Ogg file filter as its
// range, not playing, and volume 100 within [0,100].
TEST_F(OGGTuneTest, ParametersAndTheirRanges)
{
    auto* block = m_modifier->GetParamBlock();
    ASSERT_EQ(block->GetCount(), 1u);
    EXPECT_STREQ(block->Get(0)->GetName(), "Sound Parameters");
    EXPECT_STREQ(m_modifier->m_CFileName.c_str(), "");
    EXPECT_STREQ(m_modifier->m_CFileName.GetRange(), "Ogg Vorbis Files (*.ogg)|*.ogg");
    EXPECT_FALSE(m_modifier->m_CPlaying.Get());
    EXPECT_EQ(m_modifier->m_CVolume.Get(), 100);
    EXPECT_STREQ(m_modifier->m_CVolume.GetRange(), "[0,100]");

    // Before any tune the volume is only clamped: there is no buffer yet.
    Set("Volume", "150");
    EXPECT_EQ(m_modifier->m_CVolume.Get(), 100);
    EXPECT_FALSE(CBKMusicPlayer::Instance().IsInitialised());
}

// After clamping to [0,100], the buffer volume is (parameter - 100) * 100 hundredths of a decibel.
// For example, 50 gives -5000, 99 gives -100, and 150 clamps to 100 and gives 0.
TEST_F(OGGTuneTest, VolumeIsClampedAndAppliedInHundredthsOfADecibel)
{
    if (!LoadTune()) GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
    struct Case {
        const char* set;
        int parameter;
        int buffer;
    };
    const Case cases[] = {{"50", 50, -5000}, {"150", 100, 0}, {"0", 0, -10000}, {"-20", 0, -10000}, {"99", 99, -100}};
    for (const Case& c : cases) {
        Set("Volume", c.set);
        EXPECT_EQ(m_modifier->m_CVolume.Get(), c.parameter) << c.set;
        ASSERT_NE(m_device->CurrentBuffer(), nullptr);
        EXPECT_EQ(m_device->CurrentBuffer()->GetVolume(), c.buffer) << c.set;
    }
}

// Each Set leaves the engine's result code in the player. It is 0 on a real change, and
// eAlreadyPlaying or eNotPlaying when the state is already the requested one.
TEST_F(OGGTuneTest, PlayingStartsAndStopsKeepingTheEngineCodes)
{
    if (!LoadTune()) GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
    auto& player = CBKMusicPlayer::Instance();
    Set("Playing", "true");
    EXPECT_EQ(player.GetLastResult(), 0);
    // 44100 * 4 / 4 is one 250 ms step of this stereo tune, as the nested-loop test counts it, so
    // the position reads 250.
    m_device->CurrentBuffer()->Advance(44100 * 4 / 4);
    EXPECT_EQ(player.GetPos(), 250);
    Set("Playing", "true");
    EXPECT_EQ(player.GetLastResult(), Engine::eAlreadyPlaying);
    Set("Playing", "false");
    EXPECT_EQ(player.GetLastResult(), 0);
    // While stopped, advancing the buffer leaves the position where the stop left it.
    m_device->CurrentBuffer()->Advance(44100);
    EXPECT_EQ(player.GetPos(), 250) << "stopped";
    Set("Playing", "false");
    EXPECT_EQ(player.GetLastResult(), Engine::eNotPlaying);

    // Destroying the modifier stops the music.
    Set("Playing", "true");
    // Destroying the modifier while playing stops the music, so the later Stop finds nothing
    // playing.
    m_modifier.reset();
    player.Stop();
    EXPECT_EQ(player.GetLastResult(), Engine::eNotPlaying);
}

// Init fails on the broken device. The Playing change reports eFailed through the result code
// instead of throwing, and the player stays uninitialised.
TEST_F(OGGTuneTest, PlayingNeverThrowsWhenTheOutputCannotStart)
{
    Engine::SetOutputDevice(std::make_shared<BrokenDevice>());
    EXPECT_EQ(MessageOf([&] { Set("Playing", "true"); }), "(nothing thrown)");
    EXPECT_EQ(CBKMusicPlayer::Instance().GetLastResult(), Engine::eFailed);
    EXPECT_FALSE(CBKMusicPlayer::Instance().IsInitialised());
}

// Writes a file that is not Ogg, so the load fails inside the FileName change. The exception
// message carries the error code and the path, and stderr is captured so the loader's output stays
// out of the test log.
TEST_F(OGGTuneTest, AFailingLoadThrowsOutOfTheFileNameChange)
{
    const auto path = (tunes::Folder() / "not-a-tune.ogg").string();
    std::ofstream(path) << "RIFF....WAVEfmt definitely not Ogg";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageOf([&] { Set("FileName", path.c_str()); }), "Init failed: Error 0xffffffff file: '" + path + "'");
    ::testing::internal::GetCapturedStderr();
}

// Before any player the clock reads 0. After loading, GetPos is negative until playback and the
// timeline clamps it to 0. Three quarter-steps then give 750 ms, read both as the current and as
// the stored time.
TEST_F(OGGTuneTest, TimelineClockReadsTheMusicPosition)
{
    CBKTimeLine timeline(&CBKMusicPlayer::Instance());
    EXPECT_EQ(timeline.GetCurrentTime(), 0) << "no player yet";
    if (!LoadTune()) GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
    EXPECT_LT(CBKMusicPlayer::Instance().GetPos(), 0);
    EXPECT_EQ(timeline.GetCurrentTime(), 0) << "a position before the start counts as 0";
    Set("Playing", "true");
    m_device->CurrentBuffer()->Advance(44100 * 4 * 3 / 4);
    EXPECT_EQ(timeline.GetCurrentTime(), 750);
    EXPECT_EQ(timeline.GetStoredTime(), 750);

    // A new timeline stops the tune.
    CBKTimeLine another(&CBKMusicPlayer::Instance());
    // The second timeline stopped the tune, so a further 250 ms leaves the first one at 750.
    m_device->CurrentBuffer()->Advance(44100);
    EXPECT_EQ(timeline.GetCurrentTime(), 750);
}

// The music clock drives a timeline whose item runs a looping timeline modifier.
TEST_F(OGGTuneTest, MusicTimeDrivesANestedLoop)
{
    using namespace Brakko::DemoSys;
    // A host that is also a timeline host. The music player is its demo clock and that clock is
    // set on its one timeline, so the timeline follows the music position.
    struct Host : CBKDemoHost, IBKTimeLineHost {
        Host() : CBKDemoHost(&builtIn)
        {
            SetDemoClock(&CBKMusicPlayer::Instance());
            first.SetClock(GetDemoClock());
            list.Add(&first);
        }
        CBKArray<CBKTimeLine*>& GetTimeLines() override { return list; }
        CBKPluginFactory builtIn;
        CBKTimeLine first;
        CBKArray<CBKTimeLine*> list;
    } host;
    CTimeLineModifier looper;
    looper.SetHost(&host);
    CBKComplex outer(CBKString("Outer"));
    outer.AddVertex(&looper);
    host.first.SetSlotCount(1);
    // The outer item runs from 500 to 10000 on the music clock. The looping modifier inside it
    // plays its own timeline over Start 0 to End 100.
    host.first.AddItem(0, &outer, 500, 10000);
    TimeLineTest::ProbeComplex inner("Inner");
    looper.GetTimeLine().SetSlotCount(1);
    looper.GetTimeLine().AddItem(0, &inner.complex, 0, 1000);
    looper.GetParamByName(CBKString("Play-Type"))->SetFromString("Loop");
    looper.GetParamByName(CBKString("End Time"))->SetFromString("100");

    // The graph is built before the skip check, so a missing encoder still exercises the setup.
    if (!LoadTune()) GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
    Set("Playing", "true");
    TimeLineTest::Calls().clear();
    // Each frame renders at the clock's current time and then advances, so the times rendered are
    // 0, 250, 500 and 750 ms.
    for (int quarter = 0; quarter < 4; ++quarter) {
        host.first.Render(host.first.GetCurrentTime(), false);
        m_device->CurrentBuffer()->Advance(44100);  // 250 ms of 44.1 kHz stereo
    }
    // 0 and 250 ms are before the item; 500 ms is its start, 750 ms is 250 in: 250 mod 100.
    EXPECT_EQ(TimeLineTest::Trace(), "Inner@0 Inner@50");
}

}  // namespace
