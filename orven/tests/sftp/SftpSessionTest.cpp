// The SFTP operations against OpenSSH's sshd on 127.0.0.1 (internal-sftp),
// logged in with a key made for the test.

#include "sftp/SftpSession.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libssh/libssh.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace orven;
namespace fs = std::filesystem;

namespace {

// Reads through a string stream. A file that can't be opened comes back as an empty string, the
// same as an empty file, so emptiness is checked with fs::file_size instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// data can be read back as soon as this returns.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Only whole groups
// of 8 bytes are filled; the last n % 8 stay zero, for example one byte when n is 50012345.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937_64 g(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = g();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

// One sshd serves the whole suite, while each test gets its own folders, SSH log-in and
// SftpSession. The server runs on this machine, so tests prepare and check its files directly
// through the file system and use the session only for the operation under test.
class SftpSessionTest : public ::testing::Test {
protected:
    // A failed start is only recorded here; SetUp then reports it for each test. It counts as a
    // failure when sshd is available and as a skip when it is not.
    static void SetUpTestSuite() {
        server_ = new peers::SshdServer();
        if (!server_->start()) {
            skip_ = server_->skipReason();
            failStart_ = peers::SshdServer::available();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!skip_.empty()) {
            if (failStart_) {
                FAIL() << skip_;
            }
            GTEST_SKIP() << skip_;
        }
        // The server's folder is shared by the suite, so the test's name keeps the files of one
        // test away from those of another.
        root = server_->dir() + "/files-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root);
        // A sibling of root rather than a folder inside it, so known_hosts and downloaded files
        // don't add to the entries counted when root is listed.
        local = root + "-local";
        fs::create_directories(local);
        ASSERT_TRUE(connect()) << ssh_get_error(ssh_);
        sftp = std::make_unique<SftpSession>(ssh_, ssh_get_fd(ssh_),
                                             [this](const std::string& l) { log.push_back(l); });
        ASSERT_TRUE(sftp->open()) << sftp->error();
    }

    // Also runs when SetUp failed or skipped, hence the check for a null ssh_. The session was
    // built on ssh_ and its descriptor, so it has to go before the handle is freed.
    void TearDown() override {
        sftp.reset();
        if (ssh_) {
            ssh_disconnect(ssh_);
            ssh_free(ssh_);
        }
    }

