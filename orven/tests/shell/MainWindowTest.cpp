/*
 * Drives the main window of an FTP client through Qt's test framework: layout, tab order, keys,
 * commands, prompts, the message log, drag and drop, temporary files and closing. Most tests put
 * recording functions into the global command hooks, send the window a command number or a
 * synthetic event, and compare the journal of calls that results. The tests that need real
 * behaviour install the shell's own commands instead, and some of those talk to a scripted peer
 * over a loopback socket. The hooks, options, current profile, settings path and browsing
 * connection are process-wide, so what one test changes has to be put back before the next one
 * runs.
 */
#include "shell/MainWindow.h"

#include "../ShippedHelp.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "dialogs/InputDialog.h"
#include "dialogs/SettingsDialogs.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/BlockingSocket.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "shell/BrowsingConnection.h"
#include "shell/ChildTable.h"
#include "shell/Commands.h"
#include "shell/ListBox.h"
#include "shell/LogWindow.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orven;

namespace {

// Gives the visible text of a child whatever its class. Radio and push buttons both match the
// first cast. The '&' of a mnemonic is kept, which is why the expected texts read "&Connect" and
// not "Connect". Lists, scroll bars and other classes give an empty string.
std::string text(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text().toStdString();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text().toStdString();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text().toStdString();
    }
    return {};
}

// Reads the file in one go. A file that cannot be opened gives an empty string and no error, so a
// comparison with expected text fails but a check that something is absent would pass.
std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A journal of hook calls in the order they arrive. Comparing the whole log proves order and also
// that nothing else was called; count() is for tests where unrelated calls may be mixed in.
struct Calls {
    std::vector<std::string> log;
    void add(std::string s) { log.push_back(std::move(s)); }
    // Matches whole entries: "connect" does not count "connect+list". The cast avoids comparing
    // the signed difference type with the int literals in QCOMPARE, which wants the same type on
    // both sides.
    int count(const std::string& s) const {
        return static_cast<int>(std::count(log.begin(), log.end(), s));
    }
};

} // namespace

// The fixture. QtTest runs each private slot as a test, with init() before it and cleanup() after
// it, except for those two slots themselves. The recording hooks capture this, so the journal and
// the busy flag live here and not in the tests.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window_;
    // Tests empty this right before the step they check, because making a window already produces
    // entries such as "list remote" and "update 931".
    Calls calls_;
    // Read by the isBusy hook at the moment of the call, so a test can change the state of a
    // window that is already open.
    bool busy_ = false;

    // Builds and shows a window owned by window_. The new window is constructed before the old one
    // is destroyed, and after that pointers from an earlier call are dangling. Failure is returned
    // as null because QVERIFY in a helper would leave the helper only; callers check the result
    // themselves.
    MainWindow* make(ShellSettings s = {}) {
        window_ = std::make_unique<MainWindow>(s);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) {
            return nullptr;
        }
        return window_.get();
    }

    // A fresh session with the shell's own commands behind the window;
    // keepLastSession false leaves the last session unsaved on exit.
    MainWindow* makeWithShellCommands(bool keepLastSession) {
        // The session outlives a window, so it is reset here; otherwise the new test would start
        // with the socket and state of the last one.
        browsingConnection().reset();
        // Emptied first, so that no recording function from init() stays in a hook the install
        // does not set.
        commandHooks() = {};
        installShellCommands(commandHooks());
        if (!keepLastSession) {
            // Has to come after the install, or the install could put the hook back.
            commandHooks().saveLastSession = {};
        }
        return make();
    }

    // The session's control connection to peer; false if it could not be made.
    static bool connectSessionTo(const peers::ScriptedPeer& peer) {
        // The peer must be started and the sockets initialised before this call, since it connects
        // at once. The new socket becomes the session's control socket even when the connect
        // failed; the test for -1 below tells the two cases apart.
        browsingConnection().setControlSocket(
            browsingConnection().connect("127.0.0.1", peer.port(), "tcp"));
        return browsingConnection().ctrlSocket() != -1;
    }

    // Points the hooks at the journal. Hooks not assigned here are left empty, and tests that need
    // one of them, such as sendDroppedFiles, set it afterwards on top of these.
    void recordingHooks() {
        CommandHooks& h = commandHooks();
        // Assigning a fresh object drops functions an earlier test installed, including those that
        // refer to its local variables.
        h = {};
        h.isBusy = [this] { return busy_; };
        h.cancelCommand = [this] { calls_.add("cancel"); };
        // The flag becomes part of the entry, so tests can tell the Connect button (9000, with
        // listing) from the menu's Connect (1320, without).
        h.connectCommand = [this](bool list) { calls_.add(list ? "connect+list" : "connect"); };
        h.closeConnection = [this] { calls_.add("close"); };
        h.forceCloseConnection = [this] {
            calls_.add("force");
            return true;
        };
        h.sendSelectedFiles = [this] { calls_.add("send"); };
        h.receiveSelectedFiles = [this] { calls_.add("receive"); };
        h.viewFile = [this](Pane p) {
            calls_.add(p == Pane::Local ? "view local" : "view remote");
        };
        h.changeDir = [this](Pane p) { calls_.add(p == Pane::Local ? "cd local" : "cd remote"); };
        h.updateButtons = [this](int id) { calls_.add("update " + std::to_string(id)); };
        h.listLocalDirectory = [this] { calls_.add("list local"); };
        h.listRemoteDirectory = [this] { calls_.add("list remote"); };
        h.clearListingCache = [this] { calls_.add("clear cache"); };
        h.changeRemoteDir = [this](const std::string& d) { calls_.add("cwd " + d); };
        h.doCommand = [this](const std::string& c) {
            calls_.add("do " + c);
            return 2;
        };
    }

