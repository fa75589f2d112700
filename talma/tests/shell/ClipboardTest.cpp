// The desktop's clipboard conventions under a real X server: what the mouse
// selects is also the primary selection, and a middle click pastes it.

#include "FakeParts.h"

#include "emulation/EmulationWindow.h"
#include "peers/Xvfb.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

using namespace talma;
using namespace talma::test;
namespace ui = platform::ui;

namespace {

// The real screen window over a recording connection.
struct RealScreenParts : FakeFactory {
    // Replaces the screen alone; the other parts still come from FakeFactory, so the test can read
    // what the window sent from its connection.
    std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
        return RealTerminalParts()->CreateScreen(frame);
    }
};

// Column and row count from 0. With cells 10 wide, column 3 gives the border plus 30 plus 5. The
// middle of a cell leaves no doubt about which cell the mouse is on.
QPoint CellCentre(const EmulationWindow& w, int col, int row) {
    return QPoint(TTYwindow::BorderWidth + col * w.CellWidth() + w.CellWidth() / 2,
                  TTYwindow::BorderWidth + row * w.CellHeight() + w.CellHeight() / 2);
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!QApplication::clipboard()->supportsSelection()) {
            QSKIP("no primary selection here (xvfb-run is not installed)");
        }
    }

    void init() {
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "ShowSitelist", "0");
        ini.writeString("Terminal", "DLLDirectory", "modules/v2");
        ini.writeString("Terminal", "Emulation", "unicode2.so");
    }

    void aSelectionIsThePrimarySelectionAndAMiddleClickPastesIt() {
        ui::ScriptedMessageBoxes boxes;
        auto parts = std::make_unique<RealScreenParts>();
        // Kept before the move, since the window owns the parts afterwards; valid as long as the
        // window lives.
        RealScreenParts* f = parts.get();
        TTerminal w({}, std::move(parts));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* screen = qobject_cast<EmulationWindow*>(w.Screen()->Widget());
        QVERIFY(screen && screen->HasEmulation());
        // The circle is three bytes but one cell, so it stands in column 3, "world" in columns 5
        // to 9, and three blanks follow.
        const std::string line = "ls \xe2\x97\x8f world   ";
        screen->Receive(line.data(), line.size());
        screen->FlushDirt();
        // A different text on the clipboard shows below that selecting with the mouse leaves it
        // alone.
        QApplication::clipboard()->setText(QStringLiteral("desktop"));

        QTest::mousePress(screen, Qt::LeftButton, {}, CellCentre(*screen, 3, 0));
        QTest::mouseMove(screen, CellCentre(*screen, 13, 0));
        // The drag ends in column 13, past the three trailing blanks, yet the selection must end
        // with "world".
        QTest::mouseRelease(screen, Qt::LeftButton, {}, CellCentre(*screen, 13, 0));
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection),
                 QString::fromUtf8("\xe2\x97\x8f world"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("desktop"));

        // The middle button pastes it in the session's character set (the
        // site leaves it to the module, which works in UTF-8), bracketed
        // when the host asked.
        screen->Screen().SetBracketedPaste(true);
        QTest::mouseClick(screen, Qt::MiddleButton, {}, CellCentre(*screen, 1, 1));
        QCOMPARE(f->connection->sent, std::string("\x1b[200~\xe2\x97\x8f world\x1b[201~"));
        QVERIFY(boxes.boxes().empty());
    }
};

// Written out in place of QTEST_MAIN because the display must be settled before QApplication
// connects to one. A result of 0 or more is the exit code of the run under Xvfb; a negative one
// means the tests run in this process.
int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "TALMA_CLIPBOARD_TEST_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    ClipboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ClipboardTest.moc"
