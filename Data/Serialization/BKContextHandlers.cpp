/*
 * Encodes and decodes single schema fields for the "text" and "binary" contexts. Each handler
 * unwraps the field's typed pointer from its CBKAny with FieldPointer, then writes to or reads
 * from the stream the context hands it. A text value is its decimal or general-format text plus
 * ";", and BKReadTextValue reads it back up to that ";". A binary value is the field's bytes,
 * lowest first. BKRegisterBuiltInHandlers binds each pair to the key BKSerializationTypeKey gives
 * for the field's pointer type.
 */
#include "Data/Serialization/BKContextHandlers.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Data/Serialization/BKContextManager.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKFormat.h"

namespace Brakko::Data::Serialization {

namespace {

using Brakko::Data::Exceptions::CBKException;
using Brakko::IO::IBKIStream;
using Brakko::IO::IBKOStream;
using Field = CBKSerializationSchema::_sObjInfo;

// Matches the out[256] bound of BKReadTextValue: 255 characters plus the terminator.
constexpr std::size_t kValueBufferSize = 256;

template <class T>
const T* FieldPointer(const Field& field)
{
    // A descriptor holding a null field pointer throws the "Could not serialize" message, for
    // readers as well as writers.
    const T* pointer = *any_cast<const T*>(&field.m_CValue);
    if (pointer == nullptr)
        throw CBKException(CBKString("Could not serialize object %s of type %s", field.m_CName.c_str(),
                                     BKSerializationTypeKey(field.m_CValue.GetType())));
    return pointer;
}

// Readers fill the field the descriptor points to.
template <class T>
T* MutableFieldPointer(const Field& field)
{
    // The schema holds only T const*, so the const is cast away to let readers store into the
    // field.
    return const_cast<T*>(FieldPointer<T>(field));
}

void WriteBytes(IBKOStream<char>* stream, const char* bytes, std::size_t length)
{
    if (length > 0)
        stream->Write(bytes, static_cast<int>(length));
}

// Every text value ends in ";", the only separator BKReadTextValue looks for, and nothing is
// escaped; an empty value writes just ";".
void WriteTextValue(IBKOStream<char>* stream, const char* text)
{
    WriteBytes(stream, text, std::strlen(text));
    WriteBytes(stream, ";", 1);
}

// The 32-bit decimal parse: leading blanks and a sign accepted, stops at the
// first non-digit, 0 for garbage, saturates at the 32-bit limits.
long ParseInt32(const char* text)
{
    // strtoll gives 0 when no digits start the text and LLONG_MIN or LLONG_MAX on overflow; the
    // clamp then maps "3000000000" to 2147483647.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<long>(value);
}

// The 64-bit decimal parse (saturates at the 64-bit signed limits).
long long ParseInt64(const char* text)
{
    return std::strtoll(text, nullptr, 10);
}

// General format with 12 significant digits; whole numbers keep their
// decimal point ("1.", "1.e+20").
void FormatDouble(double value, char* out, std::size_t size)
{
    char text[64];
    // %.12g drops trailing zeros and a bare point: 2.0 gives "2", and 1e20 gives "1e+20".
    int length = std::snprintf(text, sizeof(text), "%.12g", value);
    // An encoding error, or text that would not fit in 64 characters, writes "<ERROR>" rather than
    // a cut-off number.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof(text)) {
        std::snprintf(out, size, "<ERROR>");
        return;
    }
    // NaN fails value == value and infinity gives NaN for value - value, so "nan" and "inf" get no
    // point.
    bool finite = value == value && value - value == 0.0;
    // The point goes before the exponent, else at the end. In "1e+20" the 'e' is at index 1; the
    // memmove shifts "e+20" and its terminator right by one and text[1] becomes '.', giving
    // "1.e+20". Likewise "2" becomes "2.".
    if (finite && std::memchr(text, '.', static_cast<std::size_t>(length)) == nullptr) {
        char* exponent = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(length)));
        std::size_t at = exponent != nullptr ? static_cast<std::size_t>(exponent - text) : static_cast<std::size_t>(length);
        std::memmove(text + at + 1, text + at, static_cast<std::size_t>(length) - at + 1);
        text[at] = '.';
    }
    std::snprintf(out, size, "%s", text);
}

// --- "text" -------------------------------------------------------------------

template <class T>
void WriteSigned(const Field& field, IBKOStream<char>* stream)
{
    char text[32];
    // Each signed type widens to long long so one format serves all; a short -5 writes "-5;".
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(*FieldPointer<T>(field)));
    WriteTextValue(stream, text);
}

