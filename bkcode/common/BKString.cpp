/*
 * Implements CBKString over the character array m_CChars, which always ends with a NUL after the
 * text, so c_str points into it. Writes go through SetText or Append, which remove and re-add the
 * terminator. Assignment and Append copy first when the text points into the string's own buffer.
 * Formatting goes through BKVFormat into a fixed 1024-byte buffer, and Write serialises the text
 * behind a four-byte length prefix.
 */
#include "bkcode/common/BKString.h"

#include <cstdint>
#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKFormat.h"
#include "io/BKStream.h"

namespace Brakko::Data {

namespace {
constexpr std::array<unsigned char, 256> MakeLowerCaseTable()
{
    std::array<unsigned char, 256> table{};
    // Only 'A' to 'Z' change, each by 32 ('A', 65, becomes 'a', 97); every other byte, including
    // those above 127, maps to itself.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return table;
}

constexpr size_t kEmptyReserve = 16;
}  // namespace

namespace Detail {
// extern gives this const table external linkage, so other units can read it.
extern const std::array<unsigned char, 256> kBKLowerCase = MakeLowerCaseTable();
}

// Sixteen slots are reserved up front, so short appends to a new empty string need no growth.
CBKString::CBKString() : m_CChars(kEmptyReserve)
{
    m_CChars.Add('\0');
}

CBKString::CBKString(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    m_CChars.Reserve(length + 1);
    SetText(text ? text : "", length);
}

CBKString::CBKString(char c) : m_CChars(2)
{
    m_CChars.Add(c);
    // A NUL character yields the empty string, which holds only the terminator.
    if (c != '\0') m_CChars.Add('\0');
}

CBKString::CBKString(const CBKString& other) : CBKObject<_, _>(other), m_CChars(other.m_CChars) {}

CBKString::CBKString(CBKString&& other) noexcept : CBKObject<_, _>(), m_CChars(std::move(other.m_CChars))
{
    std::swap(m_pName, other.m_pName);
    std::swap(m_pRange, other.m_pRange);
    // The source stays a valid empty string.
    other.m_CChars.Add('\0');
}

CBKString CBKString::FromFormat(const char* fmt, ...)
{
    CBKString result;
    va_list args;
    va_start(args, fmt);
    result.VFormat(fmt, args);
    va_end(args);
    return result;
}

CBKString& CBKString::operator=(const char* text)
{
    if (!text) text = "";
    // The range includes the NUL slot, so assigning the string's own c_str() also takes the copy
    // path.
    if (text >= m_CChars.GetData() && text < m_CChars.GetData() + m_CChars.GetSize()) {
        // Assigning a tail of ourselves: copy first.
        CBKString copy(text);
        m_CChars.Swap(copy.m_CChars);
        return *this;
    }
    SetText(text, std::strlen(text));
    return *this;
}

CBKString& CBKString::operator=(const CBKString& other)
{
    if (this != &other) SetText(other.c_str(), other.GetLength());
    return *this;
}

CBKString& CBKString::operator=(CBKString&& other) noexcept
{
    // The swap leaves other with this string's old text, still NUL-terminated.
    if (this != &other) m_CChars.Swap(other.m_CChars);
    return *this;
}

void CBKString::Clear()
{
    m_CChars.RemoveAll();
    m_CChars.Add('\0');
}

char CBKString::Throw()
{
    BKThrowIndexOutOfBounds();
}

void CBKString::SetText(const char* text, size_t length)
{
    m_CChars.RemoveAll();
    m_CChars.Reserve(length + 1);
    m_CChars.AddRange(text, length);
    m_CChars.Add('\0');
}

void CBKString::Append(const char* text, size_t length)
{
    if (text >= m_CChars.GetData() && text < m_CChars.GetData() + m_CChars.GetSize()) {
        CBKString copy(text);  // appending part of ourselves
        Append(copy.c_str(), length);
        return;
    }
    // Example: with length 10 and capacity 12, appending 5 needs 16 slots, so 32 are reserved;
    // when the text fits, 0 is passed.
    m_CChars.Reserve(GetLength() + length + 1 > m_CChars.GetCapacity() ? 2 * (GetLength() + length + 1) : 0);
    // The old terminator is dropped so the new text starts where it was, and a fresh NUL follows
    // it.
    m_CChars.RemoveLast();  // the NUL
    m_CChars.AddRange(text, length);
    m_CChars.Add('\0');
}

CBKString CBKString::operator+(const CBKString& other) const
{
    CBKString result(*this);
    result.Append(other.c_str(), other.GetLength());
    return result;
}

CBKString CBKString::operator+(const char* other) const
{
    CBKString result(*this);
    if (other) result.Append(other, std::strlen(other));
    return result;
}

CBKString& CBKString::operator+=(const CBKString& other)
{
    Append(other.c_str(), other.GetLength());
    return *this;
}

CBKString& CBKString::operator+=(const char* other)
{
    if (other) Append(other, std::strlen(other));
    return *this;
}

CBKString& CBKString::operator+=(char c)
{
    if (c != '\0') Append(&c, 1);
    return *this;
}

CBKString CBKString::SubString(size_t start, size_t count) const
{
    size_t length = GetLength();
    if (start > length) start = length;
    // Clamping against length - start avoids overflow: for length 5, start 7 and count 3, start
    // becomes 5 and count 0, giving an empty string.
    if (count > length - start) count = length - start;
    CBKString result;
    result.SetText(c_str() + start, count);
    return result;
}

int CBKString::Find(const char* pattern) const
{
    if (!pattern) return -1;
    const char* hit = std::strstr(c_str(), pattern);
    // The result is the byte offset of the first match; an empty pattern matches at 0.
    return hit ? int(hit - c_str()) : -1;
}

void CBKString::ToUpper()
{
    // The loop also visits the terminator, which the range test leaves unchanged.
    for (char& c : m_CChars)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
}

void CBKString::ToLower()
{
    for (char& c : m_CChars)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
}

void CBKString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VFormat(fmt, args);
    va_end(args);
}

