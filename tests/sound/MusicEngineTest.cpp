/*
 * Tests the engine's free functions against a ManualAudioDevice. The device's buffer is consumed
 * only when the test calls Consume, and Refill is called by hand in place of the streaming thread,
 * so every step is deterministic. The two tunes are encoded once for the suite: two seconds of
 * stereo at 44100 Hz and 1.5 s of mono at 22050 Hz. Tests compare what the device consumed with a
 * straight decode from Tunes.h, and check Position, counted in 16-bit samples, against the bytes
 * heard. TearDown shuts the engine down and removes the device, so each test starts uninitialised.
 */
#include "sound/MusicEngine.h"

#include "platform/audio/SoundBuffer.h"
#include "Tunes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Engine = Brakko::Sound::MusicEngine;
using fendrel::audio::ManualAudioDevice;
using fendrel::audio::ManualSoundBuffer;

namespace {

// 44100 frames × 2 channels × 2 bytes = 176400 bytes, one second of stereo; the engine's stereo
// buffer has this size too (checked in the format test).
constexpr std::uint32_t kStereoSecond = 44100 * 4;

// Kept outside the fixture so the tunes are encoded only once for all tests.
tunes::Tune g_stereo;
tunes::Tune g_mono;

// The position in samples; a failing read fails the test.
std::int64_t Position() {
    // Samples are 16-bit values over all channels, so after N bytes heard the position is N / 2.
    std::int64_t samples = 0;
    EXPECT_EQ(Engine::GetPosition(samples), Engine::eOk);
    return samples;
}

class MusicEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (g_stereo.bytes.empty()) {
            g_stereo = tunes::Make("stereo", 2, 44100, 2.0);
            g_mono = tunes::Make("mono", 1, 22050, 1.5);
        }
    }

    void SetUp() override {
        if (g_stereo.bytes.empty() || g_mono.bytes.empty())
            GTEST_SKIP() << "oggenc (vorbis-tools) is needed to make the test tunes";
        m_device = std::make_shared<ManualAudioDevice>();
        // The device is set before Init so that every buffer the engine creates lands on it.
        Engine::SetOutputDevice(m_device);
    }

    void TearDown() override {
        // Runs even after a failed assertion; on an engine that was never initialised it just
        // returns eNotInitialised.
        Engine::ShutDown();
        Engine::SetOutputDevice(nullptr);
    }

    static int Open(const tunes::Tune& tune) { return Engine::OpenMemory(tune.bytes.size(), tune.bytes.data()); }

    ManualSoundBuffer& Output() {
        ManualSoundBuffer* buffer = m_device->CurrentBuffer();
        // Format changes replace this buffer (see BuffersCreated), so it is fetched again on every
        // call.
        EXPECT_NE(buffer, nullptr);
        return *buffer;
    }

    // Lets the output play `bytes`, then runs a refill as the streaming thread would.
    std::vector<std::uint8_t> PlayFor(std::uint32_t bytes) {
        // The output plays first to free space in the ring, then the refill writes into that
        // space, in the same order as real playback.
        auto out = Output().Consume(bytes);
        Engine::Refill();
        return out;
    }

    std::shared_ptr<ManualAudioDevice> m_device;
};

// Both ends are clamped, so a slice past the end comes out short or empty. For example, with 10
// bytes, from 8 and bytes 5, it returns bytes 8 and 9.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& pcm, std::size_t from, std::size_t bytes) {
    from = std::min(from, pcm.size());
    return {pcm.begin() + static_cast<std::ptrdiff_t>(from),
            pcm.begin() + static_cast<std::ptrdiff_t>(std::min(pcm.size(), from + bytes))};
}

bool AllZero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

