/*
 * Implements the shared ring-buffer logic, two of its outputs, the info-log hook and the choice of
 * default device. The base class gets two counts from a subclass through Elapsed: bytes played and
 * bytes handed since the last Restart. It turns them into ring offsets by adding m_start and
 * wrapping with AlignDown. Every public call takes the recursive m_lock, and Lock keeps it held
 * until Unlock so nothing else reads the ring in between. SetCurrentPosition, Play and Stop set
 * m_start first and then call Restart, so counting starts again from zero. The silent buffer
 * counts from steady-clock time; the manual buffer counts only from Advance or Consume.
 */
#include "platform/audio/SoundBuffer.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace fendrel::audio {

namespace {
// Atomic, so a hook set on one thread is seen whole by lines written from another.
std::atomic<LogHook> g_infoLog{nullptr};
}

void SetInfoLogHook(LogHook hook) { g_infoLog = hook; }

void WriteInfoLine(const char* line) {
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // hook changes in between.
    if (LogHook hook = g_infoLog.load())
        hook(line);
}

// --- SoundBuffer -------------------------------------------------------------

SoundBuffer::SoundBuffer(const SoundFormat& format)
    : m_format(format), m_ring(static_cast<std::size_t>(format.BytesPerSecond()), 0) {}

// Wraps an absolute byte count into the ring and rounds down to a whole frame. For stereo at 44100
// Hz the ring is 176400 bytes and a block is 4 bytes, so 176410 wraps to 10 and rounds to 8.
std::uint32_t SoundBuffer::AlignDown(std::uint64_t bytes) const {
    const std::uint64_t block = static_cast<std::uint64_t>(m_format.BlockAlign());
    return static_cast<std::uint32_t>((bytes % m_ring.size()) / block * block);
}

// The caller must already hold m_lock, because Elapsed is called under it.
std::uint32_t SoundBuffer::PlayCursorLocked() {
    std::uint64_t played = 0, handed = 0;
    Elapsed(played, handed);
    return AlignDown(m_start + played);
}

bool SoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, LockedRegion& region) {
    region = {};
    // Checked before the mutex is taken, so bad arguments never leave it held.
    if (offset >= Size() || bytes == 0 || bytes > Size())
        return false;
    // On success the mutex stays held after return and is released in Unlock; until then every
    // other caller blocks on m_lock.
    m_lock.lock();
    if (m_locked) {
        m_lock.unlock();
        return false;
    }
    m_locked = true;
    region.first = m_ring.data() + offset;
    // Example: with Size 176400, offset 176000 and 1000 bytes, the first part is the last 400
    // bytes and the second part is 600 bytes from the ring start.
    region.firstBytes = std::min(bytes, Size() - offset);
    if (region.firstBytes < bytes) {
        region.second = m_ring.data();
        region.secondBytes = bytes - region.firstBytes;
    }
    return true;
}

bool SoundBuffer::Unlock(const LockedRegion& region) {
    // Being recursive, this takes a second hold on top of the one Lock left behind.
    std::lock_guard guard(m_lock);
    // Only the first pointer is checked against the ring. A region from another buffer, or a
    // repeated Unlock after m_locked was cleared, is refused.
    if (!m_locked || region.first < m_ring.data() || region.first >= m_ring.data() + m_ring.size())
        return false;
    m_locked = false;
    m_lock.unlock();  // the hold taken by Lock; `guard` releases its own
    return true;
}

bool SoundBuffer::GetCurrentPosition(std::uint32_t& play, std::uint32_t& write) {
    std::lock_guard guard(m_lock);
    std::uint64_t played = 0, handed = 0;
    Elapsed(played, handed);
    play = AlignDown(m_start + played);
    // Both counts are offsets from m_start, so right after Restart both cursors sit at m_start.
    write = AlignDown(m_start + handed);
    return true;
}

bool SoundBuffer::SetCurrentPosition(std::uint32_t play) {
    std::lock_guard guard(m_lock);
    if (play >= Size())
        return false;
    // Rounded down to a frame boundary; Restart then zeroes the subclass counters so both cursors
    // start from here.
    m_start = AlignDown(play);
    Restart();
    return true;
}

bool SoundBuffer::Play() {
    std::lock_guard guard(m_lock);
    if (m_playing)
        return true;
    m_playing = true;
    // Restart zeroes the counts, so playback starts at m_start, the position left by Stop or
    // SetCurrentPosition.
    Restart();
    return true;
}

bool SoundBuffer::Stop() {
    std::lock_guard guard(m_lock);
    if (!m_playing)
        return true;
    // Must be read before m_playing turns false and Restart clears the counts. Afterwards the
    // cursor is m_start alone, so it stays where playback stopped.
    m_start = PlayCursorLocked();
    m_playing = false;
    Restart();
    return true;
}

bool SoundBuffer::IsPlaying() {
    std::lock_guard guard(m_lock);
    return m_playing;
}

bool SoundBuffer::SetVolume(int hundredthsOfDecibel) {
    if (hundredthsOfDecibel < kVolumeMin || hundredthsOfDecibel > kVolumeMax)
        return false;
    std::lock_guard guard(m_lock);
    m_volume = hundredthsOfDecibel;
    // Called under the lock, so a subclass can derive its own state from m_volume without racing
    // its readers.
    VolumeChanged();
    return true;
}

