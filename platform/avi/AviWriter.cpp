/*
 * Writes an AVI file in one pass of appends, then patches its front. Open writes the RIFF header,
 * a 1024-byte JUNK reserve and an open movi list. Each WriteVideoFrame or WriteAudio call appends
 * one chunk through WriteChunk, records an idx1 entry and updates the stream's counters. Close
 * appends the idx1 index, builds the header list from the stream table with HeaderList, writes it
 * over the reserve with a new JUNK filler behind it, and patches the RIFF and movi sizes in place.
 * m_uFileSize tracks the append position, and every offset and size is derived from it. After a
 * failed chunk write, m_bFailed blocks further chunks, but Close still finishes the file.
 */
#include "platform/avi/AviWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fendrel::avi {

namespace {

// The header list and a JUNK filler occupy the bytes before the movi list,
// so chunks can be written before all streams are known.
constexpr std::uint64_t kMoviListOffset = 1024;
// The avih flag that tells readers an idx1 index follows movi; HeaderList sets it only when Close
// managed to append the index.
constexpr std::uint32_t kAvifHasIndex = 0x10;
// The idx1 keyframe flag; WriteChunk gives it to every chunk, so each video frame and audio block
// is a seek point.
constexpr std::uint32_t kAviifKeyframe = 0x10;

// RIFF fields are little-endian, so the low byte goes first whatever the host order.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites a 4-byte little-endian field already in the buffer, used for the sizes that are known
// only once a chunk or list is complete.
void Patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(v >> (8 * i));
}

// Opens a LIST or chunk: returns where its size goes.
std::size_t Begin(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint32_t listType = 0)
{
    Put32(out, id);
    const std::size_t at = out.size();
    Put32(out, 0);
    if (listType)
        Put32(out, listType);
    return at;
}

// The size counts the bytes after the size field, list type included, but not the padding. The pad
// byte keeps the next chunk at an even offset, as RIFF requires; for example, a 5-byte strn
// payload gets size 5 and one zero byte.
void End(std::vector<std::uint8_t>& out, std::size_t sizeAt)
{
    Patch32(out, sizeAt, std::uint32_t(out.size() - sizeAt - 4));
    if (out.size() & 1)
        out.push_back(0);
}

// A file-size limit must turn into a failed write we can report, not into
// the signal whose default ends the process.
void IgnoreFileSizeSignal()
{
    // SIG_IGN is process-wide and set once; afterwards, exceeding the size limit makes write fail
    // with EFBIG, which reaches the caller as an error text.
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGXFSZ, SIG_IGN); });
}

