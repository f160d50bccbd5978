// The editing connection as a stream: reads take what the current client
// sends, writes answer it. Reads and writes have separate locks, so a reply
// can be written while the listener waits for the next command.
//
// Writes are collected and sent when the reader asks for more input (or on
// Flush): the replies to messages that arrived together leave in one send.
// Every write belongs to the connection whose bytes were read last; when
// that peer has gone, its replies are dropped (and counted in the debug log)
// rather than handed to the next peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "io/BKConnectionStream.h"
#include "io/BKStream.h"
#include "net/BKSocket.h"

namespace Brakko::Net {

class CBKIOServerSocketStream : public Brakko::IO::CBKIStream<char>,
                                public Brakko::IO::CBKOStream<char>,
                                public Brakko::IO::IBKConnectionStream {
public:
    // Listening on host:port when the constructor returns (no client yet).
    explicit CBKIOServerSocketStream(int port, const CBKString& host = CBKString("127.0.0.1"));
    ~CBKIOServerSocketStream() override;

    // Always throws a heap-allocated CBKException ("Open is not supported on
    // CBKIOServerSocketStream"); the catcher deletes it.
    void Open(const CBKString& name) override;
    // Sends what was written, then blocks until a client sends something.
    // Returns 0 (and sets the end flag) only when the keep-running flag was
    // cleared while waiting.
    int Read(char* buffer, int length) override;
    // Collects the bytes for the connection read last; returns length.
    int Write(const char* data, int length) override;
    // Sends what was written, then closes the client and the listening socket.
    void Close() override;

    std::uint64_t GetReadConnection() const override { return m_uReadConnection.load(); }
    void CloseReadConnection() override;
    void Flush() override;

    // Replies dropped so far because their peer had gone.
    std::uint64_t GetDroppedReplyCount() const { return m_uDroppedReplies.load(); }

    void SetKeepRunning(const std::atomic<bool>* flag) { m_CServer.SetKeepRunning(flag); }
    CBKServer& GetServer() { return m_CServer; }

private:
    // Sends (or drops) the collected bytes; the write lock is held.
    void SendPending();

    CBKServer m_CServer;
    std::mutex m_CReadLock;
    std::mutex m_CWriteLock;
    std::atomic<std::uint64_t> m_uReadConnection{0};
    // Written and not yet sent: the bytes, how many writes they hold, and the
    // connection they answer.
    std::string m_CPending;
    int m_iPendingWrites = 0;
    std::uint64_t m_uPendingConnection = 0;
    std::atomic<std::uint64_t> m_uDroppedReplies{0};
};

}  // namespace Brakko::Net
