/*
 * Implements a small printf-like formatter with its own directives, writing into a caller's fixed
 * buffer. Every directive appends through one BoundedWriter, which cuts output at the buffer's end
 * and keeps a byte for the NUL. Integers go through PutUnsigned and PutSigned, %f through
 * BKFloatToText and %e through PutFloatParts, after doubles from the argument list are narrowed to
 * float.
 */
#include "bkcode/common/BKFormat.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Data/IObject.h"

namespace Brakko::Common {

namespace {

// Appends to a fixed buffer, silently cutting what does not fit (one byte is
// always kept for the terminating NUL).
class BoundedWriter {
public:
    // Needs a size of at least 1; BKVFormat returns before building a writer for size 0.
    BoundedWriter(char* out, size_t size) : m_pOut(out), m_iLimit(size - 1) {}

    void Put(char c)
    {
        if (m_iUsed < m_iLimit) m_pOut[m_iUsed++] = c;
    }
    void Put(const char* text, size_t length)
    {
        size_t room = m_iLimit - m_iUsed;
        if (length > room) length = room;
        std::memcpy(m_pOut + m_iUsed, text, length);
        m_iUsed += length;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    bool Full() const { return m_iUsed == m_iLimit; }
    size_t Finish()
    {
        m_pOut[m_iUsed] = '\0';
        return m_iUsed;
    }

private:
    char* m_pOut;
    size_t m_iLimit;
    size_t m_iUsed = 0;
};

// Digits of an unsigned value in base 2, 10 or 16 (lower case).
void PutUnsigned(BoundedWriter& writer, std::uint64_t value, unsigned base)
{
    char digits[64];
    char* end = digits + sizeof digits;
    char* p = end;
    // The do/while writes "0" for zero; 64 digits fit a 64-bit value in base 2.
    do {
        *--p = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    writer.Put(p, size_t(end - p));
}

void PutSigned(BoundedWriter& writer, std::int32_t value, unsigned base)
{
    // Negating in 64 bits keeps INT32_MIN representable; -5 in base 10 writes "-" then "5".
    std::uint64_t magnitude = value < 0 ? std::uint64_t(-std::int64_t(value)) : std::uint64_t(value);
    if (value < 0) writer.Put('-');
    PutUnsigned(writer, magnitude, base);
}

// The float's parts: sign, then INF/NAN, DENORMAL, 0, or 0.<mantissa>E<exponent>.
void PutFloatParts(BoundedWriter& writer, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint32_t exponent = (bits >> 23) & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    writer.Put((bits >> 31) ? '-' : '+');
    if (exponent == 255) {
        writer.Put(mantissa == 0 ? "INF" : "NAN");
    } else if (exponent == 0) {
        writer.Put(mantissa != 0 ? "DENORMAL" : "0");
    } else {
        writer.Put("0.", 2);
        // The hidden leading bit is restored: 1.0f has exponent field 127 and mantissa 0 and
        // prints "+0.8388608E0", while 0.5f prints "+0.8388608E-1".
        PutUnsigned(writer, mantissa | 0x800000u, 10);
        writer.Put('E');
        PutSigned(writer, std::int32_t(exponent) - 127, 10);
    }
}

float NarrowToFloat(double value)
{
    // Out-of-range doubles become infinities rather than an undefined conversion.
    constexpr double largest = 3.4028234663852886e38;
    if (value > largest) return __builtin_huge_valf();
    if (value < -largest) return -__builtin_huge_valf();
    return static_cast<float>(value);
}

}  // namespace

int BKFloatToText(float value, char* out, size_t size)
{
    if (size == 0) return 0;
    char text[64];
    // The same text as printf's "%.12g", without the locale and format-string work.
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
                                      std::chars_format::general, 12);
    // to_chars was given one byte less than the buffer, so text[length] can take the NUL; on error
    // the text is empty.
    int length = error == std::errc() ? int(end - text) : 0;
    text[length] = '\0';
    // Whole numbers keep their decimal point: "1." and "1.e+20".
    bool isFinite = value == value && value - value == 0.0f;
    if (isFinite && !std::memchr(text, '.', size_t(length))) {
        char* exponent = static_cast<char*>(std::memchr(text, 'e', size_t(length)));
        // The point goes before any exponent, else at the end: 100.0f gives "100", then "100.";
        // the memmove carries the NUL too.
        size_t at = exponent ? size_t(exponent - text) : size_t(length);
        std::memmove(text + at + 1, text + at, size_t(length) - at + 1);
        text[at] = '.';
        ++length;
    }
    // Cut to size - 1 characters; the count returned excludes the NUL.
    size_t copied = size_t(length) < size ? size_t(length) : size - 1;
    std::memcpy(out, text, copied);
    out[copied] = '\0';
    return int(copied);
}

int BKVFormat(char* out, size_t size, const char* fmt, va_list args)
{
    if (!out || size == 0) return 0;
    BoundedWriter writer(out, size);
    const char* p = fmt ? fmt : "";
    // Once the buffer is full, the rest of the format and its arguments are not read.
    while (*p && !writer.Full()) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            writer.Put(p);
            break;
        }
        writer.Put(p, size_t(percent - p));
        char directive = percent[1];
        // Skips the percent sign and the directive letter; the '\0' case backs up one so the loop
        // sees the end.
        p = percent + 2;
        switch (directive) {
            case 'd':
                // %d and %b read a 32-bit signed argument, %x a 32-bit unsigned one.
                PutSigned(writer, va_arg(args, std::int32_t), 10);
                break;
            case 'b':
                PutSigned(writer, va_arg(args, std::int32_t), 2);
                break;
            case 'x':
                PutUnsigned(writer, va_arg(args, std::uint32_t), 16);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                writer.Put(text ? text : "<NULL>");
                break;
            }
            case 'o': {
                const Data::IObject* object = va_arg(args, const Data::IObject*);
                // A null pointer prints a marker, while an object whose ToString returns null adds
                // nothing.
                if (!object) {
                    writer.Put("<NULLOBJ>");
                } else if (const char* text = object->ToString()) {
                    writer.Put(text);
                }
                break;
            }
            case 'f': {
                char text[64];
                // Float arguments arrive promoted to double.
                int length = BKFloatToText(NarrowToFloat(va_arg(args, double)), text, sizeof text);
                writer.Put(text, size_t(length));
                break;
            }
            case 'e':
                PutFloatParts(writer, NarrowToFloat(va_arg(args, double)));
                break;
            case '\0':
                // A "%" ending the text is copied as it is.
                writer.Put('%');
                p = percent + 1;
                break;
            default:
                // An unknown directive, such as "%q", is copied as written.
                writer.Put('%');
                writer.Put(directive);
                break;
        }
    }
    // The result counts the NUL: output "ab" returns 3, while a null or zero-size buffer returns
    // 0.
    return int(writer.Finish()) + 1;
}

int BKFormat(char* out, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = BKVFormat(out, size, fmt, args);
    va_end(args);
    return result;
}

}  // namespace Brakko::Common
