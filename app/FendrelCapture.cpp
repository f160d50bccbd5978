// -video: the demo captured frame by frame into AVI files, with the tune
// read from the music engine's decoder in step with the frames.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/Fendrel.h"
#include "bkcode/common/BKLog.h"
#include "sound/MusicEngine.h"

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

namespace {

// The music engine's tune, decoded for the capture while its output is stopped.
class CMusicCaptureSource : public molvar::CaptureAudioSource {
public:
    int Channels() const override { return Brakko::Sound::MusicEngine::Channels(); }
    int Rate() const override { return Brakko::Sound::MusicEngine::Rate(); }
    void Seek(std::int64_t sampleFrame) override { Brakko::Sound::MusicEngine::CaptureSeek(sampleFrame); }
    void Read(std::int16_t* out, std::size_t frames) override
    {
        const std::size_t samples = frames * static_cast<std::size_t>(Channels());
        if (Brakko::Sound::MusicEngine::CaptureRead(out, samples) != Brakko::Sound::MusicEngine::eOk)
            std::fill(out, out + samples, std::int16_t(0));
    }
};

CMusicCaptureSource s_CMusicSource;

}  // namespace

void CFendrel::ReportCaptureFailure(const std::string& text)
{
    if (m_bCaptureFailed)
        return;
    m_bCaptureFailed = true;
    std::fprintf(stderr, "fendrel: %s\n", text.c_str());
    CBKLog::Write(CBKLog::Instance().ErrorLog(), (text + "\r\n").c_str());
}

bool CFendrel::StartCapture()
{
    const std::string base = molvar::AVIVideoEncoder::BaseOf(m_CVideoSettings.m_CBase);
    // Earlier captures are never overwritten, nor mixed with this one's parts.
    const std::string existing = molvar::AVIVideoEncoder::FirstExistingPart(base);
    if (!existing.empty()) {
        ReportCaptureFailure("Video capture refused: '" + existing +
                             "' exists. Choose another -videoout or remove it.");
        m_bRunning = false;
        return false;
    }
    auto encoder = std::make_unique<molvar::AVIVideoEncoder>(m_CVideoSettings);
    if (!encoder->Open()) {
        ReportCaptureFailure("Video capture failed: " + encoder->GetError());
        m_bRunning = false;
        return false;
    }
    m_pCapture = std::make_unique<molvar::VideoCapture>(std::move(encoder), &s_CMusicSource);
    return true;
}

void CFendrel::FinishCapture()
{
    if (!m_pCapture)
        return;
    // The clock has moved on to the frame that was not rendered: its time
    // ends the last frame's audio.
    Brakko::DemoSys::IBKDemoClock* clock = GetDemoClock();
    const int end = clock && clock->HasTime() ? clock->GetTimeMs() : 0;
    if (!m_pCapture->Finish(end) && !m_bCaptureFailed)
        ReportCaptureFailure("Video capture failed: " + m_pCapture->GetError());
    CBKLog::Write(CBKLog::Instance().InfoLog(),
                  CBKString::FromFormat("Video capture: %d frames into '%s'.\r\n",
                                        static_cast<int>(m_pCapture->GetFrameCount()),
                                        molvar::AVIVideoEncoder::PartPath(
                                            molvar::AVIVideoEncoder::BaseOf(m_CVideoSettings.m_CBase), 1)
                                            .c_str())
                      .c_str());
    m_pCapture.reset();
}
