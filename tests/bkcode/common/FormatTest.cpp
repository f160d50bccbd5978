/*
 * Tests the formatter behind BKFormat, BKVFormat and CBKString's formatting. It covers the
 * directives %s, %o for IObject pointers, %d, %x, %b in binary, %f and %e; unknown directives
 * copied as text; and output cut to the buffer size. The Format helper passes its variable
 * arguments to BKVFormat with a 1024-byte buffer. It also checks the return value, which counts
 * the written characters plus the terminator.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "bkcode/common/BKFormat.h"
#include "bkcode/common/BKString.h"

using Brakko::Common::BKFormat;
using Brakko::Data::CBKString;
using Brakko::Data::IObject;

namespace {

std::string Format(const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    int result = Brakko::Common::BKVFormat(buffer, sizeof buffer, fmt, args);
    va_end(args);
    EXPECT_EQ(result, int(std::strlen(buffer)) + 1);
    return buffer;
}

TEST(Formatter, Directives)
{
    CBKString name("Cam");
    CBKString emptyText;
    const IObject* nullObject = nullptr;
    const char* nullText = nullptr;
    // Null text and a null object each print a marker of their own.
    EXPECT_EQ(Format("%s %o %x %d", nullText, nullObject, 255u, -7), "<NULL> <NULLOBJ> ff -7");
    EXPECT_EQ(Format("[%s][%o]", "", static_cast<const IObject*>(&emptyText)), "[][]");
    EXPECT_EQ(Format("%o!", static_cast<const IObject*>(&name)), "Cam!");
    EXPECT_EQ(Format("%d %d %d", 0, INT_MAX, INT_MIN), "0 2147483647 -2147483648");
    // %b prints a minus sign followed by the binary magnitude, so -6 becomes -110. INT_MIN below
    // gives a 1 followed by 31 zeros.
    EXPECT_EQ(Format("%b %b %b", 5, 0, -6), "101 0 -110");
    EXPECT_EQ(Format("%b", INT_MIN), "-10000000000000000000000000000000");
    EXPECT_EQ(Format("%x %x %x", 0u, 0xDEADBEEFu, 0xFFFFFFFFu), "0 deadbeef ffffffff");
}

// A typed value whose IObject part does not start at the object's address.
struct Tagged {
    int tag = 1;
    virtual ~Tagged() = default;
};
// Passing &text for %o therefore needs the conversion to the IObject base to adjust the pointer
// before the string part is read.
struct TaggedText : Tagged, CBKString {
    using CBKString::CBKString;
};

TEST(Formatter, TypedValuePointersOfAnyClassLayout)
{
    TaggedText text("inner");
    char out[64];
    BKFormat(out, sizeof out, "<%o>", &text);
    EXPECT_STREQ(out, "<inner>");
    EXPECT_STREQ(CBKString("[%o|%o]", &text, static_cast<CBKString*>(nullptr)).c_str(), "[inner|<NULLOBJ>]");
    CBKString formatted;
    formatted.Format("%o", &text);
    EXPECT_STREQ(formatted.c_str(), "inner");
    EXPECT_STREQ(CBKString::FromFormat("%o%d", &text, 2).c_str(), "inner2");
}

TEST(Formatter, UnknownDirectivesAreCopiedAndTakeNoArgument)
{
    // %% is not a known directive here, so both characters stay. %u is copied without taking an
    // argument, so 42 goes to %d.
    EXPECT_EQ(Format("100%% %u %d", 42), "100%% %u 42");
    // Width and length modifiers are not understood either, so %5d and %ld stay as text, the
    // trailing lone % is copied, and the arguments go unused.
    EXPECT_EQ(Format("%5d|%ld|%", 1, 2), "%5d|%ld|%");
}

TEST(Formatter, Floats)
{
    EXPECT_EQ(Format("%f %f %f", 3.0, 0.5, -2.25), "3. 0.5 -2.25");
    EXPECT_EQ(Format("%f", 0.1), "0.10000000149");  // printed as the float it becomes
    EXPECT_EQ(Format("%f", 1180591620717411303424.0), "1.18059162072e+21");  // 2 to the 70th
    EXPECT_EQ(Format("%f", 1e300), "inf");           // beyond float range: infinity, not undefined
    EXPECT_EQ(Format("%e", 1.0), "+0.8388608E0");
    EXPECT_EQ(Format("%e", -0.75), "-0.12582912E-1");
    EXPECT_EQ(Format("%e %e", 0.0, -0.0), "+0 -0");
    EXPECT_EQ(Format("%e %e", 1e300, -1e300), "+INF -INF");
    EXPECT_EQ(Format("%e", double(__builtin_nanf(""))), "+NAN");
    EXPECT_EQ(Format("%e", 1e-40), "+DENORMAL");
}

TEST(Formatter, LongOutputIsCutNeverOverrun)
{
    std::string longText(5000, 'a');
    // Guard bytes around the buffer catch any write outside it.
    char guarded[1024 + 32];
    for (size_t size : {size_t(1), size_t(2), size_t(10), size_t(1024)}) {
        std::memset(guarded, '#', sizeof guarded);
        // Output starts 16 bytes into the guarded array, leaving 16 guard bytes before it and at
        // least 16 after the largest size.
        char* out = guarded + 16;
        int result = BKFormat(out, size, "%s%d%s", longText.c_str(), 12345, "tail");
        EXPECT_EQ(result, int(size));  // size - 1 characters + 1
        EXPECT_EQ(std::strlen(out), size - 1);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(guarded[i], '#');
        for (size_t i = 16 + size; i < sizeof guarded; ++i) ASSERT_EQ(guarded[i], '#') << "size " << size;
    }
    // A directive cut in the middle of its digits stops cleanly too.
    char small[6];
    // Six bytes hold five characters, ab plus the first three of the number's six digits, then the
    // terminator. The result 6 again counts the terminator.
    EXPECT_EQ(BKFormat(small, sizeof small, "ab%dcd", 123456), 6);
    EXPECT_STREQ(small, "ab123");

    // A null buffer of size 0 receives nothing and the result is 0.
    EXPECT_EQ(BKFormat(nullptr, 0, "x"), 0);
    CBKString text;
    text.Format("%s|%s", longText.c_str(), "never");
    // CBKString::Format keeps at most 1023 characters, so the second string never appears.
    EXPECT_EQ(text.GetLength(), 1023u);
    EXPECT_EQ(std::string(text.c_str()), longText.substr(0, 1023));
}

}  // namespace
