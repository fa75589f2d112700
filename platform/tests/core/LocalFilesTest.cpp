/*
 * Exercises the file layer in a scratch directory on the real file system and checks its results
 * with standard streams, std::filesystem and stat. put lays down the input and contents reads the
 * outcome, both without the code under test. Writers mostly live in an inner block, so the file is
 * closed before its bytes are compared. Failures are checked through the return value and, in
 * places, the errno value kept by the object or by lastFileError. Protocol and service lookups are
 * covered at the end.
 */
#include "platform/core/LocalFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart. Tests within one process share this path and
        // rely on running one after another; remove_all clears what an aborted run may have left.
        dir_ = fs::temp_directory_path() / ("localfiles-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // A missing file also gives an empty string, so an empty result does not prove that the file
    // exists.
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const std::string& p, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next line runs.
        std::ofstream(p, std::ios::binary) << text;
    }

    fs::path dir_;
};

// Bytes that show a lost, doubled or reordered piece at any offset.
std::string pattern(std::size_t n) {
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // i * 7 alone repeats every 256 bytes, and i / 251 shifts it: offset 0 gives 0, while
        // offset 256 gives 1792 + 1, masked to 1.
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return s;
}

TEST_F(LocalFiles, WriterAndReaderKeepEveryByteAcrossBlockBoundaries) {
    // Three whole blocks and a remainder, so the file does not end on a block boundary.
    const std::string data = pattern(3 * platform::kFileBlock + 12345);
    {
        platform::FileWriter w(path("f"));
        ASSERT_TRUE(w.isOpen());
        // Small writes, a large one straight through, and a receive into space().
        ASSERT_TRUE(w.write(data.data(), 10));
        ASSERT_TRUE(w.write(data.data() + 10, platform::kFileBlock + 5));
        // The two writes leave the position 15 bytes past a block boundary, so the pieces that
        // follow start out of step with the blocks.
        std::size_t at = 10 + platform::kFileBlock + 5;
        while (at < data.size()) {
            std::size_t room = 0;
            // space() hands out a place to write and says how much fits there. Nothing counts as
            // written until commit() names the number of bytes really filled in, which may be less
            // than room.
            char* into = w.space(room);
            ASSERT_NE(into, nullptr);
            ASSERT_GT(room, 0u);
            // Limited by the room offered, by the data left and by 70000, so that a large buffer
            // is also filled in several commits.
            const std::size_t n = std::min({room, data.size() - at, std::size_t(70000)});
            std::copy_n(data.data() + at, n, into);
            ASSERT_TRUE(w.commit(n));
            at += n;
        }
        // Closing explicitly makes a late failure visible, which a destructor could not return.
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(contents(path("f")), data);

    platform::FileReader r(path("f"));
    ASSERT_TRUE(r.isOpen());
    std::string back;
    std::string block(platform::kFileBlock, 0);
    long n;
    while ((n = r.read(block.data(), block.size())) > 0) {
        // Every read but the last fills the block.
        EXPECT_TRUE(std::size_t(n) == block.size() || back.size() + n == data.size());
        back.append(block.data(), std::size_t(n));
    }
    // The loop also stops on a negative result; only 0 means that the end was reached without an
    // error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(back, data);
}

TEST_F(LocalFiles, OpenFailuresCarryTheSystemError) {
    platform::FileReader r(path("missing"));
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.error(), ENOENT);
    EXPECT_EQ(platform::lastFileError(), ENOENT);

    put(path("here"), "old");
    // Create::New refuses a name that is taken and must leave the old contents alone.
    platform::FileWriter w(path("here"), platform::FileWriter::Create::New);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.error(), EEXIST);
    EXPECT_EQ(contents(path("here")), "old");
}

