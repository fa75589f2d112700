// Transfers against a real pyftpdlib server, which offers SIZE, MDTM, MFMT
// and REST STREAM: a large download cut by killing the server and resumed
// after it is started again, modification times both ways, and uploads
// resumed with REST and STOR or with APPE.

#include "TransferTestSupport.h"

#include "control/Logon.h"
#include "peers/RealServers.h"
#include "platform/core/LocalFiles.h"
#include "profiles/SessionProfile.h"
#include "transfer/FileActions.h"
#include "transfer/Transfers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace orven::test {
namespace {

// The server is started by each test and not in SetUp, so that a test can first set how it should
// stall. startServer comes before logOn, which takes the port and the user from the running
// server.
class PyftpdTransferTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        currentProfile().passiveMode = true;
        // 0 is no type letter, so a type left from before cannot pass for the one this server
        // session is in.
        conn.setLastTypeSent(0);
    }

    // False without a failure means that pyftpdlib is not there, and the test skips. If it is
    // there but does not start, a failure is recorded first, and the test counts as failed
    // although the caller then skips. ADD_FAILURE is used because FAIL cannot stand in a function
    // that returns a value.
    bool startServer() {
        if (server.start()) {
            return true;
        }
        if (peers::PyftpdlibServer::available()) {
            ADD_FAILURE() << server.skipReason();
        }
        return false;
    }

    void logOn() {
        // The cast keeps the 16 bits of the port: 50000 goes in as -15536.
        currentProfile().port = static_cast<std::int16_t>(server.port());
        currentProfile().userId = server.userName();
        currentProfile().password = server.userPassword();
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
    }

    // Writes into the server's directory without FTP, so it adds nothing to the commands the tests
    // count. The temporary stream closes at the end of the statement, with the bytes written.
    void putRemote(const std::string& name, const std::string& bytes) const {
        std::ofstream(server.home() + "/" + name, std::ios::binary) << bytes;
    }
    // A file that is not there reads as an empty string.
    std::string readRemote(const std::string& name) const {
        std::ifstream in(server.home() + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool received(const std::string& line) const {
        // One list for both iterators: two calls could return two containers.
        const auto c = server.commands();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    // -1 for a missing file, which matches none of the times the tests set.
    static std::int64_t modifiedOf(const std::string& path) {
        platform::FileStatus st;
        return platform::fileStatus(path, st) ? st.modified : -1;
    }

    peers::PyftpdlibServer server;
};

TEST_F(PyftpdTransferTest, DownloadCutByTheServersEndIsResumedByteIdentical) {
    constexpr std::size_t kWhole = 20 << 20, kHalf = 10 << 20;
    server.stallAfterBytes = kHalf;
    if (!startServer()) {
        GTEST_SKIP() << server.skipReason();
    }
    const std::string whole = randomBytes(kWhole, 11);
    putRemote("big.bin", whole);
    logOn();

    // The server stops at half the file; it is killed there, mid-transfer.
    std::thread killer([&] {
        // getOneFile blocks the test's own thread, so the wait and the kill need another. Without
        // a stall the server is left running.
        if (server.waitForStall(60000)) {
            server.kill();
        }
    });
    EXPECT_NE(getOneFile(conn, "big.bin", 1, 1), 2) << ui.joined();
    // Joined before the first ASSERT below: an early return with the thread still joinable would
    // end the whole program.
    killer.join();
    conn.closeControlSocket();
    EXPECT_FALSE(std::filesystem::exists(path("big.bin")));
    // Exactly half, 10485760 bytes: what arrived before the cut must be in the partial file.
    ASSERT_EQ(std::filesystem::file_size(path("big.bin.part")), kHalf) << ui.joined();
    EXPECT_TRUE(ui.mentions("incomplete download kept as big.bin.part")) << ui.joined();

    server.stallAfterBytes = 0;
    ASSERT_TRUE(server.start()) << server.skipReason();
    // Drops what the session still holds from the killed server before it logs on again.
    conn.reset();
    logOn();
    view.resumeAnswers = {ResumeChoice::Resume};
    EXPECT_EQ(getOneFile(conn, "big.bin", 1, 1), 2) << ui.joined();
    // The view is not renewed between the two downloads, so one question in total also means that
    // the first download asked none.
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0].have, kHalf);
    EXPECT_EQ(view.questions[0].whole, kWhole);
    EXPECT_TRUE(received("REST " + std::to_string(kHalf)));
    EXPECT_FALSE(std::filesystem::exists(path("big.bin.part")));
    // Compared inside EXPECT_TRUE so that a difference does not print 20 MiB of bytes.
    EXPECT_TRUE(readFile("big.bin") == whole) << "the resumed file differs";
    conn.closeControlSocket();
}

