/*
 * Checks the assertion macros and the report they build. A recording handler replaces the current
 * one, so each failure is counted and its formatted report kept instead of handled the usual way.
 * The first test checks that whether the macros evaluate their conditions at all follows the
 * FENDREL_ASSERTS build switch. The second compares the exact report text built from a context.
 */
#include <gtest/gtest.h>

#include <string>

#include "bkcode/common/BKAssert.h"

using namespace Brakko::Common;

namespace {

int g_failures = 0;
std::string g_lastReport;

// Runs once for each failing site while installed. The report is copied into a std::string so it
// outlives the context.
void RecordingHandler(const CBKAssertionContext& context)
{
    ++g_failures;
    g_lastReport = BKFormatAssertionReport(context).c_str();
}

}  // namespace

TEST(Assert, SitesFollowTheBuildSwitch)
{
    // The previous handler is kept and put back at the end, so later tests run with whatever
    // handler was set before.
    BKAssertionHandler previous = BKSetAssertionHandler(RecordingHandler);
    g_failures = 0;
    int evaluations = 0;
    // The pre-increment shows whether each condition ran: with asserts on, evaluations reaches 3,
    // one per site.
    BK_ASSERT(++evaluations < 0);
    BK_ASSERT_MSG(++evaluations < 0, "never true");
    BK_ASSERT_VALUES(++evaluations < 0, "with values", .Value("evaluations", evaluations));
#if defined(FENDREL_ASSERTS)
    EXPECT_EQ(evaluations, 3);
    EXPECT_EQ(g_failures, 3);
    EXPECT_NE(g_lastReport.find("Expression: '++evaluations < 0'"), std::string::npos);
#else
    // Switched off: conditions are not even evaluated.
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(g_failures, 0);
#endif
    BKSetAssertionHandler(previous);
}

TEST(Assert, ReportNamesSiteMessageAndValues)
{
    CBKAssertionContext context("slot<GetInputSlotAmount()", "slot out of bounds", "..\\bkcode\\DemoSys\\BKModifier",
                                 120, "GetInputSlot");
    // Each Value call returns the context, so calls chain. The expected report shows the int -1 as
    // 4294967295 and the double as <N/A>.
    context.Value("slot", -1).Value("amount", 3u).Value("scale", 2.5);
    EXPECT_EQ(std::string(BKFormatAssertionReport(context).c_str()),
              "Assertion failed in ..\\bkcode\\DemoSys\\BKModifier:120(GetInputSlot)\r\n"
              "Expression: 'slot<GetInputSlotAmount()'\r\n"
              "Message: 'slot out of bounds'\r\n"
              "Values:\r\n"
              "\tslot = '4294967295'\r\n"
              "\tamount = '3'\r\n"
              "\tscale = '<N/A>'\r\n");

    CBKAssertionContext bare("x", "", "f.cpp", 1, "g");
    EXPECT_EQ(std::string(BKFormatAssertionReport(bare).c_str()), "Assertion failed in f.cpp:1(g)\r\nExpression: 'x'\r\n");
}
