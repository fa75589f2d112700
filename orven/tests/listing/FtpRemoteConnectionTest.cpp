// The connection interface over FTP against a real vsftpd: listing with
// kinds and sizes, directories, rename and delete, and files both ways,
// whole and from an offset, byte for byte.

#include "listing/FtpRemoteConnection.h"

#include "../transfer/TransferTestSupport.h"
#include "../transfer/VsftpdFiles.h"

#include "control/Logon.h"
#include "peers/RealServers.h"
#include "profiles/SessionProfile.h"

#include <algorithm>
#include <filesystem>

namespace orven::test {
namespace {

// Logs on once per test with anonymous access and leaves conn ready for FtpRemoteConnection, which
// works on that session and does not log on itself. The server's directories are also reached
// through the file system, so results are checked on disk and not just by what the connection
// reports.
class FtpRemoteConnectionTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        if (!server.start()) {
            if (server.available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        // doLogon reads the port, user and password from this profile, so all of them have to be
        // set before the call below.
        currentProfile().passiveMode = true;
        currentProfile().port = static_cast<std::int16_t>(server.port());
        currentProfile().userId = "anonymous";
        currentProfile().password = "tester@example.org";
        conn.setLastTypeSent(0); // a new server starts in ASCII
        conn.setControlSocket(doLogon(conn, currentProfile()));
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
    }

    // Returns a pointer into entries, valid while that vector lives unchanged, or null when no
    // entry has exactly this name.
    const ListingEntry* find(const std::vector<ListingEntry>& entries, const std::string& name) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const ListingEntry& e) { return e.name == name; });
        return it == entries.end() ? nullptr : &*it;
    }

    peers::VsftpdServer server;
};

TEST_F(FtpRemoteConnectionTest, DirectoriesAndNames) {
    putRemote(server, "a file.txt", "12345");
    // A leading dash could be taken for an option if the name or path were passed along
    // carelessly; together with the blank in "a file.txt" it covers the names that are easily
    // misread.
    std::filesystem::create_directory(server.anonRoot() + "/pub/-dir");
    FtpRemoteConnection remote(conn);
    RemoteConnection& r = remote;
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.currentDirectory(), "/");

    std::vector<ListingEntry> entries;
    ASSERT_TRUE(r.list("/pub", entries)) << r.error();
    EXPECT_EQ(r.currentDirectory(), "/pub"); // listed from inside
    const ListingEntry* file = find(entries, "a file.txt");
    ASSERT_NE(file, nullptr) << ui.joined();
    EXPECT_EQ(file->kind, ListingEntry::Kind::File);
    EXPECT_EQ(file->size, 5u);
    const ListingEntry* dir = find(entries, "-dir");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->kind, ListingEntry::Kind::Directory);
    // The server's entries for the directory itself and its parent are left out of the result.
    EXPECT_EQ(find(entries, "."), nullptr);
    EXPECT_EQ(find(entries, ".."), nullptr);

    ASSERT_TRUE(r.changeDirectory("/upload")) << r.error();
    ASSERT_TRUE(r.makeDirectory("new dir")) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(server.uploadDir() + "/new dir"));
    // The directory exists by now, so the server answers 550, and error() must carry that reply
    // for the caller to show.
    EXPECT_FALSE(r.makeDirectory("new dir"));
    EXPECT_NE(r.error().find("550"), std::string::npos) << r.error();
    ASSERT_TRUE(r.removeDirectory("new dir")) << r.error();
    EXPECT_FALSE(std::filesystem::exists(server.uploadDir() + "/new dir"));

    writeFile("up.txt", "up");
    ASSERT_TRUE(r.sendFile({"up.txt", path("up.txt")}).complete) << r.error();
    ASSERT_TRUE(r.rename("up.txt", "moved.txt")) << r.error();
    EXPECT_EQ(readUploaded(server, "moved.txt"), "up");
    EXPECT_FALSE(r.rename("gone.txt", "x.txt"));
    EXPECT_NE(r.error().find("550"), std::string::npos) << r.error();
    ASSERT_TRUE(r.remove("moved.txt")) << r.error();
    EXPECT_FALSE(std::filesystem::exists(server.uploadDir() + "/moved.txt"));

    r.close();
    EXPECT_FALSE(r.isOpen());
}

TEST_F(FtpRemoteConnectionTest, FilesWholeAndFromAnOffset) {
    const std::string bytes = randomBytes(3 << 20, 41);
    putRemote(server, "big.bin", bytes);
    FtpRemoteConnection r(conn);
    std::uint64_t lastProgress = 0;
    RemoteFileRequest whole{"/pub/big.bin", path("big.bin")};
    whole.progress = [&](std::uint64_t n) { lastProgress = n; };
    const RemoteFileOutcome got = r.receiveFile(whole);
    ASSERT_TRUE(got.complete) << r.error();
    EXPECT_EQ(got.bytes, bytes.size());
    EXPECT_EQ(lastProgress, bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MB each.
    EXPECT_TRUE(readFile("big.bin") == bytes);
    EXPECT_TRUE(view.opened.empty()) << "no status dialog";

    // The first megabyte is there already: only the rest comes.
    writeFile("part.bin", bytes.substr(0, 1 << 20));
    // The local file holds the first 1,048,576 of 3,145,728 bytes, and the transfer starts at that
    // offset. bytes counts what came over the wire in this call, 2,097,152, and not the size of
    // the finished file. The comparison below shows that the new bytes went behind the old ones.
    const RemoteFileOutcome rest = r.receiveFile({"/pub/big.bin", path("part.bin"), 'I', 1 << 20});
    ASSERT_TRUE(rest.complete) << r.error();
    EXPECT_EQ(rest.bytes, bytes.size() - (1 << 20));
    EXPECT_FALSE(rest.offsetRefused);
    EXPECT_TRUE(readFile("part.bin") == bytes);

    // And the other way (resumed uploads are refused to anonymous users
    // here; the pyftpdlib tests resume them).
    const RemoteFileOutcome sent = r.sendFile({"/upload/big.up", path("big.bin")});
    ASSERT_TRUE(sent.complete) << r.error();
    EXPECT_EQ(sent.bytes, bytes.size());
    EXPECT_TRUE(readUploaded(server, "big.up") == bytes);

    // A refused file is an ordinary failure: the 550 stands both in the outcome and in error(), no
    // empty local file is left behind, and the connection stays usable.
    const RemoteFileOutcome missing = r.receiveFile({"/pub/none.bin", path("none.bin")});
    EXPECT_FALSE(missing.complete);
    EXPECT_FALSE(missing.connectionLost);
    EXPECT_NE(missing.reply.find("550"), std::string::npos) << missing.reply;
    EXPECT_EQ(r.error(), missing.reply);
    EXPECT_FALSE(std::filesystem::exists(path("none.bin")));
    EXPECT_TRUE(r.isOpen());
}

} // namespace
} // namespace orven::test
