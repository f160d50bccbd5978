/*
 * Converts messages between CBKMessage and the text form "size;type;text;". CBKMessageReader
 * buffers stream bytes in 4096-byte blocks and records which connection each block came from.
 * BeginMessage and EndMessage bracket one message so that a change of peer in the middle throws
 * CBKConnectionChanged. ReadFields is shared by Read, which takes bytes from the block reader, and
 * Deserialize, which takes one stream call per byte; both sources only need Next(). SetMsg keeps
 * the size field in step through ComputeSize, and Write sends the whole message in one stream
 * write.
 */
#include "app/BKMessage.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bkcode/common/BKException.h"

namespace Brakko::Data {

using Exceptions::CBKException;

// --- CBKMessageReader ---------------------------------------------------------

CBKMessageReader::CBKMessageReader(IO::IBKIStream<char>& stream)
    : m_rStream(stream), m_pConnections(dynamic_cast<IO::IBKConnectionStream*>(&stream))
{
}

int CBKMessageReader::Refill()
{
    // A count of zero or less leaves the buffer empty and reports -1, which Next passes on as the
    // end of the data.
    const int count = m_rStream.Read(m_acBlock, static_cast<int>(sizeof(m_acBlock)));
    if (count <= 0) {
        m_pCurrent = m_pEnd = m_acBlock;
        return -1;
    }
    m_pCurrent = m_acBlock;
    m_pEnd = m_acBlock + count;
    if (m_pConnections != nullptr) {
        m_uBufferConnection = m_pConnections->GetReadConnection();
        if (m_bInMessage) {
            // A connection value of 0 means not yet known, so the first block inside a message
            // adopts its peer.
            if (m_uMessageConnection == 0)
                m_uMessageConnection = m_uBufferConnection;
            else if (m_uBufferConnection != m_uMessageConnection) {
                m_bInMessage = false;
                // The throw comes before any byte is taken, so the other peer's block stays whole
                // and begins the next message.
                throw CBKConnectionChanged();
            }
        }
    }
    // The first byte of the new block is handed out and consumed, just as Next does.
    return static_cast<unsigned char>(*m_pCurrent++);
}

bool CBKMessageReader::HasCompleteMessage() const
{
    int fields = 0;
    int length = 0;
    for (const char* p = m_pCurrent; p < m_pEnd; ++p) {
        // For example, "5;1;hi;" holds three semicolons and returns true. A run of more than 255
        // other bytes returns false, because ReadField would throw on it.
        if (*p != ';') {
            if (++length > CBKMessage::kMaxFieldLength)
                return false;
            continue;
        }
        if (++fields == 3)
            return true;
        length = 0;
    }
    return false;
}

void CBKMessageReader::BeginMessage()
{
    m_bInMessage = true;
    // Nothing buffered yet: the first refill names the peer.
    m_uMessageConnection = m_pCurrent < m_pEnd ? m_uBufferConnection : 0;
}

bool CBKMessageReader::AtEnd()
{
    if (m_pCurrent < m_pEnd)
        return false;
    if (m_rStream.IsEOF())
        return true;
    if (Refill() < 0)
        return true;
    // Refill consumed one byte; stepping back leaves it for the next Next.
    --m_pCurrent;  // keep the byte Refill handed out
    return false;
}

// --- CBKMessage ---------------------------------------------------------------

namespace {

// One byte per stream call: the generic read of a serializable.
struct SStreamSource {
    IO::IBKIStream<char>& m_rStream;
    int Next()
    {
        char c;
        // Any result other than one byte read counts as the end of the data.
        return m_rStream.Read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
    }
};

int DecimalLength(int value)
{
    char digits[16];
    // Counts the characters of the decimal form, sign included: 255 gives 3 and -7 gives 2.
    // Sixteen characters hold any int.
    return static_cast<int>(std::to_chars(digits, digits + sizeof(digits), value).ptr - digits);
}

// Reads bytes up to a semicolon (not kept) or the end of the data into the
// 256-byte field buffer; returns the field's length.
template <class Source>
int ReadField(Source& source, char (&field)[CBKMessage::kMaxFieldLength + 1])
{
    int length = 0;
    for (;;) {
        const int c = source.Next();
        // The end of the data ends a field just like a semicolon, so a cut-off message yields its
        // partial field and empty fields after it.
        if (c < 0 || c == ';')
            break;
        // The 256th character throws before it is stored; the 255 characters kept, terminated,
        // appear in the exception text.
        if (length == CBKMessage::kMaxFieldLength) {
            field[length] = '\0';
            throw CBKFieldOverflow(CBKString::FromFormat("Buffer overflow at %s (%s:%d)! val: %s", "GetValue",
                                                     ".\\Data\\BKMessage", 144, field));
        }
        field[length++] = static_cast<char>(c);
    }
    field[length] = '\0';
    return length;
}

}  // namespace

CBKMessage::CBKMessage() { RegisterMembers(); }

CBKMessage::CBKMessage(const CBKString& text, int type)
{
    // The type is set before SetMsg because the size counts the digits of the type.
    SetType(type);
    RegisterMembers();
    SetMsg(text);
}

CBKMessage::CBKMessage(const CBKMessage& other)
    : CBKSerializable(), m_CMsg(other.m_CMsg), m_iSize(other.m_iSize), m_iType(other.m_iType),
      m_byType(other.m_byType)
{
    // AddField takes the addresses of this object's members, so the copy registers its own fields
    // instead of copying m_aMembers.
    RegisterMembers();
}

CBKMessage& CBKMessage::operator=(const CBKMessage& other)
{
    m_CMsg = other.m_CMsg;
    m_iSize = other.m_iSize;
    m_iType = other.m_iType;
    m_byType = other.m_byType;
    return *this;
}

void CBKMessage::RegisterMembers()
{
    AddField(CBKString("m_CMsg"), &m_CMsg);
    AddField(CBKString("m_iSize"), &m_iSize);
    AddField(CBKString("m_byType"), &m_byType);
    // The entries follow the written order of the fields, size, type and text, and are looked up
    // by name in the schema.
    const char* const names[3] = {"m_iSize", "m_byType", "m_CMsg"};
    for (int i = 0; i < 3; ++i) {
        m_aMembers[i].m_CName = names[i];
        m_aMembers[i].m_pEntry = GetSchema().GetFields().Find(m_aMembers[i].m_CName);
    }
}

void CBKMessage::SetType(int type)
{
    m_iType = type;
    m_byType = static_cast<std::uint8_t>(type);
}

int CBKMessage::ComputeSize(size_t textLength, int type)
{
    // Worked example: text 5 and type 1 give 6, one digit, so 7; "7;1;hello;" holds 7 characters
    // without its semicolons. For text 97 and type 1: 98 plus two digits is 100, which needs three
    // digits, so the result is 101.
    int size = static_cast<int>(textLength) + DecimalLength(type);
    const int before = DecimalLength(size);
    size += before;
    const int after = DecimalLength(size);
    if (after > before)
        size += after - before;
    return size;
}

void CBKMessage::SetMsg(const CBKString& text)
{
    m_CMsg = text;
    m_iSize = ComputeSize(m_CMsg.GetLength(), m_iType);
}

void CBKMessage::SetMsg(const char* text)
{
    m_CMsg = text ? text : "";
    m_iSize = ComputeSize(m_CMsg.GetLength(), m_iType);
}

int CBKMessage::FieldToInt(const char* field)
{
    // strtol sets errno on overflow, so errno is cleared first. The clamps matter only where long
    // is wider than int.
    errno = 0;
    const long value = std::strtol(field, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

template <class Source>
void CBKMessage::ReadFields(Source& source)
{
    char field[kMaxFieldLength + 1];
    ReadField(source, field);
    // The size field is stored as read; it is not compared with the text.
    m_iSize = FieldToInt(field);
    ReadField(source, field);
    m_iType = FieldToInt(field);
    ReadField(source, field);
    m_CMsg = field;
}

void CBKMessage::Read(CBKMessageReader& reader)
{
    reader.BeginMessage();
    try {
        ReadFields(reader);
    } catch (...) {
        // The message bracket closes on both paths, so the reader is not left inside a message
        // after a failed read.
        reader.EndMessage();
        throw;
    }
    reader.EndMessage();
}

void CBKMessage::Deserialize(IO::IBKIStream<char>* stream, Serialization::CBKSerializationContext*)
{
    // A null stream leaves the message unchanged.
    if (stream == nullptr)
        return;
    SStreamSource source{*stream};
    ReadFields(source);
}

void CBKMessage::Write(IO::IBKOStream<char>& stream) const
{
    // Small messages go out from the stack; one write keeps a reply in one
    // piece on the connection.
    const size_t textLength = m_CMsg.GetLength();
    char small[512];
    char* buffer = small;
    std::unique_ptr<char[]> large;
    // Each number needs at most 11 characters ("-2147483648"), so 12 are reserved for each, plus
    // the three semicolons; a 600-character text needs 627 bytes and goes to the heap.
    const size_t needed = textLength + 2 * 12 + 3;
    if (needed > sizeof(small)) {
        large.reset(new char[needed]);
        buffer = large.get();
    }
    // m_iSize is written as stored, whatever the text's current length.
    char* out = std::to_chars(buffer, buffer + 12, m_iSize).ptr;
    *out++ = ';';
    out = std::to_chars(out, out + 12, m_iType).ptr;
    *out++ = ';';
    std::memcpy(out, m_CMsg.c_str(), textLength);
    out += textLength;
    *out++ = ';';
    stream.Write(buffer, static_cast<int>(out - buffer));
}

void CBKMessage::Serialize(IO::IBKOStream<char>* stream, Serialization::CBKSerializationContext*)
{
    if (stream != nullptr)
        Write(*stream);
}

}  // namespace Brakko::Data
