// JpegCompressor: one JPEG image per call through libturbojpeg, from the
// bottom-up 24-bit BGR rows a video frame carries (an MJPG frame is a plain
// top-down JPEG). The handle and the output buffer are kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::avi {

class JpegCompressor {
public:
    JpegCompressor();
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // quality 1..100 (clamped); chroma subsampled 2x2 as MJPG players expect.
    // The image is in Data() / Size() until the next call; false with a reason.
    bool Compress(const std::uint8_t* bgrBottomUp, int width, int height, int quality, std::string& error);
    const std::uint8_t* Data() const { return m_aOut.data(); }
    std::size_t Size() const { return m_uSize; }

private:
    void* m_hCompressor = nullptr;
    std::vector<std::uint8_t> m_aOut;
    std::size_t m_uSize = 0;
};

}  // namespace fendrel::avi
