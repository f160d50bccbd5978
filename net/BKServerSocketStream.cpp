/*
 * Presents a CBKServer as one read-write stream: reads block on the server under the read lock,
 * while writes are buffered under the write lock and tagged with the connection read last. The
 * buffer leaves on the next Read, Flush, CloseReadConnection or Close.
 */
#include "net/BKServerSocketStream.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::Net {

using Brakko::Common::CBKLog;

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
    // The reader has used up what arrived: answer it before waiting.
    Flush();
    std::lock_guard<std::mutex> guard(m_CReadLock);
    std::uint64_t connection = 0;
    const int count = m_CServer.Receive(buffer, length, &connection);
    if (count <= 0) {
        m_bEOF = true;
        return 0;
    }
    // Writes from here on are tagged with this connection's serial.
    m_uReadConnection = connection;
    m_iReadCount += count;
    return count;
}

int CBKIOServerSocketStream::Write(const char* data, int length)
{
    if (data == nullptr || length <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_CWriteLock);
    // Example: replies for connection 1 are pending when bytes from connection 2 are read; the
    // next write sends the old bytes to 1, which SendTo refuses, so they are dropped and counted
    // before collecting for 2.
    const std::uint64_t connection = m_uReadConnection.load();
    // Bytes for an earlier connection go first (or are dropped).
    if (connection != m_uPendingConnection)
        SendPending();
    m_uPendingConnection = connection;
    m_CPending.append(data, static_cast<size_t>(length));
    ++m_iPendingWrites;
    m_iWriteCount += length;
    // The full length is reported even when the bytes are later dropped.
    return length;
}

void CBKIOServerSocketStream::Flush()
{
    std::lock_guard<std::mutex> guard(m_CWriteLock);
    SendPending();
}

void CBKIOServerSocketStream::SendPending()
{
    if (m_CPending.empty())
        return;
    if (!m_CServer.SendTo(m_uPendingConnection, m_CPending.data(), static_cast<int>(m_CPending.size()))) {
        // Counts writes, not bytes: five queued replies that fail add 5.
        m_uDroppedReplies += static_cast<std::uint64_t>(m_iPendingWrites);
        auto& log = CBKLog::Instance().DebugLog();
        CBKLog::Write(log, "Dropped ");
        CBKLog::Write(log, m_iPendingWrites);
        CBKLog::Write(log, " replies: their connection has closed.\r\n");
    }
    // Cleared whether sent or dropped, so dropped bytes are never retried.
    m_CPending.clear();
    m_iPendingWrites = 0;
}

void CBKIOServerSocketStream::CloseReadConnection()
{
    // Pending replies to this connection go out before it is closed.
    Flush();
    m_CServer.CloseConnection(m_uReadConnection.load());
}

void CBKIOServerSocketStream::Close()
{
    Flush();
    m_CServer.Close();
    m_bOpen = false;
}

}  // namespace Brakko::Net
