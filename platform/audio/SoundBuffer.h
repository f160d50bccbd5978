#pragma once
// A looping PCM ring buffer (one second of 16-bit audio) that an output device
// plays: a play cursor (what the listener hears now), a write cursor (from
// where the device has not yet taken data), two-part locks for writing across
// the wrap, volume in hundredths of a decibel, play and stop.
//
// Three kinds of output:
//   - SdlAudioDevice: an SDL2 audio device whose callback consumes the ring;
//   - SilentAudioDevice: no sound, the play cursor follows a monotonic clock
//     (used when no sound device can be opened, so a demo still runs in time);
//   - ManualAudioDevice: the cursor moves only when a test says so.
// AudioDevice::OpenDefault() picks SDL, or the silent clock when SDL has no
// usable device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fendrel::audio {

struct SoundFormat {
    int channels = 2;
    int rate = 44100;

    int BlockAlign() const { return channels * 2; }
    int BytesPerSecond() const { return BlockAlign() * rate; }
    bool Valid() const { return channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 384000; }
    bool operator==(const SoundFormat&) const = default;
};

// The one or two parts of a lock: the second part is the start of the ring
// when the locked range wraps, else empty.
struct LockedRegion {
    std::uint8_t* first = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint8_t* second = nullptr;
    std::uint32_t secondBytes = 0;
};

// Volume range in hundredths of a decibel.
constexpr int kVolumeMax = 0;
constexpr int kVolumeMin = -10000;

// Receives the informational lines of this layer, one line per call without a
// line break (the sound subsystem points it at its info log); without a hook
// the lines go nowhere.
using LogHook = void (*)(const char* line);
void SetInfoLogHook(LogHook hook);

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    const SoundFormat& Format() const { return m_format; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_ring.size()); }

    // Locks `bytes` (1..Size) starting at `offset` (< Size). The ring stays
    // locked against the device until Unlock, which must come from the same
    // thread with the same region. False on bad arguments or a second lock.
    bool Lock(std::uint32_t offset, std::uint32_t bytes, LockedRegion& region);
    bool Unlock(const LockedRegion& region);

    // Cursors are byte offsets in the ring, multiples of the block size.
    bool GetCurrentPosition(std::uint32_t& play, std::uint32_t& write);
    // Moves the play cursor; the device continues from there.
    bool SetCurrentPosition(std::uint32_t play);

    // Starts looping playback from the play cursor (no effect when playing).
    bool Play();
    // Stops; the play cursor stays where playback was.
    bool Stop();
    bool IsPlaying();

    // False (and no change) outside kVolumeMin..kVolumeMax.
    bool SetVolume(int hundredthsOfDecibel);
    int GetVolume();

protected:
    explicit SoundBuffer(const SoundFormat& format);

    // Bytes played and bytes handed to the device since the last Restart;
    // called with m_lock held.
    virtual void Elapsed(std::uint64_t& played, std::uint64_t& handed) = 0;
    // Counting starts again from now (m_start moved, playing changed);
    // called with m_lock held.
    virtual void Restart() = 0;
    virtual void VolumeChanged() {}

    std::uint32_t PlayCursorLocked();
    std::uint32_t AlignDown(std::uint64_t bytes) const;

    // Guards the ring memory and every cursor; recursive so that a holder of a
    // lock may move the cursor before unlocking.
    std::recursive_mutex m_lock;
    SoundFormat m_format;
    std::vector<std::uint8_t> m_ring;
    std::uint32_t m_start = 0;  // ring offset where counting restarted
    bool m_playing = false;
    int m_volume = kVolumeMax;
    bool m_locked = false;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // A one-second buffer in `format`, or null when the format is invalid or
    // the device refuses it.
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const SoundFormat& format) = 0;
    virtual std::string Name() const = 0;

    // An SDL2 device when one can be used; otherwise the silent clock (and one
    // info-log line saying so).
    static std::shared_ptr<AudioDevice> OpenDefault();
};

class SilentAudioDevice : public AudioDevice {
public:
    std::unique_ptr<SoundBuffer> CreateBuffer(const SoundFormat& format) override;
    std::string Name() const override { return "silent"; }
};

class ManualSoundBuffer;

class ManualAudioDevice : public AudioDevice {
public:
    std::unique_ptr<SoundBuffer> CreateBuffer(const SoundFormat& format) override;
    std::string Name() const override { return "manual"; }

    // The buffer created last (null once it is destroyed) and how many were made.
    ManualSoundBuffer* CurrentBuffer();
    int BuffersCreated();
    // Distance the write cursor keeps ahead of the play cursor in new buffers.
    void SetWriteLead(std::uint32_t bytes) { m_writeLead = bytes; }

private:
    friend class ManualSoundBuffer;
    void Forget(ManualSoundBuffer* buffer);

    std::mutex m_lock;
    ManualSoundBuffer* m_current = nullptr;
    int m_created = 0;
    std::uint32_t m_writeLead = 0;
};

// The play cursor moves only through Advance or Consume, and only while playing.
class ManualSoundBuffer : public SoundBuffer {
public:
    ManualSoundBuffer(const SoundFormat& format, ManualAudioDevice* owner, std::uint32_t writeLead);
    ~ManualSoundBuffer() override;

    void Advance(std::uint32_t bytes);
    // What a device would play next: `bytes` from the play cursor on (across
    // the wrap), then the cursor advances. Empty when stopped.
    std::vector<std::uint8_t> Consume(std::uint32_t bytes);

protected:
    void Elapsed(std::uint64_t& played, std::uint64_t& handed) override;
    void Restart() override;

private:
    ManualAudioDevice* m_owner;
    std::uint32_t m_writeLead;
    std::uint64_t m_played = 0;
};

class SdlAudioDevice : public AudioDevice {
public:
    // Null when SDL has no audio driver, or only the dummy one.
    static std::shared_ptr<SdlAudioDevice> Open();
    ~SdlAudioDevice() override;

    // Falls back to a silent buffer when SDL cannot open an output (with an
    // info-log line the first time; later buffers do not try again).
    std::unique_ptr<SoundBuffer> CreateBuffer(const SoundFormat& format) override;
    std::string Name() const override { return "sdl:" + m_driver; }

private:
    explicit SdlAudioDevice(std::string driver) : m_driver(std::move(driver)) {}
    std::string m_driver;
    bool m_openFailed = false;
};

} // namespace fendrel::audio
