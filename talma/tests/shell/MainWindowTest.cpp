/*
 * Drives the terminal's main window through commands, window messages, key clicks and dialogs, and
 * checks what comes out in a fake screen, a fake connection, scripted message boxes and the
 * settings file. A test writes its settings first, then builds a window with MakeWindow, which
 * leaves the fakes reachable through factory_; two tests put the real screen in place of the fake
 * one. Modal dialogs are worked by a handler queued with OnNextDialog before the command that
 * opens them, because that command does not return until the dialog is closed. init puts the
 * settings, the site list, the message boxes and the forced modifiers back to a known state
 * between tests.
 */
#include "FakeParts.h"
#include "testfs/TestMounts.h"

#include "emulation/EmulationWindow.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProgramStart.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/TickCount.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"
#include "resources/Menus.h"
#include "screen/TTYwindow.h"
#include "shell/FileDialogs.h"
#include "shell/KeepAlive.h"
#include "shell/OptionsDialog.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "shell/TerminalFrame.h"
#include "sites/SiteList.h"
#include "transfer/TransferSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <fstream>
#include <sys/stat.h>

using namespace talma;
using namespace talma::test;
namespace ui = platform::ui;
namespace cmd = talma::res::cmd;
namespace res = talma::res;

namespace {

// The window under test, with its file transfers cut off at the hook. Upload and Download run as
// usual up to the point where a transfer would begin, and leave a record here instead.
class RecordingTerminal : public TTerminal {
public:
    using TTerminal::TTerminal;
    // One entry per transfer in the order they were started: 'U' or 'D' and the files chosen for
    // it.
    std::vector<std::pair<char, std::vector<std::string>>> transfers;
    // Returns true, so the window goes on as if the transfer had been taken over, and the status
    // line text it sets can be checked as well.
    bool TransferHook(char direction, const std::vector<std::string>& files) override {
        transfers.emplace_back(direction, files);
        return true;
    }
};

// The folder for scratch files such as captures. The read-only test mounts this same folder and
// expects writing the settings file to fail, so the settings file has to lie under it.
std::string Home() {
    return platform::settingsHome("talma");
}

// Turns a menu into a list that one comparison can check for order, grouping and wording.
// Separators come out as "-", and an entry's text keeps its "&" and the shortcut after the tab, so
// "&Save\tAlt-S" has to match in full.
QStringList ActionTexts(const QMenu* m) {
    QStringList out;
    for (const QAction* a : m->actions()) {
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// Returns the whole file byte for byte. A file that cannot be opened gives an empty string, the
// same as an empty file, so a caller that expects "" learns nothing about whether the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs fn on the next modal dialog once it is shown.
void OnNextDialog(std::function<void(QWidget*)> fn) {
    // A timer of 0 ms fires on the next turn of the event loop, which for a modal dialog is the
    // dialog's own loop. If no modal widget is up yet, the function queues itself again and so
    // keeps looking until one is. The handler is copied into the timer, but what it captures by
    // reference must live until it has run.
    QTimer::singleShot(0, [fn] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d) {
            OnNextDialog(fn);
            return;
        }
        // fn has to close the dialog itself, usually by clicking control 1 or 2, since the command
        // that opened it is waiting in the dialog's loop.
        fn(d);
    });
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one; all of
// them share this one object. MakeWindow and the fields above the slots are helpers and are not
// run as tests.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingTerminal> MakeWindow(std::vector<std::string> args = {}) {
        // The raw pointer is taken before the move, because f is null afterwards. The window
        // receives the factory, so factory_ may be used only while that window lives.
        auto f = std::make_unique<FakeFactory>();
        factory_ = f.get();
        auto w = std::make_unique<RecordingTerminal>(std::move(args), std::move(f));
        return w;
    }
    // Not owned. It points to the parts of the window built last: in "w = MakeWindow()" it already
    // names the new window's factory when the old window is destroyed.
    FakeFactory* factory_ = nullptr;
    // Stands in for the message boxes: answers are queued beforehand and the boxes that came up
    // can be read back. An answer that no box asked for stays in the queue.
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;

    // Makes a new object at each call, so settings written through one temporary are there for a
    // window built later, and a check after a command looks at what the window has stored.
    platform::ProfileFile Ini() { return TalmaIni(); }

private slots:
    // The settings file goes first and the path of the site list is asked for after that, so
    // settings left by the previous test cannot influence which list is removed.
    void init() {
        std::remove(TalmaIniPath().c_str());
        std::remove(SiteListPath(Ini(), false).c_str());
        // Without this key the value is 1, and the window would put up the site list soon after it
        // starts. With 0 a test that queued no dialog handler is not left waiting in a modal
        // dialog. It also means that the settings file exists, so these windows behave as with a
        // file from before.
        Ini().writeString("Terminal", "ShowSitelist", "0");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
        // A failed check returns from its test at once, which can skip the clearForcedModifiers at
        // that test's end; clearing here keeps forced keys out of the next test.
        ui::clearForcedModifiers();
    }
    // Drops the old script before init builds the next, so that two of them do not exist side by
    // side.
    void cleanup() { boxes_.reset(); }

    void freshSystemDefaults() {
        // init has just written ShowSitelist=0; the file is removed again so that the defaults are
        // those of a start with no settings at all, among them showSitelist 1.
        std::remove(TalmaIniPath().c_str());
        auto w = MakeWindow();
        const Switches& s = w->CurrentSwitches();
        QVERIFY(s.showStatusline && s.showMenu && s.showVScroll && s.showCaption);
        QCOMPARE(s.keepAlive, 0);
        QCOMPARE(s.showSitelist, 1);
        QCOMPARE(s.terminateOnDisconnect, false);
        QCOMPARE(w->ProtocolName(), std::string("Zmodem"));
        // With no size stored the window is made as large as the whole screen. It is not shown
        // here, so this is the size it has before it is fitted to the terminal screen.
        QCOMPARE(w->size(), QGuiApplication::primaryScreen()->size());
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal"));
        // Set-up: the emulation's name given to the telnet layer, the reply target set.
        QCOMPARE(factory_->connection->terminalTypes, std::vector<std::string>{"VT100"});
        QVERIFY(factory_->screen->replyTarget == w->Connection());
    }

    // Over-long values from the file are cut, not refused: a protocol name of 500 characters is
    // kept as 30, a function key text of 10000 as 200.
    void oversizedSettingsAreCut() {
        Ini().writeString("TALMA", "Protocol", std::string(500, 'P'));
        Ini().writeString("Keyboard", "Normal_F1", std::string(10000, 'k'));
        auto w = MakeWindow();
        QCOMPARE(w->ProtocolName().size(), std::size_t{30});
        QCOMPARE(w->FunctionKeys().Get(KeyTable::Normal, 1).size(), std::size_t{200});
        // Window sizes beyond the desktop are cut to the space it offers.
        const QSize desk = QGuiApplication::primaryScreen()->availableSize();
        // The first pair has a width beyond a 32-bit number (99999999999 against 2147483647) and a
        // negative height; the second has two plain numbers that are too large. Either way the
        // window must come out larger than 0 and no larger than the available desktop.
        for (const auto& [x, y] : {std::pair{"99999999999", "-5"}, std::pair{"30000", "30000"}}) {
            Ini().writeString("Terminal", "TermSizeX", x);
            Ini().writeString("Terminal", "TermSizeY", y);
            // The sizes are read while the window is built, so a new one is needed for each pair.
            w = MakeWindow();
            QVERIFY2(w->width() > 0 && w->height() > 0 && w->width() <= desk.width() &&
                         w->height() <= desk.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
        }
    }

    void statusLineHiddenHasHeightZero() {
        Ini().writeString("Terminal", "ShowStatusline", "0");
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->Status()->height(), 0);
        // The frame is one pixel higher than the room above the status line. With the line hidden
        // its height is 0, so the frame is the client area's height plus 1; in the next test the
        // same rule gives 406 - 20 + 1 = 387.
        QCOMPARE(w->Frame()->height(), w->ClientArea()->height() + 1);
    }

