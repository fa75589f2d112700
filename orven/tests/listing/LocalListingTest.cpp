/*
 * Checks directory listings from two sources: a real folder on disk and a parsed MLSD reply. The
 * fixture builds a small temporary tree with fixed sizes and local modification times, so that
 * listing lines can be compared character by character. The local tests read that tree as name
 * lists, as a text report and as a report written to a file. The last test feeds fact lines
 * through the parser and expects the same report layout.
 */
#include "listing/LocalListing.h"
#include "listing/MlsdParser.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace orven;

namespace {

class LocalListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/olisting-local-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array.
        dir = ::mkdtemp(tmpl);
        file("README.TXT", 1234);
        file("notes", 5);
        file("my file.c", 0);
        std::filesystem::create_directory(dir + "/Sub");
        // A known local time: 2024-03-05 14:07 and 2024-03-05 00:09.
        stamp("README.TXT", 2024, 3, 5, 14, 7);
        stamp("notes", 2024, 3, 5, 0, 9);
        stamp("my file.c", 2023, 12, 31, 9, 30);
        stamp("Sub", 2024, 1, 2, 12, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void file(const std::string& name, std::size_t size) {
        // The temporary stream closes at the end of this statement, so the data is written before
        // stamp() sets the time.
        std::ofstream(dir + "/" + name) << std::string(size, 'x');
    }
    void stamp(const std::string& name, int y, int mo, int d, int h, int mi) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        // -1 lets mktime work out whether daylight saving applies on that date.
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        utimbuf times{t, t};
        ::utime((dir + "/" + name).c_str(), &times);
    }
    std::string dir;
};

} // namespace

TEST(LocalMask, DosWildcards) {
    // "*.*" matches even a name without a dot, and case is ignored.
    EXPECT_TRUE(maskMatches("*.*", "noext"));
    EXPECT_TRUE(maskMatches("", "x"));
    EXPECT_TRUE(maskMatches("*.txt", "README.TXT"));
    EXPECT_FALSE(maskMatches("*.txt", "readme.c"));
    EXPECT_TRUE(maskMatches("r?adme.*", "readme.c"));
    EXPECT_FALSE(maskMatches("a*b", "ac"));
    EXPECT_TRUE(maskMatches("a*b*c", "axxbyyc"));
}

TEST_F(LocalListingTest, EntriesPlainAndLongDir) {
    LocalLists l = readLocalDirectory(dir, "*.*", false);
    EXPECT_EQ(l.directory, dir);
    // ".." is listed although the mask is "*.*", and uppercase names sort before lowercase ones.
    EXPECT_EQ(l.directories, (std::vector<std::string>{"..", "Sub"}));
    // Names as the file system has them: "readme.txt" would not open here.
    EXPECT_EQ(l.files, (std::vector<std::string>{"README.TXT", "my file.c", "notes"}));

    l = readLocalDirectory(dir, "*.txt", true);
    EXPECT_EQ(l.files, (std::vector<std::string>{"README.TXT  \t| 240305 1407     1234"}));
    l = readLocalDirectory(dir, "n*", true);
    EXPECT_EQ(l.files, (std::vector<std::string>{"notes       \t| 240305 0009        5"}));
}

TEST_F(LocalListingTest, DirectoryReportLineByLine) {
    std::istringstream report(localDirectoryReport(dir, "*.*"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) {
        lines.push_back(line);
    }
    // Heading, blank line, two directories and three files; stopping here on a mismatch keeps the
    // indexing below in range.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " Directory of " + dir);
    EXPECT_EQ(lines[1], "");
    // The time of ".." belongs to the parent folder, which the fixture doesn't set, so the
    // comparison ends before the date column.
    EXPECT_EQ(lines[2].substr(0, 32), "..                   <DIR>      ");
    EXPECT_EQ(lines[3], "Sub                  <DIR>      01-02-24  12:00p");
    EXPECT_EQ(lines[4], "readme.txt                 1234 03-05-24   2:07p");
    EXPECT_EQ(lines[5], "my file.c                     0 12-31-23   9:30a");
    // The hour after midnight prints as 0, while noon above prints as 12 and 14:07 as 2:07p.
    EXPECT_EQ(lines[6], "notes                         5 03-05-24   0:09a");

    const std::string path = writeLocalDirectoryInfo(dir, "*.*");
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("DSP"), std::string::npos);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              localDirectoryReport(dir, "*.*"));
    // TearDown removes only the fixture's folder, so the report file is deleted here.
    std::remove(path.c_str());
}

// A machine listing's report is the same form, never its fact lines.
TEST(MachineListingReport, DirectoriesThenFilesWithSizeAndTime) {
    const std::vector<ListingEntry> entries =
        parseMlsdListing("type=file;size=1234;modify=20240305140700; readme.txt\r\n"
                         "type=dir;modify=20240102120000; Sub\r\n"
                         "type=file;size=7; No Time\r\n");
    std::istringstream report(machineListingReport("/pub", entries));
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) {
        lines.push_back(line);
    }
    // Heading, blank line, then Sub ahead of the files although it arrived second; the files keep
    // their arrival order.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " Directory of /pub");
    EXPECT_EQ(lines[2].substr(0, 32), "Sub                  <DIR>      ");
    EXPECT_EQ(lines[3].substr(0, 31), "readme.txt                 1234");
    EXPECT_EQ(lines[4].substr(0, 31), "No Time                       7");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("type="), std::string::npos) << line;
    }
    // The time is the local one, in the report's "MM-DD-YY  h:mmc" form.
    std::tm tm{};
    // MLSD times are UTC, so the expected date goes through localtime_r: at UTC+10 this moment is
    // 00:07 on 6 March, giving 03-06-24.
    const std::time_t t = 1709647620; // 2024-03-05 14:07 UTC
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100);
    EXPECT_EQ(lines[3].substr(32, 8), stamp);
}
