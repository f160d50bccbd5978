#pragma once
// The streaming music engine: one Ogg Vorbis tune, decoded from memory on a
// streaming thread into a one-second looping output buffer. Its playing
// position (derived from the output's play cursor) is the demo clock.
//
// Process-wide state; every operation returns a result code (0 = success).
// A "sample" is one 16-bit value of one channel: stereo has two per frame.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fendrel::audio {
class AudioDevice;
}

namespace Brakko::Sound::MusicEngine {

enum EResult : int {
    eOk = 0,
    eNotInitialised = 1,
    eAlreadyPlaying = 2,
    eCursorFailed = 3,
    eAlreadyInitialised = 4,
    eNotPlaying = 5,
    eFailed = -1,
};

// Creates the output, the mutex "TUNEX_Mutex", the event
// "TUNEX_player_event" and a buffer for 44100 Hz stereo. `window` is the
// window the output belongs to (unused here; kept for callers).
int Init(void* window);
// Opens the tune at `address` (read in place: the caller keeps it alive until
// the next OpenMemory or ShutDown) and prints its stream information on
// standard error; re-creates the buffer when the tune's format differs.
int OpenMemory(std::size_t size, const void* address);
int Play();
int Stop();
int SetPosition(int ms);
// The position in samples (negative before playback reached the start) in
// `samples`; the result code apart.
int GetPosition(std::int64_t& samples);
int SetVolume(int hundredthsOfDecibel);
int GetVolume();
int ShutDown();

// The output the next Init uses; null restores the default (SDL2, or the
// silent real-time clock when there is no sound device).
void SetOutputDevice(std::shared_ptr<fendrel::audio::AudioDevice> device);
// One refill step of the streaming thread (also run by the thread every
// quarter of the buffer): writes what the output played since the last refill.
int Refill();

// Video capture reads the tune itself, in sequence, while the output stays
// stopped. CaptureSeek moves the decoder to a sample frame (per channel)
// without refilling the output; CaptureRead writes the next `samples`
// 16-bit values to `out` (silence after the end) and moves the position
// that GetPosition reports along with them.
int CaptureSeek(std::int64_t frame);
int CaptureRead(void* out, std::size_t samples);

// The current buffer format (0 when not initialised).
int Channels();
int Rate();
// Conversions in the current format, rounded to nearest.
int SamplesToMs(std::int64_t samples);
std::int64_t MsToSamples(std::int64_t ms);

} // namespace Brakko::Sound::MusicEngine
