/*
 * Checks an INI-style settings file from both sides: what ProfileFile answers and which bytes are
 * on disk. writeRaw changes the file behind the object's back, and readRaw shows exactly what the
 * object's own writes did to it. Contents once read are shared between objects for the same path
 * until the file changes, so the caching test ages the file and counts diskReads. Writes replace
 * the file as a whole, and small or read-only mounts provoke the failures that must leave the old
 * contents in force.
 */
#include "platform/core/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "testfs/TestMounts.h"

#include <iterator>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;
using platform::ProfileFile;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name gives each test a path of its own, so contents remembered for one path
        // cannot answer for another; the process id separates parallel runs.
        dir_ = fs::temp_directory_path() /
               ("profile-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "TEST.INI").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Truncates the file and closes it again within the statement, so the bytes are on the file
    // system when the next line runs.
    void writeRaw(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string readRaw() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        // Copies the raw bytes, so CR, zero bytes and a missing last line end all stay visible to
        // the comparison.
        ss << in.rdbuf();
        return ss.str();
    }

    // Dates the file back, as a file written in an earlier session is.
    void age(long seconds) {
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        // utimes takes the access time first and the modification time second; both get the same
        // value.
        times[1] = times[0];
        ASSERT_EQ(::utimes(path_.c_str(), times), 0);
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ProfileFileTest, ReadsIgnoringCaseWithDefaultsAndLimits) {
    writeRaw(
        "[Terminal]\nShowMenu=0\n  Columns = 132 \nName=abcdefghij\n[talma]\nprotocol=Kermit\n");
    ProfileFile f(path_);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        // The limit counts a terminating byte as a C buffer would, so 5 leaves room for 4
        // characters and 1 for none.
        std::size_t size;
        const char* value;
    } cases[] = {
        {"TERMINAL", "showmenu", "1", 80, "0"},
        {"Terminal", "Columns", "", 80, "132"},
        {"TALMA", "Protocol", "Zmodem", 31, "Kermit"},
        {"TALMA", "Missing", "Zmodem", 31, "Zmodem"},
        {"Nowhere", "Protocol", "x", 31, "x"},
        {"Terminal", "Name", "", 5, "abcd"}, // cut to size - 1
        {"Terminal", "Name", "", 1, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        const std::size_t n = f.readString(c.section, c.key, c.def, out, c.size);
        EXPECT_EQ(out, c.value) << c.section << "/" << c.key;
        // The returned length is that of the text after cutting, not of the full value in the
        // file.
        EXPECT_EQ(n, out.size());
    }
}

TEST_F(ProfileFileTest, ReadsLeadingNumbers) {
    // The leading number counts and the rest is ignored: "-7x" gives -7 and "  12 34" gives 12. A
    // value without digits gives 0, not the default, which is kept for absent keys. Too large a
    // number stops at 2147483647 instead of wrapping.
    writeRaw("[s]\na=42\nb=-7x\nc=abc\nd=  12 34\ne=99999999999\nf=\n");
    ProfileFile f(path_);
    EXPECT_EQ(f.readInt("s", "a", 5), 42);
    EXPECT_EQ(f.readInt("s", "b", 5), -7);
    EXPECT_EQ(f.readInt("s", "c", 5), 0);
    EXPECT_EQ(f.readInt("s", "d", 5), 12);
    EXPECT_EQ(f.readInt("s", "e", 5), 2147483647);
    EXPECT_EQ(f.readInt("s", "f", 5), 0);
    EXPECT_EQ(f.readInt("s", "absent", 5), 5);
}

TEST_F(ProfileFileTest, SeesChangesMadeByHand) {
    writeRaw("[s]\nk=1\n");
    ProfileFile f(path_);
    EXPECT_EQ(f.readInt("s", "k", 0), 1);
    // Both versions are 8 bytes long and written moments apart, so neither the size nor a time in
    // whole seconds would tell them apart.
    writeRaw("[s]\nk=2\n");
    EXPECT_EQ(f.readInt("s", "k", 0), 2);
}

TEST_F(ProfileFileTest, WritesKeepUntouchedLinesAndCreateSections) {
    writeRaw("; comment\n[One]\nA=1\nB=2\n\n[Two]\nC=3\n");
    ProfileFile f(path_);
    // Names match without regard to case, and the line keeps the spelling it had in the file: "b"
    // changes B.
    ASSERT_TRUE(f.writeString("one", "b", "20"));
    // A new key goes after the last line of its section but before the blank line that separates
    // the next one.
    ASSERT_TRUE(f.writeString("One", "New", "x"));
    // A new section goes to the end of the file, set off by a blank line.
    ASSERT_TRUE(f.writeString("Three", "D", "4"));
    EXPECT_EQ(readRaw(), "; comment\n[One]\nA=1\nB=20\nNew=x\n\n[Two]\nC=3\n\n[Three]\nD=4\n");
}

TEST_F(ProfileFileTest, DeletesKeysAndSections) {
    writeRaw("[One]\nA=1\nB=2\n[Two]\nC=3\n[one]\nA=9\n");
    ProfileFile f(path_);
    // The section occurs twice, as [One] and [one], and the key is removed from both. If only A=1
    // went, the later A=9 would be left behind in the file.
    ASSERT_TRUE(f.deleteKey("ONE", "a"));
    EXPECT_FALSE(f.hasKey("One", "A"));
    EXPECT_EQ(f.readInt("One", "B", 0), 2);
    ASSERT_TRUE(f.deleteSection("two"));
    EXPECT_EQ(readRaw(), "[One]\nB=2\n[one]\n");
    // Both headers are still in the file, but names that differ only in case are listed once, in
    // the first spelling.
    EXPECT_EQ(f.sections(), (std::vector<std::string>{"One"}));
}

TEST_F(ProfileFileTest, ListsSectionsAndKeys) {
    writeRaw("[A]\nx=1\ny=2\n[B]\n[a]\nz=3\n");
    ProfileFile f(path_);
    EXPECT_EQ(f.sections(), (std::vector<std::string>{"A", "B"}));
    // Only the first block of a repeated section is listed, so z from the later [a] does not
    // appear.
    EXPECT_EQ(f.keys("a"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ProfileFileTest, NewFilesAreUserOnlyAndExistingModesStay) {
    ProfileFile f(path_);
    ASSERT_TRUE(f.writeString("s", "PWD", "secret"));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // Settings may hold a password, so a new file is readable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(path_.c_str(), 0640);
    ASSERT_TRUE(f.writeString("s", "k", "v"));
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // A write puts a new file in place of the old one, so the mode somebody chose has to be
    // carried over to it.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileFileTest, WritesReplaceTheFileAtomically) {
    writeRaw("[s]\nk=old\n");
    // A reader holding the old file keeps seeing the old contents whole: the
    // write goes to a new inode that is renamed over the old name.
    std::ifstream reader(path_, std::ios::binary);
    struct stat before, after;
    ::stat(path_.c_str(), &before);
    ProfileFile f(path_);
    ASSERT_TRUE(f.writeString("s", "k", "new"));
    ::stat(path_.c_str(), &after);
    // Another inode number shows that the file was replaced and not overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    std::stringstream ss;
    ss << reader.rdbuf();
    EXPECT_EQ(ss.str(), "[s]\nk=old\n");
    EXPECT_EQ(f.readString("s", "k"), "new");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ProfileFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char* what;
        const char* reason;
        bool fullDisk;
    } cases[] = {
        {"read-only folder", "Read-only file system", false},
        {"full disk", "No space left on device", true},
    };
    for (const Case& c : cases) {
        const std::string folder = (dir_ / c.what).string();
        const std::string path = folder + "/TEST.INI";
        // The long comment line makes the file more than 2000 bytes, so a cut or half-written file
        // would differ clearly from old.
        const std::string old = "[s]\r\nk=old\r\n" + std::string(2000, ';') + "\r\n";
        // The order depends on the case: the read-only folder must get its file before the mount
        // forbids writing, while the small disk covers the folder and gets its file after
        // mounting.
        if (!c.fullDisk) {
            fs::create_directories(folder);
            std::ofstream(path, std::ios::binary) << old;
        }
        const auto mount = c.fullDisk ? testfs::TestMount::smallDisk(folder, 64 * 1024)
                                      : testfs::TestMount::readOnly(folder);
        // Mounting may not be possible where the tests run. The skip leaves the whole test, so
        // remaining cases are not tried either.
        if (!mount.mounted()) {
            GTEST_SKIP() << mount.skipReason();
        }
        if (c.fullDisk) {
            std::ofstream(path, std::ios::binary) << old;
            // The old file is written first; only then is the remaining space used up, so that
            // just the replacement lacks room.
            mount.fill();
        }
        ProfileFile f(path);
        EXPECT_FALSE(f.writeString("s", "k", "new")) << c.what;
        // errorText is the bare system reason; failureText puts it into a full sentence with the
        // path for the user.
        EXPECT_EQ(f.errorText(), c.reason) << c.what;
        EXPECT_FALSE(f.writeString("s", "other", "x")) << c.what;
        ASSERT_TRUE(f.hasFailure()) << c.what;
        EXPECT_EQ(f.failureText(),
                  "The settings file " + path + " could not be written (" + c.reason + ").")
            << c.what;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old) << c.what;
        // The refused value must not survive in memory either: reads go on giving what the file
        // holds.
        EXPECT_EQ(f.readString("s", "k"), "old") << c.what;
        // A failure stays on record until it is cleared here.
        f.clearFailure();
        EXPECT_FALSE(f.hasFailure());
    }
}

TEST_F(ProfileFileTest, ABatchReachesTheFileWholeOrNotAtAll) {
    writeRaw("[s]\r\nold=1\r\n");
    ProfileFile f(path_);
    f.beginBatch();
    // Steps in a batch build on each other: the section is emptied first, then filled again by the
    // writes that follow.
    ASSERT_TRUE(f.deleteSection("s"));
    ASSERT_TRUE(f.writeString("s", "a", "1"));
    ASSERT_TRUE(f.writeInt("s", "b", 2));
    // Until the commit the file is untouched. The object itself already reads its pending values,
    // but another object for the same path does not see them.
    EXPECT_EQ(readRaw(), "[s]\r\nold=1\r\n");
    EXPECT_EQ(f.readInt("s", "b", 0), 2);
    EXPECT_FALSE(ProfileFile(path_).hasKey("s", "a"));
    struct stat before, after;
    ::stat(path_.c_str(), &before);
    ASSERT_TRUE(f.commitBatch());
    ::stat(path_.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);
    // The new lines end in CR LF like the old file, although the lines that were there have been
    // deleted.
    EXPECT_EQ(readRaw(), "[s]\r\na=1\r\nb=2\r\n");
    EXPECT_TRUE(f.commitBatch()); // nothing pending

    const std::string folder = (dir_ / "full").string();
    const auto disk = testfs::TestMount::smallDisk(folder, 64 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skipReason();
    }
    const std::string path = folder + "/TEST.INI";
    std::ofstream(path, std::ios::binary) << "[s]\nk=old\n";
    // The file exists before the disk is filled, so only the commit runs out of space.
    disk.fill();
    ProfileFile g(path);
    g.beginBatch();
    ASSERT_TRUE(g.deleteSection("s"));
    ASSERT_TRUE(g.writeString("s", "k", "new"));
    // Changes inside a batch touch no disk, so they succeed even on a full one; the failure first
    // appears at the commit.
    EXPECT_FALSE(g.hasFailure());
    EXPECT_FALSE(g.commitBatch());
    EXPECT_EQ(g.failureText(),
              "The settings file " + path + " could not be written (No space left on device).");
    // A failed commit also drops the pending changes, so the deleted section is back with its old
    // value.
    EXPECT_EQ(g.readString("s", "k"), "old");
}

TEST_F(ProfileFileTest, BadFilesReadAndWriteWithoutLoss) {
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        // The low byte of 7919 is 239, which is odd, so each run of 256 steps yields every byte
        // value once, with zero, CR and LF among them.
        garbage += static_cast<char>((i * 7919) & 0xFF);
    }
    const std::string bad = "[A]\r\nnoequals\r\nk=first\r\nk=second\r\n[ A ]\r\nk=third\r\n" +
                            garbage + "\n[B]\nlast=1"; // no final newline
    writeRaw(bad);
    ProfileFile f(path_);
    // Of the repeated keys the first wins, and the line without an equals sign before it does no
    // harm.
    EXPECT_EQ(f.readString("A", "k"), "first");
    EXPECT_EQ(f.readInt("B", "last", 0), 1);
    EXPECT_EQ(f.readString("C", "k", "def"), "def");
    // The last line has no line end, so one must be added before the new section; otherwise the
    // header would stick to "last=1" and spoil the value checked below.
    ASSERT_TRUE(f.writeString("C", "k", "v"));
    const std::string after = readRaw();
    EXPECT_NE(after.find(garbage.substr(0, 100)), std::string::npos);
    EXPECT_NE(after.find("last=1"), std::string::npos);
    EXPECT_EQ(f.readString("C", "k"), "v");
    EXPECT_EQ(f.readString("A", "k"), "first");
    EXPECT_EQ(f.readInt("B", "last", 0), 1);
}

