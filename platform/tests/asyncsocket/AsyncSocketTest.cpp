// The asynchronous socket service: events as messages, re-enabled the way
// their users rely on, over real loopback connections; host look-ups.

#include "platform/core/AsyncSocket.h"

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/HostLookup.h"
#include "platform/core/SocketErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kEvent = WM_USER + 100;
constexpr unsigned kFound = WM_USER + 101;
constexpr std::uint32_t kLoopback = 0x7F000001;

// QCoreApplication keeps references to argc and argv, so they are static too and outlive it.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "asyncsocket_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Runs the event loop on this thread until pred holds, or returns false after timeoutMs. The
// predicate is tested first, so one that already holds returns true without any event being
// processed.
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 15000) {
    app();
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The predicate never holds, so the loop runs for the whole time. Tests use this to give an
// unwanted event the chance to arrive before they check that none did.
void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

struct Event {
    unsigned message;
    WParam handle;
    unsigned bits;
    int error;
};

class Recorder : public MessageTarget {
public:
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
    // Compares the whole value and not single bits: count(FD_READ | FD_WRITE) would not count an
    // event that carries FD_READ alone.
    int count(unsigned bits) const {
        int n = 0;
        for (const auto& e : events) {
            n += e.bits == bits ? 1 : 0;
        }
        return n;
    }

protected:
    std::intptr_t HandleMessage(unsigned m, WParam w, LParam l) override {
        // Stored before the callback runs, so the callback can already count it. It gets a
        // reference into the vector and must not add to or clear events while using it.
        events.push_back({m, w, SelectEvent(l), SelectError(l)});
        if (onEvent) {
            onEvent(events.back());
        }
        return 0;
    }
};

class AsyncSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_EQ(StartSockets(), 0);
    }
    void TearDown() override { StopSockets(); }

    // Connects s to the peer and waits for FD_CONNECT.
    void connect(AsyncSocket& s, Recorder& r, std::uint16_t port, unsigned events) {
        ASSERT_TRUE(s.Create());
        // Only FD_CONNECT is asked for at first, so the last recorded event is the connect's
        // result; the test's own events are selected once it has succeeded.
        ASSERT_TRUE(s.Select(&r, kEvent, FD_CONNECT));
        // False with WouldBlock is the normal start of a connect that ends later with FD_CONNECT.
        EXPECT_FALSE(s.Connect(kLoopback, port));
        EXPECT_EQ(LastSocketError(), sockerr::WouldBlock);
        ASSERT_TRUE(pumpUntil([&] { return r.count(FD_CONNECT) == 1; }));
        ASSERT_EQ(r.events.back().error, 0);
        ASSERT_TRUE(s.Select(&r, kEvent, events));
    }
};

TEST_F(AsyncSocketTest, WriteComesOnceAfterConnectAndOnlyAfterBlockingAgain) {
    // The peer reads nothing until the test has filled the buffers.
    std::atomic<bool> filled{false};
    // The peer's step refers to filled, which is declared earlier and so outlives the peer. Its 60
    // s limit ends the wait even when the test leaves before setting filled.
    peers::ScriptedPeer peer;
    peer.accept()
        .run([&filled](int) {
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!filled && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(5ms);
            }
        })
        .readAll();
    peer.start();
    AsyncSocket s;
    Recorder r;
    connect(s, r, peer.port(), FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_TRUE(pumpUntil([&] { return r.count(FD_WRITE) == 1; }));
    EXPECT_EQ(r.events.back().handle, s.Handle());
    EXPECT_EQ(r.events.back().message, kEvent);
    // Sends that go through whole do not bring FD_WRITE back.
    EXPECT_EQ(s.Send("abc", 3), 3);
    pumpFor(200);
    EXPECT_EQ(r.count(FD_WRITE), 1);
    // Fill the buffers until a send would block; room later brings FD_WRITE.
    std::string chunk(65536, 'x');
    // Starts at 3 for the "abc" already sent, since the peer's count at the end includes it.
    std::size_t total = 3;
    // The count is only a stop for the loop, which normally ends at the first send that blocks or
    // goes through in part.
    for (int i = 0; i < 100000; ++i) {
        const long n = s.Send(chunk.data(), chunk.size());
        if (n < 0) {
            EXPECT_EQ(LastSocketError(), sockerr::WouldBlock);
            break;
        }
        total += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < chunk.size()) {
            break; // a short send counts as blocking too
        }
    }
    // From here the peer reads, which makes room in the buffers and so brings the second FD_WRITE.
    filled = true;
    ASSERT_TRUE(pumpUntil([&] { return r.count(FD_WRITE) == 2; }, 30000));
    s.Close();
    EXPECT_TRUE(peer.finish(30s)) << peer.error();
    // Every byte that Send accepted must arrive, also those still buffered when the socket was
    // closed.
    EXPECT_EQ(peer.received().size(), total);
}

