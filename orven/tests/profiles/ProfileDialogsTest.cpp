/*
 * Drives the profile, options, certificate and resume dialogs by control number and checks what
 * reaches the working profile, the shared settings state and an INI file on disk. HostDialog and
 * AdvancedDialog edit a working profile passed in by reference; a test sets fields, clicks a
 * button, then looks at that profile or at the file. The current profile, program options,
 * firewall settings, pending unsaved changes and settings path are global, so the order of steps
 * inside a test matters. Message boxes go to a ScriptedUi installed with setUi, which has to be
 * taken out again before it goes out of scope.
 */
#include "../ShippedHelp.h"
#include "support/ScriptedUi.h"
#include "testfs/TestMounts.h"

#include "dialogs/AdvancedDialog.h"
#include "dialogs/CertificateDialog.h"
#include "dialogs/HostDialog.h"
#include "dialogs/ResumeDialog.h"
#include "dialogs/SettingsDialogs.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/PasswordStore.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

using namespace orven;
using platform::ui::control;
namespace fs = std::filesystem;

namespace {

// Gives each test a settings file named after the test and fresh current profile, program options
// and firewall settings. Pending unsaved changes are not reset here, so a test that leaves one
// behind has to clear it itself.
class ProfileDialogsTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The last argument 0 of setenv keeps an
    // ORVEN_HOME that the caller has already set.
    static void SetUpTestSuite() {
        ::setenv("ORVEN_HOME", (fs::temp_directory_path() / "orven-dialog-tests").c_str(), 0);
        // QApplication holds a reference to argc and keeps using argv for as long as it lives, so
        // these must outlast this function.
        static int argc = 1;
        static char arg0[] = "test";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process, and another suite in the same program may
        // have made it already. The object is left alive until the process ends.
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
        }
        // Sealed passwords must not depend on whether the machine running the tests has a keyring
        // service.
        setKeyringAllowed(false);
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        ini =
            platform::joinPath(platform::settingsHome("orven"), std::string(info->name()) + ".INI");
        // A file left by an earlier run would bring its profiles into this one. Removing a file
        // that does not exist is no error.
        fs::remove(ini);
        setSettingsPath(ini);
        currentProfile() = SessionProfile();
        programOptions() = ProgramOptions();
        // Reading an anonymous profile without a known mail address asks for one; with the address
        // set here the dialogs open without a prompt.
        programOptions().mailAddr = "me@example.org";
        firewallSettings() = FirewallSettings();
    }

    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before the next line of the test runs.
    void writeIni(const std::string& text) { std::ofstream(ini) << text; }
    platform::ProfileFile& file() { return settingsFile(); }

    // The id has to name a line edit inside d, as the pointer is used without a check.
    static QString field(QWidget* d, int id) { return control<QLineEdit>(d, id)->text(); }
    // Setting text from code emits textChanged but not textEdited, so only handlers of the former
    // notice it.
    static void setField(QWidget* d, int id, const QString& t) {
        control<QLineEdit>(d, id)->setText(t);
    }
    // Works for push buttons, check boxes and radio buttons alike through their common base. On a
    // check box it flips the state, so two clicks restore it.
    static void click(QWidget* d, int id) { control<QAbstractButton>(d, id)->click(); }
    // The profile as the settings file now has it.
    static SessionProfile readBack(const std::string& name) {
        // Starting from a default profile means that what comes back was read from the file or is
        // a default, not left over from the dialog.
        SessionProfile back;
        back.name = name;
        readProfile(back);
        return back;
    }

    std::string ini;
};

// The sections are deliberately not in alphabetical order, which shows whether a list was sorted.
// AUTOSAVE=0 makes OK leave the file alone, alpha is an anonymous login, and nohost lacks the HOST
// key.
const char* kProfiles = "[_config_]\nAUTOSAVE=0\n"
                        "[zeta]\nHOST=z.example\nUID=zed\nDIR=/pub\nTYPE=6010\n"
                        "[alpha]\nHOST=a.example\nUID=anonymous\nACT=\n"
                        "[nohost]\nUID=x\n";

