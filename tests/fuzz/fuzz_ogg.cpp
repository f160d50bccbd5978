// Feeds arbitrary bytes to the music engine as a tune: open, play a few
// seconds across refills and seeks, all against a manual output device.
#include "platform/audio/SoundBuffer.h"
#include "sound/MusicEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Engine = Brakko::Sound::MusicEngine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto device = [] {
        auto manual = std::make_shared<fendrel::audio::ManualAudioDevice>();
        Engine::SetOutputDevice(manual);
        Engine::Init(nullptr);
        return manual;
    }();
    if (Engine::OpenMemory(size, data) != Engine::eOk)
        return 0;
    Engine::SetPosition(0);
    Engine::Play();
    for (int ms : {-1, 0, 1500, 0}) {
        if (ms >= 0)
            Engine::SetPosition(ms);
        for (int step = 0; step < 3; ++step) {
            if (auto* buffer = device->CurrentBuffer())
                buffer->Consume(buffer->Size() / 2);
            Engine::Refill();
            std::int64_t samples = 0;
            Engine::GetPosition(samples);
        }
    }
    // The next input must not read this one's bytes once they are gone.
    Engine::OpenMemory(0, nullptr);
    return 0;
}