TEST_F(MusicEngineTest, ResultCodesFollowTheLifecycle) {
    EXPECT_EQ(Engine::Play(), Engine::eNotInitialised);
    EXPECT_EQ(Engine::Stop(), Engine::eNotInitialised);
    EXPECT_EQ(Engine::OpenMemory(g_stereo.bytes.size(), g_stereo.bytes.data()), Engine::eNotInitialised);
    EXPECT_EQ(Engine::ShutDown(), Engine::eNotInitialised);
    // Before Init, GetVolume has no result code to give and returns -1 instead.
    EXPECT_EQ(Engine::GetVolume(), -1);
    // The code comes apart from the position, which is left as it was.
    std::int64_t untouched = 12345;
    EXPECT_EQ(Engine::GetPosition(untouched), Engine::eNotInitialised);
    EXPECT_EQ(untouched, 12345);

    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    EXPECT_EQ(Engine::Init(nullptr), Engine::eAlreadyInitialised);
    // One buffer length before the start until playback begins.
    EXPECT_EQ(Position(), -static_cast<int>(kStereoSecond / 2));
    EXPECT_EQ(Engine::SamplesToMs(Position()), -1000);
    EXPECT_EQ(Engine::Stop(), Engine::eNotPlaying);

    ASSERT_EQ(Open(g_stereo), Engine::eOk);
    EXPECT_EQ(Engine::Play(), Engine::eOk);
    // Play starts the clock at the tune's start, sample 0.
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Engine::Play(), Engine::eAlreadyPlaying);
    EXPECT_EQ(Engine::Stop(), Engine::eOk);
    EXPECT_EQ(Engine::Stop(), Engine::eNotPlaying);
    EXPECT_EQ(Engine::Play(), Engine::eOk) << "restart with the thread running";

    EXPECT_EQ(Engine::SetVolume(-600), Engine::eOk);
    EXPECT_EQ(Engine::GetVolume(), -600);
    // Volumes are given as negative values; the positive value 100 is rejected with eFailed.
    EXPECT_EQ(Engine::SetVolume(100), Engine::eFailed);

    EXPECT_EQ(Engine::ShutDown(), Engine::eOk);
    EXPECT_EQ(Engine::ShutDown(), Engine::eNotInitialised);
    EXPECT_EQ(Engine::Init(nullptr), Engine::eOk) << "usable again after ShutDown";
}

TEST_F(MusicEngineTest, StreamsTheWholeTuneOnceThenSilenceWhileTheClockRuns) {
    const auto expected = tunes::Decode(g_stereo.bytes);
    // The tune must outlast one buffer, so the ring has to wrap at least once while it streams.
    ASSERT_GT(expected.size(), kStereoSecond);
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    ASSERT_EQ(Open(g_stereo), Engine::eOk);
    ASSERT_EQ(Engine::Play(), Engine::eOk);

    // Uneven steps, each less than the three quarters the ring keeps queued,
    // some of them across the wrap.
    const std::uint32_t steps[] = {44100, 4, 120000, 96, 132300, 77000, 1000, 90000};
    std::vector<std::uint8_t> heard;
    // The steps repeat until a whole second beyond the tune has been heard, so the test also
    // covers the silence after the end.
    for (std::size_t i = 0; heard.size() < expected.size() + kStereoSecond; ++i) {
        const auto chunk = PlayFor(steps[i % std::size(steps)]);
        heard.insert(heard.end(), chunk.begin(), chunk.end());
        // The clock must agree with the bytes played after every single step, not just at the end.
        ASSERT_EQ(Position(), static_cast<int>(heard.size() / 2)) << "after " << heard.size() << " bytes";
    }
    EXPECT_TRUE(Slice(heard, 0, expected.size()) == expected) << "the ring lost or repeated audio";
    EXPECT_TRUE(AllZero(Slice(heard, expected.size(), heard.size()))) << "after the end only silence";
}

