// Transfers against a real vsftpd on loopback, in passive and active mode.

#include "TransferTestSupport.h"
#include "VsftpdFiles.h"

#include "control/Logon.h"
#include "peers/RealServers.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/FileActions.h"
#include "transfer/TransferLog.h"
#include "transfer/Transfers.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace orven::test {
namespace {

// Moves files between the client and a real server process and compares both ends byte for byte,
// reading the server's side directly from its folders. The bool parameter is the passive mode
// switch, so every test here runs once with PASV and once with PORT. SetUp() starts the server and
// fills in the profile, logOn() stores the control socket in conn, and the transfer functions then
// work on conn and return 2 for success. The tests steer and observe a transfer through the shared
// ui and view objects, above all the view.onYield hook, which runs while a transfer is in
// progress. Vsftpd6TransferTest repeats the basic path over IPv6.
class VsftpdTransferTest : public TransferFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        if (!server.start()) {
            // A server that is available but does not start is a failure; the test is skipped only
            // where there is none to run.
            if (server.available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        currentProfile().passiveMode = GetParam();
        currentProfile().port = static_cast<std::int16_t>(server.port());
        currentProfile().userId = "anonymous";
        currentProfile().password = "tester@example.org";
        // 0 stands for no TYPE sent yet. The first binary transfer then has to send TYPE I, while
        // an ASCII one sends nothing, as the tests below check.
        conn.setLastTypeSent(0);
    }

    void logOn() {
        // doLogon() returns the control socket or -1. It is stored in conn because the transfers
        // that follow take their control socket from there.
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
    }

    void putRemote(const std::string& name, const std::string& bytes) {
        // The qualification is needed: inside the class the plain name finds this two-argument
        // member and hides the function in the namespace.
        test::putRemote(server, name, bytes);
    }
    std::string readUploaded(const std::string& name) { return test::readUploaded(server, name); }