std::string Reason(const char* what, const std::string& path)
{
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow the final link, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

WaveFormat WaveFormat::Pcm16(int channels, int rate)
{
    WaveFormat f;
    f.channels = std::uint16_t(channels);
    f.samplesPerSec = std::uint32_t(rate);
    f.bitsPerSample = 16;
    // Example: 2 channels at 44100 Hz give blockAlign 4 (two 16-bit samples) and avgBytesPerSec
    // 176400.
    f.blockAlign = std::uint16_t(channels * 2);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    return f;
}

AviWriter::~AviWriter()
{
    std::string ignored;
    // Close is a no-op on a closed writer; its error text has no caller to go to here.
    Close(ignored);
}

bool AviWriter::Open(const std::string& path, std::string& error)
{
    if (IsOpen()) {
        error = "already open";
        return false;
    }
    // Done before the first write, so that running into a file-size limit can never kill the
    // process.
    IgnoreFileSizeSignal();
    m_path = path;
    // O_EXCL makes creation fail with EEXIST when anything already has the name, so no file is
    // replaced.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = errno == EEXIST ? "'" + path + "' exists already" : Reason("cannot create", path);
        return false;
    }
    // State from a previously closed file is cleared, so one writer can be reused for a new path.
    m_bFailed = false;
    m_aStreams.clear();
    m_aIndex.clear();
    m_uFileSize = 0;
    // RIFF header, a filler where the header list goes at Close, the movi list.
    std::vector<std::uint8_t> head;
    Begin(head, FourCC('R', 'I', 'F', 'F'), FourCC('A', 'V', 'I', ' '));
    Put32(head, FourCC('J', 'U', 'N', 'K'));
    // The JUNK size is 1024 - 16 - 4 = 1004, so its data ends exactly at offset 1024, where the
    // movi LIST starts.
    Put32(head, std::uint32_t(kMoviListOffset - head.size() - 4));
    head.resize(kMoviListOffset, 0);
    Begin(head, FourCC('L', 'I', 'S', 'T'), FourCC('m', 'o', 'v', 'i'));
    // Afterwards m_uFileSize is 1036: the 1024-byte reserve plus the movi list header of LIST,
    // size and 'movi'.
    if (!Append(head.data(), head.size(), error)) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

int AviWriter::AddVideoStream(const VideoStreamInfo& info)
{
    if (!IsOpen() || m_aStreams.size() >= kMaxStreams)
        return -1;
    Stream s;
    s.video = true;
    s.videoInfo = info;
    s.name = info.name;
    // The frame size starts from the stream info; SetVideoFormat later replaces the whole bitmap
    // header, size included.
    s.bitmap.width = info.width;
    s.bitmap.height = info.height;
    m_aStreams.push_back(s);
    return int(m_aStreams.size()) - 1;
}

bool AviWriter::SetVideoFormat(int stream, const BitmapInfo& format)
{
    if (stream < 0 || stream >= int(m_aStreams.size()) || !m_aStreams[stream].video)
        return false;
    m_aStreams[stream].bitmap = format;
    return true;
}

int AviWriter::AddAudioStream(const WaveFormat& format, const std::string& name)
{
    // A zero blockAlign is refused here because WriteAudio divides by it.
    if (!IsOpen() || m_aStreams.size() >= kMaxStreams || format.blockAlign == 0)
        return -1;
    Stream s;
    s.wave = format;
    s.name = name;
    m_aStreams.push_back(s);
    return int(m_aStreams.size()) - 1;
}

std::uint32_t AviWriter::FrameCount(int stream) const
{
    return stream >= 0 && stream < int(m_aStreams.size()) ? m_aStreams[stream].length : 0;
}

std::uint32_t AviWriter::ChunkId(int stream, const char* type) const
{
    // Two decimal digits then the type; for example, stream 1 with "wb" gives "01wb". kMaxStreams
    // keeps the number below 10.
    return FourCC(char('0' + stream / 10), char('0' + stream % 10), type[0], type[1]);
}

bool AviWriter::WriteVideoFrame(int stream, const void* data, std::uint32_t size, std::string& error)
{
    if (stream < 0 || stream >= int(m_aStreams.size()) || !m_aStreams[stream].video) {
        error = "no such video stream";
        return false;
    }
    const bool compressed = m_aStreams[stream].bitmap.compression != 0;
    // A nonzero compression code marks the frame as compressed ("##dc"); 0 means raw rows
    // ("##db").
    if (!WriteChunk(stream, ChunkId(stream, compressed ? "dc" : "db"), data, size, error))
        return false;
    // The frame counts only after its chunk is fully on disk.
    ++m_aStreams[stream].length;
    return true;
}

bool AviWriter::WriteAudio(int stream, const void* data, std::uint32_t size, std::string& error)
{
    if (stream < 0 || stream >= int(m_aStreams.size()) || m_aStreams[stream].video) {
        error = "no such audio stream";
        return false;
    }
    Stream& s = m_aStreams[stream];
    // Only whole sample frames are accepted; for example, with 16-bit stereo (blockAlign 4), 4096
    // bytes add 1024 to the stream length.
    if (size % s.wave.blockAlign != 0) {
        error = "audio data is not whole sample frames";
        return false;
    }
    if (!WriteChunk(stream, ChunkId(stream, "wb"), data, size, error))
        return false;
    s.length += size / s.wave.blockAlign;
    return true;
}

bool AviWriter::WriteChunk(int stream, std::uint32_t id, const void* data, std::uint32_t size, std::string& error)
{
    if (!IsOpen() || m_bFailed) {
        error = "the file is not open for writing";
        return false;
    }
    const std::uint64_t at = m_uFileSize;
    std::uint8_t header[8];
    // The id and size are copied in host byte order.
    std::memcpy(header, &id, 4);
    std::memcpy(header + 4, &size, 4);
    const std::uint8_t pad = 0;
    // Header, payload and an optional pad byte go out in one writev, so the chunk occupies
    // contiguous bytes even when the call is split into several partial writes.
    iovec parts[3] = {{header, 8}, {const_cast<void*>(data), size}, {const_cast<std::uint8_t*>(&pad), size & 1u}};
    std::size_t left = 8 + size + (size & 1u);
    int first = 0;
    while (left > 0) {
        // Only the parts not yet fully written are passed, starting at index first.
        const ssize_t n = ::writev(m_fd, parts + first, 3 - first);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            error = Reason("cannot write", m_path);
            // Cut the partial chunk off, so that Close can still finish the file.
            if (::ftruncate(m_fd, off_t(at)) == 0)
                ::lseek(m_fd, off_t(at), SEEK_SET);
            // From now on WriteChunk refuses every chunk; only Close can still run.
            m_bFailed = true;
            return false;
        }
        left -= std::size_t(n);
        // Consumes a partial write across the parts; for example, 5 bytes leave 3 header bytes in
        // parts[0] and first at 0.
        for (std::size_t done = std::size_t(n); done > 0 && first < 3;) {
            const std::size_t take = std::min(done, parts[first].iov_len);
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + take;
            parts[first].iov_len -= take;
            done -= take;
            if (parts[first].iov_len == 0)
                ++first;
        }
        // Skips parts that were empty from the start, such as the pad of an even-sized chunk.
        while (first < 3 && parts[first].iov_len == 0)
            ++first;
    }
    m_uFileSize = at + 8 + size + (size & 1u);
    // idx1 offsets are relative to the 'movi' fourcc at 1024 + 8; the first chunk, at 1036, gets
    // offset 4.
    m_aIndex.push_back({id, kAviifKeyframe, std::uint32_t(at - (kMoviListOffset + 8)), size});
    Stream& s = m_aStreams[stream];
    // The largest chunk feeds the suggested buffer sizes that HeaderList writes.
    s.largestChunk = std::max(s.largestChunk, size);
    return true;
}

