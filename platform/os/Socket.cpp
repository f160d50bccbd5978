/*
 * Implements the IPv4 TCP socket layer over the POSIX calls. Every failure goes through Fail,
 * which stores the code in a thread-local slot and returns -1, so callers read the reason with
 * LastSocketError rather than errno. Blocking calls (accept, receive, send) retry when a signal
 * interrupts them. Every handle made here is close-on-exec, and accepted connections also get
 * TCP_NODELAY. The small numbers 2 and 1 for family and type are mapped to the system constants
 * before use.
 */
#include "platform/os/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fendrel::os {

namespace {

// Kept per thread and set by every failing call here, so later library calls
// that touch errno cannot change what a caller reads.
thread_local int t_iLastSocketError = 0;

// Stores code as this thread's last error and returns -1, so callers can write "return
// Fail(code);".
int Fail(int code)
{
    t_iLastSocketError = code;
    return -1;
}

// Must run straight after the failing system call, before anything else can overwrite errno.
int FailWithErrno() { return Fail(errno); }

struct SErrorText {
    int m_iCode;
    const char* m_pText;
};

// The classic short descriptions of socket errors, keyed by the codes this
// system uses for them.
const SErrorText kErrorTexts[] = {
    {EBADF, "Specified event object handle is invalid."},
    {ENOMEM, "Insufficient memory available."},
    {ECANCELED, "Overlapped operation aborted."},
    {EINTR, "Interrupted function call."},
    {EACCES, "Permission denied."},
    {EFAULT, "Bad address."},
    {EINVAL, "Invalid argument."},
    {EMFILE, "Too many open files."},
    {EWOULDBLOCK, "Resource temporarily unavailable."},
    {EINPROGRESS, "Operation now in progress."},
    {EALREADY, "Operation already in progress."},
    {ENOTSOCK, "Socket operation on nonsocket."},
    {EDESTADDRREQ, "Destination address required."},
    {EMSGSIZE, "Message too long."},
    {EPROTOTYPE, "Protocol wrong type for socket."},
    {ENOPROTOOPT, "Bad protocol option."},
    {EPROTONOSUPPORT, "Protocol not supported."},
    {ESOCKTNOSUPPORT, "Socket type not supported."},
    {EOPNOTSUPP, "Operation not supported."},
    {EPFNOSUPPORT, "Protocol family not supported."},
    {EAFNOSUPPORT, "Address family not supported by protocol family."},
    {EADDRINUSE, "Address already in use."},
    {EADDRNOTAVAIL, "Cannot assign requested address."},
    {ENETDOWN, "Network is down."},
    {ENETUNREACH, "Network is unreachable."},
    {ENETRESET, "Network dropped connection on reset."},
    {ECONNABORTED, "Software caused connection abort."},
    {ECONNRESET, "Connection reset by peer."},
    {ENOBUFS, "No buffer space available."},
    {EISCONN, "Socket is already connected."},
    {ENOTCONN, "Socket is not connected."},
    {ESHUTDOWN, "Cannot send after socket shutdown."},
    {ETIMEDOUT, "Connection timed out."},
    {ECONNREFUSED, "Connection refused."},
    {EHOSTDOWN, "Host is down."},
    {EHOSTUNREACH, "No route to host."},
    {EUSERS, "Too many processes."},
    {EAI_NONAME, "Host not found."},
    {EAI_AGAIN, "Nonauthoritative host not found."},
    {EAI_FAIL, "This is a nonrecoverable error."},
#ifdef EAI_NODATA
    {EAI_NODATA, "Valid name, no data record of requested type."},
#endif
    {EAI_FAMILY, "Valid name, no data record of requested type."},
};

}  // namespace

int LastSocketError() { return t_iLastSocketError; }
void SetLastSocketError(int code) { t_iLastSocketError = code; }

// Linear search of the table; a code missing from it, including 0, gives the fallback text.
const char* SocketErrorText(int code)
{
    for (const SErrorText& entry : kErrorTexts)
        if (entry.m_iCode == code)
            return entry.m_pText;
    return "Unknown error code.";
}

// ResolveHost also stores this code when a lookup succeeds but returns no entries.
int HostNotFoundError() { return EAI_NONAME; }

bool IsPeerGoneError(int code) { return code == ECONNRESET || code == EPIPE; }

bool IsTransientAcceptError(int code)
{
    // A connection that failed between its arrival and the accept; the next
    // one may be fine.
    switch (code) {
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    // EAGAIN is also what a non-blocking listener with nothing queued returns; it is treated as
    // "try the next one" too.
    case EAGAIN:
        return true;
    default:
        return false;
    }
}

