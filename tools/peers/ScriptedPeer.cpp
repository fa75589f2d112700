/*
 * Plays the server side of a protocol test. The builder methods append steps to a list, and
 * start() hands that list to one thread, which works through it until a step fails or the list
 * ends. Bytes from the client go into a log of everything read and, for the matching steps, into a
 * buffer that later steps consume from the front. One mutex guards the results that the test's
 * thread reads while the script runs. The script must be complete before start(), since the thread
 * walks the list without a lock.
 */
#include "ScriptedPeer.h"

#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace peers {

// One entry of the script. The builders fill it by position (kind, bytes, ms, number), so
// reordering these fields would silently change what they set.
struct ScriptedPeer::Step {
    enum Kind {
        Accept,
        Expect,
        ReadLine,
        ReadUntil,
        ReadAll,
        Send,
        SendSlowly,
        Wait,
        ExpectClosed,
        Close,
        StopReading,
        RcvBuf,
        Custom
    } kind;
    std::string bytes;
    std::chrono::milliseconds ms{0};
    // Two meanings: for Expect, 1 asks for the matched text to be recorded as a line; for RcvBuf
    // it is the buffer size.
    int number = 0;
    std::function<void(int)> fn;
};

namespace {

// Makes bytes readable in error messages: "OK\r\n" comes out with its line end spelled as escapes,
// byte 0xFF as \xFF. The loop variable is unsigned so that bytes from 0x80 up don't turn negative
// and print as longer hex numbers.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// send() may take only part of the data, so this loops until all n bytes are handed over.
// MSG_NOSIGNAL turns a connection the client has closed into an error return; without it SIGPIPE
// would end the test program.
bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

// Binding and listening happen here, so a client can connect before start(): the connection waits
// in the backlog until an accept step takes it. With port 0 the system picks the port and
// getsockname() reads it back. On failure port_ stays 0, which start() checks.
ScriptedPeer::ScriptedPeer(std::uint16_t port, bool ipv6) {
    listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        a6->sin6_addr = in6addr_loopback;
        len = sizeof *a6;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        error_ = std::string("cannot listen: ") + std::strerror(errno);
        return;
    }
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable()) {
        // Unblock a step still waiting: end the pauses, shut the sockets
        // down, then join.
        ::shutdown(listenFd_, SHUT_RDWR);
        {
            // Set under the lock so that a pause cannot test ending_, miss the notification and
            // then sleep its full time. The lock also keeps the script from closing or replacing
            // connFd_ during the shutdown.
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            wake_.notify_all();
            if (connFd_ >= 0) {
                ::shutdown(connFd_, SHUT_RDWR);
            }
        }
        // The descriptors are closed only after the join; closed earlier, their numbers could be
        // reused while the script still works with them.
        thread_.join();
    }
    if (connFd_ >= 0) {
        ::close(connFd_);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

ScriptedPeer& ScriptedPeer::accept() {
    steps_.push_back({Step::Accept});
    return *this;
}
ScriptedPeer& ScriptedPeer::expect(std::string bytes) {
    steps_.push_back({Step::Expect, std::move(bytes)});
    return *this;
}
ScriptedPeer& ScriptedPeer::expectLine(std::string line) {
    // The final 1 marks the step for recording in lines_, which a plain expect() leaves out.
    steps_.push_back({Step::Expect, line + "\r\n", {}, 1});
    return *this;
}
ScriptedPeer& ScriptedPeer::readLine() {
    steps_.push_back({Step::ReadLine});
    return *this;
}
ScriptedPeer& ScriptedPeer::readUntil(std::string marker) {
    steps_.push_back({Step::ReadUntil, std::move(marker)});
    return *this;
}
ScriptedPeer& ScriptedPeer::readAll() {
    steps_.push_back({Step::ReadAll});
    return *this;
}
ScriptedPeer& ScriptedPeer::send(std::string bytes) {
    steps_.push_back({Step::Send, std::move(bytes)});
    return *this;
}
ScriptedPeer& ScriptedPeer::sendSlowly(std::string bytes, std::chrono::milliseconds gap) {
    steps_.push_back({Step::SendSlowly, std::move(bytes), gap});
    return *this;
}
ScriptedPeer& ScriptedPeer::wait(std::chrono::milliseconds ms) {
    steps_.push_back({Step::Wait, {}, ms});
    return *this;
}
ScriptedPeer& ScriptedPeer::hold() {
    steps_.push_back({Step::Wait, {}, kHoldLimit});
    return *this;
}
ScriptedPeer& ScriptedPeer::expectClosed() {
    steps_.push_back({Step::ExpectClosed});
    return *this;
}
ScriptedPeer& ScriptedPeer::close() {
    steps_.push_back({Step::Close});
    return *this;
}
ScriptedPeer& ScriptedPeer::stopReading(std::chrono::milliseconds ms) {
    steps_.push_back({Step::StopReading, {}, ms});
    return *this;
}
ScriptedPeer& ScriptedPeer::setReceiveBuffer(int bytes) {
    steps_.push_back({Step::RcvBuf, {}, {}, bytes});
    return *this;
}
ScriptedPeer& ScriptedPeer::run(std::function<void(int fd)> step) {
    Step s{Step::Custom};
    s.fn = std::move(step);
    steps_.push_back(std::move(s));
    return *this;
}

// Without a listening port no thread is started; the script counts as finished at once, so
// finish() returns false with the constructor's error and doesn't wait out its limit.
void ScriptedPeer::start() {
    if (port_ == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        return;
    }
    thread_ = std::thread([this] { runScript(); });
}

// Running out of time doesn't stop the script, but it does record an error, so a later call
// returns false even if the script has ended by then. An error already recorded is kept.
bool ScriptedPeer::finish(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        if (error_.empty()) {
            error_ = "script did not finish in time; bytes seen: " + printable(received_);
        }
        return false;
    }
    return error_.empty();
}

