/*
 * Checks the shell's message log and the rules that turn saved settings into a first window
 * placement. The log tests feed lines through add() and read them back three ways: by position, as
 * the two status lines, and as the text to be saved. The placement tests cover text parsed into
 * numbers, numbers corrected against a screen, and whole settings files read from disk. Log tests
 * share nothing, since each builds its own MessageLog; the settings tests write files with
 * different names into one directory, ORVEN_HOME or else /tmp.
 */
#include "shell/MessageLog.h"

#include "platform/core/ProfileFile.h"
#include "profiles/ShellSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using orven::MessageLog;

TEST(MessageLog, KeepsTheLastSixtyLines) {
    MessageLog log;
    for (int i = 0; i < 61; ++i) {
        log.add("line " + std::to_string(i));
    }
    // While the log fills, index() is the next free position (2 after two lines, see below); with
    // 61 lines added it stands at 59, the last position.
    EXPECT_EQ(log.index(), 59);
    EXPECT_EQ(log.line(0), "line 1");
    EXPECT_EQ(log.line(59), "line 60");
    EXPECT_EQ(log.statusLine2(), "line 60");
    EXPECT_EQ(log.statusLine1(), "line 59");
    const std::string saved = orven::savedLogText(log);
    EXPECT_EQ(saved.find("line 0\n"), std::string::npos);
    EXPECT_EQ(saved.substr(0, 7), "line 1\n");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 60);
    // The sixtieth message is kept whole, with no gap before it.
    MessageLog sixty;
    // Exactly 60 lines is the boundary: m0 must still be there, as only the 61st line pushes the
    // oldest one out.
    for (int i = 0; i < 60; ++i) {
        sixty.add("m" + std::to_string(i));
    }
    EXPECT_EQ(sixty.line(0), "m0");
    EXPECT_EQ(sixty.line(58), "m58");
    EXPECT_EQ(sixty.line(59), "m59");
}

TEST(MessageLog, CutsLinesTo99Characters) {
    MessageLog log;
    const std::string longLine(150, 'x');
    // The cut shows in all three readings, so the saved text holds 99 characters plus its newline,
    // not 150.
    log.add(longLine);
    EXPECT_EQ(log.line(0).size(), 99u);
    EXPECT_EQ(log.statusLine2(), std::string(99, 'x'));
    EXPECT_EQ(orven::savedLogText(log), std::string(99, 'x') + "\n");
}

TEST(MessageLog, DebugLinesOnlyWhenVerbose) {
    MessageLog log;
    // add() returns whether the line was kept. A refused line takes no position, so the index
    // stays at 0 and "kept" lands at position 0.
    EXPECT_FALSE(log.add("[3] Socket closed."));
    EXPECT_EQ(log.index(), 0);
    log.add("kept");
    log.setVerbose(true);
    EXPECT_TRUE(log.add("[4] Socket closed."));
    EXPECT_EQ(log.index(), 2);
    EXPECT_EQ(log.line(0), "kept");
    EXPECT_EQ(log.line(1), "[4] Socket closed.");
    // A "[" later in the text is no debug line.
    log.setVerbose(false);
    EXPECT_TRUE(log.add("reply [ok]"));
}

