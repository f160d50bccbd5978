/*
 * Formats assertion failures into text reports and routes each failure through one replaceable,
 * process-wide handler. BKAssertionFailed loads the current handler and calls it, and
 * BKSetAssertionHandler swaps it atomically, so either may run on any thread. The default handler
 * prints the report from BKFormatAssertionReport to standard error, then to the error log.
 */
#include "bkcode/common/BKAssert.h"

#include <atomic>
#include <cstdio>

#include "bkcode/common/BKLog.h"

namespace Brakko::Common {

namespace {

using Brakko::Data::CBKString;

void DefaultAssertionHandler(const CBKAssertionContext& context)
{
    // Standard error comes first, so the report still appears if the log throws.
    CBKString report = BKFormatAssertionReport(context);
    std::fputs(report.c_str(), stderr);
    try {
        CBKLog::Instance().ErrorLog().Write(report.c_str(), static_cast<int>(report.GetLength()));
    } catch (...) {
        // Already on standard error.
    }
}

std::atomic<BKAssertionHandler> g_handler{DefaultAssertionHandler};

}  // namespace

CBKAssertionContext::CBKAssertionContext(const char* expression, const char* message, const char* file, int line,
                                         const char* function)
    : m_CExpression(expression), m_CMessage(message), m_CFile(file), m_CFunction(function), m_iLine(line)
{
}

void CBKAssertionContext::AddValue(const char* name, const char* valueText)
{
    m_aValues.Add(SValue{CBKString(name), CBKString(valueText)});
}

BKAssertionHandler BKSetAssertionHandler(BKAssertionHandler handler)
{
    // Null maps to the default, so the stored handler is never null and BKAssertionFailed needs no
    // check.
    return g_handler.exchange(handler != nullptr ? handler : DefaultAssertionHandler);
}

void BKAssertionFailed(const CBKAssertionContext& context)
{
    g_handler.load()(context);
}

CBKString BKFormatAssertionReport(const CBKAssertionContext& context)
{
    char line[32];
    std::snprintf(line, sizeof(line), "%d", context.m_iLine);
    CBKString report("Assertion failed in ");
    report += context.m_CFile;
    report += ":";
    report += line;
    report += "(";
    report += context.m_CFunction;
    report += ")\r\nExpression: '";
    report += context.m_CExpression;
    report += "'\r\n";
    if (!context.m_CMessage.IsEmpty()) {
        report += "Message: '";
        report += context.m_CMessage;
        report += "'\r\n";
    }
    if (context.m_aValues.GetSize() > 0) {
        report += "Values:\r\n";
        for (size_t i = 0; i < context.m_aValues.GetSize(); ++i) {
            report += "\t";
            report += context.m_aValues[i].name;
            report += " = '";
            report += context.m_aValues[i].value;
            report += "'\r\n";
        }
    }
    return report;
}

}  // namespace Brakko::Common
