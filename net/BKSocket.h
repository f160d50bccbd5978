// The socket layer of the editing connection: the socket library, sockets,
// IPv4 addresses and a one-client-at-a-time TCP server.
//
// Every failing socket call throws CBKException "Error calling '%s': %d:
// '%s'" with the operation's signature text, the system's error code and its
// short description.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKString.h"

namespace Brakko::Net {

using Brakko::Data::CBKString;

class CBKSocketAddress;

// Signature texts of the operations, as they appear in error messages.
namespace Signatures {
inline constexpr const char* kAccept =
    "void __thiscall Brakko::Net::CBKWinSock::Accept(class Brakko::Net::CBKSocket &,const class "
    "Brakko::Net::CBKSocket &,class Brakko::Net::CBKSocketAddress *)";
inline constexpr const char* kBind =
    "int __thiscall Brakko::Net::CBKWinSock::Bind(const class Brakko::Net::CBKSocket &,const class "
    "Brakko::Net::CBKSocketAddress *)";
inline constexpr const char* kListen =
    "int __thiscall Brakko::Net::CBKWinSock::Listen(const class Brakko::Net::CBKSocket &,int)";
inline constexpr const char* kReceive =
    "int __thiscall Brakko::Net::CBKWinSock::Receive(const class Brakko::Net::CBKSocket &,char *,int,int)";
inline constexpr const char* kSend =
    "int __thiscall Brakko::Net::CBKWinSock::Send(const class Brakko::Net::CBKSocket &,const char *,int,int)";
inline constexpr const char* kClose = "int __thiscall Brakko::Net::CBKSocket::Close(void)";
inline constexpr const char* kCleanup = "int __thiscall Brakko::Net::CBKWinSock::Cleanup(void)";
}  // namespace Signatures

// Throws the "Error calling ..." exception for the calling thread's last
// socket error.
[[noreturn]] void BKThrowSocketError(const char* signature);

class CBKSocket {
public:
    CBKSocket() = default;
    ~CBKSocket();
    CBKSocket(const CBKSocket&) = delete;
    CBKSocket& operator=(const CBKSocket&) = delete;

    // An IPv4 TCP socket; throws "Socket creation failed: '%s'".
    void Create();
    // Closes the handle when open and marks the socket closed.
    void Close();
    bool IsOpen() const { return m_hSocket >= 0; }

    int GetHandle() const { return m_hSocket.load(); }
    void Attach(int handle) { m_hSocket = handle; }

    int GetFamily() const { return m_iFamily; }
    int GetType() const { return m_iType; }
    int GetProtocol() const { return m_iProtocol; }

private:
    // Read by another thread that waits on the socket while it is replaced.
    std::atomic<int> m_hSocket{-1};
    int m_iFamily = 2;    // IPv4
    int m_iType = 1;      // stream
    int m_iProtocol = 0;  // the family's default
};

class CBKSocketAddress {
public:
    virtual ~CBKSocketAddress() = default;
    // Fills and returns the system's address structure.
    virtual const void* GetSockAddr() = 0;
    virtual int GetLength() const = 0;

    int GetPort() const { return m_iPort; }
    void SetPort(int port) { m_iPort = port; }
    const CBKString& GetHost() const { return m_CHost; }
    // Empty means any local address. A dotted IPv4 text is taken directly,
    // other names are looked up (first address). Throws "Could not resolve
    // hostname '%o'" for an unknown name.
    void SetHost(const CBKString& host);
    std::uint32_t GetAddress() const { return m_dwAddress; }
    int GetFamily() const { return m_iFamily; }

protected:
    int m_iPort = 0;
    CBKString m_CHost;
    std::uint32_t m_dwAddress = 0;  // network byte order
    int m_iFamily = 2;
};

class CBKSocketAddressIN : public CBKSocketAddress {
public:
    const void* GetSockAddr() override;
    int GetLength() const override { return 16; }

private:
    alignas(4) unsigned char m_abyAddress[16] = {};
};

// The socket library. Nothing needs starting on this system; the flag is kept
// so the start-up order stays the same everywhere.
class CBKWinSock {
public:
    static CBKWinSock& Instance() { return Brakko::Common::CBKSingleton<CBKWinSock>::Instance(); }
    ~CBKWinSock();

