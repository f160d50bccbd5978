// Command messages: the text form, the size field and field reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/BKMessage.h"
#include "bkcode/common/BKException.h"
#include "tests/app/listener/ListenerTestStreams.h"

using Brakko::Data::CBKMessage;
using Brakko::Data::CBKMessageReader;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using ListenerTest::ChunkedInput;
using ListenerTest::StringOutput;

namespace {

std::string Written(const CBKMessage& message)
{
    StringOutput out;
    message.Write(out);
    return out.m_CText;
}

struct SRead {
    int m_iSize;
    int m_iType;
    std::string m_CText;
};

std::vector<SRead> ReadAll(const std::string& bytes, int chunk = 1 << 20)
{
    ChunkedInput input(bytes, chunk);
    CBKMessageReader reader(input);
    std::vector<SRead> out;
    CBKMessage message;
    while (!reader.AtEnd()) {
        message.Read(reader);
        out.push_back({message.GetSize(), message.GetType(), message.GetMsg().c_str()});
    }
    return out;
}

}  // namespace

TEST(Message, SizeCountsTheWrittenCharactersWithoutSemicolons)
{
    struct Case {
        size_t m_iLength;
        int m_iType;
        int m_iSize;
    };
    // 97 characters: 98 + 2 = 100 has three digits, so one more.
    const Case cases[] = {{2, 1, 4}, {0, 1, 2}, {96, 1, 99}, {97, 1, 101}, {7, 3, 9}, {995, 1, 999}, {996, 1, 1001}};
    for (const Case& c : cases) {
        CBKMessage message(CBKString(std::string(c.m_iLength, 'x').c_str()), c.m_iType);
        EXPECT_EQ(message.GetSize(), c.m_iSize) << c.m_iLength;
        const std::string text = Written(message);
        EXPECT_EQ(static_cast<int>(text.size()) - 3, message.GetSize()) << text;
    }
}

TEST(Message, TextFormAndTypeMembers)
{
    CBKMessage reply(CBKString("OK"), 1);
    EXPECT_EQ(Written(reply), "4;1;OK;");
    EXPECT_EQ(Written(CBKMessage(CBKString(""), 1)), "2;1;;");

    // Setting the text keeps the type; setting the type sets both members.
    reply.SetType(5);
    reply.SetMsg("(EnumEnd)");
    EXPECT_EQ(Written(reply), "12;5;(EnumEnd);");
    EXPECT_EQ(reply.m_byType, 5);

    CBKMessage empty;
    EXPECT_EQ(empty.GetType(), 2);
    EXPECT_EQ(empty.m_byType, 2);
    EXPECT_TRUE(empty.GetMsg().IsEmpty());

    // The member map holds the three members; the descriptors point into it.
    EXPECT_EQ(empty.GetSchema().GetSize(), 3u);
    const char* names[] = {"m_iSize", "m_byType", "m_CMsg"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(empty.GetMember(i).m_CName.c_str(), names[i]);
        ASSERT_NE(empty.GetMember(i).m_pEntry, nullptr);
        EXPECT_STREQ(empty.GetMember(i).m_pEntry->m_CName.c_str(), names[i]);
    }
}

TEST(Message, ReadingFields)
{
    // Numbers skip leading white space and stop at the first non-digit;
    // texts are kept as they are, line breaks included.
    const auto read = ReadAll(
        "4;1;OK;"
        "\r\n 12;3;a b\nc;"
        "x;y;z;"
        "99;3;size not checked;"
        "2;1;;"
        "-5;+7;signed;");
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[0].m_iSize, 4);
    EXPECT_EQ(read[0].m_iType, 1);
    EXPECT_EQ(read[0].m_CText, "OK");
    EXPECT_EQ(read[1].m_iSize, 12);
    EXPECT_EQ(read[1].m_CText, "a b\nc");
    EXPECT_EQ(read[2].m_iSize, 0);
    EXPECT_EQ(read[2].m_iType, 0);
    EXPECT_EQ(read[3].m_iSize, 99);
    EXPECT_EQ(read[4].m_CText, "");
    EXPECT_EQ(read[4].m_iType, 1);
    EXPECT_EQ(read[5].m_iSize, -5);
    EXPECT_EQ(read[5].m_iType, 7);
}

TEST(Message, ZeroBytesBetweenMessagesOnlyZeroTheSizes)
{
    const std::string plain = "8;3;250000;16;1;setdemolength;4;3;ab;";
    std::string zeroed;
    for (const char* part : {"8;3;250000;", "16;1;setdemolength;", "4;3;ab;"}) {
        zeroed += part;
        zeroed += '\0';
    }
    const auto a = ReadAll(plain);
    const auto b = ReadAll(zeroed);
    // The stream ends after the last zero byte: one more, empty message.
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 4u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].m_iType, b[i].m_iType);
        EXPECT_EQ(a[i].m_CText, b[i].m_CText);
        EXPECT_EQ(b[i].m_iSize, i == 0 ? 8 : 0);
    }
    EXPECT_EQ(b[3].m_iSize, 0);
    EXPECT_EQ(b[3].m_iType, 0);
    EXPECT_EQ(b[3].m_CText, "");
}

TEST(Message, FieldLimitIs255Characters)
{
    const std::string longest(255, 'a');
    const auto read = ReadAll("258;3;" + longest + ";");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_CText, longest);

    try {
        ReadAll("259;3;" + longest + "b;");
        FAIL() << "a 256-character field was accepted";
    } catch (CBKException& e) {
        EXPECT_EQ(std::string(e.GetMessage()),
                  "Buffer overflow at GetValue (.\\Data\\BKMessage:144)! val: " + longest);
    }
    // The size field has the same limit.
    EXPECT_THROW(ReadAll(std::string(256, '1') + ";1;x;"), CBKException);
}

TEST(Message, FieldsSpanningReadBlocksAndTheStreamEnd)
{
    // A connection delivers whatever has arrived: three bytes at a time here.
    const auto read = ReadAll("4;1;OK;12;3;abcdefgh;5;1;tail", 3);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].m_CText, "abcdefgh");
    // The stream ended inside the text: the field ends with the last byte.
    EXPECT_EQ(read[2].m_CText, "tail");
}

TEST(Message, ReaderTakesBlocksNotBytes)
{
    std::string script;
    for (int i = 0; i < 1000; ++i)
        script += "7;3;hello;";
    ChunkedInput input(script, 1 << 20);
    CBKMessageReader reader(input);
    CBKMessage message;
    int count = 0;
    while (!reader.AtEnd()) {
        message.Read(reader);
        ++count;
    }
    EXPECT_EQ(count, 1000);
    EXPECT_LE(input.m_iReadCalls, static_cast<int>(script.size() / 4096) + 2);
}

TEST(Message, SerializableReadAndWriteUseTheTextForm)
{
    ChunkedInput input("4;1;OK;rest", 1 << 20);
    CBKMessage message;
    message.Deserialize(&input, nullptr);
    EXPECT_EQ(message.GetType(), 1);
    EXPECT_STREQ(message.GetMsg().c_str(), "OK");
    // Byte by byte: nothing past the message was taken.
    char rest[8] = {};
    EXPECT_EQ(input.Read(rest, 8), 4);
    StringOutput out;
    message.Serialize(&out, nullptr);
    EXPECT_EQ(out.m_CText, "4;1;OK;");
}
