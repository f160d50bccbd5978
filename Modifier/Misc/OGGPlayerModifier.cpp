#include "Modifier/Misc/OGGPlayerModifier.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"
#include "sound/BKMusicPlayer.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Sound::CBKMusicPlayer;

std::atomic<int> COGGPlayerModifier::s_iInstances{0};

COGGPlayerModifier::COGGPlayerModifier(IEntityFactory* factory)
    : CBKModifier(factory), m_pPlayer(&CBKMusicPlayer::Instance())
{
    if (s_iInstances.fetch_add(1) != 0) {
        s_iInstances.fetch_sub(1);
        throw CBKException("One instance of the OGG player is enough!");
    }

    m_CFileName.SetRange("Ogg Vorbis Files (*.ogg)|*.ogg");
    m_CPlaying = false;
    m_CVolume = 100;
    m_CVolume.SetRange("[0,100]");

    auto* sound = AddGizmo("Sound Parameters");
    sound->AddParam(
        &m_CFileName, "FileName",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnFileNameChanged)));
    sound->AddParam(
        &m_CPlaying, "Playing",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnPlayingChanged)));
    sound->AddParam(
        &m_CVolume, "Volume",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnVolumeChanged)));
}

COGGPlayerModifier::~COGGPlayerModifier()
{
    // The player keeps the last loaded tune's data: its engine decodes it in
    // place, so the data goes with the next Load or the player's ShutDown.
    m_pPlayer->Stop();
    s_iInstances.fetch_sub(1);
}

CBKString* COGGPlayerModifier::GetTypeName()
{
    static CBKString name("OGG Tune");
    return &name;
}

void COGGPlayerModifier::OnFileNameChanged() { m_pPlayer->Load(m_CFileName); }

void COGGPlayerModifier::OnPlayingChanged()
{
    if (!m_CPlaying.Get()) {
        m_pPlayer->Stop();
        return;
    }
    // Never throws: a player that cannot start keeps the engine's code.
    try {
        if (!m_pPlayer->IsInitialised()) m_pPlayer->Init(nullptr);
        m_pPlayer->Play();
    } catch (const CBKException&) {
    }
}

void COGGPlayerModifier::OnVolumeChanged()
{
    int volume = m_CVolume.Get();
    if (volume < 0) volume = 0;
    if (volume > 100) volume = 100;
    m_CVolume = volume;
    // The player's engine has a sound buffer once it is initialised.
    if (m_pPlayer->IsInitialised()) m_pPlayer->SetVolume(volume * 10000 / 100 - 10000);
}

}  // namespace Brakko::DemoSys