TEST_F(LocalFiles, ReplaceEmptiesWhatWasThere) {
    put(path("old"), "a longer old text");
    {
        platform::FileWriter w(path("old"));
        // Three bytes over a text of 17: any tail left from the old file would show in the
        // comparison.
        ASSERT_TRUE(w.write("new", 3));
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(contents(path("old")), "new");
    put(path("empty"), "");
    {
        platform::FileWriter w(path("empty"));
        // No close() here: leaving the block has to bring the byte to the file.
        ASSERT_TRUE(w.write("x", 1));
    }
    EXPECT_EQ(contents(path("empty")), "x");
}

// Going on with a file from an offset: what lies before stays, what lies
// beyond goes, and an offset past the end or a missing file is refused.
TEST_F(LocalFiles, WritingOnFromAnOffsetAndReadingFromOne) {
    put(path("part"), "0123456789");
    {
        platform::FileWriter w;
        // Keeps the four bytes "0123", drops "456789" and goes on from there, leaving seven bytes.
        ASSERT_TRUE(w.openAt(path("part"), 4));
        ASSERT_TRUE(w.write("abc", 3));
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(contents(path("part")), "0123abc");
    {
        platform::FileWriter w;
        // An offset equal to the size, 7, is still valid and simply appends.
        ASSERT_TRUE(w.openAt(path("part"), 7));
        ASSERT_TRUE(w.write("!", 1));
    }
    EXPECT_EQ(contents(path("part")), "0123abc!");
    platform::FileWriter w;
    // The file now has 8 bytes, so 9 would leave a gap. The refusal must come before anything is
    // cut.
    EXPECT_FALSE(w.openAt(path("part"), 9));
    EXPECT_EQ(contents(path("part")), "0123abc!");
    // Offset 0 fits any existing file, but a missing one is not created.
    EXPECT_FALSE(w.openAt(path("none"), 0));
    EXPECT_EQ(platform::lastFileError(), ENOENT);

    platform::FileReader r(path("part"));
    ASSERT_TRUE(r.seek(5));
    char buf[8] = {};
    // Offset 5 of "0123abc!" leaves three bytes, so the read comes back short although 8 were
    // asked for.
    EXPECT_EQ(r.read(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "bc!");

    ASSERT_TRUE(platform::setFileModified(path("part"), 1234567890));
    platform::FileStatus st;
    ASSERT_TRUE(platform::fileStatus(path("part"), st));
    EXPECT_EQ(st.modified, 1234567890);
    EXPECT_FALSE(platform::setFileModified(path("none"), 0));
}

TEST_F(LocalFiles, AWriteErrorIsRememberedAndReported) {
    // This Linux device opens normally but answers writes with ENOSPC, giving a full disk without
    // needing one.
    platform::FileWriter w("/dev/full");
    ASSERT_TRUE(w.isOpen());
    // More than a block, so that write() has to reach the device and cannot just hold the bytes in
    // memory.
    const std::string data = pattern(platform::kFileBlock + 1);
    EXPECT_FALSE(w.write(data.data(), data.size()));
    EXPECT_EQ(w.error(), ENOSPC);
    std::size_t room = 1;
    // The error sticks: no more space is given out, even a single byte is refused, and close()
    // reports failure as well.
    EXPECT_EQ(w.space(room), nullptr);
    EXPECT_FALSE(w.write("x", 1));
    EXPECT_FALSE(w.close());
}

TEST_F(LocalFiles, CanWriteFileLeavesAnExistingFileAndNoNewOne) {
    put(path("keep"), "contents");
    EXPECT_TRUE(platform::canWriteFile(path("keep")));
    EXPECT_EQ(contents(path("keep")), "contents");
    // Finding out may need the file to be created, but no trace of it may stay.
    EXPECT_TRUE(platform::canWriteFile(path("new")));
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_FALSE(platform::canWriteFile(path("nodir/new")));
}

TEST_F(LocalFiles, RenameReplacesAndRemoveReports) {
    put(path("a"), "A");
    put(path("b"), "B");
    EXPECT_TRUE(platform::renameFile(path("a"), path("b")));
    EXPECT_EQ(contents(path("b")), "A");
    EXPECT_FALSE(fs::exists(path("a")));
    EXPECT_TRUE(platform::removeFile(path("b")));
    EXPECT_FALSE(platform::removeFile(path("b")));
    // The second removal fails because the name is gone, and the reason is kept for the caller.
    EXPECT_EQ(platform::lastFileError(), ENOENT);
}

TEST_F(LocalFiles, ListingShowsDotDotAndSkipsDanglingLinks) {
    put(path("file"), "12345");
    fs::create_directory(dir_ / "sub");
    // The target does not exist, so the link has no status to report and the entry is left out.
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::listDirectory(dir_.string(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
        if (e.name == "file") {
            EXPECT_TRUE(e.status.isRegular);
            EXPECT_EQ(e.status.size, 5u);
        }
        if (e.name == "sub" || e.name == "..") {
            EXPECT_TRUE(e.status.isDirectory);
        }
    }
    // Directory order is unspecified, so the names are sorted before comparing; the expected list
    // also shows that "." is not reported.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"..", "file", "sub"}));
    EXPECT_FALSE(platform::listDirectory(path("none"), entries));
}

TEST_F(LocalFiles, DirectoriesAndFreeSpace) {
    EXPECT_TRUE(platform::makeDirectory(path("d")));
    EXPECT_FALSE(platform::makeDirectory(path("d")));
    const fs::path before = fs::current_path();
    EXPECT_TRUE(platform::changeDirectory(path("d")));
    EXPECT_EQ(fs::current_path(), fs::path(path("d")));
    EXPECT_FALSE(platform::changeDirectory(path("none")));
    EXPECT_FALSE(platform::changeDirectory(""));
    // The working directory belongs to the whole process. It is put back before "d" is removed, or
    // later code would run in a deleted directory.
    fs::current_path(before);
    EXPECT_TRUE(platform::removeDirectory(path("d")));
    std::uint64_t free = 0;
    EXPECT_TRUE(platform::freeSpace(dir_.string(), free));
    EXPECT_GT(free, 0u);
    EXPECT_FALSE(platform::freeSpace(path("none"), free));
}

TEST_F(LocalFiles, UserOnlyFile) {
    const unsigned char key[4] = {1, 2, 3, 4};
    ASSERT_TRUE(platform::writeUserOnlyFile(path("key"), key, sizeof key));
    struct stat st {};
    ASSERT_EQ(::stat(path("key").c_str(), &st), 0);
    // The mask strips the file type bits; 0600 is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never written over an existing name.
    EXPECT_FALSE(platform::writeUserOnlyFile(path("key"), key, sizeof key));

    ::chmod(path("key").c_str(), 0644);
    unsigned char back[4] = {};
    // Reading succeeds in spite of the 0644 mode and sets it back to 0600 on the way.
    ASSERT_TRUE(platform::readUserOnlyFile(path("key"), back, sizeof back));
    EXPECT_TRUE(std::equal(back, back + 4, key));
    ASSERT_EQ(::stat(path("key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a loosened mode is tightened";

    unsigned char wrongSize[5];
    // The file holds 4 bytes and 5 are asked for: the length must match exactly, and a short read
    // is not accepted.
    EXPECT_FALSE(platform::readUserOnlyFile(path("key"), wrongSize, sizeof wrongSize));
    fs::create_symlink(dir_ / "key", dir_ / "link");
    // The link leads to a key file that reads well by its own name, so it is the link itself that
    // is refused.
    EXPECT_FALSE(platform::readUserOnlyFile(path("link"), back, sizeof back));
}

TEST(LookUps, ProtocolsAndServices) {
    int number = 0;
    EXPECT_TRUE(platform::protocolNumber("tcp", number));
    EXPECT_EQ(number, 6);
    EXPECT_FALSE(platform::protocolNumber("no-such-protocol", number));
    std::uint16_t port = 0;
    EXPECT_TRUE(platform::servicePort("ftp", "tcp", port));
    // The port comes back in host byte order; in network order a little-endian machine would see
    // 5376 instead of 21.
    EXPECT_EQ(port, 21);
    EXPECT_TRUE(platform::servicePort("telnet", "", port));
    EXPECT_EQ(port, 23);
    EXPECT_FALSE(platform::servicePort("no-such-service", "tcp", port));
}

} // namespace
