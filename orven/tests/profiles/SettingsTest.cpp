/*
 * Checks how profiles and options travel between memory and the INI file: which keys are written,
 * which defaults apply on reading, how startup switches choose a file and a profile, and how
 * passwords are sealed. Values are looked up in the profile's section, then in [_config_], then in
 * built-in defaults, and saving leaves out what the reader would find anyway. The functions work
 * on global state and on the file set by setSettingsPath, so each fixture test starts with a fresh
 * folder and reset globals. Prompts, message boxes and log lines are captured by a ScriptedUi.
 */
#include "profiles/Settings.h"

#include "support/ScriptedUi.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

using namespace orven;
namespace fs = std::filesystem;

namespace {

// Each test owns a folder under the settings home, named after the test. The home itself is
// shared, so the password key and an ORVEN.INI there are common to the tests.
class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("ORVEN_HOME", (fs::temp_directory_path() / "orven-profiles-tests").c_str(), 0);
        // The application object keeps using argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char arg0[] = "test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
        // With the keyring off, the key is kept in the file password.key in the settings home,
        // which the sealing test examines.
        setKeyringAllowed(false);
    }

    void SetUp() override {
        setUi(&ui);
        home = platform::settingsHome("orven");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(home) / info->name();
        // Removes what an earlier run left, including files that a test wrote besides its INI
        // file.
        fs::remove_all(dir);
        fs::create_directories(dir);
        ini = (dir / "ORVEN.INI").string();
        setSettingsPath(ini);
        currentProfile() = SessionProfile();
        sessionOptions() = SessionOptions();
        programOptions() = ProgramOptions();
        firewallSettings() = FirewallSettings();
    }
    // The scripted UI is a member and dies with the fixture, so the global pointer to it has to go
    // first.
    void TearDown() override { setUi(nullptr); }

    void writeIni(const std::string& text) { std::ofstream(ini) << text; }
    std::string iniText() const {
        std::ifstream in(ini);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sorted, so that a test compares which keys exist and not the order in which they were
    // written.
    std::vector<std::string> keys(const std::string& section) {
        auto k = settingsFile().keys(section);
        std::sort(k.begin(), k.end());
        return k;
    }

    test::ScriptedUi ui;
    std::string home, ini;
    fs::path dir;
};

// Old help names stand for the shipped page, which the help viewer finds
// where the program lives; the settings home is never where help is sought.
TEST(HelpFileTest, OldNamesStandForTheShippedPage) {
    // Case, folder and the missing extension make no difference: all four forms lead to the same
    // page.
    for (const char* name : {"ORVEN.HLP", "orven.hlp", "ORVEN", "/old/dir/ORVEN.HLP"}) {
        EXPECT_EQ(resolveHelpFile(name), "ORVEN.html") << name;
    }
    // A name that is not the old one is handed back unchanged.
    EXPECT_EQ(resolveHelpFile("/opt/help/other.html"), "/opt/help/other.html");
    EXPECT_EQ(helpFilePath(), "ORVEN.html");
}