TEST_F(AsyncSocketTest, ReadComesAgainOnlyAfterReceiving) {
    peers::ScriptedPeer peer;
    peer.accept().send(std::string(3000, 'r')).expectClosed();
    peer.start();
    AsyncSocket s;
    Recorder r;
    connect(s, r, peer.port(), FD_READ | FD_CLOSE);
    ASSERT_TRUE(pumpUntil([&] { return r.count(FD_READ) == 1; }));
    pumpFor(200); // data still waits, but no second FD_READ before a receive
    EXPECT_EQ(r.count(FD_READ), 1);
    char buf[1000];
    // Takes 1000 of the 3000 bytes; 2000 are left, so FD_READ comes again. The next two receives
    // empty the socket, and the fourth would block instead of returning 0 because the peer has not
    // closed.
    EXPECT_EQ(s.Receive(buf, sizeof buf), 1000);
    ASSERT_TRUE(pumpUntil([&] { return r.count(FD_READ) == 2; }));
    EXPECT_EQ(s.Receive(buf, sizeof buf), 1000);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 1000);
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
    EXPECT_EQ(LastSocketError(), sockerr::WouldBlock);
    s.Close();
    EXPECT_TRUE(peer.finish()) << peer.error();
}

TEST_F(AsyncSocketTest, CloseComesOnlyAfterEveryByteWasRead) {
    const std::string data(200000, 'd');
    peers::ScriptedPeer peer;
    peer.accept().send(data).close();
    peer.start();
    AsyncSocket s;
    Recorder r;
    std::size_t got = 0;
    std::size_t gotAtClose = 0;
    bool reading = false;
    // FD_READ is ignored until reading is set, so the data lies unread while the peer closes.
    // After that each receive of at most 1500 bytes brings the next event; 200000 bytes take at
    // least 134 receives.
    r.onEvent = [&](const Event& e) {
        if (e.bits == FD_READ && reading) {
            char buf[1500];
            const long n = s.Receive(buf, sizeof buf);
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        if (e.bits == FD_CLOSE) {
            gotAtClose = got;
        }
    };
    connect(s, r, peer.port(), FD_READ | FD_CLOSE);
    ASSERT_TRUE(peer.finish()) << peer.error(); // the host has closed
    pumpFor(300);
    EXPECT_EQ(r.count(FD_CLOSE), 0); // its data has not been read
    reading = true;
    char buf[1500];
    // The first FD_READ went by unanswered and no other comes before a receive, so one receive by
    // hand starts the chain. The max keeps a result of -1 from turning into a huge size.
    got += static_cast<std::size_t>(std::max(0L, s.Receive(buf, sizeof buf)));
    ASSERT_TRUE(pumpUntil([&] { return r.count(FD_CLOSE) == 1; }));
    EXPECT_EQ(gotAtClose, data.size());
    EXPECT_EQ(r.events.back().error, 0);
    pumpFor(100);
    EXPECT_EQ(r.count(FD_CLOSE), 1);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0); // the end, again
}

