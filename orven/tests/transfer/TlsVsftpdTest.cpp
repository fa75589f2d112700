// FTP over TLS against a real vsftpd that insists on it: explicit and
// implicit TLS, both data connection modes, certificates trusted by the
// trust store, by the user or not at all.

#include "TransferTestSupport.h"
#include "VsftpdFiles.h"

#include "control/Logon.h"
#include "control/TlsLayer.h"
#include "peers/RealServers.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/Transfers.h"
#include "transfer/UnattendedRun.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orven::test {
namespace {

using Encryption = SessionProfile::Encryption;

class TlsServerFixture : public TransferFixture {
protected:
    // Starts the server; trusted: SSL_CERT_FILE names its certificate, else
    // an empty trust store.
    bool startServer(bool implicit, bool trusted, const std::string& san = "IP:127.0.0.1") {
        server.enableTls(implicit, san);
        if (!server.start()) {
            if (server.available()) {
                ADD_FAILURE() << server.skipReason();
            }
            return false;
        }
        writeFile("empty.pem", "");
        ::setenv("SSL_CERT_FILE",
                 trusted ? server.certificateFile().c_str() : path("empty.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
        setTrustFilePath(path("trusted-certificates"));
        currentProfile().host = "127.0.0.1";
        currentProfile().port = server.port();
        currentProfile().encryption = implicit ? Encryption::Implicit : Encryption::RequireExplicit;
        currentProfile().userId = "anonymous";
        currentProfile().password = "tester@example.org";
        conn.setLastTypeSent(0);
        return true;
    }

    void TearDown() override {
        // The tests install lambdas that capture their local variables by reference. Those locals
        // are gone once the test body ends, so the question must not stay set.
        setCertificateQuestion(nullptr);
        setTrustFilePath(std::string());
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        TransferFixture::TearDown();
    }

    bool logOn() {
        conn.setControlSocket(doLogon(conn, currentProfile()));
        return conn.ctrlSocket() != -1;
    }

    void putRemote(const std::string& name, const std::string& bytes) {
        // The qualifier is needed: inside the class the bare name finds this member, which hides
        // the free function and takes no server.
        test::putRemote(server, name, bytes);
    }
    std::string readUploaded(const std::string& name) { return test::readUploaded(server, name); }

    peers::VsftpdServer server;
};

// The parameter goes into passiveMode: true for passive, false for active data connections.
class ExplicitTlsTest : public TlsServerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ExplicitTlsTest, LogonListingAndFilesBothWaysThroughTls) {
    if (!startServer(false, true)) {
        GTEST_SKIP() << server.skipReason();
    }
    currentProfile().passiveMode = GetParam();
    const std::string big = randomBytes(50 << 20, 7);
    putRemote("big.bin", big);
    ASSERT_TRUE(logOn()) << ui.joined();
    EXPECT_TRUE(conn.controlSecured());
    EXPECT_TRUE(conn.dataProtected());
    EXPECT_TRUE(ui.mentions("AUTH TLS")) << ui.joined();
    EXPECT_TRUE(ui.mentions("TLS connection: TLSv1.")) << ui.joined();
    EXPECT_TRUE(ui.mentions("PROT P")) << ui.joined();
    const Socket ctrl = conn.ctrlSocket();

    ASSERT_EQ(receiveFile(conn, "LIST pub", path("list.txt"), 'A'), 2) << ui.joined();
    EXPECT_NE(readFile("list.txt").find("big.bin"), std::string::npos);
    // The server's require_ssl_reuse would refuse a data connection that
    // does not resume the control connection's session.
    EXPECT_TRUE(ui.mentions("session resumed")) << ui.joined();

