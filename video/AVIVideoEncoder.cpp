/*
 * Writes captured frames and audio into a numbered series of AVI part files. Open starts part 1
 * through OpenPart; the frame format is set on the first frame, so SetSize must come before that
 * frame. When a part has passed the split size, WriteFrame closes it and opens the next, with the
 * same frame format and, if the old part had audio, a new audio stream. Fail records only the
 * first error and closes the part, after which writes return false. Every public method holds
 * m_CLock.
 */
#include "video/AVIVideoEncoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace molvar {

namespace avi = fendrel::avi;

namespace {
// Bounds the zero buffer CreateAudioStream allocates: 1024 times the block size, which is 4096
// bytes for 16-bit stereo.
constexpr std::size_t kSilencePiece = 1024;  // sample frames per chunk of leading silence

// Rounds 3 bytes per pixel up to a multiple of 4: width 5 gives 15, rounded to 16; width 4 stays
// at 12.
std::size_t DibStride(int width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }
}  // namespace

AVIVideoEncoder::AVIVideoEncoder(const Settings& settings)
    : m_CSettings(settings), m_CBase(BaseOf(settings.m_CBase))
{
}

AVIVideoEncoder::~AVIVideoEncoder() { Close(); }

// Part 1 gives "capture.01.avi"; parts past 99 grow to three digits, as in "capture.100.avi".
std::string AVIVideoEncoder::PartPath(const std::string& base, int part)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", part);
    return base + "." + number + ".avi";
}

// Compares the extension lowercased, so "clip.AVI" gives "clip", while "clip.mp4" and
// "dir.avi/clip" come back whole.
std::string AVIVideoEncoder::BaseOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".avi" && (slash == std::string::npos || dot > slash))
        return path.substr(0, dot);
    return path;
}

std::string AVIVideoEncoder::FirstExistingPart(const std::string& base)
{
    // Only parts 01 to 99 are checked; BaseOf lets the base be given with or without ".avi".
    for (int part = 1; part <= 99; ++part) {
        const std::string path = PartPath(BaseOf(base), part);
        if (avi::PathExists(path))
            return path;
    }
    return {};
}

bool AVIVideoEncoder::Open()
{
    std::lock_guard guard(m_CLock);
    // Each Open restarts the numbering at part 1.
    m_iPart = 1;
    return OpenPart();
}

// Keeps only the first error, so a later failure it causes, such as a failing close, does not hide
// it.
bool AVIVideoEncoder::Fail(const std::string& error)
{
    if (!m_bFailed)
        m_CError = error;
    m_bFailed = true;
    ClosePart();
    return false;
}

bool AVIVideoEncoder::OpenPart()
{
    // m_pFile is replaced only after the file has opened, so a failed open leaves no writer
    // behind.
    auto file = std::make_unique<avi::AviWriter>();
    const std::string path = PartPath(m_CBase, m_iPart);
    std::string error;
    if (!file->Open(path, error))
        return Fail(error);
    m_pFile = std::move(file);
    m_aParts.push_back(path);
    avi::VideoStreamInfo video;
    video.handler = m_CSettings.m_eCodec == VideoCodec::Mjpg ? avi::FourCC('M', 'J', 'P', 'G')
                                                               : avi::FourCC('D', 'I', 'B', ' ');
    video.scale = 10000;
    // Keeps the frame rate to four decimals over a scale of 10000: 59.94 fps becomes 599400/10000.
    video.rate = std::uint32_t(std::lround(double(m_CSettings.m_fFrameRate) * 10000.0));
    video.suggestedBufferSize = std::uint32_t(m_iWidth * m_iHeight * 3);
    // An MJPG quality of 90 becomes 9000; DIB writes 0xFFFFFFFF.
    video.quality = m_CSettings.m_eCodec == VideoCodec::Mjpg ? std::uint32_t(m_CSettings.m_iQuality * 100) : 0xFFFFFFFFu;
    video.width = m_iWidth;
    video.height = m_iHeight;
    video.name = "Video";
    m_iVideoStream = m_pFile->AddVideoStream(video);
    // Each part starts without an audio stream or a frame format; WriteFrame sets both again after
    // a split.
    m_iAudioStream = -1;
    m_bFormatSet = false;
    m_uFrames = 0;
    return true;
}

bool AVIVideoEncoder::ClosePart()
{
    if (!m_pFile)
        return true;
    std::string error;
    const bool ok = m_pFile->Close(error);
    // The writer is dropped even when closing fails, so no later call writes to a half-closed
    // part.
    m_pFile.reset();
    if (!ok) {
        if (!m_bFailed)
            m_CError = error;
        m_bFailed = true;
    }
    return ok;
}

void AVIVideoEncoder::SetSize(int width, int height)
{
    std::lock_guard guard(m_CLock);
    m_iWidth = width;
    m_iHeight = height;
}

bool AVIVideoEncoder::SetFrameFormat()
{
    avi::BitmapInfo format;
    format.width = m_iWidth;
    format.height = m_iHeight;
    format.bitCount = 24;
    format.compression = m_CSettings.m_eCodec == VideoCodec::Mjpg ? avi::FourCC('M', 'J', 'P', 'G') : 0;
    // Uses the padded row size: 5 by 2 pixels gives 16 times 2, which is 32 bytes.
    format.imageSize = std::uint32_t(DibStride(m_iWidth) * m_iHeight);
    if (!m_pFile->SetVideoFormat(m_iVideoStream, format))
        return Fail("cannot set the video format of '" + m_pFile->Path() + "'");
    m_uFrames = 0;
    m_bFormatSet = true;
    return true;
}

