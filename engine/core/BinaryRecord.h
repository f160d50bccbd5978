// RecordReader and RecordWriter: the little-endian fields of the engine's
// binary records (material and stage records of scene files) over the io/
// streams.
//
// A reader throws CBKException when the stream ends inside a field, naming
// the field after the owner's tag, so that a short or damaged record never
// leaves half-read values behind: owners read a whole record into locals
// first and take it over only after the last field.
#pragma once

#include <cstdint>

#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace molvar {

class RecordReader {
public:
    // tag starts every message, e.g. "[molvar][ShaderStage]: ".
    RecordReader(Brakko::IO::IBKIStream<char>& stream, const char* tag) : m_rStream(stream), m_szTag(tag) {}

    std::int32_t ReadInt32(const char* field);
    std::uint32_t ReadUInt32(const char* field);
    float ReadFloat(const char* field);
    std::uint8_t ReadByte(const char* field);
    // An int32 length and that many bytes. Throws "<field> has a negative
    // length" or "<field> of <n> bytes is longer than the data left"; the
    // bytes are read in pieces, so a damaged length allocates no more than
    // the stream holds.
    Brakko::Data::CBKString ReadString(const char* field);

private:
    void ReadExactly(char* out, std::uint32_t size, const char* field);

    Brakko::IO::IBKIStream<char>& m_rStream;
    const char* m_szTag;
};

class RecordWriter {
public:
    explicit RecordWriter(Brakko::IO::IBKOStream<char>& stream) : m_rStream(stream) {}

    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteFloat(float value);
    void WriteByte(std::uint8_t value);
    // The length as int32, then the bytes without terminator.
    void WriteString(const Brakko::Data::CBKString& text);

private:
    void WriteBytes(const char* data, std::uint32_t size);

    Brakko::IO::IBKOStream<char>& m_rStream;
};

}  // namespace molvar
