/*
 * Serializes CBKSerializable objects through contexts made by name from the CBKContextManager
 * singleton. The text context writes each field as text plus ';' in case-insensitive field-name
 * order. The binary context writes little-endian bytes for int, short, float and double, and the
 * compression context starts with no handlers. Write and Read make a fresh context for each call,
 * feeding a StringStream that collects output or a Reader over an in-memory buffer. Failures
 * surface as CBKException messages compared whole, while a global test environment sends the error
 * log to a null stream before any test runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Data/Serialization/BKContextManager.h"
#include "Data/Serialization/BKSerializable.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"

using namespace Brakko::Data::Serialization;
using Brakko::Common::CBKLog;
using Brakko::Common::CBKSmartPtr;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Exceptions log their messages when they die; these tests throw on purpose,
// so the error log goes nowhere instead of into the working directory.
class QuietErrorLog : public ::testing::Environment {
public:
    // Runs once before the first test. The factory builds a new null stream each time the error
    // log asks for one.
    void SetUp() override
    {
        CBKLog::Instance().SetFactory(CBKLog::eError,
                                      [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
    }
};
// gtest takes ownership of the environment. Keeping the result in a namespace-scope constant makes
// the registration happen during static initialisation, before the tests start.
[[maybe_unused]] ::testing::Environment* const g_quiet = ::testing::AddGlobalTestEnvironment(new QuietErrorLog);

// The base's open flag is set directly, since nothing else opens this stream.
class StringStream : public Brakko::IO::CBKOStream<char> {
public:
    StringStream() { m_bOpen = true; }
    // Appends the bytes and reports all of them written; a zero or negative length appends
    // nothing.
    int Write(const char* buffer, int length) override
    {
        if (length > 0)
            text.append(buffer, static_cast<size_t>(length));
        return length;
    }
    void Close() override {}
    std::string text;
};

class Reader {
public:
    // m_data is declared before m_stream, so it is built first and the stream can point at its
    // buffer. Reordering the members would aim the stream at a string not yet constructed.
    explicit Reader(std::string data)
        : m_data(std::move(data)), m_stream(m_data.data(), static_cast<int>(m_data.size()))
    {
    }
    Brakko::IO::IBKIStream<char>* Stream() { return &m_stream; }
    // Drains the stream one character at a time until Read stops returning 1, so it shows exactly
    // what deserialisation left unread.
    std::string Rest()
    {
        std::string rest;
        char c;
        while (m_stream.Read(&c, 1) == 1)
            rest += c;
        return rest;
    }

private:
    std::string m_data;
    Brakko::IO::CBKIMStream<char> m_stream;
};

// An unknown name fails the expectation but still returns the null pointer, so the caller then
// passes a null context.
CBKSmartPtr<CBKSerializationContext> Context(const char* name)
{
    CBKSmartPtr<CBKSerializationContext> context = CBKContextManager::Instance().CreateContext(name);
    EXPECT_FALSE(context.IsNull()) << name;
    return context;
}

template <class Object>
std::string Write(Object& object, const char* contextName)
{
    StringStream out;
    object.Serialize(&out, Context(contextName).Get());
    return out.text;
}

template <class Object>
void Read(Object& object, const char* contextName, const std::string& data)
{
    Reader in(data);
    object.Deserialize(in.Stream(), Context(contextName).Get());
}

// Only CBKException is caught; other exceptions propagate. When nothing is thrown, a sentinel text
// is returned so message comparisons fail visibly.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CBKException& error) {
        return error.GetMessage();
    }
    return "<no exception>";
}

// Its defaults write as "42;abc;" because a sorts before b. Several tests read into it and check a
// and b.
struct IntAndString : CBKSerializable {
    int a = 42;
    CBKString b = "abc";
    IntAndString()
    {
        AddField("b", &b);  // added first, written second: fields go by name
        AddField("a", &a);
    }
};

// Each integer field starts at an end of its range. The two-digit name prefixes make name order
// equal the order of AddField calls.
struct AllTypes : CBKSerializable {
    signed char c = -128;
    short s = -32768;
    int i = -2147483647 - 1;
    std::int64_t i64 = INT64_MIN;
    unsigned char uc = 255;
    unsigned short us = 65535;
    unsigned int ui = 4294967295u;
    std::uint64_t u64 = 9223372036854775807ull;
    float f = 3.0f;
    double d = 0.1;
    CBKString text = "with spaces, commas";
    AllTypes()
    {
        AddField("01c", &c);
        AddField("02s", &s);
        AddField("03i", &i);
        AddField("04i64", &i64);
        AddField("05uc", &uc);
        AddField("06us", &us);
        AddField("07ui", &ui);
        AddField("08u64", &u64);
        AddField("09f", &f);
        AddField("10d", &d);
        AddField("11text", &text);
    }
};

}  // namespace

TEST(TextContext, WritesValuesInNameOrderSeparatedBySemicolons)
{
    IntAndString object;
    EXPECT_EQ(Write(object, "text"), "42;abc;");

    AllTypes all;
    // A whole-valued float prints with a trailing point and no zero, as "3.".
    EXPECT_EQ(Write(all, "text"),
              "-128;-32768;-2147483648;-9223372036854775808;255;65535;4294967295;9223372036854775807;3.;0.1;"
              "with spaces, commas;");

    // Case-insensitive name order, whatever order the fields were added in.
    struct Message : CBKSerializable {
        CBKString m_CMsg = "msg";
        int m_iSize = 3;
        unsigned char m_byType = 1;
        Message()
        {
            AddField("m_CMsg", &m_CMsg);
            AddField("m_iSize", &m_iSize);
            AddField("m_byType", &m_byType);
        }
    } message;
    // Case-insensitively m_byType < m_CMsg < m_iSize (b < c < i), hence "1;msg;3;". The upper-case
    // context name "TEXT" also resolves.
    EXPECT_EQ(Write(message, "TEXT"), "1;msg;3;");
}

TEST(TextContext, ReadsBackWhatItWrote)
{
    AllTypes written;
    written.c = 17;
    written.i64 = 1234567890123ll;
    written.f = 0.25f;
    written.d = -1.5e-7;
    written.text = "back again";
    std::string data = Write(written, "text");

    // Every field is zeroed first, so each value checked below must have come from the stream.
    AllTypes read;
    read.c = 0;
    read.s = read.i = 0;
    read.i64 = 0;
    read.uc = 0;
    read.us = 0;
    read.ui = 0;
    read.u64 = 0;
    read.f = 0;
    read.d = 0;
    read.text = "";
    Read(read, "text", data);
    EXPECT_EQ(read.c, 17);
    EXPECT_EQ(read.s, -32768);
    EXPECT_EQ(read.i, written.i);
    EXPECT_EQ(read.i64, 1234567890123ll);
    EXPECT_EQ(read.uc, 255);
    EXPECT_EQ(read.us, 65535);
    EXPECT_EQ(read.ui, 4294967295u);
    EXPECT_EQ(read.u64, 9223372036854775807ull);
    EXPECT_EQ(read.f, 0.25f);
    EXPECT_DOUBLE_EQ(read.d, -1.5e-7);
    EXPECT_STREQ(read.text.c_str(), "back again");
}

// Narrow and out-of-range text. "300" into unsigned char gives 44 (300 - 256), "-1" wraps to each
// unsigned maximum, and "abc" yields 0. The overlong number yields 255, 4294967295,
// 9223372036854775807 and 2147483647 in the four fields.
TEST(TextContext, ParsesNarrowAndOutOfRangeText)
{
    struct Case {
        const char* text;
        unsigned char uc;
        unsigned int ui;
        std::uint64_t u64;
        int i;
    };
    const Case cases[] = {
        {"300", 44, 300u, 300ull, 300},
        {"-1", 255, 4294967295u, static_cast<std::uint64_t>(-1ll), -1},
        {"abc", 0, 0u, 0ull, 0},
        {"99999999999999999999", 255, 4294967295u, 9223372036854775807ull, 2147483647},
    };
    for (const Case& c : cases) {
        struct One : CBKSerializable {
            unsigned char uc = 9;
            unsigned int ui = 9;
            std::uint64_t u64 = 9;
            int i = 9;
            One()
            {
                AddField("1", &uc);
                AddField("2", &ui);
                AddField("3", &u64);
                AddField("4", &i);
            }
        } one;
        std::string value = std::string(c.text) + ";";
        // Fields named "1" to "4" are read in that order (uc, ui, u64, i), so the same value
        // repeated four times reaches each of them.
        Read(one, "text", value + value + value + value);
        EXPECT_EQ(one.uc, c.uc) << c.text;
        EXPECT_EQ(one.ui, c.ui) << c.text;
        EXPECT_EQ(one.u64, c.u64) << c.text;
        EXPECT_EQ(one.i, c.i) << c.text;
    }
}

TEST(TextContext, ValueLimitsAndUnsupportedTypes)
{
    IntAndString object;
    std::string longValue(300, 'x');
    // A 300-character value without ';' overflows the value buffer, and the message quotes its
    // first 256 characters.
    EXPECT_EQ(MessageOf([&] { Read(object, "text", longValue); }),
              "Buffer overflow at GetValue (.\\Data\\Serialization\\BKContextHandlers:90)! val: " + std::string(256, 'x'));

    // 255 characters still fit; the stream ending without ";" keeps what came.
    Read(object, "text", "7;" + std::string(255, 'y') + ";");
    EXPECT_EQ(object.a, 7);
    EXPECT_EQ(std::string(object.b.c_str()), std::string(255, 'y'));
    // The stream ends before a ';', and b still takes "tail".
    Read(object, "text", "8;tail");
    EXPECT_STREQ(object.b.c_str(), "tail");

    // long double is written like a double but cannot be read.
    struct Long : CBKSerializable {
        long double value = 2.0L;
        Long() { AddField("v", &value); }
    } wide;
    // long double has a write handler in the text context, printing 2.0L as "2." like a double,
    // but no read handler.
    EXPECT_EQ(Write(wide, "text"), "2.;");
    Reader in("2.;rest");
    EXPECT_EQ(MessageOf([&] { wide.Deserialize(in.Stream(), Context("text").Get()); }),
              "BKFromString failed. Type is not supported!");
    EXPECT_EQ(in.Rest(), "rest");  // the value was consumed

    // A ";" inside a text would cut it short and shift every later field.
    object.b = "a;b";
    EXPECT_EQ(MessageOf([&] { Write(object, "text"); }),
              "Could not serialize object b of type class Brakko::Data::CBKString const *: the text contains ';'");
}

TEST(BinaryContext, LittleEndianBytesOfTheFourTypes)
{
    struct Numbers : CBKSerializable {
        int i = 42;
        short s = -2;
        float f = 1.0f;
        double d = -2.0;
        Numbers()
        {
            AddField("i", &i);
            AddField("s", &s);
            AddField("f", &f);
            AddField("d", &d);
        }
    } numbers;
    // Fields go in name order d, f, i, s: 8 + 4 + 4 + 2 = 18 bytes, with no separators.
    const std::string bytes = Write(numbers, "binary");
    EXPECT_EQ(bytes, std::string("\x00\x00\x00\x00\x00\x00\x00\xC0"  // d
                                 "\x00\x00\x80\x3F"                  // f
                                 "\x2A\x00\x00\x00"                  // i
                                 "\xFE\xFF",                         // s
                                 18));

    Numbers read;
    read.i = read.s = 0;
    read.f = 0;
    read.d = 0;
    Read(read, "binary", bytes);
    EXPECT_EQ(read.i, 42);
    EXPECT_EQ(read.s, -2);
    EXPECT_EQ(read.f, 1.0f);
    EXPECT_EQ(read.d, -2.0);

    // With only 10 bytes, d takes 8 and f needs 4 with just 2 left, so the error names f.
    EXPECT_EQ(MessageOf([&] { Read(read, "binary", bytes.substr(0, 10)); }),
              "Could not deserialize object f of type float const *: the stream ended");
}

TEST(BinaryContext, TypesWithoutHandlerAreRefused)
{
    IntAndString object;
    // The binary context has no CBKString handler. The message names the field and the type key
    // that found no handler.
    EXPECT_EQ(MessageOf([&] { Write(object, "binary"); }),
              "Could not serialize object b of type class Brakko::Data::CBKString const *");
    // Name order puts a before b, so the 8 zero bytes give a its 4 bytes and the failure comes at
    // b.
    EXPECT_EQ(MessageOf([&] { Read(object, "binary", std::string(8, '\0')); }),
              "Could not deserialize object b of type class Brakko::Data::CBKString const *");
    // The compression context registers no handlers at all.
    EXPECT_EQ(MessageOf([&] { Write(object, "compression"); }),
              "Could not serialize object a of type int const *");
}

// A field holding a CBKSerializable pointer writes the pointed-to object inline through the same
// context, with no extra separator. This gives "1;42;abc;3;", and reading consumes the same
// layout.
TEST(SerializationContext, NestedObjectsGoThroughTheSameContext)
{
    struct Outer : CBKSerializable {
        int first = 1;
        IntAndString inner;
        CBKSerializable* innerPointer = &inner;
        int last = 3;
        Outer()
        {
            AddField("a-first", &first);
            AddField("b-inner", &innerPointer);
            AddField("c-last", &last);
        }
    } outer;
    EXPECT_EQ(Write(outer, "text"), "1;42;abc;3;");

    Read(outer, "text", "5;6;def;7;");
    EXPECT_EQ(outer.first, 5);
    EXPECT_EQ(outer.inner.a, 6);
    EXPECT_STREQ(outer.inner.b.c_str(), "def");
    EXPECT_EQ(outer.last, 7);
}

// Names are matched case-insensitively, but GetName returns the name as passed. A new context
// reports version -1 and options 0.
TEST(ContextManager, CreatesNamedContextsWithTheirHandlers)
{
    CBKContextManager& manager = CBKContextManager::Instance();
    EXPECT_TRUE(manager.CreateContext("unknown").IsNull());
    for (const char* name : {"text", "Binary", "COMPRESSION"}) {
        CBKSmartPtr<CBKSerializationContext> context = manager.CreateContext(name);
        ASSERT_FALSE(context.IsNull());
        EXPECT_TRUE(context->GetName() == name);
        EXPECT_EQ(context->GetVersion(), -1);
        EXPECT_EQ(context->GetOptions(), 0);
    }
    // Handlers are keyed by the type's text such as "long double const *". A context fetched from
    // the manager carries the handlers registered for its name.
    EXPECT_TRUE(manager.CreateContext("text")->HasWriteHandler("long double const *"));
    EXPECT_FALSE(manager.CreateContext("binary")->HasWriteHandler("long double const *"));
    EXPECT_FALSE(manager.CreateContext("compression")->HasReadHandler("int const *"));

    // A context made by name alone has no handlers.
    CBKSerializationContext bare("text");
    EXPECT_FALSE(bare.HasWriteHandler("int const *"));

    // A handler registered later for the same key wins in new contexts.
    manager.Register("compression", "float const *",
                     [](const CBKSerializationSchema::_sObjInfo&, Brakko::IO::IBKOStream<char>* out) {
                         out->Write("I", 1);
                     },
                     nullptr);
    // Both registrations use the same context and key, and the later one is used, so the output is
    // "J". The registration stays in the singleton for the rest of the process.
    manager.Register("compression", "float const *",
                     [](const CBKSerializationSchema::_sObjInfo&, Brakko::IO::IBKOStream<char>* out) {
                         out->Write("J", 1);
                     },
                     nullptr);
    struct OnlyFloat : CBKSerializable {
        float value = 0;
        OnlyFloat() { AddField("v", &value); }
    } onlyFloat;
    EXPECT_EQ(Write(onlyFloat, "compression"), "J");
}

// Field names compare case-insensitively, so "value" replaces "Value". The schema keeps one field,
// pointing at second, and writes "2;".
TEST(SerializationSchema, SameNameReplacesTheField)
{
    struct Twice : CBKSerializable {
        int first = 1;
        int second = 2;
        Twice()
        {
            AddField("Value", &first);
            AddField("value", &second);
        }
    } twice;
    EXPECT_EQ(twice.GetSchema().GetSize(), 1u);
    EXPECT_EQ(Write(twice, "text"), "2;");
}
