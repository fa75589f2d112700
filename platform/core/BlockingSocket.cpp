/*
 * Gives callers blocking socket calls on top of non-blocking descriptors. A call first checks that
 * sockets are started and no other call waits on the thread, then tries the system call at once.
 * When that would block, it waits in poll() or a nested Qt event loop and tries again. The wait is
 * published in a thread-local pointer, through which event handlers can cancel it or close its
 * socket. Host look-ups use the same pointer, but wait for a posted message instead of a
 * descriptor.
 */
#include "BlockingSocket.h"

#include "AsyncSocket.h"
#include "MessageTarget.h"
#include "SocketErrors.h"
#include "SystemAddress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

namespace {

// The one blocking call that waits (there is one UI thread).
struct Wait {
    // Lives on the stack of the waiting function, like the Wait itself, so it is valid only while
    // t_wait points here.
    QEventLoop* loop = nullptr;
    // Stays -1 during a host look-up, so closing a socket never cancels one.
    int fd = -1;
    bool cancelled = false;
};

// Non-null only while a nested event loop runs. The short poll() phase leaves it null, which is
// fine because no event handler can run then.
thread_local Wait* t_wait = nullptr;

// Returns false every time, so a caller can record the error and leave in one statement.
bool fail(int error) {
    SetLastSocketError(error);
    return false;
}

// Must directly follow the failing system call, since another call in between could overwrite
// errno.
bool failErrno() {
    return fail(sockerr::fromErrno(errno));
}

// Every call but close, isBlocking and cancel starts here.
bool mayCall() {
    if (!SocketsStarted()) {
        return fail(sockerr::NotInitialised);
    }
    if (t_wait) {
        // Reached from an event handler run by the nested loop. A second wait would overwrite
        // t_wait and leave the first one out of reach of a cancel.
        return fail(sockerr::InProgress);
    }
    return true;
}

enum class WaitFor { Read, Write, Urgent };

// Runs the event loop until fd is ready; false (Interrupted) when cancelled.
// Without an application object there is no loop to run, so it simply polls.
// How long a wait may keep the event loop from running: a transfer that
// waits on its socket between blocks sleeps in poll() for up to this long
// before the wait goes to the event loop, so a fast connection is not paced
// by one event loop round per block while the window still answers at once
// to the eye.
constexpr auto kYieldEvery = std::chrono::milliseconds(10);
thread_local std::chrono::steady_clock::time_point t_lastYield{};

// Works in two phases: a bounded poll() while the last event loop round is under 10 ms old, then a
// nested event loop. True only means the system call is worth trying again; the callers loop or
// query the socket for the real outcome.
bool waitUntilReady(int fd, WaitFor what) {
    pollfd p{fd,
             static_cast<short>(what == WaitFor::Read    ? POLLIN
                                : what == WaitFor::Write ? POLLOUT
                                                         : POLLPRI),
             0};
    if (!QCoreApplication::instance()) {
        // A signal ends poll() early with EINTR, so the wait is simply resumed. t_wait stays null
        // here, so this wait cannot be cancelled.
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto sinceYield = now - t_lastYield;
    if (sinceYield < kYieldEvery) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(kYieldEvery - sinceYield);
        int r;
        // The cast to milliseconds cuts off the fraction, so one is added to cover the full
        // remainder. With 4.3 ms gone, 5.7 ms are left, which becomes 5 and then a timeout of 6
        // ms.
        while ((r = ::poll(&p, 1, static_cast<int>(left.count()) + 1)) < 0 && errno == EINTR) {
        }
        if (r > 0) {
            return true;
        }
    }
    const auto type = what == WaitFor::Read    ? QSocketNotifier::Read
                      : what == WaitFor::Write ? QSocketNotifier::Write
                                               : QSocketNotifier::Exception;
    QEventLoop loop;
    QSocketNotifier notifier(fd, type);
    bool ready = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        // The descriptor stays ready until someone reads or writes it, so an enabled notifier
        // could fire again before the loop ends.
        notifier.setEnabled(false);
        ready = true;
        loop.quit();
    });
    Wait w;
    w.loop = &loop;
    w.fd = fd;
    t_wait = &w;
    loop.exec();
    // Cleared before returning, or every later call on this thread would fail with InProgress.
    t_wait = nullptr;
    // Taken after the loop ended, so the 10 ms of plain polling count from the last time events
    // were handled.
    t_lastYield = std::chrono::steady_clock::now();
    // The application quitting ends every loop: that ends the call too, or
    // it would wait again at once, for ever.
    if (w.cancelled || !ready) {
        // A cancel wins even when the socket became ready in the same round.
        return fail(sockerr::Interrupted);
    }
    return true;
}

