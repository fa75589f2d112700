/*
 * Checks how listing text from many kinds of server is turned into directories, files and their
 * details. Most tests are tables of Case values run by runCases(), which joins the lines, hands
 * them to parseRemoteListing() with the case's options, compares the names and then checks that
 * the details stay in step. Small helpers build lines with exact column positions and the entries
 * expected from them, since many rules cut at fixed columns. Other tests call the smaller text
 * functions directly, compare complete details against a fixed clock, or feed in binary junk and
 * listings read from disk.
 */
#include "listing/RemoteListingParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace orven;

namespace {

// text padded with blanks to width columns
std::string col(std::string text, std::size_t width) {
    // Text that is already wider is kept uncut, so the next piece starts at column width only if
    // the text fits: col("a.c", 14) is "a.c" and 11 blanks.
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

// Expected LONGDIR entries are built with the program's own makeFileEntry(), so the tables using
// this check which name and information were found; the layout itself is compared with literals in
// the FileEntries test.
std::string entry(std::string name, const std::string& info) {
    return makeFileEntry(name, info, true);
}

// One listing and what it has to yield. The cases are brace-initialised by position, so the order
// of the fields matters; the last two may be left out. longDir asks for information behind the
// file names, vlink for links to be listed as directories.
struct Case {
    const char* label;
    HostType type;
    bool longDir;
    bool vlink;
    std::vector<std::string> lines;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    // Some rules take this off the front of names: with "DISK$USER:[FOO]" the VMS UCX rule reads
    // "DISK$USER:[FOO]BAR.TXT;1" as "BAR.TXT;1".
    std::string currentDir = "";
    // "joe" makes the MVS/KNET rule read "JOE.DATA" as "DATA", so letter case does not count.
    std::string userId = "";
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text;
        for (const std::string& l : c.lines) {
            // CR and LF end each line, as in FTP text transfers, so a CR left by the parser would
            // show up at the end of a name. BadInput uses LF alone.
            text += l + "\r\n";
        }
        const ParsedListing got =
            parseRemoteListing(c.type, {c.longDir, c.vlink}, c.currentDir, c.userId, text);
        EXPECT_EQ(got.directories, c.dirs);
        EXPECT_EQ(got.files, c.files);
        // The details go one for one with the entries, under the same names.
        ASSERT_EQ(got.directoryDetails.size(), got.directories.size());
        ASSERT_EQ(got.fileDetails.size(), got.files.size());
        for (std::size_t i = 0; i < got.directories.size(); ++i) {
            EXPECT_EQ(got.directoryDetails[i].name, got.directories[i]);
            // Not a check for Directory: with vlink a link is listed among the directories but
            // keeps the kind Link. The files allow for links in the same way when vlink is off.
            EXPECT_NE(got.directoryDetails[i].kind, ListingEntry::Kind::File);
        }
        for (std::size_t i = 0; i < got.files.size(); ++i) {
            // With longDir the entry goes on behind the name, as in "readme.txt  \t| Jan 10 1234
            // 1234", so only its beginning can be compared.
            EXPECT_TRUE(got.files[i].starts_with(got.fileDetails[i].name)) << got.files[i];
            EXPECT_NE(got.fileDetails[i].kind, ListingEntry::Kind::Directory);
            if (!c.longDir) {
                EXPECT_EQ(got.fileDetails[i].name, got.files[i]);
            }
        }
    }
}

// Each of these prefixes ends with the single blank before the name, so a blank at the start of an
// appended name belongs to the name. The date has no year, which the parser has to supply.
const std::string kUnixDir = "drwxr-xr-x    2 1000     1000         4096 Jan 10 12:34 ";
const std::string kUnixFile = "-rw-r--r--    1 1000     1000         1234 Jan 10 12:34 ";
const std::string kUnixLink = "lrwxrwxrwx    1 0        0               7 Jan 10 12:34 ";

} // namespace