private slots:
    // The window is not made here, because tests need different settings and some need their hooks
    // in place before the window is constructed.
    void init() {
        calls_ = {};
        busy_ = false;
        recordingHooks();
    }

    // Also runs after a failed test. The window goes while the hooks are still set, so its
    // teardown sees the same hooks as the test did; clearing them then lets go of lambdas that
    // captured the test's locals.
    void cleanup() {
        window_.reset();
        commandHooks() = {};
    }

    // The start-up read runs before the main window exists, as in the
    // program: its box and the e-mail prompt must still reach the user, and
    // its log lines the window's message log.
    void startupReadShowsItsBoxAndPrompt() {
        const std::string ini = locateProgramFile("ORVEN.INI");
        // The test overwrites the program's real settings file, so its text is kept here and
        // written back at the end.
        const std::string before = readFile(QString::fromStdString(ini));
        std::ofstream(ini) << "[_config_]\nSESSION=anon\n\n[anon]\nHOST=ftp.example.org\n"
                              "UID=anonymous\n";
        // Both recorders have to exist before startupRead(), which shows its box and asks its
        // question during the call.
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedPrompts prompts;
        // The profile has UID=anonymous and no password. The one answer is expected in two places
        // afterwards: as the password of the current profile and as MAILADDR in the file.
        prompts.queueAnswer(std::string("me@example.org"));
        std::vector<std::string> logged;
        // "-i missing.ini" is taken off the command line and "host:/x" is handed back. As the
        // named file does not exist, the read falls back to ORVEN.INI, which the box text says.
        const std::string rest = startupRead("-i missing.ini host:/x", logged);
        setSettingsPath(locateProgramFile("ORVEN.INI"));
        QCOMPARE(rest, std::string("host:/x"));
        QCOMPARE(boxes.boxes().size(), std::size_t(1));
        QCOMPARE(boxes.boxes()[0].text, "Failed to locate missing.ini, using " + ini);
        QCOMPARE(boxes.boxes()[0].caption, std::string("ORVEN"));
        QCOMPARE(prompts.requests().size(), std::size_t(1));
        QCOMPARE(prompts.requests()[0].prompt, std::string("Enter your e-mail address:"));
        QCOMPARE(prompts.requests()[0].helpContext, 270u);
        QCOMPARE(currentProfile().password, std::string("me@example.org"));
        QVERIFY(readFile(QString::fromStdString(ini)).find("MAILADDR=me@example.org") !=
                std::string::npos);
        // File, profile and options go back to their earlier or default state, since startupRead()
        // filled the globals from the test's own text.
        std::ofstream(ini) << before;
        currentProfile() = SessionProfile();
        programOptions() = ProgramOptions();
    }

    // "Save Win Loc" stores the outer size; the next start must make the same
    // window again, not one the size of the frame larger (500x440 grew to
    // 504x471, 508x502 ... under a window manager).
    void windowLocationSurvivesSaveAndStart() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string ini = dir.path().toStdString() + "/ORVEN.INI";
        // The fields are left, top, outer width, outer height and the two splitter positions. Zero
        // splitters let the first layout choose its own.
        std::ofstream(ini) << "[_config_]\nLOC=40,30,500,440,0,0\n";
        setSettingsPath(ini);
        // Left 2, top 29, right 2, bottom 2. The client area is therefore 500 - 2 - 2 = 496 wide
        // and 440 - 29 - 2 = 409 high. If the client size were taken for the outer size, each
        // start would add 4 and 31 pixels.
        MainWindow::simulateFrameMargins(QMargins(2, 29, 2, 2));
        std::string first;
        // The file written in one round is the input of the next, so an error of even one pixel
        // per start shows up as a difference from the first saved text.
        for (int start = 0; start < 3; ++start) {
            const ShellSettings settings = ShellSettings::read(platform::ProfileFile(ini));
            MainWindow w(settings);
            w.move(settings.placement.left, settings.placement.top);
            w.show();
            QCOMPARE(w.size(), QSize(496, 409)); // the client area inside the frame
            OptionsActions actions;
            // The dialog does not know the window; it asks this callback for the placement when
            // the button is clicked.
            actions.placement = [&w] { return w.currentPlacement(); };
            OptionsDialog options(actions);
            // Button 128 writes the placement to the settings path set above, which is the same
            // file the next round reads.
            platform::ui::control<QPushButton>(&options, 128)->click();
            const std::string saved = readFile(QString::fromStdString(ini));
            QVERIFY2(saved.find("LOC=40,30,500,440,") != std::string::npos, saved.c_str());
            // The split positions the first layout chose stay as they are.
            if (start == 0) {
                first = saved;
            }
            QCOMPARE(saved, first);
        }
        // The simulated frame applies to windows in general, not to one object, so later tests
        // would inherit it.
        MainWindow::simulateFrameMargins({});
        setSettingsPath(locateProgramFile("ORVEN.INI"));
    }

    // Alt+Space opens the system menu from any control, and the control never
    // sees the key: the focused button does not click, the filter gets no blank.
    void altSpaceOpensTheSystemMenuFromAnyControl() {
        MainWindow* w = make();
        QVERIFY(w);
        QLineEdit* filter = w->filterEdit(Pane::Local);
        // Two controls that would each react to a plain space in their own way: the button by
        // clicking, the line edit by inserting a blank.
        for (QWidget* target : {w->control(9000), static_cast<QWidget*>(filter)}) {
            calls_ = {};
            target->setFocus();
            bool shown = false;
            // Queued before the key press, because an open menu may run its own event loop and
            // keep keyClick() from returning. The timer fires inside that loop, notes which popup
            // is up and closes it.
            QTimer::singleShot(50, [&] {
                if (QApplication::activePopupWidget() == w->systemMenu()) {
                    shown = true;
                    w->systemMenu()->close();
                }
            });
            QTest::keyClick(target, Qt::Key_Space, Qt::AltModifier);
            // Waits in the event loop, so the test also holds when the menu opens without blocking
            // and the timer is still to fire.
            QTRY_VERIFY(shown);
            QVERIFY(calls_.log.empty());
            // The default local filter, unchanged: no blank was typed into it.
            QCOMPARE(filter->text(), QStringLiteral("*.*"));
        }
    }

    // Compares the created children with kChildTable entry by entry, then pins selected texts,
    // classes and ids as literals, so that a wrong edit of the table itself is noticed too.
    void childrenInTableOrder() {
        MainWindow* w = make();
        QVERIFY(w);
        const char* texts[] = {"-->",  "<--",  "ChgDir", "MkDir",  "RmDir",   "*.*",
                               "View", "Exec", "Rename", "Delete", "Refresh", "DirInfo"};
        int created = 0;
        for (int i = 0; i < kChildCount; ++i) {
            QWidget* c = w->tableChild(i);
            QVERIFY(c);
            QCOMPARE(c->parentWidget(), w);
            const ChildSpec& spec = kChildTable[static_cast<std::size_t>(i)];
            QCOMPARE(platform::ui::controlId(c), spec.id);
            // Entries with a negative id are checked through tableChild() only; the lookup by
            // number is tested for the others.
            if (spec.id >= 0) {
                QCOMPARE(w->control(spec.id), c);
            }
            QCOMPARE(text(c), std::string(spec.text));
            ++created;
        }
        // The loop follows kChildCount, so this literal is what fails when an entry is added or
        // removed.
        QCOMPARE(created, 43);
        // The texts cover table entries 11 to 22: "-->" is entry 11 and "DirInfo" entry 22. Moving
        // an entry across this range breaks the match.
        for (int j = 0; j < 12; ++j) {
            QCOMPARE(text(w->tableChild(11 + j)), std::string(texts[j]));
        }
        QCOMPARE(text(w->control(926)), std::string("*.*"));
        QCOMPARE(text(w->control(930)), std::string());
        // Classes.
        for (int id : {924, 927, 929, 931}) {
            QVERIFY(w->list(id));
        }
        // Both local lists sort themselves, while the remote file list 931 by default keeps the
        // order in which its entries are added.
        QVERIFY(w->list(924)->isSorted());
        QVERIFY(w->list(927)->isSorted());
        QVERIFY(!w->list(931)->isSorted());
        // Tab stops belong to the file list, whose entries have columns; the directory list has
        // none.
        QVERIFY(w->list(927)->usesTabStops());
        QVERIFY(!w->list(924)->usesTabStops());
        QVERIFY(qobject_cast<QScrollBar*>(w->tableChild(child::StatusScroll)));
        for (int id : {1851, 1852, 1853}) {
            QVERIFY(qobject_cast<QRadioButton*>(w->control(id)));
        }
        const char* bottom[] = {"&Connect", "Ca&ncel", "&LogWnd", "&Help",
                                "&Options", "&About",  "E&xit"};
        const int bottomIds[] = {9000, 9033, 9047, 9041, 5130, 9037, 9042};
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(text(w->control(bottomIds[k])), std::string(bottom[k]));
        }
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        // A new window starts with the focus on Connect.
        QCOMPARE(QApplication::focusWidget(), w->control(9000));
        // Geometry comes from the layout.
        const auto& r = w->layout().children[child::LocalDirs];
        // The control's actual rectangle must be the one the layout computed, not merely a
        // plausible size.
        QCOMPARE(w->list(924)->geometry(), QRect(r.x, r.y, r.w, r.h));
        // Creation listed the local side, the remote side and updated all lists.
        QVERIFY(calls_.count("list local") >= 1);
        // Exactly one remote listing and one update of 931 while the window is created; the local
        // listing is allowed to happen more than once.
        QCOMPARE(calls_.count("list remote"), 1);
        QCOMPARE(calls_.count("update 931"), 1);
        // The sorted remote list follows SORTLBX.
        ShellSettings sorted;
        sorted.sortLbx = true;
        // This replaces the first window, so w and the layout reference r must not be used from
        // here on; the rest goes through window_.
        QVERIFY(make(sorted));
        QVERIFY(window_->list(931)->isSorted());
        window_->recreateRemoteFileList(false);
        // The list is looked up again after the call, because recreating it may put a new widget
        // behind the same number.
        QVERIFY(!window_->list(931)->isSorted());
    }

    // In the alternate layout the transfer buttons 939 and 940 carry words in place of the arrows
    // "-->" and "<--".
    void alternateLayoutTexts() {
        ShellSettings s;
        s.alternate = true;
        MainWindow* w = make(s);
        QVERIFY(w);
        QCOMPARE(text(w->control(939)), std::string("Send"));
        QCOMPARE(text(w->control(940)), std::string("Receive"));
    }

    // The tab order is a list of its own and differs from the table order. It is first compared as
    // numbers and then walked with real key presses, including both wraps.
    void tabOrder() {
        MainWindow* w = make();
        QVERIFY(w);
        std::vector<int> ids;
        for (QWidget* c : w->tabList()) {
            ids.push_back(platform::ui::controlId(c));
        }
        // 33 controls. The radio buttons 1851 to 1853 are not among them, which the last check of
        // this test relies on.
        const std::vector<int> want = {924,  927,  929,  931,  939,  940, 933, 935, 937,
                                       926,  941,  9045, 947,  945,  943, 949, 934, 936,
                                       938,  930,  942,  9046, 948,  946, 944, 950, 9000,
                                       9033, 9047, 9041, 5130, 9037, 9042};
        QCOMPARE(ids, want);
        QWidget* connect = w->control(9000);
        connect->setFocus();
        QTest::keyClick(connect, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->control(9033));
        // Wrapping forwards from Exit and backwards from the first list.
        w->control(9042)->setFocus();
        QTest::keyClick(w->control(9042), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->control(924));
        // Shift+Tab reaches Qt as Key_Backtab with the Shift modifier, so both have to be sent.
        QTest::keyClick(w->control(924), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w->control(9042));
        // Disabled children are skipped.
        w->control(9033)->setEnabled(false);
        connect->setFocus();
        QTest::keyClick(connect, Qt::Key_Tab);
        // With 9033 disabled, Tab from 9000 goes on to the next entry, 9047.
        QCOMPARE(QApplication::focusWidget(), w->control(9047));
        // A child outside the tab list keeps the focus.
        w->control(1851)->setFocus();
        QTest::keyClick(w->control(1851), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->control(1851));
    }

    // The transfer keys work even while the user is typing in a filter: '<' receives and '>'
    // sends, and neither character ends up in the text.
    void acceleratorsInAFilter() {
        MainWindow* w = make();
        QVERIFY(w);
        QLineEdit* filter = w->filterEdit(Pane::Local);
        filter->setFocus();
        filter->setText(QStringLiteral("*.txt"));
        QTest::keyClick(filter, '<');
        QTest::keyClick(filter, '>');
        QCOMPARE(calls_.count("receive"), 1);
        QCOMPARE(calls_.count("send"), 1);
        QCOMPARE(filter->text(), QStringLiteral("*.txt"));
        // Alt+C connects once, not also through the button's own mnemonic.
        QTest::keyClick(filter, Qt::Key_C, Qt::AltModifier);
        QCOMPARE(calls_.count("connect+list"), 1);
        // The key goes to the local file list although the filter has the focus, which shows that
        // the accelerators are not tied to one control.
        QTest::keyClick(w->list(927), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(calls_.count("send"), 2);
        // Plain letters still type.
        QTest::keyClicks(filter, "ab");
        // The filter still held "*.txt" with the cursor at its end, so the two letters are
        // appended.
        QCOMPARE(filter->text(), QStringLiteral("*.txtab"));
    }

    // While busy, most commands are dropped without a trace. Cancel, Close and Exit still work,
    // the last two by force.
    void busyRule() {
        MainWindow* w = make();
        QVERIFY(w);
        busy_ = true;
        calls_ = {};
        // A sample from different groups: transfers, connect, list buttons, options and a remote
        // command.
        for (int id : {939, 940, 9000, 1320, 933, 941, 5130, 1301}) {
            w->command(id);
        }
        QVERIFY(calls_.log.empty());
        w->command(9033);
        QCOMPARE(calls_.log, std::vector<std::string>{"cancel"});
        calls_ = {};
        // Caption and button text are set as for an open connection, so that the checks below can
        // see Close putting them back.
        w->setCaption("ORVEN host");
        w->setConnectButtonText("&Close");
        w->command(1321);
        // Close while busy calls forceCloseConnection and not closeConnection, and refreshes the
        // remote side alone. Compare the idle case in commandsWhenNotBusy(), where all four lists
        // are updated.
        QCOMPARE(calls_.log,
                 (std::vector<std::string>{"force", "update 929", "update 931", "list remote"}));
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        QCOMPARE(text(w->control(9000)), std::string("&Connect"));
        calls_ = {};
        w->command(9042);
        // The connection is dropped before anything else that Exit does.
        QCOMPARE(calls_.log.front(), std::string("force"));
        // Exit shuts the window down and hides it but does not delete it; window_ still owns it,
        // so w can still be read.
        QVERIFY(w->isShutDown());
        QVERIFY(!w->isVisible());
    }

    // The same commands with no transfer running, followed by the prompting remote commands, the
    // mode buttons and commands registered at run time.
    void commandsWhenNotBusy() {
        MainWindow* w = make();
        QVERIFY(w);
        calls_ = {};
        w->command(9000);
        w->command(1320);
        QCOMPARE(calls_.log, (std::vector<std::string>{"connect+list", "connect"}));
        calls_ = {};
        w->setCaption("ORVEN host");
        w->command(1321);
        // The idle order: orderly close, the four lists, and the listing cache last.
        QCOMPARE(calls_.log, (std::vector<std::string>{"close", "update 924", "update 927",
                                                       "update 929", "update 931", "clear cache"}));
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        // Remote commands of the popup.
        platform::ui::ScriptedPrompts prompts;
        // Three answers for four commands. The first 1301 takes "/pub"; the second is cancelled
        // and must leave no entry; 1305 takes "chmod 644 x" and puts SITE in front; 1303 asks
        // nothing and sends HELP. That makes three calls and three prompts.
        prompts.queueAnswer(std::string("/pub"));
        prompts.queueAnswer(std::nullopt);
        prompts.queueAnswer(std::string("chmod 644 x"));
        calls_ = {};
        w->command(1301);
        w->command(1301);
        w->command(1305);
        w->command(1303);
        QCOMPARE(calls_.log,
                 (std::vector<std::string>{"cwd /pub", "do SITE chmod 644 x", "do HELP"}));
        QCOMPARE(prompts.requests().size(), 3u);
        QCOMPARE(prompts.requests()[0].prompt, std::string("Enter remote directory name:"));
        QCOMPARE(prompts.requests()[0].helpContext, 180u);
        QCOMPARE(prompts.requests()[2].helpContext, 700u);
        // The global help context is back at zero after the prompts, so a later prompt cannot pick
        // up an old topic.
        QCOMPARE(helpContext, 0u);
        // Radio buttons are checked by the program after the mode changes.
        w->command(1851);
        QVERIFY(qobject_cast<QRadioButton*>(w->control(1851))->isChecked());
        // The second mode is chosen with a real click, to show that checking one button clears the
        // other.
        QTest::mouseClick(w->control(1853), Qt::LeftButton);
        QVERIFY(qobject_cast<QRadioButton*>(w->control(1853))->isChecked());
        QVERIFY(!qobject_cast<QRadioButton*>(w->control(1851))->isChecked());
        QTest::mouseClick(w->control(1853), Qt::LeftButton); // stays checked
        QVERIFY(qobject_cast<QRadioButton*>(w->control(1853))->isChecked());
        // Commands added by number.
        int extra = -1;
        registerCommand(4321, [&](int notify) { extra = notify; });
        // The notification code is passed on unchanged to the registered function.
        w->command(4321, 7);
        QCOMPARE(extra, 7);
        // Registering an empty function takes the command away again. This is needed because the
        // lambda refers to the local variable extra.
        registerCommand(4321, {});
    }

    // What a double click or a selection change in a list does, first through command() with a
    // notification code and then with a real mouse click.
    void listNotifications() {
        ShellSettings s;
        MainWindow* w = make(s);
        QVERIFY(w);
        calls_ = {};
        // The text is set while nothing reads it; the double click below is what takes it over as
        // the pane's filter.
        w->filterEdit(Pane::Remote)->setText(QStringLiteral("*.c"));
        w->command(929, lbn::DblClk);
        QCOMPARE(calls_.log, std::vector<std::string>{"cd remote"});
        QCOMPARE(w->filter(Pane::Remote), std::string("*.c"));
        calls_ = {};
        w->filterEdit(Pane::Local)->setText(QString());
        w->command(924, lbn::DblClk);
        // An empty filter text turns into "*.*". Unlike the remote side, a local directory change
        // also updates its list.
        QCOMPARE(calls_.log, (std::vector<std::string>{"cd local", "update 924"}));
        QCOMPARE(w->filter(Pane::Local), std::string("*.*"));
        calls_ = {};
        w->command(927, lbn::DblClk);
        w->command(931, lbn::DblClk);
        w->command(931, lbn::SelChange);
        // Eleven entries: a transfer and four list updates for each of the two double clicks, then
        // a single update for the selection change.
        QCOMPARE(calls_.log,
                 (std::vector<std::string>{"send", "update 924", "update 927", "update 929",
                                           "update 931", "receive", "update 924", "update 927",
                                           "update 929", "update 931", "update 931"}));
        // The option is read at each double click. 0 transfers the file, 1 views it, and 2 does
        // neither and just updates the list.
        programOptions().dblClk = 1;
        calls_ = {};
        w->command(931, lbn::DblClk);
        QCOMPARE(calls_.log, std::vector<std::string>{"view remote"});
        programOptions().dblClk = 2;
        calls_ = {};
        w->command(927, lbn::DblClk);
        QCOMPARE(calls_.log, std::vector<std::string>{"update 927"});
        // The option is global, so the default is put back for the real double click below and for
        // the later tests.
        programOptions().dblClk = 0;
        // A real double click on an entry reaches the dispatch.
        w->list(924)->setItems({QStringLiteral("[..]"), QStringLiteral("[pub]")});
        calls_ = {};
        const QRect item = w->list(924)->visualRect(w->list(924)->model()->index(0, 0));
        // Item views take mouse events on their viewport, and visualRect() uses the viewport's
        // coordinates. count() is used because a real click can also report a selection change.
        QTest::mouseDClick(w->list(924)->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(calls_.count("cd local"), 1);
    }

    // A filter is taken over on Enter and on loss of focus, and is cut to a length that differs
    // between the two panes.
    void filtersEnterAndFocus() {
        MainWindow* w = make();
        QVERIFY(w);
        QLineEdit* remote = w->filterEdit(Pane::Remote);
        remote->setFocus();
        remote->setText(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        calls_ = {};
        QTest::keyClick(remote, Qt::Key_Return);
        QCOMPARE(calls_.log, std::vector<std::string>{"list remote"});
        // 26 letters go in and 19 are kept, so the filter ends at 's'.
        QCOMPARE(w->filter(Pane::Remote), std::string("abcdefghijklmnopqrs")); // 19
        QCOMPARE(QApplication::focusWidget(), remote);
        QLineEdit* localFilter = w->filterEdit(Pane::Local);
        localFilter->setFocus();
        localFilter->setText(QStringLiteral("0123456789abcdef"));
        w->control(9000)->setFocus(); // focus loss reads the filter
        // 16 characters go in and 12 are kept, so the filter ends at 'b'.
        QCOMPARE(w->filter(Pane::Local), std::string("0123456789ab")); // 12
        localFilter->setFocus();
        localFilter->clear();
        calls_ = {};
        // Key_Enter is the key on the number pad; the remote filter above used Key_Return, so both
        // keys are covered.
        QTest::keyClick(localFilter, Qt::Key_Enter);
        QCOMPARE(calls_.log, std::vector<std::string>{"list local"});
        QCOMPARE(w->filter(Pane::Local), std::string("*.*"));
    }

    // The eight calls match the eight expected topics one to one, so a new call has to be added at
    // the same place in the list.
    void helpKeys() {
        MainWindow* w = make();
        QVERIFY(w);
        platform::ui::ScriptedHelp help;
        QTest::keyClick(w->control(941), Qt::Key_F1);
        // Ctrl+F1 gives the topic of the control with the focus key: 230 for 941 and 30 for
        // Connect. Plain F1 on 941 gives 0.
        QTest::keyClick(w->control(941), Qt::Key_F1, Qt::ControlModifier);
        QTest::keyClick(w->control(9000), Qt::Key_F1, Qt::ControlModifier);
        w->command(9041);
        QTest::keyClick(w, Qt::Key_F2);
        QTest::keyClick(w->control(9000), Qt::Key_H, Qt::AltModifier);
        // Context 10 comes out as topic 0, while 180 comes out as itself.
        showHelp(10);
        showHelp(180);
        QCOMPARE(shippedTopics(help),
                 (std::vector<std::string>{"0", "230", "30", "0", "140", "0", "0", "180"}));
    }

    // The box is centred over the client area and not over the frame, hence mapToGlobal() of the
    // origin. With a client 600 wide, a box of 200 starts (600 - 200) / 2 = 200 pixels in.
    void centring() {
        MainWindow* w = make();
        QVERIFY(w);
        w->move(100, 80);
        QWidget box;
        box.resize(200, 100);
        centerWindow(&box, 0);
        const QPoint client = w->mapToGlobal(QPoint(0, 0));
        QCOMPARE(box.pos(),
                 QPoint(client.x() + (w->width() - 200) / 2, client.y() + (w->height() - 100) / 2));
        // The second argument moves the box down by that many pixels from the centred place.
        centerWindow(&box, 30);
        QCOMPARE(box.y(), client.y() + (w->height() - 100) / 2 + 30);
        // Larger than the window near the corner: never at a negative place.
        w->move(0, 0);
        QWidget wide;
        wide.resize(3000, 3000);
        // Both coordinates would come out below zero here: the box is far larger than the window,
        // and the offset pulls it up by 5000.
        centerWindow(&wide, -5000);
        QVERIFY(wide.x() >= 0 && wide.y() >= 0);
    }

    // Fixes the structure of the popup by text and command number. Each item carries its number as
    // its data, and triggering the item sends it through the same dispatch as the buttons.
    void popupMenu() {
        MainWindow* w = make();
        QVERIFY(w);
        QMenu* m = w->popupMenu();
        const auto top = m->actions();
        // A title, a separator, two submenus and the seven plain items compared below.
        QCOMPARE(top.size(), 11);
        QCOMPARE(top[0]->text(), QStringLiteral("FTP Menu"));
        QVERIFY(!top[0]->isEnabled());
        QVERIFY(top[1]->isSeparator());
        QCOMPARE(top[2]->text(), QStringLiteral("&Connection"));
        QCOMPARE(top[3]->text(), QStringLiteral("&FTP Commands"));
        // A separator is written as 0. A submenu entry without a number also gives 0, because an
        // empty QVariant converts to 0.
        auto ids = [](QMenu* menu) {
            std::vector<int> out;
            for (QAction* a : menu->actions()) {
                out.push_back(a->isSeparator() ? 0 : a->data().toInt());
            }
            return out;
        };
        // Connect, Quick connect, its recent connections, Save as profile, Close, Exit.
        QCOMPARE(ids(top[2]->menu()), (std::vector<int>{1320, 1350, 0, 1361, 1321, 0, 9042}));
        // Tells the 0 at index 2 apart from a separator: it is an entry with a menu of its own.
        QVERIFY(top[2]->menu()->actions()[2]->menu());
        QCOMPARE(ids(top[3]->menu()), (std::vector<int>{1301, 1309, 1303, 1304, 1305, 1310, 0, 1306,
                                                        1308, 0, 1311, 1314}));
        QCOMPARE(top[3]->menu()->actions()[5]->text(), QStringLiteral("QUOTE"));
        const std::vector<std::pair<QString, int>> rest = {
            {"&Associate...", 1601}, {"&Options...", 9036},        {"&Details view", 1330},
            {"&Show log...", 5557},  {"Transfer &queue...", 5560}, {"&Help", 9041},
            {"A&bout", 1500}};
        // The plain items start at index 4, after the title, the separator and the two submenus.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            QCOMPARE(top[static_cast<int>(4 + i)]->text(), rest[i].first);
            QCOMPARE(top[static_cast<int>(4 + i)]->data().toInt(), rest[i].second);
        }
        // Choosing an item runs its command.
        calls_ = {};
        top[2]->menu()->actions()[0]->trigger();
        QCOMPARE(calls_.log, std::vector<std::string>{"connect"});
        // The system menu's two items.
        const auto sys = w->systemMenu()->actions();
        // Counted from the end, so the test does not depend on how many items come before these
        // two.
        QCOMPARE(sys[sys.size() - 2]->text(), QStringLiteral("About..."));
        QCOMPARE(sys[sys.size() - 2]->data().toInt(), 9037);
        QCOMPARE(sys.back()->text(), QStringLiteral("Show log..."));
        sys.back()->trigger();
        QVERIFY(w->logWindow());
        // A right click on a child opens the popup.
        bool shown = false;
        // The timer closes the popup from within the menu's event loop. shown is checked right
        // after the click without waiting, which works because the click does not return until the
        // menu is closed.
        QTimer::singleShot(50, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shown = popup == m;
                popup->close();
            }
        });
        QTest::mouseClick(w->control(941), Qt::RightButton);
        QVERIFY(shown);
    }

    // Three double clicks around the status frame. The left edge (x = f.x) and the bottom edge (y
    // = f.y + f.h) do not count as inside; a point two pixels in at half height does, and opens
    // the log window.
    void statusFrameDoubleClick() {
        MainWindow* w = make();
        QVERIFY(w);
        const LayoutRect f = w->layout().statusFrame;
        QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(f.x, f.y + f.h / 2));
        QVERIFY(!w->logWindow());
        QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(f.x + 2, f.y + f.h));
        QVERIFY(!w->logWindow()); // on the bottom edge
        QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(f.x + 2, f.y + f.h / 2));
        QVERIFY(w->logWindow());
    }

    // Follows messages through three places with different rules: the two status lines, the open
    // log window and the stored lines. Each part builds on the messages logged before it, so the
    // order of the steps matters.
    void logWindowAndStatusLines() {
        MainWindow* w = make();
        QVERIFY(w);
        auto* s1 = qobject_cast<QLabel*>(w->tableChild(child::Status1));
        auto* s2 = qobject_cast<QLabel*>(w->tableChild(child::Status2));
        logMessage("first");
        // The newest message is in the second status line; the next one pushes it up into the
        // first.
        QCOMPARE(s2->text(), QStringLiteral("first"));
        logMessagef("%s %d", "second", 2);
        QCOMPARE(s1->text(), QStringLiteral("first"));
        QCOMPARE(s2->text(), QStringLiteral("second 2"));
        logMessage("[1] debug");
        // A line starting with a bracketed number is a debug line. With the default settings it is
        // neither shown here nor stored.
        QCOMPARE(s2->text(), QStringLiteral("second 2"));

        w->showLogWindow();
        LogWindow* log = w->logWindow();
        QVERIFY(log);
        QCOMPARE(log->windowTitle(), QStringLiteral("Message Log"));
        QVERIFY(log->text()->isReadOnly());
        QCOMPARE(platform::ui::controlId(log->text()), 5554);
        QCOMPARE(log->frameGeometry().top(), w->frameGeometry().top() + 40);
        QCOMPARE(log->width(), w->frameGeometry().width());
        // 150 characters is more than the 99 that are stored. The open log window gets the full
        // line as it arrives, while the status line shows 99.
        const std::string longLine(150, 'y');
        logMessage(longLine);
        QVERIFY(log->text()->toPlainText().contains(QString::fromStdString(longLine)));
        QCOMPARE(s2->text().size(), 99);
        // Opening again brings the same window up.
        w->command(9047);
        QCOMPARE(w->logWindow(), log);

        // Saving writes the stored lines (cut to 99).
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.log"));
        platform::ui::ScriptedPrompts prompts;
        prompts.queueAnswer(path.toStdString());
        log->command(5556);
        QCOMPARE(prompts.requests().at(0).prompt, std::string("Enter name for log file:"));
        // Three lines, with the last one cut: the file comes from the store and not from the text
        // in the window, which holds all 150 characters.
        QCOMPARE(readFile(path), "first\nsecond 2\n" + std::string(99, 'y') + "\n");
        // A file that cannot be created is skipped without a box.
        platform::ui::ScriptedMessageBoxes boxes;
        // The directory does not exist, so the file cannot be created.
        prompts.queueAnswer(dir.filePath(QStringLiteral("missing/dir/x.log")).toStdString());
        log->command(5556);
        QVERIFY(boxes.boxes().empty());

        // Copy puts the selection on the clipboard and drops the selection.
        log->text()->selectAll();
        log->command(2200);
        // The clipboard check looks at the start only, since the window's text contains the uncut
        // line.
        QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("first\n")));
        QVERIFY(!log->text()->textCursor().hasSelection());
        // The accelerators work in the log window too.
        calls_ = {};
        QTest::keyClick(log->text(), Qt::Key_C, Qt::AltModifier);
        QCOMPARE(calls_.log, std::vector<std::string>{"connect+list"});

        // Closed and opened again it shows the stored lines only.
        log->command(5555);
        QTRY_VERIFY(!w->logWindow());
        w->showLogWindow();
        // A new log window is filled from the store, so the same message now has 99 characters and
        // the full line is gone.
        const QString shown = w->logWindow()->text()->toPlainText();
        QVERIFY(!shown.contains(QString::fromStdString(longLine)));
        QVERIFY(shown.contains(QString(99, QLatin1Char('y'))));
        QVERIFY(!shown.contains(QStringLiteral("debug")));

        // The status scroll bar moves through the log.
        w->scrollStatus(-1);
        // Three lines are stored and the newest pair was showing. One step back shows lines one
        // and two, and that is already the first pair.
        QCOMPARE(s2->text(), QStringLiteral("second 2"));
        QCOMPARE(s1->text(), QStringLiteral("first"));
        w->scrollStatus(-1); // past the first pair: unchanged
        QCOMPARE(s2->text(), QStringLiteral("second 2"));
        auto* bar = qobject_cast<QScrollBar*>(w->tableChild(child::StatusScroll));
        // One step forward through the real scroll bar returns to the newest pair, which ends with
        // the 99 characters.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(s2->text().size(), 99);
    }

    // The store holds 60 lines, so the 61st message pushes out number 0 and leaves 1 to 60. The
    // line feed in the patterns keeps "message 1" from matching "message 10".
    void sixtyOneMessages() {
        MainWindow* w = make();
        QVERIFY(w);
        for (int i = 0; i < 61; ++i) {
            logMessagef("message %d", i);
        }
        w->showLogWindow();
        const QString shown = w->logWindow()->text()->toPlainText();
        QVERIFY(!shown.contains(QStringLiteral("message 0\n")));
        QVERIFY(shown.startsWith(QStringLiteral("message 1\n")));
        QVERIFY(shown.contains(QStringLiteral("message 60\n")));
    }

    void inputPrompts() {
        // The templates: numbers, captions, the hidden edit, the combo.
        InputDialog text(PromptKind::Text, "Enter it:", "start", 180, {});
        QCOMPARE(text.windowTitle(), QStringLiteral("Input"));
        QCOMPARE(platform::ui::control<QLabel>(&text, 3010)->text(), QStringLiteral("Enter it:"));
        auto* edit = platform::ui::control<QLineEdit>(&text, 3020);
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("start"));
        // The initial text is fully selected, so typing replaces it.
        QCOMPARE(edit->selectedText(), QStringLiteral("start"));
        QCOMPARE(platform::ui::control<QPushButton>(&text, 1)->text(), QStringLiteral("Ok"));
        QCOMPARE(platform::ui::control<QPushButton>(&text, 2)->text(), QStringLiteral("Cancel"));
        QCOMPARE(platform::ui::control<QPushButton>(&text, 9041)->text(), QStringLiteral("&Help"));
        edit->setText(QString(80, QLatin1Char('z')));
        // 80 characters go in, and the answer has at most 69.
        QCOMPARE(text.answer().size(), 69u);
        {
            // The recorder is limited to this block so that it covers just these two requests. F1
            // and the Help button must both lead to the context given to the constructor.
            platform::ui::ScriptedHelp help;
            QTest::keyClick(&text, Qt::Key_F1);
            platform::ui::control<QPushButton>(&text, 9041)->click();
            QCOMPARE(shippedTopics(help), (std::vector<std::string>{"180", "180"}));
        }
        InputDialog password(PromptKind::Password, "Password:", "", 80, {});
        QCOMPARE(password.windowTitle(), QStringLiteral("Password"));
        QCOMPARE(platform::ui::control<QLineEdit>(&password, 3020)->echoMode(),
                 QLineEdit::Password);
        InputDialog dirs(PromptKind::Directory, "Dir:", "/pub", 180, {"/a", "/b"});
        auto* combo = platform::ui::control<QComboBox>(&dirs, 2405);
        QVERIFY(combo);
        // "/pub" is not one of the choices. It appears in the edit part but is not added to the
        // list.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("/pub"));
        QCOMPARE(dirs.answer(), std::string("/pub"));

        // Through the logic's helpers with the main window as the UI.
        MainWindow* w = make();
        QVERIFY(w);
        // The provider is global. It supplies the choices askDirectory() offers and is taken out
        // again at the end of the test.
        setDirectoryNamesProvider([] { return std::vector<std::string>{"/x", "/y"}; });
        platform::ui::ScriptedPrompts prompts;
        prompts.queueAnswer(std::string("answer"));
        prompts.queueAnswer(std::string("/y"));
        // The string is both input and output: its text is offered as the initial value and the
        // answer replaces it.
        std::string buffer = "initial";
        // The next prompt uses this context and sets it back to 0, so it has to be set anew before
        // each prompt that needs one.
        helpContext = 85;
        // The prompt is a printf-style format. A result of 1 means an answer was given, 0 that the
        // prompt was cancelled.
        QCOMPARE(askPassword(&buffer, "Account for %s:", "host"), 1);
        QCOMPARE(buffer, std::string("answer"));
        QCOMPARE(inputText, std::string("answer"));
        QCOMPARE(prompts.requests()[0].prompt, std::string("Account for host:"));
        QCOMPARE(prompts.requests()[0].initial, std::string("initial"));
        QVERIFY(prompts.requests()[0].hidden);
        QCOMPARE(prompts.requests()[0].helpContext, 85u);
        QCOMPARE(helpContext, 0u);
        std::string dir = "/start";
        QCOMPARE(askDirectory(&dir, "Change to:"), 1);
        QCOMPARE(prompts.requests()[1].choices, (std::vector<std::string>{"/x", "/y"}));
        QCOMPARE(inputText, std::string("/y"));
        QCOMPARE(dir, std::string("/start")); // the answer stays in inputText only
        // Both queued answers are used up, so this prompt counts as cancelled. A null buffer is
        // accepted when the caller wants no copy of the answer.
        QCOMPARE(askText(nullptr, "cancelled"), 0);
        setDirectoryNamesProvider({});
    }

    void messageBoxesAndBusyCursor() {
        MainWindow* w = make();
        QVERIFY(w);
        platform::ui::ScriptedMessageBoxes boxes;
        boxes.queueAnswer(platform::ui::IdNo);
        // The Windows-style flags are translated for the dialog layer. MB_DEFBUTTON2 becomes index
        // 1, because the buttons are counted from 0 there.
        QCOMPARE(messageBox("Delete it?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
        QCOMPARE(boxes.boxes().at(0).caption, std::string("ORVEN"));
        QCOMPARE(boxes.boxes().at(0).text, std::string("Delete it?"));
        QVERIFY(boxes.boxes().at(0).options.buttons == platform::ui::Buttons::YesNo);
        QVERIFY(boxes.boxes().at(0).options.icon == platform::ui::Icon::Question);
        QCOMPARE(boxes.boxes().at(0).options.defaultButton, 1);

        commandHooks().isBusy = {}; // follow setBusy
        // With the isBusy hook empty, the window goes by its own state, which this call sets
        // through the global UI interface.
        ui().setBusy(true);
        QVERIFY(w->isBusy());
        // The program's wait cursor is a bitmap; the list has none of its own and shows the
        // window's.
        QVERIFY(w->list(924)->viewport()->cursor().shape() == Qt::BitmapCursor);
        calls_ = {};
        w->command(939);
        QVERIFY(calls_.log.empty());
        ui().setBusy(false);
        QVERIFY(!w->isBusy());
        // The normal cursor comes back later from the event loop, so this has to wait for it.
        QTRY_VERIFY(w->list(924)->viewport()->cursor().shape() != Qt::BitmapCursor);
        // Line edits keep their text cursor; the wait cursor does not replace it.
        QVERIFY(w->filterEdit(Pane::Local)->cursor().shape() == Qt::IBeamCursor);
    }

    // Covers splitter dragging, the cursors over the splitters, the reset on a size change, the
    // alternate layout and very small windows.
    void sizeChangesAndSplitters() {
        ShellSettings s;
        s.placement.width = 640;
        s.placement.height = 460;
        s.placement.splitX = 200;
        s.placement.splitY = 150;
        MainWindow* w = make(s);
        QVERIFY(w);
        // The first size message reset the stored splitters.
        const QSize units = QSize(w->layout().baseX, w->layout().baseY);
        // The stored 200 is gone: the splitter is at 33 base units, for example 264 pixels with a
        // base unit of 8.
        QCOMPARE(w->splitX(), 33 * units.width());
        // Dragging the vertical splitter.
        const int x0 = w->splitX();
        const int y = w->layout().children[child::LocalDirs].y + 5;
        // Press, move and release go to the window itself, because the splitter is a strip between
        // the children and not a widget.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x0, y));
        QTest::mouseMove(w, QPoint(x0 + 40, y));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x0 + 40, y));
        QCOMPARE(w->splitX(), x0 + 40);
        const auto& rd = w->layout().children[child::RemoteDirs];
        QCOMPARE(w->list(929)->x(), rd.x);
        // The remote pane starts one base unit to the right of the splitter, so it moved by the
        // same 40 pixels.
        QCOMPARE(rd.x, x0 + 40 + units.width());
        // The cursor over the splitters, and the wait cursor while busy.
        auto isCursor = [w](CursorShape shape) {
            return w->cursor().pixmap().cacheKey() == programCursor(shape).pixmap().cacheKey();
        };
        // Moves without a button: the position alone decides the cursor. The splitter strip lies
        // just above splitY, so 2 pixels above hits it and 40 pixels above does not.
        QTest::mouseMove(w, QPoint(w->splitX(), w->layout().children[child::LocalDirs].y + 5));
        QVERIFY(isCursor(CursorShape::SplitH));
        QTest::mouseMove(w, QPoint(3, w->splitY() - 2));
        QVERIFY(isCursor(CursorShape::SplitV));
        QTest::mouseMove(w, QPoint(3, w->splitY() - 40));
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        // Over the same place as before, the busy state takes precedence over the splitter cursor.
        busy_ = true;
        QTest::mouseMove(w, QPoint(3, w->splitY() - 2));
        QVERIFY(isCursor(CursorShape::Wait));
        busy_ = false;
        // A size change puts both back.
        w->resize(700, 480);
        // The resize is handled in the event loop. The dragged position is dropped and the
        // splitter is again at 33 base units.
        QTRY_COMPARE(w->splitX(), 33 * w->layout().baseX);
        // In the alternate layout the splitters do nothing.
        w->setLayoutOptions(true, false);
        const int before = w->splitX();
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(before, 10));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(before + 50, 10));
        QCOMPARE(w->splitX(), before);
        QCOMPARE(text(w->control(939)), std::string("Send"));
        // Tiny sizes are laid out without trouble.
        w->resize(1, 1);
        // Handles the pending size and layout work at this size before the next one is set. There
        // is nothing to compare; the layout just has to get through it.
        QCoreApplication::processEvents();
        w->resize(10, 300);
        QCoreApplication::processEvents();
    }

    // The wait cursor is set on the window alone, and a long run of commands
    // (the busy state dropping between each two) changes it only when it
    // starts and when the window is idle again.
    void busyCursorOncePerWait() {
        // Emptied before the window is made, so the busy state comes from setBusy() and not from
        // busy_.
        commandHooks().isBusy = {};
        MainWindow* w = make();
        QVERIFY(w);
        int changes = 0;
        // Counts the cursor changes the window receives. Returning false passes the events on, so
        // the window behaves as it would without the filter.
        struct Counter : QObject {
            int* n;
            explicit Counter(int* count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::CursorChange) {
                    ++*n;
                }
                return false;
            }
        } counter(&changes);
        w->installEventFilter(&counter);
        // One wait of one command, then one of 2,000 commands.
        w->windowUi().setBusy(true);
        w->windowUi().setBusy(false);
        // Lets the delayed restore run, so the baseline holds the full cost of one wait: the
        // change to the wait cursor and the change back.
        QTRY_COMPARE(w->cursor().shape(), Qt::ArrowCursor);
        const int forOne = changes;
        QVERIFY(forOne > 0);
        // The loop does not return to the event loop, so the restore cannot run between two
        // commands and the wait cursor stays up throughout.
        for (int i = 0; i < 2000; ++i) {
            w->windowUi().setBusy(true);
            w->windowUi().setBusy(false);
        }
        w->windowUi().setBusy(true);
        QCOMPARE(w->cursor().pixmap().cacheKey(),
                 programCursor(CursorShape::Wait).pixmap().cacheKey());
        // A child with a cursor of its own would hide the window's wait cursor, so no child but
        // the line edits may have WA_SetCursor.
        for (QWidget* child : w->findChildren<QWidget*>()) {
            QVERIFY2(!child->testAttribute(Qt::WA_SetCursor) || qobject_cast<QLineEdit*>(child),
                     qPrintable(child->objectName()));
        }
        w->windowUi().setBusy(false);
        QTRY_COMPARE(w->cursor().shape(), Qt::ArrowCursor);
        // The baseline wait plus the long run, which must cost no more than one wait.
        QCOMPARE(changes, 2 * forOne);
        w->removeEventFilter(&counter);
    }

    // The temporary listing and view files go with the window, also when it
    // is destroyed without shutdown(), and a second window keeps its own.
    void temporaryFilesGoWithTheWindow() {
        QVERIFY(make());
        // The two functions name the files of the newest window, so the names are copied before a
        // second window is made.
        const std::string firstView = viewTempFile();
        const std::string firstListing = listingTempFile();
        QVERIFY(!firstView.empty() && !firstListing.empty());
        QVERIFY(std::filesystem::exists(firstView));
        // The view file exists from the start, while the listing is just a name until it is
        // written. Creating it here lets the test see it being removed.
        std::ofstream(firstListing) << "listing";
        std::string secondView, secondListing;
        {
            // On the stack and inside a block: its destructor runs at the closing brace, without
            // shutdown(), while the names remain for the checks after it.
            MainWindow second;
            secondView = viewTempFile();
            secondListing = listingTempFile();
            QVERIFY(secondView != firstView && secondListing != firstListing);
            std::ofstream(secondListing) << "listing";
            // Destroys the first window while the second is alive, so that removing too much would
            // show.
            window_.reset();
            QVERIFY(!std::filesystem::exists(firstView));
            QVERIFY(!std::filesystem::exists(firstListing));
            QVERIFY(std::filesystem::exists(secondView));
            QVERIFY(std::filesystem::exists(secondListing));
        }
        QVERIFY(!std::filesystem::exists(secondView));
        QVERIFY(!std::filesystem::exists(secondListing));
    }

    // A drag from one pane onto the other is "<--" or "-->" for the source
    // pane's selection; onto its own pane it does nothing. A drag from the
    // local pane also carries the files themselves, for the desktop.
    void panesDragOntoEachOther() {
        MainWindow* w = make();
        QVERIFY(w);
        // The lists are direct children of the window, so their geometry is already in the
        // coordinates the window's drag events use.
        const auto centre = [w](int id) { return QPointF(w->list(id)->geometry().center()); };
        const auto dropFrom = [&](ListBox* source, int target) {
            calls_ = {};
            // dragData() hands over a new object, and the caller must delete it. It has to outlive
            // both events, which hold a plain pointer to it.
            std::unique_ptr<QMimeData> mime(source->dragData());
            QDragEnterEvent enter(centre(target).toPoint(), Qt::CopyAction, mime.get(),
                                  Qt::LeftButton, {});
            // The events go straight to the main window, first enter and then drop as in a real
            // drag. The target list is given by the position alone.
            QApplication::sendEvent(w, &enter);
            QDropEvent drop(centre(target), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
            QApplication::sendEvent(w, &drop);
            // The transfer the drop asked for (the button updates after it
            // are left out).
            std::vector<std::string> transfers;
            for (const std::string& c : calls_.log) {
                if (c == "send" || c == "receive") {
                    transfers.push_back(c);
                }
            }
            return transfers;
        };
        ListBox* remote = w->list(cmd::RemoteFileList);
        ListBox* local = w->list(cmd::LocalFileList);
        remote->setItems({QStringLiteral("a.txt")});
        // The drag data for the files is built from the selection, so an entry that is not
        // selected would not be in it.
        remote->setSel(true, 0);
        local->setItems({QStringLiteral("b c.txt")});
        local->setSel(true, 0);
        QCOMPARE(dropFrom(remote, cmd::LocalFileList), std::vector<std::string>{"receive"});
        // The pane counts and not the list: a drag between the two directory lists asks for the
        // same transfer as one between the file lists.
        QCOMPARE(dropFrom(w->list(cmd::RemoteDirList), cmd::LocalDirList),
                 std::vector<std::string>{"receive"});
        QCOMPARE(dropFrom(local, cmd::RemoteDirList), std::vector<std::string>{"send"});
        QCOMPARE(dropFrom(local, cmd::LocalDirList), std::vector<std::string>{});
        QCOMPARE(dropFrom(remote, cmd::RemoteFileList), std::vector<std::string>{});
        std::unique_ptr<QMimeData> files(local->dragData());
        QCOMPARE(files->urls().size(), 1);
        // The blank in the name comes through the URL and back unchanged.
        QVERIFY(files->urls()[0].toLocalFile().endsWith(QStringLiteral("/b c.txt")));
        std::unique_ptr<QMimeData> remoteOnly(remote->dragData());
        // Remote files have no local path, so the data carries no URLs that another program could
        // open.
        QVERIFY(remoteOnly->urls().isEmpty());
    }

    // Files dropped from outside the program. Local URLs become plain paths for the send hook, and
    // other schemes are left out.
    void droppedFilesGoToTheTransfers() {
        MainWindow* w = make();
        QVERIFY(w);
        std::vector<std::string> got;
        // Set after make(), on top of the recording hooks; each drop overwrites got, so every
        // comparison sees the last drop alone.
        commandHooks().sendDroppedFiles = [&](const std::vector<std::string>& files) {
            got = files;
        };
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                      QUrl(QStringLiteral("http://example.org/b")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/c d.bin"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w, &drop);
        // The http URL in the middle is skipped, and the others keep their order.
        QCOMPARE(got, (std::vector<std::string>{"/tmp/a.txt", "/tmp/c d.bin"}));
        // Names come as their bytes: Latin-1 ("caf\xe9"), UTF-8 and an escaped '%'.
        QMimeData named;
        // %E9 is a single byte that is not valid UTF-8, so going through a QString would lose it.
        // The '%' in the second name is stored as %25 in the URL and must come back as one
        // character.
        named.setUrls({QUrl::fromEncoded("file:///tmp/caf%E9.txt"),
                       QUrl::fromLocalFile(QString::fromUtf8("/tmp/na\xc3\xafve 100%.txt"))});
        QDragEnterEvent namedEnter(QPoint(5, 5), Qt::CopyAction, &named, Qt::LeftButton, {});
        QApplication::sendEvent(w, &namedEnter);
        QDropEvent namedDrop(QPointF(5, 5), Qt::CopyAction, &named, Qt::LeftButton, {});
        QApplication::sendEvent(w, &namedDrop);
        QCOMPARE(got, (std::vector<std::string>{"/tmp/caf\xe9.txt", "/tmp/na\xc3\xafve 100%.txt"}));
        // Text alone is not taken.
        QMimeData textOnly;
        textOnly.setText(QStringLiteral("hello"));
        QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &textOnly, Qt::LeftButton, {});
        // Starts from "refused", so the check below sees whether the window itself accepted the
        // drag.
        other.setAccepted(false);
        QApplication::sendEvent(w, &other);
        QVERIFY(!other.isAccepted());
    }

    void shutdownRemovesTemporaryFiles() {
        MainWindow* w = make();
        QVERIFY(w);
        QVERIFY(!listingTempFile().empty());
        QVERIFY(!viewTempFile().empty());
        // The listing file is just a name at this point, while the view file is created together
        // with the window.
        QVERIFY(!QFile::exists(QString::fromStdString(listingTempFile())));
        QVERIFY(QFile::exists(QString::fromStdString(viewTempFile())));
        // The name is copied before Exit, because the check afterwards needs it when the window is
        // already shut down.
        const QString view = QString::fromStdString(viewTempFile());
        std::vector<std::string> order;
        commandHooks().shutdownConnection = [&] { order.push_back("connection"); };
        commandHooks().saveLastSession = [&] {
            // Records whether the window was still on the screen. The comparison expects plain
            // "session", so the window must be hidden before the session is saved.
            order.push_back(w->isVisible() ? "session (visible)" : "session");
        };
        w->command(9042);
        // The connection is closed first and the session saved after it.
        QCOMPARE(order, (std::vector<std::string>{"connection", "session"}));
        QVERIFY(!QFile::exists(view));
    }

    // Uses the shell's own hooks to check the links between the control session, the options and
    // the window. The options are changed while the window is open, and each must take effect
    // without making a new window.
    void shellHooksFollowTheOptions() {
        commandHooks() = {};
        installShellCommands(commandHooks());
        MainWindow* w = make();
        QVERIFY(w);
        // The control session's view of the window.
        controlHooks().connectionChanged(ConnectionEvent::LoggedOn, "ftp.example.org");
        // Logging on puts the host in the title, opening the connection turns the button into
        // Close, and closing undoes both.
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN ftp.example.org"));
        controlHooks().connectionChanged(ConnectionEvent::Opened, "ftp.example.org");
        QCOMPARE(text(w->control(9000)), std::string("&Close"));
        controlHooks().connectionChanged(ConnectionEvent::Closed, "");
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        QCOMPARE(text(w->control(9000)), std::string("&Connect"));
        // The option has no effect until the list is recreated, which is when it is read.
        sessionOptions().sortLbx = 1;
        controlHooks().recreateRemoteFileList();
        QVERIFY(w->list(931)->isSorted());
        sessionOptions().sortLbx = 0;
        // Debug lines and double clicks follow the options as they are now.
        auto* s2 = qobject_cast<QLabel*>(w->tableChild(child::Status2));
        programOptions().verbose = 0;
        logMessage("[1] hidden");
        QVERIFY(s2->text() != QStringLiteral("[1] hidden"));
        programOptions().verbose = 1;
        logMessage("[2] shown");
        QCOMPARE(s2->text(), QStringLiteral("[2] shown"));
        programOptions().verbose = 0;
        int sends = 0;
        // Replaces just the transfer function; the decision about the double click stays with the
        // installed commands.
        commandHooks().sendSelectedFiles = [&] { ++sends; };
        programOptions().dblClk = 2;
        w->command(927, lbn::DblClk);
        QCOMPARE(sends, 0);
        programOptions().dblClk = 0;
        w->command(927, lbn::DblClk);
        QCOMPARE(sends, 1);
        // The options dialogs' window actions.
        OptionsActions& a = optionsActions();
        const WindowPlacement p = a.placement();
        // The placement holds the outer width with the frame, as
        // windowLocationSurvivesSaveAndStart() needs it.
        QCOMPARE(p.width, w->frameGeometry().width());
        QCOMPARE(p.splitX, w->splitX());
        // Setting the option does not change the window by itself; relayout() reads it and
        // rearranges the children.
        programOptions().layout = 1;
        a.relayout();
        QVERIFY(w->alternateLayout());
        QCOMPARE(text(w->control(940)), std::string("Receive"));
        programOptions().layout = 0;
        a.relayout();
        QVERIFY(!w->alternateLayout());
        QCOMPARE(text(w->control(940)), std::string("<--"));
        // Posted commands arrive later, in order.
        std::vector<int> seen;
        registerCommand(4001, [&](int) { seen.push_back(4001); });
        registerCommand(4002, [&](int) { seen.push_back(4002); });
        controlHooks().postCommand(4001);
        controlHooks().postCommand(4002);
        // Still empty right after posting: the commands are queued and run from the event loop,
        // which the next line enters.
        QVERIFY(seen.empty());
        QTRY_COMPARE(seen, (std::vector<int>{4001, 4002}));
        // Both functions refer to the local vector seen, so they have to be removed before the
        // test returns.
        registerCommand(4001, {});
        registerCommand(4002, {});
        // cleanup() empties the command hooks but not these, so the test that installed them
        // clears them and the label font source itself.
        controlHooks() = {};
        setLabelFontSource({});
    }

    // Close while a transfer runs: the connection goes at once, QUIT is
    // logged but not sent; Exit then closes the window. Over a real socket.
    void closeWhileBusyOverASocket() {
        MainWindow* w = makeWithShellCommands(true);
        QVERIFY(w);
        // The sockets have to be started before the peer and the connection use them.
        QCOMPARE(platform::StartSockets(), 0);
        peers::ScriptedPeer peer;
        // The peer accepts and then reads whatever comes until the connection ends, so a QUIT
        // would show up in received().
        peer.accept().readAll();
        peer.start();
        QVERIFY(connectSessionTo(peer));
        FtpSession& f = browsingConnection();
        f.setState(SessionState::Connected, true);
        // Marks the session busy without a real transfer; lowerBusy() at the end is its
        // counterpart.
        f.raiseBusy(); // a transfer in progress
        w->setCaption("ORVEN peer");
        w->command(cmd::Send); // dropped while busy
        w->command(cmd::MenuClose);
        // The socket is gone as soon as the command returns, although the session is still busy.
        // The cancel request is what tells a running transfer to stop.
        QCOMPARE(f.ctrlSocket(), -1);
        QVERIFY(!f.connected());
        QVERIFY(f.cancelRequested());
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEN"));
        // Has to come before received() is read, so that the peer's script has run to its end.
        QVERIFY(peer.finish());
        QVERIFY(peer.received().find("QUIT") == std::string::npos);
        bool logged = false;
        // Searches the whole log, as other messages may come before or after the line.
        for (int i = 0; i < w->messageLog().storedCount(); ++i) {
            logged = logged || w->messageLog().line(i) == "QUIT";
        }
        QVERIFY(logged);
        // The busy count is still raised here, so this also shows that Exit is not held up by it.
        w->command(cmd::Exit);
        QVERIFY(w->isShutDown());
        f.lowerBusy();
        browsingConnection().reset();
    }

    // Exit when idle sends QUIT and closes.
    void exitSendsQuit() {
        MainWindow* w = makeWithShellCommands(false);
        QVERIFY(w);
        QCOMPARE(platform::StartSockets(), 0);
        peers::ScriptedPeer peer;
        // The script is strict: QUIT must arrive, the reply is sent, and then the client has to
        // close the connection, or finish() fails.
        peer.accept().expectLine("QUIT").send("221 Goodbye.\r\n").expectClosed();
        peer.start();
        QVERIFY(connectSessionTo(peer));
        FtpSession& f = browsingConnection();
        // The session must count as connected, since a bare socket alone does not make it a
        // logged-on session that takes its leave with QUIT.
        f.setState(SessionState::Connected, true);
        w->command(cmd::Exit);
        QVERIFY(w->isShutDown());
        QCOMPARE(f.ctrlSocket(), -1);
        QVERIFY(peer.finish());
        browsingConnection().reset();
    }

    // The window closed, or the Close button pressed, while a reply is
    // awaited from a server that never answers: the wait is cancelled at
    // once, nothing more goes out (no QUIT on a connection that is not idle),
    // and the time-out (here 30 s) is not waited for.
    void closeWhileAReplyIsAwaited() {
        // 0 closes the window, 1 presses the Connect button while it reads "&Close". Each round
        // makes a new window and a new peer.
        for (const int how : {0, 1}) {
            MainWindow* w = makeWithShellCommands(false);
            QVERIFY(w);
            QCOMPARE(platform::StartSockets(), 0);
            currentProfile().timeout = 30;
            peers::ScriptedPeer peer;
            // PWD is read but not answered, so commandOn() below would wait until the time-out.
            peer.accept().expectLine("PWD").readAll();
            peer.start();
            QVERIFY(connectSessionTo(peer));
            FtpSession& f = browsingConnection();
            f.setState(SessionState::Connected, true);
            w->setConnectButtonText("&Close");
            bool sawWait = false;
            // Fires while commandOn() is waiting, which works because the wait keeps the event
            // loop running. With w as its context, the timer is dropped if the window goes first.
            QTimer::singleShot(50, w, [&] {
                sawWait = f.busy() && platform::isBlocking();
                if (how == 0) {
                    w->close();
                } else {
                    w->command(cmd::Connect);
                }
            });
            // Blocks until the timer cancels the wait, and then returns 4 for the cancelled
            // command.
            QCOMPARE(browsingConnection().commandOn(f.ctrlSocket(), "PWD"), 4);
            // Proves that the close really came during the wait and not before or after it.
            QVERIFY(sawWait);
            QCOMPARE(f.ctrlSocket(), -1);
            QVERIFY(!f.connected());
            QVERIFY(!f.busy());
            // The Close button ends the connection and leaves the window open; only closing the
            // window shuts it down.
            QCOMPARE(w->isShutDown(), how == 0);
            QVERIFY(peer.finish());
            QVERIFY(peer.received().find("QUIT") == std::string::npos);
            browsingConnection().reset();
        }
    }

    // Tests the list box without a main window: bulk filling, sorting, searching, selection, tab
    // stops and scroll width.
    void bigListsFillInOneReset() {
        ListBox list;
        list.setSorted(true);
        std::vector<QString> items;
        items.reserve(100000);
        // Filled backwards, so the list has real sorting to do. The number is padded to six digits
        // (1 becomes 000001), which makes text order the same as number order.
        for (int i = 100000; i > 0; --i) {
            items.push_back(QStringLiteral("file%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        }
        // The spies are attached before the fill. One reset and no row insertions means the view
        // is rebuilt once and not 100,000 times.
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);
        list.setItems(std::move(items));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(list.count(), 100000);
        QCOMPARE(list.text(0), QStringLiteral("file000001.txt"));
        // Sorted insertion ignores case; the unsorted list keeps the order.
        ListBox small;
        small.setSorted(true);
        small.addString(QStringLiteral("beta"));
        small.addString(QStringLiteral("Alpha"));
        // addString() returns the row where the entry went. Ignoring case, "ALPHA2" belongs
        // between "Alpha" and "beta", so the row is 1.
        QCOMPARE(small.addString(QStringLiteral("ALPHA2")), 1);
        QCOMPARE(small.text(0), QStringLiteral("Alpha"));
        // Searches by prefix without regard to case. -1 starts at the top, and "BE" finds "beta"
        // in row 2.
        QCOMPARE(small.findString(-1, QStringLiteral("BE")), 2);
        ListBox plain;
        plain.addString(QStringLiteral("z"));
        plain.addString(QStringLiteral("a"));
        QCOMPARE(plain.text(0), QStringLiteral("z"));
        // Extended selection and the caret.
        plain.setSel(true, -1);
        // Row -1 stands for the whole list, so both entries are selected.
        QCOMPARE(plain.selCount(), 2);
        plain.setSel(false, 0);
        QCOMPARE(plain.selectedItems(), std::vector<int>{1});
        plain.setCaretIndex(0);
        QCOMPARE(plain.caretIndex(), 0);
        // Moving the caret to row 0 does not select it; the two are independent.
        QVERIFY(!plain.isSelected(0));
        // Tabs expand to the stops; the extent sets the scroll width.
        ListBox files;
        files.setUseTabStops(true);
        files.setDialogBaseUnitX(8);
        // One stop for a base unit of 8 pixels: 8 * 8 = 64.
        QCOMPARE(files.tabStopPixels(), std::vector<int>{64});
        // The tab moves "b" to the stop at 64 pixels, well past where it would follow "a"
        // directly. The margin of 40 leaves room for different fonts.
        QVERIFY(files.textWidth(QStringLiteral("a\tb")) >
                files.textWidth(QStringLiteral("ab")) + 40);
        files.resize(100, 100);
        files.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        files.addString(QStringLiteral("x"));
        files.setHorizontalExtent(1000);
        files.show();
        // An extent of 1000 in a list about 100 pixels wide leaves roughly 900 to scroll. The
        // limit of 800 allows for the frame and a vertical scroll bar.
        QTRY_VERIFY(files.horizontalScrollBar()->maximum() > 800);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
