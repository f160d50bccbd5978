// The per-frame capture: how much of the tune each frame carries, that
// adjoining ranges join into the whole, and the back buffer of a real
// (multisampled) headless device turned into a bottom-up BGR frame.
#include "video/VideoCapture.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/gfx/Device.h"

namespace {

using molvar::CaptureAudioSource;
using molvar::VideoCapture;
using molvar::VideoEncoder;
using fendrel::avi::WaveFormat;

// Records what reaches it; frames as bytes, audio as sample frames per call.
struct SRecord {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::size_t> audioCalls;  // sample frames per WriteAudio
    std::vector<std::int16_t> samples;
    std::vector<char> order;  // 'a' audio, 'f' frame
    WaveFormat format{};
    bool closed = false;
};

class CRecordingEncoder : public VideoEncoder {
public:
    explicit CRecordingEncoder(SRecord& record) : m_rRecord(record) {}
    void SetSize(int width, int height) override { m_iBytes = size_t(width) * height * 3; }
    bool WriteFrame(const std::uint8_t* pixels) override
    {
        m_rRecord.frames.emplace_back(pixels, pixels + m_iBytes);
        m_rRecord.order.push_back('f');
        return true;
    }
    bool SetAudioFormat(const WaveFormat& format) override
    {
        m_rRecord.format = format;
        return true;
    }
    WaveFormat GetAudioFormat() const override { return m_rRecord.format; }
    bool WriteAudio(const std::int16_t* samples, std::size_t frames) override
    {
        m_rRecord.audioCalls.push_back(frames);
        m_rRecord.samples.insert(m_rRecord.samples.end(), samples, samples + frames * m_rRecord.format.channels);
        m_rRecord.order.push_back('a');
        return true;
    }
    bool Close() override
    {
        m_rRecord.closed = true;
        return true;
    }
    const std::string& GetError() const override { return m_CError; }

private:
    SRecord& m_rRecord;
    size_t m_iBytes = 0;
    std::string m_CError;
};

// A stereo tune whose left sample is its own frame number (mod 2^15).
class CRampSource : public CaptureAudioSource {
public:
    int Channels() const override { return 2; }
    int Rate() const override { return 44100; }
    void Seek(std::int64_t frame) override { m_iNext = frame; }
    void Read(std::int16_t* out, std::size_t frames) override
    {
        for (std::size_t i = 0; i < frames; ++i, ++m_iNext) {
            out[2 * i] = std::int16_t(m_iNext & 0x7FFF);
            out[2 * i + 1] = 0;
        }
    }

private:
    std::int64_t m_iNext = 0;
};

// Frame k of a capture on the fixed-step clock is shown at k x 1000 / 60 ms.
int FrameTime(int k) { return k * 1000 / 60; }

// Captures frames [first, end) of a 2 x 1 picture; returns what arrived.
SRecord Capture(int first, int end)
{
    SRecord record;
    CRampSource tune;
    VideoCapture capture(std::make_unique<CRecordingEncoder>(record), &tune);
    const std::uint8_t pixels[8] = {};
    for (int k = first; k < end; ++k)
        EXPECT_TRUE(capture.WriteFrame(pixels, 8, 2, 1, FrameTime(k)));
    EXPECT_TRUE(capture.Finish(FrameTime(end)));
    return record;
}

TEST(VideoCapture, FirstFrameHasNoAudioAndTheRestKeepsInStepWithThePicture)
{
    const SRecord r = Capture(0, 600);  // ten seconds
    EXPECT_EQ(r.format, WaveFormat::Pcm16(2, 44100));
    ASSERT_EQ(r.frames.size(), 600u);
    ASSERT_EQ(r.audioCalls.size(), 601u);  // one per frame and the last frame's own
    EXPECT_EQ(r.audioCalls[0], 0u);
    EXPECT_EQ(r.audioCalls[1], 705u);  // 16 ms
    EXPECT_EQ(r.audioCalls[2], 750u);  // up to 33 ms: floor(33 x 44.1) - 705
    // Counted from the start, nothing is lost to rounding: ten seconds of
    // frames carry ten seconds of tune, sample for sample in order.
    EXPECT_EQ(std::accumulate(r.audioCalls.begin(), r.audioCalls.end(), size_t(0)), 441000u);
    for (size_t i = 0; i < 441000; i += 997)
        ASSERT_EQ(r.samples[2 * i], std::int16_t(i & 0x7FFF)) << i;
    // A frame's audio goes ahead of it (a split keeps it with the frame before).
    EXPECT_EQ(std::string(r.order.begin(), r.order.begin() + 5), "afafa");
    EXPECT_TRUE(r.closed);
}

TEST(VideoCapture, AdjoiningRangesJoinIntoTheWholeCapture)
{
    const SRecord whole = Capture(0, 100);
    const SRecord first = Capture(0, 37), second = Capture(37, 100);
    EXPECT_EQ(first.frames.size() + second.frames.size(), whole.frames.size());
    std::vector<std::int16_t> joined = first.samples;
    joined.insert(joined.end(), second.samples.begin(), second.samples.end());
    EXPECT_EQ(joined, whole.samples);
}

TEST(VideoCapture, RowsBecomeBottomUpBgr)
{
    // Two rows of two pixels, 4 bytes each plus 4 bytes of row padding.
    const std::uint8_t bgrx[24] = {1, 2, 3, 99, 4, 5, 6, 99, 0, 0, 0, 0, 7, 8, 9, 99, 10, 11, 12, 99, 0, 0, 0, 0};
    std::uint8_t out[12] = {};
    VideoCapture::ToBottomUpBgr24(bgrx, 12, 2, 2, out);
    const std::uint8_t expected[12] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(std::equal(out, out + 12, expected));
}

TEST(VideoCapture, ReadsAMultisampledBackBufferResolved)
{
    namespace gfx = fendrel::gfx;
    std::unique_ptr<gfx::System> system = gfx::System::Create(gfx::Backend::Headless, 64, 32);
    if (!system)
        GTEST_SKIP() << "no headless OpenGL";
    gfx::PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 32;
    pp.backBufferFormat = gfx::Fmt::X8R8G8B8;
    pp.multiSampleType = 4;
    gfx::Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hal, gfx::CreateFlags::HardwareVertexProcessing, &pp, &device),
              gfx::Res::Ok);
    // Blue below, red in the top eight rows.
    device->Clear(0, nullptr, gfx::ClearFlags::Target, 0xFF0000FFu, 1.0f, 0);
    const gfx::Rect top{0, 0, 64, 8};
    device->Clear(1, &top, gfx::ClearFlags::Target, 0xFFFF0000u, 1.0f, 0);

    SRecord record;
    {
        VideoCapture capture(std::make_unique<CRecordingEncoder>(record), nullptr);
        ASSERT_TRUE(capture.CaptureFrame(*device, 0)) << capture.GetError();
        EXPECT_TRUE(capture.Finish(17));
    }
    device->Release();
    ASSERT_EQ(record.frames.size(), 1u);
    const auto& f = record.frames[0];
    ASSERT_EQ(f.size(), 64u * 32 * 3);
    auto pixel = [&](int x, int rowFromBottom) { return &f[(size_t(rowFromBottom) * 64 + x) * 3]; };
    // Bottom-up: the first row is the picture's bottom (blue), the last its top (red).
    EXPECT_EQ(pixel(10, 0)[0], 0xFF);
    EXPECT_EQ(pixel(10, 0)[2], 0x00);
    EXPECT_EQ(pixel(10, 31)[0], 0x00);
    EXPECT_EQ(pixel(10, 31)[2], 0xFF);
    EXPECT_TRUE(record.audioCalls.empty());  // no tune, no audio stream
}

}  // namespace
