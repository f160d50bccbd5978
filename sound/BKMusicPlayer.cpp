#include "sound/BKMusicPlayer.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "io/BKStreamDispatcher.h"
#include "sound/MusicEngine.h"

namespace Brakko::Sound {

using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

CBKMusicPlayer::CBKMusicPlayer() {
    // Brings the engine's state to life first, so that it is destroyed after
    // this player, whose destructor still shuts the engine down.
    MusicEngine::Channels();
}

void CBKMusicPlayer::Init(void* window) {
    if (m_bInitialised)
        return;
    m_iLastResult = MusicEngine::Init(window);
    if (m_iLastResult != 0)
        throw CBKException(CBKString("Init failed: Error 0x%x", static_cast<unsigned>(m_iLastResult)));
    m_bInitialised = true;
}

void CBKMusicPlayer::Load(const CBKString& path) {
    if (!m_bInitialised)
        Init(nullptr);  // no window of our own: the foreground one
    auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
    dispatcher.Open(path.c_str());
    const char* data = dispatcher.GetDataAddress();
    const int size = dispatcher.GetDataSize();
    m_iLastResult = MusicEngine::OpenMemory(size > 0 ? static_cast<std::size_t>(size) : 0, data);
    if (m_iLastResult != 0)
        throw CBKException(CBKString("Init failed: Error 0x%x file: '%s'", static_cast<unsigned>(m_iLastResult), path.c_str()));
    // The engine reads the data in place: keep its stream; the previous one
    // goes only now that the new one is held.
    m_pStream = dispatcher.TakeStream();
}

void CBKMusicPlayer::Play() {
    if (!m_bInitialised)
        Init(nullptr);
    m_iLastResult = MusicEngine::Play();
}

void CBKMusicPlayer::Stop() { m_iLastResult = MusicEngine::Stop(); }

void CBKMusicPlayer::SetPos(int ms) {
    m_iLastResult = MusicEngine::SetPosition(ms);
    if (m_iLastResult != 0)
        throw CBKException(CBKString("SetPos failed: Error 0x%x", static_cast<unsigned>(m_iLastResult)));
}

int CBKMusicPlayer::GetPos() {
    std::int64_t samples = 0;
    const int result = MusicEngine::GetPosition(samples);
    if (result != MusicEngine::eOk) {
        m_iLastResult = result;
        return m_iLastPositionMs;
    }
    m_iLastPositionMs = MusicEngine::SamplesToMs(samples);
    return m_iLastPositionMs;
}

void CBKMusicPlayer::SetVolume(int hundredthsOfDecibel) { m_iLastResult = MusicEngine::SetVolume(hundredthsOfDecibel); }

void CBKMusicPlayer::ShutDown() {
    MusicEngine::Stop();
    m_iLastResult = MusicEngine::ShutDown();
    if (m_iLastResult != 0)
        throw CBKException(CBKString("ShutDown failed: Error 0x%x", static_cast<unsigned>(m_iLastResult)));
    m_bInitialised = false;
}

CBKMusicPlayer::~CBKMusicPlayer() {
    if (m_bInitialised) {
        try {
            ShutDown();
        } catch (...) {
        }
    }
    m_pStream = nullptr;
}

} // namespace Brakko::Sound