template <class T>
void WriteUnsigned(const Field& field, IBKOStream<char>* stream)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(*FieldPointer<T>(field)));
    WriteTextValue(stream, text);
}

// signed char, short, int, and the two narrow unsigned types.
template <class T>
void ReadNarrowInteger(const Field& field, IBKIStream<char>* stream)
{
    // The 32-bit parse is narrowed by static_cast, so out-of-range text wraps for unsigned types:
    // "300" read into an unsigned char stores 44.
    T* target = MutableFieldPointer<T>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    *target = static_cast<T>(ParseInt32(text));
}

void ReadInt64(const Field& field, IBKIStream<char>* stream)
{
    std::int64_t* target = MutableFieldPointer<std::int64_t>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    *target = ParseInt64(text);
}

void ReadUnsignedInt(const Field& field, IBKIStream<char>* stream)
{
    // Keeps the low 32 bits of the 64-bit parse: "-1" stores 4294967295 and "4294967296" stores 0.
    unsigned int* target = MutableFieldPointer<unsigned int>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    *target = static_cast<unsigned int>(static_cast<unsigned long long>(ParseInt64(text)) & 0xFFFFFFFFull);
}

void ReadUInt64(const Field& field, IBKIStream<char>* stream)
{
    // The signed parse converts to unsigned 64 bits, so "-1" stores 18446744073709551615.
    std::uint64_t* target = MutableFieldPointer<std::uint64_t>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    *target = static_cast<std::uint64_t>(ParseInt64(text));
}

void WriteFloat(const Field& field, IBKOStream<char>* stream)
{
    char text[64];
    // A non-positive return from BKFloatToText counts as failure; "<ERROR>" reads back as 0
    // through strtod.
    if (Brakko::Common::BKFloatToText(*FieldPointer<float>(field), text, sizeof(text)) <= 0)
        std::snprintf(text, sizeof(text), "<ERROR>");
    WriteTextValue(stream, text);
}

void WriteDouble(const Field& field, IBKOStream<char>* stream)
{
    char text[64];
    FormatDouble(*FieldPointer<double>(field), text, sizeof(text));
    WriteTextValue(stream, text);
}

void WriteLongDouble(const Field& field, IBKOStream<char>* stream)
{
    char text[64];
    // Narrowed to double first, so only double precision and range reach the text.
    FormatDouble(static_cast<double>(*FieldPointer<long double>(field)), text, sizeof(text));
    WriteTextValue(stream, text);
}

template <class T>
void ReadFloating(const Field& field, IBKIStream<char>* stream)
{
    // Float and double both parse with strtod; text without a number stores 0, and a float target
    // takes the double rounded to float.
    T* target = MutableFieldPointer<T>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    *target = static_cast<T>(std::strtod(text, nullptr));
}

void ReadLongDouble(const Field& field, IBKIStream<char>* stream)
{
    MutableFieldPointer<long double>(field);
    char text[kValueBufferSize];
    BKReadTextValue(stream, text);
    throw CBKException("BKFromString failed. Type is not supported!");
}

void WriteString(const Field& field, IBKOStream<char>* stream)
{
    const CBKString* text = FieldPointer<CBKString>(field);
    // A ";" inside would end the value early and shift every later field.
    if (std::strchr(text->c_str(), ';') != nullptr)
        throw CBKException(CBKString("Could not serialize object %s of type %s: the text contains ';'",
                                     field.m_CName.c_str(), BKSerializationTypeKey(field.m_CValue.GetType())));
    WriteTextValue(stream, text->c_str());
}

void ReadString(const Field& field, IBKIStream<char>* stream)
{
    CBKString* target = MutableFieldPointer<CBKString>(field);
    char text[kValueBufferSize];
    // A string longer than 255 characters throws the overflow exception in BKReadTextValue rather
    // than being cut.
    BKReadTextValue(stream, text);
    *target = text;
}

// --- "binary" -----------------------------------------------------------------

template <class T, class Bits>
void WriteLittleEndian(const Field& field, IBKOStream<char>* stream)
{
    static_assert(sizeof(T) == sizeof(Bits));
    Bits bits;
    // Copying T's bytes into an unsigned integer lets the shifts take bytes lowest first on any
    // host: int 258 (0x102) writes 02 01 00 00.
    std::memcpy(&bits, FieldPointer<T>(field), sizeof(bits));
    char bytes[sizeof(Bits)];
    for (std::size_t i = 0; i < sizeof(Bits); ++i)
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    WriteBytes(stream, bytes, sizeof(bytes));
}