// The name of the current profile picks the section, and the values come from the file: the stale
// host in memory gives way to z.example.
TEST_F(ProfileDialogsTest, OpeningShowsTheCurrentProfileReadAgain) {
    writeIni(kProfiles);
    currentProfile().name = "zeta";
    currentProfile().host = "stale";
    SessionProfile working;
    HostDialog d(working);
    auto* names = control<QComboBox>(&d, 105);
    ASSERT_NE(names, nullptr);
    // The file has four sections, but _config_ is not a profile. Sorted, the names are alpha,
    // nohost, zeta, so zeta sits at index 2.
    EXPECT_EQ(names->count(), 3);
    EXPECT_EQ(names->itemText(0), "alpha");
    EXPECT_EQ(names->itemText(2), "zeta");
    auto* types = control<QComboBox>(&d, 107);
    EXPECT_EQ(types->count(), 32);
    // The item data carries the TYPE number from the file, which is independent of the position in
    // the list.
    EXPECT_EQ(types->currentData().toInt(), 6010);
    EXPECT_EQ(field(&d, 106), "z.example");
    EXPECT_EQ(field(&d, 110), "/pub");
    EXPECT_EQ(working.host, "z.example");
    EXPECT_FALSE(control<QCheckBox>(&d, 111)->isChecked());
    EXPECT_EQ(control<QLineEdit>(&d, 109)->echoMode(), QLineEdit::Password);

    // Typing a profile's name loads it; a section without HOST loads nothing.
    names->setEditText("alpha");
    // Changing the edit text is enough to load the profile; no click is needed.
    EXPECT_EQ(field(&d, 106), "a.example");
    EXPECT_TRUE(control<QCheckBox>(&d, 111)->isChecked());
    // An anonymous login uses the mail address as its password. That is no secret, so the field
    // shows it in clear.
    EXPECT_EQ(field(&d, 109), "me@example.org");
    EXPECT_EQ(control<QLineEdit>(&d, 109)->echoMode(), QLineEdit::Normal);
    names->setEditText("nohost");
    // The host of alpha, loaded just before, is still there.
    EXPECT_EQ(field(&d, 106), "a.example");
}

// A port typed with the host goes to the profile's port; a bare IPv6
// address and a plain name stay as typed.
TEST_F(ProfileDialogsTest, HostWithPortTypedInTheHostField) {
    writeIni(kProfiles);
    // Each row gives the typed text, then the host and port expected after OK. For "[::1]:2121"
    // the brackets go and 2121 becomes the port; "[::1]" loses its brackets and keeps 21;
    // "fe80::1" has several colons and no brackets, so its last group is not taken as a port.
    const struct {
        const char* typed;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:42100", "127.0.0.1", 42100},
        {"[::1]:2121", "::1", 2121},
        {"[::1]", "::1", 21},
        {"fe80::1", "fe80::1", 21},
        {"plain.example", "plain.example", 21},
        {"bad:port", "bad:port", 21}, // not understood: left for the logon to report
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SessionProfile working;
        HostDialog d(working);
        // New clears the form, so the port starts at the default 21 and a different value can only
        // come from the typed host.
        click(&d, 103); // New
        setField(&d, 106, c.typed);
        click(&d, 1);
        EXPECT_EQ(working.host, c.host);
        EXPECT_EQ(working.port, c.port);
    }
    // OK without AUTOSAVE leaves the last row's change pending in global state, where a later test
    // would find it.
    unsavedProfileChanges().reset();
}

