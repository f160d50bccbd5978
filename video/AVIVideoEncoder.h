// AVIVideoEncoder: captured frames and the tune into AVI files, split into
// parts: base.01.avi, base.02.avi, ... Each part is a complete AVI file with
// its own video stream and, once audio came, its own audio stream; a part
// ends when the bytes in it pass the split size (just under 1.8 GiB, so that
// no part nears the 2 GiB a plain AVI file can address).
//
// Video: "DIB " (uncompressed bottom-up 24-bit, rows padded to 4 bytes as
// bitmaps are) or
// MJPG (one JPEG per frame). Audio: 16-bit PCM in the source format; an
// audio stream created after frames were written starts with the silence
// that covers them.
//
// Never overwrites: a part whose file exists fails the capture with its name.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avi/AviWriter.h"
#include "platform/avi/JpegCompressor.h"
#include "video/VideoEncoder.h"

namespace molvar {

enum class VideoCodec { Dib, Mjpg };

class AVIVideoEncoder : public VideoEncoder {
public:
    static constexpr std::uint64_t kSplitBytes = 0x707FFFFF;

    struct Settings {
        std::string m_CBase = "capture";  // a trailing ".avi" is dropped
        float m_fFrameRate = 60.0f;
        VideoCodec m_eCodec = VideoCodec::Mjpg;
        int m_iQuality = 90;  // JPEG quality, 1..100
        // Tests lower it to see a split without writing gigabytes.
        std::uint64_t m_uSplitBytes = kSplitBytes;
    };

    explicit AVIVideoEncoder(const Settings& settings);
    ~AVIVideoEncoder() override;

    // Creates the first part; false (GetError names the file) when it
    // exists or cannot be created.
    bool Open();

    void SetSize(int width, int height) override;
    bool WriteFrame(const std::uint8_t* pixels) override;
    bool SetAudioFormat(const fendrel::avi::WaveFormat& format) override;
    fendrel::avi::WaveFormat GetAudioFormat() const override;
    bool WriteAudio(const std::int16_t* samples, std::size_t frames) override;
    bool Close() override;
    const std::string& GetError() const override { return m_CError; }

    // "<base>.<part, two digits at least>.avi"
    static std::string PartPath(const std::string& base, int part);
    // The base with a trailing ".avi" (any letter case) removed.
    static std::string BaseOf(const std::string& path);
    // The first part file of base.01.avi ... base.99.avi that exists (empty: none).
    static std::string FirstExistingPart(const std::string& base);
    // The parts created so far.
    const std::vector<std::string>& GetParts() const { return m_aParts; }

private:
    bool OpenPart();
    bool SetFrameFormat();
    bool CreateAudioStream();
    bool Fail(const std::string& error);
    bool ClosePart();

    mutable std::mutex m_CLock;
    Settings m_CSettings;
    std::string m_CBase;
    int m_iPart = 1;
    int m_iWidth = 0, m_iHeight = 0;
    std::unique_ptr<fendrel::avi::AviWriter> m_pFile;
    int m_iVideoStream = -1, m_iAudioStream = -1;
    fendrel::avi::WaveFormat m_CSourceFormat{}, m_CStreamFormat{};
    bool m_bFormatSet = false;
    bool m_bFailed = false;
    std::uint32_t m_uFrames = 0;  // frames in the current part
    fendrel::avi::JpegCompressor m_CJpeg;
    std::vector<std::uint8_t> m_aPadded;
    std::vector<std::string> m_aParts;
    std::string m_CError;
};

}  // namespace molvar
