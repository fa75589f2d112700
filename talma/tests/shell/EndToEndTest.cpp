// The terminal against a real telnetd on loopback, with the shipped VT100
// module: connect from the command line, see the shell, type, disconnect.

#include "FakeParts.h"
#include "SessionText.h"

#include "emulation/EmulationWindow.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/UserAccount.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "resources/Menus.h"
#include "shell/FileDialogs.h"
#include "shell/OptionsDialog.h"
#include "shell/ShellLayerUi.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace talma;
namespace cmd = talma::res::cmd;
namespace ui = platform::ui;

namespace {

using test::BinaryDir;
using test::ChainUnderFakeScreen;
using test::ReadFile;
using test::Type;

// Every line of the screen and the scroll-back above it, joined by newlines.
std::string ScreenText(TTerminal& w) {
    // A terminal without a screen, or with one whose widget is not an EmulationWindow, gives an
    // empty string. FakeScreen's plain QWidget is such a case, so tests that run over
    // ChainUnderFakeScreen compare its received bytes instead of calling this.
    auto* win = qobject_cast<EmulationWindow*>(w.Screen() ? w.Screen()->Widget() : nullptr);
    if (!win) {
        return {};
    }
    const ScreenBuffer& s = win->Screen();
    std::string text;
    // Rows count from the screen's origin, so negative ones reach up to 200 lines into the
    // scroll-back. A row without a line still adds its newline, which puts a newline before the
    // text of the top screen row too and lets a pattern such as "\n30 100\n" match there.
    for (long r = -200; r < s.Rows(); ++r) {
        if (const ScreenBuffer::Line* line = s.LineAt(s.Origin() + r)) {
            std::string row = line->Bytes(0, s.Cols());
            // Trailing blanks go, as a search for a whole row ending in a newline would otherwise
            // fail on a row padded out to the screen's width.
            while (!row.empty() && row.back() == ' ') {
                row.pop_back();
            }
            text += row;
        }
        text += '\n';
    }
    return text;
}

// Options sets the screen to 100 columns and 30 lines; the host's tty has
// them too.
void OptionsSizeReachesTheHost(TTerminal& w) {
    // The Screen command opens a modal dialog and does not return until it closes, so the answer
    // is queued first and runs inside the dialog's own event loop. Queued after Command, it would
    // come too late.
    QTimer::singleShot(0, [] {
        QWidget* d = QApplication::activeModalWidget();
        QVERIFY(d);
        ui::control<QLineEdit>(d, 102)->setText(QStringLiteral("100"));
        ui::control<QLineEdit>(d, 103)->setText(QStringLiteral("30"));
        ui::control<QAbstractButton>(d, 1)->click();
    });
    w.Command(cmd::Screen);
    Type(w, "stty size\r");
    // stty prints rows before columns, hence "30 100" for 100 columns by 30 lines. The newlines on
    // both sides demand a row holding nothing else. On a timeout the macro returns from this
    // helper alone, so callers must look at QTest::currentTestFailed() before they go on.
    QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\n30 100\n") != std::string::npos, 20000);
}

} // namespace

// Drives a whole terminal through its commands, keys and dialogs and judges it by its status line,
// its screen text and what the other end received. One telnetd serves the whole run, while
// settings and scripted message boxes are renewed before each test; a test therefore adds its own
// settings first and constructs its TTerminal afterwards. Some tests use that telnetd, others a
// ScriptedPeer that checks the exact bytes, or an SSH server of their own. Network results arrive
// through the event loop, so they are polled with a time limit rather than compared at once.
class EndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<peers::TelnetdServer> server_;
    // Takes the place of the program's message boxes during one test. Many tests end by checking
    // that it recorded none, which catches an error report that leaves the rest of the test
    // passing.
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;

    std::vector<std::string> Args() {
        return {"telnet://127.0.0.1:" + std::to_string(server_->port())};
    }

