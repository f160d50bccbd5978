// FX material records (FXMaterial::Deserialize) read from the input. The
// effect a record names is served from a small archive in memory, whatever
// path the record gives, so every record reaches its parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/fx/FXMaterial.h"
#include "io/BKStream.h"
#include "io/BKStreamDispatcher.h"
#include "platform/rar/RarWriter.h"

namespace {

// Declares parameters of bool, int, float, vector, texture and matrix type, plus one technique
// whose shaders use f, v2, v3, v4 and m.
const char* kEffect = R"(
bool b = true; int i = 1; float f = 0.5; float2 v2; float3 v3; float4 v4; texture t;
float4x4 m : WORLDVIEWPROJECTION;
float4 vsMain(float3 p : POSITION) : POSITION { return mul(float4(p, 1), m); }
float4 psMain() : COLOR { return v4 + float4(v3, f) + float4(v2, 0, 0); }
technique T { pass P { VertexShader = compile vs_2_0 vsMain(); PixelShader = compile ps_2_0 psMain(); } }
)";

// Builds the archive once, on the first call, and keeps it for the process's lifetime; the error
// text from the writer is discarded.
const std::vector<uint8_t>& Archive()
{
    static const std::vector<uint8_t> archive = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        // std::string(kEffect).size() gives the text's length without its terminating NUL, so the
        // stored file holds only the effect text.
        platform::rar::WriteStoredArchive({{"f.fx", std::vector<uint8_t>(kEffect, kEffect + std::string(kEffect).size())}},
                                          bytes, error);
        return bytes;
    }();
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& archive = Archive();
    // Re-initialised for every input, always with the same static archive bytes, which outlive
    // each call.
    Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(reinterpret_cast<const char*>(archive.data()),
                                                          Brakko::DemoSys::CBKStreamDispatcher::eMemoryArchive,
                                                          static_cast<int>(archive.size()));
    // The copy gives the stream writable chars without casting away the input's const.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Brakko::IO::CBKIMStream<char> stream(bytes.data(), static_cast<int>(bytes.size()));
    molvar::fx::FXMaterial material("fuzz");
    try {
        // A CBKException counts as a refused record; any other exception escapes and ends the run.
        material.Deserialize(&stream, nullptr);
    } catch (const Brakko::Data::Exceptions::CBKException&) {
    }
    return 0;
}