// The blocks build on each other: they share the working profile and the file, and later blocks
// expect values that earlier ones saved.
TEST_F(ProfileDialogsTest, SaveOkAndCancel) {
    writeIni(kProfiles);
    SessionProfile working;
    {
        HostDialog d(working);
        click(&d, 103); // New
        EXPECT_EQ(control<QComboBox>(&d, 105)->currentText(), "");
        setField(&d, 106, "new.example");
        setField(&d, 108, "joe");
        setField(&d, 109, "pw");
        click(&d, 101); // Save: an empty name becomes the host name
        EXPECT_EQ(file().readString("new.example", "HOST"), "new.example");
        // A password was typed, but the box that saves it was not ticked, so no PWD key is
        // written.
        EXPECT_FALSE(file().hasKey("new.example", "PWD"));
        // findText gives -1 for a missing entry, so 0 or more means that Save added the new name
        // to the list.
        EXPECT_GE(control<QComboBox>(&d, 105)->findText("new.example"), 0);

        setField(&d, 106, "changed.example");
        click(&d, 1); // OK without AUTOSAVE writes nothing
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(working.host, "changed.example");
        EXPECT_EQ(file().readString("new.example", "HOST"), "new.example");
        // ... and leaves the change to be offered when the window closes.
        ASSERT_TRUE(unsavedProfileChanges());
        EXPECT_EQ(unsavedProfileChanges()->host, "changed.example");
        test::ScriptedUi boxes;
        // Installed only now, so the box list holds just what the offer to save shows.
        setUi(&boxes);
        boxes.boxAnswers = {IDYES};
        offerToSaveProfileChanges();
        // Has to stop the test on failure, since the next check reads the first element.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0],
                  "The session profile \"new.example\" was changed in the Session Profile "
                  "dialog and not saved.\nSave the changes?");
        // Yes writes the pending profile: the HOST key moves from new.example to changed.example,
        // still under the section name given at Save.
        EXPECT_EQ(file().readString("new.example", "HOST"), "changed.example");
        EXPECT_FALSE(unsavedProfileChanges());
        offerToSaveProfileChanges(); // asked once
        EXPECT_EQ(boxes.boxes.size(), 1u);
        // The scripted UI is local to this block, so the global pointer to it must be dropped
        // before it is destroyed.
        setUi(nullptr);
    }
    {
        // OK on a profile as it was read, or after Save, leaves nothing to offer.
        currentProfile().name = "zeta";
        HostDialog d(working);
        click(&d, 1);
        EXPECT_FALSE(unsavedProfileChanges());
        // Here the change is written by Save first, so the OK that follows finds no difference
        // from the file.
        HostDialog e(working);
        setField(&e, 110, "/elsewhere");
        click(&e, 101);
        click(&e, 1);
        EXPECT_FALSE(unsavedProfileChanges());
        // No answers No: nothing is written.
        HostDialog f(working);
        setField(&f, 110, "/not/kept");
        click(&f, 1);
        ASSERT_TRUE(unsavedProfileChanges());
        test::ScriptedUi boxes;
        setUi(&boxes);
        boxes.boxAnswers = {IDNO};
        offerToSaveProfileChanges();
        setUi(nullptr);
        EXPECT_EQ(boxes.boxes.size(), 1u);
        // The value is the one that dialog e saved, not the one typed into f. After No the pending
        // change is dropped as well, so the question does not come back.
        EXPECT_EQ(file().readString("zeta", "DIR"), "/elsewhere");
        EXPECT_FALSE(unsavedProfileChanges());
    }
    {
        currentProfile().name = "zeta";
        HostDialog d(working);
        // Control 837 is the AUTOSAVE option itself, kept in the program options rather than in
        // the profile. Control 113 decides whether the password is written.
        control<QCheckBox>(&d, 837)->setChecked(true);
        control<QCheckBox>(&d, 113)->setChecked(true);
        setField(&d, 109, "secret");
        click(&d, 1); // OK with AUTOSAVE saves, the password sealed
        EXPECT_EQ(programOptions().autoSave, 1);
        EXPECT_TRUE(file().hasKey("zeta", "PWD"));
        // The PWD key exists, but the typed text must not be found inside its value.
        EXPECT_EQ(file().readString("zeta", "PWD").find("secret"), std::string::npos);
    }
    {
        currentProfile() = SessionProfile();
        currentProfile().name = "zeta";
        // In the file zeta has the host z.example, so the "kept" seen after Cancel can only come
        // from the current profile in memory, and not from reading the section again.
        currentProfile().host = "kept";
        HostDialog d(working);
        setField(&d, 106, "edited");
        click(&d, 2); // Cancel: the working copy is the current profile again
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(working.host, "kept");
    }
}

