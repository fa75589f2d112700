/*
 * Presses the buttons of the settings dialogs by numeric control id and checks what reaches the
 * INI file, the option objects in memory and the callbacks in OptionsActions. The option objects
 * and the settings path are global to the process, so init() resets them before each test and
 * points them at a small file in a scratch directory. A test then builds a dialog, sets controls
 * through control<T>(), clicks a button and reads the file back through ini(). The dialogs are
 * never shown with exec(); the clicks reach their handlers directly.
 */
#include "dialogs/SettingsDialogs.h"

#include "../ShippedHelp.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/DialogControls.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orven;
using platform::ui::control;

// In these tests the button with id 1 saves a dialog's values. The other ids must match the ones
// the dialogs give their controls.
class SettingsDialogsTest : public QObject {
    Q_OBJECT
    fs::path dir_;
    // Path of the scratch settings file. init() hands it to setSettingsPath(), so the dialogs and
    // ini() work on the same file.
    std::string ini_;

    // Reads in binary mode, so even a changed line ending shows up in a comparison. A file that
    // cannot be opened gives an empty string.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    platform::ProfileFile ini() const { return platform::ProfileFile(ini_); }

private slots:
    // Qt Test runs this before each test function. The process id in the directory name keeps
    // parallel runs apart, and remove_all() clears leftovers from an earlier process with the same
    // id.
    void init() {
        dir_ = fs::temp_directory_path() / ("orven-setdlg-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ini_ = (dir_ / "ORVEN.INI").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(ini_) << "[_config_]\nSESSION=work\n\n[work]\nHOST=ftp.example.org\nUID=me\n";
        setSettingsPath(ini_);
        programOptions() = ProgramOptions{};
        sessionOptions() = SessionOptions{};
        currentProfile() = SessionProfile{};
        // The name matches the [work] section above, where the session options, host type and
        // directories are saved.
        currentProfile().name = "work";
        currentProfile().host = "ftp.example.org";
    }
    // Runs after a failed test too, because a failing QCOMPARE only returns from the test
    // function.
    void cleanup() { fs::remove_all(dir_); }

    void programOptionsCancelWritesNothing() {
        const std::string before = slurp(ini_);
        ProgramOptionsDialog dlg({});
        // Without a changed control there would be nothing to save, and Cancel would pass whatever
        // it did.
        control<QCheckBox>(&dlg, 907)->setChecked(true);
        control<QPushButton>(&dlg, 2)->click();
        QCOMPARE(slurp(ini_), before);
        QCOMPARE(programOptions().layout, 0);
    }

    void programOptionsSaveWritesEveryKeyAndClampsBuffers() {
        int relayouts = 0;
        OptionsActions actions;
        actions.relayout = [&] { ++relayouts; };
        ProgramOptionsDialog dlg(actions);
        control<QCheckBox>(&dlg, 907)->setChecked(true); // LAYOUT changes
        control<QLineEdit>(&dlg, 3020)->setText(QStringLiteral("xdg-open"));
        // Both buffer sizes lie outside the limits: 99999 comes back as 4096 for RBP, and 12 comes
        // back as 80 for SBP.
        control<QLineEdit>(&dlg, 958)->setText(QStringLiteral("99999"));
        control<QLineEdit>(&dlg, 959)->setText(QStringLiteral("12"));
        control<QRadioButton>(&dlg, 126)->setChecked(true);
        QVERIFY(control<QCheckBox>(&dlg, 2408)->isChecked()); // KEEPTIME is on by default
        control<QCheckBox>(&dlg, 2408)->setChecked(false);
        control<QPushButton>(&dlg, 1)->click();
        QCOMPARE(relayouts, 1);
        auto f = ini();
        // Most of these keys belong to controls the test never touched, so saving writes them
        // regardless. KEEPTIME is present because its box was changed.
        for (const char* key :
             {"LAYOUT", "BONTOP", "LONGDIR", "AUTOSAVE", "VRFYDEL", "AUTOSTART", "VERBOSE",
              "VIEWER", "MAILADDR", "FONT", "SCALE", "DBLCLK", "RBP", "SBP", "dolog", "logfile",
              "KEEPTIME"}) {
            QVERIFY2(f.hasKey("_config_", key), key);
        }
        QCOMPARE(f.readInt("_config_", "LAYOUT", -1), 1);
        QCOMPARE(f.readInt("_config_", "RBP", -1), 4096);
        QCOMPARE(f.readInt("_config_", "SBP", -1), 80);
        QCOMPARE(f.readInt("_config_", "DBLCLK", -1), 1);
        QCOMPARE(f.readInt("_config_", "KEEPTIME", -1), 0);
        QCOMPARE(programOptions().keepTime, 0);
        QCOMPARE(f.readString("_config_", "VIEWER"), std::string("xdg-open"));
        QCOMPARE(f.readString("_config_", "logfile"), std::string("orven.log"));
        QCOMPARE(programOptions().rbp, 4096);
        // Unchanged layout: no relayout.
        ProgramOptionsDialog again(actions);
        // This dialog starts from the layout saved above, so its box already matches and the count
        // stays at 1.
        control<QPushButton>(&again, 1)->click();
        QCOMPARE(relayouts, 1);
        // A file without KEEPTIME keeps going without it until the box is
        // changed.
        f.deleteKey("_config_", "KEEPTIME");
        // Puts the value in memory back to the default, so the next dialog shows a ticked box with
        // no key in the file.
        programOptions().keepTime = 1;
        ProgramOptionsDialog unchanged(actions);
        control<QPushButton>(&unchanged, 1)->click();
        QVERIFY(!ini().hasKey("_config_", "KEEPTIME"));
        // The queue's connections and retries: 2 and 3 until changed, kept
        // within 1..10; written only once changed.
        QVERIFY(!ini().hasKey("_config_", "QUEUECONN"));
        QVERIFY(!ini().hasKey("_config_", "RETRIES"));
        ProgramOptionsDialog queue(actions);
        QCOMPARE(control<QSpinBox>(&queue, 2409)->value(), 2);
        QCOMPARE(control<QSpinBox>(&queue, 2410)->value(), 3);
        // Only the connections change here: 25 is stored as 10, while RETRIES must stay absent, as
        // each key is judged on its own.
        control<QSpinBox>(&queue, 2409)->setValue(25);
        control<QPushButton>(&queue, 1)->click();
        QCOMPARE(ini().readInt("_config_", "QUEUECONN", -1), 10);
        QCOMPARE(programOptions().queueConnections, 10);
        QVERIFY(!ini().hasKey("_config_", "RETRIES"));
    }

    void customFontIsChosenAtOnce() {
        int chosen = 0;
        OptionsActions actions;
        actions.chooseCustomFont = [&](QWidget*) {
            ++chosen;
            return QFont();
        };
        ProgramOptionsDialog dlg(actions);
        // The callback runs on the click itself, and font 4 is in effect although button 1 is
        // never pressed.
        control<QRadioButton>(&dlg, 135)->click();
        QCOMPARE(chosen, 1);
        QCOMPARE(programOptions().font, 4);
    }

    void saveAsDefaultThenSaveLeavesNoSessionOptionInTheProfile() {
        SessionOptionsDialog dlg({});
        control<QCheckBox>(&dlg, 5090)->setChecked(true);    // RECU on
        control<QRadioButton>(&dlg, 1854)->setChecked(true); // Auto Detect
        control<QPushButton>(&dlg, 953)->click();
        // The dialog is never shown, so this rests on result() still being 0; accepting the dialog
        // would set it to 1.
        QVERIFY(dlg.isVisible() || !dlg.result()); // stays open
        auto f = ini();
        QCOMPARE(f.readInt("_config_", "RECU", -1), 1);
        QCOMPARE(f.readInt("_config_", "AMODE", -1), 1);
        QCOMPARE(f.readInt("_config_", "MODE", -1), 73);
        QCOMPARE(sessionOptions().recu, 0); // the program values are unchanged
        control<QPushButton>(&dlg, 1)->click();
        // The defaults in [_config_] now equal the dialog's values, so the profile has nothing of
        // its own to record. RECU, for example, is 1 in both.
        for (const char* key : {"STOU", "RECU", "PASVMODE", "DOUPDATE", "HASH", "PROMPT", "BELL",
                                "AMODE", "MODE", "SORTLBX", "VLINK", "FIREWALL"}) {
            QVERIFY2(!f.hasKey("work", key), key);
        }
        QVERIFY(f.hasKey("work", "TYPE")); // always written
        QCOMPARE(sessionOptions().recu, 1);
        QCOMPARE(sessionOptions().amode, 1);
    }

    void anotherHostTypeWhileConnectedReparsesTheListing() {
        std::vector<unsigned> reparsed;
        std::vector<bool> recreated;
        OptionsActions actions;
        actions.connected = [] { return true; };
        actions.reparseListing = [&](unsigned t) { reparsed.push_back(t); };
        actions.recreateRemoteFileList = [&](bool s) { recreated.push_back(s); };
        SessionOptionsDialog dlg(actions);
        auto* combo = control<QComboBox>(&dlg, 107);
        QCOMPARE(combo->count(), 32);
        // Looks the entry up by the host type number stored as its data, not by its text or
        // position.
        combo->setCurrentIndex(combo->findData(6016));
        control<QCheckBox>(&dlg, 908)->setChecked(true);
        control<QPushButton>(&dlg, 1)->click();
        // Comparing with a one-element vector checks both the argument and that the callback ran
        // exactly once.
        QCOMPARE(reparsed, std::vector<unsigned>{6016});
        QCOMPARE(recreated, std::vector<bool>{true});
        QCOMPARE(ini().readInt("work", "TYPE", 0), 6016);
        QCOMPARE(currentProfile().hostType, std::uint16_t(6016));
    }

    void optionsSavesWindowLocationAndDirectories() {
        OptionsActions actions;
        bool connected = false;
        bool maximized = false;
        // The flags are captured by reference, so changing them later alters what the next dialog
        // sees.
        actions.connected = [&] { return connected; };
        actions.maximized = [&] { return maximized; };
        actions.placement = [] {
            WindowPlacement p;
            p.left = 10;
            p.top = 20;
            p.width = 640;
            p.height = 480;
            p.splitX = 300;
            p.splitY = 200;
            return p;
        };
        actions.remoteDir = [] { return std::string("/pub/src"); };
        actions.localDir = [] { return std::string("/home/me"); };
        {
            OptionsDialog dlg(actions);
            QVERIFY(!control<QPushButton>(&dlg, 911)->isEnabled());
            control<QPushButton>(&dlg, 128)->click();
        }
        // The fields are left, top, width, height, splitX and splitY, in that order.
        QCOMPARE(ini().readString("_config_", "LOC"), std::string("10,20,640,480,300,200"));
        maximized = true;
        connected = true;
        OptionsDialog dlg(actions);
        QVERIFY(control<QPushButton>(&dlg, 911)->isEnabled());
        control<QPushButton>(&dlg, 128)->click();
        control<QPushButton>(&dlg, 911)->click();
        QCOMPARE(ini().readString("_config_", "MAXIMIZE"), std::string("1"));
        QCOMPARE(ini().readString("work", "DIR"), std::string("/pub/src"));
        QCOMPARE(ini().readString("work", "LOCDIR"), std::string("/home/me"));
    }

    void customFontDefaultsAndCancelStillSwitches() {
        // The file from init() has no font keys, so these are the built-in defaults. The height of
        // -11 becomes a pixel size of 11 below.
        const CustomFontSpec spec = readCustomFontSpec();
        QCOMPARE(spec.height, -11);
        QCOMPARE(spec.weight, 400);
        QCOMPARE(spec.pitch, 49);
        QCOMPARE(spec.name, std::string("Courier New"));
        const QFont f = fontFromSpec(spec);
        QCOMPARE(f.pixelSize(), 11);
        QCOMPARE(f.weight(), QFont::Normal);
        QVERIFY(f.fixedPitch());
        // The font dialog answered with Cancel.
        QTimer::singleShot(100, [] {
            if (auto* dlg = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
                dlg->reject();
            }
        });
        chooseCustomFont(nullptr);
        QCOMPARE(programOptions().font, 4);
        auto f2 = ini();
        QCOMPARE(f2.readInt("_config_", "FONT", -1), 4);
        QCOMPARE(f2.readInt("_config_", "FHEIGHT", 0), -11);
        QCOMPARE(f2.readString("_config_", "FNAME"), std::string("Courier New"));
        QCOMPARE(listFont().pixelSize(), 11);
    }

    void outOfRangeOptionsAreReadWithinTheirLimits() {
        const std::string huge(10000, 'x');
        // Opening the stream truncates the file, so the sections from init() are gone.
        std::ofstream(ini_) << "[_config_]\nRBP=-5\nSBP=999999999999\nFONT=77\nDBLCLK=-3\n"
                            << "VIEWER=" << huge << "\nMAILADDR=" << huge << "\nLAYOUT=abc\n"
                            << "FHEIGHT=99999999999\nFWEIGHT=-4\nFNAME=" << huge << "\n";
        readStartupSettings("-i " + ini_);
        QVERIFY(programOptions().viewer.size() < 200);
        QVERIFY(programOptions().mailAddr.size() < 200);
        QCOMPARE(programOptions().layout, 0);
        ProgramOptionsDialog dlg({});
        QVERIFY(control<QRadioButton>(&dlg, 134)->isChecked()); // acts as ANSI Fixed
        QVERIFY(control<QRadioButton>(&dlg, 125)->isChecked());
        QVERIFY(control<QLineEdit>(&dlg, 3020)->text().size() <= 69);
        // Saving untouched controls writes the limited values back. RBP goes from -5 to 80, and
        // SBP ends at 4096 although 999999999999 does not fit a 32-bit int.
        control<QPushButton>(&dlg, 1)->click();
        QCOMPARE(ini().readInt("_config_", "RBP", 0), 80);
        QCOMPARE(ini().readInt("_config_", "SBP", 0), 4096);
        programOptions().font = CustomFont;
        const QFont f = fontFromSpec(readCustomFontSpec());
        QVERIFY(f.pixelSize() > 0 && f.pixelSize() <= 200);
        QVERIFY(f.family().size() <= 30);
    }

    void helpOpensTheShippedPage() {
        // Created before the first click so that it can record the topics. The button and F1 in
        // the first dialog both give 260, then come 266 and 263.
        platform::ui::ScriptedHelp help;
        OptionsDialog options({});
        control<QPushButton>(&options, 9041)->click();
        QTest::keyClick(&options, Qt::Key_F1);
        ProgramOptionsDialog program({});
        control<QPushButton>(&program, 9041)->click();
        SessionOptionsDialog session({});
        control<QPushButton>(&session, 9041)->click();
        QCOMPARE(shippedTopics(help), (std::vector<std::string>{"260", "260", "266", "263"}));
    }

    void labelFontScalesOnlyWhenAsked() {
        const QFont stock = stockFont(AnsiVariable);
        QCOMPARE(labelFont(20, 16, false, 96), stock);
        QCOMPARE(labelFont(16, 16, true, 96), stock);
        // Integer division: 20 * 96 / 140 is 1920 / 140, which gives 13 pixels. The two calls
        // above return the stock font, one because scaling is off, the other because both sizes
        // are 16.
        QCOMPARE(labelFont(20, 16, true, 96).pixelSize(), 20 * 96 / 140);
        // Values other than 0, 1, 2 and 4 act as 3.
        programOptions().font = 7;
        QCOMPARE(listFont(), stockFont(AnsiFixed));
    }
};

QTEST_MAIN(SettingsDialogsTest)
#include "SettingsDialogsTest.moc"