template <class T, class Bits>
void ReadLittleEndian(const Field& field, IBKIStream<char>* stream)
{
    static_assert(sizeof(T) == sizeof(Bits));
    T* target = MutableFieldPointer<T>(field);
    unsigned char bytes[sizeof(Bits)];
    std::size_t received = 0;
    // Read may return fewer bytes than asked, so the loop continues until all arrive; a count of
    // zero or less means the stream ended mid-value.
    while (received < sizeof(bytes)) {
        int count = stream->Read(reinterpret_cast<char*>(bytes) + received, static_cast<int>(sizeof(bytes) - received));
        if (count <= 0)
            throw CBKException(CBKString("Could not deserialize object %s of type %s: the stream ended",
                                         field.m_CName.c_str(), BKSerializationTypeKey(field.m_CValue.GetType())));
        received += static_cast<std::size_t>(count);
    }
    // Reassembles lowest byte first, the inverse of WriteLittleEndian, and copies the bit pattern
    // in, so floats and doubles come back bit for bit.
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(Bits); ++i)
        bits |= static_cast<Bits>(bytes[i]) << (8 * i);
    std::memcpy(target, &bits, sizeof(bits));
}

}  // namespace

void BKReadTextValue(IBKIStream<char>* stream, char (&out)[256])
{
    std::size_t length = 0;
    char c = 0;
    // One byte per Read, so nothing past the ";" is consumed and the next field's read starts
    // right after it.
    while (stream->Read(&c, 1) == 1) {
        if (c == ';') {
            out[length] = '\0';
            return;
        }
        out[length++] = c;
        if (length == kValueBufferSize) {
            // No room left for the terminator: the value is too long.
            char seen[kValueBufferSize + 1];
            std::memcpy(seen, out, kValueBufferSize);
            seen[kValueBufferSize] = '\0';
            throw CBKException(CBKString("Buffer overflow at %s (%s:%d)! val: %s", "GetValue",
                                         ".\\Data\\Serialization\\BKContextHandlers", 90, seen));
        }
    }
    // The stream ended without ";": keep what came.
    out[length] = '\0';
}

void BKRegisterBuiltInHandlers(CBKContextManager& manager)
{
    // Keys must equal BKSerializationTypeKey's strings. A field type with no handler in a context
    // falls to SerializeEntry's nested-object check and otherwise throws.
    const char* text = "text";
    manager.Register(text, "signed char const *", WriteSigned<signed char>, ReadNarrowInteger<signed char>);
    manager.Register(text, "short const *", WriteSigned<short>, ReadNarrowInteger<short>);
    manager.Register(text, "int const *", WriteSigned<int>, ReadNarrowInteger<int>);
    manager.Register(text, "__int64 const *", WriteSigned<std::int64_t>, ReadInt64);
    manager.Register(text, "unsigned char const *", WriteUnsigned<unsigned char>, ReadNarrowInteger<unsigned char>);
    manager.Register(text, "unsigned short const *", WriteUnsigned<unsigned short>, ReadNarrowInteger<unsigned short>);
    manager.Register(text, "unsigned int const *", WriteUnsigned<unsigned int>, ReadUnsignedInt);
    manager.Register(text, "unsigned __int64 const *", WriteUnsigned<std::uint64_t>, ReadUInt64);
    manager.Register(text, "float const *", WriteFloat, ReadFloating<float>);
    manager.Register(text, "double const *", WriteDouble, ReadFloating<double>);
    manager.Register(text, "long double const *", WriteLongDouble, ReadLongDouble);
    manager.Register(text, "class Brakko::Data::CBKString const *", WriteString, ReadString);

    // The binary context covers only int, short, float and double; other plain field types in a
    // binary context throw.
    const char* binary = "binary";
    manager.Register(binary, "int const *", WriteLittleEndian<int, std::uint32_t>, ReadLittleEndian<int, std::uint32_t>);
    manager.Register(binary, "short const *", WriteLittleEndian<short, std::uint16_t>,
                     ReadLittleEndian<short, std::uint16_t>);
    manager.Register(binary, "float const *", WriteLittleEndian<float, std::uint32_t>,
                     ReadLittleEndian<float, std::uint32_t>);
    manager.Register(binary, "double const *", WriteLittleEndian<double, std::uint64_t>,
                     ReadLittleEndian<double, std::uint64_t>);
}

}  // namespace Brakko::Data::Serialization