void CBKString::VFormat(const char* fmt, va_list args)
{
    char buffer[Common::BK_FORMAT_BUFFER_SIZE];
    int written = Common::BKVFormat(buffer, sizeof buffer, fmt, args);
    // Text longer than 1023 characters is cut; written counts the NUL, hence minus one.
    SetText(buffer, size_t(written - 1));
}

void CBKString::Write(IO::IBKOStream<char>& stream) const
{
    std::uint32_t length = static_cast<std::uint32_t>(GetLength());
    // The length is written little-endian, so 300 becomes the bytes 0x2C, 0x01, 0, 0, followed by
    // the characters without the NUL.
    const char header[4] = {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                            char((length >> 24) & 0xFF)};
    stream.Write(header, 4);
    if (length) stream.Write(c_str(), int(length));
}

IType* CBKString::GetType() const
{
    return CBKType<CBKString>::Instance();
}

void CBKString::Assign(const IObject* source)
{
    if (!source || source == this) return;
    // Another string is copied directly; any other object is converted through its ToString.
    if (auto* text = dynamic_cast<const CBKString*>(source))
        *this = *text;
    else
        *this = source->ToString();
}

bool CBKString::Equals(const IObject* other) const
{
    // Types are compared before the text, and the subclasses below report their own types.
    if (!other || !GetType()->Equals(other->GetType())) return false;
    auto* text = dynamic_cast<const CBKString*>(other);
    return text && *this == *text;
}

IType* CBKFileName::GetType() const { return CBKType<CBKFileName>::Instance(); }
IType* CBKEditableString::GetType() const { return CBKType<CBKEditableString>::Instance(); }
IType* CBKNumericString::GetType() const { return CBKType<CBKNumericString>::Instance(); }

}  // namespace Brakko::Data
