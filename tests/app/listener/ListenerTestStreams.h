// Small streams for the listener tests.
#pragma once

#include <string>

#include "io/BKStream.h"

namespace ListenerTest {

// Hands out at most `chunk` bytes per read, like a connection does.
class ChunkedInput : public Brakko::IO::CBKIStream<char> {
public:
    // The stream starts open, so reads work without a call to Open, which does nothing here.
    ChunkedInput(std::string bytes, int chunk) : m_CBytes(std::move(bytes)), m_iChunk(chunk) { m_bOpen = true; }
    void Open(const Brakko::Data::CBKString&) override {}
    void Close() override { m_bOpen = false; }
    // Returns the smallest of the bytes left, `length` and `chunk`. With 10 left, a length of 8
    // and a chunk of 3, it returns 3. A count of zero or less sets m_bEOF and returns 0; that also
    // happens on every call when `chunk` is zero or less.
    int Read(char* buffer, int length) override
    {
        ++m_iReadCalls;
        int count = static_cast<int>(m_CBytes.size() - m_iPosition);
        count = std::min(count, std::min(length, m_iChunk));
        if (count <= 0) {
            m_bEOF = true;
            return 0;
        }
        m_CBytes.copy(buffer, static_cast<size_t>(count), m_iPosition);
        m_iPosition += static_cast<size_t>(count);
        m_iReadCount += count;
        return count;
    }

    // Counts every call, including the last one that returns 0, so tests can bound how many blocks
    // a reader asked for.
    int m_iReadCalls = 0;

private:
    std::string m_CBytes;
    size_t m_iPosition = 0;
    int m_iChunk;
};

class StringOutput : public Brakko::IO::CBKOStream<char> {
public:
    StringOutput() { m_bOpen = true; }
    void Close() override { m_bOpen = false; }
    // Takes all `length` bytes and always reports them all as written.
    int Write(const char* buffer, int length) override
    {
        m_CText.append(buffer, static_cast<size_t>(length));
        m_iWriteCount += length;
        return length;
    }
    std::string m_CText;
};

}  // namespace ListenerTest