bool ScriptedPeer::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

std::string ScriptedPeer::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string ScriptedPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedPeer::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int ScriptedPeer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// Keeps the first error, which is closest to the cause. It locks mutex_, which is not recursive,
// so callers must not hold it.
void ScriptedPeer::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) {
        error_ = why + "; bytes seen so far: \"" + printable(received_) + "\"";
    }
}

// Sleeps for the step's time, or less when the peer is being destroyed: a
// script that still waits when the test is over ends at once.
void ScriptedPeer::pause(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups, and once ending_ is set every further pause returns
    // immediately.
    wake_.wait_for(lock, ms, [this] { return ending_; });
}

// Reads what is there (waiting up to the time-out). False on time-out or
// when the client closed (into is then unchanged).
bool ScriptedPeer::readSome(std::string& into) {
    // Must be called without mutex_ held. The caller's buffer is filled outside the lock because
    // pending_ belongs to the script's thread; received_ is shared and needs it. The time-out
    // starts afresh with each call, so a step that reads several times may take longer in total.
    if (connFd_ < 0) {
        return false;
    }
    pollfd p{connFd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    if (r <= 0) {
        return false;
    }
    char buf[65536];
    const ssize_t n = ::recv(connFd_, buf, sizeof buf, 0);
    if (n <= 0) {
        return false;
    }
    into.append(buf, static_cast<std::size_t>(n));
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
}

void ScriptedPeer::runScript() {
    bool ok = true;
    for (std::size_t i = 0; ok && i < steps_.size(); ++i) {
        Step& s = steps_[i];
        // Numbered from 1 in the order the builders were called, so the first step reports as
        // "step 1: ".
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (s.kind) {
        case Step::Accept: {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) {
                fail(where + "no connection arrived");
                ok = false;
                break;
            }
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                fail(where + "accept failed");
                ok = false;
                break;
            }
            // Held while connFd_ changes, because the destructor may be about to shut it down. A
            // second accept closes the earlier connection and drops its unmatched bytes, so they
            // cannot satisfy a step meant for the new one.
            std::lock_guard<std::mutex> lock(mutex_);
            if (connFd_ >= 0) {
                ::close(connFd_);
            }
            connFd_ = fd;
            ++connections_;
            pending_.clear();
            if (rcvbuf_ > 0) {
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf_, sizeof rcvbuf_);
            }
            break;
        }
        case Step::Expect: {
            // Reads on only while what has arrived is a proper prefix of what is expected. If
            // "USER" is expected and "USX" arrives, the loop ends at once and the mismatch is
            // reported without waiting for the time-out.
            while (pending_.size() < s.bytes.size() &&
                   s.bytes.compare(0, pending_.size(), pending_) == 0) {
                if (!readSome(pending_)) {
                    break;
                }
            }
            // Also catches input that stopped short: "US" compared with "USER" is unequal.
            if (pending_.compare(0, s.bytes.size(), s.bytes) != 0) {
                fail(where + "expected \"" + printable(s.bytes) + "\" but got \"" +
                     printable(pending_) + "\"");
                ok = false;
                break;
            }
            if (s.number == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(s.bytes.substr(0, s.bytes.size() - 2));
            }
            // Bytes beyond the match stay for the next step, so a client may send
            // "NOOP\r\nQUIT\r\n" in one go and two steps can match it.
            pending_.erase(0, s.bytes.size());
            break;
        }
        case Step::ReadLine:
        case Step::ReadUntil: {
            const std::string marker = s.kind == Step::ReadLine ? std::string("\n") : s.bytes;
            std::size_t at;
            // Searches the whole buffer after each read, so a marker split between two reads is
            // still found.
            while ((at = pending_.find(marker)) == std::string::npos) {
                if (!readSome(pending_)) {
                    break;
                }
            }
            if (at == std::string::npos) {
                fail(where + "\"" + printable(marker) + "\" never came");
                ok = false;
                break;
            }
            std::string got = pending_.substr(0, at + marker.size());
            pending_.erase(0, at + marker.size());
            if (s.kind == Step::ReadLine) {
                // "QUIT\r\n" is recorded as "QUIT", and an empty line as an empty string.
                while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) {
                    got.pop_back();
                }
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(got);
            }
            break;
        }
        case Step::ReadAll: {
            // What arrives goes to received_ alone, not to pending_, so later steps cannot match
            // it. A receive error ends the loop just as an orderly close does. With no connection,
            // poll() ignores the negative descriptor and the step fails on the time-out.
            for (;;) {
                pollfd p{connFd_, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) {
                    fail(where + "client did not close");
                    ok = false;
                    break;
                }
                char buf[65536];
                const ssize_t n = ::recv(connFd_, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buf, static_cast<std::size_t>(n));
            }
            break;
        }
        case Step::Send:
            if (connFd_ < 0 || !sendAll(connFd_, s.bytes.data(), s.bytes.size())) {
                fail(where + "send failed");
                ok = false;
            }
            break;
        case Step::SendSlowly:
            // The gap follows each byte, the last one included: 5 bytes with a gap of 20 ms take
            // about 100 ms.
            for (char c : s.bytes) {
                if (connFd_ < 0 || !sendAll(connFd_, &c, 1)) {
                    fail(where + "send failed");
                    ok = false;
                    break;
                }
                pause(s.ms);
            }
            break;
        case Step::Wait:
        // Same as a wait: the thread reads only inside read steps, so while it pauses, incoming
        // data piles up in the socket's buffer.
        case Step::StopReading:
            pause(s.ms);
            break;
        case Step::ExpectClosed: {
            std::string more;
            for (;;) {
                pollfd p{connFd_, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) {
                    fail(where + "client did not close");
                    ok = false;
                    break;
                }
                char buf[4096];
                const ssize_t n = ::recv(connFd_, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                more.append(buf, static_cast<std::size_t>(n));
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buf, static_cast<std::size_t>(n));
            }
            // Bytes left over from an earlier step count too: an unmatched "QUIT\r\n" in pending_
            // fails the step even when the client then closes without sending more.
            if (ok && !(pending_ + more).empty()) {
                fail(where + "unexpected bytes before close: \"" + printable(pending_ + more) +
                     "\"");
                ok = false;
            }
            break;
        }
        case Step::Close: {
            std::lock_guard<std::mutex> lock(mutex_);
            if (connFd_ >= 0) {
                ::close(connFd_);
                connFd_ = -1;
            }
            break;
        }
        case Step::RcvBuf:
            // Takes effect at the next accept step, so it has to come before that step in the
            // script.
            rcvbuf_ = s.number;
            break;
        case Step::Custom:
            // Runs without the lock, so the function may call received() or lines() on the peer.
            // It gets -1 when no connection is open, and what it reads itself is not added to
            // received_.
            s.fn(connFd_);
            break;
        }
    }
    // Reached after a failure as well, so finish() wakes up early and tells the outcome from
    // error_.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

} // namespace peers
