/*
 * Runs the operating-system helpers of the platform layer against the real file system,
 * environment, clock and child processes, and checks the error-number and code-page mappings
 * against fixed values. Helpers that touch the system are judged by what they leave behind, such
 * as a directory's mode or the output of a started script. Some tests change process-wide state,
 * namely environment variables, the tick count and the program starter, so the order of steps
 * inside a test matters.
 */
#include "platform/core/CodePages.h"
#include "platform/core/Locations.h"
#include "platform/core/ProgramStart.h"
#include "platform/core/SocketErrors.h"
#include "platform/core/TempFiles.h"
#include "platform/core/TickCount.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The three lookups go from most to least specific: TALMA_HOME is used as it stands,
// XDG_CONFIG_HOME gets the program name appended, and HOME gets .config and the name. Each later
// step first unsets the variable that would win over it.
TEST(Locations, SettingsHomeFollowsTheEnvironment) {
    const fs::path base = fs::temp_directory_path() / ("loc-test-" + std::to_string(::getpid()));
    // Clearing leftovers first means the directory and mode checks below see what settingsHome()
    // itself created.
    fs::remove_all(base);
    ::setenv("TALMA_HOME", (base / "t").c_str(), 1);
    EXPECT_EQ(platform::settingsHome("talma"), (base / "t").string());
    EXPECT_TRUE(fs::is_directory(base / "t"));
    struct stat st;
    ::stat((base / "t").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::unsetenv("ORVEN_HOME");
    ::setenv("XDG_CONFIG_HOME", (base / "xdg").c_str(), 1);
    EXPECT_EQ(platform::settingsHome("orven"), (base / "xdg" / "orven").string());
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (base / "home").c_str(), 1);
    EXPECT_EQ(platform::settingsHome("orven"), (base / "home" / ".config" / "orven").string());
    fs::remove_all(base);
}

TEST(Locations, ProgramDirectoryIsTheExecutables) {
    // Looking for the test binary by name tells the executable's directory apart from the working
    // directory.
    EXPECT_TRUE(fs::exists(fs::path(platform::programDirectory()) / "platform_core_tests"));
    EXPECT_EQ(platform::joinPath("/a/b", "c"), "/a/b/c");
    // An absolute second part replaces the first instead of being appended to it.
    EXPECT_EQ(platform::joinPath("/a/b/", "/abs"), "/abs");
}

TEST(TempFiles, CreatedUniqueUserOnlyAndDeletable) {
    const std::string a = platform::createTempFile("ORV");
    const std::string b = platform::createTempFile("ORV");
    ASSERT_FALSE(a.empty());
    // Both files still exist here, so the same prefix has to give two different names.
    ASSERT_NE(a, b);
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(fs::path(a).filename().string().rfind("ORV", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(platform::removeFile(a));
    EXPECT_TRUE(platform::removeFile(b));
    EXPECT_FALSE(fs::exists(a));
    // Failure is reported as an empty path.
    EXPECT_TRUE(platform::createTempFile("x", "/nonexistent-dir").empty());
}

TEST(TickCount, AdvancesAndCanBeMovedByTests) {
    const std::uint32_t t0 = platform::tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t t1 = platform::tickCount();
    // The unsigned difference is compared, not the raw values, so the check holds even if the
    // counter wraps during the sleep.
    EXPECT_GE(static_cast<std::uint32_t>(t1 - t0), 15u);
    platform::advanceTickCount(600000);
    EXPECT_GE(static_cast<std::uint32_t>(platform::tickCount() - t1), 600000u);
    // Wrapping: differences stay right across 2^32.
    platform::advanceTickCount(0xFFFFFFFFu - platform::tickCount() - 5);
    // The move above puts the counter near 0xFFFFFFFA. Ten more ticks wrap it to 4, which is below
    // the old value, yet 4 - 0xFFFFFFFA in 32 bits is still 10.
    const std::uint32_t before = platform::tickCount();
    platform::advanceTickCount(10);
    EXPECT_LT(platform::tickCount(), before);
    EXPECT_GE(static_cast<std::uint32_t>(platform::tickCount() - before), 10u);
}

TEST(ProgramStart, SplitsCommandLinesIntoWords) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::splitCommandLine("xdg-open"), V{"xdg-open"});
    // The parentheses around the braced list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(platform::splitCommandLine("  vi  -R  "), (V{"vi", "-R"}));
    EXPECT_EQ(platform::splitCommandLine("\"/opt/my editor/ed\" -n"),
              (V{"/opt/my editor/ed", "-n"}));
    // An escaped quote is an ordinary character and does not open a quoted stretch.
    EXPECT_EQ(platform::splitCommandLine("say \\\"hi\\\""), (V{"say", "\"hi\""}));
    // Empty quotes make an empty word, while blanks alone make none.
    EXPECT_EQ(platform::splitCommandLine("a \"\" b"), (V{"a", "", "b"}));
    EXPECT_TRUE(platform::splitCommandLine("   ").empty());
}