// Both Save in the profile dialog and Save Win Loc in the options dialog have to report a failed
// write with exactly one box, and the file must keep its bytes.
TEST_F(ProfileDialogsTest, SettingsThatCannotBeWrittenAreReportedOnceAndKept) {
    // A folder of its own, so that only this settings file sits under the read-only mount.
    const std::string folder = platform::settingsHome("orven") + "/readonly";
    fs::create_directories(folder);
    ini = folder + "/ORVEN.INI";
    writeIni(kProfiles);
    setSettingsPath(ini);
    // The content is taken byte for byte before the mount, to be compared at the end.
    std::ifstream in(ini, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(in), {});
    // A mount is used rather than permission bits because root may write to a file whose mode
    // forbids it. The file has to be written before this point.
    const auto readOnly = testfs::TestMount::readOnly(folder);
    // Not every system lets a test mount something; the skip comes before setUi, so no pointer to
    // a local UI is left behind.
    if (!readOnly.mounted()) {
        GTEST_SKIP() << readOnly.skipReason();
    }
    test::ScriptedUi boxes;
    setUi(&boxes);
    // The text in parentheses is the system's message for a write on a read-only file system.
    const std::string failure =
        "The settings file " + ini + " could not be written (Read-only file system).";
    // Checks for a single error box and empties both lists, so that the next step counts from zero
    // again. A failed ASSERT leaves only this lambda, not the test.
    const auto oneBox = [&](const char* what) {
        ASSERT_EQ(boxes.boxes.size(), 1u) << what;
        EXPECT_TRUE(boxes.boxes[0].starts_with(failure)) << what << ": " << boxes.boxes[0];
        EXPECT_EQ(boxes.boxFlags[0], MB_OK | MB_ICONSTOP) << what;
        boxes.boxes.clear();
        boxes.boxFlags.clear();
    };
    {
        SessionProfile working;
        HostDialog d(working);
        control<QComboBox>(&d, 105)->setEditText("fresh");
        setField(&d, 106, "fresh.example");
        click(&d, 101); // Save
        oneBox("Save");
        // What was typed stays for another try; the list gains no name.
        EXPECT_EQ(field(&d, 106), "fresh.example");
        // A name in the list would suggest a profile that the file does not have.
        EXPECT_EQ(control<QComboBox>(&d, 105)->findText("fresh"), -1);
    }
    {
        OptionsActions actions;
        // The options dialog asks for the state of the main window through these callbacks; fixed
        // answers replace a real window.
        actions.maximized = [] { return false; };
        actions.placement = [] { return WindowPlacement{10, 20, 640, 480, 300, 200}; };
        OptionsDialog d(actions);
        click(&d, 128); // Save Win Loc
        oneBox("Save Win Loc");
    }
    setUi(nullptr);
    std::ifstream after(ini, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before);
}

// After alpha the next name in sorted order is nohost, and it is selected although that section
// has no HOST key.
TEST_F(ProfileDialogsTest, DeleteLoadsTheNextProfile) {
    writeIni(kProfiles);
    currentProfile().name = "alpha";
    SessionProfile working;
    HostDialog d(working);
    click(&d, 102);
    EXPECT_FALSE(file().hasSection("alpha"));
    auto* names = control<QComboBox>(&d, 105);
    EXPECT_EQ(names->findText("alpha"), -1);
    EXPECT_EQ(names->currentText(), "nohost");
}

TEST_F(ProfileDialogsTest, AnonymousLoginFillsTheMailAddress) {
    SessionProfile working;
    HostDialog d(working);
    // An account is filled in first so that the check below can show that ticking the anonymous
    // box empties it.
    setField(&d, 119, "acct");
    click(&d, 111);
    EXPECT_EQ(field(&d, 108), "anonymous");
    EXPECT_EQ(field(&d, 109), "me@example.org");
    EXPECT_EQ(field(&d, 119), "");
    // The second click unticks the box; the field may now take a real password and hides its text
    // again.
    click(&d, 111);
    EXPECT_EQ(control<QLineEdit>(&d, 109)->echoMode(), QLineEdit::Password);
}

// The help button and F1 are tried in both dialogs and the topics compared in order. In the
// profile dialog both open 30; in the advanced dialog the button opens 35, while F1 opens 30.
TEST_F(ProfileDialogsTest, HelpContexts) {
    platform::ui::ScriptedHelp help;
    SessionProfile working;
    HostDialog d(working);
    click(&d, 9041);
    QTest::keyClick(&d, Qt::Key_F1);
    AdvancedDialog a(working);
    click(&a, 9041);
    QTest::keyClick(&a, Qt::Key_F1);
    EXPECT_EQ(shippedTopics(help), (std::vector<std::string>{"30", "30", "35", "30"}));
}

