/*
 * Covers the function-key definitions and the protocol name, both of which are kept in an ini
 * file. The tests write raw values, load them through the code under test, and then look at the
 * objects as well as at the file after saving. That way they pin down the key names, the limits on
 * length and what a save may remove or must leave alone.
 */
#include "sites/FunctionKeySet.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "sites/ProtocolChoice.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace talma {
namespace {

// Deletes what an earlier run left under this name, so that a test sees only the keys it writes
// itself. Removing a file that does not exist is no error here.
platform::ProfileFile freshIni(const char* name) {
    const std::string path = platform::settingsHome("talma") + "/" + name;
    std::filesystem::remove(path);
    return platform::ProfileFile(path);
}

TEST(FunctionKeySetTest, KeyNamesAndTablesFollowTheModifiers) {
    EXPECT_EQ(FunctionKeySet::KeyName(KeyTable::Normal, 1), "Normal_F1");
    EXPECT_EQ(FunctionKeySet::KeyName(KeyTable::Shift, 3), "Shift_F3");
    EXPECT_EQ(FunctionKeySet::KeyName(KeyTable::Ctrl, 10), "Ctrl_F10");
    // This spelling is the key name in the file, and the load test below depends on it too.
    EXPECT_EQ(FunctionKeySet::KeyName(KeyTable::ShiftCtrl, 12), "ShifCtrl_F12");
    EXPECT_EQ(FunctionKeySet::TableFor(false, false), KeyTable::Normal);
    EXPECT_EQ(FunctionKeySet::TableFor(true, false), KeyTable::Shift);
    EXPECT_EQ(FunctionKeySet::TableFor(false, true), KeyTable::Ctrl);
    EXPECT_EQ(FunctionKeySet::TableFor(true, true), KeyTable::ShiftCtrl);
}

TEST(FunctionKeySetTest, LoadsTheFortyEightKeysAndSavesThemBack) {
    auto ini = freshIni("keys.ini");
    ini.writeString("Keyboard", "Normal_F1", "ls -l^M");
    // Written in lower case on purpose: the load still finds it as Shift+F3, and the save removes
    // it under the name Shift_F3.
    ini.writeString("Keyboard", "shift_f3", "who\\^");
    ini.writeString("Keyboard", "ShifCtrl_F12", "x");
    ini.writeString("Keyboard", "Ctrl_F13", "not a key");
    FunctionKeySet keys;
    keys.Load(ini);
    EXPECT_EQ(keys.Get(KeyTable::Normal, 1), "ls -l^M");
    EXPECT_EQ(keys.Get(KeyTable::Shift, 3), "who\\^");
    EXPECT_EQ(keys.Get(KeyTable::ShiftCtrl, 12), "x");
    // Keys run from 1 to 12. A number outside that range, such as 13 or 0, reads as empty instead
    // of failing.
    EXPECT_EQ(keys.Get(KeyTable::Ctrl, 13), "");
    EXPECT_EQ(keys.Get(KeyTable::Normal, 0), "");

    // An empty definition means undefined, so the save has to delete the key already in the file.
    keys.Set(KeyTable::Shift, 3, "");
    keys.Set(KeyTable::Ctrl, 5, "date^M");
    ASSERT_TRUE(keys.Save(ini));
    EXPECT_FALSE(ini.hasKey("Keyboard", "Shift_F3"));
    EXPECT_EQ(ini.readString("Keyboard", "Ctrl_F5"), "date^M");
    EXPECT_EQ(ini.readString("Keyboard", "Normal_F1"), "ls -l^M");
    // Undefined keys are not written as empty values.
    EXPECT_FALSE(ini.hasKey("Keyboard", "Normal_F2"));
    EXPECT_TRUE(ini.hasKey("Keyboard", "Ctrl_F13")); // not ours: left alone

    FunctionKeySet again;
    again.Load(ini);
    EXPECT_EQ(again, keys);
}

TEST(FunctionKeySetTest, LongDefinitionsAreCutToTwoHundredCharacters) {
    auto ini = freshIni("long.ini");
    ini.writeString("Keyboard", "Normal_F2", std::string(10000, 'k'));
    FunctionKeySet keys;
    keys.Load(ini);
    // The limit holds on both ways in: Load cuts 10000 characters to 200, and Set cuts 5000 to
    // 200.
    EXPECT_EQ(keys.Get(KeyTable::Normal, 2), std::string(200, 'k'));
    keys.Set(KeyTable::Ctrl, 1, std::string(5000, 'c'));
    EXPECT_EQ(keys.Get(KeyTable::Ctrl, 1).size(), 200u);
}

TEST(ProtocolTest, NamesAreFoundByPrefixWithoutRegardToCase) {
    struct Case {
        const char* name;
        int index;
    };
    // The given text must be a prefix of a protocol name, and the first match wins. So "Xmodem"
    // gives 0 although Xmodem-1k starts the same way, the empty text gives 0, and "Zmodem2" is
    // longer than the name and gives -1.
    const Case cases[] = {{"Xmodem", 0},   {"xmodem-1K", 1},  {"YMODEM", 2}, {"Zmodem", 3},
                          {"z", 3},        {"Telink", 4},     {"", 0},       {"Kermit", -1},
                          {"Zmodem2", -1}, {"Xmodem-1kb", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindProtocol(c.name), c.index) << c.name;
    }
}

TEST(ProtocolTest, TheNameIsReadWithItsDefaultAndLimit) {
    auto ini = freshIni("protocol.ini");
    EXPECT_EQ(LoadProtocolName(ini), "Zmodem");
    SaveProtocolName(ini, "Ymodem");
    EXPECT_EQ(ini.readString("TALMA", "Protocol"), "Ymodem");
    EXPECT_EQ(LoadProtocolName(ini), "Ymodem");
    SaveProtocolName(ini, std::string(100, 'p'));
    EXPECT_EQ(LoadProtocolName(ini), std::string(30, 'p'));
}

} // namespace
} // namespace talma
