// CBKLog: the three logs of the process (error, debug, info).
//
// Each log is an output stream made by a replaceable factory on first use and
// framed by a start line and, when closed, an end line, both with the local
// time. Writers add their own line breaks ("\r\n"). The logs have no lock.
#pragma once

#include <cstdint>
#include <functional>

#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKSmartPtr.h"
#include "io/BKStream.h"

namespace Brakko::Data {
class IObject;
}

namespace Brakko::Common {

// A local date and time as the log prints it.
struct BKLogTime {
    int year = 0;    // four digits
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;
};

class CBKLog : public CBKSingleton<CBKLog> {
public:
    using OutputStream = Brakko::IO::IBKOStream<char>;
    using StreamPtr = CBKSmartPtr<OutputStream>;
    using Factory = std::function<StreamPtr()>;
    using TimeSource = std::function<BKLogTime()>;

    enum ELog { eError = 0, eDebug = 1, eInfo = 2 };

    // The log's stream; the first call makes it with the factory and writes
    // the start line. A factory failure propagates (the log stays closed and
    // the next call tries again).
    OutputStream& ErrorLog() { return Get(eError); }
    OutputStream& DebugLog() { return Get(eDebug); }
    OutputStream& InfoLog() { return Get(eInfo); }
    OutputStream& Get(ELog log);

    // Writes the end line and releases the stream (nothing when not opened).
    void CloseErrorLog() { Close(eError); }
    void CloseDebugLog() { Close(eDebug); }
    void CloseInfoLog() { Close(eInfo); }
    void Close(ELog log);
    bool IsOpened(ELog log) const { return m_aLogs[log].opened; }

    // Replaces a log's factory for its next opening; an empty factory
    // restores the default.
    void SetFactory(ELog log, Factory factory);
    // Replaces the clock of the framing lines; an empty one restores the
    // local time.
    void SetTimeSource(TimeSource source);

    // The default factories: the file log opens its file in the current
    // directory, appending; the debug log discards everything.
    static StreamPtr OpenFileLog(const char* fileName);
    static StreamPtr DefaultFactory(ELog log);

    // "month/day/year hour12:minute:second AM|PM" without padding, hour 12
    // printed as 0. Returns the length (the text is cut to fit out).
    static int FormatTimeStamp(const BKLogTime& time, char* out, std::size_t size);
    static BKLogTime LocalTime();

    // Write helpers: nothing for a null or empty text; a null object writes
    // nothing either.
    static void Write(OutputStream& out, const char* text);
    static void Write(OutputStream& out, const Brakko::Data::IObject* object);
    static void Write(OutputStream& out, float value);
    static void Write(OutputStream& out, bool value);
    static void Write(OutputStream& out, int value);
    static void Write(OutputStream& out, unsigned int value);
    static void Write(OutputStream& out, std::int64_t value);
    static void Write(OutputStream& out, std::uint64_t value);

    // True once the singleton has been destroyed at exit (exceptions dying
    // then can no longer reach the error log).
    static bool IsShutDown();
    // True when what is written to out is thrown away (a log that is off, as
    // the debug log without -dbg): callers skip formatting costly listings.
    static bool Discards(const OutputStream& out);

    // Closes info, then debug, then error.
    ~CBKLog() override;

protected:
    CBKLog();
    friend class CBKSingleton<CBKLog>;

private:
    struct SLog {
        Factory factory;
        StreamPtr stream;
        bool opened = false;
    };

    void WriteFrame(OutputStream& out, const char* prefix, bool blankLine);

    SLog m_aLogs[3];
    TimeSource m_timeSource;
};

}  // namespace Brakko::Common