bool isAgain(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

// Translates the callers' option numbers to the system's, which may differ. SO_LINGER is absent
// because it takes a struct, not an int; setSocketOption handles it before coming here.
bool mapOption(int level, int name, int& outLevel, int& outName) {
    if (level == SOCKOPT_SOL_SOCKET) {
        outLevel = SOL_SOCKET;
        switch (name) {
        case SOCKOPT_SO_REUSEADDR:
            outName = SO_REUSEADDR;
            return true;
        case SOCKOPT_SO_KEEPALIVE:
            outName = SO_KEEPALIVE;
            return true;
        case SOCKOPT_SO_OOBINLINE:
            outName = SO_OOBINLINE;
            return true;
        case SOCKOPT_SO_SNDBUF:
            outName = SO_SNDBUF;
            return true;
        case SOCKOPT_SO_RCVBUF:
            outName = SO_RCVBUF;
            return true;
        default:
            return false;
        }
    }
    if (level == SOCKOPT_IPPROTO_TCP && name == SOCKOPT_TCP_NODELAY) {
        outLevel = IPPROTO_TCP;
        outName = TCP_NODELAY;
        return true;
    }
    return false;
}

sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    sin.sin_port = htons(port);
    return sin;
}

void splitAddress(const sockaddr_in& sin, std::uint32_t* address, std::uint16_t* port) {
    if (address) {
        *address = ntohl(sin.sin_addr.s_addr);
    }
    if (port) {
        *port = ntohs(sin.sin_port);
    }
}

// Receives the end of a host look-up inside the waiting loop.
class LookupWaiter : public MessageTarget {
public:
    bool done = false;
    int error = 0;

protected:
    // Runs inside the nested loop of waitForLookup. Quitting that loop is what lets the blocked
    // call go on; the result itself stays in the HostLookup.
    std::intptr_t HandleMessage(unsigned, WParam, LParam lParam) override {
        done = true;
        error = SelectError(lParam);
        if (t_wait && t_wait->loop) {
            t_wait->loop->quit();
        }
        return 0;
    }
};

} // namespace

SocketHandle createSocket(bool datagram) {
    if (!mayCall()) {
        return kNoSocket;
    }
    // Non-blocking mode makes a call that cannot finish return at once, so that the waiting
    // happens in waitUntilReady. Close-on-exec keeps the descriptor out of programs started later.
    const int fd =
        ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failErrno();
        return kNoSocket;
    }
    return fd;
}

bool connectSocket(SocketHandle s, std::uint32_t address, std::uint16_t port) {
    if (!mayCall()) {
        return false;
    }
    if (address == 0 || address == kAddressNone) {
        return fail(sockerr::AddrNotAvail);
    }
    return connectSocket(s, SocketAddress::ipv4(address, port));
}

bool connectSocket(SocketHandle s, const SocketAddress& address) {
    if (!mayCall()) {
        return false;
    }
    sockaddr_storage sa;
    const socklen_t len = toSystemAddress(address, sa);
    if (len == 0) {
        return fail(sockerr::AfNoSupport);
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), len) == 0) {
        return true;
    }
    // After EINTR the connect carries on in the background just as with EINPROGRESS, so both go on
    // to wait for its end.
    if (errno != EINPROGRESS && errno != EINTR) {
        return failErrno();
    }
    if (!waitUntilReady(s, WaitFor::Write)) {
        return false;
    }
    // The socket turns writable whether the connect succeeded or failed; only SO_ERROR tells
    // which.
    int err = 0;
    socklen_t errLen = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen) < 0) {
        return failErrno();
    }
    if (err != 0) {
        return fail(sockerr::fromErrno(err));
    }
    return true;
}