int SocketCreate(int family, int type, int protocol)
{
    // Only 2 and 1 are translated; any other family or type value goes to socket() unchanged.
    const int systemFamily = family == 2 ? AF_INET : family;
    const int systemType = type == 1 ? SOCK_STREAM : type;
    const int handle = ::socket(systemFamily, systemType | SOCK_CLOEXEC, protocol);
    if (handle < 0)
        return FailWithErrno();
    // If setting SO_REUSEADDR fails, nothing is recorded and the socket is still returned.
    const int yes = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    return handle;
}

int SocketClose(int socket)
{
    if (::close(socket) != 0)
        return FailWithErrno();
    return 0;
}

// Builds the structure in a local and copies it out, so out16 needs no alignment but must have
// room for 16 bytes. Port and address are stored without any byte swapping.
void FillSocketAddressIn4(void* out16, int family, std::uint16_t portNetworkOrder, std::uint32_t addressNetworkOrder)
{
    static_assert(sizeof(sockaddr_in) == kSocketAddressIn4Size, "IPv4 address structure size");
    sockaddr_in address{};
    address.sin_family = static_cast<sa_family_t>(family == 2 ? AF_INET : family);
    address.sin_port = portNetworkOrder;
    address.sin_addr.s_addr = addressNetworkOrder;
    std::memcpy(out16, &address, sizeof(address));
}

std::uint16_t HostToNetwork16(std::uint16_t value) { return htons(value); }
std::uint32_t HostToNetwork32(std::uint32_t value) { return htonl(value); }

bool ParseIPv4(const char* text, std::uint32_t& addressNetworkOrder)
{
    in_addr address{};
    // inet_pton gives 1 only for valid dotted text. Its 0 (bad text) and -1 results both return
    // false and leave addressNetworkOrder unchanged.
    if (text == nullptr || ::inet_pton(AF_INET, text, &address) != 1)
        return false;
    addressNetworkOrder = address.s_addr;
    return true;
}

bool ResolveHost(const char* name, std::uint32_t& addressNetworkOrder)
{
    addrinfo hints{};
    // Only IPv4 stream results are requested, and only the first entry returned is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        // EAI_SYSTEM means the real reason is in errno. A success with no entries is reported as
        // EAI_NONAME. Any other resolver code is stored as it is, so an unknown name leaves
        // EAI_NONAME.
        Fail(result == EAI_SYSTEM ? errno : (result == 0 ? EAI_NONAME : result));
        return false;
    }
    // The address is read before freeaddrinfo, because freeing releases the list that ai_addr
    // points into.
    addressNetworkOrder = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

int SocketBind(int socket, const void* address, int length)
{
    if (::bind(socket, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0)
        return FailWithErrno();
    return 0;
}

int SocketListen(int socket, int backlog)
{
    if (::listen(socket, backlog) != 0)
        return FailWithErrno();
    return 0;
}

int MaxListenBacklog() { return SOMAXCONN; }

int SocketAccept(int socket)
{
    for (;;) {
        // accept4 sets close-on-exec as it creates the handle; the peer's address is not
        // requested.
        const int client = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Replies are small and each is awaited: send them at once
            // rather than holding one back for the acknowledgement of the last.
            const int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
            return client;
        }
        // A signal interrupting the wait restarts the accept; any other failure is returned.
        if (errno != EINTR)
            return FailWithErrno();
    }
}

int SocketReceive(int socket, char* buffer, int length, int flags)
{
    for (;;) {
        // A negative length is clamped to 0, so it is never converted to a huge size_t.
        const ssize_t count = ::recv(socket, buffer, static_cast<size_t>(length < 0 ? 0 : length), flags);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno != EINTR)
            return FailWithErrno();
    }
}

int SocketSend(int socket, const char* data, int length, int flags)
{
    for (;;) {
        const ssize_t count =
            ::send(socket, data, static_cast<size_t>(length < 0 ? 0 : length), flags | MSG_NOSIGNAL);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno != EINTR)
            return FailWithErrno();
    }
}

int SocketWaitReadable(int socket, int timeoutMs)
{
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLIN;
    // A negative timeoutMs waits with no limit; 0 checks once and returns at once.
    const int result = ::poll(&entry, 1, timeoutMs);
    if (result < 0)
        return errno == EINTR ? 0 : FailWithErrno();
    return result > 0 ? 1 : 0;
}

int SocketLocalPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return FailWithErrno();
    // getsockname gives the port in network order. After binding to port 0, this reads back the
    // port the system picked.
    return ntohs(address.sin_port);
}

int SocketConnect(std::uint32_t addressNetworkOrder, int port)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return FailWithErrno();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = addressNetworkOrder;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // errno is saved before close, which may overwrite it; the half-made handle is closed so a
        // failed connect returns only -1.
        const int code = errno;
        ::close(handle);
        return Fail(code);
    }
    return handle;
}

int SocketShutdown(int socket)
{
    // The handle stays open afterwards and still needs SocketClose.
    if (::shutdown(socket, SHUT_RDWR) != 0)
        return FailWithErrno();
    return 0;
}

}  // namespace fendrel::os
