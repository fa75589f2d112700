#pragma once

// A fresh FTP connection for every test (conn): no sockets, no hooks,
// default profile and options, a settings file of the test's own, the
// scripted UI installed and the real time-out clock. Whatever sockets a test
// leaves open are closed after it.

#include "ScriptedUi.h"

#include "control/FtpSession.h"

#include <gtest/gtest.h>

#include <string>

namespace orven::test {

class SessionFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Closes what the connection left open and puts it back to no connection.
    static void closeLeftovers(FtpSession& connection);

    ScriptedUi ui;
    FtpSession conn;
    std::string iniPath; // ORVEN.INI of this test, in the settings home
};

} // namespace orven::test
