// The TLS steps of a logon and a transfer against scripted servers: what is
// sent when the server refuses TLS, and the failures of a handshake.

#include "TransferTestSupport.h"
#include "support/TestClock.h"

#include "control/Logon.h"
#include "control/TlsLayer.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "profiles/SessionProfile.h"
#include "transfer/Transfers.h"

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace orven::test {
namespace {

using Encryption = SessionProfile::Encryption;
using peers::ScriptedPeer;

// The server's side of TLS on a scripted connection: a certificate for
// 127.0.0.1 that the client's trust store holds, and line I/O over TLS.
class ServerTls {
public:
    // ok_ gathers every step, and the tests assert ok() before they script anything. OpenSSL
    // checks the private key against the certificate already loaded, so the certificate has to go
    // in first and a mismatched pair leaves ok_ false.
    explicit ServerTls(const std::string& dir) {
        cert_ = dir + "/peer.pem";
        key_ = dir + "/peer.key";
        ok_ = peers::makeSelfSignedCertificate(cert_, key_, "scripted peer", "IP:127.0.0.1");
        ctx_ = SSL_CTX_new(TLS_server_method());
        // The chain stops at a null context, so the two loading calls never get one.
        ok_ = ok_ && ctx_ &&
              SSL_CTX_use_certificate_file(ctx_, cert_.c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(ctx_, key_.c_str(), SSL_FILETYPE_PEM) == 1;
    }
    ~ServerTls() { SSL_CTX_free(ctx_); }
    bool ok() const { return ok_; }
    const std::string& certificate() const { return cert_; }

    // A TLS conversation on fd: the client's lines must be the expected ones
    // in turn; after each the reply (with CR LF) goes back.
    std::function<void(int)> converse(std::vector<std::pair<std::string, std::string>> script,
                                      std::string* error) {
        // The script is copied into the function, but this and error are plain pointers: the
        // ServerTls and the error string must outlive the peer that runs it. The tests declare
        // both ahead of the control peer for that reason.
        return [this, script, error](int fd) {
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                *error = "handshake failed";
                SSL_free(ssl);
                return;
            }
            for (const auto& [expected, reply] : script) {
                std::string line;
                char c = 0;
                // One byte at a time, up to the LF. A close or a read error ends the loop as well,
                // and what came so far is compared: a client that hangs up instead of sending QUIT
                // gives the error expected "QUIT", got "".
                while (SSL_read(ssl, &c, 1) == 1 && c != '\n') {
                    line += c;
                }
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                // After a mismatch no further reply goes out and the TLS session is closed. The
                // client's own checks may then fail too, but the text in error names the line that
                // went wrong.
                if (line != expected) {
                    *error = "expected \"" + expected + "\", got \"" + line + "\"";
                    break;
                }
                // Only the last CR LF is added here, so a reply may hold several lines. The one
                // for RETR carries both 150 and 226 and leaves in a single write, without waiting
                // for the data connection.
                const std::string out = reply + "\r\n";
                SSL_write(ssl, out.data(), static_cast<int>(out.size()));
            }
            SSL_shutdown(ssl);
            SSL_free(ssl);
        };
    }

    // TLS on a data connection: bytes sent, then the TLS close, or (cut) the
    // socket closed without it, as a connection broken off in the middle.
    std::function<void(int)> sendData(std::string bytes, bool cut) {
        return [this, bytes, cut](int fd) {
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
                // SSL_shutdown sends the close_notify alert that marks a proper end. Without it
                // the client gets the same bytes and then just the end of the socket.
                if (!cut) {
                    SSL_shutdown(ssl);
                }
            }
            // SSL_set_fd does not hand over the descriptor, so the socket is still open after
            // this. The close() step that follows run() in the data script is what ends the
            // connection.
            SSL_free(ssl);
        };
    }

private:
    std::string cert_, key_;
    SSL_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

// A test that transfers goes in a fixed order: script and start the peers, logOnTo, receiveFile,
// closeConnection, then finish(). The control script ends with QUIT, so closing has to come before
// finish() is asked for the outcome.
class TlsExchangeTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        currentProfile().host = "127.0.0.1";
        currentProfile().userId = "anonymous";
        currentProfile().password = "me@example.org";
        currentProfile().passiveMode = true;
        setTrustFilePath(path("trusted-certificates"));
    }
    void TearDown() override {
        // The tests set SSL_CERT_FILE for the whole process. It is taken back here because
        // TearDown runs even when an ASSERT has ended the test early.
        setTrustFilePath(std::string());
        ::unsetenv("SSL_CERT_FILE");
        TransferFixture::TearDown();
    }
    // The result goes into conn even when it is -1. After a success, receiveFile and
    // closeConnection work on that same control socket.
    Socket logOnTo(std::uint16_t port, Encryption encryption) {
        currentProfile().port = port;
        currentProfile().encryption = encryption;
        const Socket s = doLogon(conn, currentProfile());
        conn.setControlSocket(s);
        return s;
    }
    // The control side of one protected logon that fetches file.bin over
    // the passive data connection at dataPort, then quits.
    static void scriptRetr(ScriptedPeer& ctrl, ServerTls& tls, std::uint16_t dataPort,
                           const std::string& prot, const std::string& protReply,
                           std::string* error) {
        // Only the greeting and AUTH TLS pass in the clear; from PBSZ on, each line is read and
        // answered inside TLS. The order is strict, and 230 straight after USER means that no PASS
        // is expected.
        ctrl.accept()
            .send("220 ready\r\n")
            .expectLine("AUTH TLS")
            .send("234 Go ahead.\r\n")
            .run(tls.converse({{"PBSZ 0", "200 PBSZ set to 0."},
                               {prot, protReply},
                               {"USER anonymous", "230 Welcome."},
                               {"PASV", pasvReply(dataPort)},
                               {"RETR file.bin", "150 Here it comes.\r\n226 Transfer complete."},
                               {"QUIT", "221 Bye."}},
                              error));
    }
};

