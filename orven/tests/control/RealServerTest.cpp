/*
 * Logs on to a vsftpd server over the loopback and checks the session's log, reply codes and
 * close. SetUp starts the server before a test body runs, and profile() turns a user and password
 * into the logon data for it. doLogon returns the control socket or -1, and the test hands that
 * socket to conn itself before it closes the connection.
 */
#include "support/SessionFixture.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "control/Logon.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

using namespace orven;

namespace {

class RealServerTest : public orven::test::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // A server that is available but does not start is a failure; one that is not available
        // only skips the test, so a machine without vsftpd still passes. Either macro returns from
        // SetUp, and the test body is then not run.
        if (!server.start()) {
            if (server.available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
    }

    SessionProfile profile(const std::string& user, const std::string& password) {
        SessionProfile p;
        p.name = "vsftpd";
        p.host = "127.0.0.1";
        p.port = server.port();
        p.userId = user;
        p.password = password;
        return p;
    }

    peers::VsftpdServer server;
};

TEST_F(RealServerTest, AnonymousLogon) {
    SessionProfile p = profile("anonymous", "tester@example.org");
    const Socket s = doLogon(conn, p);
    ASSERT_NE(s, -1) << ui.joined();
    conn.setControlSocket(s);
    EXPECT_TRUE(conn.connected());
    EXPECT_TRUE(ui.logged("USER anonymous"));
    EXPECT_TRUE(ui.logged("PASS xxxxxx"));
    EXPECT_EQ(ui.joined().find("tester@example.org"), std::string::npos);
    EXPECT_EQ(conn.commandOn(s, "PWD"), 2);
    EXPECT_EQ(conn.lastReplyCode(), 257);
    EXPECT_EQ(conn.commandOn(s, "HELP"), 2); // a multi-line reply
    EXPECT_EQ(conn.lastReplyCode(), 214);
    EXPECT_FALSE(closeConnection(conn));
    EXPECT_EQ(conn.ctrlSocket(), -1);
    EXPECT_TRUE(ui.logged("QUIT"));
    EXPECT_EQ(ui.log.back().rfind("[", 0), 0u);
}

TEST_F(RealServerTest, LocalUserLogonAndWrongPassword) {
    if (server.userName().empty()) {
        GTEST_SKIP() << "no local test user on this machine";
    }
    SessionProfile good = profile(server.userName(), server.userPassword());
    const Socket s = doLogon(conn, good);
    ASSERT_NE(s, -1) << ui.joined();
    conn.setControlSocket(s);
    EXPECT_TRUE(ui.logged("USER " + server.userName()));
    EXPECT_TRUE(ui.logged("PASS xxxxxx"));
    EXPECT_EQ(ui.joined().find(server.userPassword()), std::string::npos);
    closeConnection(conn);

    // The first logon also logged the masked PASS line; without this clear it would satisfy the
    // check on the second logon.
    ui.log.clear();
    SessionProfile bad = profile(server.userName(), "definitely-wrong");
    EXPECT_EQ(doLogon(conn, bad), -1);
    EXPECT_TRUE(ui.logged("logon failure, so quitting")) << ui.joined();
    EXPECT_TRUE(ui.logged("PASS xxxxxx"));
    EXPECT_FALSE(conn.connected());
}

} // namespace
