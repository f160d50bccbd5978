// The machine description's lines and the timer's conversion.
#include "app/SystemReport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "AppTestUtil.h"
#include "bkcode/common/BKTimer.h"

namespace AppTest {
namespace {

using namespace Brakko::Time;

TEST(SystemReport, LinesInOrderWithFlagsAsBoolText)
{
    SSystemSummary summary;
    // The OS text already ends in "\n", and the report adds "\r\n" after it, so the expected first
    // line ends in "\n\r\n".
    summary.m_COperatingSystem = "Some Linux 1.0\n";
    std::strcpy(summary.m_CProcessor.m_szVendor, "Generic_x86");
    // 2999999999 Hz is reported as 2999MHZ, so the megahertz figure is cut off, not rounded to
    // 3000.
    summary.m_CProcessor.m_iClockFrequency = 2999999999;
    summary.m_CProcessor.m_bSSE2 = true;
    summary.m_CProcessor.m_bRDTSC = true;
    summary.m_uTotalPhysMB = 2048;
    summary.m_uAvailPhysMB = 2;
    CStringStream out;
    WriteSystemReport(out, summary);
    // Only SSE2 and RDTSC were set, so every other flag prints "false". The lines always come in
    // this fixed order, each ending in "\r\n".
    EXPECT_EQ(out.m_sText,
              "Some Linux 1.0\n\r\n"
              "Generic_x86 at 2999MHZ.\r\n"
              "Supports 3DNOW:\t\t\t\tfalse\r\n"
              "Supports 'CMOV' instr:\t\tfalse\r\n"
              "Supports Hyperthreading:\t\tfalse\r\n"
              "Support MMX:\t\t\t\t\tfalse\r\n"
              "Supports 'RDTSC' instr.\t\ttrue\r\n"
              "Supports SSE:\t\t\t\tfalse\r\n"
              "Supports SSE2:\t\t\t\ttrue\r\n"
              "Total physical memory:\t\t2048MB\r\n"
              "Available physical memory:\t2MB\r\n");
}

TEST(SystemReport, MissingCountersReportZeroMegahertz)
{
    // Both a zero and a negative counter rate produce "0MHZ" in the report, and a tick count
    // converted at that rate gives 0 ms.
    for (long long frequency : {0LL, -1LL}) {
        SSystemSummary summary;
        std::strcpy(summary.m_CProcessor.m_szVendor, "Generic_x86");
        summary.m_CProcessor.m_iClockFrequency = frequency;
        CStringStream out;
        WriteSystemReport(out, summary);
        EXPECT_NE(out.m_sText.find("Generic_x86 at 0MHZ.\r\n"), std::string::npos) << frequency;
        EXPECT_EQ(CBKTimer::TicksToMilliseconds(123456, frequency), 0);
    }
}

TEST(SystemReport, MegabytesRoundUp)
{
    EXPECT_EQ(BytesToMegabytesRoundedUp(1048576), 1u);
    // 1.5 MiB (1572864 bytes) rounds up to 2. Any partial megabyte counts as a whole one, so 1
    // byte gives 1, while 0 bytes stays 0.
    EXPECT_EQ(BytesToMegabytesRoundedUp(1048576 + 524288), 2u);
    EXPECT_EQ(BytesToMegabytesRoundedUp(0), 0u);
    EXPECT_EQ(BytesToMegabytesRoundedUp(1), 1u);
}

TEST(SystemReport, ProbeOfThisMachine)
{
    const SProcessorInfo& info = GetProcessorInfo();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(std::strlen(info.m_szVendor), 12u);  // "Generic_x86" is 11: a real vendor here
#endif
    EXPECT_TRUE(info.m_bRDTSC);
    // The measured rate is a plausible clock (100 MHz to 10 GHz).
    EXPECT_GT(info.m_iClockFrequency, 100000000);
    // The probe must measure a real counter rate, not leave 0 or -1, which would fail the lower
    // bound.
    EXPECT_LT(info.m_iClockFrequency, 10000000000LL);
    const SSystemSummary& summary = GetSystemSummary();
    EXPECT_GT(summary.m_uTotalPhysMB, 0u);
    EXPECT_LE(summary.m_uAvailPhysMB, summary.m_uTotalPhysMB);
    // The OS text is copied into a std::string so that find can search it for "Linux".
    EXPECT_NE(std::string(summary.m_COperatingSystem.c_str()).find("Linux"), std::string::npos);
}

TEST(Timer, ConvertsTicksWithIntegerArithmetic)
{
    // At 3 GHz, 3,000,000 ticks are exactly 1 ms, while 2,999,999 ticks fall short and give 0. The
    // division therefore truncates.
    EXPECT_EQ(CBKTimer::TicksToMilliseconds(3000000, 3000000000LL), 1);
    EXPECT_EQ(CBKTimer::TicksToMilliseconds(2999999, 3000000000LL), 0);
    // 300,000,000,000 ticks at 3 GHz are 100 seconds, i.e. 100000 ms.
    EXPECT_EQ(CBKTimer::TicksToMilliseconds(3000000000LL * 100, 3000000000LL), 100000);
    CBKTimer timer;
    // A new timer starts with a 200 ms update interval and no frames counted, and the elapsed time
    // after Start is never negative.
    EXPECT_FLOAT_EQ(timer.m_fUpdateInterval, 200.0f);
    EXPECT_EQ(timer.m_iFrameCount, 0);
    timer.Start();
    EXPECT_GE(timer.GetElapsedMilliseconds(), 0);
}

}  // namespace
}  // namespace AppTest
