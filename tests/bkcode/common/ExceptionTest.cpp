/*
 * Tests the exception types: default and custom messages and type names, the file-not-found and
 * structured-exception messages built from their parts, and the bad-cast type whose what() text is
 * separate from its own message. Through ErrorLogCapture, it also checks that a message reaches
 * the error log once, after the exception and every copy sharing its message are gone, however
 * often it is copied or rethrown. Finally it checks that BKGetLastErrorString turns errno into
 * text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "TestSupport.h"

using namespace Brakko::Data::Exceptions;
using Brakko::Data::CBKBad_Any_Cast;
using Brakko::Data::CBKString;
using FoundationTest::ErrorLogCapture;

namespace {

// Matches may overlap, because each new search starts one character after the previous hit.
size_t Occurrences(const std::string& text, const std::string& pattern)
{
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(Exception, MessagesAndTypeNames)
{
    CBKException plain;
    EXPECT_STREQ(plain.GetMessage(), "An exception of type 'Generic BK-Exception' has been thrown!");
    EXPECT_STREQ(plain.GetTypeName(), "Generic BK-Exception");

    CBKException typed(CBKString("typed"), "custom type");
    EXPECT_STREQ(typed.GetMessage(), "typed");
    EXPECT_STREQ(typed.GetTypeName(), "custom type");

    CBKFileNotFoundException missing(CBKString("Could not open"), CBKString("a\\b.txt"));
    // The message is the given text, a space, then the file name in quotes after "Filename:".
    EXPECT_STREQ(missing.GetMessage(), "Could not open Filename: 'a\\b.txt'");
    EXPECT_STREQ(missing.GetTypeName(), "file not found exception");
    EXPECT_STREQ(missing.GetFileName().c_str(), "a\\b.txt");

    CBKBad_Any_Cast badCast;
    EXPECT_STREQ(badCast.what(), "Brakko::Data::CBKBad_Any_Cast: failed conversion using Brakko::Data::any_cast");
    EXPECT_STREQ(badCast.GetMessage(), "An exception of type 'Generic BK-Exception' has been thrown!");
}

TEST(Exception, StructuredExceptionNamesItsCode)
{
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0xC0000094u, "integer divide by zero"}, {0xC0000005u, "access violation"},
        {0xC000001Du, "illegal instruction"},    {0xC000008Eu, "flt divide by zero"},
        {0xC0000095u, "int overflow"},           {0xC00000FDu, "stack overflow"},
        {0x80000002u, "datatype misalignment"},  {0x12345678u, "<unkown>"},
    };
    // The code is streamed in hex into any failure output, so a mismatch names its case.
    for (const Case& c : cases)
        EXPECT_STREQ(CBKStructuredException::GetCodeName(c.code), c.name) << std::hex << c.code;

    // The address comes first and the code second. Both appear in the message in lower-case hex,
    // with the code's name between them.
    CBKStructuredException fault(0x401a2bu, 0xC0000094u);
    EXPECT_STREQ(fault.GetMessage(),
                 "A Win32 structured exception has occurred at address 0x401a2b: 'integer divide by zero' (0xc0000094)");
    EXPECT_STREQ(fault.GetTypeName(), "Generic BK-Exception");
    EXPECT_EQ(fault.GetCode(), 0xC0000094u);
}

TEST(Exception, ThrownAndCaughtMessageReachesErrorLogOnce)
{
    std::string log;
    {
        ErrorLogCapture capture(&log);
        try {
            throw CBKException("thrown once");
        } catch (const CBKException& caught) {
            // The text is written only once the catch block ends and the thrown object is
            // destroyed.
            EXPECT_EQ(log, "");  // still alive: nothing written yet
        }
        EXPECT_EQ(log, "thrown once\r\n");

        // Caught by value, copied around and rethrown: still one line.
        try {
            try {
                throw CBKFileNotFoundException(CBKString("gone"), CBKString("x.txt"));
            } catch (const CBKException& caught) {
                CBKException copy = caught;
                CBKException another = copy;
                throw another;
            }
        } catch (...) {
        }
        EXPECT_EQ(Occurrences(log, "gone Filename: 'x.txt'"), 1u);

        // A message assigned from another exception is shared by the copies too.
        {
            CBKException target("before");
            CBKException copy = target;
            target.Assign(CBKException("after"));
            // The copy reads the newly assigned text too, which shows that target and copy share
            // one message after Assign.
            EXPECT_STREQ(copy.GetMessage(), "after");
        }
        EXPECT_EQ(Occurrences(log, "after\r\n"), 2u);  // the source and the shared target
        EXPECT_EQ(Occurrences(log, "before"), 0u);
    }
    // An empty message writes nothing.
    std::string quiet;
    {
        ErrorLogCapture capture(&quiet);
        { CBKException empty(""); }
    }
    // quiet must begin with the end-of-log line and hold no blank line before it, so the empty
    // exception added nothing.
    EXPECT_EQ(quiet.find("\r\n\r\n*** End"), std::string::npos);
    EXPECT_EQ(quiet.rfind("*** End of log at ", 0), 0u);
}

TEST(Exception, LastErrorString)
{
    errno = ENOENT;
    EXPECT_STREQ(BKGetLastErrorString(), "No such file or directory");
    errno = 987654;  // no text for this code
    EXPECT_STREQ(BKGetLastErrorString(), "FATAL: BKGetLastErrorString() itself failed!");
}
