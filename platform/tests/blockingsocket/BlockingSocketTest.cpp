/*
 * Runs the blocking socket calls over real loopback connections within one process, while the Qt
 * event loop supplies whatever happens during a wait. A test usually takes a connected pair from
 * makePair, then lets a timer or a thread send, cancel, close or quit while recvSocket or
 * hostByName is waiting on the main thread. Raw ::send and ::recv often play the peer, so that one
 * end stays independent of the code under test. LastSocketError holds the latest failure and has
 * to be read before another socket call can replace it.
 */
#include "platform/core/BlockingSocket.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/SocketErrors.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

using namespace platform;

namespace {

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both need static
// storage.
int g_argc = 1;
char g_arg0[] = "test";
char* g_argv[] = {g_arg0, nullptr};

class BlockingSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // Qt allows one application object per process. It is left alive so that later suites
            // can use it too.
            new QCoreApplication(g_argc, g_argv);
        }
    }
    void SetUp() override { ASSERT_EQ(StartSockets(), 0); }
    // Handles are closed while the socket layer is still started; StopSockets comes last.
    void TearDown() override {
        for (int s : open_) {
            closeSocketHandle(s);
        }
        StopSockets();
    }

    // A connected pair over loopback: client and the accepted end.
    void makePair(SocketHandle& client, SocketHandle& server) {
        // Port 0 lets the system pick a free port, which getSocketName then reads back. One thread
        // can do both ends because the listen queue completes the connection before acceptSocket
        // is called. An ASSERT here leaves only this helper, not the calling test.
        const SocketHandle l = track(createSocket());
        ASSERT_GE(l, 0);
        ASSERT_TRUE(bindSocket(l, 0x7F000001, 0));
        ASSERT_TRUE(listenSocket(l, 1));
        std::uint16_t port = 0;
        ASSERT_TRUE(getSocketName(l, nullptr, &port));
        client = track(createSocket());
        ASSERT_TRUE(connectSocket(client, 0x7F000001, port));
        std::uint32_t peer = 0;
        server = track(acceptSocket(l, &peer));
        ASSERT_GE(server, 0);
        EXPECT_EQ(peer, 0x7F000001u);
    }

    SocketHandle track(SocketHandle s) {
        // A failed handle passes through unrecorded, so callers can wrap createSocket directly and
        // check the result afterwards.
        if (s >= 0) {
            open_.push_back(s);
        }
        return s;
    }
    // For a test that closes a handle itself: TearDown must not close that number again, since it
    // may have been given out anew.
    void forget(SocketHandle s) { std::erase(open_, s); }

    std::vector<int> open_;
};

double cpuSeconds() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    // User plus system time of the whole process, threads included: 1 s and 250000 us make 1.25.
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

TEST_F(BlockingSocketTest, SendAndReceiveOverLoopback) {
    SocketHandle c, s;
    makePair(c, s);
    const std::string text(100000, 'x'); // more than the buffers hold at once
    std::string got;
    // The send below runs on the main thread and returns only when all 100000 bytes are taken, so
    // somebody has to drain the other end meanwhile.
    std::thread reader([&] {
        char buf[4096];
        while (got.size() < text.size()) {
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n > 0) {
                got.append(buf, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of stream or a real error ends the loop, otherwise join() would hang after a
                // broken transfer.
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    EXPECT_EQ(sendSocket(c, text.data(), text.size()), static_cast<long>(text.size()));
    // The thread appends to got, so it may be compared only after the join.
    reader.join();
    EXPECT_EQ(got, text);

    EXPECT_EQ(sendSocket(s, "hello", 5), 5);
    char buf[16] = {};
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    ::shutdown(s, SHUT_WR);
    // An orderly end of the stream gives 0, not the -1 of an error.
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), 0);
}

TEST_F(BlockingSocketTest, WaitKeepsTheEventLoopRunningWithoutSpinning) {
    SocketHandle c, s;
    makePair(c, s);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        EXPECT_TRUE(isBlocking());
        if (ticks == 10) {
            ::send(s, "ok", 2, 0);
        }
    });
    // Ten ticks of 50 ms put the reply about 500 ms into the wait. The ticks can only come from
    // inside recvSocket, as nothing else here runs the event loop.
    timer.start(50);
    const double before = cpuSeconds();
    char buf[8] = {};
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), 2);
    const double used = cpuSeconds() - before;
    EXPECT_EQ(ticks, 10);
    EXPECT_FALSE(isBlocking());
    // Half a second of waiting; a spinning wait would burn all of it.
    EXPECT_LT(used, 0.25);
}

TEST_F(BlockingSocketTest, CancelAndNestedCalls) {
    SocketHandle c, s;
    makePair(c, s);
    int nestedError = 0;
    long nestedResult = 0;
    bool nestedSocketFailed = false;
    // This runs inside the outer recvSocket on c. A second blocking call is refused even though it
    // names another socket, so the limit is not per socket.
    QTimer::singleShot(50, [&] {
        char b[4];
        nestedResult = recvSocket(s, b, sizeof b);
        // Saved at once, because the createSocket and cancel calls that follow may set the error
        // again.
        nestedError = LastSocketError();
        nestedSocketFailed = createSocket() == kNoSocket && LastSocketError() == 10036;
        EXPECT_TRUE(cancelBlockingCall());
    });
    char buf[8];
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), -1);
    EXPECT_EQ(LastSocketError(), sockerr::Interrupted);
    EXPECT_EQ(nestedResult, -1);
    EXPECT_EQ(nestedError, sockerr::InProgress);
    EXPECT_TRUE(nestedSocketFailed);

    // With no call waiting, cancelling is itself an error.
    EXPECT_FALSE(cancelBlockingCall()); // nothing blocks now
    EXPECT_EQ(LastSocketError(), sockerr::Invalid);

    // The socket still works after a cancelled call.
    ::send(s, "z", 1, 0);
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), 1);
}