TEST(SharedOperations, LastWordSqueezeMarkersCompact) {
    EXPECT_EQ(lastWord("a b  c  "), "c");
    EXPECT_EQ(lastWord("a\tb"), "b");
    EXPECT_EQ(lastWord("a \tb"), "b");
    EXPECT_EQ(lastWord("word"), "word");
    EXPECT_EQ(lastWord(""), "");
    // Runs of blanks or tabs become one blank, and "-" and ":" are dropped: the first 1234 is the
    // time 12:34, the second the number behind it.
    EXPECT_EQ(squeezeInfo("Jan 10 12:34     1234"), "Jan 10 1234 1234");
    EXPECT_EQ(squeezeInfo("a\t\tb-c:d"), "a bcd");
    // The bracketed form counts at the start, in the middle or at the end, but the bare word needs
    // a blank on both sides: "a DIR b" passes, "DIR" does not. "<Dir> DIR" fails because mixed
    // case is not accepted inside the brackets and no blank follows the last word.
    EXPECT_TRUE(hasDirectoryMarker("x <DIR> y"));
    EXPECT_TRUE(hasDirectoryMarker("a DIR b"));
    EXPECT_TRUE(hasDirectoryMarker("<DIRECTORY>"));
    EXPECT_FALSE(hasDirectoryMarker("DIR"));
    EXPECT_FALSE(hasDirectoryMarker("a Dirs b"));
    EXPECT_TRUE(hasDirectoryMarker("a <dir>"));
    EXPECT_TRUE(hasDirectoryMarker("x Dir "));
    EXPECT_FALSE(hasDirectoryMarker("x <DIRECTORY"));
    EXPECT_FALSE(hasDirectoryMarker("<Dir> DIR"));
    // The first rule drops every blank; the second trims the ends and keeps one blank between
    // words.
    EXPECT_EQ(compactName("  MY  FILE  X ", host::IbmVm), "MYFILEX");
    EXPECT_EQ(compactName("  MY  FILE  X ", host::IbmSpartacusKnet), "MY FILE X");
}

TEST(FileEntries, LongDirFormAndNameReadBack) {
    EXPECT_EQ(makeFileEntry("a.txt", "info", false), "a.txt");
    EXPECT_EQ(makeFileEntry("a.txt", "", true), "a.txt");
    // The name is padded to 12 columns, here 5 characters and 7 blanks, then come a tab, a bar and
    // a blank.
    EXPECT_EQ(makeFileEntry("a.txt", "info", true), "a.txt       \t| info");
    EXPECT_EQ(makeFileEntry("exactly12chr", "i", true), "exactly12chr\t| i");
    // Information that is too long is cut so that the entry comes to exactly kMaxEntryLength.
    const std::string capped = makeFileEntry("n", std::string(400, 'x'), true);
    EXPECT_EQ(capped.size(), kMaxEntryLength);
    // A name too long for the information is kept whole.
    const std::string longName(300, 'n');
    EXPECT_EQ(makeFileEntry(longName, "info", true), longName);
    EXPECT_EQ(fileEntryName("a.txt       \t| info"), "a.txt");
    EXPECT_EQ(fileEntryName("my notes.txt"), "my notes.txt");
}

TEST(ShapedNames, LsAndDosColumns) {
    struct Shape {
        std::string line;
        bool shaped;
        std::string name;
    };
    // An extra blank before the name is part of it, the group column may be missing, the date may
    // be day first or carry a year, and " -> target" is cut only from link lines. A size that is
    // not a number, or no name after the time, makes the line unshaped.
    const std::vector<Shape> shapes = {
        {kUnixFile + "my notes.txt", true, "my notes.txt"},
        {kUnixFile + " leading blank", true, " leading blank"},
        {"-rw-r--r-- 1 owner 12 Jan 10 12:34 no group", true, "no group"},
        {"-rw-r--r--+ 1 u g 12 10 Jan 2023 day first", true, "day first"},
        {"-rw-r--r-- 1 u g 12 Dec 31  2023 old file", true, "old file"},
        {kUnixLink + "my link -> my target dir", true, "my link"},
        {kUnixDir + "a -> b", true, "a -> b"}, // only links have targets
        {"02-17-23  10:32AM       <DIR>          aspnet client", true, "aspnet client"},
        {"04-14-00  03:47PM                  589 DOS file 1", true, "DOS file 1"},
        {"total 24", false, ""},
        {"-rw-r--r-- 1 u g xx Jan 10 12:34 name", false, ""},
        {"drwxr-xr-x 2 u g 4096 Jan 10 12:34", false, ""},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.line);
        std::size_t start = 0, length = 0;
        ASSERT_EQ(shapedNameColumn(s.line, start, length), s.shaped);
        if (s.shaped) {
            EXPECT_EQ(s.line.substr(start, length), s.name);
        }
    }
}