// The passive command is a new key: written only when not PASV, so a
// profile saved with the default reads the same in the old layout.
TEST_F(ProfileDialogsTest, PassiveModeChoiceIsKeptWithTheProfile) {
    using Passive = SessionProfile::PassiveCommand;
    SessionProfile working;
    working.name = "six";
    working.host = "[::1]";
    // The default comes last on purpose: by then the section holds PASVCMD=1 from the row before,
    // so saving has to remove the key and not merely leave it out. A missing key reads as an empty
    // string.
    for (const auto& [index, expected, key] :
         {std::tuple{2, Passive::Automatic, "2"}, std::tuple{1, Passive::Epsv, "1"},
          std::tuple{0, Passive::Pasv, ""}}) {
        AdvancedDialog a(working);
        EXPECT_EQ(control<QComboBox>(&a, 839)->count(), 3);
        control<QComboBox>(&a, 839)->setCurrentIndex(index);
        click(&a, 1);
        EXPECT_EQ(working.passiveCommand, expected);
        saveProfile(working);
        EXPECT_EQ(file().readString("six", "PASVCMD"), key);
        SessionProfile back = readBack("six");
        EXPECT_EQ(back.passiveCommand, expected);
        // A second dialog on the profile read from the file closes the circle: the stored key has
        // to select the same entry again.
        AdvancedDialog again(back);
        EXPECT_EQ(control<QComboBox>(&again, 839)->currentIndex(), index);
    }
}

// Encryption is a new key too: a profile written before reads as plain FTP,
// a profile made with New asks for TLS when the server has it, and implicit
// TLS brings its own standard port.
TEST_F(ProfileDialogsTest, EncryptionChoiceIsKeptWithTheProfile) {
    using E = SessionProfile::Encryption;
    writeIni(kProfiles);
    currentProfile().name = "zeta";
    {
        SessionProfile working;
        HostDialog d(working);
        // The section of zeta has no TLS key, so it reads as no encryption; New then changes the
        // same working profile.
        EXPECT_EQ(working.encryption, E::None);
        click(&d, 103); // New
        EXPECT_EQ(working.encryption, E::ExplicitIfAvailable);
    }
    SessionProfile working;
    working.name = "tls";
    working.host = "t.example";
    // The order of the rows matters for the port. Implicit TLS sets 990, and the row after it must
    // bring back 21, although the working profile was saved with 990 in between. The last row
    // removes the key again.
    for (const auto& [index, expected, key, port] :
         {std::tuple{1, E::RequireExplicit, "1", "21"}, std::tuple{2, E::Implicit, "2", "990"},
          std::tuple{3, E::ExplicitIfAvailable, "3", "21"}, std::tuple{0, E::None, "", "21"}}) {
        SCOPED_TRACE(key);
        AdvancedDialog a(working);
        ASSERT_EQ(control<QComboBox>(&a, 841)->count(), 4);
        control<QComboBox>(&a, 841)->setCurrentIndex(index);
        // The port field follows the choice at once, before OK is clicked.
        EXPECT_EQ(field(&a, 117), port);
        // Control 842 leaves the data connection in clear, which means something only when
        // encryption is chosen.
        EXPECT_EQ(control<QCheckBox>(&a, 842)->isEnabled(), expected != E::None);
        click(&a, 1);
        EXPECT_EQ(working.encryption, expected);
        saveProfile(working);
        EXPECT_EQ(file().readString("tls", "TLS"), key);
        SessionProfile back = readBack("tls");
        EXPECT_EQ(back.encryption, expected);
        EXPECT_EQ(back.port, std::stoi(port));
    }
    // The loop ended without encryption, where box 842 is disabled, so a mode has to be set before
    // the box can be used.
    working.encryption = E::RequireExplicit;
    AdvancedDialog a(working);
    control<QCheckBox>(&a, 842)->setChecked(true);
    click(&a, 1);
    saveProfile(working);
    EXPECT_EQ(file().readString("tls", "TLSDATA"), "C");
    SessionProfile back = readBack("tls");
    EXPECT_TRUE(back.clearData);
}

