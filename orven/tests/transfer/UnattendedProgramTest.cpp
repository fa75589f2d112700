// The program itself, started unattended with no display, against vsftpd:
// it fetches the file and its exit status says whether it did.

#include "support/ProgramRun.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The program in dir, no display unless one is named.
int runProgram(const std::string& dir, const std::vector<std::string>& args,
               const char* display = nullptr) {
    orven::test::ProgramEnvironment environment;
    if (display) {
        environment.set.emplace_back("DISPLAY", display);
    }
    return orven::test::runOrven(dir, args, environment);
}

TEST(UnattendedProgramTest, FetchesTheFileAndExitsZero) {
    peers::VsftpdServer server;
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    char tmpl[] = "/tmp/otransfer-run-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        std::ofstream(server.anonRoot() + "/pub/file", std::ios::binary) << "fetched unattended\n";
        // The host part names a profile section, which carries the server's port.
        std::ofstream ini(dir + "/ORVEN.INI");
        ini << "[_config_]\nMAILADDR=tester@example.org\n\n[127.0.0.1]\nHOST=127.0.0.1\nPORT="
            << server.port() << "\n";
    }
    EXPECT_EQ(runProgram(dir, {"127.0.0.1:/pub/file"}), 0);
    std::ifstream in(dir + "/file", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "fetched unattended\n");

    const auto errors = [&dir] {
        std::ifstream err(dir + "/stderr.txt");
        return std::string((std::istreambuf_iterator<char>(err)), {});
    };
    EXPECT_EQ(runProgram(dir, {"127.0.0.1:/pub/missing"}), 1);
    EXPECT_FALSE(fs::exists(dir + "/missing"));
    EXPECT_NE(errors().find("ORVEN: 550 Failed to open file.\nTransfer failed for /pub/missing "
                            "from 127.0.0.1"),
              std::string::npos)
        << errors();
    EXPECT_EQ(runProgram(dir, {"no-colon-here"}), 1);
    EXPECT_NE(errors().find("ORVEN: Syntax: ORVEN host:full_path"), std::string::npos) << errors();

    // With -batch not even a display that is named (and answers nobody) is
    // used, and no box waits: a refused connection ends the run with its
    // reason and status 3.
    {
        const peers::RefusingPort refusing;
        std::ofstream ini(dir + "/ORVEN.INI");
        ini << "[_config_]\nMAILADDR=tester@example.org\n\n[gone]\nHOST=127.0.0.1\nPORT="
            << refusing.port() << "\n";
        ini.close();
        EXPECT_EQ(runProgram(dir, {"-batch", "gone:/pub/file"}, ":97"), 3);
        EXPECT_NE(errors().find("ORVEN: Connect failed to 127.0.0.1: Connection refused"),
                  std::string::npos)
            << errors();
    }
    EXPECT_EQ(runProgram(dir, {"-batch"}), 2) << errors();
    fs::remove_all(dir);
}

// Every regular file below root by its path relative to root, with its bytes.
std::map<std::string, std::string> treeFiles(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[fs::relative(e.path(), root).string()] =
                std::string((std::istreambuf_iterator<char>(in)), {});
        }
    }
    return files;
}

// A tree of 200 directories of 10 files each (names with blanks and UTF-8,
// a link to its own parent among them) fetched with -r and sent back with
// -r: every file arrives with its bytes, the link is not followed, and a
// directory the server will not list makes the run end with 1 and its name.
TEST(UnattendedProgramTest, TreesBothWays) {
    peers::VsftpdServer server;
    server.extraConfig = "deny_file={locked}\n";
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    const std::string tree = server.anonRoot() + "/pub/tree";
    for (int d = 0; d < 200; ++d) {
        const std::string dir =
            tree + "/dir " + std::to_string(d / 20) + "/caf\xC3\xA9 " + std::to_string(d);
        fs::create_directories(dir);
        for (int f = 0; f < 10; ++f) {
            std::ofstream(dir + "/file " + std::to_string(f) + " \xC3\xA9t\xC3\xA9.txt",
                          std::ios::binary)
                << "file " << f << " of " << d << std::string(static_cast<std::size_t>(d * f), 'x');
        }
    }
    fs::create_directory_symlink("..", tree + "/dir 0/up");
    const std::map<std::string, std::string> sent = treeFiles(tree);
    ASSERT_EQ(sent.size(), 2000u);

    char tmpl[] = "/tmp/otransfer-tree-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n\n[127.0.0.1]"
                                         "\nHOST=127.0.0.1\nPORT="
                                      << server.port() << "\n";
    const auto errors = [&dir] {
        std::ifstream err(dir + "/stderr.txt");
        return std::string((std::istreambuf_iterator<char>(err)), {});
    };
    EXPECT_EQ(runProgram(dir, {"-batch", "-r", "127.0.0.1:/pub/tree/", "local:" + dir + "/got"}), 0)
        << errors();
    EXPECT_TRUE(treeFiles(dir + "/got") == sent);
    EXPECT_FALSE(fs::exists(dir + "/got/dir 0/up"));

    EXPECT_EQ(
        runProgram(dir, {"-batch", "-r", "local:" + dir + "/got",
                         "ftp://127.0.0.1:" + std::to_string(server.port()) + "/upload/back/"}),
        0)
        << errors();
    EXPECT_TRUE(treeFiles(server.uploadDir() + "/back") == sent);

    // A directory that cannot be listed: the rest arrives, the run says which.
    fs::create_directories(tree + "/dir 3/locked");
    std::ofstream(tree + "/dir 3/locked/inside") << "never fetched";
    EXPECT_EQ(runProgram(dir, {"-batch", "-r", "127.0.0.1:/pub/tree/", "local:" + dir + "/again"}),
              1);
    EXPECT_NE(errors().find("/pub/tree/dir 3/locked: 550"), std::string::npos) << errors();
    EXPECT_TRUE(treeFiles(dir + "/again") == sent);
    fs::remove_all(dir);
}