// Repeats send() until all bytes are queued, waiting whenever the buffer is full. If 6000 of 10000
// bytes went out before an error or a cancel, it returns 6000 with the error set, so a short count
// also means failure.
long sendSocket(SocketHandle s, const void* data, std::size_t length, int flags) {
    if (!mayCall()) {
        return -1;
    }
    const int sysFlags = MSG_DONTWAIT | MSG_NOSIGNAL | ((flags & SEND_OOB) ? MSG_OOB : 0);
    const auto* p = static_cast<const char*>(data);
    std::size_t sent = 0;
    // A blocking send returns only when everything is queued (or it failed).
    while (sent < length || length == 0) {
        const ssize_t n = ::send(s, p + sent, length - sent, sysFlags);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            // An empty send still goes through the loop once, so a zero-length datagram is really
            // sent; without this break it would repeat for ever.
            if (length == 0) {
                break;
            }
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!isAgain(errno)) {
            failErrno();
            return sent > 0 ? static_cast<long>(sent) : -1;
        }
        if (!waitUntilReady(s, WaitFor::Write)) {
            return sent > 0 ? static_cast<long>(sent) : -1;
        }
    }
    return static_cast<long>(sent);
}

long recvSocket(SocketHandle s, void* buffer, std::size_t length, int flags) {
    if (!mayCall()) {
        return -1;
    }
    const bool urgent = flags & RECV_OOB;
    const int sysFlags =
        MSG_DONTWAIT | (urgent ? MSG_OOB : 0) | ((flags & RECV_PEEK) ? MSG_PEEK : 0);
    if (urgent) {
        int inline_ = 0;
        socklen_t len = sizeof inline_;
        // With urgent data kept inline, recv() with MSG_OOB fails with EINVAL. The loop below
        // takes that for "not there yet" and would go on waiting, so the case is refused here.
        if (::getsockopt(s, SOL_SOCKET, SO_OOBINLINE, &inline_, &len) == 0 && inline_) {
            fail(sockerr::Invalid);
            return -1;
        }
    }
    for (;;) {
        const ssize_t n = ::recv(s, buffer, length, sysFlags);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // No urgent byte yet reads as EINVAL (none announced) or EAGAIN.
        if (!isAgain(errno) && !(urgent && errno == EINVAL)) {
            failErrno();
            return -1;
        }
        // Urgent data is announced as an exceptional condition, not as ordinary readability, so it
        // needs its own kind of wait.
        if (!waitUntilReady(s, urgent ? WaitFor::Urgent : WaitFor::Read)) {
            return -1;
        }
    }
}