// What the Unix and DOS line shapes tell beyond the name; other lines and
// other rules give the name and the kind.
TEST(RemoteListingParser, EntryDetails) {
    using K = ListingEntry::Kind;
    // Fixed as the current time so that dates without a year give the same result on any day: seen
    // from here, "Jan 10 12:34" is in 2024 (1704890040), while "20 Dec 10:00" would lie ahead and
    // becomes 2023 (1703066400).
    constexpr std::int64_t june15 = 1718452800; // 2024-06-15 12:00 UTC
    struct Detail {
        HostType type;
        bool vlink;
        std::string line;
        bool directory;
        ListingEntry want;
    };
    // The fifth field is true exactly when a time is expected, so the table cannot set the two
    // apart.
    const auto e = [](std::string name, K kind, std::optional<std::uint64_t> size,
                      std::optional<std::int64_t> modified, std::string perms = "",
                      std::string target = "") {
        return ListingEntry{
            std::move(name),  kind, size, modified, modified.has_value(), std::move(perms),
            std::move(target)};
    };
    // What cannot be read stays empty without losing the rest: twenty nines do not fit in 64 bits
    // and February 30 is no date, yet name and permissions stand. Permissions come without the
    // type letter and a closing "+". In DOS lines the commas of 1,234,567 are dropped, year 00 is
    // 2000, and 12:05AM is five minutes past midnight (1704845100).
    const std::vector<Detail> cases = {
        {host::Unix, false, kUnixFile + "readme.txt", false,
         e("readme.txt", K::File, 1234, 1704890040, "rw-r--r--")},
        {host::Unix, false, "drwxr-xr-x 2 u g 4096 Dec 31  2023 old dir", true,
         e("old dir", K::Directory, 4096, 1703980800, "rwxr-xr-x")},
        // A month after today's is last year's.
        {host::AutomaticDetect, false, "-rw-r--r--+ 1 u 7 20 Dec 10:00 later", false,
         e("later", K::File, 7, 1703066400, "rw-r--r--")},
        {host::Unix, false, kUnixLink + "my link -> my target dir", false,
         e("my link", K::Link, 7, 1704890040, "rwxrwxrwx", "my target dir")},
        {host::Unix, true, kUnixLink + "my link -> my target dir", true,
         e("my link", K::Link, 7, 1704890040, "rwxrwxrwx", "my target dir")},
        {host::Unix, false, "lrwx q -> r", false, e("q", K::Link, {}, {}, "", "r")},
        {host::Unix, false, "-rw  foo bar", false, e("bar", K::File, {}, {})},
        {host::Unix, false, "-rw-r--r-- 1 u g 99999999999999999999 Feb 30  2023 bad", false,
         e("bad", K::File, {}, {}, "rw-r--r--")},
        {host::MicrosoftNt, false, "07-25-2009  10:32AM       <DIR>          aspnet client", true,
         e("aspnet client", K::Directory, {}, 1248517920)},
        {host::AutomaticDetect, false, "04-14-00  03:47PM            1,234,567 big file.zip", false,
         e("big file.zip", K::File, 1234567, 955727220)},
        {host::Unix, false, "01-10-24  12:05AM                   12 midnight", false,
         e("midnight", K::File, 12, 1704845100)},
        {host::VmsMultiNet, false, "README.TXT;3   2/3  10-JAN-2024 12:34:56", false,
         e("README.TXT;3", K::File, {}, {})},
        {host::IbmMvs, false,
         col("VOL001 3390   2024/01/10  1   15  PO      80  3120  PO", 54) + "USER.LIB", true,
         e("USER.LIB", K::Directory, {}, {})},
    };
    for (const Detail& c : cases) {
        SCOPED_TRACE(c.line);
        ListingParseOptions options{false, c.vlink};
        options.now = june15;
        const ParsedListing got = parseRemoteListing(c.type, options, "", "", c.line);
        const std::vector<ListingEntry>& list =
            c.directory ? got.directoryDetails : got.fileDetails;
        // Guards list[0]. The line was passed without a line end, so an unterminated last line has
        // to be read too.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0], c.want);
    }
}