TEST_F(SettingsTest, SaveProfileWritesOnlyWhatDiffersFromTheDefaults) {
    // PWD and STOU are left from an earlier save and have to disappear. PASVMODE=1 becomes the
    // default for profiles.
    writeIni("[site]\nPWD=old\nSTOU=1\n[_config_]\nPASVMODE=1\n");
    SessionProfile p;
    p.name = "site";
    p.host = "ftp.example.org";
    saveProfile(p); // the defaults everywhere, password not saved
    // PASVMODE is written although it is off in the profile, because leaving it out would bring
    // back the 1 from [_config_]. HOST and UID are written even when the latter is empty.
    EXPECT_EQ(keys("site"), (std::vector<std::string>{"HOST", "PASVMODE", "UID"}));
    EXPECT_EQ(settingsFile().readString("site", "UID"), "");
    EXPECT_EQ(settingsFile().readString("site", "PASVMODE"), "0");

    // PASVMODE now matches [_config_], so the next save must remove the key it wrote before.
    p.passiveMode = true; // equal to [_config_]: not written
    p.account = "acct";
    p.hostType = 6019;
    p.timeout = 30;
    p.localDir = "/tmp";
    p.remoteDir = "/pub";
    p.useFirewall = true;
    p.firewallType = 2;
    p.retries = 3;
    p.port = 2121;
    p.initCommand = "SITE IDLE 60";
    saveProfile(p);
    EXPECT_EQ(keys("site"),
              (std::vector<std::string>{"ACT", "DIR", "FIRETYPE", "FIREWALL", "HOST", "INITCMD",
                                        "LOCDIR", "PORT", "RETRIES", "TIMEOUT", "TYPE", "UID"}));
    EXPECT_EQ(settingsFile().readString("site", "FIREWALL"), "1");
    EXPECT_EQ(settingsFile().readString("site", "TYPE"), "6019");

    // A firewall type out of range is left out, and the key from the previous save goes with it.
    p.firewallType = 99;
    saveProfile(p);
    EXPECT_FALSE(settingsFile().hasKey("site", "FIRETYPE"));

    // A line break in a value cannot add keys or sections.
    p.host = "h.example\n[evil]\nHOST=x";
    saveProfile(p);
    // The value ends at the first line break, so the rest, which looks like a section of its own,
    // does not reach the file.
    EXPECT_EQ(settingsFile().readString("site", "HOST"), "h.example");
    EXPECT_FALSE(settingsFile().hasSection("evil"));
}

TEST_F(SettingsTest, ReadProfileDefaultsAndOverrides) {
    // MODE holds a character code: 65 is A and 76 is L. The section plain is empty, so it shows
    // what is inherited, while tuned overrides each of the [_config_] values.
    writeIni("[_config_]\nBELL=0\nFIREWALL=1\nMODE=65\n"
             "[plain]\n"
             "[tuned]\nHOST=10.0.0.1\nTYPE=6005\nTIMEOUT=4\nPORT=60000\nRETRIES=2\nFIREWALL=0\n"
             "BELL=1\nMODE=76\nVLINK=0\nFIRETYPE=3\n");
    SessionProfile p;
    p.name = "plain";
    // Besides filling the profile, reading also sets the global session options, which the checks
    // on bell and mode rely on.
    readProfile(p);
    EXPECT_EQ(p.host, "plain"); // no HOST: the profile's name
    EXPECT_EQ(p.hostType, kHostTypeAuto);
    EXPECT_EQ(p.timeout, 65);
    EXPECT_EQ(p.port, 21);
    EXPECT_TRUE(p.useFirewall);
    EXPECT_EQ(sessionOptions().bell, 0);
    EXPECT_EQ(sessionOptions().mode, 'A');

    SessionProfile t;
    t.name = "tuned";
    // Set before reading to a value other than the FIRETYPE=3 in the file, so that a read of that
    // key would show.
    t.firewallType = 1;
    readProfile(t);
    EXPECT_EQ(t.host, "10.0.0.1");
    EXPECT_EQ(t.hostType, 6005);
    EXPECT_EQ(t.timeout, 4);
    EXPECT_EQ(t.port, 60000);
    EXPECT_EQ(t.retries, 2);
    EXPECT_FALSE(t.useFirewall);
    EXPECT_EQ(t.firewallType, 1); // never read back
    // The section's own 1 wins over the BELL=0 in [_config_].
    EXPECT_EQ(sessionOptions().bell, 1);
    EXPECT_EQ(sessionOptions().mode, 'L');
    EXPECT_EQ(sessionOptions().vlink, 0);
}

