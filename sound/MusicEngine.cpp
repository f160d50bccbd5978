/*
 * Streams one Ogg Vorbis tune, read in place from memory, into a looping output buffer whose play
 * cursor doubles as the clock. All state sits in the single State returned by S(), and the named
 * mutex guards the buffer, decoder and cursor fields. Init opens the output and a stereo 44100 Hz
 * buffer, and OpenMemory opens the decoder through the memory callbacks, re-creating the buffer on
 * a format change. The first Play fills the whole ring through SetPosition and starts a thread
 * that calls Refill every 250 ms. GetPosition derives the position from baseSample plus the bytes
 * played since lastRefillCursor; ShutDown joins the thread and releases everything.
 */
#include "sound/MusicEngine.h"

#include "bkcode/common/BKLog.h"

#include "platform/audio/SoundBuffer.h"
#include "platform/audio/VorbisDecoder.h"
#include "platform/os/Sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Brakko::Sound::MusicEngine {

namespace {

using fendrel::audio::AudioDevice;
using fendrel::audio::LockedRegion;
using fendrel::audio::SoundBuffer;
using fendrel::audio::SoundFormat;
using fendrel::audio::VorbisDecoder;
using fendrel::audio::VorbisIo;
using fendrel::os::NamedEvent;
using fendrel::os::NamedMutex;
using fendrel::os::NamedMutexGuard;

// Each decoder Read asks for at most this many bytes; whatever one call does not use stays here as
// leftover for the next FillSamples.
constexpr std::size_t kDecodeBufferBytes = 4096;
// A damaged stream may report errors without making progress; after this many
// in a row it is treated as ended.
constexpr int kMaxConsecutiveStreamErrors = 64;

// The tune in memory, read in place by the decoder.
struct MemorySource {
    // Not owned: the caller keeps the tune alive. size is 0 for a null address, so every read then
    // returns 0.
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

// Decode pulls PCM from the decoder; Silence writes zeros. Silence is set at the end of the
// stream, after too many errors and while no tune is open.
enum class FillMode { Decode, Silence };

struct State {
    // deviceOverride is what SetOutputDevice stored for the next Init; device is the output that
    // Init actually opened.
    std::shared_ptr<AudioDevice> deviceOverride;
    std::shared_ptr<AudioDevice> device;
    // A ring whose Size() is in bytes, two bytes per 16-bit sample.
    std::unique_ptr<SoundBuffer> buffer;
    SoundFormat format;
    // Copies of the format for the conversions, which run without the mutex.
    std::atomic<int> channels{2};
    std::atomic<int> rate{44100};

    VorbisDecoder decoder;
    MemorySource source;
    FillMode fill = FillMode::Silence;
    // Decoded bytes not yet written start at decodeBuffer + leftoverOffset and run for
    // leftoverLength; every seek and every OpenMemory clears them.
    std::uint8_t decodeBuffer[kDecodeBufferBytes] = {};
    std::size_t leftoverOffset = 0;
    std::size_t leftoverLength = 0;

    // The sample index that belongs to the byte at lastRefillCursor; GetPosition counts forward
    // from here.
    std::int64_t baseSample = 0;
    // Byte offset in the ring up to which data has been written; after each Refill it equals the
    // play cursor at that moment.
    std::uint32_t lastRefillCursor = 0;
    // Refill's decode area, grown to the ring size once; the thread frees it when it ends.
    std::vector<std::uint8_t> scratch;

    std::shared_ptr<NamedMutex> mutex;
    std::shared_ptr<NamedEvent> event;
    // The buffer's volume at Init, restored by ShutDown.
    int savedVolume = 0;

    std::thread thread;
    std::mutex wakeLock;
    std::condition_variable wake;
    // Set under wakeLock, so the thread's wait predicate cannot miss it between its check and its
    // wait.
    std::atomic<bool> stop{false};
    std::atomic<bool> initialised{false};
    std::atomic<bool> playing{false};

