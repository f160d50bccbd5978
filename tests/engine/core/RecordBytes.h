// Hand-written binary records for the record tests: little-endian fields
// appended to a byte string, and a stage or material read from or written to
// such a string through the io/ streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "io/BKStream.h"
#include "tests/bkcode/common/TestSupport.h"

namespace molvar::test {

class RecordBytes {
public:
    RecordBytes& Int32(std::int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_CBytes += char((std::uint32_t(value) >> (8 * i)) & 0xFF);
        return *this;
    }
    RecordBytes& Float(float value)
    {
        std::int32_t bits;
        std::memcpy(&bits, &value, 4);
        return Int32(bits);
    }
    RecordBytes& Byte(std::uint8_t value)
    {
        m_CBytes += char(value);
        return *this;
    }
    RecordBytes& String(const std::string& text)
    {
        Int32(std::int32_t(text.size()));
        m_CBytes += text;
        return *this;
    }
    RecordBytes& Raw(const std::string& bytes)
    {
        m_CBytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_CBytes; }

private:
    std::string m_CBytes;
};

// Reads the object's record from the bytes with the given context.
template <class Object, class Context>
void ReadRecord(Object& object, const std::string& bytes, Context* context)
{
    std::string copy = bytes;
    Brakko::IO::CBKIMStream<char> stream(copy.data(), int(copy.size()));
    object.Deserialize(&stream, context);
}

// The object's record as written with the given context.
template <class Object, class Context>
std::string WriteRecord(Object& object, Context* context)
{
    std::string bytes;
    FoundationTest::CaptureStream stream(&bytes);
    object.Serialize(&stream, context);
    return bytes;
}

}  // namespace molvar::test