// KEEPALIVE is written only when set, so a profile saved without it reads
// as before (no NOOP); values out of range are held to it.
TEST_F(SettingsTest, KeepAliveKeyOnlyWhenSet) {
    SessionProfile p;
    p.name = "site";
    p.host = "h.example";
    saveProfile(p);
    EXPECT_FALSE(settingsFile().hasKey("site", "KEEPALIVE"));
    p.keepAlive = 60;
    saveProfile(p);
    EXPECT_EQ(settingsFile().readString("site", "KEEPALIVE"), "60");
    SessionProfile back;
    back.name = "site";
    readProfile(back);
    EXPECT_EQ(back.keepAlive, 60);
    writeIni("[old]\nHOST=h\n[huge]\nKEEPALIVE=999999\n[neg]\nKEEPALIVE=-5\n");
    // A missing key gives 0, 999999 is cut to kMaxKeepAlive, and -5 is raised to 0.
    for (const auto& [name, expected] :
         {std::pair{"old", 0}, std::pair{"huge", kMaxKeepAlive}, std::pair{"neg", 0}}) {
        SessionProfile q;
        q.name = name;
        readProfile(q);
        EXPECT_EQ(q.keepAlive, expected) << name;
    }
}

// New profiles start in automatic passive mode; saved ones keep their keys,
// and a mode chosen in [_config_] for every profile still holds.
TEST_F(SettingsTest, NewProfilesArePassiveSavedOnesKeepTheirMode) {
    using PC = SessionProfile::PassiveCommand;
    // Each row gives the file, the profile name to read, and the mode expected. A section that
    // exists but has no PASVMODE counts as saved and reads as not passive with PASV; a name
    // without a section, or an empty one, counts as new. In the last row PASVMODE=0 in [_config_]
    // applies to a new profile too.
    struct Case {
        const char* ini;
        const char* name;
        bool passive;
        PC command;
    } cases[] = {
        {"", "fresh", true, PC::Automatic},
        {"[old]\nHOST=h\n", "old", false, PC::Pasv},
        {"[old]\nHOST=h\n", "", true, PC::Automatic},
        {"[old]\nHOST=h\nPASVMODE=1\nPASVCMD=1\n", "old", true, PC::Epsv},
        {"[_config_]\nPASVMODE=0\n", "fresh", false, PC::Pasv},
    };
    for (const auto& c : cases) {
        // Replaces the whole file, so a row sees nothing of the one before.
        writeIni(c.ini);
        SessionProfile p;
        p.name = c.name;
        readProfile(p);
        EXPECT_EQ(p.passiveMode, c.passive) << c.ini << " " << c.name;
        EXPECT_EQ(p.passiveCommand, c.command) << c.ini << " " << c.name;
    }
}

TEST_F(SettingsTest, WriteSessionOptionFollowsTheDefault) {
    writeIni("[_config_]\nBELL=1\n[site]\nHOST=h\nBELL=0\n");
    // writeSessionOption takes no profile name; it writes to the section of the current profile.
    currentProfile().name = "site";
    writeSessionOption("BELL", 1); // same as [_config_]: removed
    EXPECT_FALSE(settingsFile().hasKey("site", "BELL"));
    writeSessionOption("BELL", 0);
    EXPECT_EQ(settingsFile().readString("site", "BELL"), "0");
    writeSessionOption("RECU", 0); // nothing in [_config_]: always written
    EXPECT_EQ(settingsFile().readString("site", "RECU"), "0");
    // The three lookups show the order: site has its own 0, other falls back to the 1 in
    // [_config_], and HASH is in neither place, so the caller's 7 is returned.
    EXPECT_EQ(readSessionOption("site", "BELL", 7), 0);
    EXPECT_EQ(readSessionOption("other", "BELL", 7), 1);
    EXPECT_EQ(readSessionOption("other", "HASH", 7), 7);
}

TEST_F(SettingsTest, ListProfilesNeverOffersTheConfigSection) {
    // The odd lines test the section syntax: [_config_] in three spellings, text after a closing
    // bracket, and a header that does not start in the first column.
    writeIni("[_config_]\nA=1\n[beta]\nHOST=b\n[_CONFIG_]\n[FIREWALL]\nHOST=f\n[alpha] trailing\n"
             "  [indented]\n[_Config_]\n");
    // The names come in file order. Text after the bracket does not matter, the indented header
    // does not count as a section, and FIREWALL is listed like a profile.
    EXPECT_EQ(listProfiles(), (std::vector<std::string>{"beta", "FIREWALL", "alpha"}));
    setSettingsPath((dir / "missing.ini").string());
    // A missing file is an empty list and not an error.
    EXPECT_TRUE(listProfiles().empty());
}

