/*
 * Exercises three layers that build on each other: the list of name endings that count as ASCII,
 * the table from extension to command kept in an INI file, and the launch of a program through
 * that table. Tests that need files write real ones into a TempDir and hand their paths to the
 * code. The launch tests replace the process starter with a recorder and queue the message box
 * answers, so they compare argument vectors and start nothing. The last test leaves the normal
 * starter in place and reads back what a shell script received.
 */
#include "support/ScriptedUi.h"

#include "platform/core/ProgramStart.h"
#include "profiles/Associations.h"
#include "profiles/ExtensionList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace orven;

namespace {

// A directory of its own for the running test, removed with the object. The process id keeps
// parallel runs apart and the test name keeps tests apart. Construct it only while a test is
// running, because current_test_info() is null at other times.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("orven-ext-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left files here, and some tests depend on
        // a file being absent.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The temporary stream closes at the end of the statement, so the bytes can be read back on
// return. Binary mode keeps "\r\n" as given, and an existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ExtensionList, WithoutTheFileOnlyLongNamesEndingInTxtAreAscii) {
    TempDir dir;
    const std::string missing = dir.file("ORVEN.EXT");
    // A missing list file acts as the single entry ".TXT". The name must be longer than that
    // ending, so ".TXT" itself gives 0, and a version suffix such as ";3" is ignored before
    // comparing.
    struct {
        const char* name;
        int ascii;
    } cases[] = {{"readme.txt", 1}, {"README.TXT", 1}, {"a.TxT", 1},         {".TXT", 0},
                 {"notes.doc", 0},  {"X.TXT;3", 1},    {"archive.txt.gz", 0}};
    for (auto& c : cases) {
        EXPECT_EQ(isAsciiFile(c.name, missing), c.ascii) << c.name;
    }
    // Starts as true so that the check below proves the call cleared it.
    bool exists = true;
    EXPECT_EQ(readExtensionList(missing, &exists), std::vector<std::string>{".TXT"});
    EXPECT_FALSE(exists);
}

TEST(ExtensionList, ListedEndingsInAnyCaseWholeNamesAndVersions) {
    TempDir dir;
    const std::string ext = dir.file("ORVEN.EXT");
    // Entries match the end of a name and need no dot, so "makefile" also covers "GNUmakefile".
    // The one-letter line "x" and the blank line are dropped, which is why a file called "x" gives
    // 0. With the list present, a name equal to an entry does count.
    writeFile(ext, ".TXT\nmakefile\n.c\nx\n\n.HTML\n");
    struct {
        const char* name;
        int ascii;
    } cases[] = {
        {"notes.txt", 1},   {"NOTES.TXT;12", 1}, {"Makefile", 1},
        {"GNUmakefile", 1}, {"main.C", 1},       {"index.html", 1},
        {"x", 0},           {"image.gif", 0},    {".txt", 1}, // equal to an entry
    };
    for (auto& c : cases) {
        EXPECT_EQ(isAsciiFile(c.name, ext), c.ascii) << c.name;
    }
}

TEST(ExtensionList, ReadsNineCharacterPiecesAndSkipsShortOnes) {
    TempDir dir;
    const std::string ext = dir.file("ORVEN.EXT");
    // A long line is cut into pieces of nine: the 13 characters of ".abcdefghijkl" give
    // ".abcdefgh" and "ijkl", and 30 Z's give 9 + 9 + 9 + 3. The "\r" does not end up in an entry,
    // and "q" is too short to keep.
    writeFile(ext, ".abcdefghijkl\r\nq\n.ok\n" + std::string(30, 'Z'));
    EXPECT_EQ(readExtensionList(ext),
              (std::vector<std::string>{".abcdefgh", "ijkl", ".ok", "ZZZZZZZZZ", "ZZZZZZZZZ",
                                        "ZZZZZZZZZ", "ZZZ"}));
    std::string binary;
    // 131 is odd, so i * 131 modulo 256 passes through every byte value once in 256 steps, zero
    // bytes and line ends included. Whatever the input, entries must stay between 2 and 9
    // characters.
    for (int i = 0; i < 5000; ++i) {
        binary += static_cast<char>((i * 131) & 0xFF);
    }
    writeFile(ext, binary);
    for (const auto& e : readExtensionList(ext)) {
        EXPECT_LE(e.size(), 9u);
        EXPECT_GT(e.size(), 1u);
    }
}

