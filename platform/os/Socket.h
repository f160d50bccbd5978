// IPv4 TCP sockets over the system's socket calls. Handles are plain ints
// (-1 when closed). Failures return -1 (or false) and leave the reason in the
// calling thread's last socket error, read with LastSocketError().
#pragma once

#include <cstddef>
#include <cstdint>

namespace fendrel::os {

constexpr int kInvalidSocket = -1;
constexpr int kSocketAddressIn4Size = 16;  // the IPv4 address structure

// The error of the last failing call on this thread (errno, or a resolver
// code from ResolveHost).
int LastSocketError();
void SetLastSocketError(int code);

// A short description of a socket error code, ending with a full stop
// ("Address already in use."); "Unknown error code." for codes without one.
const char* SocketErrorText(int code);
// The code LastSocketError() reports for a host name that does not resolve.
int HostNotFoundError();

// Creates a socket (family 2 = IPv4, type 1 = stream, protocol 0 = default).
// Listening sockets may rebind a port whose old connections linger.
int SocketCreate(int family, int type, int protocol);
// 0 on success, -1 on failure.
int SocketClose(int socket);

// Fills the 16-byte IPv4 address structure; port and address are in network
// byte order.
void FillSocketAddressIn4(void* out16, int family, std::uint16_t portNetworkOrder,
                          std::uint32_t addressNetworkOrder);
std::uint16_t HostToNetwork16(std::uint16_t value);
std::uint32_t HostToNetwork32(std::uint32_t value);

// Dotted IPv4 text to an address in network byte order; false when the text
// is not one.
bool ParseIPv4(const char* text, std::uint32_t& addressNetworkOrder);
// Looks a host name up and gives its first IPv4 address; false (with
// HostNotFoundError() or the resolver's reason as last error) when it fails.
bool ResolveHost(const char* name, std::uint32_t& addressNetworkOrder);

int SocketBind(int socket, const void* address, int length);
int SocketListen(int socket, int backlog);
// The largest listen backlog the system takes.
int MaxListenBacklog();
// Accepts one connection; the new handle or -1.
int SocketAccept(int socket);
// Bytes received (0 when the peer closed) or -1.
int SocketReceive(int socket, char* buffer, int length, int flags);
// Bytes sent or -1. Never raises a broken-pipe signal.
int SocketSend(int socket, const char* data, int length, int flags);

// Waits up to timeoutMs for the socket to become readable (a connection to
// accept counts). 1 readable, 0 timed out, -1 failure.
int SocketWaitReadable(int socket, int timeoutMs);

// The port a socket is bound to (host byte order), or -1.
int SocketLocalPort(int socket);

// A blocking client connection to address:port on IPv4 (for tools and
// tests); the handle or -1.
int SocketConnect(std::uint32_t addressNetworkOrder, int port);
// True for errors that mean the peer dropped the connection (reset, broken
// pipe) rather than a fault of this side.
bool IsPeerGoneError(int code);
// An accept that failed for that one connection only (it was reset or lost
// before it was taken): the listening socket is fine.
bool IsTransientAcceptError(int code);

// Ends both directions without closing the handle; wakes blocked calls.
int SocketShutdown(int socket);

}  // namespace fendrel::os