    void snapsToTheScreenWindow() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QSize s = factory_->screen->widget->size();
        // The fake's cells are 8 by 16 pixels, so 80 by 24 cells give 640 by 384. With the extra 2
        // each way and 16 for the vertical scroll bar the widget is 658 by 386; the 16 is gone
        // when the scroll bar is switched off, as the test with 132 columns shows.
        QCOMPARE(s, QSize(80 * 8 + 2 + 16, 24 * 16 + 2));
        // The client area is the screen plus 20 pixels of status line, here 658 by 406. The window
        // takes this size through events after it is shown, hence the waiting comparison.
        QTRY_COMPARE(w->ClientArea()->size(), QSize(s.width(), s.height() + 20));
        QCOMPARE(w->Status()->geometry(), QRect(0, s.height(), s.width(), 20));
        QCOMPARE(w->Frame()->height(), s.height() + 1);
        // The screen window is centred in the frame.
        QCOMPARE(factory_->screen->widget->pos(), QPoint(0, (s.height() + 1) / 2 - s.height() / 2));
    }

    // A settings file from before keeps the keys, resize and questions it
    // had; a first start writes the behaviour of today's terminals.
    void newInstallationAndOldSettingsFile() {
        // One start-up case with what it must lead to. newInstallation says whether
        // PrepareNewInstallation runs on an absent file, module is what the fake screen reports as
        // loaded, and the four flags are the expected behaviour after Connect.
        struct Row {
            const char* name;
            bool newInstallation;
            const char* module;
            bool altSendsEscape, resizeChangesScreen, reportsSize, confirms;
        };
        // An old file gives false throughout, whatever the module. On a new installation resizing
        // the screen and the question before closing are on for both modules, while Alt as Escape
        // and the size report come on with xterm.so but not with vt100.so.
        const Row rows[] = {
            {"old file, vt100", false, "vt100.so", false, false, false, false},
            {"old file, xterm", false, "xterm.so", false, false, false, false},
            {"new, vt100", true, "vt100.so", false, true, false, true},
            {"new, xterm", true, "xterm.so", true, true, true, true},
        };
        for (const Row& r : rows) {
            std::remove(TalmaIniPath().c_str());
            if (r.newInstallation) {
                auto ini = Ini();
                // The file was removed just above, so the first call meets a fresh installation
                // and must report that it wrote something; the second finds that done.
                QVERIFY(PrepareNewInstallation(ini));
                QVERIFY(!PrepareNewInstallation(ini)); // once only
            }
            // Written after PrepareNewInstallation, which would otherwise find a settings file
            // already there. For the old-file rows this one key is the whole file.
            Ini().writeString("Terminal", "ShowSitelist", "0");
            auto w = MakeWindow();
            // Has to be set before Connect: the two rows of a new installation differ in nothing
            // but this name, and the window takes account of it when it connects.
            factory_->screen->emulationFile = r.module;
            w->Command(cmd::Connect); // the session's module takes over
            QVERIFY2(w->AltSendsEscape() == r.altSendsEscape, r.name);
            QVERIFY2(factory_->screen->resizeChangesScreen == r.resizeChangesScreen, r.name);
            QVERIFY2(factory_->connection->reportWindowSize == r.reportsSize, r.name);
            QVERIFY2(w->CommandAction(cmd::Connect)->text() ==
                         (r.altSendsEscape ? QStringLiteral("&Connect\tCtrl+Shift+C")
                                           : QStringLiteral("&Connect\tAlt-C")),
                     r.name);
            // The accelerator of the layout in force connects, the other
            // one's key is the host's.
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            // The Connect command above has already put one entry here. Once that is cleared, the
            // two key presses must add exactly one between them: Alt+C in the old layout,
            // Ctrl+Shift+C while Alt sends Escape.
            factory_->connection->opened.clear();
            QTest::keyClick(factory_->screen->widget, Qt::Key_C, Qt::AltModifier);
            QTest::keyClick(factory_->screen->widget, Qt::Key_C,
                            Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(factory_->connection->opened.size() == 1, r.name);
            // Closing a live session asks first where that is the setting.
            w->SendMessage(WM_CONN_STATUS, 1);
            // The answer is queued before close(), which asks while it runs. With No the window
            // stays; where no question is set the window closes and this answer is left over.
            boxes_->queueAnswer(ui::IdNo);
            w->close();
            QVERIFY2(w->isVisible() == r.confirms, r.name);
            QCOMPARE(boxes_->boxes().size(), std::size_t{r.confirms ? 1u : 0u});
            if (r.confirms) {
                QVERIFY(boxes_->boxes().front().text.find("still connected") != std::string::npos);
                // The second attempt, answered with Yes, has to get through, so that the question
                // does not block closing for good.
                boxes_->queueAnswer(ui::IdYes);
                w->close();
                QVERIFY(!w->isVisible());
            }
            // Throws away the boxes counted and the answers left unused in this row, so the next
            // row starts from zero. The old object goes before the new one is made.
            boxes_.reset();
            boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
        }
    }

    // While Alt sends Escape the menu bar is still a key away: F10, or Alt
    // pressed and let go alone; Alt with a key is the host's.
    void menuBarByF10OrAltAloneWhileAltSendsEscape() {
        Ini().writeString("Terminal", kAltSendsEscapeKey, "1");
        auto w = MakeWindow();
        factory_->screen->version2 = true;
        w->Command(cmd::Connect);
        QVERIFY(w->AltSendsEscape());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QWidget* screen = factory_->screen->widget;
        screen->setFocus();
        // An active action in the menu bar is the sign that the keyboard is in the menus, whether
        // or not a menu has dropped down.
        const auto open = [&] { return w->menuBar()->activeAction() != nullptr; };
        QTest::keyClick(screen, Qt::Key_F, Qt::AltModifier); // not the File menu's mnemonic
        QVERIFY(!open());
        QTest::keyClick(screen, Qt::Key_F10);
        QTRY_VERIFY(open());
        // One Escape may close no more than the dropped menu and leave the bar active, so the key
        // is sent twice. The target is worked out anew for each: the popup if one is open,
        // otherwise the bar.
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                          : static_cast<QWidget*>(w->menuBar()),
                        Qt::Key_Escape);
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                          : static_cast<QWidget*>(w->menuBar()),
                        Qt::Key_Escape);
        QTRY_VERIFY(!open());
        // The menu may have taken the focus, and the Alt test must begin in the terminal screen.
        screen->setFocus();
        // Press and release with no key between them is what opens the bar; Alt+F above, with a
        // key between, did not.
        QTest::keyPress(screen, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(screen, Qt::Key_Alt);
        QTRY_VERIFY(open());
    }

    // Disconnecting a live session asks too; No keeps the connection.
    void disconnectAsksFirst() {
        auto ini = Ini();
        // The setting covers the Disconnect command as well as closing the window.
        ini.writeString("Terminal", kConfirmCloseKey, "1");
        auto w = MakeWindow();
        w->SendMessage(WM_CONN_STATUS, 1);
        boxes_->queueAnswer(ui::IdNo);
        w->Command(cmd::Disconnect);
        QVERIFY(factory_->connection->closes.empty());
        boxes_->queueAnswer(ui::IdYes);
        w->Command(cmd::Disconnect);
        QCOMPARE(factory_->connection->closes, std::vector<int>{3});
        // Not connected: nothing to ask.
        w->SendMessage(WM_CONN_STATUS, 0);
        w->Command(cmd::Disconnect);
        // Three Disconnect commands but two boxes: No left the connection open, Yes closed it, and
        // the third came after the status had gone to 0.
        QCOMPARE(boxes_->boxes().size(), std::size_t{2});
    }

    // A storm of resizes: the host hears the first size at once, then at
    // most one size a frame, and the last one always.
    void resizeStormReportsTheLastSizeOncePerFrame() {
        // The file made by init counts as an old one, in which a resize leaves the columns and
        // rows alone. This key makes them follow the window, so that there are sizes to report.
        Ini().writeString("Terminal", kResizeChangesScreenKey, "1");
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto& sizes = factory_->connection->sizes;
        // The sizes of the first layout have gone out.
        const std::pair<int, int> shown{factory_->screen->Cols(), factory_->screen->Rows()};
        // Showing the window reports sizes too, and possibly late. They must be through before the
        // list is cleared, or they would be counted with the storm.
        QTRY_VERIFY(!sizes.empty() && sizes.back() == shown);
        sizes.clear();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i) {
            // Goes from 500 by 300 to 797 by 498 in 100 steps. Events are processed after each
            // one, so the window meets them as separate resizes and not as a single jump.
            w->resize(500 + 3 * i, 300 + 2 * i);
            QCoreApplication::processEvents();
        }
        // Read before the wait for the last size, so that the time spent waiting does not raise
        // the number of reports allowed.
        const qint64 spent = clock.elapsed();
        const std::pair<int, int> last{factory_->screen->Cols(), factory_->screen->Rows()};
        QTRY_VERIFY(!sizes.empty() && sizes.back() == last);
        // One report for each full period that passed, plus the one sent at once and the late one
        // with the final size. If the loop took ten periods, at most 12 of the 100 sizes may go
        // out.
        QVERIFY2(static_cast<qint64>(sizes.size()) <= spent / kSizeReportMs + 2,
                 std::to_string(sizes.size()).c_str());
        // Makes sure the storm really changed the columns. At 8 pixels a column the final 797
        // pixels hold well over 60.
        QVERIFY(last.first > 60);
    }

    // A long paste goes in pieces; Escape stops it, and a bracketed one is
    // closed so the host leaves its paste mode.
    void longPasteGoesInPiecesAndEscapeStopsIt() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QString text;
        for (int i = 0; i < 20000; ++i) {
            // The number is padded to five places, so each line has 27 characters with its line
            // end, 540000 in all: enough for the paste to need many pieces.
            text += QStringLiteral("line %1 of a long paste\n").arg(i, 5);
        }
        QGuiApplication::clipboard()->setText(text);
        // Some platforms offer no clipboard, and text put there reads back empty. The test is then
        // skipped, not failed.
        if (QGuiApplication::clipboard()->text().isEmpty()) {
            QSKIP("no clipboard on this platform");
        }
        // The expected length comes from the conversion to bytes and not from the text, since the
        // two need not be equally long.
        const std::size_t total = PasteBytes(text, platform::CodePage::Windows1252).size();
        auto& sent = factory_->connection->sent;
        w->Command(cmd::Paste);
        // The first piece goes out inside the command itself; the rest follows from the event
        // loop, which the next line waits for.
        QCOMPARE(sent.size(), kPastePiece);
        QTRY_COMPARE(sent.size(), total);
        QCOMPARE(w->PastePending(), std::size_t{0});
        sent.clear();
        factory_->screen->bracketed = true;
        w->Command(cmd::Paste);
        // No events are processed between the command and this key, so the paste is still near its
        // beginning when it is stopped.
        QTest::keyClick(factory_->screen->widget, Qt::Key_Escape);
        QCOMPARE(w->PastePending(), std::size_t{0});
        QVERIFY(sent.size() < total / 2);
        // Two things in one: the closing mark of a bracketed paste was sent, and nothing came
        // after it, so the Escape that stopped the paste did not go to the host as a key.
        QVERIFY(sent.ends_with("\x1b[201~"));
        const std::size_t stopped = sent.size();
        // Waits for five ticks to show that no further piece is sent once the paste has been
        // stopped.
        QTest::qWait(5 * kPasteTickMs);
        QCOMPARE(sent.size(), stopped);
        // Escape with no paste running is the host's key again.
        QTest::keyClick(factory_->screen->widget, Qt::Key_Escape);
        QCOMPARE(sent.back(), '\x1b');
    }

    void noSnapWhenMaximised() {
        auto w = MakeWindow();
        w->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_VERIFY(w->isMaximized());
        const QSize avail = QGuiApplication::primaryScreen()->availableSize();
        // The 20 pixels leave room for differences in what a platform counts as part of a
        // maximised window.
        QTRY_VERIFY(w->width() >= avail.width() - 20);
        // If the window had been fitted to the screen widget, as it is when shown normally, the
        // two widths would be equal.
        QVERIFY(w->ClientArea()->width() > factory_->screen->widget->width());
    }

    void statusLinePainting() {
        StatusLine line;
        line.resize(600, 20);
        // The rectangle is given by two corners, and Qt counts both as inside: x runs from 6 to
        // 300 and y from 2 to 16, so it is 295 by 15 pixels. That is why the white edges are
        // looked for at x = 300 and y = 16 below.
        QCOMPARE(StatusLine::TextField(600, 20), QRect(QPoint(6, 2), QPoint(300, 16)));
        QCOMPARE(StatusLine::LedSquare(600, 20), QRect(560, 0, 20, 20));
        // grab() paints the widget into a picture without a window on the screen, so the pixels
        // can be read from a line that was never shown.
        QImage plain = line.grab().toImage();
        QCOMPARE(plain.pixelColor(2, 10), QColor(192, 192, 192));
        QCOMPARE(plain.pixelColor(6, 10), QColor(64, 64, 64));      // sunken: dark left edge
        QCOMPARE(plain.pixelColor(150, 2), QColor(64, 64, 64));     // and top edge
        QCOMPARE(plain.pixelColor(300, 10), QColor(255, 255, 255)); // white right edge
        QCOMPARE(plain.pixelColor(150, 16), QColor(255, 255, 255)); // and bottom edge
        QCOMPARE(plain.pixelColor(570, 10), QColor(192, 192, 192)); // no LED yet
        QPixmap led(QStringLiteral(":/talma/BITMAP_RODLED"));
        // No main window is built in this test, so the bitmaps may not be registered yet. A null
        // pixmap is the sign of that, and it is loaded again after InitResources.
        if (led.isNull()) {
            talma::res::InitResources();
            led = QPixmap(QStringLiteral(":/talma/BITMAP_RODLED"));
        }
        QVERIFY(!led.isNull());
        line.SetLed(led);
        const QImage lit = line.grab().toImage();
        const QColor centre = lit.pixelColor(570, 10);
        // Asks for clearly red, not for one exact colour. The point 570, 10 is the middle of the
        // LED square, which covers x from 560 to 579.
        QVERIFY2(centre.red() > 150 && centre.green() < 100, qPrintable(centre.name()));
    }

    void menuBarAndHints() {
        auto w = MakeWindow();
        const QList<QAction*> bar = w->menuBar()->actions();
        QCOMPARE(bar.size(), 5);
        QCOMPARE(bar[2]->text(), QStringLiteral("&Communication"));
        QCOMPARE(ActionTexts(w->FileMenu()),
                 (QStringList{"&New...", "&Open...\tAlt-P", "&Save\tAlt-S", "-", "S&how file", "-",
                              "Open capture file", "-", "Ne&w Session", "&Duplicate Session", "-",
                              "E&xit"}));
        QVERIFY(w->CommandAction(cmd::Connect)->isEnabled());
        QVERIFY(!w->CommandAction(cmd::Disconnect)->isEnabled());

        // hover() gives the signal that a menu gives when the pointer or the arrow keys reach an
        // entry, so the hints can be checked with no menu open.
        w->CommandAction(cmd::Open)->hover();
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Select new host and configuration"));
        w->CommandAction(cmd::Exit)->hover();
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Terminate TALMA"));
        // An entry without a hint must empty the line; otherwise the hint of Exit would stay there
        // and seem to belong to Copy.
        w->CommandAction(cmd::Copy)->hover();
        QCOMPARE(w->Status()->StatusText(), QString());
        w->SendMessage(WM_MENUSELECT, cmd::About, 0);
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("About TALMA..."));
        // The same command number with MF_POPUP means an entry that opens a submenu. It shows no
        // hint, even though the number alone has one.
        w->SendMessage(WM_MENUSELECT, cmd::About, MF_POPUP);
        QCOMPARE(w->Status()->StatusText(), QString());
        w->SendMessage(WM_MENUSELECT, cmd::HelpIndex, 0);
        QCOMPARE(w->Status()->StatusText(), QString());
    }

    void closingAMenuShowsTheConnectionStateAgain() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->SendMessage(WM_CONN_STATUS, 1);
        // The action's parent is the menu it was made in, which gives access to a menu of the bar
        // without going by its position.
        auto* options = qobject_cast<QMenu*>(w->CommandAction(cmd::Screen)->parent());
        QVERIFY(options);
        // The popup menu holds the same submenus as the bar. Closing it, or the menu from the bar,
        // must replace the hint with the text of the current connection state.
        for (QMenu* menu : {options, w->PopupMenu()}) {
            menu->popup(w->mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            w->CommandAction(cmd::Screen)->hover();
            QCOMPARE(w->Status()->StatusText(), QStringLiteral("Set new screensize or font"));
            menu->hide();
            QCOMPARE(w->Status()->StatusText(), QStringLiteral("Connection established"));
        }
        // A command chosen from the menu leaves its own state behind.
        auto* communication = qobject_cast<QMenu*>(w->CommandAction(cmd::Disconnect)->parent());
        communication->popup(w->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(communication));
        w->CommandAction(cmd::Disconnect)->hover();
        // Triggered before the menu is hidden, so hiding comes last. If closing the menu simply
        // wrote the connection state again, "Disconnecting..." would be lost here.
        w->CommandAction(cmd::Disconnect)->trigger();
        communication->hide();
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Disconnecting..."));
    }

    void popupSharesTheSubmenus() {
        auto w = MakeWindow();
        const QList<QAction*> items = w->PopupMenu()->actions();
        // A disabled title, a separator and the five menus of the bar.
        QCOMPARE(items.size(), 7);
        QCOMPARE(items[0]->text(), QStringLiteral("TALMA popup menu"));
        QVERIFY(!items[0]->isEnabled());
        QVERIFY(items[1]->isSeparator() && !items[1]->isEnabled());
        const QList<QAction*> bar = w->menuBar()->actions();
        // The bar's menu i is the popup's entry i + 2. The pointers are compared, not just the
        // texts, because both must show the same menu: an entry enabled or swapped in one then
        // changes in the other.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(items[i + 2]->menu(), bar[i]->menu());
            QCOMPARE(items[i + 2]->text(), bar[i]->text());
        }
        QSignalSpy triggered(items[0], &QAction::triggered);
        items[0]->trigger(); // disabled: nothing
        QCOMPARE(triggered.count(), 0);
    }

    void connectionStatusLedAndMenus() {
        auto w = MakeWindow();
        // Copies of a pixmap share their cache key, so equal keys mean the same picture. Two null
        // pixmaps would also compare equal, which is why the next line checks that both LEDs were
        // loaded.
        QCOMPARE(w->Status()->Led().cacheKey(), w->RedLed().cacheKey());
        QVERIFY(!w->RedLed().isNull() && !w->GreenLed().isNull());
        w->SendMessage(WM_CONN_STATUS, 1);
        QCOMPARE(w->Status()->Led().cacheKey(), w->GreenLed().cacheKey());
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Connection established"));
        QVERIFY(!w->CommandAction(cmd::Connect)->isEnabled());
        QVERIFY(w->CommandAction(cmd::Disconnect)->isEnabled());
        // No question comes up: the file made by init has no setting for it, and that leaves it
        // off.
        w->Command(cmd::Disconnect);
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Disconnecting..."));
        QCOMPARE(factory_->connection->closes, std::vector<int>{3});
        // The command alone shows "Disconnecting..."; the LED, the menu entries and the final text
        // change when the connection reports 0.
        w->SendMessage(WM_CONN_STATUS, 0);
        QCOMPARE(w->Status()->Led().cacheKey(), w->RedLed().cacheKey());
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Disconnected"));
        QVERIFY(w->CommandAction(cmd::Connect)->isEnabled());
        QVERIFY(!w->CommandAction(cmd::Disconnect)->isEnabled());
        w->SendMessage(WM_CONN_STATUS, 7); // nothing
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Disconnected"));
        QVERIFY(w->isVisible() == false); // never shown, and not closed either
    }

    void terminateOnDisconnectClosesTheWindow() {
        Ini().writeString("Terminal", "TerminateOnDisconnect", "1");
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->SendMessage(WM_CONN_STATUS, 1);
        // The setting acts on the end of a connection; its beginning must leave the window open.
        QVERIFY(w->isVisible());
        w->SendMessage(WM_CONN_STATUS, 0);
        QTRY_VERIFY(!w->isVisible());
    }

    void commandLineConnectsAtStart() {
        auto w = MakeWindow({"telnet://127.0.0.1:999/x"});
        QTRY_COMPARE(factory_->connection->opened, std::vector<std::string>{"127.0.0.1:999"});
        QCOMPARE(w->CurrentSite().Name(), std::string("Commandline"));
        // A second Open is no longer the start-up one: it would show the site list.
        w = MakeWindow({"H", "4000"});
        QTRY_COMPARE(factory_->connection->opened, std::vector<std::string>{"H:4000"});
    }

    void receivedDataDrainsInChunksAndIsCapturedFirst() {
        ScriptedFileDialogs files;
        const std::string cap = Home() + "/drain.cap";
        files.queueAnswer({cap});
        auto w = MakeWindow();
        w->Command(cmd::OpenCapture);
        QVERIFY(w->Capturing());
        std::string data;
        for (int i = 0; i < 5000; ++i) {
            // Since 7 and 256 have no common factor, 256 steps run through all byte values, zero
            // included. Data handled as zero-terminated text would come out cut short.
            data += static_cast<char>(i * 7);
        }
        factory_->connection->inbound = data;
        w->SendMessage(WM_TERM_DATA);
        // One message empties the connection, in pieces of at most 2049 bytes: 2049 + 2049 + 902 =
        // 5000.
        QCOMPARE(factory_->screen->receives, (std::vector<std::size_t>{2049, 2049, 902}));
        QCOMPARE(factory_->screen->received, data);
        // With nothing waiting, the screen must not even be given an empty piece, so the count
        // stays at three.
        w->SendMessage(WM_TERM_DATA); // finds nothing
        QCOMPARE(factory_->screen->receives.size(), std::size_t{3});
        // Viewer bytes are not captured.
        w->Command(cmd::CloseCapture);
        // Read after the capture has been closed, when the bytes written are sure to be in the
        // file.
        QCOMPARE(ReadFile(cap), data);
    }

    void captureMenuSwapsInPlace() {
        ScriptedFileDialogs files;
        auto w = MakeWindow();
        const QStringList start = ActionTexts(w->FileMenu());
        // Done twice with the same file, to show that the entry changes back in its old place and
        // that a capture can be opened again after it was closed.
        for (int i = 0; i < 2; ++i) {
            files.queueAnswer({Home() + "/twice.cap"});
            w->Command(cmd::OpenCapture);
            QStringList capturing = start;
            // Entry 6 counts from 0 with the separators: New, Open, Save, "-", Show file, "-",
            // then the capture entry.
            capturing[6] = QStringLiteral("Close capture file");
            QCOMPARE(ActionTexts(w->FileMenu()), capturing);
            // While a capture runs there is no action for opening one; the entry is exchanged, not
            // just renamed or grayed.
            QVERIFY(w->CommandAction(cmd::OpenCapture) == nullptr);
            w->Command(cmd::CloseCapture);
            QCOMPARE(ActionTexts(w->FileMenu()), start);
        }
        QCOMPARE(files.requests().front().filters.front().second, std::string("*.CAP"));
        QCOMPARE(files.requests().front().proposedName, std::string("default.cap"));
        // An empty answer stands for Cancel. It is no error, so the menu stays as it was and no
        // box appears.
        files.queueAnswer({}); // cancelled
        w->Command(cmd::OpenCapture);
        QCOMPARE(ActionTexts(w->FileMenu()), start);
        QVERIFY(boxes_->boxes().empty());
    }

    void uncreatableCaptureFileIsReported() {
        ScriptedFileDialogs files;
        auto w = MakeWindow();
        const QStringList start = ActionTexts(w->FileMenu());
        // A directory cannot be opened for writing by root either, so this half works under
        // whatever user runs the tests.
        files.queueAnswer({Home()}); // a directory
        w->Command(cmd::OpenCapture);
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QVERIFY(boxes_->boxes()[0].text.find(Home()) != std::string::npos);
        QVERIFY(!w->Capturing());
        QCOMPARE(ActionTexts(w->FileMenu()), start);

        // Root may write into a folder whatever its permission bits say, so this half would not
        // fail as wanted and is left out.
        if (geteuid() != 0) {
            const std::string ro = Home() + "/readonly";
            mkdir(ro.c_str(), 0755);
            // Set separately from mkdir, which changes nothing if the folder is still there from
            // an earlier run.
            chmod(ro.c_str(), 0555);
            files.queueAnswer({ro + "/x.cap"});
            w->Command(cmd::OpenCapture);
            QCOMPARE(boxes_->boxes().size(), std::size_t{2});
            QCOMPARE(ActionTexts(w->FileMenu()), start);
            // Gives the folder its write permission back, so that it can be used and removed
            // afterwards.
            chmod(ro.c_str(), 0755);
        }
    }

    void captureWriteFailureStopsCapturing() {
        // /dev/full is a Linux device that can be opened for writing but fails each write as if
        // the disk were full. That gives a capture that starts well and breaks later.
        if (access("/dev/full", W_OK) != 0) {
            QSKIP("no /dev/full");
        }
        ScriptedFileDialogs files;
        auto w = MakeWindow();
        const QStringList start = ActionTexts(w->FileMenu());
        files.queueAnswer({"/dev/full"});
        w->Command(cmd::OpenCapture);
        QVERIFY(w->Capturing());
        factory_->connection->inbound = std::string(5000, 'x');
        w->SendMessage(WM_TERM_DATA);
        QVERIFY(!w->Capturing());
        QCOMPARE(ActionTexts(w->FileMenu()), start);
        // One box although the 5000 bytes reach the screen in several pieces: the first failure
        // ends the capture, so the later pieces are not written and cannot fail again.
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QVERIFY(boxes_->boxes()[0].text.find("/dev/full") != std::string::npos);
        // The screen still got everything.
        QCOMPARE(factory_->screen->received.size(), std::size_t{5000});
    }

    void keepAliveSendsCrLfAfterTenIdleMinutes() {
        Ini().writeString("Terminal", "KeepAlive", "1");
        Ini().writeString("Keyboard", "Normal_F1", "f1");
        auto w = MakeWindow();
        std::string& sent = factory_->connection->sent;
        // Timer messages are sent by hand and the clock is moved by hand, so ten minutes pass
        // without waiting.
        auto tick = [&] { w->SendMessage(platform::WM_TIMER, 1); };
        // Stops 20 seconds short of the limit. The 30 seconds added next bring the idle time to 10
        // seconds beyond it, and the line end is sent.
        platform::advanceTickCount(kKeepAliveIdleMs - 20000);
        tick();
        QCOMPARE(sent, std::string()); // not yet ten minutes
        platform::advanceTickCount(30000);
        tick();
        QCOMPARE(sent, std::string("\r\n"));
        // Sending counts from now on: a second tick at the same moment must not send again.
        tick();
        QCOMPARE(sent, std::string("\r\n"));
        platform::advanceTickCount(kKeepAliveIdleMs + 1);
        tick();
        QCOMPARE(sent, std::string("\r\n\r\n"));
        // A typed character restarts the wait; a function key does not.
        platform::advanceTickCount(kKeepAliveIdleMs / 2);
        w->SendMessage(ui::WM_CHAR, 'a', 1);
        // By now the limit plus one second has passed since the last line end but only half of it
        // plus one second since the "a", so nothing is sent.
        platform::advanceTickCount(kKeepAliveIdleMs / 2 + 1000);
        tick();
        QCOMPARE(sent, std::string("\r\n\r\na"));
        w->SendMessage(ui::WM_KEYDOWN, ui::vk::F1, 1);
        // Half the limit after F1 but the limit plus one second after the "a": the line end goes
        // out, which shows that F1 did not restart the wait.
        platform::advanceTickCount(kKeepAliveIdleMs / 2);
        tick();
        QCOMPARE(sent, std::string("\r\n\r\naf1\r\n"));
    }

    void keepAliveModeTwoPressesF9WithTheModifiersHeld() {
        Ini().writeString("Terminal", "KeepAlive", "2");
        Ini().writeString("Keyboard", "Normal_F9", "plain");
        Ini().writeString("Keyboard", "Shift_F9", "shifted^M");
        auto w = MakeWindow();
        // Shift is held, so the F9 pressed by the keep-alive takes the text of Shift_F9, and ^M in
        // it is sent as a carriage return. With no modifier held the second round sends the text
        // of Normal_F9.
        ui::forceModifiers(true, false);
        platform::advanceTickCount(kKeepAliveIdleMs + 1);
        w->SendMessage(platform::WM_TIMER, 1);
        QCOMPARE(factory_->connection->sent, std::string("shifted\r"));
        ui::forceModifiers(false, false);
        platform::advanceTickCount(kKeepAliveIdleMs + 1);
        w->SendMessage(platform::WM_TIMER, 1);
        QCOMPARE(factory_->connection->sent, std::string("shifted\rplain"));
        ui::clearForcedModifiers();
    }

    void keepAliveModeZeroSendsNothing() {
        auto w = MakeWindow();
        platform::advanceTickCount(kKeepAliveIdleMs + 1);
        w->SendMessage(platform::WM_TIMER, 1);
        QCOMPARE(factory_->connection->sent, std::string());
        // The timer runs in mode 0 too; it is the handler that sends nothing.
        QVERIFY(w->HasTimer(1));
    }

    void functionKeysByModifierState() {
        Ini().writeString("Keyboard", "Normal_F5", "n5");
        Ini().writeString("Keyboard", "Shift_F5", "s5");
        Ini().writeString("Keyboard", "Ctrl_F5", "c5");
        // The key is spelled ShifCtrl, and the window reads it under that name. Written otherwise,
        // the text would not be found.
        Ini().writeString("Keyboard", "ShifCtrl_F5", "ls -l^M");
        auto w = MakeWindow();
        std::string& sent = factory_->connection->sent;
        const std::vector<std::tuple<bool, bool, std::string>> cases = {{false, false, "n5"},
                                                                        {true, false, "s5"},
                                                                        {false, true, "c5"},
                                                                        {true, true, "ls -l\r"}};
        for (const auto& [shift, ctrl, want] : cases) {
            sent.clear();
            ui::forceModifiers(shift, ctrl);
            // The result 1 says that the window used the key.
            QCOMPARE(w->SendMessage(ui::WM_KEYDOWN, ui::vk::F5, 1), std::intptr_t{1});
            QCOMPARE(sent, want);
        }
        sent.clear();
        ui::forceModifiers(false, false);
        w->SendMessage(ui::WM_KEYDOWN, ui::vk::F6, 1); // undefined
        w->SendMessage(ui::WM_KEYDOWN, 'A', 1);        // not a function key
        QCOMPARE(sent, std::string());
        ui::clearForcedModifiers();
    }

    void keysThroughTheFrameReachTheMainWindow() {
        Ini().writeString("Keyboard", "Normal_F2", "two");
        auto w = MakeWindow();
        w->Frame()->SendMessage(ui::WM_KEYDOWN, ui::vk::F2, 1);
        w->Frame()->SendMessage(ui::WM_CHAR, 'q', 1);
        QCOMPARE(factory_->connection->sent, std::string("twoq"));
        // A result of 2 from the screen means that the character has been dealt with, so the
        // window must not send it as well: "r" is missing from what was sent.
        factory_->screen->mapCharResult = 2; // the emulation took it
        w->Frame()->SendMessage(ui::WM_CHAR, 'r', 1);
        QCOMPARE(factory_->connection->sent, std::string("twoq"));
    }

    void pasteSendsClipboardText() {
        auto w = MakeWindow();
        QGuiApplication::clipboard()->setText(QString::fromUtf8("echo \xc3\xa9\xe2\x94\x80\n"));
        if (QGuiApplication::clipboard()->text().isEmpty()) {
            QSKIP("no clipboard on this platform");
        }
        const std::uint32_t before = w->LastActivity();
        w->Command(cmd::Paste);
        // In Windows-1252 the e with acute is the byte E9, while the box-drawing line has no place
        // there and becomes "?". The line feed is sent as a carriage return.
        QCOMPARE(factory_->connection->sent, std::string("echo \xe9?\r"));
        factory_->screen->charSet = kOemCharSet;
        factory_->connection->sent.clear();
        w->Command(cmd::Paste);
        // The same clipboard in the OEM character set: the letter is 82, and the line, which
        // exists there, is C4.
        QCOMPARE(factory_->connection->sent, std::string("echo \x82\xc4\r"));
        // A paste leaves the time of the last activity alone, unlike a typed character, so it does
        // not put off the keep-alive.
        QCOMPARE(w->LastActivity(), before);
    }

    void fileTransfersDialogWritesTheFolderAndAutoStart() {
        auto w = MakeWindow();
        QVERIFY(w->CommandAction(cmd::TransferSettings));
        ScriptedFileDialogs folders;
        folders.queueAnswer({"/srv/incoming"});
        // Controls are found by number: 250 is the folder, 251 Browse, 252 the automatic start, 1
        // OK and 2 Cancel. The numbers belong to one dialog and mean something else in another.
        OnNextDialog([this](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("File transfers"));
            auto* folder = ui::control<QLineEdit>(d, 250);
            auto* autoStart = ui::control<QAbstractButton>(d, 252);
            QCOMPARE(folder->text().toStdString(), DefaultDownloadFolder());
            QVERIFY(autoStart->isChecked());
            // A folder relative to wherever the program was started is refused.
            folder->setText(QStringLiteral("incoming"));
            // OK with a relative folder puts up a message and leaves the dialog open, so the same
            // handler can go on and correct the entry.
            ui::control<QAbstractButton>(d, 1)->click();
            QVERIFY(d->isVisible());
            QCOMPARE(boxes_->boxes().size(), std::size_t{1});
            ui::control<QAbstractButton>(d, 251)->click(); // Browse
            QCOMPARE(folder->text(), QStringLiteral("/srv/incoming"));
            autoStart->click();
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::TransferSettings);
        // Browse must ask for a folder, not a file. The refused OK opened no file dialog, so there
        // is a single request.
        QVERIFY(folders.requests().size() == 1 && folders.requests()[0].directory);
        TransferSettings read = ReadTransferSettings(Ini());
        QCOMPARE(read.downloadFolder, std::string("/srv/incoming"));
        QVERIFY(!read.autoStart);

        // Cancel leaves the file alone; an emptied folder means the default.
        const std::string before = ReadFile(TalmaIniPath());
        OnNextDialog([](QWidget* d) {
            ui::control<QLineEdit>(d, 250)->clear();
            ui::control<QAbstractButton>(d, 2)->click();
        });
        w->Command(cmd::TransferSettings);
        // Compares the whole file, so a key added or rewritten by Cancel would show up whichever
        // it was.
        QCOMPARE(ReadFile(TalmaIniPath()), before);
        OnNextDialog([](QWidget* d) {
            // A leading "~" is replaced by the home folder, so "~/in" counts as a full path and is
            // not refused like "incoming" above.
            ui::control<QLineEdit>(d, 250)->setText(QStringLiteral("~/in"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::TransferSettings);
        QCOMPARE(ReadTransferSettings(Ini()).downloadFolder,
                 QDir::homePath().toStdString() + "/in");
    }

    void switchesDialogCancelWritesNothing() {
        auto w = MakeWindow();
        const std::string before = ReadFile(TalmaIniPath());
        OnNextDialog([](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Switches"));
            // A choice is changed before Cancel; otherwise the test would pass even if Cancel
            // saved what the dialog shows.
            ui::control<QAbstractButton>(d, 204)->click();
            ui::control<QAbstractButton>(d, 2)->click();
        });
        w->Command(cmd::Switches);
        QCOMPARE(ReadFile(TalmaIniPath()), before);
        QCOMPARE(w->CurrentSwitches().keepAlive, 0);
    }

    void switchesDialogOkWritesTheThreeKeys() {
        Ini().writeString("Terminal", "KeepAlive", "1");
        auto w = MakeWindow();
        OnNextDialog([](QWidget* d) {
            // Saves a picture of the dialog for looking at when the variable is set; the checks do
            // not depend on it.
            if (const char* dir = std::getenv("TEST_BINARY_DIR")) {
                d->grab().save(QString::fromLocal8Bit(dir) + "/talma-switches.png");
            }
            // The dialog has to open with the stored values: KeepAlive=1 shows as 203 and
            // ShowSitelist=0, from init, as 218. The clicks then choose KeepAlive 2 with 204, the
            // closing of the window with 205 and ShowSitelist 2 with 208.
            QVERIFY(ui::control<QAbstractButton>(d, 203)->isChecked());
            QVERIFY(ui::control<QAbstractButton>(d, 218)->isChecked());
            QVERIFY(!ui::control<QAbstractButton>(d, 205)->isChecked());
            ui::control<QAbstractButton>(d, 204)->click();
            ui::control<QAbstractButton>(d, 205)->click();
            ui::control<QAbstractButton>(d, 208)->click();
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Switches);
        auto ini = Ini();
        QCOMPARE(ini.readString("Terminal", "KeepAlive"), std::string("2"));
        QCOMPARE(ini.readString("Terminal", "TerminateOnDisconnect"), std::string("1"));
        QCOMPARE(ini.readString("Terminal", "ShowSitelist"), std::string("2"));
        QCOMPARE(w->CurrentSwitches().keepAlive, 2);
        QVERIFY(w->CurrentSwitches().terminateOnDisconnect);
        QCOMPARE(w->CurrentSwitches().showSitelist, 2);
        // Exactly the three keys checked above. The window-size report was not touched and so has
        // no key yet.
        QCOMPARE(ini.keys("Terminal").size(), std::size_t{3});
        QVERIFY(!factory_->connection->reportWindowSize);

        // The window-size report: a fourth key once it has been turned on,
        // and the connection told at once.
        for (const bool on : {true, false}) {
            OnNextDialog([on](QWidget* d) {
                auto* report = ui::control<QAbstractButton>(d, 219);
                QCOMPARE(report->text(), QStringLiteral("&Report window size"));
                // Looks at the box before it is clicked, so it must show the opposite of what this
                // round sets. In the second round that proves the value from the first was kept.
                QCOMPARE(report->isChecked(), !on);
                report->click();
                ui::control<QAbstractButton>(d, 1)->click();
            });
            w->Command(cmd::Switches);
            // Switching off writes "0" and does not remove the key.
            QCOMPARE(Ini().readString("Terminal", "ReportWindowSize"), std::string(on ? "1" : "0"));
            QCOMPARE(w->CurrentSwitches().reportWindowSize, on ? 1 : 0);
            QCOMPARE(factory_->connection->reportWindowSize, on);
        }
        QCOMPARE(ReadSwitches(Ini()).reportWindowSize, 0);
        Ini().writeString("Terminal", "ReportWindowSize", "1");
        QCOMPARE(ReadSwitches(Ini()).reportWindowSize, 1);
    }

    void optionsAllBoxesClearedAnd132Columns() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        OnNextDialog([](QWidget* d) {
            if (const char* dir = std::getenv("TEST_BINARY_DIR")) {
                d->grab().save(QString::fromLocal8Bit(dir) + "/talma-options.png");
            }
            QCOMPARE(d->windowTitle(), QStringLiteral("Options"));
            QCOMPARE(ui::control<QLineEdit>(d, 102)->text(), QStringLiteral("80"));
            QCOMPARE(ui::control<QLineEdit>(d, 103)->text(), QStringLiteral("24"));
            QCOMPARE(ui::control<QLineEdit>(d, 104)->text(), QStringLiteral("2000"));
            QVERIFY(ui::control<QLineEdit>(d, 104)->isEnabled());
            QCOMPARE(ui::control<QLabel>(d, 120)->text(), QStringLiteral("Courier New"));
            // These four boxes stand for the status line, the menu, the scroll bar and the
            // caption. They must start checked, because the file holds none of these keys and
            // their default is on.
            for (int id : {108, 110, 111, 112}) {
                QVERIFY(ui::control<QCheckBox>(d, id)->isChecked());
                ui::control<QCheckBox>(d, id)->setChecked(false);
            }
            ui::control<QLineEdit>(d, 102)->setText(QStringLiteral("132"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Screen);
        auto ini = Ini();
        QCOMPARE(ini.readString("Terminal", "ScreenWidth"), std::string("132"));
        QCOMPARE(ini.readString("Terminal", "ScreenHeight"), std::string("24"));
        for (const char* key : {"ShowStatusline", "ShowMenu", "ShowVScroll", "ShowCaption"}) {
            QCOMPARE(ini.readString("Terminal", key), std::string("0"));
        }
        QCOMPARE(factory_->screen->cols, 132);
        // The settings are in force as soon as OK returns; no new window is built.
        QVERIFY(!factory_->screen->vscroll);
        QVERIFY(!w->menuBar()->isVisible());
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(w->Status()->height(), 0);
        const QSize s = factory_->screen->widget->size();
        // 132 * 8 + 2 = 1058 pixels wide. The 16 for the scroll bar are gone, and with the status
        // line at height 0 the client area is exactly as large as the screen widget.
        QCOMPARE(s, QSize(132 * 8 + 2, 24 * 16 + 2));
        QTRY_COMPARE(w->ClientArea()->size(), s);
    }

    // The new settings in Options: an old file shows the old behaviour and
    // OK without changes writes none of them; turned on, each is written and
    // in force at once.
    void optionsNewSettingsWrittenOnlyWhenChanged() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Counted after the window is up, so that keys it may have written itself are not put down
        // to the dialog.
        const std::size_t keysBefore = Ini().keys("Terminal").size();
        OnNextDialog([](QWidget* d) {
            QVERIFY(ui::control<QAbstractButton>(d, 142)->isChecked()); // change the font
            for (int id : {143, 144, 145, 146}) {
                QVERIFY(!ui::control<QCheckBox>(d, id)->isChecked());
            }
            QCOMPARE(ui::control<QComboBox>(d, 147)->currentText(), QStringLiteral("Bar"));
            QVERIFY(ui::control<QCheckBox>(d, 148)->isChecked());
            QCOMPARE(ui::control<QLineEdit>(d, 149)->text(), QStringLiteral("-#%&+,./:=?@_~"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Screen);
        // Only the size and the four display switches Options always wrote.
        QCOMPARE(Ini().keys("Terminal").size(), keysBefore + 6);
        QVERIFY(!Ini().hasKey("Terminal", kAltSendsEscapeKey));
        QVERIFY(!Ini().hasKey("Terminal", TTYwindow::kCursorStyleKey));

        OnNextDialog([](QWidget* d) {
            // 141 is the other choice to 142: a new window size changes the columns and rows
            // instead of the font.
            ui::control<QAbstractButton>(d, 141)->click();
            for (int id : {143, 144, 145, 146}) {
                ui::control<QCheckBox>(d, id)->setChecked(true);
            }
            ui::control<QComboBox>(d, 147)->setCurrentIndex(1); // underline
            ui::control<QCheckBox>(d, 148)->setChecked(false);
            ui::control<QLineEdit>(d, 104)->setText(QStringLiteral("5000"));
            ui::control<QLineEdit>(d, 149)->setText(QStringLiteral("_"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        factory_->screen->version2 = true;
        w->Command(cmd::Screen);
        auto ini = Ini();
        for (const char* key : {kResizeChangesScreenKey, kAltSendsEscapeKey, kConfirmCloseKey,
                                TTYwindow::kScrollOnKeyKey, TTYwindow::kScrollOnOutputKey}) {
            QCOMPARE(ini.readString("Terminal", key), std::string("1"));
        }
        // The stored number is not the place in the list: entry 1, underline, together with 148
        // cleared is written as 4.
        QCOMPARE(ini.readInt("Terminal", TTYwindow::kCursorStyleKey, 0), 4);
        QCOMPARE(ini.readInt("Terminal", TTYwindow::kScrollbackLinesKey, 0), 5000);
        QCOMPARE(ini.readString("Terminal", TTYwindow::kWordCharactersKey), std::string("_"));
        QCOMPARE(ini.readInt("Terminal", TTYwindow::kFontSizeKey, 0), FakeScreen::kCellH);
        QVERIFY(factory_->screen->resizeChangesScreen);
        QVERIFY(w->AltSendsEscape());
        QVERIFY(w->CurrentSwitches().confirmClose);
        // The shortcuts move to the Ctrl+Shift layout at once, without a new connection, so the
        // menu and the keys agree.
        QCOMPARE(w->CommandAction(cmd::Open)->text(), QStringLiteral("&Open...\tCtrl+Shift+P"));
    }

    void optionsNonNumericTextIsWrittenAsTyped() {
        auto w = MakeWindow();
        OnNextDialog([](QWidget* d) {
            ui::control<QLineEdit>(d, 102)->setText(QStringLiteral("abc"));
            ui::control<QLineEdit>(d, 103)->setText(QStringLiteral("-5"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Screen);
        // The file keeps the text as it was typed, "abc" and "-5"; the limits are applied when the
        // value is used, where the screen must still get at least one column and one row.
        QCOMPARE(Ini().readString("Terminal", "ScreenWidth"), std::string("abc"));
        QCOMPARE(Ini().readString("Terminal", "ScreenHeight"), std::string("-5"));
        QVERIFY(factory_->screen->cols >= 1 && factory_->screen->rows >= 1);
    }

    void optionsCancelWritesNothing() {
        auto w = MakeWindow();
        const std::string before = ReadFile(TalmaIniPath());
        OnNextDialog([](QWidget* d) {
            // A text and a check box are both changed, so Cancel is tested for the file, the
            // screen and the switches in use.
            ui::control<QLineEdit>(d, 102)->setText(QStringLiteral("100"));
            ui::control<QCheckBox>(d, 108)->setChecked(false);
            ui::control<QAbstractButton>(d, 2)->click();
        });
        w->Command(cmd::Screen);
        QCOMPARE(ReadFile(TalmaIniPath()), before);
        QCOMPARE(factory_->screen->cols, 80);
        QVERIFY(w->CurrentSwitches().showMenu);
    }

    void optionsBrowseGivesTheScreenAFixedFont() {
        // Replaces the font dialog and checks what it is opened with. The screen's font is made
        // bold and italic below, yet the choice must start upright, of normal weight and with
        // character set 1; otherwise nothing is chosen and the font name in the dialog does not
        // change.
        SetFontChooserForTests([](const FontChoice& start) -> std::optional<FontChoice> {
            if (start.font.weight() != QFont::Normal || start.font.italic() ||
                start.font.underline() || start.charSet != 1) {
                return std::nullopt;
            }
            return FontChoice{QFont(QStringLiteral("DejaVu Sans Mono")), kOemCharSet};
        });
        auto w = MakeWindow();
        QFont italic(QStringLiteral("Courier New"));
        italic.setItalic(true);
        italic.setWeight(QFont::Bold);
        factory_->screen->font = italic;
        OnNextDialog([](QWidget* d) {
            ui::control<QAbstractButton>(d, 1930)->click();
            QCOMPARE(ui::control<QLabel>(d, 120)->text(), QStringLiteral("DejaVu Sans Mono"));
            ui::control<QAbstractButton>(d, 2)->click();
        });
        w->Command(cmd::Screen);
        // The replacement is shared by the whole program, so it is taken out before other tests
        // open the dialog.
        SetFontChooserForTests(nullptr);
        // Given to the screen even though the dialog was cancelled.
        QCOMPARE(factory_->screen->fontsSet.size(), std::size_t{1});
        QCOMPARE(factory_->screen->font.family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(factory_->screen->charSet, kOemCharSet);
    }

    void fontDialogOffersTheCharacterSet() {
        // 1 and 0 are both shown as "Western", so the list alone cannot tell them apart and the
        // dialog has to remember the number it was given.
        for (const int set : {1, 0, kOemCharSet}) {
            FontChoiceDialog d(nullptr, {QFont(QStringLiteral("DejaVu Sans Mono")), set});
            auto* script = ui::control<QComboBox>(&d, 1140);
            QVERIFY(script);
            QCOMPARE(script->currentText(),
                     set == kOemCharSet ? QStringLiteral("OEM/DOS") : QStringLiteral("Western"));
            QCOMPARE(d.Chosen().charSet, set);
            script->setCurrentIndex(script->findText(QStringLiteral("OEM/DOS")));
            QCOMPARE(d.Chosen().charSet, kOemCharSet);
            // Back to Western: a non-OEM set stays as it was, the OEM one becomes ANSI.
            script->setCurrentIndex(script->findText(QStringLiteral("Western")));
            // Going to OEM and back turns 1 into 1 and 0 into 0. A dialog that began with OEM has
            // no earlier number to return to and gives 0.
            QCOMPARE(d.Chosen().charSet, set == kOemCharSet ? 0 : set);
        }
    }

    void saveWindowSizeWritesTheOuterSize() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->Command(cmd::SaveWindowSize);
        // The outer size, with the borders and title bar of the window manager, is what is stored.
        // The default of -1 cannot be a real width, so a missing key fails the test.
        QCOMPARE(Ini().readInt("Terminal", "TermSizeX", -1), w->frameGeometry().width());
        QCOMPARE(Ini().readInt("Terminal", "TermSizeY", -1), w->frameGeometry().height());
    }

    void settingsThatCannotBeWrittenAreReportedAndStayInUse() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The window is built and the file read before the folder becomes read-only, because init
        // and the window's start may need to write.
        const std::string before = ReadFile(TalmaIniPath());
        const auto readOnly = testfs::TestMount::readOnly(Home());
        // Mounting may not be permitted where the tests run. The test is then skipped and gives
        // the reason.
        if (!readOnly.mounted()) {
            QSKIP(readOnly.skipReason().c_str());
        }
        const std::string failure = "The settings file " + TalmaIniPath() +
                                    " could not be written (Read-only file system).";
        // Expects a single box since the last call and then clears the list, so each command below
        // is counted on its own. The text has to begin with the failure but may go on after it.
        const auto onlyBox = [&] {
            QCOMPARE(boxes_->boxes().size(), std::size_t{1});
            QVERIFY2(boxes_->boxes().front().text.starts_with(failure),
                     boxes_->boxes().front().text.c_str());
            QCOMPARE(boxes_->boxes().front().caption, std::string("Settings"));
            boxes_->clear();
        };
        w->Command(cmd::SaveWindowSize);
        onlyBox();
        // Options: six keys that fail, one box; the change is in use.
        OnNextDialog([](QWidget* d) {
            ui::control<QCheckBox>(d, 110)->setChecked(false);
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Screen);
        onlyBox();
        // The change holds for the running program although it could not be stored.
        QVERIFY(!w->CurrentSwitches().showStatusline);
        OnNextDialog([](QWidget* d) { ui::control<QAbstractButton>(d, 1)->click(); });
        w->Command(cmd::Switches);
        onlyBox();
        QCOMPARE(ReadFile(TalmaIniPath()), before);
    }

    void changeEmulationSetsTheNewTerminalType() {
        auto w = MakeWindow();
        w->Command(cmd::ChangeEmulation);
        QCOMPARE(factory_->screen->selectCalls, 1);
        // VT100 was announced when the window was set up and ANSI after the change. The connection
        // is told and nothing is typed to the host.
        QCOMPARE(factory_->connection->terminalTypes, (std::vector<std::string>{"VT100", "ANSI"}));
        QCOMPARE(factory_->connection->sent, std::string());
    }

    void helpIndexOpensTheHelpFile() {
        // Takes the place of the help viewer for as long as it lives and records the request, so
        // no help window opens.
        ui::ScriptedHelp help;
        auto w = MakeWindow();
        w->Command(cmd::HelpIndex);
        QCOMPARE(help.requests().size(), std::size_t{1});
        QCOMPARE(help.requests()[0].helpFile, std::string(kHelpFile));
        QCOMPARE(help.requests()[0].context, 0u);
    }

    void exitClosesTheHelpWindowSoTheProgramEnds() {
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // No scripted help here: the real help window has to open, so that there is something for
        // Exit to close.
        w->Command(cmd::HelpIndex);
        auto visibleWindows = [] {
            int n = 0;
            for (const QWidget* t : QApplication::topLevelWidgets()) {
                // Menus are top-level widgets in Qt as well; they are left out so that the main
                // window and the help window make 2.
                n += t->isVisible() && !qobject_cast<const QMenu*>(t) ? 1 : 0;
            }
            return n;
        };
        QCOMPARE(visibleWindows(), 2);
        // With no window left open, the application's loop ends.
        w->Command(cmd::Exit);
        QTRY_COMPARE(visibleWindows(), 0);
    }

    void uploadAndDownloadEndInTheHook() {
        ScriptedFileDialogs files;
        auto w = MakeWindow();
        // Without a connection neither starts: no file dialog, no hook,
        // and the status line keeps its text.
        const QString before = w->Status()->StatusText();
        // Both commands are tried while disconnected. They must stop before the file dialog, as
        // asking for files that cannot be sent would be pointless.
        w->Command(cmd::Upload);
        w->Command(cmd::Download);
        QVERIFY(files.requests().empty());
        QVERIFY(w->transfers.empty());
        QCOMPARE(w->Status()->StatusText(), before);
        w->SendMessage(WM_CONN_STATUS, 1);
        files.queueAnswer({"/a", "/b"});
        w->Command(cmd::Upload);
        // The file dialog carries the name of the transfer protocol in use, Zmodem by default, as
        // its title.
        QCOMPARE(files.requests().back().title, std::string("Zmodem"));
        QVERIFY(files.requests().back().multiple && files.requests().back().mustExist);
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Uploading"));
        w->Command(cmd::Download);
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Downloading"));
        QCOMPARE(w->transfers.size(), std::size_t{2});
        QCOMPARE(w->transfers[0].first, 'U');
        QCOMPARE(w->transfers[0].second, (std::vector<std::string>{"/a", "/b"}));
        QCOMPARE(w->transfers[1].first, 'D');
        // An unknown command number must pass without effect; the count of two transfers below
        // would show otherwise.
        w->Command(1530); // nothing handles it
        w->SendMessage(WM_CONN_STATUS, 0);
        w->Command(cmd::Download);
        QCOMPARE(w->transfers.size(), std::size_t{2});
        // The text set when the connection ended is still there, so the refused Download did not
        // write "Downloading" over it.
        QCOMPARE(w->Status()->StatusText(), QStringLiteral("Disconnected"));
    }

    void showFilePlaysIntoTheScreen() {
        ScriptedFileDialogs files;
        const std::string path = Home() + "/show.ans";
        { std::ofstream(path, std::ios::binary) << "0123456789abcdefghijKLMNO"; }
        auto w = MakeWindow();
        const std::string cap = Home() + "/while-showing.cap";
        files.queueAnswer({cap});
        w->Command(cmd::OpenCapture);
        files.queueAnswer({path});
        w->Command(cmd::ShowFile);
        QCOMPARE(files.requests().back().filters.front().second, std::string("*.ANS"));
        QTRY_COMPARE(factory_->screen->received, std::string("0123456789abcdefghijKLMNO"));
        // The file is played in pieces of 10 bytes, so its 25 bytes arrive as 10, 10 and 5.
        QCOMPARE(factory_->screen->receives, (std::vector<std::size_t>{10, 10, 5}));
        // A viewer that has reached the end of its file must drop out of the window's list by
        // itself.
        QTRY_COMPARE(w->RunningViewers(), std::size_t{0});
        w->Command(cmd::CloseCapture);
        QCOMPARE(ReadFile(cap), std::string()); // played bytes are not captured
    }

    void fontChoiceOffersFixedPitchFacesOnly() {
        QFont start(QStringLiteral("DejaVu Sans Mono"));
        FontChoiceDialog d(nullptr, {start, 1});
        auto* faces = ui::control<QListWidget>(&d, 1136);
        auto* styles = ui::control<QListWidget>(&d, 1137);
        QVERIFY(faces && styles);
        // With no fixed-pitch font installed the list is empty and there is nothing to check.
        if (faces->count() == 0) {
            QSKIP("no fixed-pitch fonts installed");
        }
        for (int i = 0; i < faces->count(); ++i) {
            QVERIFY(QFontDatabase::isFixedPitch(faces->item(i)->text()));
        }
        QVERIFY(styles->count() > 0);
        QVERIFY(!d.Chosen().font.underline());
        QVERIFY(d.findChildren<QSpinBox*>().isEmpty()); // no size choice
    }

    void optionsChooseTheCharacterSetOfNewSites() {
        auto w = MakeWindow();
        // The order matters: the second round puts both settings back to their defaults, and the
        // check further down that an untouched dialog writes neither key relies on that.
        for (const char* choice : {"Latin-1", "(default)"}) {
            OnNextDialog([choice](QWidget* d) {
                auto* sets = ui::control<QComboBox>(d, 130);
                QCOMPARE(sets->count(), 4);
                sets->setCurrentText(QString::fromLatin1(choice));
                // The copy form goes with it: padded CR LF lines on, then off.
                ui::control<QCheckBox>(d, 113)->setChecked(choice[0] == 'L');
                ui::control<QAbstractButton>(d, 1)->click();
            });
            w->Command(cmd::Screen);
            // "(default)" is stored as an empty value; the key itself stays in the file.
            QCOMPARE(Ini().readString("Terminal", "NewSiteCharacterSet"),
                     std::string(choice[0] == 'L' ? "LATIN-1" : ""));
            QCOMPARE(Ini().readString("Terminal", "CopyPaddedCRLF"),
                     std::string(choice[0] == 'L' ? "1" : "0"));
        }
        // Untouched, the dialog writes nothing new.
        std::remove(TalmaIniPath().c_str());
        OnNextDialog([](QWidget* d) { ui::control<QAbstractButton>(d, 1)->click(); });
        w->Command(cmd::Screen);
        QVERIFY(!Ini().hasKey("Terminal", "NewSiteCharacterSet"));
        QVERIFY(!Ini().hasKey("Terminal", "CopyPaddedCRLF"));
        // The command line's site is a new one too.
        Ini().writeString("Terminal", "NewSiteCharacterSet", "UTF-8");
        // From here on factory_ belongs to this second window, so the connection looked at below
        // is not the one of the first.
        auto cl = MakeWindow({"host.example"});
        QTRY_COMPARE(factory_->connection->openedSites.size(), std::size_t{1});
        QCOMPARE(factory_->connection->openedSites[0].CharacterSet(), SiteCharacterSet::Utf8);
    }

    void startUpWithTheNewDialogConnectsAtOnce() {
        Ini().writeString("Terminal", "ShowSitelist", "2");
        // Queued before the window is built: with ShowSitelist 2 the address dialog comes up by
        // itself from the event loop, while the test waits for the connection.
        OnNextDialog([](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Address"));
            QVERIFY(ui::control<QAbstractButton>(d, 400)->isChecked()); // port 23
            ui::control<QLineEdit>(d, 200)->setText(QStringLiteral("box"));
            ui::control<QLineEdit>(d, 210)->setText(QStringLiteral("box.example"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        auto w = MakeWindow();
        QTRY_COMPARE(factory_->connection->opened, std::vector<std::string>{"box.example:23"});
    }

    void startUpWithTheSiteListAndCaption() {
        SiteRecord site("Lab host", "lab.example", 2323);
        // The site has to be in the list before the window opens it at start-up.
        QVERIFY(AddOrReplaceSite(false, site));
        Ini().writeString("Terminal", "ShowSitelist", "1");
        OnNextDialog([](QWidget* d) {
            auto* list = ui::control<QListWidget>(d, 500);
            QVERIFY(list && list->count() == 1);
            list->setCurrentRow(0);
            ui::control<QAbstractButton>(d, 1)->click();
        });
        auto w = MakeWindow();
        QTRY_COMPARE(factory_->connection->opened, std::vector<std::string>{"lab.example:2323"});
        // The site's name is added to the caption, which is plain "Terminal" as long as no site
        // has been opened.
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - Lab host"));
        // A later Open shows the list again; Cancel connects to nothing.
        OnNextDialog([](QWidget* d) { ui::control<QAbstractButton>(d, 2)->click(); });
        w->Command(cmd::Open);
        QCoreApplication::processEvents();
        QCOMPARE(factory_->connection->opened.size(), std::size_t{1});
    }

    // New Session and Duplicate Session start the program again, on the site
    // list or on the same site; the new process starts as asked.
    void newAndDuplicateSessionStartAnotherWindow() {
        std::vector<std::vector<std::string>> started;
        // Records the command line and reports success without starting a process.
        platform::setProgramStarterForTests([&](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        });
        SiteRecord site("Lab host", "lab.example", 2323);
        site.SetEmulation("xterm.so");
        QVERIFY(AddOrReplaceSite(false, site));
        {
            // Reads the site by name from the list, with its port and emulation; the block closes
            // this window before the last part builds another.
            auto w = MakeWindow({"-site", "Lab host"});
            QTRY_COMPARE(factory_->connection->opened,
                         std::vector<std::string>{"lab.example:2323"});
            QCOMPARE(factory_->connection->openedSites.front().Emulation(),
                     std::string("xterm.so"));
            QStringList file = ActionTexts(w->menuBar()->actions().front()->menu());
            QVERIFY(file.contains("Ne&w Session"));
            QVERIFY(file.contains("&Duplicate Session"));
            w->Command(cmd::DuplicateSession);
            w->Command(cmd::NewSession);
            // The current site no longer matches the stored entry. A new process started by name
            // would connect to port 2323, so Duplicate has to pass the address and port.
            w->CurrentSite().SetPort(2424); // changed since: its address, not its name
            w->Command(cmd::DuplicateSession);
        }
        // An empty function puts the real starter back.
        platform::setProgramStarterForTests({});
        QCOMPARE(started.size(), std::size_t{3});
        const std::string self = platform::programDirectory() + "/" + platform::programName();
        // In the order of the commands: Duplicate by name, New on the site list, Duplicate by
        // address after the port was changed.
        QCOMPARE(started[0], (std::vector<std::string>{self, "-site", "Lab host"}));
        QCOMPARE(started[1], (std::vector<std::string>{self, "-sitelist"}));
        QCOMPARE(started[2], (std::vector<std::string>{self, "lab.example", "2424"}));

        // -sitelist shows the list whatever the start-up switch says.
        bool listShown = false;
        OnNextDialog([&](QWidget* d) {
            listShown = ui::control<QListWidget>(d, 500) != nullptr;
            ui::control<QAbstractButton>(d, 2)->click();
        });
        // ShowSitelist is still 0 from init, so the list can come only from the argument. Cancel
        // in it leaves the connection unopened.
        auto w = MakeWindow({"-sitelist"});
        QTRY_VERIFY(listShown);
        QVERIFY(factory_->connection->opened.empty());
    }

    void sshSitesKeepTheirProtocolThroughListCommandLineAndSave() {
        SiteRecord site("Shell", "shell.example", 2222);
        site.SetProtocol(SiteProtocol::Ssh);
        site.SetUser("me");
        QVERIFY(AddOrReplaceSite(false, site));
        Ini().writeString("Terminal", "ShowSitelist", "1");
        OnNextDialog([](QWidget* d) {
            // The user and the protocol were stored with the site and have to come back through
            // the list into the site that is opened.
            ui::control<QListWidget>(d, 500)->setCurrentRow(0);
            ui::control<QAbstractButton>(d, 1)->click();
        });
        {
            auto w = MakeWindow();
            QTRY_COMPARE(factory_->connection->openedSites.size(), std::size_t{1});
            QCOMPARE(factory_->connection->openedSites[0].Protocol(), SiteProtocol::Ssh);
            QCOMPARE(factory_->connection->openedSites[0].User(), std::string("me"));
            // New keeps the protocol with its own port.
            OnNextDialog([](QWidget* d) {
                QVERIFY(ui::control<QAbstractButton>(d, 430)->isChecked());
                QVERIFY(ui::control<QAbstractButton>(d, 400)->isChecked());
                ui::control<QAbstractButton>(d, 1)->click();
            });
            w->Command(cmd::New);
            // 2222 belonged to the stored site; New starts from the standard port of the protocol,
            // 22 for SSH.
            QCOMPARE(w->CurrentSite().Port(), 22);
        }
        // An address on the command line goes before the site list that ShowSitelist=1 asks for.
        // The user comes from the part before "@", and without a port 22 is taken.
        auto w = MakeWindow({"ssh://you@other.example"});
        QTRY_COMPARE(factory_->connection->opened, std::vector<std::string>{"other.example:22"});
        w->Command(cmd::Save);
        const SiteList list = LoadSiteList(false);
        // The stored "Shell" and the site from the command line, which was added and did not
        // replace it.
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.At(1).Protocol(), SiteProtocol::Ssh);
        QCOMPARE(list.At(1).User(), std::string("you"));
    }

    void aSiteRunsItsOwnModuleAndCharacterSetForItsSession() {
        Ini().writeString("Terminal", "Emulation", "vt100.so");
        auto w = MakeWindow();
        FakeScreen& screen = *factory_->screen;
        FakeConnection& connection = *factory_->connection;
        // A reference into the window: assigning to it changes the site that the next Connect
        // uses, without going through a dialog.
        SiteRecord& site = w->CurrentSite();
        site = SiteRecord("box", "box.example", 23);
        site.SetEmulation("xterm.so");
        site.SetCharacterSet(SiteCharacterSet::Utf8);
        w->Command(cmd::Connect);
        QCOMPARE(screen.used, std::vector<std::string>{"xterm.so"});
        QCOMPARE(screen.charsets, std::vector<std::string>{"UTF-8"});
        QCOMPARE(connection.charsets, std::vector<std::string>{"UTF-8"});
        QCOMPARE(connection.terminalTypes.back(), std::string("XTERM"));
        // Connecting again with the same module must not load it anew, since that would throw away
        // the state of the running emulation.
        w->Command(cmd::Connect); // runs already: not loaded again
        QCOMPARE(screen.used.size(), std::size_t{1});

        // A site of its own: the program's module again, the module's own set.
        site = SiteRecord("plain", "plain.example", 23);
        w->Command(cmd::Connect);
        QCOMPARE(screen.used, (std::vector<std::string>{"xterm.so", "vt100.so"}));
        QCOMPARE(screen.charsets.back(), std::string());
        QCOMPARE(connection.charsets.back(), std::string());
        QCOMPARE(connection.terminalTypes.back(), std::string("VT100"));
        // The site's module held for its session alone; the program's own choice in the file is
        // unchanged.
        QCOMPARE(Ini().readString("Terminal", "Emulation"), std::string("vt100.so"));
        QVERIFY(boxes_->boxes().empty());

        // Left to a module that says it works in UTF-8: the session is UTF-8,
        // and so is what is pasted.
        screen.moduleCharset = "UTF-8";
        w->Command(cmd::Connect);
        QCOMPARE(connection.charsets.back(), std::string("UTF-8"));
        QApplication::clipboard()->setText(QString::fromUtf8("\xc3\xa9"));
        connection.sent.clear();
        w->Command(cmd::Paste);
        // In a UTF-8 session the letter goes out as its two bytes C3 A9, where the paste test with
        // Windows-1252 sends the single byte E9.
        QCOMPARE(connection.sent, std::string("\xc3\xa9"));
        screen.moduleCharset.clear();

        // A module that is gone is said once per connect; the session runs on.
        site.SetEmulation("gone.so");
        w->Command(cmd::Connect);
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
        QCOMPARE(boxes_->boxes()[0].text,
                 std::string("The emulation module gone.so chosen for the site plain could not "
                             "be loaded. The session uses the emulation VT100."));
        // Five Connect commands, five connections: the missing module did not keep the last one
        // from opening.
        QCOMPARE(connection.opened.size(), std::size_t{5});
    }

    void theRealScreenLoadsTheSitesModuleAndTellsItTheCharacterSet() {
        Ini().writeString("Terminal", "DLLDirectory", "modules/v2");
        Ini().writeString("Terminal", "Emulation", "unicode1.so");
        // Takes the real screen but keeps the fake connection, so the loading of modules is real
        // while what the window tells the connection can still be read.
        struct Parts : FakeFactory {
            std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
                return RealTerminalParts()->CreateScreen(frame);
            }
        };
        auto parts = std::make_unique<Parts>();
        // MakeWindow is not used here, so factory_ does not belong to this window; the parts are
        // reached through f.
        Parts* f = parts.get();
        auto w = std::make_unique<RecordingTerminal>(std::vector<std::string>{}, std::move(parts));
        TerminalScreen& screen = *w->Screen();
        QCOMPARE(screen.EmulationFile(), std::string("unicode1.so"));
        // Both modules keep what they were told; the major-1 one must hear nothing.
        platform::SharedLibrary v1, v2;
        const std::string dir = platform::joinPath(platform::programDirectory(), "modules/v2");
        // Loading a file that the program has already loaded gives the same library, not a second
        // copy, so ToldCharset answers for the very module the screen uses.
        QVERIFY(v1.load(platform::joinPath(dir, "unicode1.so")));
        QVERIFY(v2.load(platform::joinPath(dir, "unicode2.so")));
        const auto told1 = v1.function<const char* (*)()>("ToldCharset");
        const auto told2 = v2.function<const char* (*)()>("ToldCharset");
        QVERIFY(told1 && told2);

        SiteRecord& site = w->CurrentSite();
        site = SiteRecord("two", "two.example", 23);
        site.SetEmulation("unicode2.so");
        site.SetCharacterSet(SiteCharacterSet::Latin1);
        w->Command(cmd::Connect);
        QCOMPARE(screen.EmulationFile(), std::string("unicode2.so"));
        QCOMPARE(std::string(told2()), std::string("LATIN-1"));
        // The widget stays the same when modules are exchanged, so this pointer is used again
        // further down after the change back to unicode1.so.
        auto* window = qobject_cast<EmulationWindow*>(screen.Widget());
        QVERIFY(window && window->ModuleTakesPageKeys());
        // The module lists its terminal types: the first one leads.
        QCOMPARE(f->connection->terminalTypes.back(), std::string("TEST-256"));
        // The program's own choice stays.
        QCOMPARE(Ini().readString("Terminal", "Emulation"), std::string("unicode1.so"));

        // The host's title reaches the caption.
        w->SendMessage(WM_CONN_STATUS, 1);
        // The length is in bytes: "title:" has 6, "sh " 3 and the UTF-8 form of U+25CF another 3,
        // which makes 12.
        screen.Receive("title:sh \xe2\x97\x8f", 12);
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - sh \u25cf"));

        // Back to the module's own set: a fresh instance has it.
        site.SetCharacterSet(SiteCharacterSet::Default);
        w->Command(cmd::Connect);
        QCOMPARE(std::string(told2()), std::string());
        site.SetCharacterSet(SiteCharacterSet::Utf8);
        w->Command(cmd::Connect);
        QCOMPARE(std::string(told2()), std::string("UTF-8"));

        // This site names no module, so the program's own, unicode1.so, comes back. It is given a
        // character set too, but told1 must still be empty.
        site = SiteRecord("one", "one.example", 23);
        site.SetCharacterSet(SiteCharacterSet::Cp437);
        w->Command(cmd::Connect);
        QCOMPARE(screen.EmulationFile(), std::string("unicode1.so"));
        QCOMPARE(screen.GetEmulationName(), std::string("Unicode One"));
        QVERIFY(!window->ModuleTakesPageKeys()); // it has the export, but major 1
        QCOMPARE(std::string(told1()), std::string());
        QVERIFY(boxes_->boxes().empty());
    }

    void theHostsColumnsAreTakenWhileTheCellsStayReadable() {
        auto w = MakeWindow();
        FakeScreen& screen = *factory_->screen;
        QVERIFY(screen.columnsHandler);
        screen.widget->resize(800, 400);
        // 800 pixels for 132 columns leave about 6 for a cell, which is readable, so the request
        // is granted. At 300 pixels it would be 2, and it is refused.
        QVERIFY(screen.columnsHandler(132));
        screen.widget->resize(300, 400); // 132 cells of 2 pixels: kept at 80
        QVERIFY(!screen.columnsHandler(132));
        QVERIFY(!screen.columnsHandler(80)); // the width it has: nothing to take
    }

    // With the real screen and module: a request for the width the screen
    // has, and going back from a wider screen that had to be fitted into the
    // frame, leave the window and its font as they were.
    void theHostsColumnsGiveTheWindowAndFontBack() {
        Ini().writeString("Terminal", "DLLDirectory", "../bin");
        Ini().writeString("Terminal", "Emulation", "xterm.so");
        // The real screen with the fake connection, as in the test of the site's modules.
        struct Parts : FakeFactory {
            std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
                return RealTerminalParts()->CreateScreen(frame);
            }
        };
        auto w = std::make_unique<RecordingTerminal>(std::vector<std::string>{},
                                                     std::make_unique<Parts>());
        TerminalScreen& screen = *w->Screen();
        QCOMPARE(screen.EmulationFile(), std::string("xterm.so"));
        QCOMPARE(screen.Cols(), 80);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Width, font and widget size before the first request; later both ways back are measured
        // against them.
        const int width = w->width();
        const QFont font = screen.FontDescription();
        const QSize cells = screen.Widget()->size(); // as wide as 80 cells of the font
        // The sequence for 80 columns, sent while the screen already has 80. Events are processed
        // afterwards, so that a resize put off to later would be seen too.
        screen.Receive("\x1b[?3l", 5);
        QCoreApplication::processEvents();
        QCOMPARE(screen.Cols(), 80);
        QCOMPARE(w->width(), width);
        QCOMPARE(screen.FontDescription(), font);
        QCOMPARE(screen.Widget()->size(), cells);
        // The desktop has no room for 132 cells at this font: they are fitted.
        screen.Receive("\x1b[?3h", 5);
        QTRY_COMPARE(screen.Cols(), 132);
        // Going back must restore the font from before, not enlarge the fitted one until 80
        // columns happen to fill the frame, which could miss the old size by some pixels.
        screen.Receive("\x1b[?3l", 5);
        QTRY_COMPARE(screen.Cols(), 80);
        QTRY_COMPARE(w->width(), width);
        QTRY_COMPARE(screen.Widget()->size(), cells);
        QCOMPARE(screen.FontDescription(), font);
    }

    void theSiteListsAddressDialogOffersTheModulesOfTheDirectory() {
        Ini().writeString("Terminal", "DLLDirectory", "modules/v2");
        auto w = MakeWindow();
        // Lets the start-up step pass first, so that it cannot mix with the Open command below.
        QCoreApplication::processEvents(); // the start-up Open
        QStringList offered;
        // Declared first and assigned afterwards, because the function has to name itself to be
        // queued again.
        std::function<void()> readAddress;
        readAddress = [&] {
            QWidget* address = QApplication::activeModalWidget();
            // The site list is a modal dialog as well and may still be the active one, so the
            // title decides. Until the address dialog is up, the check is repeated every 10 ms.
            if (!address || address->windowTitle() != QStringLiteral("Address")) {
                QTimer::singleShot(10, readAddress);
                return;
            }
            auto* modules = ui::control<QComboBox>(address, 450);
            for (int i = 0; i < modules->count(); ++i) {
                offered << modules->itemText(i);
            }
            ui::control<QAbstractButton>(address, 2)->click();
        };
        OnNextDialog([&](QWidget* list) {
            // Queued before the click on 310: that click opens the address dialog and does not
            // return until it is closed.
            QTimer::singleShot(0, readAddress);
            ui::control<QAbstractButton>(list, 310)->click();
            ui::control<QAbstractButton>(list, 2)->click();
        });
        w->Command(cmd::Open);
        // The modules come in whatever order the directory gives; sorting makes the comparison
        // independent of it.
        offered.sort();
        QCOMPARE(offered,
                 QStringList({"(default)", "Unicode (unicode2.so)", "Unicode One (unicode1.so)"}));
    }

    void theHostsTitleFollowsTheSiteNameInTheCaption() {
        QVERIFY(AddOrReplaceSite(false, SiteRecord("Lab host", "lab.example", 23)));
        Ini().writeString("Terminal", "ShowSitelist", "1");
        OnNextDialog([](QWidget* d) {
            ui::control<QListWidget>(d, 500)->setCurrentRow(0);
            ui::control<QAbstractButton>(d, 1)->click();
        });
        auto w = MakeWindow();
        QTRY_COMPARE(factory_->connection->opened.size(), std::size_t{1});
        w->SendMessage(WM_CONN_STATUS, 1);
        QVERIFY(factory_->screen->titleHandler);
        factory_->screen->titleHandler(QStringLiteral("vim \u00e9t\u00e9.txt"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - Lab host - vim \u00e9t\u00e9.txt"));
        // An empty title takes the addition away, along with the " - " before it.
        factory_->screen->titleHandler(QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - Lab host"));
        factory_->screen->titleHandler(QStringLiteral("top"));
        // The end of the connection removes the host's title, while the site's name stays.
        w->SendMessage(WM_CONN_STATUS, 0);
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - Lab host"));
        // A new session starts without the old one's title.
        factory_->screen->titleHandler(QStringLiteral("top"));
        w->Command(cmd::Connect);
        QCOMPARE(w->windowTitle(), QStringLiteral("Terminal - Lab host"));
    }

    void saveStoresTheCurrentSite() {
        auto w = MakeWindow({"saved.example:4444"});
        QTRY_COMPARE(factory_->connection->opened.size(), std::size_t{1});
        w->Command(cmd::Save);
        const SiteList list = LoadSiteList(false);
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.At(0).Name(), std::string("Commandline"));
        // "saved.example:4444" has been split into address and port, which are stored separately
        // under the name given to command line sites.
        QCOMPARE(list.At(0).Address(), std::string("saved.example"));
        QCOMPARE(list.At(0).Port(), 4444);
    }

    void protocolChoiceIsReachedByAltA() {
        auto w = MakeWindow();
        // Looks the key up in the accelerator table directly; the dialog is then opened by the
        // command it yields.
        QCOMPARE(res::FindAccelerator('A', true, false, false), cmd::Protocol);
        OnNextDialog([](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Protocol options"));
            ui::control<QListWidget>(d, 500)->setCurrentRow(1);
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::Protocol);
        QCOMPARE(w->ProtocolName(), std::string("Xmodem-1k"));
        // The choice is in use at once and also stored, so the next start has it.
        QCOMPARE(Ini().readString("TALMA", "Protocol"), std::string("Xmodem-1k"));
    }

    void functionKeyDialogChangesTheKeysSent() {
        auto w = MakeWindow();
        OnNextDialog([](QWidget* d) {
            // In this dialog 203 is the field for F3. The text is stored as typed, with ^M as two
            // characters, and becomes a carriage return when the key is sent.
            ui::control<QLineEdit>(d, 203)->setText(QStringLiteral("three^M"));
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w->Command(cmd::FunctionKeys);
        QCOMPARE(Ini().readString("Keyboard", "Normal_F3"), std::string("three^M"));
        ui::forceModifiers(false, false);
        w->SendMessage(ui::WM_KEYDOWN, ui::vk::F3, 1);
        ui::clearForcedModifiers();
        QCOMPARE(factory_->connection->sent, std::string("three\r"));
    }

    void aboutShowsTheVersionLine() {
        auto w = MakeWindow();
        QString text;
        OnNextDialog([&text](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("About..."));
            // If the label is missing, text stays empty and the check after the dialog fails,
            // printing what it found.
            if (auto* l = ui::control<QLabel>(d, 189)) {
                text = l->text();
            }
            // Closed through QDialog itself, so the test does not depend on the number of a
            // button.
            static_cast<QDialog*>(d)->reject();
        });
        w->Command(cmd::About);
        QVERIFY2(text.contains(QStringLiteral("Ver ")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral(" , ")));
    }

    void acceleratorsFollowTheMenuState() {
        auto w = MakeWindow();
        w->show();
        // Waits until the window is active and not just visible, because shortcuts work in the
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The shortcut follows its menu entry: while Disconnect is grayed the key does nothing,
        // and the same key works below once the status is 1.
        QTest::keyClick(w.get(), Qt::Key_X, Qt::AltModifier); // Disconnect is grayed
        QVERIFY(factory_->connection->closes.empty());
        QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
        QCOMPARE(factory_->connection->opened.size(), std::size_t{1});
        w->SendMessage(WM_CONN_STATUS, 1);
        QTest::keyClick(w.get(), Qt::Key_X, Qt::AltModifier);
        QCOMPARE(factory_->connection->closes, std::vector<int>{3});
    }
};

// Supplies main() with a QApplication. The generated moc file has to be included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