TEST(ExtensionList, WritesOneEntryPerLineAndReportsFailure) {
    TempDir dir;
    const std::string ext = dir.file("ORVEN.EXT");
    // The writer drops one-character entries as the reader does, so "y" never reaches the file.
    ASSERT_TRUE(writeExtensionList(ext, {".TXT", "y", ".C"}));
    std::ifstream in(ext, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, ".TXT\n.C\n");
    std::string error;
    // The parent directories do not exist and the writer is expected to fail, not to create them.
    EXPECT_FALSE(writeExtensionList(dir.file("no/such/dir/ORVEN.EXT"), {".TXT"}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ExtensionList, PrefixSearchIgnoresCase) {
    const std::vector<std::string> entries{".HTML", ".TXT"};
    // The result is the index of an entry that begins with the text, or -1. The test goes one way
    // only: ".TXTX" is longer than ".TXT", so it finds nothing.
    EXPECT_EQ(findEntryPrefix(entries, ".ht"), 0);
    EXPECT_EQ(findEntryPrefix(entries, ".TXT"), 1);
    EXPECT_EQ(findEntryPrefix(entries, ".TXTX"), -1);
}

TEST(Associations, CompleteTheStoredCommand) {
    // A command without a caret gets " ^." and the extension appended. With a caret, whatever
    // follows it is replaced, so "gedit ^.doc" stored for txt becomes "gedit ^.txt".
    struct {
        const char* command;
        const char* ext;
        const char* stored;
    } cases[] = {
        {"gedit", "txt", "gedit ^.txt"},
        {"gedit ^.txt", "txt", "gedit ^.txt"},
        {"gedit ^.doc", "txt", "gedit ^.txt"},
        {"/opt/view -r ^", "pdf", "/opt/view -r ^.pdf"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(completeAssociation(c.command, c.ext), c.stored) << c.command;
    }
}

TEST(Associations, ListAndLookUp) {
    TempDir dir;
    // The empty value of bmp keeps it out of list(), hence two entries, and lookup() returns an
    // empty string for it. Keys are listed in lower case and found in any case.
    writeFile(dir.file("WIN.INI"), "[extensions]\nTXT=gedit ^.txt\nbmp=\ndoc=writer ^.doc\n");
    AssociationTable table(dir.file("WIN.INI"));
    const auto all = table.list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].extension, "txt");
    EXPECT_EQ(all[1].command, "writer ^.doc");
    EXPECT_EQ(table.lookup("Txt"), "gedit ^.txt");
    EXPECT_EQ(table.lookup("bmp"), "");
    ASSERT_TRUE(table.write("pdf", "evince ^.pdf"));
    EXPECT_EQ(table.lookup("PDF"), "evince ^.pdf");
}

// Records launches in place of making them. Each element of started is one argument vector with
// the program first.
class RunByAssociation : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds this fixture's pointer and reports success, so the code under test
        // behaves as if the program had started.
        platform::setProgramStarterForTests([this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        });
        writeFile(dir.file("WIN.INI"), "[Extensions]\ntxt=gedit -s ^.txt\ndoc=writer\nbad=^.bad\n");
    }
    void TearDown() override {
        // Both settings outlive the fixture and may refer to it or to a test's locals, so they
        // must be cleared before those go away.
        platform::setProgramStarterForTests({});
        setAssociationHooks({});
    }
    TempDir dir;
    orven::test::ScriptedUi ui;
    std::vector<std::vector<std::string>> started;
};

