// Loading, driving and selecting emulation modules, with the test modules
// built beside this test (tests/modules/all) and the shipped VT100 module.

#include "emulation/EmulationWindow.h"

#include "emulation/EmulationDialog.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/SharedLibrary.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

#include <filesystem>

using namespace talma;

namespace {

// Makes a new ProfileFile on each call, so a check that follows a load reads the setting through
// its own object instead of one made before the window wrote it.
platform::ProfileFile Ini() {
    return platform::ProfileFile(platform::settingsHome("talma") + "/TALMA.INI");
}

// Builds on the program's directory and not on the current one, so the path does not depend on
// where the test is started or on the case that calls chdir.
std::string ModulesDir(const char* sub) {
    return platform::joinPath(platform::programDirectory(), std::string("modules/") + sub);
}

// Has to run before the EmulationWindow is constructed, because the constructor reads these two
// settings and acts on them. The emulation is a file name inside dir, or "*none*" for no module,
// which makes the constructor open the dialog.
void Configure(const std::string& emulation, const std::string& dir) {
    platform::ProfileFile ini = Ini();
    ini.writeString("Terminal", "Emulation", emulation);
    ini.writeString("Terminal", "DLLDirectory", dir);
}

// Collects what the window sends. Calls are appended, so a test sees the whole history as one
// string: it either clears sent between steps or compares with everything sent so far.
struct Recorder : ReplyTarget {
    std::string sent;
    void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
};

// Gives the text of screen row r, counted from 0, without its trailing blanks. A blank row gives
// an empty string and a row with no line behind it gives "<absent>", so the two cannot be confused
// in a comparison.
std::string Row(EmulationWindow& w, int r) {
    const ScreenBuffer::Line* l = w.Screen().ScreenLine(r);
    if (!l) {
        return "<absent>";
    }
    std::string t = l->Bytes(0, w.Cols());
    // For "hi" padded with spaces the last non-blank is at 1 and the erase starts at 2. For a row
    // of spaces find_last_not_of returns npos, npos + 1 wraps to 0, and the whole string goes.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

// Compared as a whole string in versionRule, so a change to the wording of the box has to be made
// here as well.
const char kTooOld[] = "The selected Emulation DLL is to old to be usable. Please use the "
                       "version supplied with this program.";

// A window of the shipped module, shown, with its font, focused.
struct Shown {
    // Plain line ends whatever an earlier case set up.
    bool plain = platform::ProfileFile(platform::settingsHome("talma") + "/VT100.INI")
                     .writeString("VT100", "CRMovesDown", "0");
    // Stays below plain: members are initialised in the order of declaration, so the INI entry is
    // written before the window's constructor loads the configured module. The caller must have
    // called Configure by then.
    EmulationWindow w;
    // Takes the window through font, size, show and focus, then waits for its exposure and handles
    // the queued events, so the body of a test starts with a window already on the screen. Tests
    // that count paints or read the caret rely on that.
    Shown() {
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 480));
        w.resize(w.FitTo(QSize(800, 480)));
        w.show();
        w.activateWindow();
        w.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each private slot is one case run by QtTest. The cases share the INI files in the settings home
// and the static dialog runner, so a case first writes the settings it needs, then sets a runner
// if a dialog could open, and only then constructs its window, whose constructor uses both.
// Message boxes are scripted in the same way, by an object that has to exist before the window
// raises one.
class EmulationWindowTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every case. The runner is static and some cases install lambdas
    // that capture their locals by reference; without the reset, a later dialog would call into a
    // stack frame that is gone.
    void init() { EmulationDialog::SetRunnerForTests(nullptr); }

    // Tells three outcomes apart. A module that loads gives its name and becomes the configured
    // one; one that is too old or has no version raises the fatal box; one without MapKey or
    // without a file fails here with no box. Both kinds of failure must leave the setting as it
    // was.
    void versionRule() {
        struct Case {
            const char* file;
            bool loaded;
            bool fatal;
            const char* name;
        };
        const Case cases[] = {
            {"old.so", false, true, ""},         {"v10.so", true, false, "Test One"},
            {"v25.so", true, false, "Test Two"}, {"noversion.so", false, true, ""},
            {"nomapkey.so", false, false, ""},   {"missing.so", false, false, ""},
        };
        for (const Case& c : cases) {
            // Reset for each file, because a successful load writes its name to the INI. The last
            // check of the loop then shows that a failed load left "*none*" alone and that it is
            // not a value from the round before.
            Configure("*none*", ModulesDir("all"));
            platform::ui::ScriptedMessageBoxes boxes;
            // With "*none*" configured the constructor opens the dialog. This runner returns 0 at
            // once, as a cancelled dialog would, so the window starts empty and nothing waits for
            // a user.
            EmulationDialog::SetRunnerForTests([](EmulationDialog& d) { return 0; });
            EmulationWindow w;
            w.LoadEmulation(c.file);
            QCOMPARE(w.HasEmulation(), c.loaded);
            QCOMPARE(w.GetEmulationName(), std::string(c.name));
            QCOMPARE(boxes.boxes().size(), std::size_t(c.fatal ? 1 : 0));
            if (c.fatal) {
                QCOMPARE(boxes.boxes()[0].text, std::string(kTooOld));
                QCOMPARE(boxes.boxes()[0].caption, std::string("Fatal error"));
                QCOMPARE(boxes.boxes()[0].options.icon, platform::ui::Icon::Error);
            }
            QCOMPARE(Ini().readString("Terminal", "Emulation"),
                     std::string(c.loaded ? c.file : "*none*"));
        }
    }

    void loadsTheConfiguredModuleAtConstruction() {
        Configure("v10.so", ModulesDir("all"));
        bool dialog = false;
        // Records that the dialog was asked for. The check after construction needs the flag still
        // false: a configured module that loads must not bring up the dialog.
        EmulationDialog::SetRunnerForTests([&](EmulationDialog&) { return dialog = true; });
        EmulationWindow w;
        QVERIFY(!dialog);
        QVERIFY(w.HasEmulation());
        QCOMPARE(w.GetEmulationName(), std::string("Test One"));
    }

    void noneOpensTheDialogAndCancelLeavesNoModule() {
        Configure("*none*", ModulesDir("all"));
        int runs = 0;
        EmulationDialog::SetRunnerForTests([&](EmulationDialog& d) {
            ++runs;
            d.reject();
            return 0;
        });
        // Declared before the window and kept for the whole case, so the counts below cover
        // construction, both bursts and the key calls.
        platform::ui::ScriptedMessageBoxes boxes;
        EmulationWindow w;
        QCOMPARE(runs, 1);
        QVERIFY(!w.HasEmulation());
        w.Receive("abc", 3);
        w.Receive("def", 3);
        w.Receive("", 0);
        // One box for the whole burst, not one per chunk.
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(boxes.boxes()[0].text, std::string("No emulation selected!"));
        QCOMPARE(boxes.boxes()[0].caption, std::string("Error"));
        platform::ui::KeyMessage key{platform::ui::WM_KEYDOWN, 116, 1};
        // With no module both key calls return 0, that is, not handled, and add no box. The same
        // key gives 1 in bytesAndKeysGoThroughTheModule, where a module is loaded.
        QCOMPARE(w.KeyDown(key), 0);
        QCOMPARE(w.MapChar(key), 0);
        // After a module was loaded and given up, the next data says so again.
        w.LoadEmulation("v10.so");
        w.UnloadEmulation();
        w.Receive("ghi", 3);
        QCOMPARE(boxes.boxes().size(), std::size_t(2));
    }

    void aConfiguredModuleThatDoesNotLoadIsNamedAtStart() {
        struct Case {
            const char* setting;
            const char* reason; // in the box's text; nullptr: no box
        };
        const Case cases[] = {
            {"VT100", "No such file"},
            {"nomapkey.so", "does not export MapKey"},
            {"old.so", nullptr}, // the too-old box is the only one
        };
        for (const Case& c : cases) {
            Configure(c.setting, ModulesDir("all"));
            platform::ui::ScriptedMessageBoxes boxes;
            EmulationWindow w;
            QVERIFY(!w.HasEmulation());
            std::vector<std::string> texts;
            for (const auto& b : boxes.boxes()) {
                // Only boxes with this caption count. The too-old box has the caption "Fatal
                // error", so for old.so the list stays empty although a box was shown.
                if (b.caption == "Emulation") {
                    texts.push_back(b.text);
                }
            }
            QCOMPARE(texts.size(), std::size_t(c.reason ? 1 : 0));
            if (c.reason) {
                // The box has to give the full path that was tried as well as the loader's reason,
                // so that a wrong directory can be told from a wrong file name.
                QVERIFY2(texts[0].find(ModulesDir("all") + "/" + c.setting) != std::string::npos &&
                             texts[0].find(c.reason) != std::string::npos,
                         texts[0].c_str());
            }
        }
    }

    void bytesAndKeysGoThroughTheModule() {
        Configure("v10.so", ModulesDir("all"));
        EmulationWindow w;
        w.Receive("hello", 5);
        QCOMPARE(Row(w, 0), std::string("hello"));
        Recorder r;
        platform::ui::KeyMessage f5{platform::ui::WM_KEYDOWN, 116, 1};
        // The module handles the key, so the result is 1 even though its reply has nowhere to go.
        // The comparison with a single "F5" below also shows that this first reply was not kept
        // and sent later.
        QCOMPARE(w.KeyDown(f5), 1); // dropped: no reply target yet
        w.SetReplyTarget(&r);
        QCOMPARE(w.KeyDown(f5), 1);
        QCOMPARE(r.sent, std::string("F5"));
        platform::ui::KeyMessage x{platform::ui::WM_CHAR, 'x', 1};
        // The two results a version-1 module gives for characters: 2 when the module took the
        // character, 0 when it left it to the caller.
        QCOMPARE(w.MapChar(x), 2);
        platform::ui::KeyMessage y{platform::ui::WM_CHAR, 'y', 1};
        QCOMPARE(w.MapChar(y), 0);
    }

    void aVersionTwoModuleGetsUnicodeCharactersAndTheWindowSendsWhatItLeaves() {
        Configure("unicode2.so", ModulesDir("v2"));
        EmulationWindow w;
        QVERIFY(w.WantsUnicodeCharacters());
        Recorder r;
        w.SetReplyTarget(&r);
        // Sends one UTF-16 code unit as a WM_CHAR message, so a character above U+FFFF takes two
        // calls, high half first.
        const auto type = [&](std::uintptr_t unit) {
            platform::ui::KeyMessage m{platform::ui::WM_CHAR, unit, 1};
            return w.MapChar(m);
        };
        QCOMPARE(type('x'), 2); // the module took it
        QCOMPARE(r.sent, std::string());
        QCOMPARE(type(0x65E5), 2); // the module left it: sent here, in UTF-8
        QCOMPARE(type(0xD83D), 2); // a pair's high half waits for the low one
        QCOMPARE(type(0xDE00), 2);
        QCOMPARE(type(0xDE00), 2); // a lone low half is dropped
        // U+65E5 gives the three bytes E6 97 A5. The halves D83D and DE00 join to 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600, which gives F0 9F 98 80. The 'x' the module took and the
        // second DE00 add nothing.
        QCOMPARE(r.sent, std::string("\xE6\x97\xA5\xF0\x9F\x98\x80"));
        r.sent.clear();
        w.SetCharacterSet(EMULATION_CHARSET_CP437);
        type(0xE9);
        type(0x65E5);
        w.SetCharacterSet(EMULATION_CHARSET_LATIN1);
        type(0xE9);
        // The character set decides the byte: U+00E9 is 82 in code page 437 and E9 in Latin-1.
        // U+65E5 has no place in code page 437 and goes out as a question mark.
        QCOMPARE(r.sent, std::string("\x82?\xE9"));
        // Title and columns reach the owner's handlers; the types list.
        std::string title;
        w.SetTitleHandler([&](const std::string& t) { title = t; });
        // Applies a title block straight to the window's interpreter, without going through the
        // module, so this checks only the way from the interpreter to the handler. The 2 is the
        // length of "hi".
        w.Host().Interpreter().Apply(EMULATION_TITLE, 2,
                                     reinterpret_cast<const std::uint8_t*>("hi"));
        QCOMPARE(title, std::string("hi"));
        QCOMPARE(w.TerminalTypes(), (std::vector<std::string>{"TEST-256", "TEST"}));
        // A version-1 module gets Windows-1252 codes, and what it leaves is
        // the owner's to send.
        w.LoadEmulation(ModulesDir("all") + "/v10.so");
        QVERIFY(w.HasEmulation());
        QVERIFY(!w.WantsUnicodeCharacters());
        r.sent.clear();
        QCOMPARE(type(0xE9), 0);
        QCOMPARE(r.sent, std::string());
    }

    void dialogListsModulesAndSetsSetup() {
        Configure("v25.so", ModulesDir("all"));
        EmulationWindow w;
        EmulationDialog d(w, nullptr);
        QStringList names;
        for (int i = 0; i < d.List()->count(); ++i) {
            names << d.List()->item(i)->text();
        }
        // The order in which a directory is read is not fixed, so the names are sorted before they
        // are compared. Modules that would not load, such as "Old" and "No MapKey", are listed
        // too: the list does not depend on whether a module is usable.
        names.sort();
        QCOMPARE(names, QStringList({"No MapKey", "No Version", "Old", "Test One", "Test Two"}));
        // The loaded module is selected; it has a setup dialog.
        QCOMPARE(d.List()->currentItem()->text(), QStringLiteral("Test Two"));
        QVERIFY(d.SetupButton()->isEnabled());
        d.Setup();
        const auto one = d.List()->findItems("Test One", Qt::MatchExactly);
        // Moving the selection has to update the Setup button at once, since "Test One" has no
        // setup dialog. Nothing is loaded yet; that happens in Ok, which also stores the file name
        // v10.so and not the name shown in the list.
        d.List()->setCurrentItem(one[0]);
        QVERIFY(!d.SetupButton()->isEnabled());
        d.Ok();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(w.GetEmulationName(), std::string("Test One"));
        QCOMPARE(Ini().readString("Terminal", "Emulation"), std::string("v10.so"));
    }

    void withoutAModuleTheFirstEntryIsSelectedAndOkLoadsIt() {
        const std::string dir = platform::settingsHome("talma") + "/one";
        std::filesystem::create_directories(dir);
        // A directory of its own makes the count of one exact. The copy may overwrite, and
        // create_directories accepts an existing directory, so files left by an earlier run do not
        // make the case fail.
        std::filesystem::copy_file(ModulesDir("all") + "/v25.so", dir + "/v25.so",
                                   std::filesystem::copy_options::overwrite_existing);
        Configure("*none*", dir);
        EmulationDialog::SetRunnerForTests([](EmulationDialog&) { return 0; });
        EmulationWindow w;
        EmulationDialog d(w, nullptr);
        QCOMPARE(d.List()->count(), 1);
        // Checks isSelected and not just the current item, because Ok is called below without any
        // click and must load this entry.
        QVERIFY(d.List()->item(0)->isSelected());
        QVERIFY(d.SetupButton()->isEnabled());
        d.Ok();
        QCOMPARE(w.GetEmulationName(), std::string("Test Two"));
    }

    // A first start, with no module chosen: the dialog starts on a version-2
    // module, whatever the directory's order.
    void withoutAModuleAVersionTwoModuleIsPreselected() {
        const std::string dir = platform::settingsHome("talma") + "/pair";
        std::filesystem::create_directories(dir);
        for (const char* m : {"v10.so", "v25.so"}) {
            std::filesystem::copy_file(ModulesDir("all") + "/" + m, dir + "/" + m,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        Configure("*none*", dir);
        EmulationDialog::SetRunnerForTests([](EmulationDialog&) { return 0; });
        EmulationWindow w;
        EmulationDialog d(w, nullptr);
        QCOMPARE(d.List()->count(), 2);
        QCOMPARE(d.List()->currentItem()->text(), QStringLiteral("Test Two"));
        // A module running keeps its own entry.
        w.LoadEmulation("v10.so");
        // A second dialog is built because the first one was made while no module was loaded. This
        // one is constructed with v10.so running and has to start on it, not on the version-2
        // module.
        EmulationDialog again(w, nullptr);
        QCOMPARE(again.List()->currentItem()->text(), QStringLiteral("Test One"));
    }

    void setupCallsTheModule() {
        Configure("v25.so", ModulesDir("all"));
        EmulationWindow w;
        platform::SharedLibrary lib;
        // Loads the same file the window has loaded. The dynamic loader keeps one copy of a
        // library per process, so SetupCalls reads the counter that the window's module raises.
        QVERIFY(lib.load(ModulesDir("all") + "/v25.so"));
        auto calls = lib.function<int (*)()>("SetupCalls");
        QVERIFY(calls);
        // Taken as a base and not assumed to be 0, since another case in this process also runs
        // this module's setup.
        const int before = calls();
        EmulationDialog d(w, nullptr);
        d.Setup();
        QCOMPARE(calls(), before + 1);
    }

    void emptyOrMissingDirectoryGivesAnEmptyList() {
        // A directory that exists but holds no modules and one that does not exist behave alike:
        // an empty list, no Setup, and an Ok that still closes the dialog as accepted while the
        // window stays without a module.
        for (const char* dir : {"empty", "does-not-exist"}) {
            Configure("*none*", ModulesDir(dir));
            EmulationDialog::SetRunnerForTests([](EmulationDialog&) { return 0; });
            EmulationWindow w;
            EmulationDialog d(w, nullptr);
            QCOMPARE(d.List()->count(), 0);
            QVERIFY(!d.SetupButton()->isEnabled());
            d.Ok();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(!w.HasEmulation());
        }
    }

    void relativeDirectoryIsTheProgramsNotTheCurrentOne() {
        // A module planted in the directory the user starts from is not run.
        const std::string planted = platform::settingsHome("talma") + "/cwd";
        std::filesystem::create_directories(planted);
        std::filesystem::copy_file(ModulesDir("all") + "/v10.so", planted + "/planted.so",
                                   std::filesystem::copy_options::overwrite_existing);
        // The current directory belongs to the whole process, so it is saved here and put back at
        // the end for the cases that follow.
        const std::string previous = platform::currentDirectory();
        QVERIFY(::chdir(planted.c_str()) == 0);
        // planted.so exists only in the current directory. If "." were resolved from there the
        // module would load; resolved from the program's directory it is not found, and the window
        // reports that with one box.
        Configure("planted.so", ".");
        {
            platform::ui::ScriptedMessageBoxes boxes;
            EmulationWindow w;
            QVERIFY(!w.HasEmulation());
            QCOMPARE(boxes.boxes().size(), std::size_t(1)); // and says so
        }
        // The counterpart, still run from the planted directory: a relative path, here with a
        // slash at its end, that does exist below the program's directory has to load.
        Configure("v10.so", "modules/all/");
        {
            EmulationWindow w;
            QVERIFY(w.HasEmulation());
        }
        QVERIFY(::chdir(previous.c_str()) == 0);
    }

    void shippedModuleSetupDialog() {
        Configure("vt100.so", "../bin");
        EmulationWindow w;
        Recorder r;
        w.SetReplyTarget(&r);
        EmulationDialog d(w, nullptr);
        QCOMPARE(d.List()->currentItem()->text(), QStringLiteral("VT100"));
        QVERIFY(d.SetupButton()->isEnabled());
        // Fill the module's dialog once it is up, then OK it.
        bool filled = false;
        QTimer poll;
        // Setup blocks in the module's own modal dialog, so the fields can only be filled from a
        // timer that fires in that dialog's event loop. Ticks with no modal widget, or with the
        // dialog under test, are passed over. The two object names must match those the module
        // gives its widgets.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || box == &d) {
                return;
            }
            box->findChild<QLineEdit*>("answerback")->setText("talma 1");
            box->findChild<QCheckBox*>("crMovesDown")->setChecked(true);
            filled = true;
            box->accept();
        });
        poll.start(10);
        // If the dialog is not filled, this closes whatever is modal after 20 seconds. Setup then
        // returns and the check of filled fails, instead of the run standing still.
        QTimer::singleShot(20000, [] {
            if (auto* m = QApplication::activeModalWidget()) {
                m->close(); // never hang
            }
        });
        d.Setup();
        poll.stop();
        QVERIFY(filled);
        // Byte 05 is ENQ, which the terminal answers with its answerback text. The reply shows
        // that the running module uses the new setting without being loaded again.
        w.Receive("\x05", 1);
        QCOMPARE(r.sent, std::string("talma 1"));
        // With crMovesDown set the carriage return also moves down a line, so "b" lands in row 1.
        // Without it "b" would overwrite the "a" in row 0.
        w.Receive("a\rb", 3);
        QCOMPARE(Row(w, 0), std::string("a"));
        QCOMPARE(Row(w, 1), std::string("b"));
        // Kept for the next start.
        const platform::ProfileFile vt(platform::settingsHome("talma") + "/VT100.INI");
        QCOMPARE(vt.readString("VT100", "Answerback"), std::string("talma 1"));
        QCOMPARE(vt.readInt("VT100", "CRMovesDown", 0), 1);
    }

