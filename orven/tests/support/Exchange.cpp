/*
 * Runs one control connection against a scripted server. The caller's script steps must be added
 * before connect(), which appends the last step and starts the server.
 */
#include "Exchange.h"

namespace orven::test {

Exchange::Exchange(FtpSession& connection) : connection_(connection) {
    peer_.accept();
}

Socket Exchange::connect() {
    peer_.expectClosed();
    peer_.start();
    FtpSession& s = connection_;
    s.setControlSocket(s.connect("127.0.0.1", peer_.port(), "tcp"));
    // When connecting failed, the state stays as it was.
    if (s.ctrlSocket() != -1) {
        s.setState(SessionState::Connected, true);
    }
    return s.ctrlSocket();
}

::testing::AssertionResult Exchange::close() {
    connection_.closeControlSocket();
    if (!peer_.finish()) {
        return ::testing::AssertionFailure() << peer_.error();
    }
    return ::testing::AssertionSuccess();
}

} // namespace orven::test
