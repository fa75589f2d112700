// The saved window size under a real window manager: Save window size and the
// next start must agree, so the window keeps its size over many starts
// instead of growing by its frame each time.

#include "FakeParts.h"

#include "peers/Xvfb.h"
#include "platform/core/ProfileFile.h"
#include "resources/Menus.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QWindow>
#include <QtTest>

#include <cstdio>

using namespace talma;
using namespace talma::test;
namespace cmd = talma::res::cmd;

namespace {

// A screen that fits its cells to the room it is given, as the real one
// fits its font: a window started larger stays larger.
struct FittingScreen : FakeScreen {
    using FakeScreen::FakeScreen;
    QSize FitTo(const QSize& room) override {
        const int w = std::max(kCellW, (room.width() - 2) / kCellW * kCellW);
        const int h = std::max(kCellH, (room.height() - 2) / kCellH * kCellH);
        return QSize(w + 2, h + 2);
    }
};

struct FittingFactory : FakeFactory {
    std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
        auto s = std::make_unique<FittingScreen>(frame);
        screen = s.get();
        return s;
    }
};

} // namespace

class FrameSizeTest : public QObject {
    Q_OBJECT

    peers::WindowManager wm_;

    static QMargins Margins(QWidget* w) {
        return w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("no X server (xvfb-run is not installed)");
        }
        QVERIFY2(wm_.start(), wm_.skipReason());
        // The window manager has taken over once a window gets a frame.
        QWidget probe;
        probe.resize(200, 100);
        probe.show();
        QTRY_VERIFY_WITH_TIMEOUT(!Margins(&probe).isNull(), 10000);
    }

    // Waits until the window manager has framed the window and the frame
    // has kept one size for a quarter of a second (the window snaps to whole
    // cells after each change).
    static bool Settled(QWidget& w) {
        QSize last;
        int same = 0;
        for (int i = 0; i < 200 && same < 5; ++i) {
            QTest::qWait(50);
            const QSize now = w.frameGeometry().size();
            same = (!Margins(&w).isNull() && now == last) ? same + 1 : 0;
            last = now;
        }
        return same >= 5;
    }

    void savedSizeSurvivesStartAfterStart() {
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "ShowSitelist", "0");
        ini.writeInt("Terminal", "TermSizeX", 700);
        ini.writeInt("Terminal", "TermSizeY", 500);
        QSize saved;
        for (int start = 1; start <= 3; ++start) {
            TTerminal w({}, std::make_unique<FittingFactory>());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(Settled(w));
            if (start > 1) {
                // The frame measures what the last start saved.
                QCOMPARE(w.frameGeometry().size(), saved);
            }
            w.Command(cmd::SaveWindowSize);
            const QSize now(ini.readInt("Terminal", "TermSizeX", -1),
                            ini.readInt("Terminal", "TermSizeY", -1));
            QCOMPARE(now, w.frameGeometry().size());
            saved = now;
        }
    }
};

int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "TALMA_FRAME_TEST_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    FrameSizeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FrameSizeTest.moc"
