// The RIFF AVI writer: the file read back by our own reader (tree, headers,
// chunk order, padding, index) and by ffprobe; never overwriting; and a file
// cut short by a size limit still finished so that it plays.
#include "platform/avi/AviWriter.h"
#include "platform/avi/JpegCompressor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/avi/AviReader.h"

namespace {

namespace fs = std::filesystem;
using fendrel::avi::AviWriter;
using fendrel::avi::BitmapInfo;
using fendrel::avi::FourCC;
using fendrel::avi::VideoStreamInfo;
using fendrel::avi::WaveFormat;

// One folder per process id. An existing file of that name is removed so the writer, which refuses
// to replace files, can open it.
fs::path Scratch(const std::string& name)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("fendrel-avi-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    return path;
}

VideoStreamInfo Video(int w, int h)
{
    VideoStreamInfo v;
    v.handler = FourCC('D', 'I', 'B', ' ');
    // rate / scale = 600000 / 10000 = 60 frames per second.
    v.scale = 10000;
    v.rate = 600000;
    // One uncompressed 24-bit frame is w × h × 3 bytes.
    v.suggestedBufferSize = std::uint32_t(w * h * 3);
    v.width = w;
    v.height = h;
    v.name = "Video";
    return v;
}

// Width, height, 24 bits per pixel, compression 0, and an image size of w × h × 3; for 4 × 2 that
// is 24 bytes.
BitmapInfo Dib(int w, int h) { return {w, h, 24, 0, std::uint32_t(w * h * 3)}; }

TEST(AviWriter, FileReadsBackWithHeadersChunksAndIndex)
{
    const fs::path path = Scratch("streams.avi");
    AviWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    const int video = writer.AddVideoStream(Video(4, 2));
    ASSERT_EQ(video, 0);
    ASSERT_TRUE(writer.SetVideoFormat(video, Dib(4, 2)));
    // The audio stream arrives after a frame.
    std::vector<std::uint8_t> frame(24);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i + 1);
    // A frame is written before the audio stream exists, and the headers read back below must
    // still list both streams.
    ASSERT_TRUE(writer.WriteVideoFrame(video, frame.data(), 24, error)) << error;
    const int audio = writer.AddAudioStream(WaveFormat::Pcm16(1, 22050), "Audio");
    ASSERT_EQ(audio, 1);
    const std::int16_t samples[3] = {1, -2, 3};
    // Six bytes are three 16-bit mono samples.
    ASSERT_TRUE(writer.WriteAudio(audio, samples, 6, error)) << error;
    // Five bytes are not a whole number of 2-byte sample frames, so the write is refused.
    EXPECT_FALSE(writer.WriteAudio(audio, samples, 5, error));  // half a sample frame
    ASSERT_TRUE(writer.WriteVideoFrame(video, frame.data(), 24, error)) << error;
    ASSERT_TRUE(writer.Close(error)) << error;

    const AviTest::AviFile f = AviTest::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.totalFrames, 2u);
    EXPECT_EQ(f.streamCount, 2u);
    EXPECT_EQ(f.flags & 0x10u, 0x10u);  // has an index
    EXPECT_EQ(f.width, 4u);
    EXPECT_EQ(f.height, 2u);
    ASSERT_EQ(f.streams.size(), 2u);
    EXPECT_EQ(f.streams[0].type, "vids");
    EXPECT_EQ(f.streams[0].handler, "DIB ");
    // 600000 / 10000 = 60.
    EXPECT_EQ(f.streams[0].rate / f.streams[0].scale, 60u);
    EXPECT_EQ(f.streams[0].length, 2u);
    // The bitmap format is 40 bytes, with width at byte 4 and bits per pixel at byte 14.
    ASSERT_EQ(f.streams[0].format.size(), 40u);
    EXPECT_EQ(AviTest::U32(&f.streams[0].format[4]), 4u);
    EXPECT_EQ(AviTest::U16(&f.streams[0].format[14]), 24u);
    EXPECT_EQ(f.streams[0].name, "Video");
    EXPECT_EQ(f.streams[1].type, "auds");
    EXPECT_EQ(f.streams[1].rate, 22050u);
    // Length counts samples: 6 bytes / 2-byte sample size = 3.
    EXPECT_EQ(f.streams[1].length, 3u);
    EXPECT_EQ(f.streams[1].sampleSize, 2u);
    // The wave format is 18 bytes, with the format tag at byte 0 and the sample rate at byte 4.
    ASSERT_EQ(f.streams[1].format.size(), 18u);
    EXPECT_EQ(AviTest::U16(&f.streams[1].format[0]), 1u);  // PCM
    EXPECT_EQ(AviTest::U32(&f.streams[1].format[4]), 22050u);

    ASSERT_EQ(f.chunks.size(), 3u);
    // The uncompressed video stream 0 writes "00db" chunks and the audio stream 1 writes "01wb",
    // in the order the calls were made.
    EXPECT_EQ(f.chunks[0].id, "00db");
    EXPECT_EQ(f.chunks[0].data, frame);
    EXPECT_EQ(f.chunks[1].id, "01wb");
    EXPECT_EQ(f.chunks[1].data.size(), 6u);
    EXPECT_EQ(f.chunks[2].id, "00db");
    EXPECT_EQ(f.chunks[2].data, frame);
    // Each index entry points at its chunk, counted from the movi type code.
    ASSERT_EQ(f.index.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.index[i].id, f.chunks[i].id);
        EXPECT_EQ(f.moviOffset + f.index[i].offset, f.chunks[i].offset);
        EXPECT_EQ(f.index[i].size, f.chunks[i].data.size());
    }

    // ffprobe is optional; without it, only the reader above checks the file.
    if (AviTest::HaveFfprobe()) {
        EXPECT_EQ(AviTest::Probe(path, "stream=nb_read_frames", "v:0"), "2");
        EXPECT_EQ(AviTest::Probe(path, "stream=sample_rate", "a:0"), "22050");
    }
}

