#include "net/BKServerSocketStream.h"

#include "bkcode/common/BKException.h"

namespace Brakko::Net {

CBKIOServerSocketStream::CBKIOServerSocketStream(int port, const CBKString& host) : m_CServer(port, host)
{
    m_bOpen = true;
}

CBKIOServerSocketStream::~CBKIOServerSocketStream() = default;

void CBKIOServerSocketStream::Open(const CBKString&)
{
    throw new Brakko::Data::Exceptions::CBKException("Open is not supported on CBKIOServerSocketStream");
}

int CBKIOServerSocketStream::Read(char* buffer, int length)
{
    if (buffer == nullptr || length <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_CReadLock);
    const int count = m_CServer.Receive(buffer, length);
    if (count <= 0) {
        m_bEOF = true;
        return 0;
    }
    m_iReadCount += count;
    return count;
}

int CBKIOServerSocketStream::Write(const char* data, int length)
{
    if (data == nullptr || length <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_CWriteLock);
    const int count = m_CServer.Send(data, length);
    m_iWriteCount += count;
    return count;
}

void CBKIOServerSocketStream::Close()
{
    m_CServer.Close();
    m_bOpen = false;
}

}  // namespace Brakko::Net