int SoundBuffer::GetVolume() {
    std::lock_guard guard(m_lock);
    return m_volume;
}

// --- silent clock ------------------------------------------------------------

namespace {

class SilentSoundBuffer : public SoundBuffer {
public:
    explicit SilentSoundBuffer(const SoundFormat& format) : SoundBuffer(format) {}

protected:
    using Clock = std::chrono::steady_clock;

    // Played and handed are always equal, so both cursors coincide. While stopped both are 0 and
    // the cursor rests at m_start.
    void Elapsed(std::uint64_t& played, std::uint64_t& handed) override {
        played = 0;
        if (m_playing) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_since).count();
            // Whole seconds and the remainder apart, so the product cannot overflow.
            const std::uint64_t bps = static_cast<std::uint64_t>(m_format.BytesPerSecond());
            const std::uint64_t seconds = static_cast<std::uint64_t>(ns) / 1'000'000'000u;
            const std::uint64_t rest = static_cast<std::uint64_t>(ns) % 1'000'000'000u;
            // Example: 1.5 s at 176400 bytes per second gives 176400 + 500000000 × 176400 / 1e9 =
            // 264600 bytes, which AlignDown wraps to 88200.
            played = seconds * bps + rest * bps / 1'000'000'000u;
        }
        handed = played;
    }
    // Time counts from the latest Play, Stop or SetCurrentPosition.
    void Restart() override { m_since = Clock::now(); }

private:
    Clock::time_point m_since = Clock::now();
};

} // namespace

std::unique_ptr<SoundBuffer> SilentAudioDevice::CreateBuffer(const SoundFormat& format) {
    if (!format.Valid())
        return nullptr;
    return std::make_unique<SilentSoundBuffer>(format);
}

// --- manual device -------------------------------------------------------------

std::unique_ptr<SoundBuffer> ManualAudioDevice::CreateBuffer(const SoundFormat& format) {
    if (!format.Valid())
        return nullptr;
    // The buffer receives the lead at creation, so a later SetWriteLead affects only buffers made
    // afterwards.
    auto buffer = std::make_unique<ManualSoundBuffer>(format, this, m_writeLead);
    std::lock_guard guard(m_lock);
    // Only the newest buffer is tracked.
    m_current = buffer.get();
    ++m_created;
    return buffer;
}

ManualSoundBuffer* ManualAudioDevice::CurrentBuffer() {
    std::lock_guard guard(m_lock);
    return m_current;
}

int ManualAudioDevice::BuffersCreated() {
    std::lock_guard guard(m_lock);
    return m_created;
}

void ManualAudioDevice::Forget(ManualSoundBuffer* buffer) {
    std::lock_guard guard(m_lock);
    // Destroying an older buffer leaves the pointer to a newer one untouched.
    if (m_current == buffer)
        m_current = nullptr;
}

ManualSoundBuffer::ManualSoundBuffer(const SoundFormat& format, ManualAudioDevice* owner, std::uint32_t writeLead)
    : SoundBuffer(format), m_owner(owner), m_writeLead(AlignDown(writeLead)) {}

ManualSoundBuffer::~ManualSoundBuffer() {
    if (m_owner)
        m_owner->Forget(this);
}

void ManualSoundBuffer::Advance(std::uint32_t bytes) {
    std::lock_guard guard(m_lock);
    // Ignored while stopped, so the cursor moves only during playback.
    if (m_playing)
        m_played += bytes;
}

std::vector<std::uint8_t> ManualSoundBuffer::Consume(std::uint32_t bytes) {
    std::lock_guard guard(m_lock);
    std::vector<std::uint8_t> out;
    if (!m_playing)
        return out;
    out.reserve(bytes);
    // Reading starts at the play cursor and goes around the ring as many times as the request
    // needs.
    std::uint32_t at = PlayCursorLocked();
    std::uint32_t left = bytes;
    while (left > 0) {
        const std::uint32_t run = std::min(left, Size() - at);
        out.insert(out.end(), m_ring.begin() + at, m_ring.begin() + at + run);
        left -= run;
        at = (at + run) % Size();
    }
    // Advances by the full request, even one that is not a whole frame; AlignDown rounds the
    // cursor down when it is next read.
    m_played += bytes;
    return out;
}

void ManualSoundBuffer::Elapsed(std::uint64_t& played, std::uint64_t& handed) {
    played = m_played;
    // While playing, the write cursor stays the fixed lead ahead; when stopped it coincides with
    // the play cursor.
    handed = m_playing ? m_played + m_writeLead : m_played;
}

void ManualSoundBuffer::Restart() { m_played = 0; }

// --- default -------------------------------------------------------------------

std::shared_ptr<AudioDevice> AudioDevice::OpenDefault() {
    // SDL is tried first; a device that opens here but fails for a given buffer falls back inside
    // SdlAudioDevice::CreateBuffer instead.
    if (auto sdl = SdlAudioDevice::Open())
        return sdl;
    WriteInfoLine("[audio]: no sound device; the music clock runs silently in real time");
    return std::make_shared<SilentAudioDevice>();
}

} // namespace fendrel::audio
