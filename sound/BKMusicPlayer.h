#pragma once
// CBKMusicPlayer: the process's music player. Wraps the streaming engine
// (sound/MusicEngine.h) with exceptions and keeps the tune's input stream
// alive while the engine decodes it in place. Its playing position is the
// demo clock of a playing demo.

#include "bkcode/DemoSys/BKDemoClock.h"
#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKSmartPtr.h"
#include "io/BKStream.h"

namespace Brakko::Data {
class CBKString;
}

namespace Brakko::Sound {

class CBKMusicPlayer : public Brakko::Common::CBKSingleton<CBKMusicPlayer>, public Brakko::DemoSys::IBKDemoClock {
public:
    // Engine Init when not yet done; throws "Init failed: Error 0x%x".
    void Init(void* window);
    // Opens `path` through the stream dispatcher and hands its data to the
    // engine; throws "Init failed: Error 0x%x file: '%s'" when the engine
    // refuses it (a dispatcher failure propagates as it is).
    void Load(const Brakko::Data::CBKString& path);
    // Result codes are kept (GetLastResult), not thrown.
    void Play() override;
    void Stop() override;
    // Throws "SetPos failed: Error 0x%x".
    void SetPos(int ms);
    // The playing position in milliseconds (negative before the start); the
    // last position read when the engine cannot tell (the code is kept).
    int GetPos();

    // The demo clock.
    bool HasTime() const override { return m_bInitialised; }
    int GetTimeMs() override { return GetPos(); }
    void SetTimeMs(int ms) override { SetPos(ms); }
    void SetVolume(int hundredthsOfDecibel);
    // Throws "ShutDown failed: Error 0x%x".
    void ShutDown();

    int GetLastResult() const { return m_iLastResult; }
    bool IsInitialised() const { return m_bInitialised; }

    ~CBKMusicPlayer() override;

protected:
    CBKMusicPlayer();
    friend class Brakko::Common::CBKSingleton<CBKMusicPlayer>;

private:
    int m_iLastResult = 0;
    int m_iLastPositionMs = 0;
    bool m_bInitialised = false;
    Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>> m_pStream;
};

} // namespace Brakko::Sound