    // A process may end without ShutDown: the thread must not outlive us.
    ~State() {
        if (thread.joinable()) {
            {
                std::lock_guard guard(wakeLock);
                stop = true;
            }
            wake.notify_all();
            thread.join();
        }
    }
};

// Function-local static, built on first use; CBKMusicPlayer's constructor calls Channels() so that
// this State outlives the player.
State& S() {
    static State state;
    return state;
}

// --- memory callbacks ----------------------------------------------------------

std::size_t MemoryRead(void* ptr, std::size_t size, std::size_t count, void* opaque) {
    auto* source = static_cast<MemorySource*>(opaque);
    // Returns whole items only: with size 4, count 5 and 10 bytes left, it copies 2 items (8
    // bytes) and leaves 2 bytes unread.
    if (size == 0 || count == 0 || source->position >= source->size)
        return 0;
    const auto available = static_cast<std::size_t>(source->size - source->position);
    const std::size_t items = std::min(count, available / size);
    std::memcpy(ptr, source->data + source->position, items * size);
    source->position += static_cast<std::int64_t>(items * size);
    return items;
}

int MemorySeek(void* opaque, std::int64_t offset, int origin) {
    auto* source = static_cast<MemorySource*>(opaque);
    std::int64_t target = 0;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = source->position + offset; break;
    // With size 100, SEEK_END and offset 0 give 99. Any target outside [0, size) fails with -1 and
    // leaves position unchanged.
    case SEEK_END: target = source->size - 1 + offset; break;  // the last byte, not one past it
    default: target = 0; break;
    }
    if (target < 0 || target >= source->size)
        return -1;
    source->position = target;
    return 0;
}

int MemoryClose(void*) { return 0; }

long MemoryTell(void* opaque) { return static_cast<long>(static_cast<MemorySource*>(opaque)->position); }

// --- helpers -----------------------------------------------------------------------

std::int64_t MulDiv(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    // Rounds half away from zero. With value -3, numerator 1 and denominator 2 it returns -((3 +
    // 1) / 2) = -2. A zero denominator gives -1.
    if (denominator == 0)
        return -1;
    const std::int64_t product = value * numerator;
    const std::int64_t half = denominator / 2;
    return product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
}

int ClampToInt(std::int64_t value) {
    // Saturates instead of wrapping, so a huge sample count yields INT_MAX milliseconds.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Forward distance round a ring of `size` bytes. From 900 to 100 with size 1000 it gives 200.
// Equal cursors give 0, so a full lap looks like no progress.
std::uint32_t Distance(std::uint32_t from, std::uint32_t to, std::uint32_t size) {
    return to >= from ? to - from : to + size - from;
}

// Writes `samples` 16-bit values to `out`: decoded PCM while the stream
// lasts, zeros after its end.
void FillSamples(State& s, std::uint8_t* out, std::size_t samples) {
    // Counted in bytes from here on; the leftover of the previous call is used first.
    std::size_t wanted = samples * 2;
    if (s.fill == FillMode::Decode) {
        const std::size_t fromLeftover = std::min(wanted, s.leftoverLength);
        std::memcpy(out, s.decodeBuffer + s.leftoverOffset, fromLeftover);
        s.leftoverOffset += fromLeftover;
        s.leftoverLength -= fromLeftover;
        out += fromLeftover;
        wanted -= fromLeftover;

        int errorsInARow = 0;
        // The loop runs only once the leftover is used up, so each Read may overwrite
        // decodeBuffer.
        while (wanted > 0) {
            const long got = s.decoder.IsOpen()
                                 ? s.decoder.Read(reinterpret_cast<char*>(s.decodeBuffer), static_cast<int>(kDecodeBufferBytes))
                                 : 0;
            // 0 means end of stream, or no open decoder. Silence then lasts until a seek succeeds
            // or OpenMemory sets Decode again.
            if (got == 0) {
                s.fill = FillMode::Silence;
                s.leftoverLength = 0;
                break;
            }
            if (got < 0) {
                std::fprintf(stderr, "Error in the stream: ret=0x%x\n", static_cast<unsigned>(got));
                // errorsInARow is local, so the limit counts errors within one call; any
                // successful read resets it.
                if (++errorsInARow >= kMaxConsecutiveStreamErrors) {
                    s.fill = FillMode::Silence;
                    break;
                }
                continue;
            }
            errorsInARow = 0;
            const auto decoded = static_cast<std::size_t>(got);
            const std::size_t used = std::min(wanted, decoded);
            std::memcpy(out, s.decodeBuffer, used);
            out += used;
            wanted -= used;
            // The rest of this read stays for the next call, starting just past what was copied.
            s.leftoverOffset = used;
            s.leftoverLength = decoded - used;
        }
    }
    // After the end of the stream the rest is silence, never stale bytes.
    std::memset(out, 0, wanted);
}

// A locked region can wrap into two parts. They are filled in order, so the stream runs on across
// the wrap; byte counts are halved into samples.
void FillRegion(State& s, const LockedRegion& region) {
    FillSamples(s, region.first, region.firstBytes / 2);
    if (region.second)
        FillSamples(s, region.second, region.secondBytes / 2);
}

// Replaces the buffer by one for `format` (under the mutex). False when the
// output refuses the format; the old buffer then stays.
bool CreateBuffer(State& s, const SoundFormat& format) {
    // The new buffer is made before the old one is stopped, so a refused format leaves the old
    // buffer playing as it was.
    auto buffer = s.device->CreateBuffer(format);
    if (!buffer)
        return false;
    if (s.buffer)
        s.buffer->Stop();
    s.buffer = std::move(buffer);
    s.format = format;
    s.channels = format.channels;
    s.rate = format.rate;
    // Starts the clock one ring length behind. With a 176400-byte ring, baseSample is -88200,
    // which reads as -1000 ms at stereo 44100 Hz.
    s.baseSample = -static_cast<std::int64_t>(s.buffer->Size() / 2);
    s.lastRefillCursor = 0;
    return true;
}

// Writes the tune's comments, channel count, rate, decoded length and vendor to standard error.
void PrintStreamInformation(State& s) {
    for (const auto& line : s.decoder.Comments())
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "\nBitstream is %d channel, %ldHz\n", s.decoder.Channels(), s.decoder.Rate());
    std::fprintf(stderr, "\nDecoded length: %ld samples\n", static_cast<long>(s.decoder.PcmTotal()));
    std::fprintf(stderr, "Encoded by: %s\n\n", s.decoder.Vendor().c_str());
}

void StreamingThread() {
    State& s = S();
    // A quarter of the one-second buffer: three quarters stay queued.
    constexpr auto period = std::chrono::milliseconds(1000 / 4);
    while (true) {
        {
            std::unique_lock guard(s.wakeLock);
            // Wakes every 250 ms, or at once when stop is set, and refills only while playing.
            s.wake.wait_for(guard, period, [&] { return s.stop.load(); });
        }
        if (s.stop)
            break;
        if (s.playing)
            Refill();
    }
    {
        NamedMutexGuard guard(*s.mutex);
        if (s.playing) {
            s.buffer->Stop();
            s.playing = false;
        }
        // Swapping with an empty vector releases the capacity, not just the size.
        std::vector<std::uint8_t>().swap(s.scratch);
    }
}

// Hook handed to the audio layer by Init; each line is written followed by CRLF.
void WriteInfoLog(const char* line) {
    try {
        using Brakko::Common::CBKLog;
        auto& info = CBKLog::Instance().InfoLog();
        CBKLog::Write(info, line);
        CBKLog::Write(info, "\r\n");
    } catch (...) {
        // A log that cannot be opened must not stop the music.
    }
}

// Releases what Init created (also after a failed Init).
void ReleaseAll(State& s) {
    // The decoder is closed before the source it reads is cleared. This also runs after a failed
    // Init, when parts may be null.
    s.decoder.Close();
    s.source = {};
    s.buffer.reset();
    s.device.reset();
    s.mutex.reset();
    s.event.reset();
}

} // namespace

