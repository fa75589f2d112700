// vttest's menus 1 (cursor movements), 2 (screen features), 3 (character
// sets) and 6 (terminal reports), run by a real telnetd inside a session of
// the program with the shipped VT100 module. The keys come from the steps
// file, and after each step the screen model (width, reverse screen,
// characters with the line-drawing cells, bold, underline and inverse) must
// be the one recorded from the reference terminal. Pictures of the window
// go to vttest-shots/ in the build folder, beside the reference's.

#include "emulation/EmulationWindow.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "peers/Xvfb.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/VirtualKeys.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace talma;
namespace ui = platform::ui;

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string Folder() {
    return Env("TEST_SOURCE_DIR", ".") + "/talma/tests/vttest";
}

struct Step {
    std::string name; // "-": not compared
    std::string keys;
};

// "NAME KEYS" lines; \r, \n, \e and \\ in KEYS, "-" for no keys.
std::vector<Step> ReadSteps() {
    std::vector<Step> steps;
    std::ifstream in(Folder() + "/steps");
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        std::istringstream words(line.substr(start));
        Step s;
        std::string raw;
        words >> s.name >> raw;
        for (std::size_t i = 0; raw != "-" && i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                const char n = raw[++i];
                s.keys += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 'e' ? '\x1b' : n;
            } else {
                s.keys += raw[i];
            }
        }
        steps.push_back(s);
    }
    return steps;
}

// A recorded screen: see the comment at the top of the steps' Python side.
struct Expected {
    int columns = 80;
    bool reverse = false;
    std::vector<std::string> text, attributes;
};

// NAME.telnet.screen, where there is one, says what a session must show
// where going through telnet changes what the host sees (its comment says
// why); else the reference's NAME.screen.
bool ReadScreen(const std::string& name, Expected& e) {
    std::ifstream in(Folder() + "/screens/" + name + ".telnet.screen");
    if (!in) {
        in.open(Folder() + "/screens/" + name + ".screen");
    }
    if (!in) {
        return false;
    }
    std::vector<std::string>* rows = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (!rows && line.rfind('#', 0) == 0) {
            continue;
        }
        if (!rows && line.rfind("columns ", 0) == 0) {
            e.columns = std::atoi(line.c_str() + 8);
        } else if (!rows && line.rfind("reverse-screen ", 0) == 0) {
            e.reverse = line.substr(15) == "yes";
        } else if (line == "text" && rows != &e.text) {
            rows = &e.text;
        } else if (line == "attributes" && rows == &e.text) {
            rows = &e.attributes;
        } else if (rows) {
            rows->push_back(line);
        }
    }
    return e.text.size() == 24 && e.attributes.size() == 24;
}

EmulationWindow* Window(TTerminal& w) {
    return qobject_cast<EmulationWindow*>(w.Screen() ? w.Screen()->Widget() : nullptr);
}

// Differences between the screen and what is expected, one line each; empty
// when they agree. Attributes compared: bold, underline, inverse (blink is
// shown as a bright background here, not as an attribute).
std::string Compare(const ScreenBuffer& s, const Expected& e) {
    std::string out;
    if (s.Cols() != e.columns) {
        out += "columns " + std::to_string(s.Cols()) + ", want " + std::to_string(e.columns) + "\n";
    }
    if (s.Modes().reverse != e.reverse) {
        out += std::string("reverse screen ") + (s.Modes().reverse ? "on" : "off") + "\n";
    }
    for (int r = 0; r < 24 && r < s.Rows(); ++r) {
        const ScreenBuffer::Line* line = s.ScreenLine(r);
        std::string text, attrs;
        if (line) {
            text = line->Text(0, s.Cols());
            for (int c = 0; c < s.Cols(); ++c) {
                const std::uint8_t a = line->attributes[c];
                const int code = ((a & AttrBold) ? 1 : 0) | ((a & AttrUnderline) ? 2 : 0) |
                                 ((a & AttrInverse) ? 4 : 0);
                attrs += code ? static_cast<char>('0' + code) : '.';
            }
        }
        text.erase(text.find_last_not_of(' ') + 1);
        attrs.erase(attrs.find_last_not_of('.') + 1);
        std::string want = e.attributes[r];
        for (char& c : want) {
            if (c != '.') {
                const int v = std::stoi(std::string(1, c), nullptr, 16) & 7;
                c = v ? static_cast<char>('0' + v) : '.';
            }
        }
        want.erase(want.find_last_not_of('.') + 1);
        if (text != e.text[r]) {
            out += "row " + std::to_string(r + 1) + " text   |" + text + "|\n             want |" +
                   e.text[r] + "|\n";
        } else if (attrs != want) {
            out += "row " + std::to_string(r + 1) + " attrs  |" + attrs + "|\n             want |" +
                   want + "|\n";
        }
    }
    return out;
}

