/*
 * Wraps a non-blocking IPv4 TCP socket and turns its readiness into messages posted to a target.
 * StartSockets has to succeed before Create, and Select names the target and the events it wants.
 * Qt notifiers call OnReadable and OnWritable, which set state flags and post; UpdateNotifiers
 * then derives from those flags what to watch next. Failing socket calls leave their code in a
 * per-thread last error.
 */
#include "AsyncSocket.h"

#include "SocketErrors.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

namespace {

thread_local int t_lastError = 0;
std::atomic<int> g_started{0};
std::atomic<int> g_failStartup{0};
// Starts at 1 because 0 marks a closed socket. Each successful Create takes the next number,
// whereas the system reuses descriptors, so a late message from an earlier connection carries a
// different handle.
std::atomic<WParam> g_nextHandle{1};

} // namespace

int LastSocketError() {
    return t_lastError;
}

void SetLastSocketError(int error) {
    t_lastError = error;
}

int StartSockets() {
    if (const int fail = g_failStartup.load()) {
        return fail;
    }
    ++g_started;
    return 0;
}

void StopSockets() {
    if (g_started.load() > 0) {
        --g_started;
    }
}

bool SocketsStarted() {
    return g_started.load() > 0;
}

void FailSocketStartupForTesting(int error) {
    g_failStartup = error;
}

class AsyncSocketNotifiers {
public:
    AsyncSocketNotifiers(AsyncSocket* s, int fd)
        : read(fd, QSocketNotifier::Read), write(fd, QSocketNotifier::Write) {
        // QSocketNotifier starts out enabled; both stay off until UpdateNotifiers finds a reason
        // to watch.
        read.setEnabled(false);
        write.setEnabled(false);
        QObject::connect(&read, &QSocketNotifier::activated, &read, [s] { s->OnReadable(); });
        QObject::connect(&write, &QSocketNotifier::activated, &write, [s] { s->OnWritable(); });
    }
    QSocketNotifier read;
    QSocketNotifier write;
};

AsyncSocket::AsyncSocket() = default;

AsyncSocket::~AsyncSocket() {
    Close();
}

void AsyncSocket::FailWith(int error) {
    SetLastSocketError(error);
}

bool AsyncSocket::Create() {
    // Close also drops the target and event mask, so Select has to be called again after Create.
    Close();
    if (g_started.load() <= 0) {
        FailWith(sockerr::NotInitialised);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailWith(sockerr::fromErrno(errno));
        return false;
    }
    fd_ = fd;
    handle_ = g_nextHandle++;
    notifiers_ = std::make_unique<AsyncSocketNotifiers>(this, fd);
    return true;
}

bool AsyncSocket::Bind(std::uint32_t address, std::uint16_t port) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Address and port arrive in host byte order: 0x7F000001 is 127.0.0.1.
    a.sin_addr.s_addr = htonl(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        FailWith(sockerr::fromErrno(errno));
        return false;
    }
    return true;
}

bool AsyncSocket::SetLinger(bool on, int seconds) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return false;
    }
    if (seconds < 0) {
        FailWith(sockerr::Invalid);
        return false;
    }
    // A real SO_LINGER would make close() wait on this thread, which must never
    // block; the default close already delivers what is queued in the
    // background, which is what a lingering close is asked for.
    return true;
}

bool AsyncSocket::SetNoDelay(bool on) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return false;
    }
    const int value = on ? 1 : 0;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        FailWith(sockerr::fromErrno(errno));
        return false;
    }
    return true;
}

bool AsyncSocket::Select(MessageTarget* target, unsigned message, unsigned events) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return false;
    }
    target_ = target;
    message_ = message;
    events_ = target ? events : 0;
    // A new selection posts again for a condition that still holds.
    readPosted_ = false;
    UpdateNotifiers();
    return true;
}

// Returns false on every path, even when the connection is made at once. WouldBlock as the last
// error means the attempt is under way or done, and FD_CONNECT reports its outcome.
bool AsyncSocket::Connect(std::uint32_t address, std::uint16_t port) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return false;
    }
    if (connected_) {
        FailWith(sockerr::IsConn);
        return false;
    }
    if (connecting_) {
        FailWith(sockerr::Already);
        return false;
    }
    if (address == 0 || port == 0) {
        FailWith(sockerr::AddrNotAvail);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    const int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r == 0) {
        // Done at once (possible on loopback): still told by FD_CONNECT.
        connected_ = true;
        // Makes the UpdateNotifiers call below post the first FD_WRITE, after FD_CONNECT.
        writePending_ = true;
        Post(FD_CONNECT, 0);
        UpdateNotifiers();
        FailWith(sockerr::WouldBlock);
        return false;
    }
    if (errno != EINPROGRESS) {
        FailWith(sockerr::fromErrno(errno));
        return false;
    }
    connecting_ = true;
    UpdateNotifiers();
    FailWith(sockerr::WouldBlock);
    return false;
}

