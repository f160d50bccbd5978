// VideoEncoder: where captured frames and the tune's samples go. The player
// captures through one (AVIVideoEncoder, video/AVIVideoEncoder.h); tests may
// put their own in its place.
//
// Frames are width x height x 3 bytes, rows bottom-up, blue-green-red.
// Audio is 16-bit PCM in the format given to SetAudioFormat, interleaved.
// A failed write leaves the encoder failed: GetError tells why, later
// writes return false at once, and what was written is kept complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/avi/AviWriter.h"

namespace molvar {

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    virtual void SetSize(int width, int height) = 0;
    virtual bool WriteFrame(const std::uint8_t* pixels) = 0;
    // False when the encoder cannot take samples of this format.
    virtual bool SetAudioFormat(const fendrel::avi::WaveFormat& format) = 0;
    // The audio stream's format; all zero before it exists.
    virtual fendrel::avi::WaveFormat GetAudioFormat() const = 0;
    // `frames` sample frames; 0 creates the audio stream without samples.
    virtual bool WriteAudio(const std::int16_t* samples, std::size_t frames) = 0;
    // Finishes the output (headers, index); true when it is complete.
    virtual bool Close() = 0;
    virtual const std::string& GetError() const = 0;
};

}  // namespace molvar