// The protocol is a new key, written only for SFTP: an FTP profile is
// written as before. SFTP brings port 22, hides what only FTP has, keeps the
// key file and agent choice, and seals its password as FTP does.
TEST_F(ProfileDialogsTest, SftpProfileIsKeptWithItsOwnFields) {
    using P = SessionProfile::Protocol;
    writeIni("[old]\nHOST=old.example\nUID=me\n");
    currentProfile().name = "old";
    SessionProfile working;
    HostDialog d(working);
    // isVisible is false for the children of a window that was not shown, so without this the
    // visibility checks would prove nothing.
    d.show();
    EXPECT_EQ(working.protocol, P::Ftp);
    EXPECT_EQ(working.port, 21);
    auto* protocol = control<QComboBox>(&d, 850);
    ASSERT_EQ(protocol->count(), 2);
    EXPECT_EQ(protocol->itemText(1), "SFTP");
    EXPECT_TRUE(control<QWidget>(&d, 107)->isVisible());
    EXPECT_FALSE(control<QWidget>(&d, 851)->isVisible());

    protocol->setCurrentIndex(1);
    // Qt emits activated only when the user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand.
    emit protocol->activated(1);
    EXPECT_EQ(working.port, 22);
    for (int ftpOnly : {107, 119, 111}) {
        EXPECT_FALSE(control<QWidget>(&d, ftpOnly)->isVisible()) << ftpOnly;
    }
    for (int sftpOnly : {851, 852}) {
        EXPECT_TRUE(control<QWidget>(&d, sftpOnly)->isVisible()) << sftpOnly;
    }
    EXPECT_TRUE(control<QCheckBox>(&d, 852)->isChecked()); // the agent by default
    // The space in the path has to survive being written and read.
    setField(&d, 851, "/home/me/.ssh/work key");
    control<QCheckBox>(&d, 852)->setChecked(false);
    setField(&d, 109, "s3cret");
    control<QCheckBox>(&d, 113)->setChecked(true);
    click(&d, 101); // Save
    EXPECT_EQ(file().readString("old", "PROTOCOL"), "SFTP");
    EXPECT_EQ(file().readString("old", "PORT"), "22");
    EXPECT_EQ(file().readString("old", "KEYFILE"), "/home/me/.ssh/work key");
    // The agent is on by default, so switching it off has to be written out.
    EXPECT_EQ(file().readString("old", "AGENT"), "0");
    EXPECT_EQ(file().readString("old", "PWD").find("s3cret"), std::string::npos);
    SessionProfile back = readBack("old");
    EXPECT_EQ(back.protocol, P::Sftp);
    EXPECT_EQ(back.port, 22);
    EXPECT_EQ(back.keyFile, "/home/me/.ssh/work key");
    EXPECT_FALSE(back.useAgent);
    // The password opens again through readProfile, while the check above shows that the file does
    // not hold it in clear.
    EXPECT_EQ(back.password, "s3cret");

    // The profile read back is an SFTP one, so the FTP settings are hidden here too; only the port
    // field is checked to remain.
    AdvancedDialog a(back);
    a.show();
    for (int ftpOnly : {836, 839, 120, 841, 842, 909}) {
        EXPECT_FALSE(control<QWidget>(&a, ftpOnly)->isVisible()) << ftpOnly;
    }
    EXPECT_TRUE(control<QWidget>(&a, 117)->isVisible());

    // Back to FTP: the standard port follows, and none of the new keys stays.
    protocol->setCurrentIndex(0);
    emit protocol->activated(0);
    EXPECT_EQ(working.port, 21);
    click(&d, 101);
    // PORT is in this list because 21 is the default for FTP and is not written. The other three
    // belong to SFTP alone and must not outlive the switch.
    for (const char* key : {"PROTOCOL", "KEYFILE", "AGENT", "PORT"}) {
        EXPECT_EQ(file().readString("old", key), "") << key;
    }
    // A hand-written SFTP profile without a port uses 22.
    writeIni("[bare]\nHOST=b.example\nPROTOCOL=sftp\n");
    // The value is written in lower case here, and it is accepted just like SFTP.
    EXPECT_EQ(readBack("bare").port, 22);
    EXPECT_EQ(readBack("bare").protocol, P::Sftp);
}