TEST_F(SettingsTest, DeleteProfileAndLastSession) {
    writeIni("[one]\nHOST=1\n[two]\nHOST=2\n");
    // Section names are matched without regard to case, so ONE removes [one].
    deleteProfile("ONE");
    EXPECT_EQ(listProfiles(), std::vector<std::string>{"two"});
    currentProfile().name = "two";
    saveLastSession();
    EXPECT_EQ(settingsFile().readString("_config_", "SESSION"), "two");
}

TEST_F(SettingsTest, StartupSwitches) {
    // The current directory belongs to the whole process, so it is put back at the end. Until then
    // relative names lead into the test's own folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    writeIni("[_config_]\nSESSION=fromconfig\nVIEWER=less\nMAILADDR=me@example.org\nRBP=1024\n"
             "[fromconfig]\nHOST=c.example\n[chosen]\nHOST=p.example\nUID=anonymous\n");
    // An ORVEN.INI in the current directory is not read unless named: one
    // put there must not choose the viewer. The log says what was read.
    const std::string inHome = platform::joinPath(home, "ORVEN.INI");
    // Without a switch the file in the settings home is read, although the current directory has
    // an ORVEN.INI as well.
    EXPECT_EQ(readStartupSettings(""), "");
    EXPECT_EQ(settingsPath(), inHome);
    EXPECT_NE(programOptions().viewer, "less");
    EXPECT_EQ(ui.log.back(), "Settings file: " + inHome);
    EXPECT_EQ(readStartupSettings("-i ORVEN.INI"), "");
    // The relative name given with -i becomes a full path, so a later change of directory does not
    // lead to another file.
    EXPECT_EQ(settingsPath(), (dir / "ORVEN.INI").string());
    EXPECT_EQ(ui.log.back(), "Settings file: " + (dir / "ORVEN.INI").string());
    // With no -p switch the profile comes from the SESSION key of the file just read.
    EXPECT_EQ(currentProfile().name, "fromconfig");
    EXPECT_EQ(currentProfile().host, "c.example");
    EXPECT_EQ(programOptions().viewer, "less");
    EXPECT_EQ(programOptions().rbp, 1024);
    // The file has RBP but no SBP, so only this one shows the built-in default.
    EXPECT_EQ(programOptions().sbp, 512);

    // "-p" wins over SESSION; the rest of the line is returned.
    EXPECT_EQ(readStartupSettings("-i ORVEN.INI -p chosen  host:/pub/file -ascii"),
              "host:/pub/file -ascii");
    EXPECT_EQ(currentProfile().name, "chosen");
    EXPECT_EQ(currentProfile().host, "p.example");
    EXPECT_EQ(currentProfile().password, "me@example.org"); // anonymous: the e-mail address
    EXPECT_TRUE(ui.boxes.empty());

    // "-i" with a file that exists.
    std::ofstream(dir / "OTHER.INI") << "[_config_]\nSESSION=x\n[x]\nHOST=x.example\n";
    EXPECT_EQ(readStartupSettings("-i OTHER.INI -p x rest"), "rest");
    EXPECT_EQ(settingsPath(), (dir / "OTHER.INI").string());
    EXPECT_EQ(currentProfile().host, "x.example");

    // "-i" with a missing file: the message, then the located default.
    EXPECT_EQ(readStartupSettings("-i NOPE.INI"), "");
    // The single box belongs to this last call; the list was still empty after the earlier ones.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], "Failed to locate NOPE.INI, using " + inHome);
    EXPECT_EQ(settingsPath(), inHome);
    fs::current_path(cwd);
}

