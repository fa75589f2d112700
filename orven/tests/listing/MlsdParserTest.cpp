// Fact lines of machine listings: line -> entry, named cases, with the bad
// lines a server may send.

#include "listing/MlsdParser.h"

#include "listing/RemoteListing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orven {
namespace {

using Kind = ListingEntry::Kind;

// Checks the parsing of machine listings in three steps: one line into one entry, a whole listing
// into entries, and entries into the remote lists. The first test walks a table of these rows,
// each pairing a line with the entry expected from it. The members' defaults stand for facts that
// a line does not give, so a row names only what differs, and listed = false expects the line to
// be refused. The last test turns times into text and therefore fixes the time zone for itself.
struct Case {
    const char* label;
    std::string line;
    bool listed = true;
    std::string name;
    Kind kind = Kind::File;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified;
    std::string permissions;
    std::string linkTarget;
};

TEST(MlsdParser, FactLinesAsTable) {
    // Times are expected as UTC seconds: 20240310153000 is 69 days and 15:30 hours after 2024
    // began, so 1704067200 + 5961600 + 55800 = 1710084600. The first blank ends the facts and the
    // rest is the name, which is why a second blank is kept. Where both are given, unix.mode wins
    // over perm. The row with a NUL passes its length, 14, because a string built from the bare
    // literal would end at the NUL.
    const Case cases[] = {
        {.label = "a file with the usual facts",
         .line =
             "type=file;size=1234;modify=20240310153000;perm=adfrw;unix.mode=0644; notes.txt\r\n",
         .name = "notes.txt",
         .size = 1234,
         .modified = 1710084600,
         .permissions = "0644"},
        {.label = "a folder: its size is not shown",
         .line = "Type=DIR;Sizd=4096;Modify=20091225000000.123;Perm=flcdmpe; sub dir",
         .name = "sub dir",
         .kind = Kind::Directory,
         .modified = 1261699200,
         .permissions = "flcdmpe"},
        {.label = "cdir and pdir are not listed",
         .line = "type=cdir;modify=20240101000000; /home/joe",
         .listed = false},
        {.label = "pdir", .line = "type=pdir; ..", .listed = false},
        {.label = "a link as OS.unix=slink with its target",
         .line = "type=OS.unix=slink:/usr/share/doc;modify=20240101000000; doc",
         .name = "doc",
         .kind = Kind::Link,
         .modified = 1704067200,
         .linkTarget = "/usr/share/doc"},
        {.label = "a link as OS.unix=symlink",
         .line = "type=OS.unix=symlink; latest",
         .name = "latest",
         .kind = Kind::Link},
        {.label = "a leading blank and a semicolon belong to the name",
         .line = "type=file;size=1;  lead; semi",
         .name = " lead; semi",
         .size = 1},
        {.label = "a name that looks like a listing line",
         .line = "type=file;size=5; -rw-r--r-- 1 u g 5 Jan 10 12:34 x",
         .name = "-rw-r--r-- 1 u g 5 Jan 10 12:34 x",
         .size = 5},
        {.label = "trailing blanks stay, the line end goes",
         .line = "type=file; ends in blanks  \r\n",
         .name = "ends in blanks  "},
        {.label = "UTF-8 bytes as they are",
         .line = "type=file;size=2; \xc3\xa9t\xc3\xa9.txt",
         .name = "\xc3\xa9t\xc3\xa9.txt",
         .size = 2},
        {.label = "no facts at all", .line = " bare name", .name = "bare name"},
        {.label = "facts without the last semicolon",
         .line = "type=file;size=7 seven",
         .name = "seven",
         .size = 7},
        {.label = "unknown kinds are files", .line = "type=OS.unix=chr-13/29; tty", .name = "tty"},
        // Bad input: the line is skipped or the bad fact dropped.
        {.label = "a fact without '='",
         .line = "type=file;garbage;size=3; g",
         .name = "g",
         .size = 3},
        {.label = "a size that overflows 64 bits",
         .line = "type=file;size=18446744073709551616; big",
         .name = "big"},
        {.label = "the largest size",
         .line = "type=file;size=18446744073709551615; max",
         .name = "max",
         .size = 18446744073709551615ull},
        {.label = "a size with a sign", .line = "type=file;size=-1; neg", .name = "neg"},
        {.label = "a malformed time",
         .line = "type=file;modify=20241301000000;unix.mode=rwx; t",
         .name = "t"},
        {.label = "29 February of a common year",
         .line = "type=file;modify=20230229000000; leap",
         .name = "leap"},
        {.label = "a huge fact value is dropped",
         .line = "type=file;perm=" + std::string(64 * 1024, 'r') + ";size=9; huge",
         .name = "huge",
         .size = 9},
        {.label = "a huge type value leaves a file",
         .line = "type=" + std::string(64 * 1024, 'd') + "; huge type",
         .name = "huge type"},
        {.label = "a name of blanks only", .line = "type=file;size=1;    ", .listed = false},
        {.label = "no blank, so no name", .line = "type=file;size=1;name", .listed = false},
        {.label = "an empty name", .line = "type=file; ", .listed = false},
        {.label = "a NUL in the name", .line = std::string("type=file; a\0b", 14), .listed = false},
        {.label = "the dot entries", .line = "type=dir; .", .listed = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh entry for each row, so that no fact of an earlier line can stand in for one this
        // line failed to set.
        ListingEntry e;
        // A wrong verdict ends the whole test here, so later rows do not run; the trace label
        // tells which row it was.
        ASSERT_EQ(parseMlsdLine(c.line, e), c.listed);
        if (!c.listed) {
            continue;
        }
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.kind, c.kind);
        // Both sides are optional: a size of 0 does not equal a missing size, so a dropped fact
        // must leave the member unset.
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.modified, c.modified);
        EXPECT_FALSE(e.modifiedIsLocal);
        EXPECT_EQ(e.permissions, c.permissions);
        EXPECT_EQ(e.linkTarget, c.linkTarget);
    }
}

