// The program as a user runs it: the main window from a telnet:// command
// line with the xterm module on a UTF-8 site, against a real telnetd whose
// shell runs in a UTF-8 locale. The host's own programs check what they get
// back: the cursor the terminal reports after text at the screen's edges, and
// what an editor saved after a paste.

#include "FakeParts.h"
#include "SessionText.h"

#include "emulation/EmulationWindow.h"
#include "peers/RealServers.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "resources/Menus.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace talma;
namespace cmd = talma::res::cmd;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

using test::BinaryDir;
using test::ReadFile;
using test::ScreenText;
using test::Type;
using test::WriteFile;

} // namespace

class AcceptanceUtf8Test : public QObject {
    Q_OBJECT

    std::string dir_;
    std::unique_ptr<peers::TelnetdServer> server_;
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;

    // A session on the shell, its prompt seen, in the folder of the test.
    void Open(TTerminal& w) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Screen()->GetEmulationName(), std::string("XTERM"));
        QTRY_VERIFY2_WITH_TIMEOUT(ScreenText(w).find("ready>") != std::string::npos,
                                  ScreenText(w).c_str(), 20000);
    }

private slots:
    void initTestCase() {
        if (!peers::TelnetdServer::available()) {
            QSKIP("telnetd or socat missing (./dev setup installs them)");
        }
        dir_ = BinaryDir() + "/acceptance-utf8";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string login = dir_ + "/login.sh";
        WriteFile(login,
                  "#!/bin/sh\n"
                  "export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME='" + dir_ + "' PS1='ready> '\n"
                  "cd '" + dir_ + "' && exec /bin/bash --norc --noprofile -i\n",
                  true);
        server_ = std::make_unique<peers::TelnetdServer>(login);
        if (!server_->start()) {
            QFAIL(server_->skipReason().c_str());
        }
    }

    void init() {
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "Emulation", "xterm.so");
        ini.writeString("Terminal", "DLLDirectory", BinaryDir() + "/bin");
        ini.writeString("Terminal", "NewSiteCharacterSet", "UTF-8");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
    }

    void cleanup() {
        QVERIFY2(boxes_->boxes().empty(),
                 boxes_->boxes().empty() ? "" : boxes_->boxes().front().text.c_str());
        boxes_.reset();
    }

    // Text that ends at the right edge leaves the cursor on the last column
    // (the next character wraps), a wide character that does not fit goes
    // to the next line whole, and marks and tabs count as a shell expects.
    void cursorReportsAfterTextAtTheEdges() {
        struct Case {
            const char* name;
            const char* printf; // after a clear screen, cursor home
            const char* report; // row;column
        };
        const Case cases[] = {
            {"narrow-last", "\\033[1;80Hx", "1;80"},
            {"wide-last-two", "\\033[1;79H\\346\\227\\245", "1;80"},
            {"wide-cut-at-last", "\\033[1;80H\\346\\227\\245", "2;3"},
            {"wide-then-mark", "\\346\\227\\245\\314\\201x", "1;4"},
            {"wide-then-tab", "\\346\\227\\245\\346\\234\\254\\tT", "1;10"},
            {"wide-then-backspace", "\\346\\227\\245\\b", "1;2"},
            {"emoji-bar", "\\360\\237\\230\\200|", "1;4"},
            {"wide-repeated", "\\346\\227\\245\\033[2b", "1;7"},
            // Moves count from the last column, and a move right stops there.
            {"right-past-edge", "\\033[1;70H\\033[42C", "1;80"},
            {"right-past-edge-left", "\\033[1;70H\\033[42C\\033[2D", "1;78"},
            {"full-line-left", "\\033[1;80Hx\\033[D", "1;79"},
            {"full-line-right", "\\033[1;80Hx\\033[C", "1;80"},
            {"full-line-backspace", "\\033[1;80Hx\\b", "1;79"},
            {"backspace-at-margin-then-text", "\\033[1;80HL\\b l", "1;80"},
            {"tab-to-margin-then-text", "\\033[1;80HL\\b\\b\\t\\tl", "1;80"},
            {"full-line-up-then-text", "\\033[2;80Hx\\033[Ay", "1;80"},
        };
        std::string script = "#!/bin/bash\n"
                             "stty -icanon -echo\n"
                             "cpr() { printf '\\033[6n' >/dev/tty; IFS= read -r -d R r; "
                             "printf '%s' \"${r#*[}\"; }\n"
                             "out=''\n";
        for (const Case& c : cases) {
            script += std::string("printf '\\033[2J\\033[H") + c.printf + "'; out=\"${out}" +
                      c.name + "=$(cpr)\n\"\n";
        }
        script += "stty sane\nprintf '%s' \"$out\" > cpr.out\nclear\n";
        WriteFile(dir_ + "/cpr.sh", script, true);
        std::remove((dir_ + "/cpr.out").c_str());

        TTerminal w({"telnet://127.0.0.1:" + std::to_string(server_->port())});
        Open(w);
        Type(w, "./cpr.sh; echo cpr-''done\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("cpr-done\n") != std::string::npos, 30000);
        const std::string out = ReadFile(dir_ + "/cpr.out");
        for (const Case& c : cases) {
            const std::string want = std::string(c.name) + "=" + c.report + "\n";
            QVERIFY2(out.find(want) != std::string::npos,
                     (want + " not in:\n" + out).c_str());
        }
        Type(w, "exit\r");
    }

    // Lines pasted into vim's insert mode arrive as typed lines: the file it
    // writes holds them once each, with no blank line between them, and
    // quitting shows the shell's screen again.
    void pasteIntoAnEditorKeepsTheLines() {
        if (::access("/usr/bin/vim", X_OK) != 0) {
            QSKIP("vim is not installed");
        }
        std::remove((dir_ + "/pasted.txt").c_str());
        TTerminal w({"telnet://127.0.0.1:" + std::to_string(server_->port())});
        Open(w);
        Type(w, "echo before-''vim\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\nbefore-vim\n") != std::string::npos, 20000);
        Type(w, "TERM=xterm-256color vim -u NONE -N -i NONE pasted.txt\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\n~\n") != std::string::npos, 20000);
        Type(w, "i");
        QApplication::clipboard()->setText(
            QString::fromUtf8("premi\xc3\xa8re ligne\ndeuxi\xc3\xa8me \xe6\x97\xa5\xe6\x9c\xac\n"
                              "troisi\xc3\xa8me"));
        w.Command(cmd::Paste);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("troisi\xc3\xa8me") != std::string::npos,
                                 20000);
        Type(w, "\x1b:wq\r");
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText(w).find("\nbefore-vim\n") != std::string::npos, 20000);
        QCOMPARE(ReadFile(dir_ + "/pasted.txt"),
                 std::string("premi\xc3\xa8re ligne\ndeuxi\xc3\xa8me \xe6\x97\xa5\xe6\x9c\xac\n"
                             "troisi\xc3\xa8me\n"));
        Type(w, "exit\r");
    }
};

QTEST_MAIN(AcceptanceUtf8Test)
#include "AcceptanceUtf8Test.moc"
