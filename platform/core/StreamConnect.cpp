/*
 * Connects TCP streams and waits on sockets in blocking calls that another thread can end. The
 * waits poll the descriptor of interest together with a Waker's eventfd, so Wake() makes them
 * return at once. ConnectStream runs getaddrinfo on a detached thread, waits for its result, then
 * tries the addresses in order through ConnectOne until one connects. The caller owns the returned
 * descriptor and ends it with CloseStream; ShutdownStream leaves it open.
 */
#include "StreamConnect.h"

#include "SocketErrors.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>

namespace platform {

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Waker::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

// Reading an eventfd sets its counter to zero, so one Clear undoes any number of Wakes; with none
// pending the non-blocking read returns at once.
void Waker::Clear() {
    std::uint64_t value = 0;
    (void)!::read(fd_, &value, sizeof value);
}

WaitResult WaitForSocket(int fd, bool wantWrite, const Waker& waker, int timeoutMs) {
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {waker.Fd(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            // The full timeoutMs starts again after a signal.
            continue;
        }
        if (n < 0) {
            return WaitResult::Failed;
        }
        if (n == 0) {
            return WaitResult::TimedOut;
        }
        // The waker goes first: with data and a wake both pending the caller gets Woken.
        if (fds[1].revents & POLLIN) {
            return WaitResult::Woken;
        }
        // Also reached on a hang-up or socket error, which poll reports unasked; the caller's next
        // read or write shows it.
        return WaitResult::Ready;
    }
}

namespace {

// One address: a non-blocking connect waited for with the waker.
int ConnectOne(const addrinfo* a, const Waker& waker, int timeoutMs, int& error) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        error = sockerr::fromErrno(errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = sockerr::fromErrno(errno);
        ::close(fd);
        return -1;
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {waker.Fd(), POLLIN, 0}};
    int n;
    do {
        n = ::poll(fds, 2, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || (fds[1].revents & POLLIN)) {
        error = n == 0 ? sockerr::TimedOut : sockerr::Interrupted;
        ::close(fd);
        return -1;
    }
    // poll only tells that the connect has ended; SO_ERROR tells how, 0 meaning connected.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
        error = sockerr::fromErrno(soError);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Keys and their echoes are a few bytes each: they go out at once rather
    // than wait for the peer's delayed acknowledgement of the last one.
    if (a->ai_protocol == IPPROTO_TCP || a->ai_socktype == SOCK_STREAM) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

} // namespace

namespace {

// A look-up on a thread of its own: the system's resolver cannot be
// interrupted, so a waker gives it up instead of waiting for it, and the
// thread tidies up after itself when it ends.
struct Lookup {
    Waker done;
    std::mutex m;
    bool finished = false;
    int result = 0;
    addrinfo* list = nullptr;
    ~Lookup() {
        if (list) {
            ::freeaddrinfo(list);
        }
    }
};

} // namespace

int ConnectStream(const std::string& host, std::uint16_t port, const Waker& waker, int timeoutMs,
                  int& error) {
    // Shared by both threads: when a wake makes this function return early, the look-up thread's
    // copy keeps the Lookup alive, and the last owner frees the address list.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(lookup->m);
        lookup->result = result;
        lookup->list = list;
        lookup->finished = true;
        lookup->done.Wake();
    }).detach();
    for (;;) {
        {
            std::lock_guard lock(lookup->m);
            if (lookup->finished) {
                break;
            }
        }
        pollfd fds[2] = {{lookup->done.Fd(), POLLIN, 0}, {waker.Fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) {
            error = sockerr::fromErrno(errno);
            return -1;
        }
        if (n > 0 && (fds[1].revents & POLLIN)) {
            error = sockerr::Interrupted;
            return -1;
        }
    }
    // Read without the lock: finished was seen under it, and the thread changes neither result nor
    // list afterwards.
    if (lookup->result != 0) {
        error = sockerr::fromResolverError(lookup->result);
        return -1;
    }
    // Stands when the list is empty. After a success error may still hold this or an earlier
    // address's failure, so the descriptor decides.
    error = sockerr::HostNotFound;
    int fd = -1;
    for (const addrinfo* a = lookup->list; a && fd < 0; a = a->ai_next) {
        // timeoutMs counts per address: three silent ones at 5000 ms take about 15 seconds, and
        // the look-up before them has no limit of its own.
        fd = ConnectOne(a, waker, timeoutMs, error);
        if (error == sockerr::Interrupted) {
            break;
        }
    }
    return fd;
}

void ShutdownStream(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void CloseStream(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace platform
