// -shot: the frame at one demo time, rendered off screen and written as PNG
// (thumbnails for demo authors, pictures for tests).
#include <cstring>
#include <vector>

#include "app/Fendrel.h"
#include "bkcode/common/BKException.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"
#include "sound/BKMusicPlayer.h"

bool CFendrel::WriteShot(CBKString& error)
{
    namespace gfx = fendrel::gfx;
    molvar::Engine* engine = GetEngine();
    if (engine == nullptr || engine->GetDevice() == nullptr) {
        error = "no graphics device";
        return false;
    }
    const int t = m_iShotTime;
    // The history first: every frame a capture would render before t.
    if (m_iShotFromTime >= 0 && m_iShotFromTime < t) {
        Brakko::DemoSys::IBKDemoClock* playing = GetDemoClock();
        SetDemoClock(&m_CFixedStepClock);
        m_CFixedStepClock.SetTimeMs(m_iShotFromTime);
        for (int time = m_CFixedStepClock.GetTimeMs(); time < t; time = m_CFixedStepClock.GetTimeMs()) {
            DrawFrame(time, m_bEditing);
            engine->EndFrame();
            engine->Present();
            m_CFixedStepClock.FrameDone();
        }
        SetDemoClock(playing);
    }
    // Whatever follows the music position sees the same time.
    Brakko::Sound::CBKMusicPlayer& music = Brakko::Sound::CBKMusicPlayer::Instance();
    if (music.IsInitialised()) {
        try {
            music.SetPos(t);
        } catch (Brakko::Data::Exceptions::CBKException&) {
            // The picture does not need the tune.
        }
    }
    // Exactly what the frame loop would show at t, editing displays included.
    DrawFrame(t, m_bEditing);
    engine->EndFrame();

    gfx::Device* device = engine->GetDevice();
    gfx::Surface* back = nullptr;
    if (device->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &back) != gfx::Res::Ok || back == nullptr) {
        error = "cannot reach the back buffer";
        return false;
    }
    gfx::SurfaceDesc desc{};
    back->GetDesc(&desc);
    gfx::Surface* copy = nullptr;
    bool ok = device->CreateOffscreenPlainSurface(desc.width, desc.height, gfx::Fmt::A8R8G8B8, gfx::Pool::SystemMem,
                                                  &copy) == gfx::Res::Ok &&
              device->GetRenderTargetData(back, copy) == gfx::Res::Ok;
    back->Release();
    std::vector<std::uint8_t> rgba(static_cast<size_t>(desc.width) * desc.height * 4);
    gfx::LockedRect locked{};
    if (ok && copy->LockRect(&locked, nullptr, gfx::Lock::ReadOnly) == gfx::Res::Ok) {
        // A8R8G8B8 is B, G, R, A in memory; the back buffer's alpha means nothing.
        for (std::uint32_t y = 0; y < desc.height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
            std::uint8_t* out = rgba.data() + static_cast<size_t>(y) * desc.width * 4;
            for (std::uint32_t x = 0; x < desc.width; ++x) {
                out[x * 4 + 0] = row[x * 4 + 2];
                out[x * 4 + 1] = row[x * 4 + 1];
                out[x * 4 + 2] = row[x * 4 + 0];
                out[x * 4 + 3] = 255;
            }
        }
        copy->UnlockRect();
    } else {
        ok = false;
    }
    if (copy != nullptr)
        copy->Release();
    if (!ok) {
        error = "cannot read the frame back";
        return false;
    }
    const std::string written =
        fendrel::image::writePngRgba(m_CShotPath.c_str(), rgba.data(), desc.width, desc.height, desc.width * 4);
    if (!written.empty()) {
        error = written.c_str();
        return false;
    }
    return true;
}