TEST_F(AsyncSocketTest, RefusedConnectIsReportedWithItsNumber) {
    AsyncSocket s;
    Recorder r;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Select(&r, kEvent, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE));
    peers::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const bool started = s.Connect(kLoopback, refusing.port());
    EXPECT_FALSE(started);
    // The refusal may come later as an event or at once from Connect; both ways must give the same
    // number.
    if (LastSocketError() == sockerr::WouldBlock) {
        ASSERT_TRUE(pumpUntil([&] { return r.count(FD_CONNECT) == 1; }));
        EXPECT_EQ(r.events.back().error, sockerr::ConnRefused);
        pumpFor(200);
        EXPECT_EQ(r.events.size(), 1u); // nothing else follows a failed connect
    } else {
        EXPECT_EQ(LastSocketError(), sockerr::ConnRefused);
    }
}

// Takes one socket through its states: before Create calls give NotSocket, after it a Send without
// a connection gives NotConn, and a connect to address 0 gives AddrNotAvail.
TEST_F(AsyncSocketTest, CallsFailWithTheirNumbers) {
    AsyncSocket s;
    char c;
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Receive(&c, 1), -1);
    EXPECT_EQ(LastSocketError(), sockerr::NotSocket);
    EXPECT_FALSE(s.Bind(0, 0));
    EXPECT_EQ(LastSocketError(), sockerr::NotSocket);
    ASSERT_TRUE(s.Create());
    EXPECT_TRUE(s.Bind(0, 0));
    EXPECT_TRUE(s.SetLinger(true, 10));
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(LastSocketError(), sockerr::NotConn);
    EXPECT_FALSE(s.Connect(0, 23));
    EXPECT_EQ(LastSocketError(), sockerr::AddrNotAvail);
    // A second Create on the same object must give a new handle, so that messages still queued for
    // the old socket can be told apart.
    const WParam first = s.Handle();
    ASSERT_TRUE(s.Create());
    EXPECT_NE(s.Handle(), first); // never reused
    EXPECT_NE(s.Handle(), 0u);
}

TEST_F(AsyncSocketTest, NothingWorksBeforeStartUp) {
    // SetUp has already started the sockets, so they are stopped before the start-up is made to
    // fail.
    StopSockets();
    FailSocketStartupForTesting(sockerr::SysNotReady);
    EXPECT_EQ(StartSockets(), sockerr::SysNotReady);
    AsyncSocket s;
    EXPECT_FALSE(s.Create());
    EXPECT_EQ(LastSocketError(), sockerr::NotInitialised);
    HostLookup lookup;
    Recorder r;
    EXPECT_EQ(lookup.ByName("localhost", &r, kFound), 0u);
    EXPECT_EQ(LastSocketError(), sockerr::NotInitialised);
    // Takes the forced failure back and starts again, so that TearDown has a started service to
    // stop and later tests are not affected.
    FailSocketStartupForTesting(0);
    ASSERT_EQ(StartSockets(), 0);
}

TEST_F(AsyncSocketTest, NoEventsAfterClose) {
    peers::ScriptedPeer peer;
    peer.accept().send("late").close();
    peer.start();
    AsyncSocket s;
    Recorder r;
    connect(s, r, peer.port(), FD_READ | FD_WRITE | FD_CLOSE);
    s.Close();
    const std::size_t before = r.events.size();
    EXPECT_TRUE(peer.finish()) << peer.error();
    pumpFor(200);
    // Anything posted before Close names the old handle; nothing new comes.
    for (std::size_t i = before; i < r.events.size(); ++i) {
        EXPECT_NE(r.events[i].handle, s.Handle());
    }
    // Leaves room for one message that was already queued when Close was called.
    EXPECT_LE(r.events.size(), before + 1);
}

// One row of the look-up table: byName decides whether host or address is used, and the other
// stays null or 0. An error of 0 means that the look-up must succeed.
struct LookupCase {
    const char* name;
    bool byName;
    const char* host;
    std::uint32_t address;
    int error;
};

// True when the machine's resolver gets no answer from a name server for
// this name or address (no network, or none configured): the honest result
// is then "try again" rather than "no such host".
bool noNameServerAnswers(const LookupCase& c) {
    int r = 0;
    if (c.byName) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME; // as the look-up asks
        addrinfo* list = nullptr;
        r = ::getaddrinfo(c.host, nullptr, &hints, &list);
        if (list) {
            ::freeaddrinfo(list);
        }
    } else {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(c.address);
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes an address without a name an error; otherwise the call would succeed
        // with the address as digits.
        r = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host,
                          nullptr, 0, NI_NAMEREQD);
    }
    return r == EAI_AGAIN;
}

