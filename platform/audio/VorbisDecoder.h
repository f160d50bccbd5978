#pragma once
// Ogg Vorbis decoding through caller-supplied I/O callbacks (the stream lives
// wherever the caller keeps it, e.g. a block in memory). Output is 16-bit
// little-endian signed interleaved PCM.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fendrel::audio {

// Same contract as C stdio: read returns the number of items copied, seek
// takes SEEK_SET/SEEK_CUR/SEEK_END (0/1/2) and returns 0 or -1, tell returns
// the position; close may be null.
struct VorbisIo {
    std::size_t (*read)(void* ptr, std::size_t size, std::size_t count, void* source) = nullptr;
    int (*seek)(void* source, std::int64_t offset, int origin) = nullptr;
    int (*close)(void* source) = nullptr;
    long (*tell)(void* source) = nullptr;
};

// Result of a failed call; the values are the decoder library's own codes.
enum VorbisError : int {
    kVorbisHole = -3,         // a gap or corruption in the data; decoding can go on
    kVorbisNotVorbis = -132,  // the data is not an Ogg Vorbis bitstream
    kVorbisBadHeader = -133,
};

class VorbisDecoder {
public:
    VorbisDecoder();
    ~VorbisDecoder();
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    // Closes any open stream first. 0 on success, else a negative code.
    int Open(void* source, const VorbisIo& io);
    void Close();
    bool IsOpen() const { return m_open; }

    int Channels() const;
    long Rate() const;
    // Total PCM frames (per channel) of the stream, or a negative code.
    std::int64_t PcmTotal();
    std::vector<std::string> Comments() const;
    std::string Vendor() const;

    // Decodes up to `bytes` bytes: the count written, 0 at the end of the
    // stream, or a negative code for a hole or error (decoding may go on).
    long Read(char* out, int bytes);
    // 0 on success, else a negative code.
    int TimeSeek(double seconds);

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_open = false;
};

} // namespace fendrel::audio