TEST(ProgramStart, AFileNameIsOneArgumentWhateverItHolds) {
    const fs::path dir = fs::temp_directory_path() / ("start-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "record.sh";
    const fs::path out = dir / "args.txt";
    // The script prints each argument in brackets on its own line, so a wrongly split name would
    // show up as extra brackets. The unnamed stream closes at the end of this statement, before
    // the script is run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \""
                          << out.string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const std::string nasty = "my file; rm -rf x \"quoted\" $(id).txt";
    std::string error;
    // Only the command string is split into words; the entries of the list are passed on whole,
    // without a shell reading them.
    ASSERT_TRUE(platform::startProgram(script.string() + " -x", {nasty}, &error)) << error;
    // startProgram() does not wait for the script to end, so poll for its output for up to 200 *
    // 25 ms = 5 s.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The shell creates the file at the redirection, before the loop has written to it, so
    // existence alone does not mean the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "[-x]\n[" + nasty + "]\n");
    EXPECT_FALSE(platform::startProgram("", {"f"}, &error));
    EXPECT_FALSE(platform::startProgram("/nonexistent/program", {}, &error));
    fs::remove_all(dir);
}

TEST(ProgramStart, TestsCanCaptureTheStart) {
    std::vector<std::string> seen;
    platform::setProgramStarterForTests([&](const std::vector<std::string>& argv) {
        seen = argv;
        return true;
    });
    EXPECT_TRUE(platform::startProgram("xdg-open", {"/tmp/a b.txt"}));
    // The starter holds a reference to the local vector, so it has to be taken out before this
    // test returns.
    platform::setProgramStarterForTests({});
    EXPECT_EQ(seen, (std::vector<std::string>{"xdg-open", "/tmp/a b.txt"}));
}

// The expected values are Winsock codes, and 0 stays 0. Resolver errors go through a function of
// their own because EAI_ values are numbered separately from errno.
TEST(SocketErrors, MapSystemNumbersToTheProgramsNumbering) {
    EXPECT_EQ(platform::sockerr::fromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(platform::sockerr::fromErrno(EINTR), 10004);
    EXPECT_EQ(platform::sockerr::fromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(platform::sockerr::fromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(platform::sockerr::fromErrno(ECONNRESET), 10054);
    EXPECT_EQ(platform::sockerr::fromErrno(0), 0);
    EXPECT_EQ(platform::sockerr::fromResolverError(EAI_NONAME), 11001);
    EXPECT_EQ(platform::sockerr::fromResolverError(EAI_AGAIN), 11002);
    EXPECT_EQ(platform::sockerr::fromResolverError(EAI_FAIL), 11003);
}

TEST(CodePages, MapBothWaysForBothPages) {
    using platform::CodePage;
    EXPECT_EQ(platform::toUnicode(CodePage::Oem437, 0xC4), u'\u2500'); // box drawing
    EXPECT_EQ(platform::toUnicode(CodePage::Oem437, 0x01), u'\u263A');
    EXPECT_EQ(platform::toUnicode(CodePage::Oem437, 'A'), u'A');
    EXPECT_EQ(platform::toUnicode(CodePage::Windows1252, 0x80), u'\u20AC');
    EXPECT_EQ(platform::toUnicode(CodePage::Windows1252, 0xE9), u'\u00E9');
    EXPECT_EQ(platform::fromUnicode(CodePage::Oem437, U'\u00E9'), 0x82);
    EXPECT_EQ(platform::fromUnicode(CodePage::Windows1252, U'\u00E9'), 0xE9);
    EXPECT_EQ(platform::fromUnicode(CodePage::Windows1252, U'\u20AC'), 0x80);
    // -1 means that the page has no byte for the character: the euro sign is 0x80 in Windows-1252
    // but absent from page 437.
    EXPECT_EQ(platform::fromUnicode(CodePage::Oem437, U'\u20AC'), -1);
    EXPECT_EQ(platform::fromUnicode(CodePage::Windows1252, U'\u4E2D'), -1);
    EXPECT_EQ(platform::fromUnicode(CodePage::Oem437, U'\r'), '\r');
    // From 0x20 up, except 0x7F, each byte must survive the trip to Unicode and back. This also
    // proves that no two of these bytes share a character.
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) {
            continue;
        }
        const char16_t c = platform::toUnicode(CodePage::Oem437, static_cast<unsigned char>(b));
        EXPECT_EQ(platform::fromUnicode(CodePage::Oem437, c), b) << b;
    }
}

} // namespace
