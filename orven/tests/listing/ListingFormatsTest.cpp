/*
 * Checks the readers that turn one line of a server's directory listing into a ListingEntry, and
 * the parser that chooses among them. The first tests hand tables of lines to runFormat, one table
 * for each format. The later ones send whole listings through parseRemoteListing, with
 * automaticType on, where neighbouring lines may go to different readers, and with it off, where
 * the host type's own rule reads them all. Dates without a year are resolved against a fixed time,
 * so the results do not depend on the day of the run.
 */
#include "listing/ListingFormats.h"

#include "listing/ListingDates.h"
#include "listing/RemoteListingParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace orven;

namespace {

using K = ListingEntry::Kind;

// Decides the year of dates that give none: Mar 5 falls before this moment and becomes 2024, Jul
// 25 would lie in the future and becomes 2023.
constexpr std::int64_t kNow = 1718452800; // 2024-06-15 12:00 UTC

// The wall-clock time as seconds, by the C library's own reckoning.
std::int64_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // tm counts years from 1900 and months from 0, hence the two subtractions below. The braces
    // zero the other fields.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm takes the fields as UTC, so the time zone of the test machine does not enter into the
    // expected values.
    return static_cast<std::int64_t>(timegm(&tm));
}

// The expected result for one line. An unset size or modified is itself an expectation: the reader
// must leave the field unset, which is not the same as a size of 0. The check of permissions can
// be left out by keeping the "-".
struct Row {
    std::string line;
    std::string name; // "" when no format may read the line
    K kind = K::File;
    std::optional<std::uint64_t> size = {};
    std::optional<std::int64_t> modified = {};
    std::string permissions = "-"; // "-": not checked
    bool local = true;             // the time is the server's wall clock
    std::string linkTarget = {};
};

// Each row through the format's own reader and through the chain of all
// formats: the chain must pick this format (or, for a row no format reads,
// none), so formats that would take each other's lines show up here.
void runFormat(std::string_view format, FormatReader read, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // A new context for each row, so that no row can depend on one read before it.
        FormatContext context{kNow};
        ListingEntry e;
        const bool got = read(r.line, context, e);
        ListingEntry chained;
        const ListingFormat* f = readFormattedLine(r.line, context, chained);
        // For a refused line there is no entry to compare, so the row ends here once both the
        // reader and the chain have turned it down.
        if (r.name.empty()) {
            EXPECT_FALSE(got) << e.name;
            EXPECT_EQ(f, nullptr) << (f ? f->name : "");
            continue;
        }
        // A failure here returns from runFormat alone: the remaining rows of this table go
        // unchecked, while the calling test carries on.
        ASSERT_TRUE(got);
        EXPECT_EQ(e.name, r.name);
        EXPECT_EQ(e.kind, r.kind);
        EXPECT_EQ(e.size, r.size);
        EXPECT_EQ(e.modified, r.modified);
        // The flag that tells wall-clock time from UTC has a meaning only when there is a time.
        if (r.modified) {
            EXPECT_EQ(e.modifiedIsLocal, r.local);
        }
        if (r.permissions != "-") {
            EXPECT_EQ(e.permissions, r.permissions);
        }
        EXPECT_EQ(e.linkTarget, r.linkTarget);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, format);
        // Compares the whole entry, so the chain must also agree with the reader on fields a Row
        // does not check.
        EXPECT_EQ(chained, e);
    }
}

} // namespace