    void shippedModuleLoads() {
        Configure("vt100.so", "../bin");
        EmulationWindow w;
        QCOMPARE(w.GetEmulationName(), std::string("VT100"));
        Recorder r;
        w.SetReplyTarget(&r);
        const char input[] = "\x1b[2J\x1b[3;5Hhi\x1b[6n";
        w.Receive(input, sizeof input - 1);
        QCOMPARE(Row(w, 2), std::string("    hi"));
        QCOMPARE(r.sent, std::string("\x1b[3;7R"));
        // Bit 24 of the key data is the extended-key flag that the arrow keys carry; the low bits
        // are a repeat count of 1.
        platform::ui::KeyMessage up{platform::ui::WM_KEYDOWN, platform::ui::vk::Up, 1 | (1 << 24)};
        QCOMPARE(w.KeyDown(up), 1);
        QCOMPARE(r.sent, std::string("\x1b[3;7R\x1b[A"));
    }

    void floodIsPaintedAtMostOncePerFrameAndEndsOnTheModel() {
        Configure("vt100.so", "../bin");
        Shown s;
        EmulationWindow& w = s.w;
        QVERIFY(w.HasEmulation());
        // 10 MB of scrolling text in the driver's deliveries, the event loop
        // running between them as it does between socket reads.
        std::string line;
        for (int i = 0; line.size() < 78; ++i) {
            line += "word" + std::to_string(i) + ' ';
        }
        line = line.substr(0, 78) + "\r\n";
        std::string delivery;
        while (delivery.size() < 65535 - line.size()) {
            delivery += line;
        }
        // A line is 78 characters and CR LF, 80 bytes. The delivery grows to 819 lines, or 65520
        // bytes, so 10 MB makes 160 deliveries. The event loop runs once after each, which gives
        // 160 chances to paint.
        const int deliveries = static_cast<int>((10u << 20) / delivery.size());
        const unsigned long before = w.PaintCount();
        QElapsedTimer clock;
        clock.start();
        for (int d = 0; d < deliveries; ++d) {
            for (std::size_t at = 0; at < delivery.size(); at += 2049) {
                w.Receive(delivery.data() + at, std::min<std::size_t>(2049, delivery.size() - at));
            }
            QCoreApplication::processEvents();
        }
        const std::string marker = "\x1b[7mTHE MARKER\x1b[m\r\n";
        w.Receive(marker.data(), marker.size());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Screen().HasDirt() && w.PaintCount() > before, 2000);
        QCoreApplication::processEvents();
        const qint64 ms = clock.elapsed();
        const unsigned long paints = w.PaintCount() - before;
        // Paced by the frame timer, whatever the machine's speed.
        QVERIFY2(paints <= static_cast<unsigned long>(ms / EmulationWindow::FrameMs + 3),
                 qPrintable(QString("%1 paints in %2 ms").arg(paints).arg(ms)));
        // The bound above grows with the time taken and would let a slow machine paint after every
        // delivery. This one demands that some deliveries were merged into one paint.
        QVERIFY(paints < static_cast<unsigned long>(deliveries));
        QCOMPARE(Row(w, 22), std::string("THE MARKER"));
        QCOMPARE(Row(w, 23), std::string());
        // What is on the window is what the buffer holds.
        QVERIFY(w.Canvas() == w.RenderCells());
    }

    void endlessLinesAndSequencesStayWithinTheRing() {
        Configure("vt100.so", "../bin");
        Shown s;
        EmulationWindow& w = s.w;
        // No line end in 16 MB, then an OSC string and a control sequence
        // that never end: the screen keeps its ring of lines and the loop
        // keeps running between the deliveries.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(0);
        // Feeds one delivery in pieces of 2049 bytes, then lets the loop run once. The timer of
        // interval 0 fires whenever the loop gets a turn, so a higher count proves that the loop
        // was served.
        const auto deliver = [&](const std::string& bytes) {
            const int before = ticks;
            for (std::size_t at = 0; at < bytes.size(); at += 2049) {
                w.Receive(bytes.data() + at, std::min<std::size_t>(2049, bytes.size() - at));
            }
            QCoreApplication::processEvents();
            QVERIFY(ticks > before);
        };
        const std::string block(65535, 'y');
        for (int d = 0; d < 256; ++d) {
            deliver(block);
        }
        deliver("\x1b]0;");
        for (int d = 0; d < 64; ++d) {
            deliver(std::string(65535, 'o'));
        }
        // BEL ends the endless title string, and the new control sequence then gets some 4 million
        // digits as one parameter, far past what any integer type holds.
        deliver("\x07\x1b[");
        for (int d = 0; d < 64; ++d) {
            deliver(std::string(65535, '9'));
        }
        QVERIFY(w.Screen().LinesAllocated() <= ScreenBuffer::RingLines + 1);
        // CAN breaks off the unfinished control sequence, so "done" is printed as text. The
        // literal is in two parts because the d would otherwise be read as another digit of the
        // hex escape.
        w.Receive("\x18"
                  "done",
                  5);
        QTRY_VERIFY(!w.FrameDue() && !w.Screen().HasDirt());
        QVERIFY(Row(w, w.Screen().Cursor().row).find("done") != std::string::npos);
        QVERIFY(w.Canvas() == w.RenderCells());
    }

    void typedEchoIsPaintedWithTheNextPassOfTheLoop() {
        Configure("vt100.so", "../bin");
        Shown s;
        EmulationWindow& w = s.w;
        // A frame still due from showing the window would paint on its own and spoil the count, so
        // the case starts once none is pending.
        QTRY_VERIFY(!w.FrameDue()); // quiet
        const unsigned long before = w.PaintCount();
        w.Receive("x", 1);
        QCOMPARE(w.PaintCount(), before); // not inside the delivery
        QCoreApplication::processEvents();
        QVERIFY(w.PaintCount() > before);
        QCOMPARE(Row(w, 0), std::string("x"));
        QVERIFY(w.Canvas() == w.RenderCells());
        // A bare cursor move (backspace) moves the caret just as soon.
        const QRect at = w.CaretRect();
        w.Receive("\b", 1);
        QCoreApplication::processEvents();
        // The caret has to move exactly one cell to the left although no character changed, so a
        // cursor move alone must be enough to cause an update.
        QCOMPARE(w.CaretRect(), at.translated(-w.CellWidth(), 0));
        // A key press draws (the caret, a return to the live screen) just
        // before its echo comes: that picture does not hold the echo back.
        QTRY_VERIFY(!w.FrameDue()); // quiet again
        // Stands for the painting a key press does. The echo that follows must still appear in the
        // next pass of the loop and not wait out a frame that starts here. Its "y" replaces the
        // "x", since the backspace left the cursor on it.
        w.FlushDirt();
        const unsigned long keyed = w.PaintCount();
        w.Receive("y", 1);
        QCoreApplication::processEvents();
        QVERIFY(w.PaintCount() > keyed);
        QCOMPARE(Row(w, 0), std::string("y"));
        QVERIFY(w.Canvas() == w.RenderCells());
    }

    void oneCaretAtTheCursorAndNoneInTheScrollBack() {
        Configure("vt100.so", "../bin");
        Shown s;
        EmulationWindow& w = s.w;
        QVERIFY(w.hasFocus());
        // The rectangle expected for a caret in the given cell, counted from 0. Its width is taken
        // from the caret itself, so the comparisons check position and height but not width.
        const auto cell = [&](int col, int row) {
            return QRect(TTYwindow::BorderWidth + col * w.CellWidth(),
                         TTYwindow::BorderWidth + row * w.CellHeight(), w.CaretRect().width(),
                         w.CellHeight());
        };
        const auto settle = [&] { QTRY_VERIFY(!w.FrameDue() && !w.Screen().HasDirt()); };
        std::string bottom = "\x1b[24;1HPush <RETURN>";
        w.Receive(bottom.data(), bottom.size());
        settle();
        // "Push <RETURN>" is 13 characters starting in column 0, so the cursor stands in column 13
        // of the last row, 23.
        QCOMPARE(w.CaretRect(), cell(13, 23));
        w.Receive("\x1b[H", 3);
        settle();
        QCOMPARE(w.CaretRect(), cell(0, 0));
        // The caret is drawn over the picture, never into it.
        QVERIFY(w.Canvas() == w.RenderCells());
        // Every line feed on the bottom row scrolls one line off the top, which gives the page up
        // below some history to move into.
        for (int i = 0; i < 40; ++i) {
            w.Receive("\x1b[24;1H\n", 9);
        }
        settle();
        w.VScroll(TTYwindow::SB_PAGEUP);
        QVERIFY(w.CaretRect().isEmpty());
        w.VScroll(TTYwindow::SB_BOTTOM);
        // Back at the live screen the caret returns without new output: column 0 of the last row,
        // where the line feeds left the cursor.
        QCOMPARE(w.CaretRect(), cell(0, 23));
    }
};

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EmulationWindowTest)
#include "EmulationWindowTest.moc"
