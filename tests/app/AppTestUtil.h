#pragma once

#include <string>

#include "io/BKStream.h"

namespace AppTest {

// Collects what is written, for checking report lines.
class CStringStream : public Brakko::IO::CBKOStream<char> {
public:
    CStringStream() { m_bOpen = true; }
    int Write(const char* buffer, int length) override
    {
        m_sText.append(buffer, static_cast<size_t>(length));
        m_iWriteCount += length;
        return length;
    }
    void Close() override {}
    std::string m_sText;
};

}  // namespace AppTest