namespace {

// Accepts the next connection into a buffer of this size, waiting (within the
// blocking call's limits) while none is pending; a connection the peer broke
// off before it was taken is skipped. *used gets the length of the address.
SocketHandle acceptInto(SocketHandle s, sockaddr* address, socklen_t size,
                        socklen_t* used = nullptr) {
    for (;;) {
        // Reset on each round, because accept4() overwrites it with the length of the address.
        socklen_t len = size;
        const int fd = ::accept4(s, address, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (used != nullptr) {
                *used = len;
            }
            return fd;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (!isAgain(errno)) {
            failErrno();
            return kNoSocket;
        }
        if (!waitUntilReady(s, WaitFor::Read)) {
            return kNoSocket;
        }
    }
}

} // namespace

SocketHandle acceptSocket(SocketHandle s, std::uint32_t* address, std::uint16_t* port) {
    if (!mayCall()) {
        return kNoSocket;
    }
    sockaddr_in sin{};
    const SocketHandle fd = acceptInto(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    if (fd != kNoSocket) {
        splitAddress(sin, address, port);
    }
    return fd;
}

bool bindSocket(SocketHandle s, std::uint32_t address, std::uint16_t port) {
    if (!mayCall()) {
        return false;
    }
    const sockaddr_in sin = makeAddress(address, port);
    // The right side runs only when bind() failed; it records errno and makes the result false.
    return ::bind(s, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0 || failErrno();
}

SocketHandle createStreamSocket(SocketAddress::Family family) {
    if (!mayCall()) {
        return kNoSocket;
    }
    if (family != SocketAddress::V4 && family != SocketAddress::V6) {
        fail(sockerr::AfNoSupport);
        return kNoSocket;
    }
    const int fd = ::socket(family == SocketAddress::V6 ? AF_INET6 : AF_INET,
                            SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failErrno();
        return kNoSocket;
    }
    return fd;
}

bool bindSocket(SocketHandle s, const SocketAddress& address) {
    if (!mayCall()) {
        return false;
    }
    sockaddr_storage sa;
    const socklen_t len = toSystemAddress(address, sa);
    if (len == 0) {
        return fail(sockerr::AfNoSupport);
    }
    return ::bind(s, reinterpret_cast<const sockaddr*>(&sa), len) == 0 || failErrno();
}

SocketHandle acceptFrom(SocketHandle s, SocketAddress& peer) {
    if (!mayCall()) {
        return kNoSocket;
    }
    sockaddr_storage sa{};
    socklen_t len = 0;
    const SocketHandle fd = acceptInto(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa, &len);
    if (fd != kNoSocket) {
        peer = fromSystemAddress(reinterpret_cast<const sockaddr*>(&sa), len);
    }
    return fd;
}

namespace {

// getsockname or getpeername into an address of either family.
bool nameOf(SocketHandle s, SocketAddress& address, int (*call)(int, sockaddr*, socklen_t*)) {
    // Takes the system function as a parameter, since getsockname and getpeername share one
    // signature. The storage is large enough for IPv4 and IPv6.
    if (!mayCall()) {
        return false;
    }
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (call(s, reinterpret_cast<sockaddr*>(&sa), &len) < 0) {
        return failErrno();
    }
    address = fromSystemAddress(reinterpret_cast<const sockaddr*>(&sa), len);
    return true;
}

} // namespace

bool socketName(SocketHandle s, SocketAddress& address) {
    return nameOf(s, address, ::getsockname);
}

bool peerName(SocketHandle s, SocketAddress& address) {
    return nameOf(s, address, ::getpeername);
}

bool listenSocket(SocketHandle s, int backlog) {
    if (!mayCall()) {
        return false;
    }
    return ::listen(s, backlog) == 0 || failErrno();
}

bool getSocketName(SocketHandle s, std::uint32_t* address, std::uint16_t* port) {
    if (!mayCall()) {
        return false;
    }
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sin), &len) < 0) {
        return failErrno();
    }
    splitAddress(sin, address, port);
    return true;
}

bool getPeerName(SocketHandle s, std::uint32_t* address, std::uint16_t* port) {
    if (!mayCall()) {
        return false;
    }
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sin), &len) < 0) {
        return failErrno();
    }
    splitAddress(sin, address, port);
    return true;
}

bool setSocketOption(SocketHandle s, int level, int name, int value) {
    if (!mayCall()) {
        return false;
    }
    int sysLevel = 0, sysName = 0;
    if (level == SOCKOPT_SOL_SOCKET && name == SOCKOPT_SO_LINGER) {
        // One number serves as both switch and time: 5 turns lingering on for 5 seconds, 0 turns
        // it off.
        const linger l{value != 0 ? 1 : 0, value};
        return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 || failErrno();
    }
    if (!mapOption(level, name, sysLevel, sysName)) {
        return fail(sockerr::NoProtoOpt);
    }
    return ::setsockopt(s, sysLevel, sysName, &value, sizeof value) == 0 || failErrno();
}