TEST_F(SettingsTest, LocateFallsBackToTheSettingsHomeAndNeverTakesTheCurrentDirectory) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // The file exists in neither place yet, and the path in the settings home is returned all the
    // same.
    EXPECT_EQ(locateProgramFile("ORVEN.EXT"), platform::joinPath(home, "ORVEN.EXT"));
    std::ofstream("ORVEN.EXT") << "txt\n";
    std::ofstream("ORVEN.INI") << "[_config_]\nVIEWER=planted\n";
    // The answer has to stay the same now that files of these names lie in the current directory.
    EXPECT_EQ(locateProgramFile("ORVEN.EXT"), platform::joinPath(home, "ORVEN.EXT"));
    EXPECT_EQ(locateProgramFile("ORVEN.INI"), platform::joinPath(home, "ORVEN.INI"));
    fs::current_path(cwd);
}

// The capital letter in UID=Anonymous shows that the user ID is compared without regard to case.
TEST_F(SettingsTest, AnonymousAsksForTheMailAddressOnlyOnce) {
    writeIni("[anon]\nHOST=h\nUID=Anonymous\n");
    SessionProfile p;
    p.name = "anon";
    // The first answer is empty and is not accepted, so the question comes a second time.
    ui.answers = {std::string(""), std::string("user@example.org")};
    readProfile(p);
    EXPECT_EQ(ui.promptTexts(), (std::vector<std::string>{"Enter your e-mail address:",
                                                          "Enter your e-mail address:"}));
    EXPECT_EQ(ui.prompts.front().help, 270u);
    EXPECT_EQ(p.password, "user@example.org");
    EXPECT_EQ(settingsFile().readString("_config_", "MAILADDR"), "user@example.org");

    ui.prompts.clear();
    // The address is known by now, so the empty prompt list below proves that it was not asked for
    // again.
    readProfile(p);
    EXPECT_TRUE(ui.prompts.empty());

    // The address is held both in memory and in the file; both have to be cleared before the
    // question can come up again.
    programOptions().mailAddr.clear();
    settingsFile().deleteKey("_config_", "MAILADDR");
    // An empty optional stands for a cancelled prompt, unlike the empty string above, and is not
    // followed by another question.
    ui.answers = {std::nullopt};
    readProfile(p);
    EXPECT_EQ(p.password, ""); // cancelled: the logon asks later
    EXPECT_FALSE(settingsFile().hasKey("_config_", "MAILADDR"));
}

std::string hex(const std::string& s, bool upper) {
    std::string out;
    char buf[3];
    // The loop variable is unsigned so that a byte above 127 prints as two digits; buf holds those
    // two and the terminating zero.
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", c);
        out += buf;
    }
    return out;
}