bool AviWriter::Append(const void* data, std::size_t size, std::string& error)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            error = Reason("cannot write", m_path);
            return false;
        }
        done += std::size_t(n);
    }
    // The position advances only after all bytes are written; on failure it stays at the old end.
    m_uFileSize += size;
    return true;
}

bool AviWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // pwrite leaves the file position alone, so patching the front does not move where appends
        // go.
        const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Returns no text; Close builds the reason from errno.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::vector<std::uint8_t> AviWriter::HeaderList(bool hasIndex) const
{
    std::vector<std::uint8_t> out;
    // The first video stream, if any, supplies the frame rate, frame count and size of the main
    // header.
    const Stream* video = nullptr;
    for (const Stream& s : m_aStreams)
        if (s.video && !video)
            video = &s;
    std::uint32_t largest = 0;
    for (const Stream& s : m_aStreams)
        largest = std::max(largest, s.largestChunk);

    const std::size_t hdrl = Begin(out, FourCC('L', 'I', 'S', 'T'), FourCC('h', 'd', 'r', 'l'));
    const std::size_t avih = Begin(out, FourCC('a', 'v', 'i', 'h'));
    // Example: rate 30000 with scale 1001 gives about 29.97 fps, which rounds to 33367
    // microseconds per frame.
    const double fps = video && video->videoInfo.scale ? double(video->videoInfo.rate) / video->videoInfo.scale : 0.0;
    Put32(out, fps > 0 ? std::uint32_t(1e6 / fps + 0.5) : 0);  // microseconds per frame
    Put32(out, 0);                                              // max bytes per second
    Put32(out, 0);                                              // padding granularity
    Put32(out, hasIndex ? kAvifHasIndex : 0);
    Put32(out, video ? video->length : 0);  // total frames
    Put32(out, 0);                          // initial frames
    Put32(out, std::uint32_t(m_aStreams.size()));
    // Plus 8, so the suggested buffer also holds a chunk's header.
    Put32(out, largest + 8);
    Put32(out, video ? std::uint32_t(video->bitmap.width) : 0);
    // A negative height only marks top-down rows, so the frame size uses its absolute value.
    Put32(out, video ? std::uint32_t(std::abs(video->bitmap.height)) : 0);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    End(out, avih);

    for (const Stream& s : m_aStreams) {
        const std::size_t strl = Begin(out, FourCC('L', 'I', 'S', 'T'), FourCC('s', 't', 'r', 'l'));
        const std::size_t strh = Begin(out, FourCC('s', 't', 'r', 'h'));
        if (s.video) {
            const VideoStreamInfo& v = s.videoInfo;
            Put32(out, FourCC('v', 'i', 'd', 's'));
            Put32(out, v.handler);
            Put32(out, 0);  // flags
            Put16(out, 0);  // priority
            Put16(out, 0);  // language
            Put32(out, 0);  // initial frames
            Put32(out, v.scale);
            Put32(out, v.rate);
            Put32(out, 0);  // start
            Put32(out, s.length);
            Put32(out, std::max(v.suggestedBufferSize, s.largestChunk));
            Put32(out, v.quality);
            Put32(out, 0);  // sample size: frames vary in size
            Put16(out, 0);
            Put16(out, 0);
            Put16(out, std::uint32_t(s.bitmap.width) & 0xFFFF);
            Put16(out, std::uint32_t(std::abs(s.bitmap.height)) & 0xFFFF);
        } else {
            Put32(out, FourCC('a', 'u', 'd', 's'));
            Put32(out, 0);
            Put32(out, 0);
            Put16(out, 0);
            Put16(out, 0);
            Put32(out, 0);
            // Scale 1 and rate samplesPerSec make the audio time unit one sample frame, matching
            // how WriteAudio counts length.
            Put32(out, 1);                   // scale
            Put32(out, s.wave.samplesPerSec);  // rate: sample frames per second
            Put32(out, 0);
            Put32(out, s.length);
            // The suggested buffer is one second of audio.
            Put32(out, s.wave.avgBytesPerSec);
            Put32(out, 0xFFFFFFFFu);
            // A fixed sample size of blockAlign bytes tells readers that audio chunks hold whole
            // sample frames.
            Put32(out, s.wave.blockAlign);
            for (int i = 0; i < 4; ++i)
                Put16(out, 0);
        }
        End(out, strh);
        const std::size_t strf = Begin(out, FourCC('s', 't', 'r', 'f'));
        if (s.video) {
            const BitmapInfo& b = s.bitmap;
            // The 40 is the bitmap header's own size; the planes count 1 and the four zero fields
            // that follow complete it.
            Put32(out, 40);
            Put32(out, std::uint32_t(b.width));
            Put32(out, std::uint32_t(b.height));
            Put16(out, 1);
            Put16(out, b.bitCount);
            Put32(out, b.compression);
            Put32(out, b.imageSize);
            for (int i = 0; i < 4; ++i)
                Put32(out, 0);
        } else {
            const WaveFormat& w = s.wave;
            Put16(out, w.formatTag);
            Put16(out, w.channels);
            Put32(out, w.samplesPerSec);
            Put32(out, w.avgBytesPerSec);
            Put16(out, w.blockAlign);
            Put16(out, w.bitsPerSample);
            // cbSize 0 makes the wave format 18 bytes.
            Put16(out, 0);  // no extra bytes
        }
        End(out, strf);
        if (!s.name.empty()) {
            const std::size_t strn = Begin(out, FourCC('s', 't', 'r', 'n'));
            out.insert(out.end(), s.name.begin(), s.name.end());
            // The name is stored nul-terminated; End pads an odd total to an even size.
            out.push_back(0);
            End(out, strn);
        }
        End(out, strl);
    }
    End(out, hdrl);
    return out;
}