TEST_F(TlsExchangeTest, RefusedAuthEndsARequiredSessionWithNothingMoreSent) {
    ScriptedPeer ctrl;
    ctrl.accept()
        .send("220 plain only\r\n")
        .expectLine("AUTH TLS")
        .send("502 Command not implemented.\r\n")
        .expectClosed();
    ctrl.start();
    EXPECT_EQ(logOnTo(ctrl.port(), Encryption::RequireExplicit), -1);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error() << "\n" << ui.joined();
    // Compares all that the client sent, so a user name, a password or even a QUIT after the
    // refusal would show up here.
    EXPECT_EQ(ctrl.received(), "AUTH TLS\r\n");
    EXPECT_TRUE(ui.mentions("TLS is required but the server refused AUTH TLS, so quitting"))
        << ui.joined();
}

TEST_F(TlsExchangeTest, RefusedAuthGoesOnInPlainTextWhenTlsIsOnlyWanted) {
    ScriptedPeer ctrl;
    ctrl.accept()
        .send("220 plain only\r\n")
        .expectLine("AUTH TLS")
        .send("500 Unknown command.\r\n")
        .expectLine("USER anonymous")
        .send("230 Welcome.\r\n")
        .expectLine("QUIT")
        .send("221 Bye.\r\n")
        .expectClosed();
    ctrl.start();
    EXPECT_NE(logOnTo(ctrl.port(), Encryption::ExplicitIfAvailable), -1) << ui.joined();
    EXPECT_FALSE(conn.controlSecured());
    EXPECT_FALSE(conn.dataProtected());
    EXPECT_TRUE(ui.mentions("the server does not take AUTH TLS: the session goes on unencrypted"));
    // Sends the QUIT that the script still waits for.
    closeConnection(conn);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
}