// --- operations ----------------------------------------------------------------------

void SetOutputDevice(std::shared_ptr<AudioDevice> device) { S().deviceOverride = std::move(device); }

int Init(void* /*window*/) {
    State& s = S();
    if (s.initialised)
        return eAlreadyInitialised;
    fendrel::audio::SetInfoLogHook(&WriteInfoLog);
    // An override from SetOutputDevice wins over the default output.
    s.device = s.deviceOverride ? s.deviceOverride : AudioDevice::OpenDefault();
    s.mutex = NamedMutex::Open("TUNEX_Mutex");
    s.event = NamedEvent::Open("TUNEX_player_event", /*manualReset=*/true, /*initiallySet=*/true);
    {
        NamedMutexGuard guard(*s.mutex);
        // A missing device, or a buffer the output refuses, releases everything and returns
        // eFailed; initialised stays false.
        if (!s.device || !CreateBuffer(s, SoundFormat{2, 44100})) {
            ReleaseAll(s);
            return eFailed;
        }
        s.savedVolume = s.buffer->GetVolume();
        s.fill = FillMode::Silence;
        s.leftoverLength = 0;
    }
    s.stop = false;
    s.playing = false;
    s.initialised = true;
    return eOk;
}

int OpenMemory(std::size_t size, const void* address) {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    NamedMutexGuard guard(*s.mutex);
    // The old decoder is closed and fill set to Silence first, so a failed open leaves the output
    // silent.
    s.decoder.Close();
    s.fill = FillMode::Silence;
    s.leftoverLength = 0;
    s.source.data = static_cast<const std::uint8_t*>(address);
    s.source.size = address ? static_cast<std::int64_t>(size) : 0;
    s.source.position = 0;

    VorbisIo io;
    io.read = &MemoryRead;
    io.seek = &MemorySeek;
    io.close = &MemoryClose;
    io.tell = &MemoryTell;
    if (s.decoder.Open(&s.source, io) != 0) {
        std::fprintf(stderr, "Input does not appear to be an Ogg bitstream.\n");
        s.source = {};
        return eFailed;
    }
    PrintStreamInformation(s);

    // The buffer follows the tune's own format. Its playing flag drops because the new buffer is
    // stopped; the thread keeps running, so the next Play only restarts the buffer.
    const SoundFormat format{s.decoder.Channels(), static_cast<int>(s.decoder.Rate())};
    if (!(format == s.format)) {
        if (!CreateBuffer(s, format)) {
            s.decoder.Close();
            s.source = {};
            return eFailed;
        }
        // The new buffer is silent and stopped: the next Play starts it.
        s.playing = false;
    }
    // Decode is set only after the tune opened and the buffer fits its format.
    s.fill = FillMode::Decode;
    return eOk;
}