    peers::VsftpdServer server;
};

TEST_P(VsftpdTransferTest, BinaryFilesBothWaysByteForByte) {
    // 50 << 20 is 52428800, the byte count that the log lines at the end of the test have to show.
    const std::string big = randomBytes(50 << 20, 3);
    putRemote("big.bin", big);
    putRemote("empty.bin", "");
    logOn();
    const Socket ctrl = conn.ctrlSocket();
    EXPECT_EQ(receiveFile(conn, "RETR pub/big.bin", path("big.bin"), 'I'), 2) << ui.joined();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 50 MiB of random bytes, as
    // EXPECT_EQ would try to do.
    EXPECT_TRUE(readFile("big.bin") == big);
    EXPECT_EQ(receiveFile(conn, "RETR pub/empty.bin", path("empty.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(std::filesystem::exists(path("empty.bin")));
    EXPECT_EQ(readFile("empty.bin"), "");
    // Two binary downloads but one TYPE I: the type is remembered, and the second transfer does
    // not send it again.
    EXPECT_EQ(ui.mentionCount("TYPE I"), 1);

    // From here on names are relative to the upload folder, so the downloads by "pub/..." have to
    // come first. The files sent are the ones just received.
    ASSERT_EQ(conn.commandOn(ctrl, "CWD upload"), 2);
    EXPECT_EQ(sendFile(conn, "STOR big.up", path("big.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readUploaded("big.up") == big);
    EXPECT_EQ(sendFile(conn, "STOR empty.up", path("empty.bin"), 'I'), 2) << ui.joined();
    // readUploaded() gives an empty string for a missing file too, so the existence of the empty
    // upload is checked separately.
    EXPECT_TRUE(std::filesystem::exists(server.uploadDir() + "/empty.up"));
    EXPECT_EQ(readUploaded("empty.up"), "");
    EXPECT_TRUE(ui.mentions("Received 52428800 bytes in")) << ui.joined();
    EXPECT_TRUE(ui.mentions("Transmitted 52428800 bytes in")) << ui.joined();
    EXPECT_EQ(ui.mentionCount("transfer failed"), 0);
}

TEST_P(VsftpdTransferTest, AsciiModeChangesNoByte) {
    // The line ends are mixed on purpose: turning LF into CRLF would change the second line, and
    // the opposite would change the other two. The length is 10 + 9 + 6 = 25 bytes, the size shown
    // in the status title below.
    const std::string text = "line one\r\nline two\nlast\r\n";
    putRemote("text.txt", text);
    logOn();
    const Socket ctrl = conn.ctrlSocket();
    EXPECT_EQ(receiveFile(conn, "RETR pub/text.txt", path("text.txt"), 'A'), 2) << ui.joined();
    EXPECT_EQ(readFile("text.txt"), text);
    ASSERT_EQ(conn.commandOn(ctrl, "CWD upload"), 2);
    EXPECT_EQ(sendFile(conn, "STOR text.up", path("text.txt"), 'A'), 2) << ui.joined();
    EXPECT_EQ(readUploaded("text.up"), text);
    EXPECT_EQ(ui.mentionCount("TYPE A"), 0); // the server starts in ASCII
    EXPECT_EQ(view.opened.back(), "Sending ASCII file " + path("text.txt") + " (25 bytes)");
}

TEST_P(VsftpdTransferTest, MissingFileIsRefused) {
    logOn();
    EXPECT_EQ(receiveFile(conn, "RETR pub/none.bin", path("none.bin"), 'I'), 0);
    EXPECT_TRUE(ui.mentions("550 Failed to open file.")) << ui.joined();
    EXPECT_FALSE(std::filesystem::exists(path("none.bin")));
    // In active mode the client had a listening socket open for the refused transfer, in passive
    // mode possibly a data connection. Neither may be left over.
    EXPECT_EQ(conn.listenSocket(), -1);
    EXPECT_EQ(conn.dataSocket(), -1);
    // The connection is still good for the next command.
    EXPECT_EQ(conn.commandOn(conn.ctrlSocket(), "NOOP"), 2);
}

TEST_P(VsftpdTransferTest, CancelMidDownloadKeepsThePart) {
    putRemote("big.bin", randomBytes(50 << 20, 5));
    logOn();
    programOptions().rbp = 1024; // slow enough to be caught in the middle
    // Cancels only after more than 1 MiB has been counted, so there is a part worth keeping, and
    // only while the connection is busy.
    view.onYield = [this] {
        if (view.lastCount > (1 << 20) && conn.busyCount() > 0) {
            view.onYield = nullptr;
            transferStatusCancel(conn);
        }
    };
    const int result = receiveFile(conn, "RETR pub/big.bin", path("big.bin"), 'I');
    EXPECT_NE(result, 2);
    EXPECT_FALSE(std::filesystem::exists(path("big.bin")));
    // The two bounds prove that the cancel struck in the middle: more than 1 MiB was kept, but
    // less than the whole 50 MiB.
    const auto size = std::filesystem::file_size(path("big.bin.part"));
    EXPECT_GT(size, 1u << 20);
    EXPECT_LT(size, 50u << 20);
    EXPECT_TRUE(ui.mentions("transfer failed")) << ui.joined();
    EXPECT_TRUE(ui.mentions("You MAY have to press Cancel and/or Close this connection."));
}

// Cancel in the status dialog during an upload: the server's copy stops
// growing, and the connection is still good for the next command.
TEST_P(VsftpdTransferTest, CancelMidUploadStopsTheServersFile) {
    // The file is far larger than the 4 MiB at which the cancel comes, so bytes still buffered on
    // the way cannot complete it on the server.
    writeFile("big.bin", randomBytes(64 << 20, 3));
    logOn();
    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD upload"), 2);
    view.onYield = [this] {
        if (view.lastCount > (4 << 20) && conn.busyCount() > 0) {
            view.onYield = nullptr;
            EXPECT_TRUE(transferStatusCancel(conn));
        }
    };
    EXPECT_NE(sendFile(conn, "STOR big.up", path("big.bin"), 'I'), 2) << ui.joined();
    const std::string remote = server.uploadDir() + "/big.up";
    // The server may not have created the file when the cancel takes effect; a missing file counts
    // as size 0, here and in the second measurement.
    const auto stopped = std::filesystem::exists(remote) ? std::filesystem::file_size(remote) : 0;
    EXPECT_LT(stopped, 64u << 20);
    // The cancelled mark is taken off by hand before the connection is used for another command.
    conn.setState(SessionState::Cancelled, false);
    // The server has finished with the aborted transfer once it answers.
    EXPECT_EQ(conn.commandOn(conn.ctrlSocket(), "NOOP"), 2) << ui.joined();
    // The same size after the NOOP reply as before it shows that nothing more was written once the
    // cancel had returned.
    EXPECT_EQ(std::filesystem::exists(remote) ? std::filesystem::file_size(remote) : 0, stopped);
}

// The part a cancelled download left is taken up with REST (after PASV or
// PORT) and the file ends whole, with the server's time.
TEST_P(VsftpdTransferTest, CancelledDownloadIsResumedByteIdentical) {
    const std::string whole = randomBytes(50 << 20, 9);
    putRemote("big.bin", whole);
    const std::string remote = server.anonRoot() + "/pub/big.bin";
    // The server's file gets a fixed time before the download, and the finished local file has to
    // carry the same one at the end.
    ASSERT_TRUE(platform::setFileModified(remote, 1577934245));
    logOn();
    programOptions().rbp = 1024;
    view.onYield = [this] {
        if (view.lastCount > (1 << 20) && conn.busyCount() > 0) {
            view.onYield = nullptr;
            transferStatusCancel(conn);
        }
    };
    // getOneFile() is given only the remote path and makes the local name from its last component,
    // so "pub/big.bin" leaves "big.bin.part".
    EXPECT_NE(getOneFile(conn, "pub/big.bin", 1, 1), 2);
    const auto kept = std::filesystem::file_size(path("big.bin.part"));
    // These are assertions because the rest of the test depends on a real part: an empty or
    // complete one would leave nothing to resume.
    ASSERT_GT(kept, 1u << 20);
    ASSERT_LT(kept, whole.size());
    conn.closeControlSocket();

    // The second half runs on a reset connection with a new logon, so the resume has only the part
    // on disk to go by.
    conn.reset();
    programOptions().rbp = 4096;
    logOn();
    view.resumeAnswers = {ResumeChoice::Resume};
    EXPECT_EQ(getOneFile(conn, "pub/big.bin", 1, 1), 2) << ui.joined();
    // The offset has to be exactly the size of the part: with 1500000 bytes kept, the client must
    // send REST 1500000. Any other value would repeat or lose bytes at the join.
    EXPECT_TRUE(ui.mentions("REST " + std::to_string(kept))) << ui.joined();
    EXPECT_TRUE(ui.mentions("350 Restart position accepted")) << ui.joined();
    EXPECT_TRUE(readFile("big.bin") == whole) << "the resumed file differs";
    EXPECT_FALSE(std::filesystem::exists(path("big.bin.part")));
    platform::FileStatus st;
    ASSERT_TRUE(platform::fileStatus(path("big.bin"), st));
    EXPECT_EQ(st.modified, 1577934245);
}

// A selection whose middle file the server refuses: the rest still comes,
// and one box names the file that did not.
TEST_P(VsftpdTransferTest, ARefusedFileDoesNotStopTheSelection) {
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    putRemote("a.bin", "a");
    // This file loses all its permissions below, so the server can find it but not open it.
    putRemote("locked.bin", "never");
    putRemote("c.bin", "c");
    ::chmod((server.anonRoot() + "/pub/locked.bin").c_str(), 0);
    logOn();
    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD /pub"), 2);
    view.remoteSelection = {"a.bin", "locked.bin", "c.bin"};
    receiveSelectedFiles(conn);
    EXPECT_EQ(readFile("a.bin") + readFile("c.bin"), "ac");
    EXPECT_FALSE(std::filesystem::exists(path("locked.bin")));
    // Only files that arrived are added to the local list, in the order of the selection.
    EXPECT_EQ(view.added, (std::vector<std::string>{"a.bin", "c.bin"}));
    ASSERT_EQ(ui.boxes.size(), 1u) << ui.joined();
    EXPECT_EQ(ui.boxes[0], "1 of 3 files did not arrive:\nlocked.bin");

    // The same for files sent: one that cannot be read is named.
    ui.boxes.clear();
    writeFile("one.txt", "1");
    writeFile("three.txt", "333");
    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD /upload"), 2);
    // gone.txt is never created, so the middle file fails on the local side this time and the
    // third still has to go out.
    sendDroppedFiles(conn, {path("one.txt"), path("gone.txt"), path("three.txt")});
    EXPECT_EQ(readUploaded("one.txt") + readUploaded("three.txt"), "1333");
    ASSERT_EQ(ui.boxes.size(), 1u) << ui.joined();
    EXPECT_EQ(ui.boxes[0], "1 of 3 files were not sent:\n" + path("gone.txt"));
}

// Follows one batch in each direction through the numbering, the refreshed listings and the
// transfer log, then switches the log off in the settings file and repeats one download.
TEST_P(VsftpdTransferTest, DroppedAndSelectedFilesAreNumberedAndLogged) {
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const std::string ini = path("ORVEN.INI");
    {
        platform::ProfileFile f(ini);
        f.writeString(kConfigSection, "logfile", path("transfers.log"));
    }
    setSettingsPath(ini);
    writeFile("one.txt", "1");
    writeFile("two.txt", "22");
    writeFile("three.txt", "333");
    putRemote("r1.bin", "r1");
    putRemote("r2.bin", "r2");
    logOn();
    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD upload"), 2);
    sendDroppedFiles(conn, {path("one.txt"), path("two.txt"), path("three.txt")});
    EXPECT_TRUE(ui.mentions("(1 of 3)") && ui.mentions("(2 of 3)") && ui.mentions("(3 of 3)"))
        << ui.joined();
    // The contents are "1", "22" and "333", so a lost, doubled or swapped file changes the joined
    // text.
    EXPECT_EQ(readUploaded("one.txt") + readUploaded("two.txt") + readUploaded("three.txt"),
              "122333");
    // The remote side is listed once for the whole batch, not once per file.
    EXPECT_EQ(view.remoteListings, 1); // DOUPDATE

    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD /pub"), 2);
    // The first entry looks like a row of the list, with padding, a tab and a size. Only the name
    // in front may reach the RETR and the local file, giving "r1.bin".
    view.remoteSelection = {"r1.bin      \t| 2 bytes", "r2.bin"};
    receiveSelectedFiles(conn);
    EXPECT_EQ(readFile("r1.bin") + readFile("r2.bin"), "r1r2");
    EXPECT_EQ(view.added, (std::vector<std::string>{"r1.bin", "r2.bin"}));
    EXPECT_EQ(view.localListings, 1);

    std::ifstream log(path("transfers.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) {
        lines.push_back(l);
    }
    // Three files sent and two received, one line for each.
    ASSERT_EQ(lines.size(), 5u);
    const std::string cwd = dir;
    EXPECT_NE(lines[0].find(" B " + cwd + "\\" + path("one.txt") + " --> 127.0.0.1 /pub one.txt"),
              std::string::npos)
        << lines[0];
    // Indexes 0 to 2 are the uploads, so 3 is the first download, and its arrow points the other
    // way.
    EXPECT_NE(lines[3].find(" B " + cwd + "\\r1.bin <-- 127.0.0.1 /pub r1.bin"), std::string::npos)
        << lines[3];

    // With dolog off in the file no line is written, though the switch is on.
    {
        platform::ProfileFile f(ini);
        f.writeInt(kConfigSection, "dolog", 0);
    }
    view.remoteSelection = {"r1.bin"};
    ui.boxAnswers = {IDYES}; // r1.bin is there: replace it
    receiveSelectedFiles(conn);
    // 3 + 2 + 1 successes show that the last download really ran, so the log staying at five lines
    // is due to dolog and not to a missing transfer.
    EXPECT_EQ(ui.mentionCount("transfer succeeded"), 6) << ui.joined();
    std::ifstream again(path("transfers.log"));
    int count = 0;
    for (std::string l; std::getline(again, l);) {
        ++count;
    }
    EXPECT_EQ(count, 5);
}

// Names that an 8.3 cut would fold together arrive as themselves, side by
// side, in one selection.
TEST_P(VsftpdTransferTest, SelectedNamesKeepTheirOwnLocalNames) {
    // The first two names share the eight characters "report-2", so a cut would give both the name
    // "report-2.txt" and the second would replace the first. In the last name the first seven
    // bytes are one plain letter and three two-byte sequences, so a cut after eight would split
    // the fourth.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"report-2025-01.txt", "January"},
        {"report-2025-02.txt", "February"},
        {"file with spaces.txt", "spaces"},
        {"a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x82\xac\xe2\x82\xac.txt", "utf-8"},
    };
    for (const auto& [name, body] : files) {
        putRemote(name, body);
    }
    logOn();
    ASSERT_EQ(conn.commandOn(conn.ctrlSocket(), "CWD pub"), 2);
    view.remoteSelection.clear();
    for (const auto& f : files) {
        view.remoteSelection.push_back(f.first);
    }
    receiveSelectedFiles(conn);
    for (const auto& [name, body] : files) {
        EXPECT_EQ(readFile(name), body) << name << "\n" << ui.joined();
    }
    EXPECT_FALSE(std::filesystem::exists(path("report-2.txt")));
    EXPECT_TRUE(ui.boxes.empty());
}

// Two connections of one process to one server: the second lists, fetches
// and stores a file while the first is in the middle of its download, and
// each ends byte-identical. Closing the second leaves the first working.
TEST_P(VsftpdTransferTest, TwoConnectionsAtOnceStayApart) {
    const std::string first = randomBytes(20 << 20, 21), second = randomBytes(3 << 20, 22);
    putRemote("first.bin", first);
    putRemote("second.bin", second);
    logOn();
    // The second connection gets a profile object of its own instead of sharing the first one's.
    SessionProfile otherProfile = currentProfile();
    FtpSession other;
    other.setControlSocket(doLogon(other, otherProfile));
    ASSERT_NE(other.ctrlSocket(), -1) << ui.joined();
    ASSERT_NE(other.ctrlSocket(), conn.ctrlSocket());
    // Only the second connection changes directory. That is why it uses absolute paths for pub
    // below and a bare name for its upload, and why the two PWD replies must differ.
    ASSERT_EQ(other.doCommand("CWD upload"), 2);

    bool otherRan = false;
    view.onYield = [&] {
        // The first yield comes after the first block of the download.
        if (otherRan) {
            return;
        }
        // Set before the nested transfers start, because they may yield as well and would
        // otherwise enter this block again.
        otherRan = true;
        // The first connection is busy with its data connection open.
        EXPECT_TRUE(conn.busy());
        EXPECT_NE(conn.dataSocket(), -1);
        EXPECT_FALSE(other.busy());
        EXPECT_EQ(receiveFile(other, "LIST /pub", path("other.list"), 'A'), 2) << ui.joined();
        EXPECT_EQ(receiveFile(other, "RETR /pub/second.bin", path("second.bin"), 'I'), 2)
            << ui.joined();
        EXPECT_EQ(sendFile(other, "STOR second.up", path("second.bin"), 'I'), 2) << ui.joined();
    };
    EXPECT_EQ(receiveFile(conn, "RETR pub/first.bin", path("first.bin"), 'I'), 2) << ui.joined();
    // The hook refers to local variables of this test, so it must not stay set beyond it, and the
    // later transfers are to run without it.
    view.onYield = nullptr;
    // Without a yield none of the checks inside the hook would have run, and the test would prove
    // nothing about two connections at once.
    ASSERT_TRUE(otherRan);
    EXPECT_TRUE(readFile("first.bin") == first) << "the first connection's download differs";
    EXPECT_TRUE(readFile("second.bin") == second) << "the second connection's download differs";
    EXPECT_TRUE(readUploaded("second.up") == second) << "the second connection's upload differs";
    EXPECT_NE(readFile("other.list").find("second.bin"), std::string::npos);

    // Each connection kept its own directory.
    ASSERT_EQ(conn.doCommand("PWD"), 2);
    // The PWD reply carries the directory in quotes, so searching with the quotes keeps "/" from
    // matching inside "/upload".
    EXPECT_NE(std::string(conn.replyLine()).find("\"/\""), std::string::npos) << conn.replyLine();
    ASSERT_EQ(other.doCommand("PWD"), 2);
    EXPECT_NE(std::string(other.replyLine()).find("\"/upload\""), std::string::npos)
        << other.replyLine();

    EXPECT_TRUE(other.close(FtpSession::Close::Quit).quitSent);
    EXPECT_EQ(other.ctrlSocket(), -1);
    EXPECT_TRUE(conn.connected());
    EXPECT_EQ(receiveFile(conn, "LIST pub", path("first.list"), 'A'), 2) << ui.joined();
    // One listing was asked for as "/pub" and the other as "pub" from the logon directory. Both
    // name the same folder, whose files did not change in between, so the texts have to be equal.
    EXPECT_EQ(readFile("first.list"), readFile("other.list"));
    EXPECT_EQ(conn.doCommand("CWD upload"), 2);
    EXPECT_EQ(sendFile(conn, "STOR first.up", path("first.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readUploaded("first.up") == first);
}

// The names replace the index in the test's full name, which then ends in /Passive or /Active.
INSTANTIATE_TEST_SUITE_P(Modes, VsftpdTransferTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// The same server on ::1 only: the data connections go by EPSV and EPRT.
class Vsftpd6TransferTest : public TransferFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        // Checked before the server is started, so a machine without IPv6 skips the test instead
        // of reporting a server that could not start.
        if (!peers::ipv6LoopbackAvailable()) {
            GTEST_SKIP() << "this machine has no IPv6 loopback address";
        }
        if (!server.start()) {
            if (server.available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        SessionProfile& p = currentProfile();
        // The profile holds the address in brackets; the connect message checked below shows it
        // without them.
        p.host = "[::1]";
        p.passiveMode = GetParam();
        p.port = server.port();
        p.userId = "anonymous";
        p.password = "tester@example.org";
        conn.setLastTypeSent(0);
    }

    peers::VsftpdServer server{true};
};

// One listing, one download and one upload, each over a data connection of its own.
TEST_P(Vsftpd6TransferTest, LogonListingAndFilesBothWays) {
    const std::string body = randomBytes(3 << 20, 6);
    {
        std::ofstream out(server.anonRoot() + "/pub/six.bin", std::ios::binary);
        out << body;
    }
    conn.setControlSocket(doLogon(conn, currentProfile()));
    const Socket ctrl = conn.ctrlSocket();
    ASSERT_NE(ctrl, -1) << ui.joined();
    EXPECT_TRUE(ui.mentions("Connected to ::1 port")) << ui.joined();

    EXPECT_EQ(receiveFile(conn, "NLST pub", path("list.txt"), 'A'), 2) << ui.joined();
    EXPECT_NE(readFile("list.txt").find("six.bin"), std::string::npos) << readFile("list.txt");
    EXPECT_EQ(receiveFile(conn, "RETR pub/six.bin", path("six.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readFile("six.bin") == body);
    ASSERT_EQ(conn.commandOn(ctrl, "CWD upload"), 2);
    EXPECT_EQ(sendFile(conn, "STOR six.up", path("six.bin"), 'I'), 2) << ui.joined();
    std::ifstream in(server.uploadDir() + "/six.up", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == body);

    // For EPRT the 2 means IPv6 and is followed by the client's address; the port is left out of
    // the search because it differs each time. The count is 3 because NLST, RETR and STOR each
    // need a new data connection.
    const char* used = GetParam() ? "EPSV" : "EPRT |2|::1|";
    EXPECT_EQ(ui.mentionCount(used), 3) << ui.joined();
    // PASV and PORT can carry only IPv4 addresses, so neither may be tried, not even as a first
    // attempt.
    EXPECT_EQ(ui.mentionCount("PASV"), 0);
    EXPECT_EQ(ui.mentionCount("PORT "), 0);
    conn.close(FtpSession::Close::Quit);
}

INSTANTIATE_TEST_SUITE_P(Modes, Vsftpd6TransferTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Epsv" : "Eprt"; });

} // namespace
} // namespace orven::test