TEST_F(TlsExchangeTest, HandshakeThatStallsOrIsCutFailsClearly) {
    struct Case {
        const char* name;
        bool stall;      // else the server closes after its 234
        bool userCloses; // Close while the handshake waits
        const char* logged;
    };
    // The time-out and the user's close log the same text. What tells the third case from the
    // first is its long timeout of 60, which leaves the close as the thing that ends the wait.
    const Case cases[] = {
        {"stalls", true, false,
         "TLS handshake on the control connection failed: timed out or cancelled"},
        {"closes", false, false,
         "TLS handshake on the control connection failed: the server closed"},
        {"user closes", true, true,
         "TLS handshake on the control connection failed: timed out or cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestClock clock(std::chrono::milliseconds(50));
        currentProfile().timeout = c.userCloses ? 60 : 5; // one tick, or no time-out in the test
        if (c.userCloses) {
            // Set before the logon because logOnTo returns only when the logon is over. The timer
            // can fire only if Qt events are still handled on this thread while the handshake
            // waits.
            QTimer::singleShot(100, [this] { closeConnection(conn); });
        }
        ScriptedPeer ctrl;
        ctrl.accept().send("220 ready\r\n").expectLine("AUTH TLS").send("234 Go ahead.\r\n");
        if (c.stall) {
            ctrl.hold();
        } else {
            ctrl.close();
        }
        ctrl.start();
        // ExplicitIfAvailable is the mode that may go on in plain text after a refused AUTH TLS.
        // Here the server has answered 234, so a failed handshake must end the logon instead.
        EXPECT_EQ(logOnTo(ctrl.port(), Encryption::ExplicitIfAvailable), -1);
        EXPECT_TRUE(ui.mentions(c.logged)) << ui.joined();
        // Never back to plain text after the server said yes.
        EXPECT_FALSE(ui.mentions("USER "));
        EXPECT_EQ(conn.ctrlSocket(), -1);
        conn.reset();
    }
}

TEST_F(TlsExchangeTest, PlainDataConnectionAfterProtPIsNotTakenAsTheFile) {
    ServerTls tls(dir);
    ASSERT_TRUE(tls.ok());
    ::setenv("SSL_CERT_FILE", tls.certificate().c_str(), 1);
    ScriptedPeer data;
    // Sent without waiting for a handshake. Taken as plain data, this line would end up as the
    // contents of file.bin.
    data.accept().send("these bytes are not TLS at all\r\n").close();
    data.start();
    std::string error;
    ScriptedPeer ctrl;
    scriptRetr(ctrl, tls, data.port(), "PROT P", "200 PROT now Private.", &error);
    ctrl.start();
    ASSERT_NE(logOnTo(ctrl.port(), Encryption::RequireExplicit), -1) << ui.joined();
    EXPECT_TRUE(conn.dataProtected());
    // 2 is the result of a complete transfer. The control script reports 226 here all the same, so
    // the failure has to come from the data connection.
    EXPECT_NE(receiveFile(conn, "RETR file.bin", path("file.bin"), 'I'), 2);
    EXPECT_TRUE(ui.mentions("TLS handshake on the data connection failed")) << ui.joined();
    EXPECT_FALSE(std::filesystem::exists(path("file.bin")));
    closeConnection(conn);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    // The handler fills in error while the script runs, so it is read only after finish().
    EXPECT_EQ(error, "");
    EXPECT_TRUE(data.finish()) << data.error();
}

// A protected data connection that ends without the TLS close may have
// lost its end: the file is not taken as complete, whatever the server says.
TEST_F(TlsExchangeTest, ProtectedDataCutWithoutTheTlsCloseIsIncomplete) {
    ServerTls tls(dir);
    ASSERT_TRUE(tls.ok());
    ::setenv("SSL_CERT_FILE", tls.certificate().c_str(), 1);
    // The proper close comes first and shows that the same script and bytes give a whole file; the
    // second pass differs only in the missing TLS close.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "closed");
        ScriptedPeer data;
        data.accept().run(tls.sendData("the first part of the file", cut)).close();
        data.start();
        std::string error;
        ScriptedPeer ctrl;
        scriptRetr(ctrl, tls, data.port(), "PROT P", "200 PROT now Private.", &error);
        ctrl.start();
        ASSERT_NE(logOnTo(ctrl.port(), Encryption::RequireExplicit), -1) << ui.joined();
        const int result = receiveFile(conn, "RETR file.bin", path("file.bin"), 'I');
        if (cut) {
            EXPECT_NE(result, 2) << ui.joined();
            EXPECT_TRUE(ui.mentions("TLS receive: the connection ended without its TLS close"))
                << ui.joined();
            EXPECT_FALSE(std::filesystem::exists(path("file.bin")));
        } else {
            EXPECT_EQ(result, 2) << ui.joined();
            EXPECT_EQ(readFile("file.bin"), "the first part of the file");
            // Left in place, this file would make the cut pass fail its check that no file.bin
            // exists.
            std::filesystem::remove(path("file.bin"));
        }
        closeConnection(conn);
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        EXPECT_EQ(error, "");
        conn.reset();
        conn.setLastTypeSent('I');
    }
}

// PROT C where the profile asks for it: the logon is protected, the data
// connection is plain and arrives whole.
TEST_F(TlsExchangeTest, ClearDataConnectionsWhenTheProfileSaysSo) {
    ServerTls tls(dir);
    ASSERT_TRUE(tls.ok());
    ::setenv("SSL_CERT_FILE", tls.certificate().c_str(), 1);
    ScriptedPeer data;
    // On a plain connection the socket's close is the only end mark, so unlike a protected one it
    // counts as a whole file.
    data.accept().send("plain data on purpose").close();
    data.start();
    std::string error;
    ScriptedPeer ctrl;
    scriptRetr(ctrl, tls, data.port(), "PROT C", "200 PROT now Clear.", &error);
    ctrl.start();
    // Must be set before the logon, since PROT is sent there: the script expects PROT C ahead of
    // USER.
    currentProfile().clearData = true;
    ASSERT_NE(logOnTo(ctrl.port(), Encryption::RequireExplicit), -1) << ui.joined();
    EXPECT_TRUE(conn.controlSecured());
    EXPECT_FALSE(conn.dataProtected());
    EXPECT_EQ(receiveFile(conn, "RETR file.bin", path("file.bin"), 'I'), 2) << ui.joined();
    EXPECT_EQ(readFile("file.bin"), "plain data on purpose");
    closeConnection(conn);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_EQ(error, "");
}

} // namespace
} // namespace orven::test
