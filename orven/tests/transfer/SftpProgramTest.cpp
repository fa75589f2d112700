// The program itself, started unattended with sftp:// lines against OpenSSH's
// sshd on 127.0.0.1: log-on by key and by a saved password, the host key
// checked against ~/.ssh/known_hosts without ever asking, and the exit
// statuses of the FTP runs.

#include "support/ProgramRun.h"

#include "peers/RealServers.h"
#include "platform/core/Locations.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SftpProgramTest : public ::testing::Test {
protected:
    // sshd_config lines for the test's server (ahead of the defaults).
    virtual std::string serverConfig() const { return {}; }

    void SetUp() override {
        server.extraConfig = serverConfig();
        if (!server.start()) {
            if (peers::SshdServer::available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        char tmpl[] = "/tmp/osftp-run-XXXXXX";
        dir = ::mkdtemp(tmpl);
        files = server.dir() + "/files";
        fs::create_directories(files);
        std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=tester@example.org\n";
        home = server.clientHome();
        url = "sftp://127.0.0.1:" + std::to_string(server.port());
    }
    void TearDown() override {
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }

    void knowHost(const std::string& line) {
        std::ofstream(home + "/.ssh/known_hosts") << line << "\n";
    }

    // The program in dir with HOME as given, no display, no agent; its exit
    // status (-1 when it had to be killed). Its error output: errors().
    int run(const std::vector<std::string>& args) { return finish(start(args)); }

    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> all{"-batch"};
        all.insert(all.end(), args.begin(), args.end());
        orven::test::ProgramEnvironment environment;
        environment.set = {{"SSH_AUTH_SOCK", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"HOME", home}};
        return orven::test::startOrven(dir, all, environment);
    }

    int finish(pid_t pid) { return orven::test::waitForExit(pid); }
    std::string errors() const { return readFile(dir + "/stderr.txt"); }

    peers::SshdServer server;
    std::string dir, files, home, url;
};

TEST_F(SftpProgramTest, UnknownHostEndsWithStatusThreeThenKnownHostTransfersBothWays) {
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 7 + i / 1021) & 0xFF);
    }
    std::ofstream(files + "/f.bin", std::ios::binary) << data;
    fs::remove(home + "/.ssh/known_hosts");

    EXPECT_EQ(run({url + files + "/f.bin"}), 3);
    EXPECT_FALSE(fs::exists(dir + "/f.bin"));
    EXPECT_FALSE(fs::exists(dir + "/f.bin.part"));
    EXPECT_NE(errors().find("The host key of 127.0.0.1 is not known: ssh-ed25519 SHA256:"),
              std::string::npos)
        << errors();
    EXPECT_FALSE(fs::exists(home + "/.ssh/known_hosts")); // nothing saved without a question

    knowHost(server.knownHostsLine());
    ASSERT_EQ(run({url + files + "/f.bin"}), 0) << errors();
    EXPECT_TRUE(readFile(dir + "/f.bin") == data);
    EXPECT_FALSE(fs::exists(dir + "/f.bin.part"));

    ASSERT_EQ(run({"local:f.bin", url + files + "/up%20-loaded.bin"}), 0) << errors();
    EXPECT_TRUE(readFile(files + "/up -loaded.bin") == data);

    EXPECT_EQ(run({url + files + "/missing"}), 1);
    EXPECT_NE(errors().find("no such file or folder\nTransfer failed for " + files + "/missing"),
              std::string::npos)
        << errors();
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

TEST_F(SftpProgramTest, ChangedHostKeyIsRefused) {
    std::ofstream(files + "/f", std::ios::binary) << "f";
    knowHost(server.otherKeyLine());
    EXPECT_EQ(run({url + files + "/f"}), 3);
    EXPECT_FALSE(fs::exists(dir + "/f"));
    EXPECT_NE(errors().find("WARNING: the host key of [127.0.0.1]:" +
                            std::to_string(server.port()) + " has changed"),
              std::string::npos)
        << errors();
    EXPECT_NE(errors().find("known_hosts line 1"), std::string::npos) << errors();
}

// A download broken off at 10 MiB left its ".part"; with -resume only the
// rest is fetched and the file ends whole.
TEST_F(SftpProgramTest, BrokenDownloadIsTakenUpWithResume) {
    std::string data(12 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    }
    std::ofstream(files + "/big.bin", std::ios::binary) << data;
    std::ofstream(dir + "/big.bin.part", std::ios::binary) << data.substr(0, 10 << 20);
    knowHost(server.knownHostsLine());
    ASSERT_EQ(run({url + files + "/big.bin", "-resume"}), 0) << errors();
    EXPECT_TRUE(readFile(dir + "/big.bin") == data);
    EXPECT_FALSE(fs::exists(dir + "/big.bin.part"));
}