TEST(AviWriter, ChunksOfOddSizeArePaddedToAnEvenOffset)
{
    const fs::path path = Scratch("odd.avi");
    AviWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    const int video = writer.AddVideoStream(Video(8, 8));
    // MJPG compression turns the frame chunks into "00dc"; 192 = 8 × 8 × 3 as the image size.
    writer.SetVideoFormat(video, {8, 8, 24, FourCC('M', 'J', 'P', 'G'), 192});
    const std::vector<std::uint8_t> a(17, 0xAA), b(4, 0xBB);
    ASSERT_TRUE(writer.WriteVideoFrame(video, a.data(), 17, error));
    ASSERT_TRUE(writer.WriteVideoFrame(video, b.data(), 4, error));
    ASSERT_TRUE(writer.Close(error)) << error;
    const AviTest::AviFile f = AviTest::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.chunks.size(), 2u);
    EXPECT_EQ(f.chunks[0].id, "00dc");
    EXPECT_EQ(f.chunks[0].data, a);
    // A pad byte follows the 17-byte first chunk, so the second chunk header still lands on an
    // even offset.
    EXPECT_EQ(f.chunks[1].offset % 2, 0u);
    EXPECT_EQ(f.chunks[1].data, b);
}

TEST(AviWriter, NeverReplacesAnExistingFile)
{
    const fs::path path = Scratch("exists.avi");
    // This content must survive the refused Open.
    std::ofstream(path) << "keep me";
    AviWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(path, error));
    // The error message names the path.
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");

    EXPECT_FALSE(writer.Open((path.parent_path() / "no-such-folder" / "x.avi").string(), error));
    // The system's text for a missing directory.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(AviWriter, WriteBeyondAFileSizeLimitFailsAndTheFileStaysPlayable)
{
    const fs::path path = Scratch("limited.avi");
    // The limit applies to the whole process, so the saved value is put back right after Close.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    AviWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    const int video = writer.AddVideoStream(Video(64, 64));
    writer.SetVideoFormat(video, Dib(64, 64));
    // 64 × 64 × 3 = 12288 bytes per frame, so 64 KiB holds about five frames, fewer once headers
    // and index take their room.
    const std::vector<std::uint8_t> frame(64 * 64 * 3, 0x80);
    // Room for the headers, a few frames and the index, not for a hundred frames.
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int written = 0;
    while (written < 100 && writer.WriteVideoFrame(video, frame.data(), std::uint32_t(frame.size()), error))
        ++written;
    // Close still runs under the limit, so the index it writes must fit.
    const bool closed = writer.Close(error);
    // Restored before any assertion can return early and leave later tests limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_LT(written, 100);
    // The write that crosses the limit fails with the system's text for a file grown too large.
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    // The failed frame was cut off; the index and headers count the rest.
    EXPECT_TRUE(closed) << error;
    const AviTest::AviFile f = AviTest::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    // Only frames whose writes succeeded are counted in the header, the chunks and the index.
    EXPECT_EQ(f.totalFrames, std::uint32_t(written));
    EXPECT_EQ(f.chunks.size(), size_t(written));
    EXPECT_EQ(f.index.size(), size_t(written));
    if (AviTest::HaveFfprobe())
        EXPECT_EQ(AviTest::Probe(path, "stream=nb_read_frames", "v:0"), std::to_string(written));
}

TEST(JpegCompressor, FrameDecodesToTheBottomUpPictureItWasGiven)
{
    // Top half red, bottom half blue, given bottom-up: the first rows are blue.
    const int w = 32, h = 16;
    // Rows are stored bottom-up, three bytes per pixel in B, G, R order.
    std::vector<std::uint8_t> bgr(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
            // In bottom-up storage the first half of the rows is the bottom of the picture, which
            // is blue.
            const bool bottom = y < h / 2;
            // p[0] is blue and p[2] is red.
            p[0] = bottom ? 200 : 0;
            p[1] = 0;
            p[2] = bottom ? 0 : 200;
        }
    fendrel::avi::JpegCompressor jpeg;
    std::string error;
    ASSERT_TRUE(jpeg.Compress(bgr.data(), w, h, 90, error)) << error;
    ASSERT_GT(jpeg.Size(), 0u);
    // Decoded with libjpeg-turbo into top-down RGB, so red is now byte 0 and blue byte 2 of each
    // pixel.
    tjhandle decoder = tjInitDecompress();
    std::vector<std::uint8_t> rgb(size_t(w) * h * 3);
    ASSERT_EQ(tjDecompress2(decoder, jpeg.Data(), jpeg.Size(), rgb.data(), w, w * 3, h, TJPF_RGB, 0), 0);
    tjDestroy(decoder);
    // Top-down now: row 2 is red, row 13 blue (away from the edge JPEG blurs).
    EXPECT_NEAR(rgb[(2 * w + 5) * 3 + 0], 200, 12);
    EXPECT_NEAR(rgb[(2 * w + 5) * 3 + 2], 0, 12);
    EXPECT_NEAR(rgb[(13 * w + 5) * 3 + 0], 0, 12);
    EXPECT_NEAR(rgb[(13 * w + 5) * 3 + 2], 200, 12);
}

}  // namespace
