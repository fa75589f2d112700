#pragma once

// Blocking sockets with a blocking hook. A call that has to wait runs a
// nested event loop until the socket is ready, so the user interface, timers
// and dialogs keep working; it uses no CPU while it waits. Only one blocking
// call may wait at a time on a thread: any socket
// call made from inside the hook (an event handler that runs while a call
// waits) fails with InProgress (10036), except closeSocket(),
// isBlocking() and cancelBlockingCall(). A cancelled call fails with
// Interrupted (10004).
//
// Sockets are plain integer handles, -1 for none. Every call that fails
// returns -1 (or false) and sets LastSocketError() (AsyncSocket.h) to the
// error number of SocketErrors.h. Before StartSockets() every call fails with
// NotInitialised (10093). Addresses and ports are in host byte order.

#include "platform/core/HostLookup.h"
#include "platform/core/LocalFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// recv/send flags, numbered as the callers pass them.
inline constexpr int SEND_OOB = 0x1;  // MSG_OOB: urgent data
inline constexpr int RECV_OOB = 0x1;  // MSG_OOB
inline constexpr int RECV_PEEK = 0x2; // MSG_PEEK

// setsockopt levels and names, numbered as the callers pass them.
inline constexpr int SOCKOPT_SOL_SOCKET = 0xFFFF;
inline constexpr int SOCKOPT_SO_REUSEADDR = 0x0004;
inline constexpr int SOCKOPT_SO_KEEPALIVE = 0x0008;
inline constexpr int SOCKOPT_SO_LINGER = 0x0080;
inline constexpr int SOCKOPT_SO_OOBINLINE = 0x0100;
inline constexpr int SOCKOPT_SO_SNDBUF = 0x1001;
inline constexpr int SOCKOPT_SO_RCVBUF = 0x1002;
inline constexpr int SOCKOPT_IPPROTO_TCP = 6;
inline constexpr int SOCKOPT_TCP_NODELAY = 0x0001;

inline constexpr std::uint32_t kAddressNone = 0xFFFFFFFFu; // INADDR_NONE
inline constexpr std::uint32_t kAddressAny = 0;

// A new IPv4 socket: a stream socket, or a datagram socket when datagram.
SocketHandle createSocket(bool datagram = false);

// Blocks (with the hook) until connected or failed.
bool connectSocket(SocketHandle s, std::uint32_t address, std::uint16_t port);

// Blocks until at least one byte could be sent; returns the bytes sent.
// flags: SEND_OOB sends urgent data. Never raises SIGPIPE.
long sendSocket(SocketHandle s, const void* data, std::size_t length, int flags = 0);

// Blocks until data (urgent data with RECV_OOB) or the end arrives; returns the
// bytes read, 0 when the peer closed.
long recvSocket(SocketHandle s, void* buffer, std::size_t length, int flags = 0);

// Blocks until a connection arrives; the new socket, its peer in address/port.
SocketHandle acceptSocket(SocketHandle s, std::uint32_t* address = nullptr,
                          std::uint16_t* port = nullptr);

bool bindSocket(SocketHandle s, std::uint32_t address, std::uint16_t port);
bool listenSocket(SocketHandle s, int backlog);
bool getSocketName(SocketHandle s, std::uint32_t* address, std::uint16_t* port);
bool getPeerName(SocketHandle s, std::uint32_t* address, std::uint16_t* port);
bool setSocketOption(SocketHandle s, int level, int name, int value);
bool getSocketOption(SocketHandle s, int level, int name, int* value);

// Whether a receive on s would return at once (data, end of file or an
// error waits), without waiting and without the hook.
bool socketReadable(SocketHandle s);

// Closes the socket. Allowed while a call is blocked (after cancelling it);
// a call blocked on this very socket is cancelled first. false (with the error set) when s is not
// an open socket.
bool closeSocketHandle(SocketHandle s);

// Blocks (with the hook) while the name is looked up on a worker thread.
bool hostByName(const std::string& name, HostEntry& entry);

// The same for addresses of either family.
SocketHandle createStreamSocket(SocketAddress::Family family);
bool connectSocket(SocketHandle s, const SocketAddress& address);
bool bindSocket(SocketHandle s, const SocketAddress& address);
SocketHandle acceptFrom(SocketHandle s, SocketAddress& peer);
bool socketName(SocketHandle s, SocketAddress& address);
bool peerName(SocketHandle s, SocketAddress& address);
// Every address of the name, of either family, in the order the resolver
// prefers (the way hostByName waits).
bool resolveHost(const std::string& name, std::vector<SocketAddress>& addresses);

// Dotted address text to a number (inet_addr): kAddressNone when not one.
std::uint32_t parseDottedAddress(const std::string& text);
std::string dottedAddress(std::uint32_t address);

// Whether a blocking call waits on this thread, and cancelling it (it then
// fails with Interrupted). Cancelling when nothing blocks fails with Invalid
// (10022).
bool isBlocking();
bool cancelBlockingCall();

} // namespace platform