TEST_F(BlockingSocketTest, ClosingTheWaitedSocketCancelsTheWait) {
    SocketHandle c, s;
    makePair(c, s);
    bool closed = false;
    // The handle goes away beneath its own waiting call: the close succeeds, the wait ends as
    // interrupted, and the number is no longer accepted afterwards.
    QTimer::singleShot(50, [&] { closed = closeSocketHandle(c); });
    char buf[8];
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), -1);
    EXPECT_EQ(LastSocketError(), sockerr::Interrupted);
    EXPECT_TRUE(closed);
    forget(c);
    EXPECT_FALSE(closeSocketHandle(c));
    EXPECT_EQ(LastSocketError(), sockerr::NotSocket);
}

TEST_F(BlockingSocketTest, UrgentData) {
    SocketHandle c, s;
    makePair(c, s);
    QTimer::singleShot(50, [&] { ::send(s, "!", 1, MSG_OOB); });
    char b = 0;
    EXPECT_EQ(recvSocket(c, &b, 1, RECV_OOB), 1);
    EXPECT_EQ(b, '!');

    EXPECT_EQ(sendSocket(c, "A", 1, SEND_OOB), 1);
    char got = 0;
    // A raw MSG_OOB receive fails until the urgent byte has arrived, so it is retried for up to
    // 200 * 10 ms = 2 s.
    for (int i = 0; i < 200 && ::recv(s, &got, 1, MSG_OOB) != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, 'A');

    ASSERT_TRUE(setSocketOption(c, SOCKOPT_SOL_SOCKET, SOCKOPT_SO_OOBINLINE, 1));
    int v = 0;
    ASSERT_TRUE(getSocketOption(c, SOCKOPT_SOL_SOCKET, SOCKOPT_SO_OOBINLINE, &v));
    EXPECT_EQ(v, 1);
    // Once urgent data travels inline there is no separate byte to fetch, so the request fails
    // instead of waiting.
    EXPECT_EQ(recvSocket(c, &b, 1, RECV_OOB), -1);
    EXPECT_EQ(LastSocketError(), sockerr::Invalid);
}

TEST_F(BlockingSocketTest, ConnectFailuresAndLookups) {
    const SocketHandle l = track(createSocket());
    ASSERT_TRUE(bindSocket(l, 0x7F000001, 0));
    std::uint16_t port = 0;
    getSocketName(l, nullptr, &port);
    closeSocketHandle(l); // nothing listens there now
    forget(l);
    const SocketHandle c = track(createSocket());
    EXPECT_FALSE(connectSocket(c, 0x7F000001, port));
    EXPECT_EQ(LastSocketError(), sockerr::ConnRefused);

    HostEntry e;
    ASSERT_TRUE(hostByName("localhost", e));
    ASSERT_FALSE(e.addresses.empty());
    // The shift leaves the first octet, 0x7F000001 >> 24 = 127, so any loopback address passes.
    EXPECT_EQ(e.addresses.front() >> 24, 127u);
    EXPECT_FALSE(hostByName("no-such-host.invalid", e));
    // Resolvers differ in how they report a failed lookup, so any code from HostNotFound upwards
    // is accepted.
    EXPECT_GE(LastSocketError(), sockerr::HostNotFound);

    EXPECT_EQ(parseDottedAddress("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(parseDottedAddress("bogus"), kAddressNone);
    EXPECT_EQ(dottedAddress(0x7F000001), "127.0.0.1");
}

TEST_F(BlockingSocketTest, CancelledLookup) {
    // The timer fires on the first turn of the event loop, so even a name that resolves locally
    // has to be interruptible.
    QTimer::singleShot(0, [] { cancelBlockingCall(); });
    HostEntry e;
    EXPECT_FALSE(hostByName("localhost", e));
    EXPECT_EQ(LastSocketError(), sockerr::Interrupted);
}

TEST_F(BlockingSocketTest, QuittingTheApplicationEndsTheWait) {
    SocketHandle c, s;
    makePair(c, s);
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    char buf[4];
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), -1);
    EXPECT_EQ(LastSocketError(), sockerr::Interrupted);
    // A full run of the application loop clears the quitting state again.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    ::send(s, "x", 1, 0);
    EXPECT_EQ(recvSocket(c, buf, sizeof buf), 1);
}

TEST_F(BlockingSocketTest, NothingWorksBeforeStart) {
    StopSockets();
    EXPECT_EQ(createSocket(), kNoSocket);
    EXPECT_EQ(LastSocketError(), sockerr::NotInitialised);
    // Balances the early stop, so that TearDown again stops a started layer.
    StartSockets();
}

} // namespace
