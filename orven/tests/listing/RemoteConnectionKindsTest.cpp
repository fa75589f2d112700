// One table of operations through RemoteConnection against a real FTP
// server (pyftpdlib) and a real SSH server (sshd, internal-sftp): awkward
// names listed whole, folders made, renamed and removed, files both ways
// whole and from an offset, byte for byte, and failures that leave the
// connection usable. Both kinds have to give the same answers.

#include "../transfer/TransferTestSupport.h"

#include "control/Logon.h"
#include "listing/FtpRemoteConnection.h"
#include "peers/RealServers.h"
#include "profiles/SessionProfile.h"
#include "transfer/SftpRemoteConnection.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>

namespace orven::test {
namespace {

namespace fs = std::filesystem;

// What a listing says of an entry, in a form both kinds can be compared in.
struct Seen {
    ListingEntry::Kind kind;
    std::optional<std::uint64_t> size; // files only
    std::optional<std::int64_t> modified;
    // An empty optional equals only another empty one, so a size or time that the listing failed
    // to give differs from one that is known.
    bool operator==(const Seen&) const = default;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// wherever bytes are expected.
std::string onDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, and the server finds every byte on the next call.
void toDisk(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Avoids a doubled slash when dir is the root: "/" and "src" give "/src", which is compared
// exactly with currentDirectory(). dir must not be empty, because back() is called on it.
std::string joinedPath(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

class RemoteConnectionKindsTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        // A server that is available but does not start is a failure; one that is not available
        // skips the test. Both macros return from SetUp, and GoogleTest then leaves the test body
        // out, so exercise() runs only with both servers up.
        if (!ftp.start()) {
            if (peers::PyftpdlibServer::available()) {
                FAIL() << ftp.skipReason();
            }
            GTEST_SKIP() << ftp.skipReason();
        }
        if (!sshd.start()) {
            if (peers::SshdServer::available()) {
                FAIL() << sshd.skipReason();
            }
            GTEST_SKIP() << sshd.skipReason();
        }
        currentProfile().passiveMode = true;
        currentProfile().port = static_cast<std::int16_t>(ftp.port());
        currentProfile().userId = ftp.userName();
        currentProfile().password = ftp.userPassword();
        conn.setLastTypeSent(0);
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();

        // Written before sftp.open, so that the host key is already on record in the home folder
        // the target names.
        std::ofstream(sshd.clientHome() + "/.ssh/known_hosts") << sshd.knownHostsLine() << "\n";
        platform::ssh::Target t;
        t.host = "127.0.0.1";
        t.port = sshd.port();
        t.home = sshd.clientHome();
        t.useAgent = false;
        t.timeoutSeconds = 10;
        UnattendedPrompts prompts;
        const platform::ssh::Outcome o = sftp.open(t, prompts);
        ASSERT_TRUE(o.Ok()) << o.message;
        // The path with symbolic links resolved, so that it compares equal to a current directory
        // the server reports in resolved form.
        sftpRoot = fs::canonical(sshd.dir()).string() + "/files";
        fs::create_directory(sftpRoot);
    }

    // The table: the same steps and the same expectations for each kind.
    // root: the server's name of a writable folder; rootOnDisk: where it
    // is here. Returns what the listing said, by name.
    std::map<std::string, Seen> exercise(RemoteConnection& r, const std::string& root,
                                         const std::string& rootOnDisk) {
        // The same folder under two names: for FTP "/src" on the server is home() + "/src" here,
        // for SFTP both are one path. Operations take the first, checks on disk the second.
        const std::string src = joinedPath(root, "src");
        const std::string srcOnDisk = rootOnDisk + "/src";
        fs::create_directory(srcOnDisk);
        fs::create_directory(srcOnDisk + "/-sub dir");
        const std::vector<std::string> names = {
            "two  blanks.txt", "-dash.txt",     "ünï cödé.txt", "ends in a blank ",
            " leads with one", "semi;co%20lon", "big.bin"};
        for (const std::string& n : names) {
            toDisk(srcOnDisk + "/" + n, n == "big.bin" ? big : "bytes of " + n);
        }
        std::map<std::string, Seen> seen;

        EXPECT_TRUE(r.isOpen());
        EXPECT_TRUE(r.changeDirectory(src)) << r.error();
        EXPECT_EQ(r.currentDirectory(), src);
        std::vector<ListingEntry> entries;
        EXPECT_TRUE(r.list(src, entries)) << r.error();
        for (const ListingEntry& e : entries) {
            Seen s{e.kind, {}, e.modified};
            if (e.kind == ListingEntry::Kind::File) {
                s.size = e.size;
            } else {
                s.modified.reset(); // a folder's time changes as the test goes
            }
            seen.emplace(e.name, s);
        }
        // Seven files and "-sub dir" make 8, so "." and ".." must not be among the entries. A name
        // listed twice is counted once, as emplace keeps the first.
        EXPECT_EQ(seen.size(), names.size() + 1) << ui.joined();
        for (const std::string& n : names) {
            const auto it = seen.find(n);
            if (it == seen.end()) {
                ADD_FAILURE() << "not listed: [" << n << "]";
                continue;
            }
            struct stat st {};
            ::stat((srcOnDisk + "/" + n).c_str(), &st);
            // The time has to match to the second, so a listing that gives only minutes would fail
            // unless the seconds happen to be zero.
            EXPECT_EQ(it->second, (Seen{ListingEntry::Kind::File,
                                        static_cast<std::uint64_t>(st.st_size), st.st_mtime}))
                << n;
        }
        EXPECT_EQ(seen.count("-sub dir"), 1u);
        // The check above does not stop the test, and at() would throw for a missing name.
        if (seen.count("-sub dir")) {
            EXPECT_EQ(seen.at("-sub dir").kind, ListingEntry::Kind::Directory);
        }

        // Folders and names, relative to the current directory.
        EXPECT_TRUE(r.makeDirectory("new  dir")) << r.error();
        EXPECT_TRUE(fs::is_directory(srcOnDisk + "/new  dir"));
        EXPECT_FALSE(r.makeDirectory("new  dir"));
        EXPECT_FALSE(r.error().empty());
        EXPECT_TRUE(r.rename("new  dir", "-renamed ü")) << r.error();
        EXPECT_TRUE(fs::is_directory(srcOnDisk + "/-renamed ü"));
        EXPECT_TRUE(r.removeDirectory("-renamed ü")) << r.error();
        EXPECT_FALSE(fs::exists(srcOnDisk + "/-renamed ü"));
        EXPECT_TRUE(r.rename("-dash.txt", "renamed -dash.txt")) << r.error();
        EXPECT_EQ(onDisk(srcOnDisk + "/renamed -dash.txt"), "bytes of -dash.txt");
        EXPECT_TRUE(r.remove("renamed -dash.txt")) << r.error();
        EXPECT_FALSE(fs::exists(srcOnDisk + "/renamed -dash.txt"));
        EXPECT_FALSE(r.remove("renamed -dash.txt"));
        EXPECT_FALSE(r.error().empty());
        EXPECT_FALSE(r.rename("gone", "still gone"));
        EXPECT_FALSE(r.error().empty());
        EXPECT_FALSE(r.changeDirectory("two  blanks.txt")) << "a file is no directory";
        // The refused change must leave the current directory as it was, since the relative name
        // below builds on it.
        EXPECT_EQ(r.currentDirectory(), src);
        EXPECT_TRUE(r.changeDirectory("-sub dir")) << r.error();
        EXPECT_EQ(r.currentDirectory(), joinedPath(src, "-sub dir"));
        EXPECT_TRUE(r.changeDirectory(src)) << r.error();

        // Files whole, with progress, and from an offset.
        constexpr std::uint64_t kHead = 1 << 20;
        // Holds the last value reported, so the checks on it need a final call that carries the
        // full count.
        std::uint64_t progress = 0;
        RemoteFileRequest whole{"big.bin", path("got.bin")};
        whole.progress = [&](std::uint64_t n) { progress = n; };
        RemoteFileOutcome o = r.receiveFile(whole);
        EXPECT_TRUE(o.complete) << r.error();
        EXPECT_EQ(o.bytes, big.size());
        EXPECT_EQ(progress, big.size());
        EXPECT_TRUE(readFile("got.bin") == big);
        EXPECT_FALSE(fs::exists(path("got.bin.part")));

        // The local file holds exactly the first kHead bytes, and the request starts at that
        // offset. With 3 MiB in all and 1 MiB present, 2,097,152 bytes remain, and both o.bytes
        // and progress count just those.
        writeFile("rest.bin", big.substr(0, kHead));
        RemoteFileRequest rest{joinedPath(src, "big.bin"), path("rest.bin"), 'I', kHead};
        rest.progress = [&](std::uint64_t n) { progress = n; };
        o = r.receiveFile(rest);
        EXPECT_TRUE(o.complete) << r.error();
        EXPECT_FALSE(o.offsetRefused);
        EXPECT_EQ(o.bytes, big.size() - kHead);
        EXPECT_EQ(progress, big.size() - kHead);
        EXPECT_TRUE(readFile("rest.bin") == big);

        // Sends the file that the first download left, so that step has to have worked.
        o = r.sendFile({"up load ü.bin", path("got.bin")});
        EXPECT_TRUE(o.complete) << r.error();
        EXPECT_EQ(o.bytes, big.size());
        EXPECT_TRUE(onDisk(srcOnDisk + "/up load ü.bin") == big);

        toDisk(srcOnDisk + "/-resumed up.bin", big.substr(0, kHead));
        o = r.sendFile({"-resumed up.bin", path("got.bin"), 'I', kHead});
        EXPECT_TRUE(o.complete) << r.error();
        EXPECT_FALSE(o.offsetRefused);
        EXPECT_EQ(o.bytes, big.size() - kHead);
        EXPECT_TRUE(onDisk(srcOnDisk + "/-resumed up.bin") == big);

        // Failures: the reason is told, the target untouched, the
        // connection still there.
        o = r.receiveFile({"none.bin", path("none.bin")});
        EXPECT_FALSE(o.complete);
        EXPECT_FALSE(o.connectionLost);
        EXPECT_FALSE(o.reply.empty());
        EXPECT_EQ(r.error(), o.reply);
        EXPECT_FALSE(fs::exists(path("none.bin")));
        // The local file is 4 bytes longer than the remote one and the offset equals its length:
        // 3,145,732 against 3,145,728. The transfer has to fail without cutting the local file or
        // adding to it.
        writeFile("long.bin", big + "more");
        o = r.receiveFile({"big.bin", path("long.bin"), 'I', big.size() + 4});
        EXPECT_FALSE(o.complete) << "an offset past the end of the file";
        EXPECT_TRUE(readFile("long.bin") == big + "more");
        // With no local file to read, not even an empty file may appear on the server.
        o = r.sendFile({"from nowhere.bin", path("no such file")});
        EXPECT_FALSE(o.complete);
        EXPECT_FALSE(r.error().empty());
        EXPECT_FALSE(fs::exists(srcOnDisk + "/from nowhere.bin"));
        EXPECT_FALSE(r.list("no such dir", entries));
        EXPECT_FALSE(r.error().empty());
        EXPECT_TRUE(r.isOpen());
        EXPECT_TRUE(r.list(src, entries)) << r.error();

        // The connection ends closed, so each call of exercise() needs one that was freshly
        // opened.
        r.close();
        EXPECT_FALSE(r.isOpen());
        return seen;
    }

    peers::PyftpdlibServer ftp;
    peers::SshdServer sshd;
    // Declared after the servers and so destroyed before them: the client side goes before the
    // server it talks to.
    SftpConnection sftp;
    std::string sftpRoot;
    const std::string big = randomBytes(3 << 20, 7);
};

TEST_F(RemoteConnectionKindsTest, FtpAndSftpAnswerTheSameTable) {
    std::map<std::string, Seen> ftpSaw, sftpSaw;
    {
        SCOPED_TRACE("FTP");
        FtpRemoteConnection remote(conn);
        ftpSaw = exercise(remote, "/", ftp.home());
    }
    {
        SCOPED_TRACE("SFTP");
        SftpRemoteConnection remote(sftp);
        sftpSaw = exercise(remote, sftpRoot, sftpRoot);
    }
    // Each kind's times were checked against its own files, written a moment
    // apart: across the kinds, names, kinds and sizes must match.
    EXPECT_EQ(ftpSaw.size(), sftpSaw.size());
    // Equal sizes and every FTP name found on the SFTP side together mean the same set of names,
    // so no second loop the other way is needed.
    for (const auto& [name, s] : ftpSaw) {
        const auto other = sftpSaw.find(name);
        EXPECT_TRUE(other != sftpSaw.end() && other->second.kind == s.kind &&
                    other->second.size == s.size)
            << name;
    }
}

} // namespace
} // namespace orven::test
