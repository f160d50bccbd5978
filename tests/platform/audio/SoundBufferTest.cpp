/*
 * Exercises the ring buffers that the audio devices hand out, through two devices.
 * ManualAudioDevice buffers move their cursors only when the test calls Advance or Consume, while
 * the play cursor of a SilentAudioDevice buffer follows the steady clock. Each buffer holds one
 * second of its format and is written through Lock and Unlock, where one lock may be split across
 * the end of the ring. Both cursors stay on whole frames. The helpers create a manual buffer as
 * its concrete type and read both cursors in one call.
 */
#include "platform/audio/SoundBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

using namespace fendrel::audio;

namespace {

const SoundFormat kStereo{2, 44100};
// 44100 frames × 2 channels × 2 bytes = 176400 bytes, one second of kStereo.
constexpr std::uint32_t kStereoBytes = 44100 * 4;

// Casts down to ManualSoundBuffer to reach Advance and Consume; a failed creation is reported, and
// the helper then returns a null pointer.
std::unique_ptr<ManualSoundBuffer> MakeManual(ManualAudioDevice& device, const SoundFormat& format = kStereo) {
    auto buffer = device.CreateBuffer(format);
    EXPECT_NE(buffer, nullptr);
    return std::unique_ptr<ManualSoundBuffer>(static_cast<ManualSoundBuffer*>(buffer.release()));
}

std::pair<std::uint32_t, std::uint32_t> Cursors(SoundBuffer& buffer) {
    std::uint32_t play = 0, write = 0;
    EXPECT_TRUE(buffer.GetCurrentPosition(play, write));
    return {play, write};
}

} // namespace

TEST(SoundBuffer, IsOneSecondOfTheFormat) {
    ManualAudioDevice device;
    EXPECT_EQ(MakeManual(device)->Size(), kStereoBytes);
    // Mono at 22050 Hz: 22050 frames × 2 bytes = 44100 bytes.
    EXPECT_EQ(MakeManual(device, {1, 22050})->Size(), 22050u * 2);
    EXPECT_EQ(device.BuffersCreated(), 2);
    // Zero channels, zero rate, 300 channels and a negative rate are each refused with a null
    // buffer.
    for (SoundFormat bad : {SoundFormat{0, 44100}, SoundFormat{2, 0}, SoundFormat{300, 44100}, SoundFormat{2, -5}})
        EXPECT_EQ(device.CreateBuffer(bad), nullptr) << bad.channels << "x" << bad.rate;
}

TEST(SoundBuffer, LockAcrossTheWrapGivesTwoPartsThatPlayInOrder) {
    ManualAudioDevice device;
    auto buffer = MakeManual(device);
    const std::uint32_t size = buffer->Size();

    LockedRegion region;
    // Starting at size - 8, the 20 bytes split into the last 8 bytes of the ring and its first 12.
    ASSERT_TRUE(buffer->Lock(size - 8, 20, region));
    EXPECT_EQ(region.firstBytes, 8u);
    ASSERT_NE(region.second, nullptr);
    EXPECT_EQ(region.secondBytes, 12u);
    // Bytes 1..8 go to the end of the ring and 9..20 to its start, so playing from size - 8 must
    // yield 1..20 in order.
    std::iota(region.first, region.first + 8, std::uint8_t{1});
    std::iota(region.second, region.second + 12, std::uint8_t{9});
    ASSERT_TRUE(buffer->Unlock(region));

    ASSERT_TRUE(buffer->SetCurrentPosition(size - 8));
    ASSERT_TRUE(buffer->Play());
    const auto played = buffer->Consume(20);
    std::vector<std::uint8_t> expected(20);
    std::iota(expected.begin(), expected.end(), std::uint8_t{1});
    EXPECT_EQ(played, expected);
    // The play cursor wraps: size - 8 + 20 leaves it 12 bytes into the ring.
    EXPECT_EQ(Cursors(*buffer).first, 12u);

    // A lock that ends exactly at the end of the ring has no second part.
    ASSERT_TRUE(buffer->Lock(size - 8, 8, region));
    EXPECT_EQ(region.second, nullptr);
    EXPECT_EQ(region.secondBytes, 0u);
    EXPECT_TRUE(buffer->Unlock(region));
}

TEST(SoundBuffer, RejectsBadLocks) {
    ManualAudioDevice device;
    auto buffer = MakeManual(device);
    const std::uint32_t size = buffer->Size();
    // The cases are an offset equal to the size, a zero length, a length past the size, and an
    // offset at the top of the 32-bit range; a refused lock leaves region.first null.
    struct Case { std::uint32_t offset, bytes; } cases[] = {{size, 4}, {0, 0}, {0, size + 1}, {0xffffffffu, 4}};
    for (const auto& c : cases) {
        LockedRegion region;
        EXPECT_FALSE(buffer->Lock(c.offset, c.bytes, region)) << c.offset << "+" << c.bytes;
        EXPECT_EQ(region.first, nullptr);
    }

    LockedRegion whole, again;
    ASSERT_TRUE(buffer->Lock(0, size, whole));
    EXPECT_EQ(whole.firstBytes, size);
    // Only one lock may be held at a time, and each Unlock must match a held lock.
    EXPECT_FALSE(buffer->Lock(0, 4, again)) << "second lock while locked";
    EXPECT_TRUE(buffer->Unlock(whole));
    EXPECT_FALSE(buffer->Unlock(whole)) << "unlock without a lock";
}

