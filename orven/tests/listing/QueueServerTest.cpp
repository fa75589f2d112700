// The transfer queue on several FTP connections against real servers: more
// connections than the server allows (the count goes down, the queue goes
// on), and a server killed in the middle of the queue and started again (the
// items are tried again and every file arrives whole).

#include "../transfer/TransferTestSupport.h"

#include "listing/FtpQueueConnection.h"
#include "peers/RealServers.h"
#include "profiles/SessionProfile.h"
#include "transfer/QueueWorkers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orven::test {
namespace {

namespace fs = std::filesystem;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "queue_server_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

std::string bytesOf(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + seed + i / 4093) & 0xFF);
    }
    return s;
}

class QueueServerTest : public TransferFixture {
protected:
    void SetUp() override {
        application();
        TransferFixture::SetUp();
    }

    // Runs the queue to its end on up to connections connections of profile.
    void runQueue(TransferQueue& queue, const SessionProfile& profile, int connections) {
        QueueWorkers workers(queue,
                             [profile] { return std::make_unique<FtpQueueConnection>(profile); });
        QEventLoop loop;
        workers.finished = [&loop] { loop.quit(); };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(120000);
        workers.start(connections);
        if (workers.running()) {
            loop.exec();
        }
        EXPECT_TRUE(limit.isActive()) << "the queue did not end";
        workers.stop();
        limit_ = workers.connectionLimit();
        most_ = workers.mostConnections();
    }

    QueueItem download(const std::string& remote, const std::string& local) const {
        return item(remote, local);
    }
    QueueItem item(const std::string& remote, const std::string& local) const {
        QueueItem i;
        i.remotePath = remote;
        i.localPath = path(local);
        return i;
    }

    int limit_ = 0, most_ = 0;
};

// vsftpd with max_per_ip=2: five downloads queued on three connections. The
// third connection is refused with 421, the queue goes on with two and every
// file arrives.
TEST_F(QueueServerTest, ARefusedConnectionLowersTheCount) {
    peers::VsftpdServer server;
    server.extraConfig = "max_per_ip=2\n";
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    TransferQueue queue;
    std::vector<std::string> bodies;
    for (unsigned i = 0; i < 5; ++i) {
        bodies.push_back(bytesOf(3u << 20, i));
        std::ofstream(server.anonRoot() + "/pub/f" + std::to_string(i), std::ios::binary)
            << bodies.back();
        queue.add(download("/pub/f" + std::to_string(i), "f" + std::to_string(i)));
    }
    SessionProfile p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.userId = "anonymous";
    p.password = "tester@example.org";
    p.passiveMode = true;
    runQueue(queue, p, 3);
    for (unsigned i = 0; i < 5; ++i) {
        const QueueItem& item = queue.items()[i];
        EXPECT_EQ(item.state, ItemState::Done) << item.remotePath << ": " << item.reason;
        EXPECT_TRUE(readFile("f" + std::to_string(i)) == bodies[i]) << i;
    }
    EXPECT_EQ(limit_, 2);
    EXPECT_EQ(most_, 2);
}

// pyftpdlib killed (by its process id) while the first file is on its way,
// and started again on the same port: the broken item is tried again after
// its pause, the rest follow, every file whole (in binary: the new
// connection is set to it again).
TEST_F(QueueServerTest, AServerKilledMidQueueIsWaitedFor) {
    peers::PyftpdlibServer server;
    server.stallAfterBytes = 1 << 20;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    TransferQueue queue;
    RetryPolicy policy;
    policy.firstPauseMs = 1000;
    queue.setRetryPolicy(policy);
    std::vector<std::string> bodies;
    for (unsigned i = 0; i < 4; ++i) {
        bodies.push_back(bytesOf(2u << 20, i + 10));
        std::ofstream(server.home() + "/g" + std::to_string(i), std::ios::binary) << bodies.back();
        queue.add(download("/g" + std::to_string(i), "g" + std::to_string(i)));
    }
    SessionProfile p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    p.passiveMode = true;
    bool restarted = false;
    std::atomic<bool> queueDone{false};
    std::uint16_t restartedPort = 0;
    std::thread killer([&] {
        if (server.waitForStall(60000)) {
            server.kill();
            server.stallAfterBytes = 0;
            restarted = server.start();
            restartedPort = server.port();
        }
        // The server goes with the thread that started it: this one stays
        // until the queue is done.
        while (!queueDone) {
            std::this_thread::yield();
        }
    });
    runQueue(queue, p, 1);
    queueDone = true;
    killer.join();
    ASSERT_TRUE(restarted) << server.skipReason();
    ASSERT_EQ(restartedPort, p.port);
    for (unsigned i = 0; i < 4; ++i) {
        const QueueItem& item = queue.items()[i];
        EXPECT_EQ(item.state, ItemState::Done) << item.remotePath << ": " << item.reason;
        EXPECT_TRUE(readFile("g" + std::to_string(i)) == bodies[i]) << i;
    }
    EXPECT_EQ(queue.items()[0].failures, 1);
}

// Cancel while a download is on its way: the item stops at once, ends as
// cancelled (not failed, not tried again), what arrived stays in its .part
// file, and the next item runs on a fresh connection.
TEST_F(QueueServerTest, CancelStopsTheRunningItemAndKeepsWhatArrived) {
    peers::PyftpdlibServer server;
    server.stallAfterBytes = 1 << 20;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    std::ofstream(server.home() + "/big", std::ios::binary) << bytesOf(4u << 20, 3);
    TransferQueue queue;
    queue.add(download("/big", "big"));
    SessionProfile p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    p.passiveMode = true;
    QueueWorkers workers(queue, [p] { return std::make_unique<FtpQueueConnection>(p); });
    QEventLoop loop;
    workers.finished = [&loop] { loop.quit(); };
    std::thread canceller([&] {
        if (server.waitForStall(60000)) {
            workers.cancelRunning();
        }
    });
    workers.start(1);
    loop.exec();
    canceller.join();
    workers.stop();
    const QueueItem& i = queue.items()[0];
    EXPECT_EQ(i.state, ItemState::Cancelled) << i.reason;
    EXPECT_EQ(i.failures, 0);
    EXPECT_FALSE(fs::exists(path("big")));
    ASSERT_TRUE(fs::exists(path("big.part")));
    EXPECT_EQ(fs::file_size(path("big.part")), 1u << 20);
    EXPECT_NE(ui.joined().find("/big: cancelled"), std::string::npos) << ui.joined();
}

} // namespace
} // namespace orven::test