// A profile section for SFTP with a saved password: the run logs on with it
// and never asks; a wrong one (the host refuses it three times over) ends
// with status 3.
TEST_F(SftpProgramTest, SavedPasswordLogsOnAndAWrongOneIsRefused) {
    if (server.passwordUser().empty()) {
        GTEST_SKIP() << "no password user (needs root)";
    }
    // A home without keys: only the password can log on.
    home = dir + "/nokeys";
    fs::create_directories(home + "/.ssh");
    knowHost(server.knownHostsLine());
    // A file the password user may read.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(dir + "/readable.txt") << "by password\n";
    fs::permissions(dir + "/readable.txt", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::others_read | fs::perms::group_read);

    ::setenv("ORVEN_HOME", dir.c_str(), 1);
    orven::setKeyringAllowed(false);
    orven::setSettingsPath(dir + "/ORVEN.INI");
    auto saveWith = [&](const std::string& password) {
        orven::forgetPasswordKey();
        orven::SessionProfile p;
        p.name = "box";
        p.host = "127.0.0.1";
        p.port = server.port();
        p.userId = server.passwordUser();
        p.password = password;
        p.savePassword = true;
        p.protocol = orven::SessionProfile::Protocol::Sftp;
        orven::saveProfile(p);
    };
    saveWith(server.passwordOf());
    ASSERT_EQ(run({"box:" + dir + "/readable.txt", "local:" + dir + "/got.txt"}), 0) << errors();
    EXPECT_EQ(readFile(dir + "/got.txt"), "by password\n");

    saveWith(server.passwordOf() + "x");
    EXPECT_EQ(run({"box:" + dir + "/readable.txt", "local:" + dir + "/again.txt"}), 3);
    EXPECT_FALSE(fs::exists(dir + "/again.txt"));
    EXPECT_NE(errors().find("did not accept the log-in"), std::string::npos) << errors();
}

// -r over SFTP: a tree 50 directories deep (names with blanks, UTF-8, a
// leading dash) down and back up, a link loop listed and never followed.
TEST_F(SftpProgramTest, TreeFiftyDeepDownAndUp) {
    std::string path = files + "/tree";
    std::vector<std::string> expected;
    std::string relative;
    for (int depth = 0; depth < 50; ++depth) {
        const std::string name = depth % 3 == 0   ? "d " + std::to_string(depth)
                                 : depth % 3 == 1 ? "-ü" + std::to_string(depth)
                                                  : std::to_string(depth);
        path += "/" + name;
        relative += "/" + name;
        fs::create_directories(path);
        std::ofstream(path + "/file", std::ios::binary) << relative;
        expected.push_back(relative + "/file");
    }
    fs::create_symlink("../..", path + "/loop");
    knowHost(server.knownHostsLine());

    ASSERT_EQ(run({"-r", url + files + "/tree", "local:got"}), 0) << errors();
    for (const std::string& f : expected) {
        EXPECT_EQ(readFile(dir + "/got" + f), f.substr(0, f.size() - 5)) << f;
    }
    EXPECT_FALSE(
        fs::exists(dir + "/got" + expected.back().substr(0, expected.back().size() - 5) + "/loop"));

    ASSERT_EQ(run({"-r", "local:got", url + files + "/back"}), 0) << errors();
    for (const std::string& f : expected) {
        EXPECT_EQ(readFile(files + "/back" + f), f.substr(0, f.size() - 5)) << f;
    }
}

// Ctrl+C in the middle of a download: the transfer stops at once, what
// arrived stays in the .part, and the status is 130.
TEST_F(SftpProgramTest, InterruptStopsTheDownloadAndKeepsThePart) {
    const std::string huge = files + "/huge";
    { std::ofstream(huge, std::ios::binary); }
    fs::resize_file(huge, 8ull << 30);
    knowHost(server.knownHostsLine());
    const pid_t pid = start({url + huge});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    auto arrived = [&] {
        const auto n = fs::file_size(dir + "/huge.part", ec);
        return ec ? 0 : n;
    };
    while (arrived() < (1u << 20) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
    EXPECT_EQ(finish(pid), 130) << errors();
    EXPECT_FALSE(fs::exists(dir + "/huge"));
    EXPECT_GE(arrived(), 1u << 20);
}

// A server whose listings hold names that are no single entry of a folder
// ("../evil", "a/b", "/abs", ".", "..", "") and one with a NUL in it: a tree
// download writes nothing outside its folder.
class SftpBadNamesTest : public SftpProgramTest {
protected:
    std::string serverConfig() const override {
        return std::string("Subsystem sftp /usr/bin/python3 ") + SFTP_NAMES_PEER;
    }
};

TEST_F(SftpBadNamesTest, TreeDownloadStaysInsideItsFolder) {
    ASSERT_FALSE(fs::exists("/abs"));
    knowHost(server.knownHostsLine());
    fs::create_directories(dir + "/inside");
    const std::string target = dir + "/inside/got";
    ASSERT_EQ(run({"-r", url + "/tree", "local:" + target}), 0) << errors();
    EXPECT_EQ(readFile(target + "/good"), "good\n");
    EXPECT_EQ(readFile(target + "/nul"), "good\n"); // cut at the NUL, inside the folder
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(dir + "/inside")) {
        made.push_back(fs::relative(e.path(), dir + "/inside").string());
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"got", "got/good", "got/nul"}));
    EXPECT_FALSE(fs::exists(dir + "/inside/evil"));
    EXPECT_FALSE(fs::exists(dir + "/evil"));
    EXPECT_FALSE(fs::exists("/abs"));
}

} // namespace