TEST(SoundBuffer, ManualCursorMovesOnlyWhilePlaying) {
    ManualAudioDevice device;
    // The write cursor runs this many bytes ahead of the play cursor.
    device.SetWriteLead(64);
    auto buffer = MakeManual(device);
    const std::uint32_t size = buffer->Size();

    buffer->Advance(400);
    EXPECT_EQ(Cursors(*buffer), std::make_pair(0u, 0u)) << "stopped";
    EXPECT_TRUE(buffer->Consume(16).empty());

    ASSERT_TRUE(buffer->Play());
    buffer->Advance(400);
    // Play cursor 400 plus the 64-byte lead gives a write cursor of 464.
    EXPECT_EQ(Cursors(*buffer), std::make_pair(400u, 464u));
    buffer->Advance(3);  // cursors stay on whole frames
    // Three bytes are less than one 4-byte stereo frame, so the play cursor stays at 400.
    EXPECT_EQ(Cursors(*buffer).first, 400u);

    ASSERT_TRUE(buffer->Stop());
    EXPECT_FALSE(buffer->IsPlaying());
    buffer->Advance(1000);
    EXPECT_EQ(Cursors(*buffer).first, 400u) << "stop keeps the position";

    ASSERT_TRUE(buffer->Play());
    // 400 + (size - 200) = size + 200, which wraps to 200.
    buffer->Advance(size - 200);  // wraps
    EXPECT_EQ(Cursors(*buffer).first, 200u);

    ASSERT_TRUE(buffer->SetCurrentPosition(1000));
    EXPECT_EQ(Cursors(*buffer), std::make_pair(1000u, 1064u));
    // A position equal to the size lies outside the ring and is refused.
    EXPECT_FALSE(buffer->SetCurrentPosition(size));
    // 1002 is not a multiple of the 4-byte frame, so it rounds down to 1000.
    EXPECT_TRUE(buffer->SetCurrentPosition(1002));
    EXPECT_EQ(Cursors(*buffer).first, 1000u) << "aligned down to a frame";
}

TEST(SoundBuffer, VolumeInHundredthsOfADecibel) {
    SilentAudioDevice device;
    auto buffer = device.CreateBuffer(kStereo);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetVolume(), 0);
    // Volume is kept as given, in hundredths of a decibel, anywhere from kVolumeMin to kVolumeMax
    // inclusive.
    for (int ok : {kVolumeMin, -2000, kVolumeMax}) {
        EXPECT_TRUE(buffer->SetVolume(ok));
        EXPECT_EQ(buffer->GetVolume(), ok);
    }
    // A refused value leaves the last accepted one, kVolumeMax, in place.
    for (int bad : {1, kVolumeMin - 1}) {
        EXPECT_FALSE(buffer->SetVolume(bad));
        EXPECT_EQ(buffer->GetVolume(), kVolumeMax);
    }
}

TEST(SoundBuffer, SilentClockFollowsWallTime) {
    using Clock = std::chrono::steady_clock;
    SilentAudioDevice device;
    auto buffer = device.CreateBuffer(kStereo);
    ASSERT_NE(buffer, nullptr);
    const double bytesPerSecond = kStereo.BytesPerSecond();
    // One frame. The cursor is rounded to whole frames, so the bounds below allow one block of
    // slack.
    const std::uint32_t block = kStereo.BlockAlign();
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Cursors(*buffer).first, 0u) << "no movement before Play";

    const auto beforePlay = Clock::now();
    ASSERT_TRUE(buffer->Play());
    const auto afterPlay = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const auto beforeRead = Clock::now();
    const auto [play, write] = Cursors(*buffer);
    const auto afterRead = Clock::now();

    // The cursor lies between what the two bracketing intervals allow.
    EXPECT_GE(play + block, seconds(beforeRead - afterPlay) * bytesPerSecond);
    // Upper bound: the widest interval, from before Play to after the read, plus one frame.
    EXPECT_LE(play, seconds(afterRead - beforePlay) * bytesPerSecond + block);
    // The silent buffer reports its write cursor at the play cursor, with no lead.
    EXPECT_EQ(play, write);

    ASSERT_TRUE(buffer->Stop());
    const auto stoppedAt = Cursors(*buffer).first;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Stopping freezes the cursor while wall time goes on.
    EXPECT_EQ(Cursors(*buffer).first, stoppedAt);
}
