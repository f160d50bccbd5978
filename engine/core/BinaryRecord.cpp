/*
 * Reads and writes the fields of binary records as little-endian bytes over a stream. Each read
 * and write loops over partial transfers until the field is complete. Every fixed-size read goes
 * through ReadExactly, and strings go through a bounded piece loop. Both throw CBKException,
 * naming the field after the tag, when the stream runs dry. Writers throw when the stream takes no
 * more bytes.
 */
#include "engine/core/BinaryRecord.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bkcode/common/BKException.h"

namespace molvar {

using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

void RecordReader::ReadExactly(char* out, std::uint32_t size, const char* field)
{
    std::uint32_t received = 0;
    // Read may return fewer bytes than asked, so the loop goes on from the offset already
    // received. A zero or negative count means the stream has ended, and the read throws.
    while (received < size) {
        const int count = m_rStream.Read(out + received, static_cast<int>(size - received));
        if (count <= 0)
            throw CBKException(CBKString(m_szTag) + "the record ends inside " + field);
        received += static_cast<std::uint32_t>(count);
    }
}

std::uint32_t RecordReader::ReadUInt32(const char* field)
{
    unsigned char bytes[4];
    ReadExactly(reinterpret_cast<char*>(bytes), 4, field);
    // Byte 0 is the least significant, so bytes 01 02 00 00 give 0x0201 = 513 whatever the host
    // byte order is.
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

// The same 32 bits reinterpreted as signed, so bytes FF FF FF FF read as -1.
std::int32_t RecordReader::ReadInt32(const char* field) { return static_cast<std::int32_t>(ReadUInt32(field)); }

float RecordReader::ReadFloat(const char* field)
{
    const std::uint32_t bits = ReadUInt32(field);
    float value;
    // memcpy moves the bit pattern into the float without reading it through an integer pointer.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::uint8_t RecordReader::ReadByte(const char* field)
{
    char byte;
    ReadExactly(&byte, 1, field);
    return static_cast<std::uint8_t>(byte);
}

CBKString RecordReader::ReadString(const char* field)
{
    const std::int32_t length = ReadInt32(field);
    if (length < 0)
        throw CBKException(CBKString(m_szTag) + field + " has a negative length");
    std::string text;
    char piece[4096];
    // Each call reads at most 4096 bytes, so the string grows only as data really arrives. A
    // length of 0 skips the loop and yields an empty string.
    while (text.size() < std::size_t(length)) {
        const std::size_t wanted = std::min(sizeof(piece), std::size_t(length) - text.size());
        const int count = m_rStream.Read(piece, static_cast<int>(wanted));
        if (count <= 0)
            throw CBKException(CBKString(m_szTag) + field + " of " + CBKString::FromFormat("%d", length) +
                               " bytes is longer than the data left");
        text.append(piece, std::size_t(count));
    }
    return CBKString(text.c_str());
}

void RecordWriter::WriteBytes(const char* data, std::uint32_t size)
{
    std::uint32_t written = 0;
    while (written < size) {
        const int count = m_rStream.Write(data + written, static_cast<int>(size - written));
        if (count <= 0)
            throw CBKException("[molvar][record]: The stream took no more bytes");
        written += static_cast<std::uint32_t>(count);
    }
}

void RecordWriter::WriteUInt32(std::uint32_t value)
{
    // Least significant byte first, the order ReadUInt32 expects.
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    WriteBytes(bytes, 4);
}

void RecordWriter::WriteInt32(std::int32_t value) { WriteUInt32(static_cast<std::uint32_t>(value)); }

void RecordWriter::WriteFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt32(bits);
}

void RecordWriter::WriteByte(std::uint8_t value)
{
    const char byte = static_cast<char>(value);
    WriteBytes(&byte, 1);
}

void RecordWriter::WriteString(const CBKString& text)
{
    // The length goes out as a signed int32, so ReadString reads back exactly GetLength bytes
    // after it.
    WriteInt32(static_cast<std::int32_t>(text.GetLength()));
    WriteBytes(text.c_str(), static_cast<std::uint32_t>(text.GetLength()));
}

}  // namespace molvar
