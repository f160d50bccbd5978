// AviWriter: a RIFF AVI 1.0 file written front to back: the header list
// (avih, one strl per stream), the movi list with the chunks in the order
// they come, and the idx1 index. Streams may be added and their formats set
// at any time before Close, also after chunks were written: the header list
// has a fixed reserve in front of movi and is written last, so the file is a
// complete AVI only after Close (the destructor closes too).
//
// A file is never overwritten: Open fails when the path exists. The writer
// keeps the RIFF size below 2 GiB only through its caller, which splits
// files well before that (there is no OpenDML extension here).
//
// Failures are returned as false with a reason; after a failed write the
// writer is failed and only Close (which still tries to finish the file)
// does anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::avi {

constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}

// The bitmap header of a video stream's format (40 bytes in the file).
struct BitmapInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows bottom-up
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;  // 0: uncompressed; else a four-character code such as MJPG
    std::uint32_t imageSize = 0;
};

// The wave format of an audio stream (18 bytes in the file, cbSize 0).
struct WaveFormat {
    std::uint16_t formatTag = 1;  // PCM
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;

    static WaveFormat Pcm16(int channels, int rate);
    bool operator==(const WaveFormat&) const = default;
};

struct VideoStreamInfo {
    std::uint32_t handler = 0;  // fccHandler: "DIB " or "MJPG"
    std::uint32_t scale = 1;    // frames per second = rate / scale
    std::uint32_t rate = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0xFFFFFFFFu;  // 0..10000, or the default
    std::int32_t width = 0, height = 0;
    std::string name;
};

// True when something (a file, a folder, a dangling link) has this name.
bool PathExists(const std::string& path);

class AviWriter {
public:
    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates `path` (never replacing an existing file).
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Stream numbers count from 0 in the order of adding; at most kMaxStreams.
    static constexpr int kMaxStreams = 2;
    int AddVideoStream(const VideoStreamInfo& info);
    bool SetVideoFormat(int stream, const BitmapInfo& format);
    int AddAudioStream(const WaveFormat& format, const std::string& name);

    // One chunk of a stream: a video frame (keyframe) or a block of audio
    // sample frames (whole blocks). Chunk type: "##db" for uncompressed
    // video, "##dc" for compressed, "##wb" for audio.
    bool WriteVideoFrame(int stream, const void* data, std::uint32_t size, std::string& error);
    bool WriteAudio(int stream, const void* data, std::uint32_t size, std::string& error);

    // Bytes in the file so far (headers reserve, chunks; not yet the index).
    std::uint64_t BytesWritten() const { return m_uFileSize; }
    std::uint32_t FrameCount(int stream) const;

    // Writes the index and the headers; true when the file is complete.
    // Idempotent: a closed writer returns true.
    bool Close(std::string& error);

private:
    struct Stream {
        bool video = false;
        VideoStreamInfo videoInfo;
        BitmapInfo bitmap;
        WaveFormat wave;
        std::string name;
        std::uint32_t length = 0;  // frames, or audio sample frames
        std::uint32_t largestChunk = 0;
    };
    struct IndexEntry {
        std::uint32_t id, flags, offset, size;
    };

    bool WriteChunk(int stream, std::uint32_t id, const void* data, std::uint32_t size, std::string& error);
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    bool Append(const void* data, std::size_t size, std::string& error);
    std::vector<std::uint8_t> HeaderList(bool hasIndex) const;
    std::uint32_t ChunkId(int stream, const char* type) const;

    int m_fd = -1;
    std::string m_path;
    bool m_bFailed = false;
    std::vector<Stream> m_aStreams;
    std::vector<IndexEntry> m_aIndex;
    std::uint64_t m_uFileSize = 0;
};

}  // namespace fendrel::avi
