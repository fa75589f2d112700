// The program as a new user gets it (a first start's settings) with the
// xterm module, against a real telnetd and sshd whose shells run in a UTF-8
// locale, under Xvfb where there is one: resizing the window gives the host
// a new size, Alt and Ctrl keys reach it as xterm sends them, a coloured
// clear fills every cell, and a long paste arrives byte for byte.

#include "SessionText.h"

#include "emulation/EmulationWindow.h"
#include "peers/RealServers.h"
#include "peers/Xvfb.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/UserAccount.h"
#include "platform/ui/MessageBox.h"
#include "resources/Menus.h"
#include "screen/TTYwindow.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace talma;
namespace cmd = talma::res::cmd;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

using test::BinaryDir;
using test::ReadFile;
using test::ScreenText;
using test::Type;
using test::Window;
using test::WriteFile;

// The window's rows and columns as stty prints them.
std::string WindowSize(TTerminal& w) {
    return std::to_string(w.Screen()->Rows()) + " " + std::to_string(w.Screen()->Cols());
}

// What the host's stty size says now: the line after a mark of its own.
std::string HostSize(TTerminal& w) {
    static int asked = 0;
    const std::string mark = "size-" + std::to_string(++asked) + "-is";
    Type(w, "echo " + mark.substr(0, 2) + "''" + mark.substr(2) + "; stty size\r");
    std::string size;
    // An empty size tells the caller the host did not answer in time.
    (void)QTest::qWaitFor(
        [&] {
            const std::string text = ScreenText(w);
            const std::size_t at = text.find("\n" + mark + "\n");
            if (at == std::string::npos) {
                return false;
            }
            const std::size_t from = at + mark.size() + 2;
            const std::size_t end = text.find('\n', from);
            if (end == std::string::npos || end == from) {
                return false;
            }
            size = text.substr(from, end - from);
            return true;
        },
        20000);
    return size;
}

} // namespace

class TerminalBehaviourTest : public QObject {
    Q_OBJECT

    std::string dir_;
    std::unique_ptr<peers::TelnetdServer> server_;
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;

    std::vector<std::string> Args() {
        return {"telnet://127.0.0.1:" + std::to_string(server_->port())};
    }

    // The session's shell prompt seen, in the folder of the test.
    void Open(TTerminal& w) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Screen()->GetEmulationName(), std::string("XTERM"));
        QTRY_VERIFY2_WITH_TIMEOUT(ScreenText(w).find("ready>") != std::string::npos,
                                  ScreenText(w).c_str(), 20000);
    }

    // Ends the session: a live one asks before the window closes.
    void End(TTerminal& w) {
        Type(w, "exit\r");
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"), 20000);
    }