    ASSERT_EQ(receiveFile(conn, "RETR pub/big.bin", path("big.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readFile("big.bin") == big);
    ASSERT_EQ(conn.commandOn(ctrl, "CWD upload"), 2);
    ASSERT_EQ(sendFile(conn, "STOR big.up", path("big.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readUploaded("big.up") == big);
    EXPECT_EQ(ui.mentionCount("transfer failed"), 0);
    closeConnection(conn);
    EXPECT_FALSE(conn.controlSecured());
}

// Two TLS connections at once: each data connection resumes its own control
// connection's session (the server refuses any other), also while the other
// connection is in the middle of a download.
TEST_P(ExplicitTlsTest, TwoSecuredConnectionsAtOnce) {
    if (!startServer(false, true)) {
        GTEST_SKIP() << server.skipReason();
    }
    currentProfile().passiveMode = GetParam();
    const std::string first = randomBytes(8 << 20, 31), second = randomBytes(1 << 20, 32);
    putRemote("first.bin", first);
    putRemote("second.bin", second);
    ASSERT_TRUE(logOn()) << ui.joined();
    SessionProfile otherProfile = currentProfile();
    FtpSession other;
    other.setControlSocket(doLogon(other, otherProfile));
    ASSERT_NE(other.ctrlSocket(), -1) << ui.joined();
    EXPECT_TRUE(conn.dataProtected() && other.dataProtected());

    bool otherRan = false;
    view.onYield = [&] {
        // The first yield comes after the first block of the download.
        if (otherRan) {
            return;
        }
        otherRan = true;
        EXPECT_EQ(receiveFile(other, "RETR pub/second.bin", path("second.bin"), 'I'), 2)
            << ui.joined();
    };
    EXPECT_EQ(receiveFile(conn, "RETR pub/first.bin", path("first.bin"), 'I'), 2) << ui.joined();
    view.onYield = nullptr;
    ASSERT_TRUE(otherRan);
    EXPECT_TRUE(readFile("first.bin") == first);
    EXPECT_TRUE(readFile("second.bin") == second);

    closeConnection(other);
    EXPECT_FALSE(other.controlSecured());
    EXPECT_TRUE(conn.controlSecured());
    ASSERT_EQ(conn.doCommand("CWD upload"), 2);
    EXPECT_EQ(sendFile(conn, "STOR second.up", path("second.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(readUploaded("second.up") == second);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExplicitTlsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(TlsServerFixture, ImplicitTlsFromTheCommandLine) {
    if (!startServer(true, true)) {
        GTEST_SKIP() << server.skipReason();
    }
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    setSettingsPath(path("ORVEN.INI"));
    programOptions().mailAddr = "me@example.org";
    putRemote("small.bin", "implicit bytes");
    const std::string line = "ftps://127.0.0.1:" + std::to_string(server.port()) +
                             "/pub/small.bin local:" + path("got.bin");
    EXPECT_EQ(runCommandLine(conn, line), 1) << ui.joined();
    EXPECT_EQ(readFile("got.bin"), "implicit bytes");
    EXPECT_EQ(ui.count("AUTH TLS"), 0) << ui.joined(); // the command; FEAT may list it
    EXPECT_TRUE(ui.mentions("TLS connection: TLSv1.")) << ui.joined();
}

TEST_F(TlsServerFixture, UntrustedCertificateFailsUnattendedUntilAlwaysTrusted) {
    if (!startServer(false, false)) {
        GTEST_SKIP() << server.skipReason();
    }
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    setSettingsPath(path("ORVEN.INI"));
    programOptions().mailAddr = "me@example.org";
    putRemote("small.bin", "trusted bytes");
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::string line = "ftpes://" + hostPort + "/pub/small.bin local:" + path("got.bin");
    // Even a question set for the window is not asked in an unattended run.
    int asked = 0;
    setCertificateQuestion([&](const std::string&, const CertificateInfo&, bool) {
        ++asked;
        return TrustAnswer::TrustOnce;
    });

    EXPECT_EQ(runCommandLine(conn, line), 0);
    EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::ConnectFailed);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("SHA-256 fingerprint "), std::string::npos) << ui.boxes[0];
    EXPECT_FALSE(ui.mentions("USER "));
    EXPECT_FALSE(std::filesystem::exists(path("got.bin")));

    // In the window: the dialog's "Always trust".
    CertificateInfo shown;
    setCertificateQuestion([&](const std::string& host, const CertificateInfo& info, bool changed) {
        EXPECT_EQ(host, hostPort);
        EXPECT_FALSE(changed);
        shown = info;
        return TrustAnswer::AlwaysTrust;
    });
    currentProfile().encryption = Encryption::RequireExplicit;
    currentProfile().port = server.port();
    currentProfile().userId = "anonymous";
    ASSERT_TRUE(logOn()) << ui.joined();
    EXPECT_EQ(shown.subject, "CN=orven test server");
    EXPECT_EQ(shown.issuer, "CN=orven test server");
    EXPECT_EQ(shown.fingerprint.size(), 95u);
    EXPECT_NE(ui.boxes[0].find(shown.fingerprint), std::string::npos);
    EXPECT_FALSE(shown.problem.empty());
    EXPECT_EQ(trustedFingerprint(hostPort), shown.fingerprint);
    EXPECT_EQ(std::filesystem::status(trustFilePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    closeConnection(conn);

    ui.boxes.clear();
    EXPECT_EQ(runCommandLine(conn, line), 1) << ui.joined();
    EXPECT_EQ(readFile("got.bin"), "trusted bytes");
    EXPECT_TRUE(ui.boxes.empty());

    // Another certificate under the same name: a loud warning, and no
    // connection unless the user trusts it again.
    storeTrustedFingerprint(hostPort, std::string(95, 'A'));
    bool warned = false;
    setCertificateQuestion([&](const std::string&, const CertificateInfo&, bool changed) {
        warned = changed;
        return TrustAnswer::Cancel;
    });
    EXPECT_FALSE(logOn());
    EXPECT_TRUE(warned);
    EXPECT_TRUE(ui.mentions("WARNING: the certificate of " + hostPort + " has CHANGED"))
        << ui.joined();
}

TEST_F(TlsServerFixture, CertificateForAnotherNameIsRefused) {
    if (!startServer(false, true, "DNS:elsewhere.example")) {
        GTEST_SKIP() << server.skipReason();
    }
    CertificateInfo shown;
    setCertificateQuestion([&](const std::string&, const CertificateInfo& info, bool) {
        shown = info;
        return TrustAnswer::Cancel;
    });
    EXPECT_FALSE(logOn());
    EXPECT_EQ(shown.problem, "IP address mismatch");
    EXPECT_TRUE(ui.mentions("not verified: IP address mismatch")) << ui.joined();
    EXPECT_FALSE(ui.mentions("USER "));
}

} // namespace
} // namespace orven::test
