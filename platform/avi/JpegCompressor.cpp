/*
 * Compresses one bottom-up BGR frame per call into a JPEG held in a buffer that grows across calls
 * and is never shrunk. The turbojpeg handle lives as long as the object; Data and Size expose the
 * last result until the next Compress.
 */
#include "platform/avi/JpegCompressor.h"

#include <turbojpeg.h>

#include <algorithm>

namespace fendrel::avi {

// tjInitCompress may yield null; Compress then reports the failure instead of using the handle.
JpegCompressor::JpegCompressor() : m_hCompressor(tjInitCompress()) {}

JpegCompressor::~JpegCompressor()
{
    if (m_hCompressor)
        tjDestroy(static_cast<tjhandle>(m_hCompressor));
}

bool JpegCompressor::Compress(const std::uint8_t* bgrBottomUp, int width, int height, int quality,
                              std::string& error)
{
    // Reset first, so that after any failure Size reports 0.
    m_uSize = 0;
    if (!m_hCompressor) {
        error = "the JPEG library could not start";
        return false;
    }
    if (width <= 0 || height <= 0 || !bgrBottomUp) {
        error = "no image to compress";
        return false;
    }
    // The worst case fits, so the library never reallocates our buffer.
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (m_aOut.size() < bound)
        m_aOut.resize(bound);
    unsigned char* out = m_aOut.data();
    unsigned long size = bound;
    // The row pitch is width * 3 bytes; TJFLAG_BOTTOMUP flips the rows so the JPEG is top-down,
    // and quality 0 becomes 1.
    const int result = tjCompress2(static_cast<tjhandle>(m_hCompressor), bgrBottomUp, width, width * 3, height, TJPF_BGR,
                                   &out, &size, TJSAMP_420, std::clamp(quality, 1, 100),
                                   TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC);
    if (result != 0) {
        error = std::string("JPEG compression failed: ") + tjGetErrorStr2(static_cast<tjhandle>(m_hCompressor));
        return false;
    }
    m_uSize = size;
    return true;
}

}  // namespace fendrel::avi
