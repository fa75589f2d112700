// The program as the desktop starts it for an ftp:// link: unattended, no
// display, against a real pyftpdlib server whose names hold blanks and UTF-8
// letters. A link from a browser escapes them (%20, %C3%A9); one typed in a
// shell does not: both fetch the same file under its real name.

#include "support/ProgramRun.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program in dir with one argument and no display; its exit status, or
// -1 when it had to be killed after a generous limit.
int runProgram(const std::string& dir, const std::string& arg) {
    return orven::test::runOrven(dir, {arg});
}

TEST(AcceptanceUrl, EscapedAndPlainLinksFetchTheFileUnderItsRealName) {
    peers::PyftpdlibServer server;
    server.anonymous = true;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    fs::create_directories(server.home() + "/dossier \xc3\xa9t\xc3\xa9");
    const struct {
        const char* remote; // in the server's home
        const char* link;   // after ftp://127.0.0.1:PORT/
        const char* local;  // where the fetch lands
    } cases[] = {
        {"caf\xc3\xa9 cr\xc3\xa8me.txt", "caf%C3%A9%20cr%c3%a8me.txt",
         "caf\xc3\xa9 cr\xc3\xa8me.txt"},
        {"with space.txt", "with space.txt", "with space.txt"},
        {"dossier \xc3\xa9t\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt",
         "dossier%20%C3%A9t%C3%A9/r%C3%A9sum%C3%A9.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
        // A "%" that escapes nothing is part of the name.
        {"100%.txt", "100%.txt", "100%.txt"},
        {"50%zz.txt", "50%zz.txt", "50%zz.txt"},
    };
    for (const auto& c : cases) {
        std::ofstream(server.home() + "/" + c.remote, std::ios::binary)
            << "content of " << c.remote << "\n";
    }
    for (const auto& c : cases) {
        char tmpl[] = "/tmp/orven-url-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
        const std::string link = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + c.link;
        EXPECT_EQ(runProgram(dir, link), 0) << link << "\n" << readFile(dir + "/stderr.txt");
        EXPECT_EQ(readFile(dir + "/" + c.local), std::string("content of ") + c.remote + "\n")
            << link;
        fs::remove_all(dir);
    }
}

} // namespace