bool getSocketOption(SocketHandle s, int level, int name, int* value) {
    if (!mayCall()) {
        return false;
    }
    int sysLevel = 0, sysName = 0;
    if (!mapOption(level, name, sysLevel, sysName)) {
        return fail(sockerr::NoProtoOpt);
    }
    socklen_t len = sizeof *value;
    return ::getsockopt(s, sysLevel, sysName, value, &len) == 0 || failErrno();
}

// Skips the check for a waiting call, so event handlers may use it while one is blocked.
bool socketReadable(SocketHandle s) {
    if (s < 0) {
        return false;
    }
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    int r;
    while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    // A hang-up or error counts as readable, because a receive would then return at once too.
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool closeSocketHandle(SocketHandle s) {
    if (!SocketsStarted()) {
        return fail(sockerr::NotInitialised);
    }
    if (s < 0) {
        return fail(sockerr::NotSocket);
    }
    // Never close a descriptor under a call that waits on it.
    if (t_wait && t_wait->fd == s && !t_wait->cancelled) {
        t_wait->cancelled = true;
        // The loop only ends once the running handler returns. The cancelled call then fails
        // without touching the descriptor again, so its number may already be in use elsewhere.
        t_wait->loop->quit();
    }
    int type = 0;
    socklen_t len = sizeof type;
    // Proves that the number is an open socket before closing it; a file or pipe descriptor fails
    // here and stays open.
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) < 0) {
        return fail(errno == EBADF ? sockerr::NotSocket : sockerr::fromErrno(errno));
    }
    // After EINTR Linux has already released the descriptor. A second close() could hit a new one
    // with the same number.
    if (::close(s) < 0 && errno != EINTR) {
        return failErrno();
    }
    return true;
}

namespace {

// Starts the look-up on its worker, then runs a nested loop until LookupWaiter gets the message.
// The entry is changed only on success.
bool waitForLookup(const std::string& name, HostEntry& entry, bool anyFamily) {
    if (!mayCall()) {
        return false;
    }
    HostLookup lookup;
    LookupWaiter waiter;
    const unsigned started = anyFamily ? lookup.ByNameAnyFamily(name, &waiter, WM_USER)
                                       : lookup.ByName(name, &waiter, WM_USER);
    if (started == 0) {
        return false;
    }
    if (!QCoreApplication::instance()) {
        return fail(sockerr::NotInitialised);
    }
    QEventLoop loop;
    Wait w;
    w.loop = &loop;
    t_wait = &w;
    loop.exec();
    t_wait = nullptr;
    // The loop can also end because the application quits, with no message received. The look-up
    // is then dropped, so that nothing is posted to the waiter, which is about to go out of scope.
    if (w.cancelled || !waiter.done) {
        lookup.Cancel();
        return fail(sockerr::Interrupted);
    }
    if (waiter.error != 0) {
        return fail(waiter.error);
    }
    entry = lookup.Result();
    return true;
}

} // namespace

bool hostByName(const std::string& name, HostEntry& entry) {
    return waitForLookup(name, entry, false);
}

bool resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) {
    HostEntry entry;
    if (!waitForLookup(name, entry, true)) {
        return false;
    }
    addresses = entry.allAddresses;
    return true;
}

std::uint32_t parseDottedAddress(const std::string& text) {
    in_addr a{};
    if (::inet_aton(text.c_str(), &a) == 0) {
        return kAddressNone;
    }
    return ntohl(a.s_addr);
}

std::string dottedAddress(std::uint32_t address) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = htonl(address);
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool isBlocking() {
    return t_wait != nullptr;
}

// Only marks the wait and asks its loop to quit. The blocked call returns later, after the handler
// that called this has finished.
bool cancelBlockingCall() {
    if (!t_wait) {
        return fail(sockerr::Invalid);
    }
    t_wait->cancelled = true;
    if (t_wait->loop) {
        t_wait->loop->quit();
    }
    return true;
}

} // namespace platform