TEST(MlsdParser, ListingKeepsOrderAndSkipsWhatIsNotListed) {
    // Five lines go in; the cdir line and the empty one drop out. "b" stands before "a" to show
    // that the parser keeps the server's order and does not sort.
    const auto entries = parseMlsdListing("type=cdir; /pub\r\n"
                                          "type=dir; b\r\n"
                                          "\r\n"
                                          "type=file;size=1; a\r\n"
                                          "type=file;size=2; last, no line end");
    // Must stop the test on a mismatch, since the lines below index three entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "b");
    EXPECT_EQ(entries[1].name, "a");
    EXPECT_EQ(entries[2].name, "last, no line end");
}

TEST(MlsdParser, EntriesIntoTheRemoteListsByVlinkAndLongdir) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const auto entries = parseMlsdListing("type=dir; d\r\n"
                                          "type=OS.unix=slink:/x; l\r\n"
                                          "type=file;size=1234;modify=20240310153000; f\r\n"
                                          "type=file; bare\r\n");
    // With VLINK a link goes among the directories, since it may lead to one.
    ParsedListing plain = machineListingToLists(entries, {.longDir = false, .vlink = true});
    EXPECT_EQ(plain.directories, (std::vector<std::string>{"d", "l"}));
    EXPECT_EQ(plain.files, (std::vector<std::string>{"f", "bare"}));
    ASSERT_EQ(plain.directoryDetails.size(), 2u);
    // The details run parallel to the names, and the link keeps its kind there although it is
    // listed as a directory.
    EXPECT_EQ(plain.directoryDetails[1].kind, Kind::Link);
    ASSERT_EQ(plain.fileDetails.size(), 2u);
    EXPECT_EQ(plain.fileDetails[0].size, 1234u);

    // Links as files without VLINK; LONGDIR adds time and size as the local
    // entries have them, nothing where the facts said nothing.
    ParsedListing longDir = machineListingToLists(entries, {.longDir = true, .vlink = false});
    EXPECT_EQ(longDir.directories, (std::vector<std::string>{"d"}));
    // The name is padded to 12 characters, then come tab, bar and blank, the date, the time and
    // the size right-aligned in 8. The 1530 holds only because TZ is UTC.
    EXPECT_EQ(longDir.files,
              (std::vector<std::string>{"l", "f           \t| 240310 1530     1234", "bare"}));
    // Measured on the finished text: "f" is the shortest name but one with a date and size, so its
    // line, at index 1, is the longest.
    EXPECT_EQ(longDir.longestFileIndex, 1u);
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace orven