TEST_F(ProfileDialogsTest, CertificateDialogShowsTheCertificateAndGivesTheAnswer) {
    // The dialog only needs these strings, so no connection or real certificate is involved.
    CertificateInfo info;
    info.subject = "CN=ftp.example";
    info.issuer = "CN=Example CA";
    info.notBefore = "2026-12-01 00:00:00 UTC";
    info.notAfter = "2027-12-01 00:00:00 UTC";
    info.fingerprint = "AB:CD";
    info.problem = "self-signed certificate";
    for (const TrustAnswer a :
         {TrustAnswer::TrustOnce, TrustAnswer::AlwaysTrust, TrustAnswer::Cancel}) {
        // Each answer gets a dialog of its own, and the button is clicked without running the
        // dialog's event loop. The last argument tells whether the certificate differs from one
        // accepted before.
        CertificateDialog d("ftp.example:21", info, false);
        for (const char* part : {"ftp.example:21 could not be verified: self-signed certificate",
                                 "Subject: CN=ftp.example", "Issuer: CN=Example CA",
                                 "Valid from 2026-12-01 00:00:00 UTC to 2027-12-01 00:00:00 UTC",
                                 "SHA-256 fingerprint:\nAB:CD"}) {
            EXPECT_TRUE(d.text().contains(QString::fromUtf8(part))) << part;
        }
        EXPECT_FALSE(d.text().contains(QStringLiteral("WARNING")));
        d.buttonFor(a)->click();
        EXPECT_EQ(d.answer(), a);
    }
    // Escape and the close box cancel; a changed certificate is a warning first.
    CertificateDialog changed("ftp.example:21", info, true);
    EXPECT_TRUE(changed.text().startsWith(
        QStringLiteral("WARNING: the certificate of ftp.example:21 is NOT")));
    EXPECT_EQ(changed.escapeButton(), changed.buttonFor(TrustAnswer::Cancel));
    // Enter refuses as well, so that trusting a changed certificate takes a deliberate click.
    EXPECT_EQ(changed.defaultButton(), changed.buttonFor(TrustAnswer::Cancel));
    // No button was pressed yet: the answer starts out as Cancel.
    EXPECT_EQ(changed.answer(), TrustAnswer::Cancel);
}

TEST_F(ProfileDialogsTest, ResumeDialogNamesBothSizesAndGivesTheAnswer) {
    // The fields are the direction (true for an upload), the local name, the remote name, the
    // bytes already there, the full size, and whether the existing part is known to be a
    // beginning. Here 10485760 of 20971520 bytes is exactly half.
    const ResumeQuestion down{false, "big.bin.part", "big.bin", 10485760, 20971520, true};
    for (const ResumeChoice c :
         {ResumeChoice::Resume, ResumeChoice::Overwrite, ResumeChoice::Skip}) {
        ResumeDialog d(down);
        EXPECT_EQ(d.text().toStdString(),
                  "big.bin.part holds 10485760 of the 20971520 bytes of big.bin.\n\nResume the "
                  "download from there, overwrite it with the whole file, or skip this file?");
        d.buttonFor(c)->click();
        EXPECT_EQ(d.choice(), c);
    }
    // The sixth field is left at its default, which gives Overwrite as the default button below.
    // For an upload the text starts with the remote name, as the partial copy is on the server.
    ResumeDialog up({true, "/home/me/up.bin", "up.bin", 4, 10});
    EXPECT_TRUE(up.text().startsWith(
        QStringLiteral("up.bin on the server holds 4 of the 10 bytes of /home/me/up.bin.")));
    // Escape and the close box skip: nothing changes. A copy not known to
    // be a beginning has Overwrite as its default; a partial file Resume.
    EXPECT_EQ(up.escapeButton(), up.buttonFor(ResumeChoice::Skip));
    EXPECT_EQ(up.defaultButton(), up.buttonFor(ResumeChoice::Overwrite));
    // Without a click the choice is Skip, so closing the dialog changes no file.
    EXPECT_EQ(up.choice(), ResumeChoice::Skip);
    ResumeDialog partial(down);
    EXPECT_EQ(partial.defaultButton(), partial.buttonFor(ResumeChoice::Resume));
}

// Every label, check box and radio button shows its whole text.
TEST_F(ProfileDialogsTest, AdvancedTextsAreNotCut) {
    SessionProfile working;
    AdvancedDialog a(working);
    // Polishing applies the style and its fonts; size hints taken before it could differ from what
    // the user sees.
    a.ensurePolished();
    for (QWidget* w : a.findChildren<QWidget*>()) {
        // Push buttons fall under QAbstractButton too, so they are checked along with labels,
        // check boxes and radio buttons.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
            w->ensurePolished();
            EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        }
    }
}