// The two files get different times, both in the past, so a time that was not carried over, or was
// taken from the wrong file, shows.
TEST_F(PyftpdTransferTest, ModificationTimesCarriedBothWays) {
    if (!startServer()) {
        GTEST_SKIP() << server.skipReason();
    }
    putRemote("t.bin", "timed");
    ASSERT_TRUE(platform::setFileModified(server.home() + "/t.bin", 1577934245));
    writeFile("u.bin", "sent with its time");
    ASSERT_TRUE(platform::setFileModified(path("u.bin"), 1704164645));
    logOn();
    EXPECT_EQ(getOneFile(conn, "t.bin", 1, 1), 2) << ui.joined();
    EXPECT_EQ(modifiedOf(path("t.bin")), 1577934245);
    EXPECT_EQ(putOneFile(conn, path("u.bin"), 1, 1), 2) << ui.joined();
    EXPECT_EQ(readRemote("u.bin"), "sent with its time");
    EXPECT_EQ(modifiedOf(server.home() + "/u.bin"), 1704164645);

    // KEEPTIME off: neither MDTM nor MFMT.
    programOptions().keepTime = 0;
    // A copy left in place would raise the question about an existing file and would already have
    // the old time.
    std::filesystem::remove(path("t.bin"));
    EXPECT_EQ(getOneFile(conn, "t.bin", 1, 1), 2) << ui.joined();
    EXPECT_NE(modifiedOf(path("t.bin")), 1577934245);
    const auto c = server.commands();
    // Counted over both downloads: the one MDTM belongs to the first.
    EXPECT_EQ(std::count(c.begin(), c.end(), "MDTM t.bin"), 1);
    conn.closeControlSocket();
}

TEST_F(PyftpdTransferTest, UploadResumedWithRestOrAppend) {
    const std::string whole = randomBytes(3 << 20, 5);
    writeFile("up.bin", whole);
    // Each round has a server of its own, as the second must refuse REST. The fixture's server
    // stays unstarted, which is why the logon is written out here.
    for (const bool withRest : {true, false}) {
        SCOPED_TRACE(withRest);
        peers::PyftpdlibServer s;
        if (!withRest) {
            s.disabledCommands = {"REST"};
        }
        if (!s.start()) {
            if (peers::PyftpdlibServer::available()) {
                FAIL() << s.skipReason();
            }
            GTEST_SKIP() << s.skipReason();
        }
        // The first 1048576 bytes of three times as many, the offset REST has to name below.
        std::ofstream(s.home() + "/up.bin", std::ios::binary) << whole.substr(0, 1 << 20);
        // Without this the second round could go by the features the first server listed.
        conn.reset();
        view = FakeView();
        currentProfile().port = static_cast<std::int16_t>(s.port());
        currentProfile().userId = s.userName();
        currentProfile().password = s.userPassword();
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
        view.resumeAnswers = {ResumeChoice::Resume};
        EXPECT_EQ(putOneFile(conn, path("up.bin"), 1, 1), 2) << ui.joined();
        conn.closeControlSocket();
        std::ifstream in(s.home() + "/up.bin", std::ios::binary);
        // Also shows that APPE sent only the rest: the whole file appended would make 4 MiB
        // instead of 3.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == whole);
        const auto c = s.commands();
        EXPECT_EQ(std::count(c.begin(), c.end(), "REST 1048576"), withRest ? 1 : 0);
        EXPECT_EQ(std::count(c.begin(), c.end(), withRest ? "STOR up.bin" : "APPE up.bin"), 1);
    }
}

} // namespace
} // namespace orven::test