// Through TLS: an untrusted certificate ends the run with status 3 and its
// fingerprint on standard error, nothing transferred; once the fingerprint
// is in the trust file of the settings home the same run fetches the file.
TEST(UnattendedProgramTest, UntrustedCertificateIsNamedAndTrustedOneFetches) {
    peers::VsftpdServer server;
    server.enableTls();
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    char tmpl[] = "/tmp/otransfer-tls-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(server.anonRoot() + "/pub/file", std::ios::binary) << "fetched through TLS\n";
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
    std::ofstream(dir + "/empty.pem").close();
    ::setenv("SSL_CERT_FILE", (dir + "/empty.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::string> args{"ftpes://" + hostPort + "/pub/file"};
    EXPECT_EQ(runProgram(dir, args), 3);
    EXPECT_FALSE(fs::exists(dir + "/file"));
    std::ifstream err(dir + "/stderr.txt");
    const std::string errors((std::istreambuf_iterator<char>(err)), {});
    const auto at = errors.find("SHA-256 fingerprint ");
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string fingerprint = errors.substr(at + 20, 95);

    std::ofstream(dir + "/trusted-certificates") << hostPort << " " << fingerprint << "\n";
    EXPECT_EQ(runProgram(dir, args), 0);
    std::ifstream in(dir + "/file", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "fetched through TLS\n");
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    fs::remove_all(dir);
}

// A fetch cut off when the server dies keeps its ".part"; the same command
// line with -resume fetches only the rest, and the file ends whole, with the
// server's time.
TEST(UnattendedProgramTest, BrokenFetchIsTakenUpWithResume) {
    peers::PyftpdlibServer server;
    server.anonymous = true;
    server.stallAfterBytes = 1 << 20;
    if (!server.start()) {
        if (peers::PyftpdlibServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    std::string whole(2 << 20, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        whole[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    }
    std::ofstream(server.home() + "/big.bin", std::ios::binary) << whole;
    const std::filesystem::file_time_type stamp =
        fs::last_write_time(server.home() + "/big.bin") - std::chrono::hours(24 * 400);
    fs::last_write_time(server.home() + "/big.bin", stamp);
    char tmpl[] = "/tmp/otransfer-resume-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/big.bin";

    std::thread killer([&] {
        if (server.waitForStall(60000)) {
            server.kill();
        }
    });
    EXPECT_EQ(runProgram(dir, {"-batch", url}), 1);
    killer.join();
    EXPECT_FALSE(fs::exists(dir + "/big.bin"));
    ASSERT_TRUE(fs::exists(dir + "/big.bin.part"));
    EXPECT_EQ(fs::file_size(dir + "/big.bin.part"), 1u << 20);

    server.stallAfterBytes = 0;
    ASSERT_TRUE(server.start()) << server.skipReason();
    const std::string again = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/big.bin";
    EXPECT_EQ(runProgram(dir, {"-batch", again, "-resume"}), 0);
    std::ifstream in(dir + "/big.bin", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == whole);
    EXPECT_FALSE(fs::exists(dir + "/big.bin.part"));
    const auto commands = server.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 1048576"), commands.end());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  fs::last_write_time(dir + "/big.bin") - stamp)
                  .count(),
              0);
    fs::remove_all(dir);
}

} // namespace

namespace {

// Every process below pid, deepest first (a vsftpd session and its
// privilege-separated helper).
void killBelow(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child; children >> child;) {
        killBelow(child);
        ::kill(child, SIGKILL);
    }
}

} // namespace

// The server's session is killed in the middle of a throttled upload: the
// run fails with the reason and exit status 1, never ended by SIGPIPE.
TEST(UnattendedProgramTest, AServerThatDiesInAnUploadFailsTheRun) {
    peers::VsftpdServer server;
    server.extraConfig = "anon_max_rate=4000000\n";
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    char tmpl[] = "/tmp/otransfer-dies-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
    std::ofstream(dir + "/big.bin", std::ios::binary) << std::string(30 << 20, 'u');
    const std::string arriving = server.uploadDir() + "/big.bin";
    std::thread killer([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < limit &&
               !(fs::exists(arriving, ec) && fs::file_size(arriving, ec) > (1u << 20))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        killBelow(server.pid());
    });
    const int status =
        runProgram(dir, {"-batch", "local:" + dir + "/big.bin",
                         "ftp://127.0.0.1:" + std::to_string(server.port()) + "/upload/big.bin"});
    killer.join();
    std::ifstream err(dir + "/stderr.txt");
    const std::string errors((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(status, 1) << errors;
    EXPECT_NE(errors.find("big.bin"), std::string::npos) << errors;
    fs::remove_all(dir);
}