TEST_F(RunByAssociation, StartsTheAssociatedProgramWithThePathAsOneArgument) {
    AssociationTable table(dir.file("WIN.INI"));
    using V = std::vector<std::string>;
    EXPECT_TRUE(runByAssociation("/d/my notes; x.txt", table));
    EXPECT_TRUE(runByAssociation("/d/letter.doc", table));
    ASSERT_EQ(started.size(), 2u);
    // The caret and its extension are replaced by the whole path, and the space and semicolon in
    // it do not split the argument. Without a caret, as in "writer", the path is added at the end.
    EXPECT_EQ(started[0], (V{"gedit", "-s", "/d/my notes; x.txt"}));
    EXPECT_EQ(started[1], (V{"writer", "/d/letter.doc"}));
}

TEST_F(RunByAssociation, StartsNothingWithoutAnExtensionOrAProgram) {
    AssociationTable table(dir.file("WIN.INI"));
    EXPECT_FALSE(runByAssociation("/d/README", table));
    EXPECT_FALSE(runByAssociation("/d/trailing.", table));
    EXPECT_FALSE(runByAssociation("/d/x.bad", table)); // value without a program part
    EXPECT_TRUE(started.empty());
}

TEST_F(RunByAssociation, AsksForAnAssociationAndStartsNothingWhenCancelled) {
    AssociationTable table(dir.file("WIN.INI"));
    std::vector<std::string> asked;
    // The hook is asked for an extension that has no entry, and false means the user cancelled.
    setAssociationHooks({[&](const std::string& ext) {
        asked.push_back(ext);
        return false;
    }});
    EXPECT_FALSE(runByAssociation("/d/pic.png", table));
    setAssociationHooks({[&](const std::string& ext) {
        asked.push_back(ext);
        // Returning true is not enough to name a program: the hook stores "viewer ^.png" in the
        // table, and the launch then uses that entry.
        return table.write(ext, completeAssociation("viewer", ext));
    }});
    EXPECT_TRUE(runByAssociation("/d/pic.png", table));
    EXPECT_EQ(asked, (std::vector<std::string>{"png", "png"}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"viewer", "/d/pic.png"}));
}

TEST_F(RunByAssociation, AProgramFileStartsOnlyWhenTheUserAgrees) {
    AssociationTable table(dir.file("WIN.INI"));
    // Answers are used in order, so the first call is refused and the second agreed. The program
    // then starts with its own path as the whole argument vector.
    ui.boxAnswers = {IDNO, IDYES};
    EXPECT_FALSE(runByAssociation("/d/SETUP.EXE", table));
    EXPECT_TRUE(runByAssociation("/d/SETUP.EXE", table));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[0].find("/d/SETUP.EXE"), std::string::npos);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::vector<std::string>{"/d/SETUP.EXE"});
    // A file with an execute bit is a program too, whatever its name.
    const std::string script = dir.file("tool.txt");
    writeFile(script, "#!/bin/sh\n");
    // WIN.INI has an entry for txt, yet the execute bit decides first. The count staying at 1
    // shows that neither gedit nor the script was started.
    fs::permissions(script, fs::perms::owner_all);
    ui.boxAnswers = {IDNO};
    EXPECT_FALSE(runByAssociation(script, table));
    EXPECT_EQ(started.size(), 1u);
}

TEST(RunByAssociationReal, ANastyFileNameArrivesAsOneArgument) {
    TempDir dir;
    const std::string out = dir.file("args.txt");
    const std::string script = dir.file("record.sh");
    // Written aside and renamed: the file appears only once it is complete.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out +
                          ".part' && mv '" + out + ".part' '" + out + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    writeFile(dir.file("WIN.INI"), "[Extensions]\nlog=" + script + " ^.log\n");
    AssociationTable table(dir.file("WIN.INI"));
    // A shell would split this name at the spaces and semicolon and expand $(id). The script
    // prints each argument in brackets on its own line, so a split name would show as several
    // lines.
    const std::string nasty = dir.file("a b \"c\"; rm -f x $(id).log");
    ASSERT_TRUE(runByAssociation(nasty, table));
    // The launch may return before the script has finished, so poll for up to 1200 * 25 ms = 30
    // seconds.
    for (int i = 0; i < 1200 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "[" + nasty + "]\n");
}

} // namespace
