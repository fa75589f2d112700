#pragma once

// An asynchronous, non-blocking TCP socket whose events arrive as posted
// messages. The message goes to a MessageTarget with
//   wParam = Handle() of the socket,
//   lParam = event bit in the low word, error number in the high word
// (numbers as in SocketErrors.h, e.g. 10061 for a refused connect).
//
// Each event is posted as a message of its own, and the events are re-enabled
// by these rules, which the callers rely on:
//   - FD_READ is posted when data waits, and again only after Receive() was
//     called (and data is still or again waiting);
//   - FD_WRITE is posted once after the connect completes (also when FD_WRITE
//     is only selected later), and again only after a Send() would have blocked
//     or took fewer bytes than offered;
//   - FD_CONNECT is posted when a connect completes, with its error;
//   - FD_CLOSE is posted once, and only after every byte the host sent before
//     closing has been received, so the host's last output is never lost.
// Nothing here ever blocks the calling thread.
//
// Start-up: StartSockets() must have succeeded before Create(); otherwise
// every call fails with NotInitialised (10093).

#include "platform/core/MessageTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Event bits in the low word of the notification's lParam.
inline constexpr unsigned FD_READ = 0x01;
inline constexpr unsigned FD_WRITE = 0x02;
inline constexpr unsigned FD_OOB = 0x04;
inline constexpr unsigned FD_ACCEPT = 0x08;
inline constexpr unsigned FD_CONNECT = 0x10;
inline constexpr unsigned FD_CLOSE = 0x20;

inline LParam MakeSelectLParam(unsigned event, int error) {
    return static_cast<LParam>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                               (event & 0xFFFF));
}
inline unsigned SelectEvent(LParam lParam) {
    return static_cast<unsigned>(lParam) & 0xFFFF;
}
inline int SelectError(LParam lParam) {
    return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}

// The error of the last failing socket or look-up call on this thread, and
// setting it (a layer above that fails for a reason of its own).
int LastSocketError();
void SetLastSocketError(int error);

// Start and stop the socket service (counted). StartSockets returns 0 or the
// error number; the socket service of this system cannot really fail, but a
// test can make the next start-ups fail to see how callers report it.
int StartSockets();
void StopSockets();
bool SocketsStarted();
void FailSocketStartupForTesting(int error); // 0 ends the failing

class AsyncSocketNotifiers;

class AsyncSocket {
public:
    AsyncSocket();
    ~AsyncSocket(); // closes the socket
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Creates a new IPv4 stream socket (closing any socket held before).
    // False on failure, with LastSocketError() set.
    bool Create();

    bool IsValid() const { return fd_ >= 0; }

    // A number naming this socket in notifications, never reused within the
    // process, so that a notification still queued for a closed socket cannot
    // be mistaken for one of its successor. 0 when there is no socket.
    WParam Handle() const { return handle_; }

    // Address and port in host byte order.
    bool Bind(std::uint32_t address, std::uint16_t port);

    // A lingering close of the given seconds. Close() never blocks: bytes
    // still queued go out in the background for as long as the system allows.
    bool SetLinger(bool on, int seconds);

    // Small writes leave at once instead of waiting for the acknowledgement
    // of the previous one (TCP_NODELAY): for sessions where a typed key and
    // its echo must not wait.
    bool SetNoDelay(bool on);

    // Which events are posted as `message` to `target` from now on; replaces
    // the earlier choice. 0 events (or no target) posts nothing.
    bool Select(MessageTarget* target, unsigned message, unsigned events);

    // Starts connecting to address:port (host byte order). Always false: with
    // LastSocketError() = WouldBlock (10035) while the connect runs (its end is
    // FD_CONNECT), or the error when it failed at once. Address 0 is refused
    // with AddrNotAvail (10049).
    bool Connect(std::uint32_t address, std::uint16_t port);

    // Bytes read (0 at the end of the host's data), or -1 with the error set
    // (WouldBlock when nothing is waiting).
    long Receive(void* buffer, std::size_t length);

    // Bytes taken (possibly fewer than offered), or -1 with the error set
    // (WouldBlock when the buffers are full). Never raises SIGPIPE.
    long Send(const void* data, std::size_t length);

    // Closes the socket; no further notification is posted for it.
    void Close();

private:
    friend class AsyncSocketNotifiers;
    void Post(unsigned event, int error);
    void UpdateNotifiers();
    void OnReadable();
    void OnWritable();
    void FailWith(int error);

    int fd_ = -1;
    WParam handle_ = 0;
    MessageTarget* target_ = nullptr;
    unsigned message_ = 0;
    unsigned events_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool readPosted_ = false;   // FD_READ posted, no Receive since
    bool writeBlocked_ = false; // a send would have blocked: watch for room
    bool writePending_ = false; // FD_WRITE due but not selected yet
    bool closePosted_ = false;
    std::unique_ptr<AsyncSocketNotifiers> notifiers_;
};

} // namespace platform