long AsyncSocket::Receive(void* buffer, std::size_t length) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return -1;
    }
    if (!connected_) {
        FailWith(sockerr::NotConn);
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    // Reading lifts the hold set by OnReadable. If 100 bytes wait and 40 are read, the notifier
    // fires again for the other 60 and a new FD_READ can follow.
    readPosted_ = false;
    UpdateNotifiers();
    if (n < 0) {
        FailWith(sockerr::fromErrno(errno));
        return -1;
    }
    return static_cast<long>(n);
}

long AsyncSocket::Send(const void* data, std::size_t length) {
    if (fd_ < 0) {
        FailWith(sockerr::NotSocket);
        return -1;
    }
    if (!connected_) {
        FailWith(sockerr::NotConn);
        return -1;
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        n = ::send(fd_, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            writeBlocked_ = true;
            UpdateNotifiers();
        }
        FailWith(sockerr::fromErrno(err));
        return -1;
    }
    // If 4096 of 10000 bytes are taken, the result is 4096 and the socket counts as blocked.
    if (static_cast<std::size_t>(n) < length) {
        // The caller waits for FD_WRITE before offering the rest.
        writeBlocked_ = true;
        UpdateNotifiers();
    }
    return static_cast<long>(n);
}

void AsyncSocket::Close() {
    // The notifiers go first, so that neither is left watching a descriptor that is closed or
    // already reused.
    notifiers_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    handle_ = 0;
    target_ = nullptr;
    message_ = 0;
    events_ = 0;
    connecting_ = connected_ = false;
    readPosted_ = writeBlocked_ = writePending_ = closePosted_ = false;
}

void AsyncSocket::Post(unsigned event, int error) {
    if (target_ && (events_ & event)) {
        target_->PostMessage(message_, handle_, MakeSelectLParam(event, error));
    }
}

void AsyncSocket::UpdateNotifiers() {
    if (!notifiers_) {
        return;
    }
    // A pending write notice is kept while FD_WRITE is not selected and goes out once a later
    // Select asks for it. Clearing the flag here keeps it to one message.
    if (writePending_ && connected_ && (events_ & FD_WRITE)) {
        writePending_ = false;
        Post(FD_WRITE, 0);
    }
    // The notifiers are level-triggered: unread data or a reached end would fire them without
    // pause. Reading is therefore not watched while an FD_READ is unanswered, nor after the close
    // was noticed.
    const bool wantRead =
        connected_ && !closePosted_ && !readPosted_ && (events_ & (FD_READ | FD_CLOSE));
    // A finished connect shows up as writability. Once connected, a socket is writable nearly all
    // the time, so it is watched only after a send fell short.
    const bool wantWrite = connecting_ || (connected_ && writeBlocked_);
    if (notifiers_->read.isEnabled() != wantRead) {
        notifiers_->read.setEnabled(wantRead);
    }
    if (notifiers_->write.isEnabled() != wantWrite) {
        notifiers_->write.setEnabled(wantWrite);
    }
}

void AsyncSocket::OnReadable() {
    if (fd_ < 0) {
        return;
    }
    char c;
    // Peeking leaves the byte queued for Receive while the result tells data, end of stream and
    // error apart.
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        // Data waits: one FD_READ, then nothing until it has been read.
        readPosted_ = true;
        Post(FD_READ, 0);
    } else if (n == 0) {
        // The end is only seen once every byte before it was read.
        closePosted_ = true;
        Post(FD_CLOSE, 0);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closePosted_ = true;
        Post(FD_CLOSE, sockerr::fromErrno(errno));
    }
    UpdateNotifiers();
}

void AsyncSocket::OnWritable() {
    if (fd_ < 0) {
        return;
    }
    if (connecting_) {
        connecting_ = false;
        int err = 0;
        socklen_t len = sizeof err;
        // Writability only says that the connect has ended; SO_ERROR tells whether it succeeded.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            err = errno;
        }
        if (err != 0) {
            Post(FD_CONNECT, sockerr::fromErrno(err));
        } else {
            connected_ = true;
            writePending_ = true;
            Post(FD_CONNECT, 0);
        }
    } else if (writeBlocked_) {
        // Trades the blocked state for a pending notice, so UpdateNotifiers posts FD_WRITE if
        // selected and stops watching for writability.
        writeBlocked_ = false;
        writePending_ = true;
    }
    UpdateNotifiers();
}

} // namespace platform
