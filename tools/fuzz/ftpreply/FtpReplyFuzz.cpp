// The reply reader fed a server's bytes over a socket: whatever comes, every
// reply ends, nothing stays busy, the buffers keep their bounds, and every
// byte is read exactly once until the connection's end.

#include "control/FtpSession.h"
#include "platform/core/AsyncSocket.h"
#include "profiles/SessionProfile.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

using namespace orven;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    platform::StartSockets();
    currentProfile().timeout = 4; // the timer never fires: the reads end by the data alone
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 60000) {
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
        return 0;
    }
    const int big = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // The first byte picks whole replies or single lines.
    const bool lines = data[0] & 1;
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    std::size_t written = 0;
    while (written < bodySize) {
        const ssize_t n = ::write(fds[1], body + written, bodySize - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    // One connection for the whole run, as a program keeps its connection.
    static FtpSession* const connection = new FtpSession;
    FtpSession& f = *connection;
    f.reset();
    f.setControlSocket(fds[0]);
    std::size_t calls = 0;
    for (;;) {
        f.clearReplyCode();
        const int r = lines ? f.readReplyLine(fds[0]) : f.getReply(fds[0]);
        if (f.busyCount() != 0 || f.replyDepth() != 0 || f.leftoverSize() >= kReplyReceiveSize ||
            std::strlen(f.replyLine()) >= 1024) {
            std::abort();
        }
        if (!lines && (r < 0 || r > 5)) {
            std::abort();
        }
        if (f.cancelRequested()) {
            break; // the end of the connection
        }
        // Each call consumes at least one byte, so the calls are bounded.
        if (++calls > bodySize + 1) {
            std::abort();
        }
    }
    // Everything was read before the end was seen.
    char rest;
    if (::recv(fds[0], &rest, 1, MSG_DONTWAIT) > 0 || f.hasLeftover()) {
        std::abort();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    f.setControlSocket(-1);
    return 0;
}