bool AviWriter::Close(std::string& error)
{
    if (!IsOpen())
        return true;
    bool ok = true;
    // moviEnd is where the chunks end, used both for the movi size and to roll back a partial
    // index.
    const std::uint64_t moviEnd = m_uFileSize;
    // The index after movi.
    std::vector<std::uint8_t> index;
    // Each entry is 16 bytes after an 8-byte header; for example, 3 chunks make a 56-byte idx1.
    index.reserve(8 + m_aIndex.size() * 16);
    const std::size_t idx1 = Begin(index, FourCC('i', 'd', 'x', '1'));
    for (const IndexEntry& e : m_aIndex) {
        Put32(index, e.id);
        Put32(index, e.flags);
        Put32(index, e.offset);
        Put32(index, e.size);
    }
    End(index, idx1);
    bool hasIndex = Append(index.data(), index.size(), error);
    if (!hasIndex) {
        // A full disk: the file ends after movi, readable by scanning its chunks.
        ok = false;
        // Removes any partly appended index bytes, so the RIFF size patched below matches the
        // file.
        if (::ftruncate(m_fd, off_t(moviEnd)) == 0)
            m_uFileSize = moviEnd;
    }
    // The header list and the sizes, all in bytes that exist already.
    std::vector<std::uint8_t> head = HeaderList(hasIndex);
    std::vector<std::uint8_t> block;
    // The header list sits at offset 12 and needs room for an 8-byte JUNK header before 1024. For
    // example, a 500-byte list leaves a JUNK filler of 504 data bytes.
    if (head.size() + 12 + 8 <= kMoviListOffset) {
        block = std::move(head);
        Put32(block, FourCC('J', 'U', 'N', 'K'));
        Put32(block, std::uint32_t(kMoviListOffset - 12 - block.size() - 4));
        block.resize(kMoviListOffset - 12, 0);
    }
    std::uint8_t riffSize[4], moviSize[4];
    // The RIFF size excludes the 8-byte RIFF header; the movi size runs from the 'movi' fourcc to
    // the last chunk.
    const std::uint32_t riff = std::uint32_t(m_uFileSize - 8);
    const std::uint32_t movi = std::uint32_t(moviEnd - kMoviListOffset - 8);
    std::memcpy(riffSize, &riff, 4);
    std::memcpy(moviSize, &movi, 4);
    if (block.empty() || !WriteAt(12, block.data(), block.size()) || !WriteAt(4, riffSize, 4) ||
        !WriteAt(kMoviListOffset + 4, moviSize, 4)) {
        // Only the first error is reported, so an index failure is not hidden by a later one.
        if (ok)
            error = block.empty() ? "too many streams for the header reserve" : Reason("cannot write", m_path);
        ok = false;
    }
    if (::close(m_fd) != 0 && ok) {
        error = Reason("cannot close", m_path);
        ok = false;
    }
    // The descriptor is dropped even on failure, so a second Close returns true without touching
    // it.
    m_fd = -1;
    return ok;
}

}  // namespace fendrel::avi
