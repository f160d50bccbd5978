// VideoCapture: the per-frame work of capturing a demo. After a frame is
// drawn, the back buffer is read back (the device resolves a multisampled
// one and hands out 8-bit blue-green-red-x rows whatever its format),
// turned into a bottom-up 24-bit image and given to the encoder together
// with the stretch of the tune that belongs to it.
//
// Audio arithmetic: a frame shown at t ms has the tune's sample frames up to
// floor(t x rate / 1000). The first frame of a capture carries no audio (the
// tune is sought to its time); every later frame carries the samples from
// the previous frame's time up to its own: at 60 frames per second and
// 44100 Hz the second frame carries 705 sample frames (16 ms). Counting from
// the start instead of per frame loses no sample to rounding, so the audio
// keeps in step with the picture however long the capture runs. Finish adds
// the last frame's own stretch, so audio and video end together, and two
// captures of adjoining ranges join into exactly the whole.
//
// A frame's audio goes to the encoder before the frame itself: when the
// frame opens a new part of a split file, the audio of the frame before it
// stays in the part that holds that frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/VideoEncoder.h"

namespace fendrel::gfx {
class Device;
class Surface;
}  // namespace fendrel::gfx

namespace molvar {

// The tune as the capture reads it: in sequence from where Seek put it,
// silence after its end. Channels() 0: no audio stream.
class CaptureAudioSource {
public:
    virtual ~CaptureAudioSource() = default;
    virtual int Channels() const = 0;
    virtual int Rate() const = 0;
    virtual void Seek(std::int64_t sampleFrame) = 0;
    // frames x Channels() 16-bit values.
    virtual void Read(std::int16_t* out, std::size_t frames) = 0;
};

class VideoCapture {
public:
    // The audio source may be null (no audio); it must outlive the capture.
    VideoCapture(std::unique_ptr<VideoEncoder> encoder, CaptureAudioSource* audio);
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // The back buffer as it is now, shown at timeMs. False when capturing
    // failed (GetError); the encoder has then finished what it wrote.
    bool CaptureFrame(fendrel::gfx::Device& device, int timeMs);
    // A frame in memory: rows top-down of 4-byte blue, green, red, x pixels.
    bool WriteFrame(const std::uint8_t* bgrx, std::size_t pitch, int width, int height, int timeMs);
    // The audio of the last frame up to endTimeMs (the time the next frame
    // would have had), then the encoder closes. Idempotent.
    bool Finish(int endTimeMs);

    bool IsFailed() const { return m_bFailed; }
    const std::string& GetError() const { return m_CError; }
    std::uint64_t GetFrameCount() const { return m_uFrames; }

    // The tune's sample frame at time t: floor(t x rate / 1000).
    static std::int64_t SampleFrameAt(int timeMs, int rate) { return std::int64_t(timeMs) * rate / 1000; }
    // Top-down 4-byte BGRX rows into bottom-up 3-byte BGR rows.
    static void ToBottomUpBgr24(const std::uint8_t* bgrx, std::size_t pitch, int width, int height,
                                std::uint8_t* out);

private:
    bool WriteAudioUpTo(int timeMs);
    bool Fail(const std::string& error);

    std::unique_ptr<VideoEncoder> m_pEncoder;
    CaptureAudioSource* m_pAudio;
    int m_iChannels = 0, m_iRate = 0;
    int m_iWidth = 0, m_iHeight = 0;
    int m_iLastTime = 0;
    std::uint64_t m_uFrames = 0;
    bool m_bFailed = false;
    bool m_bFinished = false;
    std::string m_CError;
    fendrel::gfx::Surface* m_pReadBack = nullptr;
    std::vector<std::uint8_t> m_aPixels;
    std::vector<std::int16_t> m_aSamples;
};

}  // namespace molvar