private slots:
    // A skip here makes Qt Test skip every test of the class, including those that talk to a
    // scripted peer or to sshd.
    void initTestCase() {
        if (!peers::TelnetdServer::available()) {
            QSKIP("telnetd or socat missing (./dev setup installs them)");
        }
        server_ = std::make_unique<peers::TelnetdServer>();
        // A failed start counts as a failure when the tools are installed and as a skip when they
        // are not, so a broken server cannot pass for a missing package.
        if (!server_->start()) {
            if (server_->available()) {
                QFAIL(server_->skipReason().c_str());
            }
            QSKIP(server_->skipReason().c_str());
        }
    }

    // Qt Test calls this before each test. Deleting the settings file first keeps one test's
    // entries, such as TerminateOnDisconnect, from reaching the next; the result of the removal
    // does not matter, as there may be no file yet.
    void init() {
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "Emulation", "vt100.so");
        ini.writeString("Terminal", "DLLDirectory", BinaryDir() + "/bin");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
    }

    // Runs after a failed test as well, so the scripted boxes do not outlive the test they belong
    // to.
    void cleanup() { boxes_.reset(); }

    // The plain telnet session from start to end, with the lamp and the Connect and Disconnect
    // actions checked along with the status text. The terminal connects by itself because it was
    // given a site on its command line.
    void connectTypeAndDisconnect() {
        TTerminal w(Args());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Screen()->GetEmulationName().empty(), false);
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        // Equal cache keys show that both pictures share the same image data, so the lamp can be
        // identified without comparing pixels.
        QCOMPARE(w.Status()->Led().cacheKey(), w.GreenLed().cacheKey());
        QVERIFY(!w.CommandAction(cmd::Connect)->isEnabled());
        // The shell's prompt ("$ " or "# ") shows on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("$") != std::string::npos ||
                                     ScreenText(w).find("#") != std::string::npos,
                                 20000);
        // The shell drops the empty quotes and works out 6*7, so it prints "talma42". The typed
        // line itself does not contain that text, which means a match can only come from the
        // command having run, not from the echo.
        Type(w, "echo tal''ma$((6*7))\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("talma42") != std::string::npos, 20000);
        // The echo of what was typed came back from the host too.
        QVERIFY(ScreenText(w).find("echo tal''ma$((6*7))") != std::string::npos);

        // The host's printf turns each \033 into ESC, switching reverse video on before "shot" and
        // off after it. On the screen the two halves join to "screenshot", whereas the echoed
        // command has the sequence between them and cannot match.
        Type(w, "printf 'screen\\033[7mshot\\033[0m\\n'; uname -s\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("screenshot") != std::string::npos, 20000);
        // The picture holds what the screen holds before it is saved.
        auto* win = qobject_cast<EmulationWindow*>(w.Screen()->Widget());
        QVERIFY(win);
        // Three things must hold together: no frame is waiting to be drawn, no part of the screen
        // is marked as changed, and the canvas equals a fresh rendering. Grabbing earlier could
        // save a picture that lags behind the text.
        QTRY_VERIFY(!win->FrameDue() && !win->Screen().HasDirt() &&
                    win->Canvas() == win->RenderCells());
        const QString png = QString::fromStdString(BinaryDir() + "/talma-connected.png");
        QVERIFY(w.grab().save(png));

        w.Command(cmd::Disconnect);
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"), 20000);
        QCOMPARE(w.Status()->Led().cacheKey(), w.RedLed().cacheKey());
        QVERIFY(w.CommandAction(cmd::Connect)->isEnabled());
        QVERIFY(!w.CommandAction(cmd::Disconnect)->isEnabled());
        // The message expression may be evaluated even when the check passes, so front() is
        // guarded against an empty list.
        QVERIFY2(boxes_->boxes().empty(),
                 boxes_->boxes().empty() ? "" : boxes_->boxes().front().text.c_str());
    }

    // Follows the same bytes into the screen and into the capture file. The peer sends "hello", FF
    // FB 01 (WILL ECHO), "world", and later FF FF. The command must vanish and the doubled FF must
    // become one, so with the locally echoed "a" in front both places hold "ahelloworld", one FF,
    // then "!" and the bold sequence untouched.
    void captureHoldsWhatTheScreenGotWithoutTelnetCommands() {
        peers::ScriptedPeer peer;
        peer.accept()
            .expect("a")
            .send("hello\xff\xfb\x01world")
            .expect("\xff\xfd\x01")
            .send("\xff\xff!\x1b[1mbold")
            .wait(std::chrono::milliseconds(200))
            .close();
        peer.start();
        ScriptedFileDialogs files;
        const std::string cap = BinaryDir() + "/scripted.cap";
        // The file name is queued before OpenCapture is given, because the command asks for it
        // through the file dialog.
        files.queueAnswer({cap});
        auto parts = std::make_unique<ChainUnderFakeScreen>();
        // The factory moves into the terminal on the next line. This plain pointer is how the test
        // still reaches the recording screen, and it is good only as long as the terminal keeps
        // the factory.
        ChainUnderFakeScreen* f = parts.get();
        TTerminal w({"127.0.0.1", std::to_string(peer.port())}, std::move(parts));
        // The peer sends nothing until it has read the "a", so a capture opened at this point
        // misses none of its bytes.
        w.Command(cmd::OpenCapture);
        QVERIFY(w.Capturing());
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        Type(w, "a"); // echoed locally until the host takes over the echo
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"), 20000);
        QVERIFY2(peer.finish(), peer.error().c_str());
        const std::string want = "ahelloworld\xff!\x1b[1mbold";
        QCOMPARE(f->screen->received, want);
        // Closed before the file is read, so that everything captured has been written out.
        w.Command(cmd::CloseCapture);
        QCOMPARE(ReadFile(cap), want);
    }

    void bracketedPasteGoesOnTheWireInTheSitesCharacterSet() {
        // The command line's site takes the character set for new sites.
        TalmaIni().writeString("Terminal", "NewSiteCharacterSet", "UTF-8");
        // The bytes are "é ●", a carriage return and "ls". The clipboard text further down has a
        // line feed in that place, so the paste must both encode to UTF-8 and turn line ends into
        // what the Enter key sends.
        const std::string body = "\xc3\xa9 \xe2\x97\x8f\rls";
        // In the script FF FD 00 is DO BINARY and FF FB 00 is WILL BINARY. Those strings are built
        // with an explicit length of 6, as a plain literal would end at its first zero byte.
        peers::ScriptedPeer peer;
        // A UTF-8 site's session asks for binary mode both ways first.
        peer.accept()
            .expect(std::string("\xff\xfd\x00\xff\xfb\x00", 6))
            .send(std::string("\xff\xfb\x00\xff\xfd\x00", 6))
            .expect("plain\r")
            .expect("\x1b[200~" + body + "\x1b[201~")
            .close();
        peer.start();
        auto parts = std::make_unique<ChainUnderFakeScreen>();
        ChainUnderFakeScreen* f = parts.get();
        TTerminal w({"127.0.0.1", std::to_string(peer.port())}, std::move(parts));
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        // While the screen does not report bracketed mode, the text goes out bare: "plain\n"
        // arrives as "plain\r" with no marks around it.
        QApplication::clipboard()->setText(QStringLiteral("plain\n"));
        w.Command(cmd::Paste);
        f->screen->bracketed = true; // as a module applies the host's ESC [ ? 2004 h
        // The same command now has to wrap the text in ESC [200~ and ESC [201~, because the
        // screen's flag is asked for at the time of pasting.
        QApplication::clipboard()->setText(QString::fromUtf8("\xc3\xa9 \xe2\x97\x8f\nls"));
        w.Command(cmd::Paste);
        QTRY_VERIFY_WITH_TIMEOUT(peer.finished(), 20000);
        QVERIFY2(peer.finish(), peer.error().c_str());
    }

    // With TerminateOnDisconnect on, the end of a connection closes the window. Replacing one
    // connection by another also ends the old one, and that end must not count.
    void openingAnotherSiteDoesNotEndTheProgram() {
        TalmaIni().writeString("Terminal", "TerminateOnDisconnect", "1");
        peers::ScriptedPeer first, second;
        // The first peer keeps its side open and waits for the terminal to hang up, so the only
        // thing that can end this connection is the second Connect. The second peer hangs up
        // itself once it has read "x".
        first.accept().send("first").expectClosed();
        second.accept().send("second").expect("x").close();
        first.start();
        second.start();
        auto parts = std::make_unique<ChainUnderFakeScreen>();
        ChainUnderFakeScreen* f = parts.get();
        TTerminal w({"127.0.0.1", std::to_string(first.port())}, std::move(parts));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE_WITH_TIMEOUT(f->screen->received, std::string("first"), 20000);

        // CurrentSite() gives access to the terminal's own record, so changing the port here is
        // enough to send the next Connect to the second peer.
        w.CurrentSite().SetPort(second.port());
        w.Command(cmd::Connect);
        // The recording screen gathers text over both connections, hence "firstsecond" rather than
        // "second".
        QTRY_COMPARE_WITH_TIMEOUT(f->screen->received, std::string("firstsecond"), 20000);
        QVERIFY2(first.finish(), first.error().c_str());
        // A close queued by the old connection's report would have run by now.
        QVERIFY(w.isVisible());
        QCOMPARE(w.Status()->StatusText(), QStringLiteral("Connection established"));

        // The new connection ending still ends the program.
        Type(w, "x");
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        QVERIFY2(second.finish(), second.error().c_str());
        QVERIFY(boxes_->boxes().empty());
    }

    void aSiteRunsItsOwnModuleAndCharacterSetAgainstTelnetd() {
        SiteRecord site("latin box", "127.0.0.1", server_->port());
        site.SetEmulation("xterm.so");
        site.SetCharacterSet(SiteCharacterSet::Latin1);
        // Stored before the terminal is built, since the site list shown at start has to contain
        // it.
        QVERIFY(AddOrReplaceSite(false, site));
        TalmaIni().writeString("Terminal", "ShowSitelist", "1");
        // The site list opens at start: its one site is chosen.
        std::function<void()> choose = [&choose] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d) {
                QTimer::singleShot(10, choose);
                return;
            }
            ui::control<QListWidget>(d, 500)->setCurrentRow(0);
            ui::control<QAbstractButton>(d, 1)->click();
        };
        // Queued ahead of the terminal's construction, so it is already pending if the list opens
        // from within the constructor.
        QTimer::singleShot(0, choose);
        TTerminal w;
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        // The settings still name vt100.so, so the name XTERM shows that the site's own module
        // took over.
        QCOMPARE(w.Screen()->GetEmulationName(), std::string("XTERM"));
        QTRY_VERIFY_WITH_TIMEOUT(test::ScreenText(w).find("$") != std::string::npos ||
                                     test::ScreenText(w).find("#") != std::string::npos,
                                 20000);
        // Byte 0xE9 is an "é" in Latin-1 (in UTF-8, the module's own set, it
        // would not decode); the host's title follows the site's name.
        Type(w, "printf 'caf\\351\\n\\033]2;on %s\\007' tty\r");
        // Octal 351 is 3*64 + 5*8 + 1 = 233, or E9. The screen text comes back in UTF-8, where the
        // same letter is the two bytes C3 A9.
        QTRY_VERIFY_WITH_TIMEOUT(test::ScreenText(w).find("caf\xc3\xa9") != std::string::npos,
                                 20000);
        QTRY_COMPARE(w.windowTitle(), QStringLiteral("Terminal - latin box - on tty"));
        w.Command(cmd::Disconnect);
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"), 20000);
        // The part of the title that the host set goes away with the connection, while the site's
        // name stays.
        QCOMPARE(w.windowTitle(), QStringLiteral("Terminal - latin box"));
        // The program's own module is still the one it had.
        QCOMPARE(TalmaIni().readString("Terminal", "Emulation"), std::string("vt100.so"));
        QVERIFY2(boxes_->boxes().empty(),
                 boxes_->boxes().empty() ? "" : boxes_->boxes().front().text.c_str());
    }

    // A UTF-8 site: the session sends 8-bit, and the module's first
    // terminal type is the one telnetd settles on.
    void aUtf8SiteSendsEightBitAndNamesTheModulesFirstType() {
        SiteRecord site("utf box", "127.0.0.1", server_->port());
        site.SetEmulation("xterm.so");
        site.SetCharacterSet(SiteCharacterSet::Utf8);
        // Keeps the site list from opening at start, where no queued answer would close it.
        TalmaIni().writeString("Terminal", "ShowSitelist", "0");
        TTerminal w;
        w.show();
        // The whole record is replaced, module and character set included, and takes effect with
        // the Connect that follows.
        w.CurrentSite() = site;
        w.Command(cmd::Connect);
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(test::ScreenText(w).find("$") != std::string::npos ||
                                     test::ScreenText(w).find("#") != std::string::npos,
                                 20000);
        QVERIFY(w.Connection()->Transfers()->BinaryTransmit());
        // The echoed command reads "T=$TERM", so "T=xterm-256color" can only be the shell's
        // output.
        Type(w, "echo T=$TERM\r");
        QTRY_VERIFY_WITH_TIMEOUT(test::ScreenText(w).find("T=xterm-256color") != std::string::npos,
                                 20000);
        QVERIFY2(boxes_->boxes().empty(),
                 boxes_->boxes().empty() ? "" : boxes_->boxes().front().text.c_str());
    }

    // Runs without any host: each change goes through the Options dialog and is then checked in
    // both the settings and the screen. The terminal itself is reused, so each step starts from
    // the size the previous one left.
    void screenOptionsOnTheEmulationWindow() {
        TalmaIni().writeString("Terminal", "ShowSitelist", "0");
        TTerminal w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto setSize = [&w](const QString& cols, const QString& rows) {
            // The two texts are captured by value, so the queued answer does not depend on the
            // caller's temporaries.
            QTimer::singleShot(0, [cols, rows] {
                QWidget* d = QApplication::activeModalWidget();
                QVERIFY(d);
                d->grab().save(QString::fromStdString(BinaryDir() + "/talma-options.png"));
                ui::control<QLineEdit>(d, 102)->setText(cols);
                ui::control<QLineEdit>(d, 103)->setText(rows);
                ui::control<QAbstractButton>(d, 1)->click();
            });
            // Returns once the dialog is closed, which is why the checks after each setSize need
            // no waiting.
            w.Command(cmd::Screen);
        };
        setSize(QStringLiteral("132"), QStringLiteral("30"));
        QCOMPARE(TalmaIni().readString("Terminal", "ScreenWidth"), std::string("132"));
        QCOMPARE(w.Screen()->Cols(), 132);
        QCOMPARE(w.Screen()->Rows(), 30);
        // The settings keep the text as typed, even "abc", while the screen has to end up with a
        // usable size: at least one column, and 500 rows cut down to ScreenBuffer::MaxRows.
        setSize(QStringLiteral("abc"), QStringLiteral("500"));
        QCOMPARE(TalmaIni().readString("Terminal", "ScreenWidth"), std::string("abc"));
        QVERIFY(w.Screen()->Cols() >= 1);
        QCOMPARE(w.Screen()->Rows(), ScreenBuffer::MaxRows);
        // Still a window that shows its screen, and text still lands on it.
        QTRY_VERIFY(w.Screen()->Widget()->width() > 0 && w.Screen()->Widget()->height() > 0);
        const char text[] = "still usable\r\n";
        // The size of the array counts the terminating zero, which is not part of the text and is
        // left out.
        w.Screen()->Receive(text, sizeof text - 1);
        setSize(QStringLiteral("80"), QStringLiteral("24"));
        QCOMPARE(w.Screen()->Cols(), 80);

        // The OEM set chosen with Browse is what the window draws and pastes in.
        SetFontChooserForTests([](const FontChoice& start) -> std::optional<FontChoice> {
            return FontChoice{start.font, kOemCharSet};
        });
        QTimer::singleShot(0, [] {
            QWidget* d = QApplication::activeModalWidget();
            QVERIFY(d);
            // The Browse button calls the chooser set above and takes its answer before the click
            // returns, so the dialog can be accepted right after it.
            ui::control<QAbstractButton>(d, 1930)->click();
            ui::control<QAbstractButton>(d, 1)->click();
        });
        w.Command(cmd::Screen);
        // Taken away again at once, so the replacement does not reach later tests.
        SetFontChooserForTests(nullptr);
        auto* win = qobject_cast<EmulationWindow*>(w.Screen()->Widget());
        QVERIFY(win && win->OemCharSet());
        QCOMPARE(w.Screen()->FontCharSet(), kOemCharSet);
        QVERIFY(boxes_->boxes().empty());
    }

    // With "Report window size" on, the host's tty has the screen's size,
    // also after Options changes it.
    void windowSizeReachesTheHostAndFollowsOptions() {
        TalmaIni().writeString("Terminal", "ReportWindowSize", "1");
        TTerminal w(Args());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Waits for the prompt so that the command is typed to a shell that is ready to read it.
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("$") != std::string::npos ||
                                     ScreenText(w).find("#") != std::string::npos,
                                 20000);
        Type(w, "stty size\r");
        // Built from the screen's present size in stty's order, so 24 rows and 80 columns give "24
        // 80", and a different starting size needs no change here.
        const std::string size =
            std::to_string(w.Screen()->Rows()) + " " + std::to_string(w.Screen()->Cols());
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\n" + size + "\n") != std::string::npos,
                                 20000);
        OptionsSizeReachesTheHost(w);
        // A failure inside the helper only returned from the helper, so this stops the test here.
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(boxes_->boxes().empty());
    }

    // The counterpart of openingAnotherSiteDoesNotEndTheProgram: the shell's exit makes telnetd
    // drop the connection, and with the setting on the window must close by itself.
    void hostClosingEndsTheProgramWhenAsked() {
        TalmaIni().writeString("Terminal", "TerminateOnDisconnect", "1");
        TTerminal w(Args());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("$") != std::string::npos ||
                                     ScreenText(w).find("#") != std::string::npos,
                                 20000);
        Type(w, "exit\r");
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
    }

    // The same terminal over SSH, from "-ssh user@host:port", with the key
    // the test server authorises in the HOME the test gives the program.
    void sshFromTheCommandLineShowsTheShellFollowsTheSizeAndEnds() {
        peers::SshdServer sshd;
        if (!sshd.start()) {
            if (peers::SshdServer::available()) {
                QFAIL(sshd.skipReason().c_str());
            }
            QSKIP(sshd.skipReason().c_str());
        }
        // Kept so that the end of the test can put it back. The changed HOME has to be in place
        // before the terminal connects, because the key and known_hosts are looked up under it.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(sshd.clientHome()));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the connection reads it. With the host already listed there is no
        // question about its key.
        std::ofstream(sshd.clientHome() + "/.ssh/known_hosts") << sshd.knownHostsLine() << "\n";
        TalmaIni().writeString("Terminal", "TerminateOnDisconnect", "1");
        // The shell joins f2'' to "f2" and prints "f2 key", a text that the echoed command does
        // not contain.
        TalmaIni().writeString("Keyboard", "Normal_F2", "echo f2'' key");
        ScriptedFileDialogs files;
        const std::string cap = BinaryDir() + "/ssh.cap";
        files.queueAnswer({cap});
        {
            // The block ends the terminal's life before the capture file is read and HOME is
            // restored.
            TTerminal w(
                {"-ssh", platform::loginName() + "@127.0.0.1:" + std::to_string(sshd.port())});
            w.Command(cmd::OpenCapture);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                      QStringLiteral("Connection established (SSH)"), 20000);
            QCOMPARE(w.CurrentSite().Port(), static_cast<std::int32_t>(sshd.port()));
            // The key sends its string without an Enter, so a carriage return is typed separately
            // to run the command.
            w.SendMessage(ui::WM_KEYDOWN, ui::vk::F2, 1); // the function key's string
            Type(w, "\r");
            QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\nf2 key\n") != std::string::npos, 20000);
            Type(w, "echo h''i; stty size\r");
            const std::string size =
                std::to_string(w.Screen()->Rows()) + " " + std::to_string(w.Screen()->Cols());
            // Both commands' output must stand on consecutive rows, for instance "hi" and then "24
            // 80".
            QTRY_VERIFY_WITH_TIMEOUT(
                ScreenText(w).find("\nhi\n" + size + "\n") != std::string::npos, 20000);

            OptionsSizeReachesTheHost(w);
            QVERIFY(!QTest::currentTestFailed());

            Type(w, "exit\r");
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
            // Closing hides the window but leaves the object alive until the block ends, so its
            // status line can still be read.
            QCOMPARE(w.Status()->StatusText(), QStringLiteral("Disconnected"));
            w.Command(cmd::CloseCapture);
        }
        // The capture file holds what the host sent, as with telnet.
        QVERIFY(ReadFile(cap).find("hi\r\n") != std::string::npos &&
                ReadFile(cap).find("f2 key\r\n") != std::string::npos);
        qputenv("HOME", home);
        QVERIFY2(boxes_->boxes().empty(),
                 boxes_->boxes().empty() ? "" : boxes_->boxes().front().text.c_str());
    }

    // The program's own dialogs: the unknown host's key, then (as root, where
    // the test user with a password exists) the password.
    void sshAsksAboutTheHostKeyAndForThePasswordInItsDialogs() {
        peers::SshdServer sshd;
        // Any failed start skips this test; telling a broken server from a missing one is left to
        // the test before it.
        if (!sshd.start()) {
            QSKIP(sshd.skipReason().c_str());
        }
        const bool password = !sshd.passwordUser().empty();
        // The password case uses the server's own directory as HOME rather than clientHome(),
        // which has the authorised key, so that the login has to ask for the password.
        const std::string home = password ? sshd.dir() : sshd.clientHome();
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(home));
        ShellLayerUi layerUi;
        // Declared after layerUi and so destroyed before it, which means the registered pointer
        // does not outlast the object it points to.
        ScopedLayerUi scopedUi(&layerUi);
        ui::ScriptedPrompts prompts;
        if (password) {
            prompts.queueAnswer(sshd.passwordOf());
        }
        // Declared before the timer whose handler writes to it, so the timer is destroyed first
        // and cannot fire into a dead string.
        QString question;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            // Looks every 20 ms and passes over everything but a message box titled "SSH", since
            // other windows may be modal or none at all.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != QStringLiteral("SSH")) {
                return;
            }
            // Read before the click, which closes the box. It stays empty if no such box came up,
            // and the check on the question then fails.
            question = box->text();
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == QStringLiteral("Accept and &save")) {
                    b->click();
                }
            }
        });
        answer.start(20);
        const std::string user = password ? sshd.passwordUser() : platform::loginName();
        {
            TTerminal w({"ssh://" + user + "@127.0.0.1:" + std::to_string(sshd.port())});
            w.show();
            QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                      QStringLiteral("Connection established (SSH)"), 20000);
            QVERIFY2(question.contains("ssh-ed25519") && question.contains("SHA256:"),
                     qPrintable(question));
            // Compares what follows the first space, that is the key's type and the key. The host
            // field in front may be written in another form by the program than by the server's
            // own line.
            QVERIFY(ReadFile(home + "/.ssh/known_hosts")
                        .find(sshd.knownHostsLine().substr(sshd.knownHostsLine().find(' ') + 1)) !=
                    std::string::npos);
            if (password) {
                // Exactly one request means the queued password was accepted the first time, and
                // the hidden flag means that typing it would not show it.
                QCOMPARE(prompts.requests().size(), std::size_t(1));
                QVERIFY(prompts.requests().front().hidden);
            }
            Type(w, "echo I am $(id -un)\r");
            QTRY_VERIFY_WITH_TIMEOUT(
                ScreenText(w).find("\nI am " + user + "\n") != std::string::npos, 20000);
        }
        qputenv("HOME", savedHome);
    }
};

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
