/*
 * Moves FX parameter values to and from a material's binary record. SerializingParamVisitor writes
 * each kind's value through a RecordWriter built over its stream for that one call.
 * SetParamVisitor is built over one record's bytes and copies them into whichever parameter it
 * visits, so one visitor serves one parameter. BaseName strips directories from the texture names
 * that are read back.
 */
#include "engine/fx/ParamVisitors.h"

#include <cstring>
#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/core/BinaryRecord.h"

namespace molvar::fx {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

CBKString BaseName(const char* path)
{
    // A null path gives an empty name instead of being read.
    if (!path)
        return CBKString("");
    const char* base = path;
    // The scan keeps the position after the last separator, so "a/b\c.dds" gives "c.dds" and
    // "dir/" gives an empty name.
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/')
            base = c + 1;
    return CBKString(base);
}

// --- SerializingParamVisitor -----------------------------------------------------

namespace {

template <class P>
void WriteValue(RecordWriter& writer, const P& parameter)
{
    const auto& value = parameter.GetValueObject().Get();
    // The value is written as consecutive floats, as many as fit its size: a 12-byte value writes
    // 3 floats, a 16-byte one writes 4.
    const float* floats = reinterpret_cast<const float*>(&value);
    for (std::size_t i = 0; i < sizeof(value) / sizeof(float); ++i)
        writer.WriteFloat(floats[i]);
}

}  // namespace

void SerializingParamVisitor::Visit(BoolFXParameter& parameter)
{
    RecordWriter(m_rStream).WriteUInt32(parameter.GetValueObject().Get());
}

void SerializingParamVisitor::Visit(IntFXParameter& parameter)
{
    RecordWriter(m_rStream).WriteInt32(parameter.GetValueObject().Get());
}

void SerializingParamVisitor::Visit(FloatFXParameter& parameter)
{
    RecordWriter(m_rStream).WriteFloat(parameter.GetValueObject().Get());
}

void SerializingParamVisitor::Visit(StringFXParameter& parameter)
{
    RecordWriter(m_rStream).WriteString(parameter.GetValueObject());
}

void SerializingParamVisitor::Visit(Vector4FXParameter& parameter)
{
    RecordWriter writer(m_rStream);
    WriteValue(writer, parameter);
}

void SerializingParamVisitor::Visit(Vector3FXParameter& parameter)
{
    RecordWriter writer(m_rStream);
    WriteValue(writer, parameter);
}

void SerializingParamVisitor::Visit(Vector2FXParameter& parameter)
{
    RecordWriter writer(m_rStream);
    WriteValue(writer, parameter);
}

void SerializingParamVisitor::Visit(TextureFXParameter& parameter)
{
    const CBKString& name = parameter.GetTextureName();
    RecordWriter writer(m_rStream);
    // The length counts the zero byte written after the characters: "a.dds" writes 6, then its
    // five characters and a zero.
    writer.WriteInt32(static_cast<std::int32_t>(name.GetLength() + 1));
    for (std::size_t i = 0; i < name.GetLength(); ++i)
        writer.WriteByte(static_cast<std::uint8_t>(name.c_str()[i]));
    writer.WriteByte(0);
}

// --- SetParamVisitor ---------------------------------------------------------------

template <class P>
void SetParamVisitor::TakeValue(P& parameter)
{
    constexpr std::uint32_t bytes = P::kBytes;
    // A short record is rejected before any copy, so memcpy never reads past the record's size.
    if (m_dwSize < bytes) {
        CBKLog::Write(CBKLog::Instance().ErrorLog(),
                      CBKString::FromFormat("[molvar][fxmaterial]: The record of parameter '%s' holds %d bytes, "
                                            "%d needed; the parameter is left as it was.\r\n",
                                            parameter.GetName(), static_cast<int>(m_dwSize), static_cast<int>(bytes))
                          .c_str());
        return;
    }
    // Starting from the current value leaves any bytes past kBytes as they were.
    auto value = parameter.GetValueObject().Get();
    std::memcpy(&value, m_pData, bytes);
    parameter.GetValueObject().Set(value);
}

void SetParamVisitor::Visit(BoolFXParameter& parameter) { TakeValue(parameter); }
void SetParamVisitor::Visit(IntFXParameter& parameter) { TakeValue(parameter); }
void SetParamVisitor::Visit(FloatFXParameter& parameter) { TakeValue(parameter); }
void SetParamVisitor::Visit(Vector4FXParameter& parameter) { TakeValue(parameter); }
void SetParamVisitor::Visit(Vector3FXParameter& parameter) { TakeValue(parameter); }
void SetParamVisitor::Visit(Vector2FXParameter& parameter) { TakeValue(parameter); }

namespace {
// The record's text: up to its size or its first zero byte.
std::string RecordText(const char* data, std::uint32_t size) { return std::string(data, strnlen(data, size)); }
}  // namespace

void SetParamVisitor::Visit(StringFXParameter& parameter)
{
    // Any record size is accepted, even zero, which gives an empty string.
    parameter.GetValueObject() = CBKString(RecordText(m_pData, m_dwSize).c_str());
}

void SetParamVisitor::Visit(TextureFXParameter& parameter)
{
    if (m_dwSize < 2)
        return;
    parameter.SetTextureName(BaseName(RecordText(m_pData, m_dwSize).c_str()).c_str());
}

}  // namespace molvar::fx