// The window beside the reference terminal's picture of the same step.
void SaveShots(TTerminal& w, const std::string& name) {
    const QString dir = QString::fromStdString(Env("TEST_BINARY_DIR", ".") + "/vttest-shots");
    QDir().mkpath(dir);
    const QImage ours = w.grab().toImage();
    ours.save(dir + "/" + QString::fromStdString(name) + "-talma.png");
    const QImage theirs(dir + "/" + QString::fromStdString(name) + "-xterm.png");
    QImage both(ours.width() + theirs.width() + 16, std::max(ours.height(), theirs.height()),
                QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter p(&both);
    p.drawImage(0, 0, ours);
    p.drawImage(ours.width() + 16, 0, theirs);
    p.end();
    both.save(dir + "/" + QString::fromStdString(name) + ".png");
}

} // namespace

class VttestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<peers::TelnetdServer> server_;
    std::unique_ptr<ui::ScriptedMessageBoxes> boxes_;

private slots:
    void initTestCase() {
        if (!peers::TelnetdServer::available()) {
            QSKIP("telnetd or socat missing (./dev setup installs them)");
        }
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/vttest")),
                 "vttest is not installed (./dev setup installs it)");
        server_ = std::make_unique<peers::TelnetdServer>("/usr/bin/vttest");
        QVERIFY2(server_->start(), server_->skipReason().c_str());
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "Emulation", "vt100.so");
        ini.writeString("Terminal", "DLLDirectory", Env("TEST_BINARY_DIR", ".") + "/bin");
        boxes_ = std::make_unique<ui::ScriptedMessageBoxes>();
    }

    void menusOneTwoThreeAndSixScreenByScreen() {
        const std::vector<Step> steps = ReadSteps();
        QVERIFY(steps.size() > 30);
        TTerminal w({"telnet://127.0.0.1:" + std::to_string(server_->port())});
        w.resize(560, 400); // room to grow to 132 columns on the desktop
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(),
                                  QStringLiteral("Connection established"), 20000);
        EmulationWindow* win = Window(w);
        QVERIFY(win);
        std::string failures;
        for (const Step& step : steps) {
            for (char c : step.keys) {
                w.SendMessage(ui::WM_CHAR, static_cast<unsigned char>(c), 1);
            }
            if (step.name == "-") {
                continue;
            }
            Expected want;
            QVERIFY2(ReadScreen(step.name, want), step.name.c_str());
            // vttest draws each screen in pieces: wait until it is whole.
            QElapsedTimer clock;
            clock.start();
            std::string diff = Compare(win->Screen(), want);
            while (!diff.empty() && clock.elapsed() < 15000) {
                QTest::qWait(50);
                diff = Compare(win->Screen(), want);
            }
            SaveShots(w, step.name);
            if (!diff.empty()) {
                // vttest waits for the same keys whatever it showed: go on
                // and report every screen that differs.
                failures += "screen " + step.name + ":\n" + diff;
            }
        }
        // The whole list, which a failure message would cut.
        std::fputs(failures.c_str(), stderr);
        QVERIFY2(failures.empty(), "screens differ (listed above)");
    }

    // DECCOLM: the window takes 132 columns and grows by them, cleared and
    // homed; a maximised one cannot grow, and is cleared and homed with its
    // width kept, as a VT100 does.
    void deccolmWidensOrClearsWhereTheWindowCannotGrow() {
        for (const bool maximised : {false, true}) {
            peers::ScriptedPeer peer;
            peer.accept()
                .send("\x1b[10;10Hhello\x1b[5;20r\x1b[?3h")
                .expect("x")
                .send("\x1b[3;3Hback\x1b[?3l")
                .expect("y")
                .close();
            peer.start();
            TTerminal w({"127.0.0.1", std::to_string(peer.port())});
            w.resize(560, 400);
            if (maximised) {
                w.showMaximized();
            } else {
                w.show();
            }
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            EmulationWindow* win = Window(w);
            QVERIFY(win);
            const ScreenBuffer& s = win->Screen();
            const int width = w.width();
            const auto cleared = [&s] {
                const ScreenBuffer::Line* l = s.ScreenLine(9);
                return s.Cursor().row == 0 && s.Cursor().column == 0 &&
                       (!l || l->Text(0, s.Cols()).find("hello") == std::string::npos);
            };
            QTRY_VERIFY_WITH_TIMEOUT(cleared() && (maximised || s.Cols() == 132), 20000);
            QCOMPARE(s.RegionTop(), 0);
            QCOMPARE(s.RegionBottom(), s.Rows() - 1);
            if (maximised) {
                QCOMPARE(s.Cols(), 80);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(w.width() > width + 200, 5000);
            }
            w.SendMessage(ui::WM_CHAR, 'x', 1);
            QTRY_VERIFY_WITH_TIMEOUT(s.Cols() == 80 && s.Cursor().row == 0 && s.Cursor().column == 0, 20000);
            if (!maximised) {
                QTRY_VERIFY_WITH_TIMEOUT(std::abs(w.width() - width) < 40, 5000);
            }
            w.SendMessage(ui::WM_CHAR, 'y', 1);
            QTRY_COMPARE_WITH_TIMEOUT(w.Status()->StatusText(), QStringLiteral("Disconnected"),
                                      20000);
            QVERIFY2(peer.finish(), peer.error().c_str());
        }
    }
};

// Under Xvfb where there is one, so that the window may grow to 132
// columns on a desktop of a real size and the pictures are real ones.
int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "TALMA_VTTEST_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    VttestTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "VttestTest.moc"