// Follows one sealed password through a save, a restart, copying to other profiles and users,
// damage, and removal.
TEST_F(SettingsTest, SavedPasswordsAreSealed) {
    const std::string secret = "Tr0ub4dor&3-correct-horse";
    SessionProfile p;
    p.name = "site";
    p.host = "h";
    p.userId = "joe";
    p.password = secret;
    p.savePassword = true;
    saveProfile(p);
    const std::string text = iniText();
    EXPECT_EQ(text.find(secret), std::string::npos);
    // Looks for the password as plain hex in both cases, then for just its first four bytes, which
    // would also reveal a value that is only partly hidden.
    EXPECT_EQ(text.find(hex(secret, true)), std::string::npos);
    EXPECT_EQ(text.find(hex(secret, false)), std::string::npos);
    EXPECT_EQ(text.find(hex(secret.substr(0, 4), true)), std::string::npos);

    // The key is the user's alone and survives a restart.
    struct stat st {};
    ASSERT_EQ(::stat(platform::joinPath(home, "password.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Drops the key held in memory, so the next read has to load it from the file as a new run
    // would.
    forgetPasswordKey();
    SessionProfile back;
    back.name = "site";
    readProfile(back);
    EXPECT_EQ(back.password, secret);
    EXPECT_TRUE(back.savePassword);

    // Copied to another profile or user ID it does not open.
    const std::string sealed = settingsFile().readString("site", "PWD");
    settingsFile().writeString("copy", "UID", "joe");
    // The user ID is the same as in the original, so only the profile name can be the reason why
    // the password does not open.
    settingsFile().writeString("copy", "PWD", sealed);
    SessionProfile copy;
    copy.name = "copy";
    readProfile(copy);
    EXPECT_EQ(copy.password, "");
    // A password that does not open also unticks the save option of the profile.
    EXPECT_FALSE(copy.savePassword);
    settingsFile().writeString("site", "UID", "jim");
    readProfile(back);
    EXPECT_EQ(back.password, "");

    // Nor for another user: another key.
    settingsFile().writeString("site", "UID", "joe");
    const std::string otherHome = (dir / "otheruser").string();
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string savedHome = std::getenv("ORVEN_HOME");
    ::setenv("ORVEN_HOME", otherHome.c_str(), 1);
    // The key in memory belongs to the old home, so without this call it would still open the
    // password.
    forgetPasswordKey();
    EXPECT_EQ(unscramblePassword("site", "joe", sealed), "");
    ::setenv("ORVEN_HOME", savedHome.c_str(), 1);
    forgetPasswordKey();
    EXPECT_EQ(unscramblePassword("site", "joe", sealed), secret);

    // Tampered or foreign text reads as no password.
    std::string tampered = sealed;
    // Picks a replacement that differs from the character there, so the text is changed whatever
    // it was.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(unscramblePassword("site", "joe", tampered), "");
    EXPECT_EQ(unscramblePassword("site", "joe", "4A6F65"), "");

    // Unchecked "Save Password" removes it.
    p.savePassword = false;
    saveProfile(p);
    EXPECT_FALSE(settingsFile().hasKey("site", "PWD"));
}

TEST_F(SettingsTest, AnonymousPasswordsStayReadableAndLongPasswordsFit) {
    SessionProfile p;
    p.name = "anon";
    p.host = "h";
    p.userId = "anonymous";
    p.password = "me@example.org";
    p.savePassword = true;
    saveProfile(p);
    // The password of an anonymous login is only a mail address, so it is stored as it is even
    // with saving switched on.
    EXPECT_EQ(settingsFile().readString("anon", "PWD"), "me@example.org");

    p.name = "long";
    p.userId = "joe";
    // Sealed text is longer than the password itself; 79 characters have to come back whole.
    p.password = std::string(79, 'p');
    saveProfile(p);
    SessionProfile back;
    back.name = "long";
    readProfile(back);
    EXPECT_EQ(back.password, p.password);
}

TEST_F(SettingsTest, FirewallSection) {
    FirewallSettings fw;
    fw.host = "fw.example";
    fw.userId = "fwuser";
    fw.password = "fwsecret";
    fw.port = 2100;
    fw.type = 3;
    // The second argument decides whether the password is stored with the other values.
    writeFirewallSettings(fw, true);
    EXPECT_EQ(iniText().find("fwsecret"), std::string::npos);
    EXPECT_TRUE(firewallPasswordStored());
    // Empties memory so that the values checked below must have been read from the file.
    firewallSettings() = FirewallSettings();
    readFirewallSettings();
    EXPECT_EQ(firewallSettings().host, "fw.example");
    EXPECT_EQ(firewallSettings().userId, "fwuser");
    EXPECT_EQ(firewallSettings().password, "fwsecret");
    EXPECT_EQ(firewallSettings().port, 2100);
    EXPECT_EQ(firewallSettings().type, 3);

    // Saving without the password removes the key that the first call wrote.
    writeFirewallSettings(fw, false);
    EXPECT_FALSE(settingsFile().hasKey("FIREWALL", "PWD"));
    firewallSettings().password = "in memory";
    readFirewallSettings();
    EXPECT_EQ(firewallSettings().password, "in memory"); // no key: memory stays

    // This flag is read from a section named ORVEN, apart from the FIREWALL section with the host
    // and the password.
    settingsFile().writeString("ORVEN", "FIREWALL", "1");
    EXPECT_EQ(readOrvenFirewallFlag(), 1);
}

} // namespace