bool AVIVideoEncoder::CreateAudioStream()
{
    m_iAudioStream = m_pFile->AddAudioStream(m_CSourceFormat, "Audio");
    if (m_iAudioStream < 0)
        return Fail("cannot add an audio stream to '" + m_pFile->Path() + "'");
    // From here on the stream format is fixed, and SetAudioFormat accepts only this format.
    m_CStreamFormat = m_CSourceFormat;
    // The video already recorded gets silence under it.
    std::size_t silence =
        std::size_t(double(m_uFrames) * m_CSourceFormat.samplesPerSec / double(m_CSettings.m_fFrameRate));
    const std::vector<std::uint8_t> zeros(kSilencePiece * m_CSourceFormat.blockAlign, 0);
    std::string error;
    // Silence is frames times rate over frame rate: 120 frames at 60 fps and 48000 Hz give 96000
    // sample frames, written as 93 pieces of 1024 and one of 768. In a part opened by a split
    // m_uFrames is 0, so that stream gets none.
    while (silence > 0) {
        const std::size_t piece = std::min(silence, kSilencePiece);
        if (!m_pFile->WriteAudio(m_iAudioStream, zeros.data(), std::uint32_t(piece * m_CSourceFormat.blockAlign),
                                 error))
            return Fail(error);
        silence -= piece;
    }
    return true;
}

bool AVIVideoEncoder::WriteFrame(const std::uint8_t* pixels)
{
    std::lock_guard guard(m_CLock);
    if (m_bFailed || !m_pFile)
        return false;
    // The format is set on a part's first frame, not in Open, because SetSize may come after Open.
    if (m_uFrames == 0 && !m_bFormatSet && m_iWidth > 0 && m_iHeight > 0 && !SetFrameFormat())
        return false;
    if (!m_bFormatSet)
        return Fail("no frame size was set");
    // The check runs before this frame is written, so the frame that follows the crossing opens
    // the new part.
    if (m_pFile->BytesWritten() > m_CSettings.m_uSplitBytes) {
        // Taken before ClosePart, since OpenPart resets m_iAudioStream to -1.
        const bool hadAudio = m_iAudioStream >= 0;
        if (!ClosePart())
            return Fail(m_CError);
        ++m_iPart;
        if (!OpenPart() || !SetFrameFormat() || (hadAudio && !CreateAudioStream()))
            return false;
    }
    const std::uint8_t* data = pixels;
    std::size_t size = std::size_t(m_iWidth) * m_iHeight * 3;
    std::string error;
    // Only DIB at a width that is not a multiple of 4 is copied; other widths pass the pixels as
    // given.
    if (m_CSettings.m_eCodec == VideoCodec::Dib && DibStride(m_iWidth) != std::size_t(m_iWidth) * 3) {
        // Bitmap rows end on 4-byte boundaries: a width that is no multiple
        // of 4 gets pad bytes, or players would read the rows skewed.
        const std::size_t stride = DibStride(m_iWidth);
        // m_aPadded lives on between frames, so its storage is reused.
        m_aPadded.assign(stride * m_iHeight, 0);
        for (int y = 0; y < m_iHeight; ++y)
            std::memcpy(&m_aPadded[stride * y], pixels + std::size_t(y) * m_iWidth * 3, std::size_t(m_iWidth) * 3);
        data = m_aPadded.data();
        size = m_aPadded.size();
    } else if (m_CSettings.m_eCodec == VideoCodec::Mjpg) {
        if (!m_CJpeg.Compress(pixels, m_iWidth, m_iHeight, m_CSettings.m_iQuality, error))
            return Fail(error);
        data = m_CJpeg.Data();
        size = m_CJpeg.Size();
    }
    if (!m_pFile->WriteVideoFrame(m_iVideoStream, data, std::uint32_t(size), error))
        return Fail(error);
    ++m_uFrames;
    return true;
}

bool AVIVideoEncoder::SetAudioFormat(const avi::WaveFormat& format)
{
    std::lock_guard guard(m_CLock);
    // No conversion: once a stream exists, only its own format can follow.
    if (m_iAudioStream >= 0 && !(format == m_CStreamFormat))
        return false;
    // Only 16-bit PCM (format tag 1) with a nonzero channel count and rate is accepted.
    if (format.formatTag != 1 || format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSec == 0)
        return false;
    // Only stores the format; the stream is made from it on the next WriteAudio.
    m_CSourceFormat = format;
    return true;
}

avi::WaveFormat AVIVideoEncoder::GetAudioFormat() const
{
    std::lock_guard guard(m_CLock);
    // Returns all zeros until an audio stream exists.
    return m_iAudioStream >= 0 ? m_CStreamFormat : avi::WaveFormat{0, 0, 0, 0, 0, 0};
}

bool AVIVideoEncoder::WriteAudio(const std::int16_t* samples, std::size_t frames)
{
    std::lock_guard guard(m_CLock);
    if (m_bFailed || !m_pFile)
        return false;
    // A blockAlign of 0 means SetAudioFormat never succeeded.
    if (m_CSourceFormat.blockAlign == 0)
        return Fail("no audio format was set");
    if (m_iAudioStream < 0 && !CreateAudioStream())
        return false;
    // A call with zero frames still creates the stream and its leading silence.
    if (frames == 0)
        return true;
    std::string error;
    // The byte count is frames times blockAlign: 1000 stereo 16-bit frames are 4000 bytes.
    if (!m_pFile->WriteAudio(m_iAudioStream, samples, std::uint32_t(frames * m_CStreamFormat.blockAlign), error))
        return Fail(error);
    return true;
}

bool AVIVideoEncoder::Close()
{
    std::lock_guard guard(m_CLock);
    // Returns false if any step of the capture failed, not only the close; afterwards m_pFile is
    // empty, so later writes return false.
    ClosePart();
    return !m_bFailed;
}

}  // namespace molvar
