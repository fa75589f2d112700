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
#include <iterator>
#include <mutex>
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
    void runQueue(TransferQueue& queue, const SessionProfile& profile, int connections,
                  const ExistingAsker& asker = {}) {
        QueueWorkers workers(queue, [profile, asker] {
            auto c = std::make_unique<FtpQueueConnection>(profile);
            c->setExistingAsker(asker);
            return c;
        });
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

    QueueItem upload(const std::string& local, const std::string& remote) const {
        QueueItem i = item(remote, local);
        i.direction = QueueDirection::Upload;
        return i;
    }

    int limit_ = 0, most_ = 0;
};

std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uploads onto files the server has: one question, "Skip" for all leaves
// both as they were, and the file that is not there yet goes up unasked.
TEST_F(QueueServerTest, UploadsOntoExistingFilesAskOnceAndSkipForAll) {
    peers::PyftpdlibServer server;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    TransferQueue queue;
    for (unsigned i = 0; i < 3; ++i) {
        const std::string n = "u" + std::to_string(i);
        writeFile(n, bytesOf(5000, i));
        if (i < 2) {
            std::ofstream(server.home() + "/" + n, std::ios::binary) << "old " << n;
        }
        queue.add(upload(n, "/" + n));
    }
    SessionProfile p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    p.passiveMode = true;
    std::mutex m;
    std::vector<ExistingQuestion> asked;
    std::optional<ExistingAnswer> forAll;
    runQueue(queue, p, 1, [&](const ExistingQuestion& q) -> std::optional<ExistingAnswer> {
        std::lock_guard<std::mutex> lock(m);
        if (forAll) {
            return forAll;
        }
        asked.push_back(q);
        forAll = ExistingAnswer{ExistingChoice::Skip, true};
        return forAll;
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, "/u0");
    EXPECT_EQ(asked[0].existing.size, std::optional<std::uint64_t>(6));
    EXPECT_EQ(asked[0].source.size, std::optional<std::uint64_t>(5000));
    EXPECT_EQ(queue.items()[0].state, ItemState::Skipped) << queue.items()[0].reason;
    EXPECT_EQ(queue.items()[1].state, ItemState::Skipped) << queue.items()[1].reason;
    EXPECT_EQ(queue.items()[2].state, ItemState::Done) << queue.items()[2].reason;
    EXPECT_EQ(fileText(server.home() + "/u0"), "old u0");
    EXPECT_EQ(fileText(server.home() + "/u1"), "old u1");
    EXPECT_TRUE(fileText(server.home() + "/u2") == bytesOf(5000, 2));
}

// Rename puts the upload under a numbered name the server does not have
// (the first one is taken too) and leaves the others alone; Resume sends
// the rest of a shorter remote copy; Overwrite replaces a longer one.
TEST_F(QueueServerTest, UploadsOntoExistingFilesRenameResumeOrOverwrite) {
    peers::PyftpdlibServer server;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    const std::string body = bytesOf(70000, 7);
    const std::string home = server.home();
    writeFile("r.bin", body);
    std::ofstream(home + "/r.bin", std::ios::binary) << "first";
    std::ofstream(home + "/r-1.bin", std::ios::binary) << "second";
    writeFile("s", body);
    std::ofstream(home + "/s", std::ios::binary) << body.substr(0, 30000);
    writeFile("o", body);
    std::ofstream(home + "/o", std::ios::binary) << body << "longer";
    TransferQueue queue;
    queue.add(upload("r.bin", "/r.bin"));
    queue.add(upload("s", "/s"));
    queue.add(upload("o", "/o"));
    SessionProfile p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.userId = server.userName();
    p.password = server.userPassword();
    p.passiveMode = true;
    runQueue(queue, p, 1, [](const ExistingQuestion& q) -> std::optional<ExistingAnswer> {
        if (q.target == "/r.bin") {
            return ExistingAnswer{ExistingChoice::Rename, false};
        }
        // Resume for both: the longer remote copy is overwritten.
        return ExistingAnswer{ExistingChoice::Resume, false};
    });
    for (const QueueItem& i : queue.items()) {
        EXPECT_EQ(i.state, ItemState::Done) << i.remotePath << ": " << i.reason;
    }
    EXPECT_EQ(fileText(home + "/r.bin"), "first");
    EXPECT_EQ(fileText(home + "/r-1.bin"), "second");
    EXPECT_TRUE(fileText(home + "/r-2.bin") == body);
    EXPECT_TRUE(fileText(home + "/s") == body);
    EXPECT_TRUE(fileText(home + "/o") == body);
    EXPECT_NE(ui.joined().find("resuming the upload"), std::string::npos) << ui.joined();
}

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