TEST(RemoteListingParser, UnixRule) {
    // LONGDIR information is reordered as well as squeezed: the ls line has the size before the
    // date, the entry has it last. Among lines of another shape "-rw  foo bar" and "lrwx q -> r"
    // still give "bar" and "q", while "d x y" and "xyz file" give nothing. With VLINK a link moves
    // to the directories under its own name, not its target's.
    const std::vector<Case> cases = {
        {"directories, files, total line, dot entries",
         host::Unix,
         false,
         false,
         {"total 24", kUnixDir + ".", kUnixDir + "..", kUnixDir + "pub", kUnixFile + "readme.txt"},
         {"pub"},
         {"readme.txt"}},
        {"LONGDIR: date, time and size squeezed",
         host::Unix,
         true,
         false,
         {kUnixFile + "readme.txt", kUnixDir + "pub"},
         {"pub"},
         {"readme.txt  \t| Jan 10 1234 1234"}},
        {"trailing slash of ls -F", host::Unix, false, false, {kUnixDir + "lib/"}, {"lib"}, {}},
        {"link is a file without VLINK",
         host::Unix,
         false,
         false,
         {kUnixLink + "link -> target"},
         {},
         {"link"}},
        {"link is a directory with VLINK",
         host::Unix,
         false,
         true,
         {kUnixLink + "link -> target/"},
         {"link"},
         {}},
        {"names with blanks and a link whose target has blanks",
         host::Unix,
         false,
         false,
         {kUnixFile + "my notes.txt", kUnixDir + "my dir", kUnixLink + "my link -> a b c"},
         {"my dir"},
         {"my notes.txt", "my link"}},
        {"LONGDIR for a name with blanks reads the columns before the name",
         host::Unix,
         true,
         false,
         {kUnixFile + "my notes.txt"},
         {},
         {"my notes.txt\t| Jan 10 1234 1234"}},
        {"lines of another shape keep the last word",
         host::Unix,
         false,
         false,
         {"-rw  foo bar", "d x y", "xyz file", "lrwx q -> r"},
         {},
         {"bar", "q"}},
        {"a date first is a file, with <DIR> a directory",
         host::Unix,
         false,
         false,
         {"01-10-24  12:34PM                 1234 file.txt",
          "01-10-24  12:34PM       <DIR>          sub"},
         {"sub"},
         {"file.txt"}},
        {"Unisys uses the same rule",
         host::Unisys5000,
         false,
         false,
         {kUnixDir + "pub", kUnixFile + "a"},
         {"pub"},
         {"a"}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, GeneralRule) {
    const std::string dosFile = "01-10-24  12:34PM                 1234";
    // Unlike the Unix rule, this one keeps everything before the name unsqueezed: " 1234 bar"
    // gives " 1234" with its leading blank. "foo" and "abc def ghi" give nothing here, yet SI NT
    // FTPD takes "xyzw something name" as the file "name".
    const std::vector<Case> cases = {
        {"ls lines with the whole prefix as information",
         host::AutomaticDetect,
         true,
         false,
         {kUnixDir + "pub", "-rw-r--r-- 1 u g 1234 Jan 10 12:34 a.txt"},
         {"pub"},
         {entry("a.txt", "-rw-r--r-- 1 u g 1234 Jan 10 12:34")}},
        {"DOS lines: <DIR> directories, dated files, names with blanks",
         host::AutomaticDetect,
         true,
         false,
         {"01-10-24  12:34PM       <DIR>          my dir", dosFile + " my file.txt",
          "10-01-24 12:34 foo", " 1234 bar", "foo", "abc def ghi"},
         {"my dir"},
         {entry("my file.txt", dosFile), entry("foo", "10-01-24 12:34"), entry("bar", " 1234")}},
        {"SI NT FTPD takes every other line as a file",
         host::SiNtFtpd,
         false,
         false,
         {"xyzw something name", "abc"},
         {},
         {"name"}},
        {"numbers outside the table use the general rule",
         999,
         false,
         true,
         {"lrwx q -> r", "D xx DIR"},
         {"q", "DIR"},
         {}},
        {"Sun Solaris", host::SunSolaris, false, false, {kUnixFile + "x y"}, {}, {"x y"}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, PcRules) {
    // Columns count from 0: "README.TXT" and 4 blanks fill 0 to 13, so the information starts at
    // 14. PC/TCP cuts the line to 30 columns and then takes the last word, which is why "FILE.TXT
    // 1234" is expected as the file "1234". Summary lines such as "Dirs: 3" must not turn into
    // entries.
    const std::vector<Case> cases = {
        {"name first: information from column 14",
         host::Chameleon,
         true,
         false,
         {"README.TXT    1234 01-10-94", "DOS           <DIR>  01-10-94", "Files match: 3",
          "Directories match: 1"},
         {"DOS"},
         {"README.TXT  \t| 1234 01-10-94"}},
        {"NCSA and Super TCP share it",
         host::SuperTcp,
         false,
         false,
         {"A.B 1", "SUB <dir>"},
         {"SUB"},
         {"A.B"}},
        {"Windows NT: DOS lines with blanks in names",
         host::MicrosoftNt,
         true,
         false,
         {"01-10-24  12:34PM       <DIR>          Program Files",
          "01-10-24  12:34PM                 1234 my notes.txt", "Dirs: 3", "dirs: x",
          "drwx------ 1 owner group 0 Jan 10 12:34 sub dir"},
         {"Program Files", "sub dir"},
         {"my notes.txt\t| 011024 1234PM 1234"}},
        {"PC/TCP cuts at column 30 first",
         host::FtpPcTcp,
         false,
         false,
         {col("FILE.TXT 1234", 30) + "trailing junk", "<DIR> SUB"},
         {"SUB"},
         {"1234"}},
        {"IBM PC TCP/IP and Amiga",
         host::Amiga,
         false,
         false,
         {"dr-x a sub", "12 file"},
         {"sub"},
         {"file"}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, IbmVmRule) {
    // The current directory is taken off the front of a line: with "A", "AFILE    DATA" becomes
    // "FILE.DATA", while "PROFILE  EXEC" has no such start and stays whole. A line starting with a
    // tab gives nothing, and " X Y" loses its blanks but gets no dot.
    const std::vector<Case> cases = {
        {"name and type joined, information from column 19",
         host::IbmVm,
         true,
         false,
         {col("PROFILE  EXEC", 19) + "V 80 1", " X Y", "\tskipped", col("AFILE    DATA", 19) + "Z"},
         {},
         {"PROFILE.EXEC\t| V 80 1", "XY", "FILE.DATA   \t| Z"},
         "A"},
        {"a line of exactly 18 characters after the directory",
         host::IbmVm,
         true,
         false,
         {"DIRFILE.X12345678901 info"},
         {},
         {entry("FILE.X12345678901", "info")},
         "DIR"},
    };
    runCases(cases);
}

TEST(RemoteListingParser, NosRuleTwoEntriesPerLine) {
    // Two entries share a line: the first has its name in columns 0 to 13 and its information from
    // 14, the second starts at column 41.
    const std::string line =
        col(col("file1.txt", 14) + "1234 01/10/94", 41) + col("subdir/", 14) + "x";
    const std::string both = col(col("a.c", 14) + "12", 41) + col("b.c", 14) + "34";
    // The information of a first entry covers columns 14 to 39, hence the width 26 in col("12",
    // 26); column 40 is left out. "sub/" and "short" give no entry, while "dir/" padded to 14 with
    // something behind it does.
    const std::vector<Case> cases = {
        {"a file and a directory on one line, Disk size skipped",
         host::Ka9qNos,
         false,
         false,
         {line, "Disk size 1234", "short"},
         {"subdir"},
         {"file1.txt"}},
        {"two files with information: the second comes first",
         host::Ka9qNos,
         true,
         false,
         {both, "sub/"},
         {},
         {entry("b.c", "34"), entry("a.c", col("12", 26))}},
        {"one directory alone", host::Ka9qNos, false, false, {col("dir/", 14) + "1"}, {"dir"}, {}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, VmsAndRsxRules) {
    const std::string info = "2/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)";
    // The name has 20 columns before the information in the first case, and a line that leaves
    // them blank gives no entry. Directories lose ".DIR" and the version. RSX directory names are
    // split after three characters: "001002" is "[001,002]", and "AB" leaves the second half
    // empty.
    const std::vector<Case> cases = {
        {"VMS: .DIR directories, versions kept, headings skipped",
         host::VmsMultiNet,
         true,
         false,
         {"Directory DISK$USER:[FOO]", "", "SUB.DIR;1           " + info,
          "README.TXT;3        " + info, "A_VERY_LONG_FILE_NAME.TXT;12",
          "                    " + info, "Total of 3 files."},
         {"SUB"},
         {entry("README.TXT;3", info), "A_VERY_LONG_FILE_NAME.TXT;12"}},
        {"VMS UCX: the current directory is taken off",
         host::VmsUcx,
         false,
         false,
         {"DISK$USER:[FOO]BAR.TXT;1 1/2", "DISK$USER:[FOO]SUB.DIR;1 1/2", "X.DIR;1"},
         {"SUB", "X"},
         {"BAR.TXT;1"},
         "DISK$USER:[FOO]"},
        {"RSX: user identification code directories",
         host::Pdp11Rsx11m,
         false,
         false,
         {"001002.DIR;1  1. 10-JAN-94", "FILE.TXT;1  3. 10-JAN-94", "AB.DIR;1 x"},
         {"[001,002]", "[AB,]"},
         {"FILE.TXT;1"}},
    };
    runCases(cases);
}

// Brelvin's directory "SUBDIR" and CDC's "MYFILE" are expected 12 columns wide, trailing blanks
// included. Brelvin's files have their 8 and 3 columns trimmed and joined by a dot, so "FOO
// C" is "FOO.C".
TEST(RemoteListingParser, SmallRules) {
    // Several cases hold lines that must give nothing: a type other than *MEM on the AS/400,
    // SESSION on the R1000, a CDC line without digits at the marked column, and for CP6 a line
    // that stops at column 43. MVS/KNET keeps "OTHER.X" whole, since it does not start with the
    // user's name.
    const std::vector<Case> cases = {
        {"WinQVT cuts at the first blank",
         host::WinQvtNet,
         true,
         false,
         {"file.txt    1234", "sub/ 0"},
         {"sub"},
         {"file.txt"}},
        {"MAC NCSA keeps the whole line",
         host::MacNcsa,
         false,
         false,
         {"My File", "Folder/"},
         {"Folder"},
         {"My File"}},
        {"MAC Peter Server: names from column 54",
         host::MacPeterServer,
         false,
         false,
         {col("d", 54) + "Folder One", col("-", 54) + "File One", col("x", 54) + "Other", "short"},
         {"Folder One"},
         {"File One"}},
        {"AS/400: members only",
         host::IbmAs400,
         true,
         false,
         {"QSYS  4096 01/10/94 MYFILE.MBR  *MEM", "QSYS  4096 01/10/94 OTHER  *FILE"},
         {},
         {"MYFILE.MBR"}},
        {"OS/9: column 26 marks directories",
         host::Os9,
         true,
         false,
         {"Directory of .", "  Owner  Last modified", " -----------",
          col("  0.1  2024/01/10 12:34", 26) + "d-ewrewr      400 sub",
          col("  0.1  2024/01/10 12:34", 26) + "----rwr     1234 prog"},
         {"sub"},
         {entry("prog", col("  0.1  2024/01/10 12:34", 26).substr(10) + "----rwr     1234")}},
        {"Brelvin: eight and three",
         host::Brelvin,
         true,
         false,
         {"FILENAME TXT  1234 01-10-94", "FOO      C    12 x", "SUBDIR       <DIR>",
          ".            x", " X", "SHORT"},
         {"SUBDIR      "},
         {entry("FILENAME.TXT", "1234 01-10-94"), entry("FOO.C", "12 x")}},
        {"BULL GCOS",
         host::BullGcos,
         true,
         false,
         {" d  2 user  01/10/94 sub", " - 12345678901 1234 file", " x  other thing"},
         {"sub"},
         {entry("file", " 1234")}},
        {"MVS/KNET: the user's prefix is dropped",
         host::IbmMvsKnet,
         true,
         false,
         {"JOE.DATA  PS  FB 80", "JOE.LIB  PO  FB", "OTHER.X PS"},
         {"LIB"},
         {entry("DATA", " PS  FB 80"), entry("OTHER.X", "PS")},
         "",
         "joe"},
        {"CDC Cyber: digits at column 36 or 37",
         host::CdcCyber,
         false,
         false,
         {col("  MYFILE", 36) + "12 more text", col("NODIGITS", 36) + "xx more text", "short"},
         {},
         {"MYFILE      "}},
        {"IBM R1000",
         host::IbmR1000,
         true,
         false,
         {"MYDIR   DIRECTORY", "W  WORLD", "FOO  SESSION", "BAR  Ada_Unit 12"},
         {"MYDIR", "W"},
         {entry("BAR", "Ada_Unit 12")}},
        {"BULL CP6: the name after column 43",
         host::BullCp6,
         true,
         false,
         {col("ABC 12 34", 43) + "  NAME extra", col("AB: x", 50) + "N",
          col("Last modified", 50) + "N", col("x", 43)},
         {},
         {entry("NAME", col("ABC 12 34", 43))}},
        {"Spartacus KNET keeps blanks inside names",
         host::IbmSpartacusKnet,
         true,
         false,
         {col("  MY FILE", 24) + "1234 rest", col(" X", 24) + "1"},
         {},
         {entry("MY FILE", "1234 rest")}},
        {"Tandem",
         host::Tandem,
         true,
         false,
         {"File    Code  EOF", "MYFILE     101   1234"},
         {},
         {entry("MYFILE", "101   1234")}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, MvsRule) {
    // Padded so that the data set name starts at column 54. PS and PO decide between file and
    // directory.
    const std::string ps = col("VOL001 3390   2024/01/10  1   15  FB      80  3120  PS", 54);
    const std::string po = col("VOL001 3390   2024/01/10  1   15  PO      80  3120  PO", 54);
    const std::string member = "MEMBER12  01.00 2024/01/10 2024/01/10 12:34   10   10    0 USERID";
    // A data set's information is columns 0 to 52, so the column before the name is left out. The
    // blank in "MEMBER12 " disappears in the padding to 12. A member alone on its line has no
    // information, and "LONGMEMBERNAME" gives no entry.
    const std::vector<Case> cases = {
        {"data sets, members, the Lrecl heading",
         host::IbmMvs,
         true,
         false,
         {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", po + "USER.LIB",
          ps + "USER.DATA", member, "MEMBER2", " indented line", "LONGMEMBERNAME"},
         {"USER.LIB"},
         {entry("USER.DATA", ps.substr(0, 53)), entry("MEMBER12 ", member.substr(10)), "MEMBER2"}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, StratusVosSections) {
    // What a line is depends on the last heading, "Files:", "Dirs:" or "Links:", so the order of
    // the lines matters, and a line before the first heading is dropped. Of the two blanks before
    // a name one stays in the information.
    const std::vector<Case> cases = {
        {"files, directories and links by section",
         host::StratusVos,
         true,
         false,
         {"junk before any section line", "Files: 2  Blocks: 10",
          "w        1  seq        24-01-10 12:34:56  myfile", "Dirs: 1",
          "m      24-01-10 12:34:56  subdir", "Links: 1",
          "         24-01-10 12:34:56  alink -> %disk#m>target"},
         {"subdir"},
         {entry("myfile", "w        1  seq        24-01-10 12:34:56 "),
          entry("alink", "         24-01-10 12:34:56 ")}},
        {"links are directories with VLINK",
         host::StratusVos,
         false,
         true,
         {"Links: 1", "         24-01-10 12:34:56  alink -> %disk#m>target"},
         {"alink"},
         {}},
    };
    runCases(cases);
}

TEST(RemoteListingParser, BadInput) {
    // Long lines are read whole; no bogus second entry from their tail.
    const std::string longName(300, 'n');
    const std::string huge(10000, 'x');
    std::string text = kUnixFile + longName + "\n" + kUnixFile + huge + "\n";
    // An array with its size instead of a C string: the text after the \0 has to get in too, and
    // the - 1 leaves off just the closing zero. This line must give no entry.
    static const char binary[] = "\x01\xff\xfe junk \0 binary\n";
    text += std::string(binary, sizeof binary - 1);
    text += kUnixFile + "no newline at the end";
    const ParsedListing got = parseRemoteListing(host::Unix, {true, false}, "", "", text);
    ASSERT_EQ(got.files.size(), 3u);
    EXPECT_EQ(got.files[0], longName);
    EXPECT_EQ(got.files[1], huge);
    EXPECT_EQ(got.files[2], entry("no newline at the end", "Jan 10 1234 1234"));
    EXPECT_EQ(got.longestFile, huge.size());
    EXPECT_EQ(got.longestFileIndex, 1u);

    // Every type survives junk and lines past the bound.
    std::string junk;
    // 7919 is odd, so 256 steps go through all 256 byte values, line ends and zeros among them.
    // The largest product, 3999 * 7919, is about 31.7 million and fits in an int.
    for (int i = 0; i < 4000; ++i) {
        junk += static_cast<char>((i * 7919) % 256);
    }
    junk += std::string(kMaxListingLine + 10, 'y');
    for (HostType t = host::First; t <= host::Last; ++t) {
        // Both options are on and a directory and a user are given, so that rules depending on
        // them are tried as well.
        const ParsedListing r = parseRemoteListing(t, {true, true}, "A", "u", junk);
        for (const std::string& f : r.files) {
            EXPECT_LE(f.size(), kMaxListingLine);
        }
    }
}

namespace {

std::string readData(const std::string& name) {
    // Beside this file, wherever the test runs from and however it was built.
    const std::string path = LISTING_TEST_DATA + name;
    std::ifstream in(path, std::ios::binary);
    // A missing file is reported here and read as empty. ASSERT_TRUE cannot be used, as it returns
    // without a value and this function returns a string.
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// LIST output captured from two real servers over the same directory: names
// with blanks (leading ones too), a 255-byte name, links whose targets have
// blanks, UTF-8 and Latin-1 bytes, a year instead of a time.
TEST(RemoteListingParser, RealServerCaptures) {
    const std::string longName = std::string(251, 'L') + ".txt";
    // In the order of the captures. The checks below rely on positions 1 (the long name), 8
    // (old.txt) and 10 (readme.txt).
    const std::vector<std::string> files = {"  two leading blanks",
                                            longName,
                                            "a -> b",
                                            "big.bin",
                                            "caf\xc3\xa9.txt",
                                            "link to dir",
                                            "link with blanks",
                                            "my notes.txt",
                                            "old.txt",
                                            "plainlink",
                                            "readme.txt",
                                            "\xe9t\xe9 latin1.txt"};
    struct Capture {
        const char* file;
        // The captures write the day differently, "01" and "1", and it is passed on as it stands.
        // The year takes the place of the time, and the 0 is the size.
        const char* oldInfo; // old.txt with LONGDIR
    };
    for (const Capture& c : {Capture{"vsftpd-pub.listing", "Jun 01 2023 0"},
                             Capture{"pureftpd-pub.listing", "Jun 1 2023 0"}}) {
        SCOPED_TRACE(c.file);
        const std::string text = readData(c.file);
        ParsedListing plain = parseRemoteListing(host::Unix, {false, false}, "/pub", "", text);
        EXPECT_EQ(plain.directories, (std::vector<std::string>{"my dir", "sub"}));
        EXPECT_EQ(plain.files, files);
        EXPECT_EQ(plain.longestFile, longName.size());

        // All three links move to the directories and stand among the real ones in listing order.
        ParsedListing links = parseRemoteListing(host::Unix, {false, true}, "/pub", "", text);
        EXPECT_EQ(links.directories, (std::vector<std::string>{"link to dir", "link with blanks",
                                                               "my dir", "plainlink", "sub"}));

        ParsedListing full = parseRemoteListing(host::Unix, {true, false}, "/pub", "", text);
        ASSERT_EQ(full.files.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(fileEntryName(full.files[i]), files[i]);
        }
        EXPECT_EQ(full.files[8], entry("old.txt", c.oldInfo));
        EXPECT_EQ(full.files[1], longName); // no room for information
        // The time 02:02 without its colon, then the size 6.
        EXPECT_NE(full.files[10].find("\t| Dec 22 0202 6"), std::string::npos) << full.files[10];

        // The general rule (automatic type) reads the same names.
        ParsedListing general =
            parseRemoteListing(host::AutomaticDetect, {false, false}, "/pub", "", text);
        EXPECT_EQ(general.files, files);
    }
}