    // Returns false at the first step that fails but leaves ssh_ set, so that SetUp can print
    // libssh's error and TearDown can free the handle.
    bool connect() {
        const std::string knownHosts = local + "/known_hosts";
        writeFile(knownHosts, server_->knownHostsLine() + "\n");
        ssh_ = ssh_new();
        const unsigned port = server_->port();
        const bool no = false;
        const std::string user = getuid() == 0 ? "root" : std::getenv("USER");
        // Keeps libssh from reading the user's and the system's ssh configuration, which could
        // otherwise change the options set below.
        ssh_options_set(ssh_, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(ssh_, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(ssh_, SSH_OPTIONS_PORT, &port);
        ssh_options_set(ssh_, SSH_OPTIONS_USER, user.c_str());
        ssh_options_set(ssh_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
        // The host key is checked before the log-in. It passes because the server's own line was
        // written to knownHosts above.
        if (ssh_connect(ssh_) != SSH_OK ||
            ssh_session_is_known_server(ssh_) != SSH_KNOWN_HOSTS_OK) {
            return false;
        }
        ssh_key key = nullptr;
        const std::string keyFile = server_->clientHome() + "/.ssh/id_ed25519";
        if (ssh_pki_import_privkey_file(keyFile.c_str(), nullptr, nullptr, nullptr, &key) !=
            SSH_OK) {
            return false;
        }
        const int rc = ssh_userauth_publickey(ssh_, nullptr, key);
        ssh_key_free(key);
        return rc == SSH_AUTH_SUCCESS;
    }

    // Matches the whole name, trailing blanks included. The pointer refers into entries, so it
    // holds only while that vector is unchanged; null means no such entry.
    const RemoteEntry* find(const std::vector<RemoteEntry>& entries, const std::string& name) {
        for (const RemoteEntry& e : entries) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    static peers::SshdServer* server_;
    static std::string skip_;
    static bool failStart_;
    ssh_session ssh_ = nullptr;
    std::unique_ptr<SftpSession> sftp;
    std::vector<std::string> log;
    std::string root, local;
};

peers::SshdServer* SftpSessionTest::server_ = nullptr;
std::string SftpSessionTest::skip_;
bool SftpSessionTest::failStart_ = false;

TEST_F(SftpSessionTest, ListsNamesWholeWithKindsSizesTimesPermissionsAndLinks) {
    // Blanks in a row and at the end, letters outside ASCII and leading dashes would be damaged by
    // splitting, trimming or option parsing. Each file contains its own name, so its size is the
    // name's length in bytes: 12 for the first.
    const std::vector<std::string> names = {"two  blanks ", "ünïcødé €", "-rf", "--x"};
    for (const std::string& n : names) {
        writeFile(root + "/" + n, n);
    }
    fs::create_directory(root + "/sub dir");
    writeFile(root + "/stamped", "12345");
    ::chmod((root + "/stamped").c_str(), 0640);
    // The second element is the modification time, the one compared below.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (root + "/stamped").c_str(), times, 0);
    fs::create_symlink("stamped", root + "/to file");
    fs::create_symlink("sub dir", root + "/to dir");
    // The two links point at each other, so neither leads to a file or folder; the listing has to
    // give Other for the target and still succeed.
    fs::create_symlink("loop b", root + "/loop a");
    fs::create_symlink("loop a", root + "/loop b");

    std::vector<RemoteEntry> entries;
    ASSERT_TRUE(sftp->list(root, entries)) << sftp->error();
    // The six are the folder, the stamped file and four links, which makes 10 with the names.
    // Entries for the folder itself or its parent would raise the count.
    EXPECT_EQ(entries.size(), names.size() + 6);
    EXPECT_FALSE(find(entries, "."));
    EXPECT_FALSE(find(entries, ".."));
    for (const std::string& n : names) {
        const RemoteEntry* e = find(entries, n);
        ASSERT_TRUE(e) << n;
        EXPECT_EQ(e->kind, RemoteKind::File);
        EXPECT_EQ(e->size, n.size());
    }
    const RemoteEntry* dir = find(entries, "sub dir");
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->kind, RemoteKind::Directory);
    const RemoteEntry* stamped = find(entries, "stamped");
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped->modified, 1000000000);
    EXPECT_TRUE(stamped->hasPermissions);
    EXPECT_EQ(stamped->permissions, 0640u);
    EXPECT_EQ(stamped->owner, getuid() == 0 ? "root" : std::getenv("USER"));

    struct LinkCase {
        const char* name;
        const char* target;
        RemoteKind targetKind;
    };
    for (const LinkCase& c : {LinkCase{"to file", "stamped", RemoteKind::File},
                              LinkCase{"to dir", "sub dir", RemoteKind::Directory},
                              LinkCase{"loop a", "loop b", RemoteKind::Other}}) {
        const RemoteEntry* e = find(entries, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->kind, RemoteKind::Link) << c.name;
        EXPECT_EQ(e->linkTarget, c.target);
        EXPECT_EQ(e->targetKind, c.targetKind) << c.name;
    }
    // The link's own text, "stamped", is 7 bytes long, so 5 can only come from the file it points
    // to.
    EXPECT_EQ(find(entries, "to file")->size, 5u); // the target's size

    EXPECT_TRUE(logged("SFTP: OPENDIR " + root));
    EXPECT_FALSE(sftp->list(root + "/missing", entries));
    EXPECT_EQ(sftp->error(), "OPENDIR " + root + "/missing: no such file or folder");
}

TEST_F(SftpSessionTest, NamesThatAreNotOneEntryOfAFolder) {
    for (const char* bad : {"", ".", "..", "a/b", "/", "../x"}) {
        EXPECT_FALSE(SftpSession::safeEntryName(bad)) << bad;
    }
    // The explicit length keeps the zero byte inside the string; without it the name would end
    // after "a" and be acceptable.
    EXPECT_FALSE(SftpSession::safeEntryName(std::string("a\0b", 3)));
    // Only the exact names "." and ".." are special, so "..x" passes, and a backslash is an
    // ordinary character here.
    for (const char* good : {"-rf", "..x", " ", "a\\b", "ü"}) {
        EXPECT_TRUE(SftpSession::safeEntryName(good)) << good;
    }
}

TEST_F(SftpSessionTest, DirectoriesRenameDeleteAndStatus) {
    const std::string d = root + "/new -dir";
    ASSERT_TRUE(sftp->makeDirectory(d)) << sftp->error();
    EXPECT_TRUE(fs::is_directory(d));
    EXPECT_FALSE(sftp->makeDirectory(d));
    writeFile(d + "/f", "x");
    EXPECT_FALSE(sftp->removeDirectory(d)); // not empty
    EXPECT_TRUE(fs::exists(d + "/f"));

    ASSERT_TRUE(sftp->rename(d + "/f", d + "/g h")) << sftp->error();
    EXPECT_TRUE(fs::exists(d + "/g h"));
    RemoteEntry e;
    ASSERT_TRUE(sftp->status(d + "/g h", e)) << sftp->error();
    EXPECT_EQ(e.name, "g h");
    EXPECT_EQ(e.kind, RemoteKind::File);
    EXPECT_EQ(e.size, 1u);
    ASSERT_TRUE(sftp->setModified(d + "/g h", 1234567890));
    // Read from the disk rather than through the session, so the check doesn't depend on the code
    // under test.
    struct stat st {};
    ::stat((d + "/g h").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1234567890);

    ASSERT_TRUE(sftp->remove(d + "/g h")) << sftp->error();
    EXPECT_FALSE(sftp->remove(d + "/g h"));
    EXPECT_EQ(sftp->error(), "REMOVE " + d + "/g h: no such file or folder");
    ASSERT_TRUE(sftp->removeDirectory(d)) << sftp->error();
    EXPECT_FALSE(fs::exists(d));
    EXPECT_TRUE(logged("SFTP: MKDIR " + d));
    EXPECT_TRUE(logged("SFTP: RENAME " + d + "/f " + d + "/g h"));
    EXPECT_TRUE(logged("SFTP: RMDIR " + d));
    // The path leaves root and enters it again by name, so resolving it must give root back.
    EXPECT_EQ(sftp->realPath(root + "/../" + fs::path(root).filename().string()), root);
}

TEST_F(SftpSessionTest, DownloadAndUploadFiftyMegabytesByteIdentical) {
    const std::string data = randomBytes(50 * 1000 * 1000 + 12345, 1);
    writeFile(root + "/big.bin", data);
    std::uint64_t lastProgress = 0;
    SftpTransferResult down = sftp->download(root + "/big.bin", local + "/big.bin", 0,
                                             [&](std::uint64_t n) { lastProgress = n; });
    ASSERT_TRUE(down.ok) << down.error;
    EXPECT_EQ(down.offset, data.size());
    EXPECT_EQ(lastProgress, data.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 50 MB of binary data.
    EXPECT_TRUE(readFile(local + "/big.bin") == data);
    EXPECT_TRUE(logged("SFTP: OPEN " + root + "/big.bin"));

    // Sends the downloaded copy back, so the last comparison with data covers both directions.
    SftpTransferResult up = sftp->upload(local + "/big.bin", root + "/back.bin");
    ASSERT_TRUE(up.ok) << up.error;
    EXPECT_EQ(up.offset, data.size());
    EXPECT_TRUE(readFile(root + "/back.bin") == data);

    // The channel is still in step after the pipelined writes.
    RemoteEntry e;
    ASSERT_TRUE(sftp->status(root + "/back.bin", e)) << sftp->error();
    EXPECT_EQ(e.size, data.size());

    // Empty files both ways.
    writeFile(root + "/empty", "");
    ASSERT_TRUE(sftp->download(root + "/empty", local + "/empty").ok);
    EXPECT_EQ(fs::file_size(local + "/empty"), 0u);
    ASSERT_TRUE(sftp->upload(local + "/empty", root + "/empty2").ok);
    EXPECT_EQ(fs::file_size(root + "/empty2"), 0u);
}

TEST_F(SftpSessionTest, ResumeBothWaysKeepsTheFirstPart) {
    // Three full blocks and a short one. Resuming at kBlock + 5 starts off a block boundary and
    // leaves 2 * kBlock + 772 bytes to move.
    const std::string data = randomBytes(3 * SftpSession::kBlock + 777, 2);
    writeFile(root + "/r.bin", data);
    const std::uint64_t at = SftpSession::kBlock + 5;
    // A partial local file whose tail past the offset is wrong: it is cut.
    writeFile(local + "/r.bin", data.substr(0, at) + "garbage");
    SftpTransferResult down = sftp->download(root + "/r.bin", local + "/r.bin", at);
    ASSERT_TRUE(down.ok) << down.error;
    // The offset is the position reached in the file, not the number of bytes moved by this call.
    EXPECT_EQ(down.offset, data.size());
    EXPECT_TRUE(readFile(local + "/r.bin") == data);

    writeFile(root + "/up.bin", data.substr(0, at));
    SftpTransferResult up = sftp->upload(local + "/r.bin", root + "/up.bin", at);
    ASSERT_TRUE(up.ok) << up.error;
    EXPECT_TRUE(readFile(root + "/up.bin") == data);

    // A size from an older listing: a file that grew since still arrives whole,
    // one that shrank ends at its real end.
    for (const std::uint64_t hint : {std::uint64_t(10), std::uint64_t(SftpSession::kBlock),
                                     std::uint64_t(data.size() + 4096)}) {
        SftpTransferResult h = sftp->download(root + "/r.bin", local + "/hinted", 0, {}, hint);
        ASSERT_TRUE(h.ok) << h.error;
        EXPECT_TRUE(readFile(local + "/hinted") == data) << hint;
    }

    // An offset beyond the local file is refused before anything is sent.
    SftpTransferResult past = sftp->download(root + "/r.bin", local + "/short", 10);
    EXPECT_FALSE(past.ok);
    EXPECT_TRUE(past.localError);
}

TEST_F(SftpSessionTest, FailuresNameThePathAndLeaveTheSessionUsable) {
    SftpTransferResult r = sftp->download(root + "/missing", local + "/m");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "OPEN " + root + "/missing: no such file or folder");
    EXPECT_FALSE(fs::exists(local + "/m")); // nothing made for a file that is not there
    writeFile(local + "/u", "u");
    r = sftp->upload(local + "/u", root + "/no/such/folder/u");
    EXPECT_FALSE(r.ok);
    r = sftp->upload(local + "/not there", root + "/u");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.localError);
    std::vector<RemoteEntry> entries;
    // The same session still answers after three failed transfers, two refused by the server and
    // one by the missing local file.
    EXPECT_TRUE(sftp->list(root, entries)) << sftp->error();
}

TEST_F(SftpSessionTest, StopEndsATransferAtOnceAndKeepsWhatArrived) {
    // A sparse file far larger than the test will ever read.
    const std::string huge = root + "/huge";
    { std::ofstream(huge, std::ios::binary); }
    // Sets only the length, so the file takes almost no disk space while the server can go on
    // sending zeros from it.
    fs::resize_file(huge, 64ull << 30);
    std::atomic<std::uint64_t> seen{0};
    std::thread stopper;
    SftpTransferResult r = sftp->download(huge, local + "/endless.part", 0, [&](std::uint64_t n) {
        seen = n;
        // A started thread stays joinable until it is joined, even after it has finished, so later
        // progress calls don't start a second one. Assigning over a joinable thread would end the
        // program.
        if (n >= 1024 * 1024 && !stopper.joinable()) {
            stopper = std::thread([&] { sftp->stop(); });
        }
    });
    stopper.join();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(sftp->stopped());
    EXPECT_GE(r.offset, 1024u * 1024u);
    // The reported offset matches the bytes on disk, which is what a later download needs to
    // resume from it.
    EXPECT_EQ(fs::file_size(local + "/endless.part"), r.offset);
}

} // namespace
