/*
 * Keeps the process's three logs: Get opens each one lazily through its factory or DefaultFactory
 * and writes a start line through WriteFrame, and Close writes an end line and a blank line. The
 * SLog entries in m_aLogs are indexed by ELog and hold the factory, the owned stream and the
 * opened flag that Get and Close both test. A module-wide atomic flag records that the singleton
 * has been destroyed. The static Write overloads turn text, objects and numbers into raw
 * characters on any stream.
 */
#include "bkcode/common/BKLog.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Data/IObject.h"
#include "bkcode/common/BKFormat.h"

namespace Brakko::Common {

namespace {

// Set by the destructor and cleared by the constructor; IsShutDown reads it.
std::atomic<bool> g_logShutDown{false};

// Indexed by ELog, so the order must stay eError, eDebug, eInfo.
const char* const kFileNames[3] = {"Error.log", "Debug.log", "Info.log"};

void WriteText(CBKLog::OutputStream& out, const char* text, std::size_t length)
{
    // Zero-length writes are skipped, so a formatter's 0 result can be passed straight through.
    if (length > 0)
        out.Write(text, static_cast<int>(length));
}

}  // namespace

CBKLog::CBKLog()
{
    g_logShutDown = false;
}

CBKLog::~CBKLog()
{
    // Exceptions dying from here on must not reach for a dead log.
    g_logShutDown = true;
    // Info closes first and error last, so the error log stays open while the other two take their
    // end lines.
    for (ELog log : {eInfo, eDebug, eError}) {
        try {
            Close(log);
        } catch (...) {
            // A log that cannot take its end line at exit has nowhere to report it.
        }
    }
}

bool CBKLog::IsShutDown()
{
    return g_logShutDown;
}

bool CBKLog::Discards(const OutputStream& out)
{
    // True only for the null stream type itself; a factory's own discarding stream of another type
    // counts as live.
    return dynamic_cast<const Brakko::IO::CBKIONullStream<char>*>(&out) != nullptr;
}

CBKLog::OutputStream& CBKLog::Get(ELog log)
{
    SLog& entry = m_aLogs[log];
    if (!entry.opened) {
        StreamPtr stream = entry.factory ? entry.factory() : DefaultFactory(log);
        // An empty pointer from a factory still yields a stream, the null stream that Discards
        // recognises, so Get always returns a usable reference.
        if (stream.IsNull())
            stream = StreamPtr(new Brakko::IO::CBKIONullStream<char>());
        entry.stream = stream;
        // Set only after the factory has returned, so a throwing factory leaves the log closed and
        // the next Get tries again.
        entry.opened = true;
        WriteFrame(*entry.stream, "*** Starting log at ", false);
    }
    return *entry.stream;
}

void CBKLog::Close(ELog log)
{
    SLog& entry = m_aLogs[log];
    if (!entry.opened)
        return;
    // Cleared first: the copy below moves ownership out of entry.stream and leaves the entry
    // empty, and the copy deletes the stream even if the end line throws.
    entry.opened = false;
    StreamPtr stream = entry.stream;  // hands the stream over: released on return
    WriteFrame(*stream, "*** End of log at ", true);
}

void CBKLog::SetFactory(ELog log, Factory factory)
{
    m_aLogs[log].factory = std::move(factory);
}

void CBKLog::SetTimeSource(TimeSource source)
{
    m_timeSource = std::move(source);
}

void CBKLog::WriteFrame(OutputStream& out, const char* prefix, bool blankLine)
{
    char stamp[64];
    FormatTimeStamp(m_timeSource ? m_timeSource() : LocalTime(), stamp, sizeof(stamp));
    char line[128];
    // BKFormat counts the NUL in its result, hence length - 1 below; only the end line gets the
    // extra blank line.
    int length = BKFormat(line, sizeof(line), "%s%s***\r\n%s", prefix, stamp, blankLine ? "\r\n" : "");
    WriteText(out, line, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

CBKLog::StreamPtr CBKLog::OpenFileLog(const char* fileName)
{
    return StreamPtr(new Brakko::IO::CBKOFStream<char>(Brakko::Data::CBKString(fileName), Brakko::IO::BK_OPEN_ALWAYS));
}

CBKLog::StreamPtr CBKLog::DefaultFactory(ELog log)
{
    if (log == eDebug)
        return StreamPtr(new Brakko::IO::CBKIONullStream<char>());
    return OpenFileLog(kFileNames[log]);
}

int CBKLog::FormatTimeStamp(const BKLogTime& time, char* out, std::size_t size)
{
    // hour % 12 prints both midnight and noon as 0; hour 13, minute 5, second 9 gives "1:5:9 PM".
    int length = BKFormat(out, size, "%d/%d/%d %d:%d:%d %s", time.month, time.day, time.year, time.hour % 12,
                          time.minute, time.second, time.hour < 12 ? "AM" : "PM");
    return length > 0 ? length - 1 : 0;
}

BKLogTime CBKLog::LocalTime()
{
    // std::localtime shares one buffer; the lock keeps two callers apart.
    static std::mutex s_lock;
    std::lock_guard<std::mutex> guard(s_lock);
    std::time_t now = std::time(nullptr);
    BKLogTime result;
    // If localtime fails the result stays all zero and prints as "0/0/0 0:0:0 AM".
    if (const std::tm* local = std::localtime(&now)) {
        result.year = local->tm_year + 1900;
        result.month = local->tm_mon + 1;
        result.day = local->tm_mday;
        result.hour = local->tm_hour;
        result.minute = local->tm_min;
        result.second = local->tm_sec;
    }
    return result;
}

void CBKLog::Write(OutputStream& out, const char* text)
{
    if (text != nullptr)
        WriteText(out, text, std::strlen(text));
}

void CBKLog::Write(OutputStream& out, const Brakko::Data::IObject* object)
{
    if (object != nullptr)
        Write(out, object->ToString());
}

void CBKLog::Write(OutputStream& out, float value)
{
    char text[64];
    // BKFloatToText returns the bare length, unlike BKFormat, so nothing is subtracted.
    int length = BKFloatToText(value, text, sizeof(text));
    WriteText(out, text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void CBKLog::Write(OutputStream& out, bool value)
{
    Write(out, value ? "true" : "false");
}

void CBKLog::Write(OutputStream& out, int value)
{
    // Widening to 64 bits lets the int and unsigned overloads share the snprintf paths below.
    Write(out, static_cast<std::int64_t>(value));
}

void CBKLog::Write(OutputStream& out, unsigned int value)
{
    Write(out, static_cast<std::uint64_t>(value));
}

void CBKLog::Write(OutputStream& out, std::int64_t value)
{
    char text[32];
    int length = std::snprintf(text, sizeof(text), "%" PRId64, value);
    WriteText(out, text, static_cast<std::size_t>(length));
}

void CBKLog::Write(OutputStream& out, std::uint64_t value)
{
    char text[32];
    int length = std::snprintf(text, sizeof(text), "%" PRIu64, value);
    WriteText(out, text, static_cast<std::size_t>(length));
}

}  // namespace Brakko::Common