template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // The array length is used because a plain char pointer would stop at the first zero byte. N
    // counts the terminator: for "a\0b" it is 4, so 3 bytes are kept.
    return std::string(text, N - 1);
}

TEST_F(ProfileFileTest, WritesKeepTheFilesOwnLineEndsAndBytes) {
    // Each case goes through the same three writes: change a key, add one to its section, add a
    // section. Everything the writes do not name must come back byte for byte, even the blanks in
    // "X = 1 ".
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"CR LF throughout",
         "; kept\r\n[Untouched]\r\nX = 1 \r\n\r\n[One]\r\nA=1\r\n\r\n",
         "; kept\r\n[Untouched]\r\nX = 1 \r\n\r\n[One]\r\nA=2\r\nNew=n\r\n\r\n"
         "[Two]\r\nB=b\r\n"},
        {"mixed ends stay as they are, new lines take the first one",
         "[Untouched]\nX=1\r\n[One]\r\nA=1\n",
         "[Untouched]\nX=1\r\n[One]\r\nA=2\nNew=n\n\n[Two]\nB=b\n"},
        {"no line end after the last line", "[One]\r\nA=1",
         "[One]\r\nA=2\r\nNew=n\r\n\r\n[Two]\r\nB=b\r\n"},
        {"bytes that are not text", bytes("[One]\r\nA=1\r\n\xff\x00\x81\x90\r\n"),
         bytes("[One]\r\nA=2\r\n\xff\x00\x81\x90\r\nNew=n\r\n\r\n[Two]\r\nB=b\r\n")},
    };
    for (const Case& c : cases) {
        writeRaw(c.before);
        ProfileFile f(path_);
        ASSERT_TRUE(f.writeString("one", "a", "2"));
        // In the case without a last line end, A=2 has to gain a CR LF before this key can follow
        // it.
        ASSERT_TRUE(f.writeString("One", "New", "n"));
        // A blank line already at the end serves as the separator, so the first case does not get
        // a second one.
        ASSERT_TRUE(f.writeString("Two", "B", "b"));
        EXPECT_EQ(readRaw(), c.after) << c.what;
        EXPECT_EQ(f.readInt("One", "A", 0), 2) << c.what;
    }

    writeRaw("[One]\r\nA=1\r\nB=2\r\n[Two]\r\nC=3\r\n[Three]\r\nD=4");
    ProfileFile f(path_);
    ASSERT_TRUE(f.deleteKey("One", "A"));
    ASSERT_TRUE(f.deleteSection("Two"));
    // Deleting does not add a line end to the last line either.
    EXPECT_EQ(readRaw(), "[One]\r\nB=2\r\n[Three]\r\nD=4");
}