TEST_F(AsyncSocketTest, HostLookUpsPostTheirEnd) {
    // Longer than any name the DNS can carry: the resolver refuses it without
    // asking the network, so it is "no such host" on every machine.
    std::string tooLong;
    // Thirty rounds of ten characters give 300. Each label has only nine, so it is the total
    // length that is refused. The table keeps a pointer into this string, which must therefore not
    // change afterwards.
    while (tooLong.size() < 300) {
        tooLong += "abcdefghi.";
    }
    const LookupCase cases[] = {
        {"ByName", true, "localhost", 0, 0},
        {"TooLongName", true, tooLong.c_str(), 0, sockerr::HostNotFound},
        {"UnknownName", true, "no-such-host.invalid", 0, sockerr::HostNotFound},
        {"ByAddress", false, nullptr, kLoopback, 0},
        {"AddressWithoutName", false, nullptr, 0x7F000002, sockerr::HostNotFound},
    };
    for (const auto& c : cases) {
        int want = c.error;
        // The resolver is asked directly only for rows that expect a missing host, so a machine
        // without a name server expects TryAgain there, while the rows that must succeed stay
        // strict.
        if (want == sockerr::HostNotFound && noNameServerAnswers(c)) {
            want = sockerr::TryAgain;
        }
        HostLookup lookup;
        Recorder r;
        const unsigned h =
            c.byName ? lookup.ByName(c.host, &r, kFound) : lookup.ByAddress(c.address, &r, kFound);
        ASSERT_NE(h, 0u) << c.name;
        // No events have been processed since the start, so the look-up must still count as
        // pending.
        EXPECT_TRUE(lookup.Pending());
        // A name server that does not answer keeps a look-up going for its
        // time-outs (tens of seconds).
        ASSERT_TRUE(pumpUntil([&] { return !r.events.empty(); }, 120000)) << c.name;
        EXPECT_FALSE(lookup.Pending());
        EXPECT_EQ(r.events[0].message, kFound);
        // The number returned at the start comes back in the message, which is how a receiver
        // matches an end to its look-up.
        EXPECT_EQ(r.events[0].handle, h);
        EXPECT_EQ(r.events[0].error, want) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(lookup.Result().family, 2);
            ASSERT_FALSE(lookup.Result().addresses.empty());
            EXPECT_EQ(lookup.Result().addresses[0], kLoopback) << c.name;
            EXPECT_FALSE(lookup.Result().name.empty());
        } else {
            EXPECT_TRUE(lookup.Result().addresses.empty());
        }
    }
}

TEST_F(AsyncSocketTest, CancelledOrDestroyedLookUpsPostNothing) {
    Recorder r;
    {
        // The inner block destroys the look-up while the recorder lives on, so a late message
        // would still be recorded and noticed.
        HostLookup lookup;
        EXPECT_NE(lookup.ByName("localhost", &r, kFound), 0u);
        lookup.Cancel();
        EXPECT_FALSE(lookup.Pending());
        // Nothing is checked right here, but a message from the cancelled look-up would stay in
        // events and break the count of one below.
        pumpFor(300);
        // Replaced: only the second one ends.
        const unsigned first = lookup.ByName("localhost", &r, kFound);
        const unsigned second = lookup.ByAddress(kLoopback, &r, kFound);
        ASSERT_TRUE(pumpUntil([&] { return !r.events.empty(); }));
        pumpFor(200);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].handle, second);
        EXPECT_NE(first, second);
        r.events.clear();
        // The block ends without processing events, so the destructor runs before an end could be
        // delivered.
        lookup.ByName("localhost", &r, kFound);
    } // destroyed while running
    pumpFor(300);
    EXPECT_TRUE(r.events.empty());
    // An empty name is turned down at once with 0, and no message follows.
    EXPECT_EQ(HostLookup().ByName("", &r, kFound), 0u);
    EXPECT_EQ(LastSocketError(), sockerr::Invalid);
}

} // namespace