TEST_F(MusicEngineTest, SetPositionRefillsTheWholeRingFromTheNewPlace) {
    const auto expected = tunes::Decode(g_stereo.bytes);
    m_device->SetWriteLead(4096);  // like hardware, the device holds some bytes ahead
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    ASSERT_EQ(Open(g_stereo), Engine::eOk);
    ASSERT_EQ(Engine::Play(), Engine::eOk);
    // 0.6 s into the tune, so the first seek goes backwards from a point partway through the ring.
    PlayFor(kStereoSecond * 6 / 10);

    // Each case is a seek target and how many bytes to listen to: 0 ms for 1.5 s, 1000 ms for the
    // tune's last 0.5 s, and 250 ms for 0.75 s.
    struct Case { int ms; std::uint32_t listen; } cases[] = {{0, kStereoSecond * 3 / 2}, {1000, kStereoSecond / 2}, {250, 3 * kStereoSecond / 4}};
    for (const auto& c : cases) {
        ASSERT_EQ(Engine::SetPosition(c.ms), Engine::eOk);
        EXPECT_EQ(Engine::SamplesToMs(Position()), c.ms);
        std::vector<std::uint8_t> heard;
        while (heard.size() < c.listen) {
            // Chunks are at most 60000 bytes, below the 132300 bytes the ring keeps queued, so
            // every chunk is already decoded.
            const auto chunk = PlayFor(std::min<std::uint32_t>(c.listen - static_cast<std::uint32_t>(heard.size()), 60000));
            heard.insert(heard.end(), chunk.begin(), chunk.end());
        }
        // The milliseconds become a byte offset: 250 ms × 176400 / 1000 = 44100 bytes.
        const std::size_t from = static_cast<std::size_t>(c.ms) * kStereoSecond / 1000;
        EXPECT_TRUE(heard == Slice(expected, from, c.listen)) << "after a seek to " << c.ms << " ms";
        // After the 250 ms case, 0.75 s of listening moves the clock to 250 + 750 = 1000 ms.
        EXPECT_EQ(Engine::SamplesToMs(Position()), c.ms + static_cast<int>(c.listen * 1000ull / kStereoSecond));
    }

    // Past the end, a seek back starts the tune again (looping demos do this).
    PlayFor(3 * kStereoSecond / 4);
    // From 1000 ms, two plays of 0.75 s each reach 2.5 s, past the two-second tune, so the next
    // half second must be silent.
    PlayFor(3 * kStereoSecond / 4);
    ASSERT_TRUE(AllZero(PlayFor(kStereoSecond / 2)));
    ASSERT_EQ(Engine::SetPosition(0), Engine::eOk);
    EXPECT_TRUE(PlayFor(kStereoSecond / 2) == Slice(expected, 0, kStereoSecond / 2));
}

TEST_F(MusicEngineTest, FormatChangeRecreatesTheBufferAndKeepsMilliseconds) {
    const auto expected = tunes::Decode(g_mono.bytes);
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    // Init alone creates the first buffer, in the engine's default stereo format.
    EXPECT_EQ(m_device->BuffersCreated(), 1);

    ASSERT_EQ(Open(g_mono), Engine::eOk);
    EXPECT_EQ(m_device->BuffersCreated(), 2);
    // The mono buffer holds one second as well: 22050 frames × 2 bytes.
    EXPECT_EQ(Output().Size(), 22050u * 2);
    EXPECT_EQ(Engine::Channels(), 1);
    EXPECT_EQ(Engine::Rate(), 22050);

    ASSERT_EQ(Engine::Play(), Engine::eOk);
    // 22050 bytes of 16-bit mono is 11025 samples, half a second at 22050 Hz.
    const auto heard = PlayFor(22050);  // half a second of mono
    EXPECT_EQ(Engine::SamplesToMs(Position()), 500);
    EXPECT_TRUE(heard == Slice(expected, 0, 22050));
    ASSERT_EQ(Engine::SetPosition(1200), Engine::eOk);
    // 1.2 s × 22050 Hz × 1 channel = 26460 samples.
    EXPECT_EQ(Position(), 26460);
    EXPECT_EQ(Engine::SamplesToMs(Position()), 1200);

    ASSERT_EQ(Open(g_mono), Engine::eOk);
    EXPECT_EQ(m_device->BuffersCreated(), 2) << "same format, same buffer";
    ASSERT_EQ(Open(g_stereo), Engine::eOk);
    EXPECT_EQ(m_device->BuffersCreated(), 3);
    // Back in stereo, the buffer returns to 176400 bytes.
    EXPECT_EQ(Output().Size(), kStereoSecond);
    // The new buffer starts stopped, one second before the tune.
    EXPECT_EQ(Engine::SamplesToMs(Position()), -1000);
    ASSERT_EQ(Engine::Play(), Engine::eOk);
    PlayFor(kStereoSecond / 2);
    // Half a second of the one-second pre-roll is used up, so the clock reads -500 ms and is still
    // before the tune.
    EXPECT_EQ(Engine::SamplesToMs(Position()), -500);
}

