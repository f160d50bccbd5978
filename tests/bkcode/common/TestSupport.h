// Helpers shared by the foundation tests.
#pragma once

#include <string>

#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"

namespace FoundationTest {

// An output stream that appends everything written to a string.
class CaptureStream : public Brakko::IO::CBKOStream<char> {
public:
    explicit CaptureStream(std::string* sink) : m_pSink(sink) { m_bOpen = true; }
    int Write(const char* buffer, int length) override
    {
        if (length > 0)
            m_pSink->append(buffer, static_cast<size_t>(length));
        return length;
    }
    void Close() override {}

private:
    std::string* m_pSink;
};

// Points the error log at `sink` for the life of the object.
class ErrorLogCapture {
public:
    explicit ErrorLogCapture(std::string* sink)
    {
        using Brakko::Common::CBKLog;
        CBKLog& log = CBKLog::Instance();
        log.CloseErrorLog();
        log.SetFactory(CBKLog::eError, [sink] { return CBKLog::StreamPtr(new CaptureStream(sink)); });
        log.ErrorLog();   // opened now, so the start line is not mixed into what the test looks for
        sink->clear();
    }
    ~ErrorLogCapture()
    {
        using Brakko::Common::CBKLog;
        CBKLog::Instance().CloseErrorLog();
        CBKLog::Instance().SetFactory(CBKLog::eError, nullptr);
    }
};

}  // namespace FoundationTest
