/*
 * Tests the CBKLog singleton's info, debug and error logs. Each log is opened on first use by a
 * per-log factory and framed by start and end lines stamped through a replaceable time source.
 * CBKLog::Write writes text and values to it. The LogTest fixture closes every log and clears the
 * factories and the clock before and after each test, because the singleton keeps that state
 * between tests. With no factory set, the error log appends to Error.log while debug output is
 * dropped and no file appears. A failing factory throws at first use and is tried again later, and
 * a failing error log does not recurse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Data/BKObject.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "TestSupport.h"

using Brakko::Common::BKLogTime;
using Brakko::Common::CBKLog;
using FoundationTest::CaptureStream;

namespace {

// Also checks that FormatTimeStamp returns the length of the text it wrote.
std::string Stamp(const BKLogTime& time)
{
    char text[64];
    int length = CBKLog::FormatTimeStamp(time, text, sizeof(text));
    EXPECT_EQ(static_cast<size_t>(length), std::string(text).size());
    return text;
}

std::string ReadFile(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every test leaves the logs closed with their default factories and clock.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        CBKLog& log = CBKLog::Instance();
        for (CBKLog::ELog which : {CBKLog::eInfo, CBKLog::eDebug, CBKLog::eError}) {
            log.Close(which);
            // A null factory and a null time source put back the defaults the other tests expect.
            log.SetFactory(which, nullptr);
        }
        log.SetTimeSource(nullptr);
    }
};

}  // namespace

TEST(LogTimeStamp, UnpaddedTwelveHourClock)
{
    EXPECT_EQ(Stamp({2026, 4, 3, 9, 5, 9}), "4/3/2026 9:5:9 AM");
    EXPECT_EQ(Stamp({2026, 12, 31, 12, 5, 9}), "12/31/2026 0:5:9 PM");  // noon shows hour 0
    EXPECT_EQ(Stamp({2026, 1, 1, 0, 0, 0}), "1/1/2026 0:0:0 AM");
    EXPECT_EQ(Stamp({2026, 7, 14, 23, 59, 58}), "7/14/2026 11:59:58 PM");

    char small[8];
    CBKLog::FormatTimeStamp({2026, 4, 3, 9, 5, 9}, small, sizeof(small));
    // An 8-byte buffer takes seven characters and the terminator.
    EXPECT_STREQ(small, "4/3/202");  // cut, never overrun
}

TEST_F(LogTest, FramingLinesAroundWhatWritersWrite)
{
    std::string text;
    CBKLog& log = CBKLog::Instance();
    log.SetFactory(CBKLog::eInfo, [&text] { return CBKLog::StreamPtr(new CaptureStream(&text)); });
    int clockCalls = 0;
    // The first clock call stamps the start line at 9:05:09 AM. Later calls return 12:05:09, which
    // the end line shows as 0:5:9 PM.
    log.SetTimeSource([&clockCalls] {
        return ++clockCalls == 1 ? BKLogTime{2026, 4, 3, 9, 5, 9} : BKLogTime{2026, 4, 3, 12, 5, 9};
    });

    // The info log opens only on the first InfoLog() call, which also writes the start line.
    EXPECT_FALSE(log.IsOpened(CBKLog::eInfo));
    CBKLog::Write(log.InfoLog(), "first\r\n");
    // An empty string adds nothing. The values after it are written with no separators: 1.5, true,
    // -7, 4000000000 and then 42 from the typed object.
    CBKLog::Write(log.InfoLog(), "");
    CBKLog::Write(log.InfoLog(), 1.5f);
    CBKLog::Write(log.InfoLog(), true);
    CBKLog::Write(log.InfoLog(), -7);
    CBKLog::Write(log.InfoLog(), 4000000000u);
    Brakko::Data::CBKObject<int, int> value(42);
    CBKLog::Write(log.InfoLog(), &value);
    EXPECT_TRUE(log.IsOpened(CBKLog::eInfo));
    log.CloseInfoLog();
    log.CloseInfoLog();  // closing twice writes one end line

    EXPECT_EQ(text,
              "*** Starting log at 4/3/2026 9:5:9 AM***\r\n"
              "first\r\n"
              "1.5true-7400000000042"
              "*** End of log at 4/3/2026 0:5:9 PM***\r\n\r\n");
}

TEST_F(LogTest, FileLogsAppendAndUnusedLogsLeaveNoFile)
{
    namespace fs = std::filesystem;
    fs::remove("Error.log");
    fs::remove("Info.log");
    fs::remove("Debug.log");
    CBKLog& log = CBKLog::Instance();
    log.SetTimeSource([] { return BKLogTime{2026, 4, 3, 9, 5, 9}; });

    // Each run opens, writes and closes the error log again, and reopening appends, so Error.log
    // holds the framed block twice.
    for (int run = 0; run < 2; ++run) {
        CBKLog::Write(log.ErrorLog(), "broken\r\n");
        CBKLog::Write(log.DebugLog(), "discarded without a debug factory\r\n");
        log.CloseErrorLog();
        log.CloseDebugLog();
    }
    const std::string oneRun =
        "*** Starting log at 4/3/2026 9:5:9 AM***\r\n"
        "broken\r\n"
        "*** End of log at 4/3/2026 9:5:9 AM***\r\n\r\n";
    EXPECT_EQ(ReadFile("Error.log"), oneRun + oneRun);
    EXPECT_FALSE(fs::exists("Info.log"));
    EXPECT_FALSE(fs::exists("Debug.log"));

    // With OpenFileLog as its factory, the debug log writes to Debug.log.
    log.SetFactory(CBKLog::eDebug, [] { return CBKLog::OpenFileLog("Debug.log"); });
    CBKLog::Write(log.DebugLog(), "kept\r\n");
    log.CloseDebugLog();
    EXPECT_NE(ReadFile("Debug.log").find("kept\r\n"), std::string::npos);
}

TEST_F(LogTest, FactoryFailureSurfacesAtFirstUseAndIsRetried)
{
    CBKLog& log = CBKLog::Instance();
    log.SetFactory(CBKLog::eInfo, [] { return CBKLog::OpenFileLog("no-such-directory/Info.log"); });
    // The factory's failure comes out of InfoLog() and the log stays closed, so the next call runs
    // a factory again.
    EXPECT_ANY_THROW(log.InfoLog());
    EXPECT_FALSE(log.IsOpened(CBKLog::eInfo));

    std::string text;
    log.SetFactory(CBKLog::eInfo, [&text] { return CBKLog::StreamPtr(new CaptureStream(&text)); });
    CBKLog::Write(log.InfoLog(), "second try\r\n");
    log.CloseInfoLog();  // before `text` goes away
    EXPECT_NE(text.find("second try"), std::string::npos);
}

TEST_F(LogTest, FailingErrorLogDoesNotLoopOnTheExceptionsItRaises)
{
    // Opening the error log fails with an exception whose own message wants
    // the error log: both messages must end up on standard error instead.
    CBKLog& log = CBKLog::Instance();
    log.SetFactory(CBKLog::eError, [] { return CBKLog::OpenFileLog("no-such-directory/Error.log"); });
    // The exception's message goes to the error log, whose factory throws. The test expects the
    // text on standard error and the error log still closed.
    testing::internal::CaptureStderr();
    { Brakko::Data::Exceptions::CBKException lost("nowhere to go"); }
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("nowhere to go"), std::string::npos);
    EXPECT_FALSE(log.IsOpened(CBKLog::eError));
}