TEST_F(MusicEngineTest, PrintsTheStreamInformation) {
    const auto expected = tunes::Decode(g_stereo.bytes);
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Open(g_stereo), Engine::eOk);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The first line is the TITLE comment that Make passed to oggenc with -c.
    EXPECT_EQ(printed.rfind("TITLE=stereo\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("\nBitstream is 2 channel, 44100Hz\n"), std::string::npos) << printed;
    // The length covers the whole stream, up to its last byte.
    const std::string length = "\nDecoded length: " + std::to_string(expected.size() / 4) + " samples\n";
    EXPECT_NE(printed.find(length), std::string::npos) << printed;
    EXPECT_NE(printed.find("Encoded by: "), std::string::npos) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "\n\n");
}

TEST_F(MusicEngineTest, DataThatIsNotOggFailsAndLeavesTheEngineUsable) {
    std::vector<char> garbage(4096);
    std::uint32_t seed = 12345;
    for (char& c : garbage)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string text = "this is not an Ogg Vorbis file";
    struct Case { const char* name; std::vector<char> bytes; } cases[] = {
        {"empty", {}},
        {"text", {text.begin(), text.end()}},
        {"random bytes", garbage},
        {"first page only", {g_stereo.bytes.begin(), g_stereo.bytes.begin() + 60}},
    };
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Engine::OpenMemory(c.bytes.size(), c.bytes.data()), Engine::eFailed) << c.name;
        // Every kind of bad input fails with the same single message.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Input does not appear to be an Ogg bitstream.\n") << c.name;
    }
    // A null pointer with a non-zero size also fails instead of being read.
    EXPECT_EQ(Engine::OpenMemory(16, nullptr), Engine::eFailed);

    // Even with no tune open, Play works: the output is silent and the clock advances, 0.5 s → 500
    // ms.
    ASSERT_EQ(Engine::Play(), Engine::eOk);
    EXPECT_TRUE(AllZero(PlayFor(kStereoSecond / 2)));
    EXPECT_EQ(Engine::SamplesToMs(Position()), 500);
}

TEST_F(MusicEngineTest, DamagedTunesPlayWhatIsThereAndNeverCrash) {
    const auto& good = g_stereo.bytes;
    std::vector<char> holed = good;
    // 3000 bytes starting a third of the way in are zeroed, which damages data after the headers.
    std::fill(holed.begin() + static_cast<std::ptrdiff_t>(holed.size() / 3),
              holed.begin() + static_cast<std::ptrdiff_t>(holed.size() / 3 + 3000), 0);
    struct Case { const char* name; std::vector<char> bytes; bool opens; } cases[] = {
        {"first half", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}, true},
        {"last byte missing", {good.begin(), good.end() - 1}, true},
        {"zeroed span", holed, false},  // may or may not open: either way no crash
    };
    ASSERT_EQ(Engine::Init(nullptr), Engine::eOk);
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const int opened = Engine::OpenMemory(c.bytes.size(), c.bytes.data());
        // Seeking to the start must work whether or not the open succeeded, which also resets the
        // clock for this case.
        ASSERT_EQ(Engine::SetPosition(0), Engine::eOk) << c.name;
        // From the second case on, the engine is still playing from the case before, so Play
        // returns eAlreadyPlaying and a refill is run by hand.
        if (Engine::Play() == Engine::eAlreadyPlaying)
            Engine::Refill();
        std::size_t heard = 0;
        // Five steps of 0.75 s make 3.75 s, longer than the whole tune, so playback runs into
        // whatever the damage leaves and then into silence.
        for (int i = 0; i < 5; ++i)
            heard += PlayFor(3 * kStereoSecond / 4).size();
        ::testing::internal::GetCapturedStderr();
        if (c.opens) {
            EXPECT_EQ(opened, Engine::eOk) << c.name << ": the headers are intact";
        }
        // The clock keeps following the bytes played, whatever the decoder managed to deliver.
        EXPECT_EQ(Position(), static_cast<int>(heard / 2)) << c.name;
    }
}