int SetPosition(int ms) {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    // Negative times are clamped to 0. Samples use the current format: 1500 ms at stereo 44100 Hz
    // gives 132300.
    ms = std::max(ms, 0);
    NamedMutexGuard guard(*s.mutex);
    const std::int64_t samples = MsToSamples(ms);
    std::uint32_t play = 0, write = 0;
    if (!s.buffer || !s.buffer->GetCurrentPosition(play, write))
        return eCursorFailed;

    s.leftoverLength = 0;
    // TimeSeek takes seconds. If it fails, fill keeps its previous mode.
    if (s.decoder.IsOpen() && s.decoder.TimeSeek(ms / 1000.0) == 0)
        s.fill = FillMode::Decode;  // also after the end was reached
    s.baseSample = samples;
    s.lastRefillCursor = write;

    // Everything from the write cursor on, all the way round: the part
    // between play and write cursor is replayed from the new position too,
    // so no stale audio is left in the ring.
    LockedRegion region;
    // Locks the whole ring from the write cursor, so the region between the play and write cursors
    // is rewritten from the new position as well.
    if (!s.buffer->Lock(write, s.buffer->Size(), region))
        return eCursorFailed;
    FillRegion(s, region);
    // Moves the play cursor onto the write cursor, so playback starts with the new data and
    // Distance is 0: GetPosition then reads exactly `samples`.
    s.buffer->SetCurrentPosition(write);
    s.buffer->Unlock(region);
    return eOk;
}

int GetPosition(std::int64_t& samples) {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    NamedMutexGuard guard(*s.mutex);
    std::uint32_t play = 0, write = 0;
    if (!s.buffer || !s.buffer->GetCurrentPosition(play, write))
        return eCursorFailed;
    // With baseSample 1000, lastRefillCursor 170000, play 3600 and a 176400-byte ring, the
    // distance is 10000 bytes, or 5000 samples, giving 6000.
    samples = s.baseSample + Distance(s.lastRefillCursor, play, s.buffer->Size()) / 2;
    return eOk;
}

int CaptureSeek(std::int64_t frame) {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    NamedMutexGuard guard(*s.mutex);
    std::uint32_t play = 0, write = 0;
    if (!s.buffer || !s.buffer->GetCurrentPosition(play, write))
        return eCursorFailed;
    s.leftoverLength = 0;
    frame = std::max<std::int64_t>(frame, 0);
    // Half a sample on: the time seek truncates to exactly this frame.
    const bool sought = s.decoder.IsOpen() && s.decoder.TimeSeek((static_cast<double>(frame) + 0.5) / s.rate) == 0;
    s.fill = sought ? FillMode::Decode : FillMode::Silence;
    s.baseSample = frame * s.channels;
    // The output is stopped, so the play cursor stays here and GetPosition reads baseSample alone.
    s.lastRefillCursor = play;
    return eOk;
}

int CaptureRead(void* out, std::size_t samples) {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    NamedMutexGuard guard(*s.mutex);
    // Writes straight into the caller's memory; the ring and its cursors are not touched.
    FillSamples(s, static_cast<std::uint8_t*>(out), samples);
    s.baseSample += static_cast<std::int64_t>(samples);
    return eOk;
}