TEST(MessageLog, StatusScrolling) {
    MessageLog log;
    for (int i = 0; i < 5; ++i) {
        log.add("m" + std::to_string(i));
    }
    // Newest at position 4, index 5.
    EXPECT_EQ(log.viewPosition(), 4);
    // The view position names the lower status line, and the upper one shows the line before it:
    // position 3 gives m3 below and m2 above.
    EXPECT_TRUE(log.scroll(-1));
    EXPECT_EQ(log.statusLine2(), "m3");
    EXPECT_EQ(log.statusLine1(), "m2");
    EXPECT_TRUE(log.scroll(-1));
    EXPECT_TRUE(log.scroll(-1));
    EXPECT_EQ(log.statusLine2(), "m1");
    EXPECT_EQ(log.statusLine1(), "m0");
    // Past the first line: the view stops at 1 and the lines stay.
    EXPECT_FALSE(log.scroll(-1));
    // The view cannot reach 0, because the upper status line needs a line before the lower one.
    EXPECT_EQ(log.viewPosition(), 1);
    EXPECT_EQ(log.statusLine2(), "m1");
    // Down to the newest line and no further.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(log.scroll(+1));
    }
    EXPECT_EQ(log.viewPosition(), 4);
    EXPECT_EQ(log.statusLine2(), "m4");
    EXPECT_FALSE(log.scroll(+1));
    EXPECT_EQ(log.viewPosition(), 4);
    EXPECT_EQ(log.statusLine2(), "m4");
    // A new line shows at once whatever the view.
    log.add("m5");
    EXPECT_EQ(log.statusLine2(), "m5");
    EXPECT_EQ(log.statusLine1(), "m4");
}

// Left, top, width and the fifth value count only when a comma follows them; otherwise the default
// stays. The fourth and sixth are read from whatever follows the third and fifth comma. So
// "20,30,600" leaves the width at 500, while "20,30,600," takes 600 and reads the empty height as
// 0. Text that is no number also gives 0, and a seventh value is ignored.
TEST(Placement, LocParsing) {
    using orven::parseLoc;
    using orven::WindowPlacement;
    struct Case {
        const char* loc;
        WindowPlacement want;
    } cases[] = {
        {"", {10, 10, 500, 440, 0, 0}},
        {"20", {10, 10, 500, 440, 0, 0}},
        {"20,30", {20, 10, 500, 440, 0, 0}},
        {"20,30,", {20, 30, 500, 440, 0, 0}},
        {"20,30,600", {20, 30, 500, 440, 0, 0}},
        {"20,30,600,", {20, 30, 600, 0, 0, 0}},
        {"20,30,600,400", {20, 30, 600, 400, 0, 0}},
        {"20,30,600,400,250", {20, 30, 600, 400, 0, 0}}, // fifth value without its comma
        {"20,30,600,400,250,180", {20, 30, 600, 400, 250, 180}},
        {"20,30,600,400,250,180,9", {20, 30, 600, 400, 250, 180}},
        {"-5,x,600,400", {-5, 0, 600, 400, 0, 0}},
        {"a,b,c,d,e,f", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLoc(c.loc), c.want) << c.loc;
    }
}

// Size and position are corrected separately, each as a pair. One size value of zero or less
// resets both to 500 x 440, and one coordinate off the screen resets both to 10,10 while the size
// stays. A size beyond the screen is cut to 1280 x 1024.
TEST(Placement, BadValuesGiveAUsableWindow) {
    using orven::WindowPlacement;
    const orven::ScreenArea screen{0, 0, 1280, 1024};
    struct Case {
        WindowPlacement in;
        WindowPlacement want;
    } cases[] = {
        {{20, 30, 600, 400, 1, 2}, {20, 30, 600, 400, 1, 2}},
        {{20, 30, 0, 400}, {20, 30, 500, 440}},
        {{20, 30, 600, -4}, {20, 30, 500, 440}},
        {{-5000, 30, 600, 400}, {10, 10, 600, 400}},
        {{5000, 30, 600, 400}, {10, 10, 600, 400}},
        {{20, -30, 600, 400}, {10, 10, 600, 400}},
        {{20, 2000, 600, 400}, {10, 10, 600, 400}},
        {{0, 0, 90000, 90000}, {0, 0, 1280, 1024}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 500, 440}},
    };
    for (const auto& c : cases) {
        const auto got = orven::usablePlacement(c.in, screen);
        EXPECT_EQ(got, c.want) << c.in.left << "," << c.in.top << "," << c.in.width << ","
                               << c.in.height;
        // Checked apart from the table, so a row that wrongly expects a zero size still fails.
        EXPECT_GT(got.width, 0);
        EXPECT_GT(got.height, 0);
    }
}

