#pragma once

// Blocking stream connections for worker threads (the SSH driver runs its
// protocol library on one): a look-up and connect that another thread can
// cancel, and a wait on a socket that a Waker interrupts. Never call these on
// the UI thread.

#include <cstdint>
#include <string>

namespace platform {

// A wake-up a thread waiting in WaitForSocket or ConnectStream sees at once.
// Wake() may be called from any thread; the wake stays set until Clear().
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    void Wake();
    void Clear();
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class WaitResult { Ready, Woken, TimedOut, Failed };

// Waits until fd is readable (and also writable when wantWrite), the waker
// fires or timeoutMs pass (-1: no limit).
WaitResult WaitForSocket(int fd, bool wantWrite, const Waker& waker, int timeoutMs);

// Looks host up (names, IPv4 and IPv6 addresses) and connects to the first
// address that answers within timeoutMs. Returns the connected socket
// (blocking mode), or -1 with error set in the numbering of SocketErrors.h
// (11001 unknown host, 10061 refused, 10060 timed out, 10004 woken). The
// waker ends the wait at once, also while the look-up runs.
int ConnectStream(const std::string& host, std::uint16_t port, const Waker& waker, int timeoutMs,
                  int& error);

// Ends both directions of a connected socket without closing it, so that a
// thread blocked on it returns at once; safe while that thread uses it.
void ShutdownStream(int fd);
void CloseStream(int fd);

} // namespace platform
