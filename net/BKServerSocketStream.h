// The editing connection as a stream: reads take what the current client
// sends, writes go to it. Reads and writes have separate locks, so a reply
// can be written while the listener waits for the next command.
#pragma once

#include <atomic>
#include <mutex>

#include "io/BKStream.h"
#include "net/BKSocket.h"

namespace Brakko::Net {

class CBKIOServerSocketStream : public Brakko::IO::CBKIStream<char>, public Brakko::IO::CBKOStream<char> {
public:
    // Listening on host:port when the constructor returns (no client yet).
    explicit CBKIOServerSocketStream(int port, const CBKString& host = CBKString("127.0.0.1"));
    ~CBKIOServerSocketStream() override;

    // Always throws a heap-allocated CBKException ("Open is not supported on
    // CBKIOServerSocketStream"); the catcher deletes it.
    void Open(const CBKString& name) override;
    // Blocks until a client sends something. Returns 0 (and sets the end
    // flag) only when the keep-running flag was cleared while waiting.
    int Read(char* buffer, int length) override;
    // Blocks while no client is connected.
    int Write(const char* data, int length) override;
    void Close() override;

    void SetKeepRunning(const std::atomic<bool>* flag) { m_CServer.SetKeepRunning(flag); }
    CBKServer& GetServer() { return m_CServer; }

private:
    CBKServer m_CServer;
    std::mutex m_CReadLock;
    std::mutex m_CWriteLock;
};

}  // namespace Brakko::Net