int Refill() {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    NamedMutexGuard guard(*s.mutex);
    std::uint32_t play = 0, write = 0;
    if (!s.buffer || !s.buffer->GetCurrentPosition(play, write))
        return eCursorFailed;
    // Bytes the output has played since the last refill. A full lap reads as 0 and is skipped.
    const std::uint32_t gap = Distance(s.lastRefillCursor, play, s.buffer->Size());
    if (gap == 0)
        return eOk;
    // Decode outside the ring lock so that the output is held up only for the copy.
    if (s.scratch.size() < gap)
        s.scratch.resize(s.buffer->Size());
    FillSamples(s, s.scratch.data(), gap / 2);
    LockedRegion region;
    // The region starts where the last refill ended and may wrap, so it is copied as its first
    // part and then its second.
    if (!s.buffer->Lock(s.lastRefillCursor, gap, region))
        return eCursorFailed;
    std::memcpy(region.first, s.scratch.data(), region.firstBytes);
    if (region.second)
        std::memcpy(region.second, s.scratch.data() + region.firstBytes, region.secondBytes);
    s.buffer->Unlock(region);
    // Both advance together, so GetPosition stays continuous across the refill.
    s.baseSample += gap / 2;
    s.lastRefillCursor = play;
    return eOk;
}

int Play() {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    if (s.playing)
        return eAlreadyPlaying;
    // A running thread means playback has been started before; only the buffer is restarted, with
    // no refill from the position.
    if (s.thread.joinable()) {
        NamedMutexGuard guard(*s.mutex);
        s.buffer->Play();
        s.playing = true;
        return eOk;
    }
    // First start: fill from the current position (0 while the clock is still
    // negative), start the output, then let the thread keep the ring filled.
    std::int64_t position = 0;
    // The result is ignored; if the cursor read fails, position stays 0. Right after Init it is
    // about -88200, so playback starts at 0 ms.
    GetPosition(position);
    SetPosition(position < 0 ? 0 : SamplesToMs(position));
    {
        NamedMutexGuard guard(*s.mutex);
        s.buffer->Play();
        s.playing = true;
    }
    s.stop = false;
    try {
        // If the thread cannot be started, the buffer is stopped again and Play reports eFailed.
        s.thread = std::thread(&StreamingThread);
    } catch (...) {
        Stop();
        return eFailed;
    }
    return eOk;
}

int Stop() {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    // Stopping only halts the buffer. The thread keeps waking but refills nothing until Play.
    if (!s.playing)
        return eNotPlaying;
    NamedMutexGuard guard(*s.mutex);
    s.buffer->Stop();
    s.playing = false;
    return eOk;
}

int SetVolume(int hundredthsOfDecibel) {
    State& s = S();
    // When not initialised this reports eFailed, not eNotInitialised.
    if (!s.initialised)
        return eFailed;
    NamedMutexGuard guard(*s.mutex);  // OpenMemory may replace the buffer
    return s.buffer && s.buffer->SetVolume(hundredthsOfDecibel) ? eOk : eFailed;
}

int GetVolume() {
    State& s = S();
    if (!s.initialised)
        return eFailed;
    NamedMutexGuard guard(*s.mutex);
    return s.buffer ? s.buffer->GetVolume() : eFailed;
}

int ShutDown() {
    State& s = S();
    if (!s.initialised)
        return eNotInitialised;
    {
        NamedMutexGuard guard(*s.mutex);
        // The saved volume is put back before the buffer is released.
        s.buffer->SetVolume(s.savedVolume);
    }
    {
        std::lock_guard guard(s.wakeLock);
        s.stop = true;
    }
    s.wake.notify_all();
    // The thread is told to stop before it is joined; Stop runs in between only while playing.
    if (s.playing)
        Stop();
    if (s.thread.joinable())
        s.thread.join();
    {
        auto mutex = s.mutex;  // alive until the guard below is gone
        NamedMutexGuard guard(*mutex);
        ReleaseAll(s);
    }
    s.playing = false;
    s.initialised = false;
    return eOk;
}

// 0 when not initialised. The conversions below still read the atomics, which hold 2 and 44100
// until a buffer is made.
int Channels() { return S().initialised ? S().channels.load() : 0; }
int Rate() { return S().initialised ? S().rate.load() : 0; }

int SamplesToMs(std::int64_t samples) {
    const State& s = S();
    // 132300 samples at stereo 44100 Hz give 132300 × 1000 / 88200 = 1500 ms.
    return ClampToInt(MulDiv(samples, 1000, static_cast<std::int64_t>(s.channels) * s.rate));
}

std::int64_t MsToSamples(std::int64_t ms) {
    const State& s = S();
    return MulDiv(ms, static_cast<std::int64_t>(s.channels) * s.rate, 1000);
}

} // namespace Brakko::Sound::MusicEngine
