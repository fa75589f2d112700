/*
 * Gives each test a clean start by resetting state that outlives it: hooks, profile, options,
 * settings path and UI. SetUp() and TearDown() mirror each other, and sockets are closed before
 * the socket layer stops.
 */
#include "SessionFixture.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orven::test {

void SessionFixture::SetUpTestSuite() {
    // QCoreApplication keeps referring to argc and argv, so they are static.
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    // Run by hand, the tests still keep out of the real settings home.
    ::setenv("ORVEN_HOME", (std::filesystem::temp_directory_path() / "orven-session-tests").c_str(),
             0);
    // The blocking calls run a nested event loop.
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
    }
    setKeyringAllowed(false);
}

void SessionFixture::SetUp() {
    ASSERT_EQ(platform::StartSockets(), 0);
    setUi(&ui);
    conn.reset();
    controlHooks() = ControlHooks();
    currentProfile() = SessionProfile();
    sessionOptions() = SessionOptions();
    programOptions() = ProgramOptions();
    firewallSettings() = FirewallSettings();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterized tests have "/" in their names, which would be read as folders: "All/Ftp-Get/0"
    // becomes "All-Ftp-Get-0.INI".
    std::replace(name.begin(), name.end(), '/', '-');
    iniPath = platform::joinPath(platform::settingsHome("orven"), name + ".INI");
    // A file left by an earlier run would bring its settings along.
    std::filesystem::remove(iniPath);
    setSettingsPath(iniPath);
    setTimeoutTickForTesting(0);
}

void SessionFixture::closeLeftovers(FtpSession& f) {
    // The handles are closed before reset(), which puts the session back to no connection.
    for (int s : {f.ctrlSocket(), f.dataSocket(), f.listenSocket()}) {
        if (s != -1) {
            platform::closeSocketHandle(s);
        }
    }
    f.reset();
}

void SessionFixture::TearDown() {
    closeLeftovers(conn);
    controlHooks() = ControlHooks();
    // The ui member goes away with the fixture, so it must not stay installed.
    setUi(nullptr);
    setTimeoutTickForTesting(0);
    platform::StopSockets();
}

} // namespace orven::test
