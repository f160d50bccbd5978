#pragma once
// The two visitors of an FX material's binary record (FXMaterial::Serialize
// and Deserialize).
//
//   SerializingParamVisitor   writes a parameter's value bytes:
//                               unsigned, int, float    the 4-byte value
//                               float4, float3, float2  4, 3, 2 floats
//                               text                    int32 length, characters
//                               texture                 int32 name length + 1,
//                                                       the name, one zero byte
//                               sampler, plain          nothing
//   SetParamVisitor           takes one record's bytes (at most 1024) back.
//                             A record shorter than its kind's value leaves
//                             the parameter unchanged and writes an error-log
//                             line. Text ends at the record's size (or its
//                             first zero byte). A texture record of fewer than
//                             2 bytes changes nothing; otherwise the name's
//                             part after its last '\' or '/' becomes the
//                             texture name and is reloaded, so a record
//                             cannot name a file outside the archive root or
//                             the working directory.

#include <cstdint>

#include "engine/fx/FXParameter.h"
#include "io/BKStream.h"

namespace molvar::fx {

class SerializingParamVisitor : public ParamVisitor {
public:
    explicit SerializingParamVisitor(Brakko::IO::IBKOStream<char>& stream) : m_rStream(stream) {}

    void Visit(FXParameter&) override {}
    void Visit(BoolFXParameter& parameter) override;
    void Visit(IntFXParameter& parameter) override;
    void Visit(FloatFXParameter& parameter) override;
    void Visit(StringFXParameter& parameter) override;
    void Visit(Vector4FXParameter& parameter) override;
    void Visit(Vector3FXParameter& parameter) override;
    void Visit(Vector2FXParameter& parameter) override;
    void Visit(TextureFXParameter& parameter) override;
    void Visit(SamplerFXParameter&) override {}

private:
    Brakko::IO::IBKOStream<char>& m_rStream;
};

class SetParamVisitor : public ParamVisitor {
public:
    static constexpr std::uint32_t kMaxRecord = 1024;

    // data holds size bytes (size <= kMaxRecord).
    SetParamVisitor(const char* data, std::uint32_t size) : m_pData(data), m_dwSize(size) {}

    void Visit(FXParameter&) override {}
    void Visit(BoolFXParameter& parameter) override;
    void Visit(IntFXParameter& parameter) override;
    void Visit(FloatFXParameter& parameter) override;
    void Visit(StringFXParameter& parameter) override;
    void Visit(Vector4FXParameter& parameter) override;
    void Visit(Vector3FXParameter& parameter) override;
    void Visit(Vector2FXParameter& parameter) override;
    void Visit(TextureFXParameter& parameter) override;
    void Visit(SamplerFXParameter&) override {}

private:
    template <class P>
    void TakeValue(P& parameter);

    const char* m_pData;
    std::uint32_t m_dwSize;
};

// The part of a path after its last '\' or '/' (all of it without either).
Brakko::Data::CBKString BaseName(const char* path);

}  // namespace molvar::fx
