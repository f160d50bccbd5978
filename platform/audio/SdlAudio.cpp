// The SDL2 output: the audio callback consumes the ring from the write cursor;
// the play cursor trails it by what the device still holds, interpolated with
// a monotonic clock between callbacks.

#include "platform/audio/SoundBuffer.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace fendrel::audio {

void WriteInfoLine(const char* line);

namespace {

using Clock = std::chrono::steady_clock;

class SdlSoundBuffer : public SoundBuffer {
public:
    explicit SdlSoundBuffer(const SoundFormat& format) : SoundBuffer(format) {}

    ~SdlSoundBuffer() override {
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device);  // waits for a running callback
    }

    bool OpenOutput() {
        SDL_AudioSpec want{};
        want.freq = m_format.rate;
        want.format = AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(m_format.channels);
        want.samples = 1024;
        want.callback = &SdlSoundBuffer::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the hardware wants.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0)
            return false;
        SDL_PauseAudioDevice(m_device, 0);  // the callback plays silence while stopped
        return true;
    }

protected:
    void Elapsed(std::uint64_t& played, std::uint64_t& handed) override {
        handed = m_handed;
        if (!m_playing || !m_sawCallback) {
            played = m_lastPlayed;
            return;
        }
        // At a callback the device starts playing what the previous callback
        // gave it; from there the cursor runs at the nominal rate, but never
        // past what the device has actually received.
        const double seconds = std::chrono::duration<double>(Clock::now() - m_callbackTime).count();
        const double estimate = static_cast<double>(m_handedBeforeCallback) - static_cast<double>(m_callbackBytes) +
                                seconds * m_format.BytesPerSecond();
        const double ceiling = static_cast<double>(m_handedBeforeCallback);
        const double clamped = std::clamp(estimate, static_cast<double>(m_lastPlayed), std::max(ceiling, static_cast<double>(m_lastPlayed)));
        m_lastPlayed = static_cast<std::uint64_t>(clamped);
        played = m_lastPlayed;
    }

    void Restart() override {
        m_handed = 0;
        m_lastPlayed = 0;
        m_sawCallback = false;
    }

    void VolumeChanged() override {
        m_gain = m_volume <= kVolumeMin ? 0.0 : std::pow(10.0, m_volume / 2000.0);
    }

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int len) {
        static_cast<SdlSoundBuffer*>(self)->Fill(stream, static_cast<std::uint32_t>(len));
    }

    void Fill(Uint8* stream, std::uint32_t len) {
        std::lock_guard guard(m_lock);
        if (!m_playing) {
            std::memset(stream, 0, len);
            return;
        }
        m_handedBeforeCallback = m_handed;
        m_callbackBytes = len;
        m_callbackTime = Clock::now();
        m_sawCallback = true;
        std::uint32_t at = AlignDown(m_start + m_handed);
        std::uint32_t left = len;
        Uint8* out = stream;
        while (left > 0) {
            const std::uint32_t run = std::min(left, Size() - at);
            std::memcpy(out, m_ring.data() + at, run);
            out += run;
            left -= run;
            at = (at + run) % Size();
        }
        m_handed += len;
        if (m_gain != 1.0)
            ApplyGain(stream, len);
    }

    void ApplyGain(Uint8* stream, std::uint32_t len) const {
        for (std::uint32_t i = 0; i + 1 < len; i += 2) {
            const auto sample = static_cast<std::int16_t>(stream[i] | (stream[i + 1] << 8));
            const long scaled = std::lround(sample * m_gain);
            const auto clipped = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L)));
            stream[i] = static_cast<Uint8>(clipped & 0xff);
            stream[i + 1] = static_cast<Uint8>(clipped >> 8);
        }
    }

    SDL_AudioDeviceID m_device = 0;
    double m_gain = 1.0;
    std::uint64_t m_handed = 0;               // bytes given to the device since Restart
    std::uint64_t m_handedBeforeCallback = 0; // m_handed when the last callback began
    std::uint64_t m_callbackBytes = 0;        // size of the last callback
    Clock::time_point m_callbackTime{};
    bool m_sawCallback = false;
    std::uint64_t m_lastPlayed = 0;           // keeps the cursor from running backwards
};

} // namespace

namespace {

// The ALSA library prints its complaints (eight lines on a machine without a
// sound card, dozens more behind them) straight to standard error while SDL
// probes it. They say nothing SDL's own error text does not: that one goes to
// the info log when the device cannot be opened. The rest is dropped.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsaErrors() {
    // Loaded here (and kept) so SDL's own dlopen finds the same library
    // with our handler in place; without ALSA there is nothing to quiet.
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static const bool quiet = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr)
            return false;
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        return set != nullptr && set(&IgnoreAlsaError) == 0;
    }();
    (void)quiet;
}

} // namespace

std::shared_ptr<SdlAudioDevice> SdlAudioDevice::Open() {
    QuietAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    const char* driver = SDL_GetCurrentAudioDriver();
    // The dummy driver plays nothing and paces its callbacks coarsely; the
    // silent clock keeps better time.
    if (driver == nullptr || SDL_strcasecmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::shared_ptr<SdlAudioDevice>(new SdlAudioDevice(driver));
}

SdlAudioDevice::~SdlAudioDevice() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::unique_ptr<SoundBuffer> SdlAudioDevice::CreateBuffer(const SoundFormat& format) {
    if (!format.Valid())
        return nullptr;
    if (m_openFailed)
        return SilentAudioDevice().CreateBuffer(format);
    auto buffer = std::make_unique<SdlSoundBuffer>(format);
    if (buffer->OpenOutput())
        return buffer;
    // Said once: later buffers (a new tune's format) go silent without trying again.
    m_openFailed = true;
    std::string line = "[audio]: cannot open the sound device (";
    line += SDL_GetError();
    line += "); the music clock runs silently in real time";
    WriteInfoLine(line.c_str());
    return SilentAudioDevice().CreateBuffer(format);
}

} // namespace fendrel::audio
