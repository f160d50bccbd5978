/*
 * Checks CBKString and BKCompareNoCase. The comparison folds only ASCII letters and orders every
 * other byte unsigned. CBKString's == and < and CBKMap's key order all follow that same
 * comparison. Other tests cover substring search, slicing and case change, and appending and
 * assigning, including from the string's own buffer. They also check that name and range survive
 * assignment, formatted construction, and the binary layout Write sends to an output stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

using Brakko::Data::BKCompareNoCase;
using Brakko::Data::CBKMap;
using Brakko::Data::CBKString;

namespace {

// Reduces a comparison result to -1, 0 or 1, since BKCompareNoCase is only checked for its sign,
// e.g. Sign(-42) is -1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(StringCompare, IgnoresAsciiLetterCaseOnly)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"Camera", "CAMERA", 0},
        {"camera", "cameras", -1},
        {"", "", 0},
        {"", "a", -1},
        {"B", "a", 1},          // letters order as lower case...
        {"_", "a", -1},         // ...so "_" (0x5F) sorts before "a" (0x61)
        {"_", "A", -1},         // and also before "A", which compares as "a"
        {"\xC4", "\xE4", -1},   // bytes above 127 are not letters: compared by value
        {"a\xFF", "A\x01", 1},  // ...and compared unsigned
    };
    // Each case is checked in both argument orders, which must give opposite signs, and through
    // CBKString's == and <, and its == with a plain C string, so all of them agree with
    // BKCompareNoCase.
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(BKCompareNoCase(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(BKCompareNoCase(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
        CBKString a(c.a), b(c.b);
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a == c.b, c.expected == 0);
    }
}

TEST(StringCompare, KeysDifferingInCaseAreOneMapKey)
{
    CBKMap<CBKString, int> map;
    EXPECT_TRUE(map.Insert("FileName", 1));
    // A key equal ignoring case counts as present: Insert refuses it and keeps the old value 1.
    EXPECT_FALSE(map.Insert("FILENAME", 2));
    EXPECT_EQ(map.GetSize(), 1u);
    ASSERT_NE(map.Find("filename"), nullptr);
    EXPECT_EQ(*map.Find(CBKString("fileNAME")), 1);
    // operator[] with another spelling reaches the same entry, so the size stays 1.
    map["FILENAME"] = 3;
    EXPECT_EQ(map.Lookup("FileName"), 3);
    EXPECT_EQ(map.GetSize(), 1u);
    EXPECT_STREQ(map.begin()->key.c_str(), "FileName");  // the first spelling stays

    // Iteration is in case-insensitive order, not byte order.
    for (const char* name : {"beta", "Alpha", "gamma", "DELTA", "_x"}) map.Insert(name, 0);
    std::string order;
    for (const auto& item : map) order += std::string(item.key.c_str()) + " ";
    // '_' (0x5F) comes before 'a' and letters compare as lower case, so DELTA falls between beta
    // and FileName.
    EXPECT_EQ(order, "_x Alpha beta DELTA FileName gamma ");
}

TEST(StringText, FindSubstringAndCase)
{
    // The partial match at index 1 must not hide the match starting at 2; an empty needle matches
    // at 0 and a miss returns -1.
    EXPECT_EQ(CBKString("xaab").Find("ab"), 2);
    EXPECT_EQ(CBKString("xac").Find("ab"), -1);
    EXPECT_EQ(CBKString("xac").Find(""), 0);
    EXPECT_EQ(CBKString("xAB").Find("ab"), -1);  // find is case-sensitive

    CBKString text("Hello");
    // SubString takes a start and a count; a count past the end is cut to the end (3, 100 gives
    // "lo"), and a start past the end gives an empty string.
    EXPECT_STREQ(text.SubString(1, 3).c_str(), "ell");
    EXPECT_STREQ(text.SubString(3, 100).c_str(), "lo");
    EXPECT_STREQ(text.SubString(9, 2).c_str(), "");

    CBKString mixed("abc\xE4\xFFXyZ");
    // Only ASCII letters change case; the bytes 0xE4 and 0xFF come back unchanged both ways.
    mixed.ToUpper();
    EXPECT_STREQ(mixed.c_str(), "ABC\xE4\xFFXYZ");
    mixed.ToLower();
    EXPECT_STREQ(mixed.c_str(), "abc\xE4\xFFxyz");
}

TEST(StringText, BuildsAndAppends)
{
    CBKString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_STREQ(empty.c_str(), "");

    CBKString text("ab");
    text += CBKString("cd");
    text += "ef";
    text += 'g';
    EXPECT_STREQ(text.c_str(), "abcdefg");
    // operator+ returns a new string and leaves text as it was.
    EXPECT_STREQ((text + "h").c_str(), "abcdefgh");
    EXPECT_STREQ(text.c_str(), "abcdefg");

    // Appending or assigning part of itself must not read freed memory.
    std::string model = "abcdefg";
    for (int i = 0; i < 6; ++i) {
        // Each pass appends the string's own text from its second character, so the source points
        // into the buffer being grown; lengths go 7, 13, 25, 49, 97, 193, 385, and std::string
        // models the expected result.
        text += text.c_str() + 1;
        model += model.substr(1);
    }
    EXPECT_EQ(std::string(text.c_str()), model);
    // Assigning from a pointer into the string's own buffer must copy the text before the old
    // buffer is replaced.
    text = text.c_str() + 3;
    EXPECT_EQ(std::string(text.c_str()), model.substr(3));

    text.Clear();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_STREQ(CBKString('x').c_str(), "x");
    // A null C string builds an empty string.
    EXPECT_STREQ(CBKString(static_cast<const char*>(nullptr)).c_str(), "");
    // Index 2 of "ab" is the terminator position, which operator[] rejects with CBKException.
    EXPECT_THROW(CBKString("ab")[2], Brakko::Data::Exceptions::CBKException);
}

TEST(StringText, AssignmentKeepsNameAndRange)
{
    CBKString param("old");
    param.SetName("Text");
    param.SetRange("<range>");
    // Assigning a C string and then another CBKString replaces only the text; the name and range
    // set earlier stay.
    param = "new";
    param = CBKString("newer");
    EXPECT_STREQ(param.c_str(), "newer");
    EXPECT_STREQ(param.GetName(), "Text");
    EXPECT_STREQ(param.GetRange(), "<range>");
}

TEST(StringText, FormattedConstruction)
{
    // With arguments after it, the first text is used as a printf-style format.
    CBKString text("Complex %d of %s", 3, "demo");
    EXPECT_STREQ(text.c_str(), "Complex 3 of demo");
    CBKString plain("100%");  // a single text is not a format
    EXPECT_STREQ(plain.c_str(), "100%");
    // Format replaces the whole content: 255 under %x gives ff.
    text.Format("%x", 255u);
    EXPECT_STREQ(text.c_str(), "ff");
}

class CollectingStream : public Brakko::IO::CBKOStream<char> {
public:
    CollectingStream() { m_bOpen = true; }
    // Reports every byte as written, so the writer never sees a short write.
    int Write(const char* buffer, int length) override
    {
        bytes.append(buffer, size_t(length));
        return length;
    }
    void Close() override {}
    std::string bytes;
};

TEST(StringText, WritesLengthPrefixedWithoutTerminator)
{
    CollectingStream out;
    CBKString("abc").Write(out);
    CBKString().Write(out);
    std::string long300(300, 'x');
    CBKString(long300.c_str()).Write(out);
    // Each record is a four-byte length, lowest byte first, then the characters without a
    // terminator: 3 gives 03 00 00 00, the empty string four zero bytes, and 300 = 0x12C gives 2C
    // 01 00 00, so the total is 7 + 4 + 304 = 315 bytes.
    EXPECT_EQ(out.bytes.substr(0, 7), std::string("\x03\0\0\0abc", 7));
    EXPECT_EQ(out.bytes.substr(7, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(out.bytes.substr(11, 4), std::string("\x2C\x01\0\0", 4));
    EXPECT_EQ(out.bytes.size(), 15u + 300u);
}

}  // namespace
