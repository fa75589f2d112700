#include "platform/core/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::ProfileFile;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("profile-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "TEST.INI").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeRaw(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string readRaw() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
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
        EXPECT_EQ(n, out.size());
    }
}

TEST_F(ProfileFileTest, ReadsLeadingNumbers) {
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
    writeRaw("[s]\nk=2\n");
    EXPECT_EQ(f.readInt("s", "k", 0), 2);
}

TEST_F(ProfileFileTest, WritesKeepUntouchedLinesAndCreateSections) {
    writeRaw("; comment\n[One]\nA=1\nB=2\n\n[Two]\nC=3\n");
    ProfileFile f(path_);
    ASSERT_TRUE(f.writeString("one", "b", "20"));
    ASSERT_TRUE(f.writeString("One", "New", "x"));
    ASSERT_TRUE(f.writeString("Three", "D", "4"));
    EXPECT_EQ(readRaw(), "; comment\n[One]\nA=1\nB=20\nNew=x\n\n[Two]\nC=3\n\n[Three]\nD=4\n");
}

TEST_F(ProfileFileTest, DeletesKeysAndSections) {
    writeRaw("[One]\nA=1\nB=2\n[Two]\nC=3\n[one]\nA=9\n");
    ProfileFile f(path_);
    ASSERT_TRUE(f.deleteKey("ONE", "a"));
    EXPECT_FALSE(f.hasKey("One", "A"));
    EXPECT_EQ(f.readInt("One", "B", 0), 2);
    ASSERT_TRUE(f.deleteSection("two"));
    EXPECT_EQ(readRaw(), "[One]\nB=2\n[one]\n");
    EXPECT_EQ(f.sections(), (std::vector<std::string>{"One"}));
}

TEST_F(ProfileFileTest, ListsSectionsAndKeys) {
    writeRaw("[A]\nx=1\ny=2\n[B]\n[a]\nz=3\n");
    ProfileFile f(path_);
    EXPECT_EQ(f.sections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(f.keys("a"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ProfileFileTest, NewFilesAreUserOnlyAndExistingModesStay) {
    ProfileFile f(path_);
    ASSERT_TRUE(f.writeString("s", "PWD", "secret"));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(path_.c_str(), 0640);
    ASSERT_TRUE(f.writeString("s", "k", "v"));
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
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
    writeRaw("[s]\nk=old\n");
    ::chmod(dir_.c_str(), 0500);
    ProfileFile f(path_);
    const bool ok = f.writeString("s", "k", "new");
    ::chmod(dir_.c_str(), 0700);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only directories";
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.errorText().empty());
    EXPECT_EQ(readRaw(), "[s]\nk=old\n");
}

TEST_F(ProfileFileTest, BadFilesReadAndWriteWithoutLoss) {
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 7919) & 0xFF);
    }
    const std::string bad = "[A]\r\nnoequals\r\nk=first\r\nk=second\r\n[ A ]\r\nk=third\r\n" +
                            garbage + "\n[B]\nlast=1"; // no final newline
    writeRaw(bad);
    ProfileFile f(path_);
    EXPECT_EQ(f.readString("A", "k"), "first");
    EXPECT_EQ(f.readInt("B", "last", 0), 1);
    EXPECT_EQ(f.readString("C", "k", "def"), "def");
    ASSERT_TRUE(f.writeString("C", "k", "v"));
    const std::string after = readRaw();
    EXPECT_NE(after.find(garbage.substr(0, 100)), std::string::npos);
    EXPECT_NE(after.find("last=1"), std::string::npos);
    EXPECT_EQ(f.readString("C", "k"), "v");
    EXPECT_EQ(f.readString("A", "k"), "first");
    EXPECT_EQ(f.readInt("B", "last", 0), 1);
}

TEST_F(ProfileFileTest, MissingFileGivesDefaults) {
    ProfileFile f((dir_ / "absent.ini").string());
    EXPECT_EQ(f.readString("s", "k", "d"), "d");
    EXPECT_EQ(f.readInt("s", "k", -3), -3);
    EXPECT_TRUE(f.sections().empty());
    EXPECT_TRUE(f.deleteKey("s", "k"));
}

} // namespace