    void Startup();
    void Cleanup();
    bool IsStarted() const { return m_bStarted; }

    // Accepts a connection on `listening` into `client` (blocking). False,
    // with `client` untouched, when that connection failed before it was
    // taken (the next one may be accepted).
    bool Accept(CBKSocket& client, const CBKSocket& listening, CBKSocketAddress* address);
    int Bind(const CBKSocket& socket, const CBKSocketAddress* address);
    int Listen(const CBKSocket& socket, int backlog);
    // Bytes received; 0 when the peer closed or dropped the connection.
    int Receive(const CBKSocket& socket, char* buffer, int size, int flags);
    // Bytes sent; 0 when the peer has gone.
    int Send(const CBKSocket& socket, const char* data, int length, int flags);

private:
    bool m_bStarted = false;
    int m_iVersion = 0x0202;  // requested library version 2.2
};

// Listens on one port and serves one client at a time. Reads accept a client
// when none is connected; a client that leaves is replaced by the next one, so
// the connection never ends for the reader. Each accepted client is a new
// connection with a serial number of its own (1, 2, ...): a write names the
// connection it answers and is dropped when that one has gone, so a reply
// never reaches a peer that did not ask.
class CBKServer {
public:
    // Listening when the constructor returns. An empty host listens on every
    // interface; callers normally pass "127.0.0.1".
    explicit CBKServer(int port, const CBKString& host = CBKString());
    ~CBKServer();
    CBKServer(const CBKServer&) = delete;
    CBKServer& operator=(const CBKServer&) = delete;

    // Bytes received (> 0). Waits for a client and for data; returns 0 only
    // when the keep-running flag was cleared while waiting. `connection`
    // receives the serial of the client the bytes came from.
    int Receive(char* buffer, int size, std::uint64_t* connection = nullptr);
    // Sends all of `length` bytes to the connection. False, sending nothing
    // more, when that connection is not the current client (it has left) or
    // leaves while sending; it never waits for a client.
    bool SendTo(std::uint64_t connection, const char* data, int length);
    // Closes the client socket when it is that connection; what it sent and
    // was not read yet is dropped.
    void CloseConnection(std::uint64_t connection);
    // Closes the client socket, then the listening socket.
    void Close();

    // Waiting calls look at this flag every 100 ms and give up when it is
    // cleared (a player that quits must not wait for an editor forever).
    void SetKeepRunning(const std::atomic<bool>* flag) { m_pKeepRunning = flag; }

    int GetPort() const { return m_iPort; }
    // The bound port (differs from GetPort() when 0 was asked for).
    int GetLocalPort() const;
    bool HasClient() const { return m_CClient.IsOpen(); }
    // The serial of the current (or last) client; 0 before the first.
    std::uint64_t GetConnection() const { return m_uConnection.load(); }

private:
    bool ShouldStop() const { return m_pKeepRunning != nullptr && !m_pKeepRunning->load(); }
    // Accepts a client when none is connected; false when told to stop.
    bool WaitForClient();
    // Waits until the client has data or has gone; false when told to stop.
    bool WaitForData();
    void CloseClient();

    CBKSocket m_CListening;
    CBKSocket m_CClient;
    CBKSocketAddressIN m_CAddress;
    CBKWinSock* m_pWinSock;
    CBKString m_CHost;
    int m_iPort;
    std::mutex m_CClientLock;  // accept and close of the client socket
    std::atomic<std::uint64_t> m_uConnection{0};
    const std::atomic<bool>* m_pKeepRunning = nullptr;
};

}  // namespace Brakko::Net