// Goes from no firewall to a stored one, then to one without its password, and ends with a
// cancelled dialog. The same working profile runs through the blocks, so each starts from what the
// one before left.
TEST_F(ProfileDialogsTest, AdvancedValuesAndFirewall) {
    SessionProfile working;
    working.port = 5;
    {
        AdvancedDialog a(working);
        EXPECT_EQ(field(&a, 117), "5"); // only with a firewall host is a port below 10 made 21
        EXPECT_FALSE(control<QLineEdit>(&a, 106)->isEnabled());
        click(&a, 120);
        EXPECT_TRUE(control<QLineEdit>(&a, 106)->isEnabled());
        EXPECT_TRUE(control<QRadioButton>(&a, 902)->isChecked()); // FIRETYPE 1 by default
        click(&a, 120);
        EXPECT_FALSE(control<QRadioButton>(&a, 902)->isEnabled());

        // Values out of range are not refused: 99 retries become 20, and a timeout of 0 becomes
        // the default 65.
        setField(&a, 835, "99");
        setField(&a, 4040, "0");
        setField(&a, 117, "2121");
        setField(&a, 909, "SITE IDLE 60");
        click(&a, 1);
        EXPECT_EQ(working.retries, 20);
        EXPECT_EQ(working.timeout, 65);
        EXPECT_EQ(working.port, 2121);
        EXPECT_EQ(working.initCommand, "SITE IDLE 60");
        EXPECT_FALSE(working.useFirewall);
        // The firewall box was ticked and unticked again, so OK must not create the section.
        EXPECT_FALSE(file().hasSection("FIREWALL"));
    }
    {
        AdvancedDialog a(working);
        click(&a, 120);
        setField(&a, 106, "fw.example");
        setField(&a, 108, "fwuser");
        setField(&a, 109, "fwsecret");
        setField(&a, 118, "27"); // below 28: 21
        // The radio buttons map to FIRETYPE: 902 stands for 1, and 904 for 3.
        click(&a, 904);
        click(&a, 113);
        setField(&a, 835, "abc"); // not a number: 0
        click(&a, 1);
        EXPECT_TRUE(working.useFirewall);
        EXPECT_EQ(working.retries, 0);
        EXPECT_EQ(working.port, 21); // the firewall's port replaces the profile's
        EXPECT_EQ(working.firewallType, 3);
        EXPECT_EQ(file().readString("FIREWALL", "HOST"), "fw.example");
        EXPECT_EQ(file().readString("FIREWALL", "PORT"), "21");
        EXPECT_EQ(file().readString("FIREWALL", "FIRETYPE"), "3");
        EXPECT_TRUE(firewallPasswordStored());
        EXPECT_EQ(file().readString("FIREWALL", "PWD").find("fwsecret"), std::string::npos);
    }
    {
        // With the settings in memory emptied, the host, password and type shown by the dialog can
        // only come from the file.
        firewallSettings() = FirewallSettings();
        working.port = 5;
        AdvancedDialog a(working);
        EXPECT_EQ(field(&a, 117), "21");       // a firewall host is set: a port below 10 is 21
        EXPECT_EQ(field(&a, 109), "fwsecret"); // stored: back with the box checked
        EXPECT_TRUE(control<QCheckBox>(&a, 113)->isChecked());
        EXPECT_TRUE(control<QRadioButton>(&a, 904)->isChecked());
        // The box was ticked when the dialog opened, so this click unticks it and OK has to remove
        // the stored password.
        click(&a, 113);
        setField(&a, 118, "2100");
        click(&a, 1);
        EXPECT_FALSE(file().hasKey("FIREWALL", "PWD"));
        // A firewall port of 2100 is not below 28, so it is kept and copied into the profile.
        EXPECT_EQ(working.port, 2100);
    }
    {
        working.retries = 7;
        AdvancedDialog a(working);
        setField(&a, 835, "1");
        // Rejecting the dialog leaves the working profile at 7, although the field already said 1.
        a.reject();
        EXPECT_EQ(working.retries, 7);
    }
}

} // namespace
