#pragma once

// The control connection of one test to a scripted server, with the steps
// every exchange shares: the accept before the script, the client's close
// after it, connecting as a logged-on session and checking the script ran
// through.
//
//   Exchange x(conn);
//   x.server().expectLine("RETR a.bin").send("550 No such file.\r\n");
//   x.connect();
//   EXPECT_EQ(receiveFile(conn, "RETR a.bin", local, 'I'), 5);
//   EXPECT_TRUE(x.close());

#include "control/FtpSession.h"
#include "peers/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace orven::test {

class Exchange {
public:
    // The server's script starts by accepting the connection.
    explicit Exchange(FtpSession& connection);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The script after the accept.
    peers::ScriptedPeer& server() { return peer_; }

    // Ends the script with the client closing, starts the server and makes
    // its connection the connection's control connection, logged on.
    Socket connect();
    Socket control() const { return connection_.ctrlSocket(); }
    FtpSession& connection() { return connection_; }

    // Closes the control connection and waits for the script: a failure
    // says where it stopped and what the server read.
    ::testing::AssertionResult close();

private:
    FtpSession& connection_;
    peers::ScriptedPeer peer_;
};

} // namespace orven::test