private slots:
    void initTestCase() {
        if (!peers::TelnetdServer::available()) {
            QSKIP("telnetd or socat missing (./dev setup installs them)");
        }
        dir_ = BinaryDir() + "/terminal-behaviour";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteFile(dir_ + "/login.sh",
                  "#!/bin/sh\n"
                  "export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME='" +
                      dir_ +
                      "' PS1='ready> '\n"
                      "cd '" +
                      dir_ + "' && exec /bin/bash --norc --noprofile -i\n",
                  true);
        server_ = std::make_unique<peers::TelnetdServer>(dir_ + "/login.sh");
        if (!server_->start()) {
            QFAIL(server_->skipReason().c_str());
        }
    }

    void init() {
        // A first start: the file is made with today's behaviour, then
        // names the module to run.
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        QVERIFY(PrepareNewInstallation(ini));
        ini.writeString("Terminal", "Emulation", "xterm.so");
        ini.writeString("Terminal", "DLLDirectory", BinaryDir() + "/bin");
        ini.writeString("Terminal", "NewSiteCharacterSet", "UTF-8");
        ini.writeString("Terminal", "ShowSitelist", "0");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
    }

    void cleanup() { boxes_.reset(); }

    // The host knows the size from the start (no switch needed), and every
    // resize of the window changes it; after a storm of them the host has
    // the last one and the prompt is still on the screen.
    void resizingTheWindowChangesTheHostsSize() {
        TTerminal w(Args());
        Open(w);
        QTRY_COMPARE(w.Screen()->Cols(), 80); // a first window: 80 x 24 cells
        QCOMPARE(w.Screen()->Rows(), 24);
        QCOMPARE(HostSize(w), WindowSize(w));
        const QSize start = w.size();
        w.resize(start.width() + 200, start.height() + 100);
        QTRY_VERIFY(w.Screen()->Cols() > 80 && w.Screen()->Rows() > 24);
        for (int i = 0; i < 100; ++i) {
            w.resize(start.width() - 150 + 3 * i, start.height() - 80 + i);
            QCoreApplication::processEvents();
        }
        w.resize(start.width() - 100, start.height() - 60);
        QTRY_VERIFY(w.Screen()->Cols() < 80 && w.Screen()->Rows() < 24);
        // The last size reaches the host within a frame of the last change.
        QTRY_COMPARE_WITH_TIMEOUT(HostSize(w), WindowSize(w), 20000);
        QVERIFY(ScreenText(w).find("ready>") != std::string::npos);
        // Ctrl+Plus and Ctrl+0: the font grows and comes back, the window
        // with it, the rows and columns and the screen stay.
        const int rows = w.Screen()->Rows(), cols = w.Screen()->Cols();
        const int cell = w.Screen()->CellSize().height();
        const QSize before = w.size();
        QTest::keyClick(w.Screen()->Widget(), Qt::Key_Plus,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(w.Screen()->CellSize().height(), cell + 1);
        QTRY_VERIFY(w.height() > before.height());
        QCOMPARE(w.Screen()->Rows(), rows);
        QCOMPARE(w.Screen()->Cols(), cols);
        QVERIFY(ScreenText(w).find("ready>") != std::string::npos);
        QTest::keyClick(w.Screen()->Widget(), Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(w.Screen()->CellSize().height(), TTYwindow::kDefaultFontSize);
        QTRY_COMPARE(w.size(), before);
        QCOMPARE(w.Screen()->Rows(), rows);
        boxes_->queueAnswer(ui::IdYes);
        End(w);
    }

    // Alt sends ESC and the key, Ctrl with a space, a digit, a slash or an
    // underscore the control code xterm sends; the host's program reads them
    // raw.
    void altAndControlKeysReachTheHostAsXtermSendsThem() {
        WriteFile(
            dir_ + "/keys.sh",
            "#!/bin/bash\nstty raw -echo\nprintf 'keys-''ready\\r\\n'\nhead -c 13 > keys.out\n"
            "stty sane\necho keys-''done\n",
            true);
        std::remove((dir_ + "/keys.out").c_str());
        TTerminal w(Args());
        Open(w);
        QVERIFY(w.AltSendsEscape());
        Type(w, "./keys.sh\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\nkeys-ready") != std::string::npos, 20000);
        QWidget* screen = w.Screen()->Widget();
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        };
        const Key keys[] = {
            {Qt::Key_B, Qt::AltModifier},
            {Qt::Key_Period, Qt::AltModifier},
            {Qt::Key_Space, Qt::ControlModifier},
            {Qt::Key_2, Qt::ControlModifier},
            {Qt::Key_6, Qt::ControlModifier},
            {Qt::Key_Slash, Qt::ControlModifier},
            {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_3, Qt::ControlModifier},
            {Qt::Key_8, Qt::ControlModifier},
            {Qt::Key_Z, Qt::NoModifier},
        };
        for (const Key& k : keys) {
            QTest::keyClick(screen, k.key, k.mods);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\nkeys-done\n") != std::string::npos, 20000);
        QCOMPARE(ReadFile(dir_ + "/keys.out"), std::string("\x1b"
                                                           "b\x1b.\0\0\x1e\x1f\x1f\0\x1b\x7fz",
                                                           13));
        // The program's own commands are on Ctrl+Shift: Alt+X was the host's,
        // Ctrl+Shift+X disconnects, after asking.
        boxes_->queueAnswer(ui::IdYes);
        QTest::keyClick(screen, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"), 20000);
        QCOMPARE(boxes_->boxes().size(), std::size_t{1});
    }

    // ESC [ 44 m ESC [ 2 J: every cell of the screen in the blue background,
    // as the host's xterm-256color entry promises.
    void aColouredClearFillsEveryCell() {
        TTerminal w(Args());
        Open(w);
        Type(w, "printf '\\033[44m\\033[2J'; read -r x; printf '\\033[0m'\r");
        EmulationWindow* win = Window(w);
        const ScreenBuffer& s = win->Screen();
        const ColorRef def = s.DefaultColors().background;
        const auto allBlue = [&] {
            for (int r = 0; r < s.Rows(); ++r) {
                const ScreenBuffer::Line* l = s.ScreenLine(r);
                for (int c = 0; c < s.Cols(); ++c) {
                    const ColorRef bg = l ? l->colors[c].background : def;
                    const int red = bg & 0xFF, blue = (bg >> 16) & 0xFF;
                    if (bg == def || blue < 100 || red > 50) {
                        return false;
                    }
                }
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allBlue(), 20000);
        Type(w, "\r");
        boxes_->queueAnswer(ui::IdYes);
        End(w);
    }

    // 200 KB of lines pasted into cat > f: the file holds them as they were,
    // one line end each.
    void aLongPasteArrivesByteForByte() {
        std::string text;
        for (int i = 0; text.size() < 200 * 1024; ++i) {
            text += "line " + std::to_string(i) +
                    " of the paste, caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac "
                    "and some more text to make it a long one\n";
        }
        std::remove((dir_ + "/pasted.txt").c_str());
        TTerminal w(Args());
        Open(w);
        Type(w,
             "stty -echo; echo paste-''ready; cat > pasted.txt; stty echo; echo pasted-''done\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\npaste-ready\n") != std::string::npos, 20000);
        QApplication::clipboard()->setText(QString::fromUtf8(text));
        w.Command(cmd::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(w.PastePending(), std::size_t{0}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fs::exists(dir_ + "/pasted.txt")
                                      ? fs::file_size(dir_ + "/pasted.txt")
                                      : std::uintmax_t{0},
                                  static_cast<std::uintmax_t>(text.size()), 30000);
        Type(w, "\x04");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\npasted-done\n") != std::string::npos, 20000);
        QVERIFY(ReadFile(dir_ + "/pasted.txt") == text);
        boxes_->queueAnswer(ui::IdYes);
        End(w);
    }

    // Over SSH the window-change request carries the new size.
    void sshHostFollowsTheWindowsSize() {
        peers::SshdServer sshd;
        if (!sshd.start()) {
            if (peers::SshdServer::available()) {
                QFAIL(sshd.skipReason().c_str());
            }
            QSKIP(sshd.skipReason().c_str());
        }
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(sshd.clientHome()));
        std::ofstream(sshd.clientHome() + "/.ssh/known_hosts") << sshd.knownHostsLine() << "\n";
        {
            TTerminal w(
                {"-ssh", platform::loginName() + "@127.0.0.1:" + std::to_string(sshd.port())});
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                      QStringLiteral("Connection established (SSH)"), 20000);
            w.resize(w.width() + 160, w.height() + 80);
            QTRY_VERIFY(w.Screen()->Cols() > 80);
            QTRY_COMPARE_WITH_TIMEOUT(HostSize(w), WindowSize(w), 20000);
            boxes_->queueAnswer(ui::IdYes);
            End(w);
        }
        qputenv("HOME", home);
    }
};

int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "TALMA_BEHAVIOUR_TEST_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    TerminalBehaviourTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TerminalBehaviourTest.moc"