TEST(ListingDates, CivilTimesMonthsAndNumbers) {
    EXPECT_EQ(listing::civilTime(2024, 2, 29, 23, 59, 59), at(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(listing::civilTime(1969, 12, 31), at(1969, 12, 31));
    // civilTime gives no value for a date that does not exist, instead of rolling it over: 2023
    // has no Feb 29, April has no 31st and there is no month 13.
    EXPECT_FALSE(listing::civilTime(2023, 2, 29));
    EXPECT_FALSE(listing::civilTime(2023, 4, 31));
    EXPECT_FALSE(listing::civilTime(2023, 13, 1));
    EXPECT_EQ(listing::yearOf(at(2024, 12, 31, 23, 59)), 2024);
    // A date before 1970 has a negative count of seconds, and the division into years must still
    // come out right.
    EXPECT_EQ(listing::yearOf(at(1960, 1, 1)), 1960);
    // No year: this year unless that is more than a day ahead.
    EXPECT_EQ(listing::recentTime(6, 16, 8, 0, kNow), at(2024, 6, 16, 8, 0));
    // Measured from Jun 15 12:00, Jun 16 08:00 is 20 hours ahead and keeps 2024; Jun 17 08:00 is
    // 44 hours ahead, over the one day allowed, and falls back to 2023. The day of slack leaves
    // room for a server whose clock or time zone is ahead.
    EXPECT_EQ(listing::recentTime(6, 17, 8, 0, kNow), at(2023, 6, 17, 8, 0));
    // 2025 has no Feb 29, so the year before is taken, where the date exists.
    EXPECT_EQ(listing::recentTime(2, 29, 0, 0, at(2025, 3, 1)), at(2024, 2, 29));
    // Two-digit years turn over between 68 and 69, giving 1969 to 2068; a year already written in
    // full is returned unchanged.
    EXPECT_EQ(listing::fullYear(69), 1969);
    EXPECT_EQ(listing::fullYear(68), 2068);
    EXPECT_EQ(listing::fullYear(2009), 2009);
    struct Month {
        const char* word;
        int month;
    };
    // Names match without regard to case and with or without a closing dot, in several languages;
    // accented letters count both as UTF-8 and as Latin-1 bytes. A result of 0 means that the word
    // is not a month, which holds for a stem too short such as "Ja" and for an overlong word.
    for (const Month& m :
         {Month{"Jan", 1},   {"MAR", 3},          {"M\xc3\xa4r", 3}, {"M\xe4r", 3},
          {"M\xc3\x84R", 3}, {"Mrz", 3},          {"Okt", 10},       {"Dez.", 12},
          {"janv.", 1},      {"f\xc3\xa9vr.", 2}, {"ao\xfbt", 8},    {"juil.", 7},
          {"ene", 1},        {"ago", 8},          {"dic", 12},       {"septiembre", 9},
          {"Ja", 0},         {"Foo", 0},          {"", 0},           {"januaryyyyyyyyyyyy", 0}}) {
        EXPECT_EQ(listing::monthFromName(m.word), m.month) << m.word;
    }
    // The limit is 18 digits, not the range of the type: the 19-digit number below would fit in 64
    // bits and is still refused, so no accepted number can overflow.
    EXPECT_EQ(listing::decimal("123456789012345678"), 123456789012345678u);
    EXPECT_FALSE(listing::decimal("1234567890123456789"));
    EXPECT_FALSE(listing::decimal("12a"));
    // Comma and dot both serve as thousands separators, so "4.096" is 4096 and not about four. The
    // first group may have up to three digits and each later one needs exactly three, which rules
    // out "1,23" and "1234,567".
    EXPECT_EQ(listing::groupedDecimal("1,234,567"), 1234567u);
    EXPECT_EQ(listing::groupedDecimal("4.096"), 4096u);
    EXPECT_FALSE(listing::groupedDecimal("1,23"));
    EXPECT_FALSE(listing::groupedDecimal("1234,567"));
    int h = 0, mi = 0, s = 0;
    // 12 AM is hour 0, 12 PM stays 12, and 1 PM becomes 13. Seconds are optional.
    EXPECT_TRUE(listing::clockTime("12:05AM", h, mi, s));
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(listing::clockTime("12:05pm", h, mi, s));
    EXPECT_EQ(h, 12);
    EXPECT_TRUE(listing::clockTime("1:05PM", h, mi, s));
    EXPECT_EQ(h, 13);
    EXPECT_TRUE(listing::clockTime("23:59:58", h, mi, s));
    EXPECT_EQ(s, 58);
    // Refused are hour 24, an hour above 12 together with PM, and digits without a colon.
    EXPECT_FALSE(listing::clockTime("24:00", h, mi, s));
    EXPECT_FALSE(listing::clockTime("13:00PM", h, mi, s));
    EXPECT_FALSE(listing::clockTime("1234", h, mi, s));
}

// The facts before the tab are separated by commas, and everything after the tab is the name,
// leading blank included. The m fact counts seconds since 1970 in UTC, so these times are not
// local. A size too long to read or an empty m just leaves its field unset; a line without a tab,
// or one that names "..", is refused as a whole.
TEST(ListingFormats, Eplf) {
    runFormat(
        "EPLF", readEplfLine,
        {
            {"+i8388621.29609,m824255902,/,\tdev", "dev", K::Directory, {}, 824255902, "", false},
            {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", K::File, 10376, 839956783,
             "", false},
            {"+m825718503,r,s280,up644,\tmy notes.html", "my notes.html", K::File, 280, 825718503,
             "644", false},
            {"+r,s99999999999999999999,m,\t big", " big", K::File, {}, {}},
            {"+i1,r,s3 no tab", ""},
            {"+/,\t..", ""},
        });
}

// Unix lines whose date, size or columns differ from the usual ls layout. Sizes with a unit count
// in powers of 1024 and drop the fraction: 1.5K is 1536, and 3,4M is 3.4 times 1,048,576, or
// 3565158. A time with a zone is turned into UTC, so 12:34:56 +0200 becomes 10:34:56 and is no
// longer local.
TEST(ListingFormats, UnixVariants) {
    // The reader must see where the date ends and the name begins. After a full date or a time, a
    // number belongs to the name, as in "2010 plan.txt", "2010" and "12 Monkeys.avi". A link is
    // split at the arrow into name and target. Non-ASCII names keep the bytes they came with.
    // Refused are the total line, a line that stops after its date, and Feb 30.
    runFormat("Unix", readUnixVariantLine,
              {
                  {"-rw-r--r--  1 user group   1234 2009-07-25 12:34 report.pdf", "report.pdf",
                   K::File, 1234, at(2009, 7, 25, 12, 34), "rw-r--r--"},
                  {"drwxr-xr-x  2 user group   4096 12.6.2010 archive", "archive", K::Directory,
                   4096, at(2010, 6, 12)},
                  {"-rw-r--r-- 1 user group 1234 2009-07-25 12:34:56.000000000 +0200 iso.txt",
                   "iso.txt", K::File, 1234, at(2009, 7, 25, 10, 34, 56), "-", false},
                  // German, French, Spanish month names; UTF-8 and Latin-1
                  {"-rw-r--r--  1 user group  52301 25. Jul 12:34 Bericht.txt", "Bericht.txt",
                   K::File, 52301, at(2023, 7, 25, 12, 34)},
                  {"-rw-r--r--  1 user group  52301 3. M\xc3\xa4r 2009 M\xc3\xa4rz.txt",
                   "M\xc3\xa4rz.txt", K::File, 52301, at(2009, 3, 3)},
                  {"-rw-r--r--  1 user group    880 25 juil.  2009 fichier.txt", "fichier.txt",
                   K::File, 880, at(2009, 7, 25)},
                  {"-rw-r--r--  1 user group    100 f\xe9vr. 3 10:00 latin1.txt", "latin1.txt",
                   K::File, 100, at(2024, 2, 3, 10, 0)},
                  {"-rw-r--r-- 1 user group 12 ene 10  2009 datos.csv", "datos.csv", K::File, 12,
                   at(2009, 1, 10)},
                  // Japanese months in UTF-8, Shift_JIS and EUC-JP (with the year first)
                  {"-rw-r--r-- 1 user group 1234  7\xe6\x9c\x88 25 12:34 memo.txt", "memo.txt",
                   K::File, 1234, at(2023, 7, 25, 12, 34)},
                  {"-rw-r--r-- 1 user group 1234 12\x8c\x8e  1  2009 \x83\x81\x83\x82.txt",
                   "\x83\x81\x83\x82.txt", K::File, 1234, at(2009, 12, 1)},
                  {"-rw-r--r-- 1 user group 1234 2009\xc7\xaf 7\xb7\xee 25\xc6\xfc euc.txt",
                   "euc.txt", K::File, 1234, at(2009, 7, 25)},
                  // sizes with units, numeric modes, fewer columns
                  {"-rw-r--r-- 1 user group 1.5K Jul 25  2009 small.txt", "small.txt", K::File,
                   1536, at(2009, 7, 25)},
                  {"-rw-r--r-- 1 user group 3,4M Jul 25  2009 mid.bin", "mid.bin", K::File, 3565158,
                   at(2009, 7, 25)},
                  {"0644 1 user group 1234 Jul 25  2009 mode.txt", "mode.txt", K::File, 1234,
                   at(2009, 7, 25), "0644"},
                  {"40755 2 user group 4096 Jul 25  2009 modedir", "modedir", K::Directory, 4096,
                   at(2009, 7, 25), "40755"},
                  {"-rw-r--r-- 1 user 1234 2009-07-25 12:34 nogroup.txt", "nogroup.txt", K::File,
                   1234, at(2009, 7, 25, 12, 34)},
                  {"-rw-r--r-- user 1234 2009-07-25 12:34 nocount.txt", "nocount.txt", K::File,
                   1234, at(2009, 7, 25, 12, 34)},
                  // names that start with a digit or a year
                  {"-rw-r--r-- 1 user group 1234 2009-07-25 12:34 2010 plan.txt", "2010 plan.txt",
                   K::File, 1234, at(2009, 7, 25, 12, 34)},
                  {"-rw-r--r-- 1 user group 1234 2009-07-25 2010", "2010", K::File, 1234,
                   at(2009, 7, 25)},
                  {"-rw-r--r-- 1 u g 1234 Jul 25 12:34 12 Monkeys.avi", "12 Monkeys.avi", K::File,
                   1234, at(2023, 7, 25, 12, 34)},
                  {"lrwxrwxrwx 1 user group 11 2009-07-25 12:34 latest -> 2009/report", "latest",
                   K::Link, 11, at(2009, 7, 25, 12, 34), "rwxrwxrwx", true, "2009/report"},
                  {"total 24", ""},
                  {"-rw-r--r-- 1 user group 1234 2009-07-25", ""},
                  {"-rw-r--r-- 1 user group 1234 Feb 30  2009 bad date", ""},
              });
}

TEST(ListingFormats, DosAndOs2) {
    // The separator tells the order of the date: dashes or slashes put the month first, dots the
    // day, and four leading digits the year. AM or PM may touch the time or stand apart. A
    // directory has <DIR> in place of a size, so its size stays unset. A wrongly grouped number
    // such as 1,23 makes the whole line unreadable rather than giving a wrong size.
    runFormat("DOS", readDosLine,
              {
                  {"07-25-2009  10:32AM       <DIR>          aspnet client",
                   "aspnet client",
                   K::Directory,
                   {},
                   at(2009, 7, 25, 10, 32)},
                  {"07-25-2009  10:32PM            1,234,567 setup.exe", "setup.exe", K::File,
                   1234567, at(2009, 7, 25, 22, 32)},
                  {"2009-07-25  10:32                     12 iso.txt", "iso.txt", K::File, 12,
                   at(2009, 7, 25, 10, 32)},
                  {"07/25/2009  10:32 AM    <DIR>          Program Files",
                   "Program Files",
                   K::Directory,
                   {},
                   at(2009, 7, 25, 10, 32)},
                  {"25.07.2009  22:15              4.096 punkt.txt", "punkt.txt", K::File, 4096,
                   at(2009, 7, 25, 22, 15)},
                  {"07-25-2009  10:32AM            1,23 bad.txt", ""},
              });
    // The size comes before the attributes and the date here. The 0 shown for a directory is not
    // taken as its size. 07-25-09 and 04-06-97 are month first, with the century added as 2009 and
    // 1997, and month 13 turns the line away.
    runFormat("OS/2", readOs2Line,
              {
                  {"           0           DIR   07-25-09   10:32  subdir",
                   "subdir",
                   K::Directory,
                   {},
                   at(2009, 7, 25, 10, 32)},
                  {"        1234  A          07-25-2009   10:32  file.txt", "file.txt", K::File,
                   1234, at(2009, 7, 25, 10, 32)},
                  {"       73098  RA         04-06-97   15:01  name with blanks.txt",
                   "name with blanks.txt", K::File, 73098, at(1997, 4, 6, 15, 1)},
                  {"           0           DIR   13-25-09   10:32  baddate", ""},
              });
}

TEST(ListingFormats, As400) {
    // The word with the star decides the kind: *DIR and *FILE are directories, as a *FILE holds
    // members, while *STMF and *MEM are files. A closing slash is taken off the name. A member
    // line has neither size nor date, and both stay unset, but a line with a date and no time is
    // refused.
    runFormat("AS/400", readAs400Line,
              {
                  {"QSYS            18432 04/15/03 16:05:50 *DIR       QOpenSys/", "QOpenSys",
                   K::Directory, 18432, at(2003, 4, 15, 16, 5, 50)},
                  {"USER1           77824 25.07.09 10:32:17 *FILE      MYLIB/MYFILE.FILE",
                   "MYLIB/MYFILE.FILE", K::Directory, 77824, at(2009, 7, 25, 10, 32, 17)},
                  {"USER1            4096 07/25/09 10:32:17 *STMF      annual report.txt",
                   "annual report.txt", K::File, 4096, at(2009, 7, 25, 10, 32, 17)},
                  {"USER1                                   *MEM       MYLIB/MYFILE.FILE/MBR1.MBR",
                   "MYLIB/MYFILE.FILE/MBR1.MBR", K::File},
                  {"USER1 4096 07/25/09 *STMF x", ""},
              });
}

TEST(ListingFormats, MvsDataSetsAndMembers) {
    // The organisation column decides the kind: PO and PO-E data sets hold members and become
    // directories, PS is a file. The space columns are not byte counts, so the size stays unset.
    // Migrated data sets and those on tape have a name and nothing more. The column heading must
    // not turn up as a data set.
    runFormat("MVS data sets", readMvsDataSetLine,
              {
                  {"WYOSPT 3420   2003/05/21  1  200  FB      80  8053  PS  CI.DATA",
                   "CI.DATA",
                   K::File,
                   {},
                   at(2003, 5, 21)},
                  {"WYOSPT 3390   2009/07/25  1   15  U        0 27998  PO  USER.LOADLIB",
                   "USER.LOADLIB",
                   K::Directory,
                   {},
                   at(2009, 7, 25)},
                  {"VOL123 3390   2009/07/25  1   45  FB      80 27920  PO-E  USER.PDSE",
                   "USER.PDSE",
                   K::Directory,
                   {},
                   at(2009, 7, 25)},
                  {"Migrated                                                USER.OLD.DATA",
                   "USER.OLD.DATA", K::File},
                  {"ARCIVE Not Direct Access Device                         USER.TAPE.DATA",
                   "USER.TAPE.DATA", K::File},
                  {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", ""},
              });
    // Two kinds of member lines. With statistics, the second date and its time, the last change,
    // are used, and the record counts are not taken as a size. For load modules the size is
    // hexadecimal: 0001A0 is 256 + 160 = 416. A bare name is enough for a member, but it must be
    // in capitals, or any single word would pass.
    runFormat(
        "MVS members", readMvsMemberLine,
        {
            {"MEMBER1   01.01 2009/07/25 2009/07/26 14:22    10    10     0 USER1",
             "MEMBER1",
             K::File,
             {},
             at(2009, 7, 26, 14, 22)},
            {"IEFBR14   000002   00000F          00 FO             RN RU            24    24",
             "IEFBR14", K::File, 2},
            {"ASMPGM    0001A0   000012 IEFBR14  00 FO             RN RU            31    ANY",
             "ASMPGM", K::File, 416},
            {"NOSTATS", "NOSTATS", K::File},
            {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id", ""},
            {" Name      Size     TTR   Alias-of AC --------- Attributes --------- Amode", ""},
            {"lowercase", ""},
        });
}

TEST(ListingFormats, ZvmTandemVxWorksOs9) {
    // Name and type are joined with a dot. Fixed-length files (F) have records times record length
    // as their size, 123 times 80 = 9840; with variable records (V) the length is just an upper
    // limit, so the size stays unset. Dashes in the columns mark a directory; the word DIR alone
    // does not, since it can also be a file's type.
    runFormat(
        "z/VM", readZvmLine,
        {
            {"PROFILE  EXEC     V         80         23          1 2009-07-25 10:32:17 TCP191",
             "PROFILE.EXEC",
             K::File,
             {},
             at(2009, 7, 25, 10, 32, 17)},
            {"README   TXT      F         80        123          3 07/24/09 09:15:00 TCP191",
             "README.TXT", K::File, 9840, at(2009, 7, 24, 9, 15)},
            {"DATA     FILE     A1 F        100          5          1 2009-07-25 10:32:17",
             "DATA.FILE", K::File, 500, at(2009, 7, 25, 10, 32, 17)},
            {"SUBDIR   DIR      -          -          -          - 2009-07-25 10:32:17 -",
             "SUBDIR",
             K::Directory,
             {},
             at(2009, 7, 25, 10, 32, 17)},
            // a file whose file type is DIR stays a file
            {"OLDLIST  DIR      V         72          4          1 2009-07-25 10:32:17 TCP191",
             "OLDLIST.DIR",
             K::File,
             {},
             at(2009, 7, 25, 10, 32, 17)},
        });
    // The permissions are kept as the server writes them, quotes included, and come out empty when
    // the column is missing. The heading has to be refused although its words fill the same
    // columns.
    runFormat("Tandem", readTandemLine,
              {
                  {"File         Code             EOF  Last Modification    Owner  RWEP", ""},
                  {"MYFILE         101          1234  25-Jul-09 10:32:17  255,255 NNNN", "MYFILE",
                   K::File, 1234, at(2009, 7, 25, 10, 32, 17), "NNNN"},
                  {"ALARMS           0         20480  16-Jan-03 08:13:02   1,1    \"oooo\"",
                   "ALARMS", K::File, 20480, at(2003, 1, 16, 8, 13, 2), "\"oooo\""},
                  {"EMPTY          101             0  01-Jan-2000 00:00:00 8,1", "EMPTY", K::File,
                   0, at(2000, 1, 1), ""},
              });
    // The directory mark follows the name here and has to be cut off it, while a blank inside a
    // name stays. The 512 in front of a directory is not passed on as its size.
    runFormat("VxWorks", readVxWorksLine,
              {
                  {"  size          date       time       name", ""},
                  {"--------       ------     ------     --------", ""},
                  {"        512    JUL-25-2009  10:32:17   subdir          <DIR>",
                   "subdir",
                   K::Directory,
                   {},
                   at(2009, 7, 25, 10, 32, 17)},
                  {"      12345    JUL-25-2009  10:32:17   file.txt", "file.txt", K::File, 12345,
                   at(2009, 7, 25, 10, 32, 17)},
                  {"          0    JAN-01-1980  00:00:00   my file.txt", "my file.txt", K::File, 0,
                   at(1980, 1, 1)},
              });
    // The byte count is hexadecimal: 4D2 is 1024 + 208 + 2 = 1234, and 1000 is 4096. Dates put the
    // year first and times have no colon, so 09/07/25 1032 is Jul 25 2009, 10:32. A leading d
    // marks a directory and is left out of the permissions.
    runFormat("OS-9", readOs9Line,
              {
                  {" Owner    Last modified  Attributes Sector Bytecount Name", ""},
                  {" -------  -------------  ---------- ------ --------- ----", ""},
                  {"  0.0     09/07/25 1032  d-ewrewr     4A0       700 CMDS", "CMDS", K::Directory,
                   0x700, at(2009, 7, 25, 10, 32), "-ewrewr"},
                  {"  1.12    09/07/25 1033  ------wr   1B3F2       4D2 startup", "startup",
                   K::File, 1234, at(2009, 7, 25, 10, 33)},
                  {"  0.0     98/12/31 2359  -s----wr      12      1000 my prog", "my prog",
                   K::File, 4096, at(1998, 12, 31, 23, 59)},
              });
}

TEST(ListingFormats, Vms) {
    // Sizes are in blocks of 512 bytes, and the first number, the blocks used, counts: 2/3 gives
    // 1024. It is therefore the size rounded up to whole blocks. Files keep their version number
    // in the name, while a directory loses .DIR;1 and has no size. Hundredths of a second are
    // dropped. A line that begins with the sizes has no name and is refused, as is the closing
    // total.
    runFormat(
        "VMS", readVmsLine,
        {
            {"README.TXT;3        2/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)",
             "README.TXT;3", K::File, 1024, at(2024, 1, 10, 12, 34, 56), "(RWED,RWED,RE,)"},
            {"SUB.DIR;1           1/3  10-JAN-2024 12:34:56.78  [GROUP,OWNER]  (RWE,RWE,RE,E)",
             "SUB",
             K::Directory,
             {},
             at(2024, 1, 10, 12, 34, 56)},
            {"CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   "
             "(RWED,RWED,,)",
             "CII-MANUAL.TEX;1", K::File, 213 * 512, at(1996, 1, 29, 3, 33, 12)},
            {"                    2/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)", ""},
            {"Total of 3 files, 216/222 blocks.", ""},
        });
}

TEST(ListingFormats, NetWareVShellWfftpConnectEnterprise) {
    // The first character tells directory from file, and the rights with their brackets become the
    // permissions. The columns are not fixed: the third line has single blanks between its fields.
    // Directories keep the size shown, here 512.
    runFormat("NetWare", readNetWareLine,
              {
                  {"d [RWCEAFMS] Supervisor                      512 Jul 25 10:32 SYSTEM", "SYSTEM",
                   K::Directory, 512, at(2023, 7, 25, 10, 32), "[RWCEAFMS]"},
                  {"- [RWCEAFMS] jdoe                        12345 Jan 10  2009 report.doc",
                   "report.doc", K::File, 12345, at(2009, 1, 10)},
                  {"- [R----F--] jdoe 700 Mar  5 08:00 name with blanks.txt",
                   "name with blanks.txt", K::File, 700, at(2024, 3, 5, 8, 0), "[R----F--]"},
              });
    // There is no type column, so a slash at the end of the name is the one sign of a directory;
    // it is removed from the name, and the size is kept.
    runFormat("VShell", readVShellLine,
              {
                  {"   206876  Apr 04, 2000 21:06 VShell", "VShell", K::File, 206876,
                   at(2000, 4, 4, 21, 6)},
                  {"        0  Sep 14, 2001 03:04 vshell2/", "vshell2", K::Directory, 0,
                   at(2001, 9, 14, 3, 4)},
                  {"     1234  Dec 31, 1999 23:59 Program Files/", "Program Files", K::Directory,
                   1234, at(1999, 12, 31, 23, 59)},
              });
    // The weekday must be a short form with its dot. That narrow rule keeps the reader from taking
    // other lines with a name, a size and a date, so "Friday" is refused.
    runFormat("WFFTP", readWfftpLine,
              {
                  {"nortel.wfftp 1014196 06/03/04 Thur. 10:20:03", "nortel.wfftp", K::File, 1014196,
                   at(2004, 6, 3, 10, 20, 3)},
                  {"config 1234 12/31/99 Fri. 23:59:59", "config", K::File, 1234,
                   at(1999, 12, 31, 23, 59, 59)},
                  {"bcc.log 0 01/01/00 Sat. 00:00:00", "bcc.log", K::File, 0, at(2000, 1, 1)},
                  {"config 1234 12/31/99 Friday 23:59:59", ""},
              });
    // The flags run straight into the protocol name, and the permissions take just the ten
    // characters before FTP. Of the two numbers ahead of the date the first is the size; a batch
    // name may contain blanks.
    runFormat("Connect:Enterprise", readConnectEnterpriseLine,
              {
                  {"-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST", "QUADTEST",
                   K::File, 18128, at(2023, 8, 12, 13, 56), "-C--E-----"},
                  {"-C--E-----FTP A QUA1I1      18128       41 Aug 12 13:56 QUADTEST2", "QUADTEST2",
                   K::File, 18128, at(2023, 8, 12, 13, 56)},
                  {"-CR-E-----FTP A MBX001          0        7 Jan  2  2009 EMPTY BATCH",
                   "EMPTY BATCH", K::File, 0, at(2009, 1, 2)},
              });
}

namespace {

// One line of each format, and the lines the existing rules' tests use.
const std::vector<std::string> kCorpus = {
    "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF",
    "-rw-r--r--  1 user group   1234 2009-07-25 12:34 report.pdf",
    "-rw-r--r--  1 user group   1234 2009-07-25 12:34 my report.pdf",
    "drwxr-xr-x  2 user group   4096 12.6.2010 archive",
    "-rw-r--r-- 1 user group 1.5K Jul 25  2009 small.txt",
    "lrwxrwxrwx 1 user group 11 2009-07-25 12:34 latest -> 2009/report",
    "d [RWCEAFMS] Supervisor                      512 Jul 25 10:32 SYSTEM",
    "-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST",
    "   206876  Apr 04, 2000 21:06 VShell",
    "nortel.wfftp 1014196 06/03/04 Thur. 10:20:03",
    "07-25-2009  10:32PM            1,234,567 setup.exe",
    "2009-07-25  10:32                     12 iso.txt",
    "           0           DIR   07-25-09   10:32  subdir",
    "QSYS            18432 04/15/03 16:05:50 *DIR       QOpenSys/",
    "USER1                                   *MEM       MYLIB/MYFILE.FILE/MBR1.MBR",
    "WYOSPT 3390   2009/07/25  1   15  U        0 27998  PO  USER.LOADLIB",
    "VOL123 3390   2009/07/25  1   45  FB      80 27920  PO-E  USER.PDSE",
    "Migrated                                                USER.OLD.DATA",
    "MEMBER1   01.01 2009/07/25 2009/07/26 14:22    10    10     0 USER1",
    "IEFBR14   000002   00000F          00 FO             RN RU            24    24",
    "PROFILE  EXEC     V         80         23          1 2009-07-25 10:32:17 TCP191",
    "MYFILE         101          1234  25-Jul-09 10:32:17  255,255 NNNN",
    "      12345    JUL-25-2009  10:32:17   file.txt",
    "  0.0     09/07/25 1032  d-ewrewr     4A0       700 CMDS",
    "drwxr-xr-x    2 1000     1000         4096 Jan 10 12:34 pub",
    "-rw-r--r--    1 1000     1000         1234 Jan 10 12:34 my notes.txt",
    "01-10-24  12:34PM       <DIR>          my dir",
    "README.TXT;3        2/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)",
    "total 24",
};

// Parses text as a listing from a server of the given type, with "now" fixed. automatic says that
// the type came from detection; false stands for a type the user set, which switches the further
// formats off.
ParsedListing parse(HostType type, std::string_view line, bool automatic, bool longDir = false) {
    ListingParseOptions options{longDir, false};
    options.now = kNow;
    options.automaticType = automatic;
    return parseRemoteListing(type, options, "", "", line);
}

} // namespace

// One listing with the expected result, each list in the order of the lines. fileSizes runs
// parallel to files, with links counted among the files; directories have no sizes here.
struct WholeListing {
    const char* what;
    HostType type; // as detected
    std::vector<std::string> lines;
    std::vector<std::string> directories;
    std::vector<std::string> files;
    std::vector<std::optional<std::uint64_t>> fileSizes;
};

// With the type left to detection every line goes to the reader that
// explains all of it, whatever the detected kind's rule would make of it;
// names keep their blanks where the layout says they are the name's.
TEST(ListingFormats, EachLineGoesToTheReaderThatExplainsIt) {
    // Some expectations rest on a single blank. One blank separates the date from the name, so a
    // second one belongs to it, as in " lead blank", and blanks at the end stay as well. For
    // MegaPhone.sit the size is the third number, 1392298, the sum of the two before it. Unset
    // sizes and a true 0, as for EMPTY BATCH, must stay distinct.
    const std::vector<WholeListing> cases = {
        {"Unix lines of many shapes under a Unix SYST",
         host::Unix,
         {"total 24", "-rw-r--r--  1 user group   1234 2009-07-25 12:34 my report.pdf",
          "-rw-r--r-- 1 user group 1.5K Jul 25  2009 small file.txt",
          "0644 1 user group 1234 Jul 25  2009 mode file.txt",
          "-rw-r--r--  1 user group  52301 25. Jul 12:34 Bericht 2.txt",
          "lrwxrwxrwx 1 user group 11 2009-07-25 12:34 latest link -> 2009/report",
          "drwxr-xr-x    2 1000     1000         4096 Jan 10 12:34 pub dir",
          "-rw-r--r--    1 1000     1000         1234 Jan 10 12:34 trailing  ",
          "-rw-r--r--   1 root     system      2048 Jul 11 2002  aix name",
          "-rw-r--r--    1 1000     1000         1234 Jun 01  2023  lead blank",
          "type=file;size=99;modify=20240110123456; fact name ",
          "type=dir;modify=20240110123456; fact dir"},
         {"pub dir", "fact dir"},
         {"my report.pdf", "small file.txt", "mode file.txt", "Bericht 2.txt", "latest link",
          "trailing  ", "aix name", " lead blank", "fact name "},
         {1234, 1536, 1234, 52301, 11, 1234, 2048, 1234, 99}},
        {"PC and other servers under a SYST that names no kind",
         host::AutomaticDetect,
         {"07-25-2009  10:32PM            1,234,567 setup file.exe",
          "07/25/2009  10:32 AM    <DIR>          Program Files",
          "        1234  A          07-25-2009   10:32  os2 file.txt",
          "d [RWCEAFMS] Supervisor                      512 Jul 25 10:32 SYSTEM",
          "   206876  Apr 04, 2000 21:06 VShell",
          "-C--E-----FTP A MBX001          0        7 Jan  2  2009 EMPTY BATCH",
          "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF"},
         {"Program Files", "SYSTEM"},
         {"setup file.exe", "os2 file.txt", "VShell", "EMPTY BATCH", "RFCEPLF"},
         {1234567, 1234, 206876, 0, 10376}},
        {"Unix-style lines from a Windows server",
         host::MicrosoftNt,
         {"-rw-r--r--  1 owner group   1234 Jul 25  2009 unix style.txt",
          "07-25-2009  10:32PM                  12 dos style.txt"},
         {},
         {"unix style.txt", "dos style.txt"},
         {1234, 12}},
        {"column formats named by their fields under a SYST that names no kind",
         host::AutomaticDetect,
         {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
          "WYOSPT 3420   2003/05/21  1  200  FB      80  8053  PS  CI.DATA",
          "WYOSPT 3390   2009/07/25  1   15  U        0 27998  PO  USER.LOADLIB",
          "Migrated                                                USER.OLD.DATA",
          "ASMPGM    0001A0   000012 IEFBR14  00 FO             RN RU            31    ANY",
          "MEMBER1   01.01 2009/07/25 2009/07/26 14:22    10    10     0 USER1",
          "MYFILE         101          1234  25-Jul-09 10:32:17  255,255 NNNN",
          "-------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit"},
         {"USER.LOADLIB"},
         {"CI.DATA", "USER.OLD.DATA", "ASMPGM", "MEMBER1", "MYFILE", "MegaPhone.sit"},
         {std::nullopt, std::nullopt, 416, std::nullopt, 1234, 1392298}},
        {"a VMS server's lines with a data set line among them",
         host::VmsMultiNet,
         {"README.TXT;3        2/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)",
          "SUBDIR.DIR;1        1/3  10-JAN-2024 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)"},
         {"SUBDIR"},
         {"README.TXT;3"},
         {1024}},
    };
    for (const WholeListing& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (const std::string& l : c.lines) {
            text += l + "\r\n";
        }
        // All lines go through one call, so a format found for one line must not bind the lines
        // after it.
        const ParsedListing got = parse(c.type, text, true);
        EXPECT_EQ(got.directories, c.directories);
        EXPECT_EQ(got.files, c.files);
        std::vector<std::optional<std::uint64_t>> sizes;
        for (const ListingEntry& e : got.fileDetails) {
            sizes.push_back(e.size);
        }
        EXPECT_EQ(sizes, c.fileSizes);
    }
}

// Lines no reader should take whole: a name of blanks only lists nothing,
// a 64 KiB line and a listing of ten formats at once read in one pass.
TEST(ListingFormats, BadLinesUnderDetection) {
    EXPECT_TRUE(parse(host::Unix, "-rw-r--r-- 1 u g 5 Jan 10 12:34    ", true).files.empty());
    EXPECT_TRUE(parse(host::Unix, "type=file;size=1;    ", true).files.empty());
    // The part before the name is 32 characters long. The line is cut at kMaxListingLine, so the
    // name that remains has that length less 32, and the entry is kept rather than dropped.
    std::string huge = "-rw-r--r-- 1 u g 5 Jan 10 12:34 " + std::string(64 * 1024, 'n');
    const ParsedListing big = parse(host::AutomaticDetect, huge, true);
    ASSERT_EQ(big.files.size(), 1u);
    EXPECT_EQ(big.files[0].size(), kMaxListingLine - 32);
    std::string mixed;
    for (const std::string& line : kCorpus) {
        mixed += line + "\n";
    }
    const ParsedListing all = parse(host::AutomaticDetect, mixed, true);
    // A lower bound for the 29 corpus lines, not an exact count, so a new corpus line does not
    // disturb it. What matters is that no file name comes out empty or blank.
    EXPECT_GE(all.files.size() + all.directories.size(), 20u);
    for (const std::string& name : all.files) {
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos);
    }
}

// A hand-set host type reads every line by its own rule, as it always has.
TEST(ListingFormats, HandSetTypesKeepTheirRule) {
    // The rule for a hand-set Unix type takes the last word as the name, so "my report.pdf"
    // becomes "report.pdf", and it leaves the size unset for a line with an ISO date. Indexes 1
    // and 2 are fixed places in kCorpus, so new lines must go in behind them.
    EXPECT_EQ(parse(host::Unix, kCorpus[2], false).files, std::vector<std::string>{"report.pdf"});
    EXPECT_FALSE(parse(host::Unix, kCorpus[1], false).fileDetails[0].size);
    // The automatic type with automaticType off also stays with the older rule: the flag, not the
    // type, opens the further formats.
    EXPECT_EQ(parse(host::AutomaticDetect, kCorpus[2], false).files,
              std::vector<std::string>{"report.pdf"});
    for (HostType type = host::Chameleon; type <= host::Last; ++type) {
        for (const std::string& line : kCorpus) {
            // Nothing of a further format is ever taken in.
            SCOPED_TRACE(std::to_string(type) + ": " + line);
            for (const std::string& name : parse(type, line, false).files) {
                EXPECT_NE(name, "fact name");
            }
        }
    }
    // The same line gives nothing under a type set by hand and one file under detection, which
    // pins the difference to the flag alone.
    const std::string facts = "type=file;size=99;modify=20240110123456; fact name";
    EXPECT_TRUE(parse(host::Unix, facts, false).files.empty());
    EXPECT_EQ(parse(host::Unix, facts, true).files, std::vector<std::string>{"fact name"});
}

TEST(ListingFormats, MixedListingWithInformation) {
    std::string text;
    for (const char* l : {"total 3", "  size          date       time       name",
                          "      12345    JUL-25-2009  10:32:17   file.txt",
                          "        512    JUL-25-2009  10:32:17   subdir          <DIR>",
                          "+i8388621.29609,m824255902,/,\tdev",
                          "MYFILE         101          1234  25-Jul-09 10:32:17  255,255 NNNN",
                          "-rw-r--r--    1 1000     1000         1234 Jan 10 12:34 readme"}) {
        text += l;
        text += "\r\n";
    }
    // The first option asks for names with their details, so the files below are compared with the
    // output of makeFileEntry and not with bare names.
    ListingParseOptions options{true, false};
    options.now = kNow;
    options.automaticType = true;
    const ParsedListing got = parseRemoteListing(host::Unix, options, "/", "", text);
    EXPECT_EQ(got.directories, (std::vector<std::string>{"subdir", "dev"}));
    // For the further formats the detail text is the line without its name, with runs of blanks
    // reduced to one. The plain Unix line keeps its older form: date first, and the time without
    // its colon, so time and size both read 1234 here.
    EXPECT_EQ(got.files,
              (std::vector<std::string>{
                  makeFileEntry("file.txt", "12345 JUL-25-2009 10:32:17", true),
                  makeFileEntry("MYFILE", "101 1234 25-Jul-09 10:32:17 255,255 NNNN", true),
                  makeFileEntry("readme", "Jan 10 1234 1234", true)}));
    // Index 1 is "dev", whose m fact must reach the details unchanged; the details run parallel to
    // the directory names.
    ASSERT_EQ(got.directoryDetails.size(), 2u);
    EXPECT_EQ(got.directoryDetails[1].modified, 824255902);
    // The same text and options with just this flag changed: the Unix rule then finds readme
    // alone, and the lines of other formats give neither files nor directories.
    options.automaticType = false;
    const ParsedListing today = parseRemoteListing(host::Unix, options, "/", "", text);
    EXPECT_TRUE(today.directories.empty());
    EXPECT_EQ(today.files,
              (std::vector<std::string>{makeFileEntry("readme", "Jan 10 1234 1234", true)}));
}
