#include "video/VideoCapture.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/Device.h"

namespace molvar {

namespace gfx = fendrel::gfx;

VideoCapture::VideoCapture(std::unique_ptr<VideoEncoder> encoder, CaptureAudioSource* audio)
    : m_pEncoder(std::move(encoder)), m_pAudio(audio)
{
}

VideoCapture::~VideoCapture()
{
    if (m_pReadBack)
        m_pReadBack->Release();
    // Ended without Finish (an exception on the way out): the files are
    // still finished, only the last frame's audio is missing.
    if (m_pEncoder && !m_bFinished)
        m_pEncoder->Close();
}

bool VideoCapture::Fail(const std::string& error)
{
    if (!m_bFailed) {
        m_bFailed = true;
        m_CError = error;
        m_pEncoder->Close();
        m_bFinished = true;
    }
    return false;
}

void VideoCapture::ToBottomUpBgr24(const std::uint8_t* bgrx, std::size_t pitch, int width, int height,
                                   std::uint8_t* out)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgrx + std::size_t(height - 1 - y) * pitch;
        std::uint8_t* to = out + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x, row += 4, to += 3) {
            to[0] = row[0];
            to[1] = row[1];
            to[2] = row[2];
        }
    }
}

bool VideoCapture::CaptureFrame(gfx::Device& device, int timeMs)
{
    if (m_bFailed || m_bFinished)
        return false;
    gfx::Surface* back = nullptr;
    if (device.GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &back) != gfx::Res::Ok || !back)
        return Fail("cannot reach the back buffer");
    gfx::SurfaceDesc desc{};
    back->GetDesc(&desc);
    if (!m_pReadBack) {
        // Read back always as 8-bit BGRA: the device converts from the back
        // buffer's own format and resolves multisampling on the way.
        if (device.CreateOffscreenPlainSurface(desc.width, desc.height, gfx::Fmt::X8R8G8B8, gfx::Pool::SystemMem,
                                               &m_pReadBack) != gfx::Res::Ok) {
            back->Release();
            return Fail("cannot create the read-back surface");
        }
    }
    const bool copied = device.GetRenderTargetData(back, m_pReadBack) == gfx::Res::Ok;
    back->Release();
    if (!copied)
        return Fail("cannot read the back buffer back");
    gfx::LockedRect locked{};
    if (m_pReadBack->LockRect(&locked, nullptr, gfx::Lock::ReadOnly) != gfx::Res::Ok)
        return Fail("cannot lock the read-back surface");
    const bool ok = WriteFrame(static_cast<const std::uint8_t*>(locked.bits), std::size_t(locked.pitch),
                               int(desc.width), int(desc.height), timeMs);
    m_pReadBack->UnlockRect();
    return ok;
}

bool VideoCapture::WriteAudioUpTo(int timeMs)
{
    if (m_iChannels == 0)
        return true;
    // Never more than a second: a clock set back or far ahead (a command
    // while capturing) must not stall the capture or write the tune twice.
    const std::int64_t count = std::clamp<std::int64_t>(
        SampleFrameAt(timeMs, m_iRate) - SampleFrameAt(m_iLastTime, m_iRate), 0, m_iRate);
    m_aSamples.resize(std::size_t(count) * m_iChannels);
    if (count > 0)
        m_pAudio->Read(m_aSamples.data(), std::size_t(count));
    if (!m_pEncoder->WriteAudio(m_aSamples.data(), std::size_t(count)))
        return Fail(m_pEncoder->GetError());
    return true;
}

bool VideoCapture::WriteFrame(const std::uint8_t* bgrx, std::size_t pitch, int width, int height, int timeMs)
{
    if (m_bFailed || m_bFinished)
        return false;
    if (m_uFrames == 0) {
        m_iWidth = width;
        m_iHeight = height;
        m_pEncoder->SetSize(width, height);
        m_aPixels.resize(std::size_t(width) * height * 3);
        // The tune's format as it is now that the script has loaded it.
        if (m_pAudio && m_pAudio->Channels() > 0 && m_pAudio->Rate() > 0) {
            m_iChannels = m_pAudio->Channels();
            m_iRate = m_pAudio->Rate();
            if (!m_pEncoder->SetAudioFormat(fendrel::avi::WaveFormat::Pcm16(m_iChannels, m_iRate)))
                return Fail("the encoder takes no audio of the tune's format");
            m_pAudio->Seek(SampleFrameAt(timeMs, m_iRate));
        }
        m_iLastTime = timeMs;
    } else if (width != m_iWidth || height != m_iHeight) {
        return Fail("the back buffer changed its size while capturing");
    }
    // The first frame only creates the audio stream (no samples).
    if (!WriteAudioUpTo(timeMs))
        return false;
    m_iLastTime = timeMs;
    ToBottomUpBgr24(bgrx, pitch, width, height, m_aPixels.data());
    if (!m_pEncoder->WriteFrame(m_aPixels.data()))
        return Fail(m_pEncoder->GetError());
    ++m_uFrames;
    return true;
}

bool VideoCapture::Finish(int endTimeMs)
{
    if (m_bFinished)
        return !m_bFailed;
    if (m_uFrames > 0 && !WriteAudioUpTo(endTimeMs))
        return false;
    m_bFinished = true;
    if (!m_pEncoder->Close()) {
        m_bFailed = true;
        m_CError = m_pEncoder->GetError();
        return false;
    }
    return true;
}

}  // namespace molvar
