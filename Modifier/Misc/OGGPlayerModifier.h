#pragma once
// COGGPlayerModifier ("OGG Tune"): the demo's tune as parameters of the
// process's music player. Group "Sound Parameters":
//   "FileName"  loads the tune (a failing load throws the player's message)
//   "Playing"   starts or stops it; the result code stays with the player
//   "Volume"    0..100, applied to the sound buffer in hundredths of a decibel
// There is one music player, so there may be only one such modifier at a time.

#include <atomic>

#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/DemoSys/BKPluginFactory.h"

namespace Brakko::Sound {
class CBKMusicPlayer;
}

namespace Brakko::DemoSys {

class COGGPlayerModifier : public CBKModifier<COGGPlayerModifier>, public CBKAnimatable {
public:
    // Throws CBKException "One instance of the OGG player is enough!" while
    // another one lives.
    explicit COGGPlayerModifier(IEntityFactory* factory = nullptr);
    // Stops the music.
    ~COGGPlayerModifier() override;

    CBKString* GetTypeName() override;
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override {}

    static int GetInstanceCount() { return s_iInstances.load(); }

    // group "Sound Parameters"
    Data::CBKFileName m_CFileName;
    Data::CBKBool m_CPlaying;
    Data::CBKInt m_CVolume;

private:
    void OnFileNameChanged();
    void OnPlayingChanged();
    void OnVolumeChanged();

    Brakko::Sound::CBKMusicPlayer* m_pPlayer;
    static std::atomic<int> s_iInstances;
};

}  // namespace Brakko::DemoSys
