// The AVI encoder: frames stored as given (checked against ffmpeg's own
// decode), leading silence under audio that comes late, split files with
// their own streams, and the parts it must not overwrite.
#include "video/AVIVideoEncoder.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "tests/platform/avi/AviReader.h"

namespace {

namespace fs = std::filesystem;
using molvar::AVIVideoEncoder;
using molvar::VideoCodec;
using fendrel::avi::WaveFormat;

// Each call gives the named test an empty folder of its own. The process id keeps parallel runs
// apart, and removing leftovers first matters because Open fails when an earlier cap.01.avi is
// still there, as the last test shows.
fs::path Folder(const std::string& name)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("fendrel-video-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A bottom-up BGR picture whose every byte tells its place and the frame.
std::vector<std::uint8_t> Picture(int w, int h, int frame)
{
    // Every byte is i * 7 + frame * 31 cut to 8 bits, so neighbouring bytes differ and frames
    // differ from each other: byte 1 is 7 in frame 0 and 38 in frame 1.
    std::vector<std::uint8_t> p(size_t(w) * h * 3);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t(i * 7 + frame * 31);
    return p;
}

// ffmpeg's decode of the first video frame as top-down BGR rows.
std::vector<std::uint8_t> FfmpegFrame(const std::string& path)
{
    // Only the first video frame is decoded, as packed bgr24 on stdout, and ffmpeg's stderr is
    // thrown away.
    const std::string line = "ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null";
    std::vector<std::uint8_t> out;
    // When the pipe cannot be opened the result is empty, so the caller's size check fails instead
    // of anything crashing.
    if (FILE* pipe = popen(line.c_str(), "r")) {
        std::uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
        pclose(pipe);
    }
    return out;
}

TEST(AVIVideoEncoder, DibFramesAreStoredAsGivenWithRowsPaddedToFourBytes)
{
    for (int w : {4, 5}) {  // 12 bytes a row, and 15 padded to 16
        const fs::path dir = Folder("dib" + std::to_string(w));
        AVIVideoEncoder::Settings settings;
        // The base has no extension, and the first part is named base plus ".01.avi", as the path
        // read below shows.
        settings.m_CBase = (dir / "cap").string();
        settings.m_eCodec = VideoCodec::Dib;
        AVIVideoEncoder encoder(settings);
        ASSERT_TRUE(encoder.Open()) << encoder.GetError();
        // The size is given after Open and before the first frame.
        encoder.SetSize(w, 3);
        const auto picture = Picture(w, 3, 0);
        ASSERT_TRUE(encoder.WriteFrame(picture.data()));
        ASSERT_TRUE(encoder.Close()) << encoder.GetError();

        const std::string path = (dir / "cap.01.avi").string();
        const AviTest::AviFile f = AviTest::ReadAvi(path);
        ASSERT_TRUE(f.ok) << f.error;
        // The handler is four characters, so DIB carries a trailing space.
        EXPECT_EQ(f.streams[0].handler, "DIB ");
        // Uncompressed frames go in "00db" chunks and MJPG frames in "00dc" chunks.
        const auto chunks = f.ChunksOf("00db");
        ASSERT_EQ(chunks.size(), 1u);
        // The row length is rounded up to a multiple of 4: for w = 5, (15 + 3) & ~3 = 16, and for
        // w = 4, (12 + 3) & ~3 = 12.
        const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
        ASSERT_EQ(chunks[0]->data.size(), stride * 3);
        // Only the pixel bytes of each row are compared, so the padding bytes may hold anything.
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(std::equal(picture.begin() + y * w * 3, picture.begin() + (y + 1) * w * 3,
                                   chunks[0]->data.begin() + std::ptrdiff_t(y * stride)))
                << "width " << w << " row " << y;
        // The decode check runs only where the ffmpeg tools are installed.
        if (AviTest::HaveFfprobe()) {
            // Bottom-up rows: ffmpeg's top row is our last.
            const auto decoded = FfmpegFrame(path);
            // ffmpeg drops the row padding, so its frame is exactly w * 3 * 3 bytes.
            ASSERT_EQ(decoded.size(), picture.size()) << "width " << w;
            for (int y = 0; y < 3; ++y)
                EXPECT_TRUE(std::equal(decoded.begin() + y * w * 3, decoded.begin() + (y + 1) * w * 3,
                                       picture.begin() + (2 - y) * w * 3))
                    << "width " << w << " row " << y;
        }
    }
}

TEST(AVIVideoEncoder, MjpgFramesAreJpegsOfThePicture)
{
    const fs::path dir = Folder("mjpg");
    AVIVideoEncoder::Settings settings;
    settings.m_CBase = (dir / "cap.AVI").string();  // the extension goes
    // No codec is set here, and the handler check below shows the default is MJPG.
    settings.m_iQuality = 95;
    AVIVideoEncoder encoder(settings);
    ASSERT_TRUE(encoder.Open()) << encoder.GetError();
    const int w = 32, h = 16;
    encoder.SetSize(w, h);
    // A flat grey lets a 2-level tolerance absorb the JPEG loss.
    std::vector<std::uint8_t> grey(size_t(w) * h * 3, 0x60);
    ASSERT_TRUE(encoder.WriteFrame(grey.data()));
    ASSERT_TRUE(encoder.Close());
    const AviTest::AviFile f = AviTest::ReadAvi((dir / "cap.01.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.streams[0].handler, "MJPG");
    // Bytes 16 to 19 of a BITMAPINFOHEADER are its compression field, which must also say MJPG.
    EXPECT_EQ(AviTest::U32(&f.streams[0].format[16]), fendrel::avi::FourCC('M', 'J', 'P', 'G'));
    const auto chunks = f.ChunksOf("00dc");
    ASSERT_EQ(chunks.size(), 1u);
    tjhandle decoder = tjInitDecompress();
    std::vector<std::uint8_t> rgb(size_t(w) * h * 3);
    // The JPEG is decoded straight to BGR with a pitch of w * 3, and a return of 0 means success.
    EXPECT_EQ(tjDecompress2(decoder, chunks[0]->data.data(), chunks[0]->data.size(), rgb.data(), w, w * 3, h, TJPF_BGR,
                            0),
              0);
    tjDestroy(decoder);
    for (std::uint8_t v : rgb)
        ASSERT_NEAR(v, 0x60, 2);
}

TEST(AVIVideoEncoder, AudioAfterFramesStartsWithSilenceUnderThem)
{
    const fs::path dir = Folder("silence");
    AVIVideoEncoder::Settings settings;
    settings.m_CBase = (dir / "cap").string();
    settings.m_eCodec = VideoCodec::Dib;
    AVIVideoEncoder encoder(settings);
    ASSERT_TRUE(encoder.Open());
    encoder.SetSize(4, 4);
    const auto picture = Picture(4, 4, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(encoder.WriteFrame(picture.data()));
    // Until an audio format is set there is no audio stream, and the format reads as 0 channels.
    EXPECT_EQ(encoder.GetAudioFormat().channels, 0);  // no stream yet
    // The format is set only after three frames have been written, so the encoder has to put
    // silence under those frames.
    ASSERT_TRUE(encoder.SetAudioFormat(WaveFormat::Pcm16(2, 44100)));
    // This is 10 stereo sample frames, which makes 20 values of 1000.
    const std::vector<std::int16_t> tone(2 * 10, 1000);
    ASSERT_TRUE(encoder.WriteAudio(tone.data(), 10));
    EXPECT_EQ(encoder.GetAudioFormat(), WaveFormat::Pcm16(2, 44100));
    EXPECT_FALSE(encoder.SetAudioFormat(WaveFormat::Pcm16(1, 22050)));  // no conversion between formats
    ASSERT_TRUE(encoder.Close());

    const AviTest::AviFile f = AviTest::ReadAvi((dir / "cap.01.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.streams.size(), 2u);
    // 3 frames at 60 per second: 2205 sample frames of silence, in pieces of at most 1024.
    EXPECT_EQ(f.streams[1].length, 2205u + 10u);
    std::vector<std::uint8_t> audio;
    for (const AviTest::Chunk* c : f.ChunksOf("01wb")) {
        // A stereo 16-bit sample frame is 4 bytes, so a chunk holds at most 1024 sample frames.
        EXPECT_LE(c->data.size(), 1024u * 4);
        audio.insert(audio.end(), c->data.begin(), c->data.end());
    }
    ASSERT_EQ(audio.size(), (2205u + 10u) * 4);
    EXPECT_TRUE(std::all_of(audio.begin(), audio.begin() + 2205 * 4, [](std::uint8_t b) { return b == 0; }));
    // The first real sample sits at byte 2205 * 4 = 8820.
    EXPECT_EQ(AviTest::U16(&audio[2205 * 4]), 1000);
}

TEST(AVIVideoEncoder, CaptureContinuesInTheNextPartWithItsOwnStreams)
{
    const fs::path dir = Folder("split");
    AVIVideoEncoder::Settings settings;
    settings.m_CBase = (dir / "cap").string();
    settings.m_eCodec = VideoCodec::Dib;
    settings.m_uSplitBytes = 20000;  // a part passes it after some 25 frames of 8 x 8 with audio
    AVIVideoEncoder encoder(settings);
    ASSERT_TRUE(encoder.Open());
    encoder.SetSize(8, 8);
    ASSERT_TRUE(encoder.SetAudioFormat(WaveFormat::Pcm16(2, 44100)));
    // One counter runs over both channels, so all the parts' audio joined together must read 0, 1,
    // 2 and so on.
    std::int16_t next = 0;
    for (int frame = 0; frame < 60; ++frame) {
        std::vector<std::int16_t> samples(2 * 100);
        for (auto& s : samples)
            s = next++;
        // Each frame's audio is written before the frame itself.
        ASSERT_TRUE(encoder.WriteAudio(samples.data(), 100)) << encoder.GetError();
        const auto picture = Picture(8, 8, frame);
        ASSERT_TRUE(encoder.WriteFrame(picture.data())) << encoder.GetError();
    }
    ASSERT_TRUE(encoder.Close());

    // The parts are every file written, in order.
    const auto& parts = encoder.GetParts();
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[1], (dir / "cap.02.avi").string());
    std::uint32_t frames = 0, audio = 0;
    std::int16_t expected = 0;
    // Frames and audio lengths are added up over all parts and must come to 60 frames and 60 * 100
    // = 6000 sample frames.
    for (const std::string& part : parts) {
        const AviTest::AviFile f = AviTest::ReadAvi(part);
        ASSERT_TRUE(f.ok) << part << ": " << f.error;
        ASSERT_EQ(f.streams.size(), 2u) << part;
        // The second stream of every part is audio, so each part carries its own stream headers.
        EXPECT_EQ(f.streams[1].type, "auds") << part;
        frames += f.totalFrames;
        audio += f.streams[1].length;
        // Each part's audio goes on where the last stopped, with no silence in front.
        for (const AviTest::Chunk* c : f.ChunksOf("01wb"))
            for (size_t i = 0; i < c->data.size(); i += 2)
                ASSERT_EQ(std::int16_t(AviTest::U16(&c->data[i])), expected++) << part;
        if (AviTest::HaveFfprobe()) {
            EXPECT_EQ(AviTest::Probe(part, "stream=nb_read_frames", "v:0"), std::to_string(f.totalFrames)) << part;
            EXPECT_EQ(AviTest::Probe(part, "stream=channels", "a:0"), "2") << part;
        }
    }
    EXPECT_EQ(frames, 60u);
    EXPECT_EQ(audio, 6000u);
}

TEST(AVIVideoEncoder, ExistingPartsAreNeverOverwritten)
{
    const fs::path dir = Folder("exists");
    const std::string base = (dir / "cap").string();
    // A file standing where the second part would go blocks the split.
    std::ofstream(base + ".02.avi") << "earlier capture";
    // A trailing ".avi" on the base is dropped first, so both calls name the same part.
    EXPECT_EQ(AVIVideoEncoder::FirstExistingPart(base), base + ".02.avi");
    EXPECT_EQ(AVIVideoEncoder::FirstExistingPart(base + ".avi"), base + ".02.avi");

    // A split into that part fails naming it; the first part is finished.
    AVIVideoEncoder::Settings settings;
    settings.m_CBase = base;
    settings.m_eCodec = VideoCodec::Dib;
    // One 8 x 8 DIB frame is 192 bytes, so this limit forces a split after only a few frames.
    settings.m_uSplitBytes = 1500;
    AVIVideoEncoder encoder(settings);
    ASSERT_TRUE(encoder.Open());
    encoder.SetSize(8, 8);
    const auto picture = Picture(8, 8, 0);
    int written = 0;
    // The loop stops at the first failed frame or after 20 frames.
    while (written < 20 && encoder.WriteFrame(picture.data()))
        ++written;
    EXPECT_LT(written, 20);
    // The error text names the file that blocked the split.
    EXPECT_NE(encoder.GetError().find(base + ".02.avi"), std::string::npos) << encoder.GetError();
    // Close still reports failure once the split has failed.
    EXPECT_FALSE(encoder.Close());
    std::ifstream in(base + ".02.avi");
    std::string text;
    std::getline(in, text);
    // The earlier file still holds its text and has not been overwritten.
    EXPECT_EQ(text, "earlier capture");
    const AviTest::AviFile f = AviTest::ReadAvi(base + ".01.avi");
    ASSERT_TRUE(f.ok) << f.error;
    // The first part was finished and holds exactly the frames that were accepted.
    EXPECT_EQ(f.totalFrames, std::uint32_t(written));

    // A new encoder with the same base now fails to Open because cap.01.avi exists, and its error
    // names that file.
    AVIVideoEncoder again(settings);
    EXPECT_FALSE(again.Open());
    EXPECT_NE(again.GetError().find(base + ".01.avi"), std::string::npos) << again.GetError();
}

}  // namespace
