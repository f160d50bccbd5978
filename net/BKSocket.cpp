/*
 * Wraps the platform socket calls in throwing helpers and builds a TCP server for one client at a
 * time. CBKSocket keeps its handle atomic, -1 meaning closed. CBKServer accepts into m_CClient
 * under m_CClientLock, numbers each accepted client in m_uConnection, and waits in 100 ms slices
 * so a cleared keep-running flag ends any wait. Receive runs WaitForClient, WaitForData, then the
 * library Receive, replacing a client that left with the next one.
 */
#include "net/BKSocket.h"

#include "bkcode/common/BKException.h"
#include "platform/os/Socket.h"

namespace Brakko::Net {

using Brakko::Data::Exceptions::CBKException;

namespace {
// Bounds how late a cleared keep-running flag is noticed by any wait.
constexpr int kWaitSliceMs = 100;
}

void BKThrowSocketError(const char* signature)
{
    // The code is read first, before other calls can overwrite the thread's last socket error.
    const int code = fendrel::os::LastSocketError();
    throw CBKException(
        CBKString::FromFormat("Error calling '%s': %d: '%s'", signature, code, fendrel::os::SocketErrorText(code)));
}

// --- CBKSocket ----------------------------------------------------------------

CBKSocket::~CBKSocket()
{
    if (IsOpen())
        fendrel::os::SocketClose(m_hSocket.exchange(-1));
}

void CBKSocket::Create()
{
    const int handle = fendrel::os::SocketCreate(m_iFamily, m_iType, m_iProtocol);
    if (handle < 0)
        throw CBKException(CBKString::FromFormat("Socket creation failed: '%s'",
                                                 fendrel::os::SocketErrorText(fendrel::os::LastSocketError())));
    m_hSocket = handle;
}

void CBKSocket::Close()
{
    // exchange makes Close idempotent: a second or concurrent call sees -1 and does nothing, and
    // the socket counts as closed even when the system close fails and throws.
    const int handle = m_hSocket.exchange(-1);
    if (handle >= 0 && fendrel::os::SocketClose(handle) != 0)
        BKThrowSocketError(Signatures::kClose);
}

// --- addresses ----------------------------------------------------------------

void CBKSocketAddress::SetHost(const CBKString& host)
{
    // Stored first, so when resolution throws the message names the failed host while m_dwAddress
    // keeps its previous value.
    m_CHost = host;
    if (host.IsEmpty()) {
        m_dwAddress = 0;
        return;
    }
    std::uint32_t address = 0;
    if (fendrel::os::ParseIPv4(host.c_str(), address)) {
        m_dwAddress = address;
        return;
    }
    if (!fendrel::os::ResolveHost(host.c_str(), address)) {
        if (fendrel::os::LastSocketError() == fendrel::os::HostNotFoundError())
            throw CBKException(CBKString::FromFormat("Could not resolve hostname '%o'", &m_CHost));
        throw CBKException(CBKString::FromFormat("Error while setting hostname '%o': '%s'", &m_CHost,
                                                 fendrel::os::SocketErrorText(fendrel::os::LastSocketError())));
    }
    m_dwAddress = address;
}

const void* CBKSocketAddressIN::GetSockAddr()
{
    // Rebuilt on every call from the current port and address, so SetPort and SetHost need no
    // further step.
    fendrel::os::FillSocketAddressIn4(m_abyAddress, m_iFamily,
                                      fendrel::os::HostToNetwork16(static_cast<std::uint16_t>(m_iPort)), m_dwAddress);
    return m_abyAddress;
}

// --- CBKWinSock ---------------------------------------------------------------

CBKWinSock::~CBKWinSock()
{
    if (m_bStarted)
        m_bStarted = false;
}

void CBKWinSock::Startup() { m_bStarted = m_iVersion == 0x0202; }

void CBKWinSock::Cleanup() { m_bStarted = false; }

bool CBKWinSock::Accept(CBKSocket& client, const CBKSocket& listening, CBKSocketAddress*)
{
    const int handle = fendrel::os::SocketAccept(listening.GetHandle());
    if (handle < 0) {
        // Returning false keeps the listener in use, so WaitForClient just waits for the next
        // connection.
        if (fendrel::os::IsTransientAcceptError(fendrel::os::LastSocketError()))
            return false;
        BKThrowSocketError(Signatures::kAccept);
    }
    client.Attach(handle);
    return true;
}

int CBKWinSock::Bind(const CBKSocket& socket, const CBKSocketAddress* address)
{
    // GetSockAddr refreshes the structure from port and address.
    auto* mutableAddress = const_cast<CBKSocketAddress*>(address);
    if (fendrel::os::SocketBind(socket.GetHandle(), mutableAddress->GetSockAddr(), address->GetLength()) != 0)
        BKThrowSocketError(Signatures::kBind);
    return 0;
}

int CBKWinSock::Listen(const CBKSocket& socket, int backlog)
{
    if (fendrel::os::SocketListen(socket.GetHandle(), backlog) != 0)
        BKThrowSocketError(Signatures::kListen);
    return 0;
}

// A peer that vanished without closing (reset, broken pipe) is a peer that
// left, as one that closed: the server waits for the next one instead of
// ending the reader.
int CBKWinSock::Receive(const CBKSocket& socket, char* buffer, int size, int flags)
{
    const int count = fendrel::os::SocketReceive(socket.GetHandle(), buffer, size, flags);
    if (count < 0) {
        // Peer-gone errors give 0, like an orderly close, which CBKServer::Receive answers by
        // closing the client and accepting another.
        if (fendrel::os::IsPeerGoneError(fendrel::os::LastSocketError()))
            return 0;
        BKThrowSocketError(Signatures::kReceive);
    }
    return count;
}

int CBKWinSock::Send(const CBKSocket& socket, const char* data, int length, int flags)
{
    const int count = fendrel::os::SocketSend(socket.GetHandle(), data, length, flags);
    if (count < 0) {
        if (fendrel::os::IsPeerGoneError(fendrel::os::LastSocketError()))
            return 0;
        BKThrowSocketError(Signatures::kSend);
    }
    return count;
}

// --- CBKServer ----------------------------------------------------------------

CBKServer::CBKServer(int port, const CBKString& host)
    : m_pWinSock(&CBKWinSock::Instance()), m_CHost(host), m_iPort(port)
{
    // Order matters: the library, the listening socket, host resolution (which may throw), bind,
    // then listen with the system's largest backlog.
    if (!m_pWinSock->IsStarted())
        m_pWinSock->Startup();
    m_CListening.Create();
    m_CAddress.SetHost(m_CHost);
    m_CAddress.SetPort(port);
    m_pWinSock->Bind(m_CListening, &m_CAddress);
    m_pWinSock->Listen(m_CListening, fendrel::os::MaxListenBacklog());
}

CBKServer::~CBKServer()
{
    try {
        Close();
    } catch (CBKException&) {
        // A close that fails at teardown has nothing left to release.
    }
}

int CBKServer::GetLocalPort() const { return fendrel::os::SocketLocalPort(m_CListening.GetHandle()); }

bool CBKServer::WaitForClient()
{
    // Held for the whole wait, so client closes from other threads wait until a client is accepted
    // or the wait ends.
    std::lock_guard<std::mutex> guard(m_CClientLock);
    while (!m_CClient.IsOpen()) {
        if (!m_CListening.IsOpen())
            return false;
        const int ready = fendrel::os::SocketWaitReadable(m_CListening.GetHandle(), kWaitSliceMs);
        if (ready < 0)
            BKThrowSocketError(Signatures::kAccept);
        if (ready > 0) {
            // The serial grows only on a successful accept, so the first client is 1.
            if (m_pWinSock->Accept(m_CClient, m_CListening, &m_CAddress))
                ++m_uConnection;
        }
        else if (ShouldStop())
            return false;
    }
    return true;
}

bool CBKServer::WaitForData()
{
    for (;;) {
        // A writer that found the client gone has closed it: the caller
        // goes back to accepting.
        if (!m_CClient.IsOpen())
            return true;
        const int ready = fendrel::os::SocketWaitReadable(m_CClient.GetHandle(), kWaitSliceMs);
        if (ready < 0)
            BKThrowSocketError(Signatures::kReceive);
        if (ready > 0)
            return true;
        if (ShouldStop())
            return false;
    }
}

void CBKServer::CloseClient()
{
    std::lock_guard<std::mutex> guard(m_CClientLock);
    m_CClient.Close();
}

int CBKServer::Receive(char* buffer, int size, std::uint64_t* connection)
{
    for (;;) {
        if (!WaitForClient() || !WaitForData())
            return 0;
        // WaitForData also returns true for a client a writer closed; the loop then goes back to
        // accepting.
        if (!m_CClient.IsOpen())
            continue;
        const int count = m_pWinSock->Receive(m_CClient, buffer, size, 0);
        if (count > 0) {
            if (connection != nullptr)
                *connection = m_uConnection.load();
            return count;
        }
        // 0 means the peer left: close it and wait for the next client instead of ending the read.
        CloseClient();
    }
}

bool CBKServer::SendTo(std::uint64_t connection, const char* data, int length)
{
    int sent = 0;
    while (sent < length) {
        // Checked before every chunk. Example: 10 bytes sent as 4 then 6 return true; if client 2
        // replaces 1 after the 4, the other 6 are not sent.
        if (!m_CClient.IsOpen() || m_uConnection.load() != connection)
            return false;
        const int count = m_pWinSock->Send(m_CClient, data + sent, length - sent, 0);
        if (count <= 0) {
            CloseConnection(connection);
            return false;
        }
        sent += count;
    }
    return true;
}

void CBKServer::CloseConnection(std::uint64_t connection)
{
    std::lock_guard<std::mutex> guard(m_CClientLock);
    // The comparison under the lock keeps a stale serial from closing a client accepted since.
    if (m_uConnection.load() == connection)
        m_CClient.Close();
}

void CBKServer::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_CClientLock);
        m_CClient.Close();
    }
    m_CListening.Close();
}

}  // namespace Brakko::Net