TEST(Placement, UnattendedOnlyBeyondThreeCharacters) {
    // Length decides here: "a:b" has three characters and does not count, while the two below have
    // four.
    EXPECT_FALSE(orven::isUnattendedStart(""));
    EXPECT_FALSE(orven::isUnattendedStart("a:b"));
    EXPECT_TRUE(orven::isUnattendedStart("h:/x"));
    EXPECT_TRUE(orven::isUnattendedStart("-ask"));
}

TEST(Placement, ReadFromTheSettingsFile) {
    const std::string dir = std::getenv("ORVEN_HOME") ? std::getenv("ORVEN_HOME") : "/tmp";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/placement.ini";
    {
        // The inner block closes the stream, so the text is on disk before the settings are read.
        std::ofstream out(path);
        out << "[_config_]\nLOC=30,40,640,480,250,200\nMAXIMIZE=1\nLAYOUT=1\nBONTOP=1\n"
               "VERBOSE=1\nSORTLBX=1\nDBLCLK=2\nAUTOSTART=0\n";
    }
    const auto s = orven::ShellSettings::read(platform::ProfileFile(path));
    EXPECT_EQ(s.placement, (orven::WindowPlacement{30, 40, 640, 480, 250, 200}));
    EXPECT_TRUE(s.maximize);
    EXPECT_TRUE(s.alternate);
    EXPECT_TRUE(s.buttonsOnTop);
    EXPECT_TRUE(s.verbose);
    EXPECT_TRUE(s.sortLbx);
    EXPECT_EQ(s.dblClk, 2);
    // AUTOSTART is written as 0 because the default is true; a reader that skipped the key would
    // fail here.
    EXPECT_FALSE(s.autoStart);
    // Without the file: the defaults.
    const auto d = orven::ShellSettings::read(platform::ProfileFile(dir + "/missing.ini"));
    EXPECT_EQ(d.placement, orven::WindowPlacement{});
    EXPECT_FALSE(d.maximize);
    EXPECT_TRUE(d.autoStart);
    EXPECT_FALSE(s.fitScreen); // LOC is honoured
}

// A new installation fits its first window to the screen; a settings file
// written before keeps the fixed first size until FITSCREEN says otherwise.
TEST(Placement, NewInstallationsFitTheScreen) {
    const std::string dir = std::getenv("ORVEN_HOME") ? std::getenv("ORVEN_HOME") : "/tmp";
    std::filesystem::create_directories(dir);
    const auto fits = [&](const char* text) {
        const std::string path = dir + "/fit.ini";
        // Each call starts without the file left by the one before, so a null text really means
        // that no file exists.
        std::filesystem::remove(path);
        if (text) {
            // The temporary stream closes at the end of this statement, before the read below.
            std::ofstream(path) << text;
        }
        return orven::ShellSettings::read(platform::ProfileFile(path)).fitScreen;
    };
    EXPECT_TRUE(fits(nullptr));
    EXPECT_FALSE(fits("[_config_]\nSESSION=x\n"));
    EXPECT_TRUE(fits("[_config_]\nFITSCREEN=1\n"));
    // A saved LOC wins over FITSCREEN=1.
    EXPECT_FALSE(fits("[_config_]\nFITSCREEN=1\nLOC=1,2,300,200\n"));

    // Two thirds of the screen, rounded down and centred: 1600 * 2 / 3 = 1066 and (1600 - 1066) /
    // 2 = 267.
    EXPECT_EQ(orven::fittedPlacement({0, 0, 1600, 1200}),
              (orven::WindowPlacement{267, 200, 1066, 800}));
    // The screen's own origin is added to the centring offset, as on a second monitor: (1280 -
    // 853) / 2 = 213, so left is 1920 + 213.
    EXPECT_EQ(orven::fittedPlacement({1920, 24, 1280, 1000}),
              (orven::WindowPlacement{1920 + 213, 24 + 167, 853, 666}));
    // An empty screen area has nothing to fit to and gives the default placement.
    EXPECT_EQ(orven::fittedPlacement({}), orven::WindowPlacement{});
}