TEST_F(ProfileFileTest, ALargeFileIsReadOnceUntilItChanges) {
    std::string big = "[Terminal]\nColumns=80\n[Filler]\n";
    // About 50 bytes a line, so the file comes to roughly 1 MB and reading it again for each key
    // would be costly.
    for (int i = 0; i < 20000; ++i) {
        big += "Key" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
    }
    writeRaw(big);
    // A file written just now could change again without its time moving; an hour of age removes
    // that doubt.
    age(3600);
    ProfileFile f(path_);
    // The count belongs to the class and includes earlier tests, so only differences from here on
    // mean anything.
    const auto before = ProfileFile::diskReads();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(f.readInt("Terminal", "Columns", 0), 80);
        // The highest key asked for is 199 * 97 = 19303, still inside the 20000 written.
        EXPECT_EQ(f.readString("Filler", "Key" + std::to_string(i * 97)), std::string(40, 'x'));
    }
    // Another object for the same file shares what was read.
    EXPECT_EQ(ProfileFile(path_).readInt("terminal", "columns", 0), 80);
    // 401 lookups through two objects, and one read from disk.
    EXPECT_EQ(ProfileFile::diskReads() - before, 1u);

    // A change by hand is seen at the next read: a new size, or the same
    // size with a new modification time.
    writeRaw("[Terminal]\nColumns=132\n");
    age(1800);
    EXPECT_EQ(f.readInt("Terminal", "Columns", 0), 132);
    // As long as the version before, so only the modification time, 900 instead of 1800 seconds
    // back, gives the change away.
    writeRaw("[Terminal]\nColumns=100\n");
    age(900);
    EXPECT_EQ(f.readInt("Terminal", "Columns", 0), 100);
    // What this layer wrote itself is not read back.
    ASSERT_TRUE(f.writeInt("Terminal", "Rows", 25));
    // Taken after the write, so a read that the write itself may need is not counted.
    const auto afterWrite = ProfileFile::diskReads();
    EXPECT_EQ(f.readInt("Terminal", "Rows", 0), 25);
    EXPECT_EQ(f.readInt("Terminal", "Columns", 0), 100);
    EXPECT_EQ(ProfileFile::diskReads(), afterWrite);
}

TEST_F(ProfileFileTest, MissingFileGivesDefaults) {
    ProfileFile f((dir_ / "absent.ini").string());
    EXPECT_EQ(f.readString("s", "k", "d"), "d");
    EXPECT_EQ(f.readInt("s", "k", -3), -3);
    EXPECT_TRUE(f.sections().empty());
    // Deleting from a file that does not exist counts as success, since the key is absent either
    // way.
    EXPECT_TRUE(f.deleteKey("s", "k"));
}

} // namespace
