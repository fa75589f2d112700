// The program run from a shell as a command-line transfer tool, against real
// servers: Ctrl+C and kill stop a download at the server and keep what came,
// the progress meter shows on a terminal only, -o, -T and -v do what such
// tools do, and a URL run asks for passive data connections.

#include "support/ProgramRun.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program's environment: no display (the window, when one opens, off
// screen), error output where the caller left it.
orven::test::ProgramEnvironment environmentFor(bool offscreenWindow) {
    orven::test::ProgramEnvironment environment;
    environment.errorsToFile = false;
    if (offscreenWindow) {
        // A desktop session as the program sees it, drawn off screen.
        environment.set = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":97"}};
    }
    return environment;
}

// In the child: the program in dir with the arguments.
[[noreturn]] void execProgram(const std::string& dir, const std::vector<std::string>& args,
                              bool offscreenWindow = false) {
    orven::test::execOrven(dir, args, environmentFor(offscreenWindow));
}

// Started with its error output in dir/stderr.txt (a file: not a terminal).
pid_t startProgram(const std::string& dir, const std::vector<std::string>& args,
                   bool offscreenWindow = false) {
    orven::test::ProgramEnvironment environment = environmentFor(offscreenWindow);
    environment.errorsToFile = true;
    return orven::test::startOrven(dir, args, environment);
}

using orven::test::waitForExit;

bool waitFor(const std::function<bool()>& condition, int seconds = 60) {
    const auto limit = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (Clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string newDirectory(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl.data());
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
    return dir;
}

#define START_OR_SKIP(server, Type)                                                                \
    if (!(server).start()) {                                                                       \
        if (Type::available()) {                                                                   \
            FAIL() << (server).skipReason();                                                       \
        }                                                                                          \
        GTEST_SKIP() << (server).skipReason();                                                     \
    }

// SIGINT and SIGTERM in the middle of a slow download: the server is told
// ABOR, the part that came stays in ".part", and the status is 128 + the
// signal. The URL run used a passive data connection (EPSV).
TEST(CommandLineProgramTest, SignalsAbortTheDownloadAndKeepThePart) {
    peers::VsftpdServer server;
    server.extraConfig = "xferlog_enable=YES\nlog_ftp_protocol=YES\nanon_max_rate=200000\n";
    START_OR_SKIP(server, peers::VsftpdServer);
    std::ofstream(server.anonRoot() + "/pub/slow.bin", std::ios::binary)
        << std::string(20 << 20, 'x');
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/pub/slow.bin";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string dir = newDirectory("ocli-signal");
        const pid_t pid = startProgram(dir, {"-batch", url});
        const std::string part = dir + "/slow.bin.part";
        int early = 0;
        ASSERT_TRUE(waitFor([&] {
            std::error_code ec;
            const auto size = fs::file_size(part, ec);
            return (!ec && size > 0) || ::waitpid(pid, &early, WNOHANG) != 0;
        }));
        ASSERT_TRUE(fs::exists(part)) << "status " << early << ": " << readFile(dir + "/stderr.txt")
                                      << readFile(server.logFile());
        ::kill(pid, signal);
        EXPECT_EQ(waitForExit(pid, 30), 128 + signal) << readFile(dir + "/stderr.txt");
        EXPECT_TRUE(fs::exists(part));
        EXPECT_FALSE(fs::exists(dir + "/slow.bin"));
        EXPECT_LT(fs::file_size(part), 20u << 20);
        EXPECT_NE(readFile(dir + "/stderr.txt").find("ORVEN: Transfer stopped\nTransfer failed"),
                  std::string::npos)
            << readFile(dir + "/stderr.txt");
        fs::remove_all(dir);
    }
    const std::string log = readFile(server.logFile());
    EXPECT_NE(log.find("\"EPSV\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"PORT "), std::string::npos) << log;
    EXPECT_NE(log.find("\"ABOR\""), std::string::npos) << log;
}

// The meter: on a terminal one line redrawn with carriage returns, with the
// rate; none with -q, and none when the error output is a file.
TEST(CommandLineProgramTest, ProgressMeterOnATerminalOnly) {
    peers::PyftpdlibServer server;
    server.anonymous = true;
    START_OR_SKIP(server, peers::PyftpdlibServer);
    std::ofstream(server.home() + "/meter.bin", std::ios::binary) << std::string(3 << 20, 'm');
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/meter.bin";

    const auto onTerminal = [&](const std::vector<std::string>& args) {
        const std::string dir = newDirectory("ocli-meter");
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execProgram(dir, args);
        }
        std::string seen;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                break; // EIO once the program has ended
            }
            seen.append(buf, static_cast<std::size_t>(n));
        }
        ::close(master);
        EXPECT_EQ(waitForExit(pid), 0) << seen;
        EXPECT_EQ(fs::file_size(dir + "/meter.bin"), 3u << 20);
        fs::remove_all(dir);
        return seen;
    };
    const std::string meter = onTerminal({"-batch", url});
    EXPECT_NE(meter.find("\r100%   3.0 MiB of 3.0 MiB"), std::string::npos) << meter;
    EXPECT_NE(meter.find("/s"), std::string::npos) << meter;
    EXPECT_EQ(onTerminal({"-batch", "-q", url}).find('%'), std::string::npos);

    const std::string dir = newDirectory("ocli-meter");
    EXPECT_EQ(waitForExit(startProgram(dir, {"-batch", url})), 0);
    EXPECT_EQ(readFile(dir + "/stderr.txt").find('\r'), std::string::npos);
    fs::remove_all(dir);
}

