/*
 * Implements the text conversions that typed values use for ToString and FromString, plus the
 * shared text helpers. Integers are written with snprintf, bounded by the BKTextSize of their
 * type, and read with strtoll. Floats go through BKFloatToText and strtof. Vectors are their
 * components joined or split at single blanks. Among these parsers only bool can fail, throwing
 * through BKThrowDataError. Malformed numbers come out as 0, overflowing ones as the type's
 * limits, and the narrower unsigned types wrap.
 */
#include "Data/BKObject.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKFormat.h"
#include "bkcode/common/BKString.h"

namespace Brakko::Data {

void BKThrowDataError(const char* message)
{
    throw Exceptions::CBKException(message);
}

namespace Detail {

namespace {

// Decimal parses with the standard rules: leading blanks and a sign are
// accepted, the parse stops at the first non-digit, garbage gives 0 and
// overflow saturates at the type's limits.
std::int32_t ParseInt32(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return std::int32_t(value);
}

std::int64_t ParseInt64(const char* text)
{
    // strtoll saturates at the 64-bit limits on overflow, so this parse shares the clamping rule
    // of ParseInt32 at its own width.
    return std::int64_t(std::strtoll(text, nullptr, 10));
}

float ParseFloat(const char* text)
{
    return std::strtof(text, nullptr);
}

// Component-wise vector parse: the first component from the start, each
// further one from the character after the next blank. Components without
// text keep their value.
void ParseComponents(const char* text, float* components, int count)
{
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Example: "1 2" read into a Float3 holding (a, b, c) sets x to 1 and y to 2, then
            // finds no further blank and leaves z at c.
            const char* blank = std::strchr(p, ' ');
            if (!blank) return;
            p = blank + 1;
        }
        // A component whose text is not a number becomes 0, which is what strtof returns when
        // nothing converts.
        components[i] = ParseFloat(p);
    }
}

const char* ComponentsToText(const float* components, int count, char* buffer)
{
    char* p = buffer;
    for (int i = 0; i < count; ++i) {
        if (i > 0) *p++ = ' ';
        // Components are written one after another, each advancing p by the count BKFloatToText
        // returns, with a single blank between them.
        p += Common::BKFloatToText(components[i], p, 349);
    }
    *p = '\0';
    return buffer;
}

}  // namespace

// Returns a string literal; the buffer is ignored.
const char* BKValueToText(bool value, char*) { return value ? "true" : "false"; }

const char* BKValueToText(unsigned char value, char* buffer)
{
    std::snprintf(buffer, BKTextSize<unsigned char>, "%u", unsigned(value));
    return buffer;
}
const char* BKValueToText(unsigned short value, char* buffer)
{
    std::snprintf(buffer, BKTextSize<unsigned short>, "%u", unsigned(value));
    return buffer;
}
const char* BKValueToText(int value, char* buffer)
{
    std::snprintf(buffer, BKTextSize<int>, "%d", value);
    return buffer;
}
const char* BKValueToText(unsigned int value, char* buffer)
{
    std::snprintf(buffer, BKTextSize<unsigned int>, "%u", value);
    return buffer;
}
const char* BKValueToText(BKInt64 value, char* buffer)
{
    std::snprintf(buffer, BKTextSize<BKInt64>, "%" PRId64, value);
    return buffer;
}
const char* BKValueToText(float value, char* buffer)
{
    Common::BKFloatToText(value, buffer, BKTextSize<float>);
    return buffer;
}
const char* BKValueToText(const molvar::Float2& value, char* buffer)
{
    const float components[] = {value.x, value.y};
    return ComponentsToText(components, 2, buffer);
}
const char* BKValueToText(const molvar::Float3& value, char* buffer)
{
    const float components[] = {value.x, value.y, value.z};
    return ComponentsToText(components, 3, buffer);
}
const char* BKValueToText(const molvar::Float4& value, char* buffer)
{
    const float components[] = {value.x, value.y, value.z, value.w};
    return ComponentsToText(components, 4, buffer);
}

void BKTextToValue(const char* text, bool& value)
{
    if (BKCompareNoCase(text, "true") == 0)
        value = true;
    else if (BKCompareNoCase(text, "false") == 0)
        value = false;
    else
        BKThrowDataError("Conversion fault converting to bool!");
}
// The clamped int is narrowed by wrapping, so "300" gives 44 and "-1" gives 255. The unsigned
// short version wraps the same way, modulo 65536.
void BKTextToValue(const char* text, unsigned char& value) { value = static_cast<unsigned char>(ParseInt32(text)); }
void BKTextToValue(const char* text, unsigned short& value) { value = static_cast<unsigned short>(ParseInt32(text)); }
void BKTextToValue(const char* text, int& value) { value = ParseInt32(text); }
// Parsed as 64-bit and then wrapped to 32 bits: "-1" gives 4294967295 and "5000000000" gives
// 705032704.
void BKTextToValue(const char* text, unsigned int& value) { value = static_cast<unsigned int>(ParseInt64(text)); }
void BKTextToValue(const char* text, BKInt64& value) { value = ParseInt64(text); }
void BKTextToValue(const char* text, float& value) { value = ParseFloat(text); }
void BKTextToValue(const char* text, molvar::Float2& value)
{
    // Seeding the array with the current components is what lets ParseComponents leave the missing
    // ones unchanged.
    float components[] = {value.x, value.y};
    ParseComponents(text, components, 2);
    value = {components[0], components[1]};
}
void BKTextToValue(const char* text, molvar::Float3& value)
{
    float components[] = {value.x, value.y, value.z};
    ParseComponents(text, components, 3);
    value = {components[0], components[1], components[2]};
}
void BKTextToValue(const char* text, molvar::Float4& value)
{
    float components[] = {value.x, value.y, value.z, value.w};
    ParseComponents(text, components, 4);
    value = {components[0], components[1], components[2], components[3]};
}

char* BKDuplicateText(const char* text)
{
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    // Copies the terminator too. The caller owns the result and frees it with delete[].
    std::memcpy(copy, text, length + 1);
    return copy;
}

const char* BKAddressToText(const void* address, char* buffer)
{
    // The size covers "0x", two hex digits per pointer byte and the terminator: 19 bytes with
    // 8-byte pointers.
    std::snprintf(buffer, 2 + 2 * sizeof(void*) + 1, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return buffer;
}

}  // namespace Detail
}  // namespace Brakko::Data
