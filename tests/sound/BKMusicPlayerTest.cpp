/*
 * Tests the music player singleton on top of the engine, with a ManualAudioDevice whose buffer
 * only advances when the test says so. SetUp makes a one-second stereo tune and installs the
 * device before any Load, so the engine builds its buffer there. TearDown shuts the player down
 * and removes the device. Result codes from Play and Stop are kept for GetLastResult, while
 * ShutDown and SetPos on a shut player throw a CBKException, whose message MessageOf returns.
 */
#include "sound/BKMusicPlayer.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"
#include "platform/audio/SoundBuffer.h"
#include "sound/MusicEngine.h"
#include "Tunes.h"

#include <gtest/gtest.h>

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Sound::CBKMusicPlayer;
namespace Engine = Brakko::Sound::MusicEngine;

namespace {

class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tune = tunes::Make("player", 2, 44100, 1.0);
        // Make leaves the bytes empty when oggenc fails, so the test is skipped rather than
        // failed.
        if (m_tune.bytes.empty())
            GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
        // Exceptions log themselves when they die: keep that out of files.
        for (auto log : {CBKLog::eError, CBKLog::eInfo})
            CBKLog::Instance().SetFactory(log, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
        m_device = std::make_shared<fendrel::audio::ManualAudioDevice>();
        Engine::SetOutputDevice(m_device);
    }
    void TearDown() override {
        // A second ShutDown throws (see the first test), so it is only called while initialised.
        if (CBKMusicPlayer::Instance().IsInitialised())
            CBKMusicPlayer::Instance().ShutDown();
        Engine::SetOutputDevice(nullptr);
    }

    tunes::Tune m_tune;
    std::shared_ptr<fendrel::audio::ManualAudioDevice> m_device;
};

// Any exception other than CBKException passes through to the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "(nothing thrown)";
}

} // namespace

TEST_F(MusicPlayerTest, LoadPlayAndSeekThroughThePlayer) {
    auto& player = CBKMusicPlayer::Instance();
    player.Load(CBKString(m_tune.path.c_str()));
    EXPECT_TRUE(player.IsInitialised());
    // Before Play the engine sits one buffer length, one second of stereo, before the tune's
    // start.
    EXPECT_EQ(player.GetPos(), -1000) << "nothing played yet";

    player.Play();
    EXPECT_EQ(player.GetLastResult(), 0);
    player.Play();
    EXPECT_EQ(player.GetLastResult(), Engine::eAlreadyPlaying) << "kept, not thrown";

    // 44100 bytes of 16-bit stereo at 44100 Hz is a quarter second, so the position reads 250 ms.
    m_device->CurrentBuffer()->Advance(44100 * 4 / 4);
    EXPECT_EQ(player.GetPos(), 250);
    player.SetPos(700);
    EXPECT_EQ(player.GetPos(), 700);

    player.Stop();
    player.Stop();
    EXPECT_EQ(player.GetLastResult(), Engine::eNotPlaying);

    player.ShutDown();
    EXPECT_FALSE(player.IsInitialised());
    // Once shut down, the engine's failure code comes back inside the exception message, written
    // in hex.
    EXPECT_EQ(MessageOf([&] { player.ShutDown(); }), "ShutDown failed: Error 0x1");
    EXPECT_EQ(MessageOf([&] { player.SetPos(0); }), "SetPos failed: Error 0x1");
}

TEST_F(MusicPlayerTest, LoadingDataThatIsNotOggThrows) {
    const auto path = (tunes::Folder() / "not-a-tune.ogg").string();
    std::ofstream(path) << "RIFF....WAVEfmt definitely not Ogg";
    auto& player = CBKMusicPlayer::Instance();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageOf([&] { player.Load(CBKString(path.c_str())); }),
              "Init failed: Error 0xffffffff file: '" + path + "'");
    ::testing::internal::GetCapturedStderr();
    // Load initialises the engine before it opens the file, so a failed open still leaves the
    // player initialised for TearDown to shut down.
    EXPECT_TRUE(player.IsInitialised()) << "Load initialised the engine first";
}