// -o names where a fetch goes, -T sends a file (into a folder URL under its
// own name), -v shows the exchange on the error output.
// The URL's user and password log on (the password is never shown).
TEST(CommandLineProgramTest, OutputUploadAndVerboseSwitches) {
    peers::PyftpdlibServer server;
    START_OR_SKIP(server, peers::PyftpdlibServer);
    fs::create_directories(server.home() + "/in");
    std::ofstream(server.home() + "/readme.txt", std::ios::binary) << "read me\n";
    // The password escaped where a URL needs it.
    std::string escaped;
    for (const char c : server.userPassword()) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        escaped += plain ? std::string(1, c) : std::string(hex);
    }
    const std::string base = "ftp://" + server.userName() + ":" + escaped +
                             "@127.0.0.1:" + std::to_string(server.port());
    const std::string dir = newDirectory("ocli-switches");

    EXPECT_EQ(waitForExit(startProgram(dir, {"-batch", base + "/readme.txt", "-o", "got it.txt"})),
              0)
        << readFile(dir + "/stderr.txt");
    EXPECT_EQ(readFile(dir + "/got it.txt"), "read me\n");
    EXPECT_FALSE(fs::exists(dir + "/readme.txt"));
    EXPECT_EQ(readFile(dir + "/stderr.txt").find("RETR"), std::string::npos); // quiet without -v

    std::ofstream(dir + "/up.txt", std::ios::binary) << "sent up\n";
    EXPECT_EQ(waitForExit(startProgram(dir, {"-batch", "-v", "-T", "up.txt", base + "/in/"})), 0)
        << readFile(dir + "/stderr.txt");
    EXPECT_EQ(readFile(server.home() + "/in/up.txt"), "sent up\n");
    const std::string exchange = readFile(dir + "/stderr.txt");
    EXPECT_NE(exchange.find("STOR in/up.txt"), std::string::npos) << exchange;
    EXPECT_NE(exchange.find("226 "), std::string::npos) << exchange;
    EXPECT_NE(exchange.find("PASS xxxxxx"), std::string::npos) << exchange;
    EXPECT_EQ(exchange.find(server.userPassword()), std::string::npos) << exchange;
    EXPECT_EQ(exchange.find(escaped), std::string::npos) << exchange;

    // A file switch without its file, or without a transfer, is a usage error.
    EXPECT_EQ(waitForExit(startProgram(dir, {"-batch", base + "/readme.txt", "-o"})), 2);
    EXPECT_EQ(waitForExit(startProgram(dir, {"-v"})), 2);
    fs::remove_all(dir);
}

// The desktop entry's command line with a folder link: the window opens,
// logs on with the link's user and password and lists that folder; a file
// link lists its folder. Nothing is fetched, nothing lands in the directory
// the program started in.
TEST(CommandLineProgramTest, DesktopLinksOpenTheWindowThere) {
    peers::PyftpdlibServer server;
    START_OR_SKIP(server, peers::PyftpdlibServer);
    fs::create_directories(server.home() + "/pub/docs");
    std::ofstream(server.home() + "/pub/docs/file.txt") << "not to be fetched";
    const std::string base = "ftp://" + server.userName() + ":" + server.userPassword() +
                             "@127.0.0.1:" + std::to_string(server.port());
    // The desktop's form, and a folder URL typed alone in a desktop session.
    const std::vector<std::vector<std::string>> runs = {{"--open", base + "/pub/docs/"},
                                                        {"--open", base + "/pub/docs/file.txt"},
                                                        {base + "/pub/docs/"},
                                                        // Without its "/": RETR's 550 and
                                                        // a CWD taken tell a directory.
                                                        {base + "/pub/docs"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        const std::string dir = newDirectory("ocli-open");
        const std::size_t before = server.commands().size();
        const pid_t pid = startProgram(dir, args, true);
        const auto listed = [&] {
            const std::vector<std::string> c = server.commands();
            const auto cwd = std::find_if(
                c.begin() + static_cast<long>(before), c.end(),
                [](const std::string& x) { return x == "CWD pub/docs/" || x == "CWD pub/docs"; });
            return cwd != c.end() && std::find_if(cwd, c.end(), [](const std::string& x) {
                                         return x == "MLSD" || x.rfind("LIST", 0) == 0;
                                     }) != c.end();
        };
        EXPECT_TRUE(waitFor(listed)) << readFile(dir + "/stderr.txt");
        ::kill(pid, SIGTERM);
        waitForExit(pid, 30);
        // Only the link without its "/" asks RETR (refused for a directory).
        const std::vector<std::string> c = server.commands();
        const auto retrs =
            std::count_if(c.begin() + static_cast<long>(before), c.end(),
                          [](const std::string& x) { return x.rfind("RETR", 0) == 0; });
        EXPECT_EQ(retrs, args.back().back() == 's' ? 1 : 0);
        EXPECT_FALSE(fs::exists(dir + "/file.txt"));
        EXPECT_FALSE(fs::exists(dir + "/docs"));
        EXPECT_FALSE(fs::exists(dir + "/docs.part"));
        fs::remove_all(dir);
    }
}

} // namespace
