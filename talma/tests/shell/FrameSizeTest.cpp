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

    void savedSizeSurvivesStartAfterStart() {
        std::remove(TalmaIniPath().c_str());
        platform::ProfileFile ini = TalmaIni();
        ini.writeString("Terminal", "ShowSitelist", "0");
        ini.writeInt("Terminal", "TermSizeX", 700);
        ini.writeInt("Terminal", "TermSizeY", 500);
        QSize saved;
        for (int start = 1; start <= 3; ++start) {
            TTerminal w({}, std::make_unique<FakeFactory>());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY_WITH_TIMEOUT(!Margins(&w).isNull(), 10000);
            const QMargins m = Margins(&w);
            // The frame measures what was saved, give or take the snap to whole cells.
            QTRY_VERIFY_WITH_TIMEOUT(w.frameGeometry().width() <= 700 &&
                                         w.frameGeometry().height() <= 500 &&
                                         w.width() + m.left() + m.right() > 700 - FakeScreen::kCellW,
                                     5000);
            w.Command(cmd::SaveWindowSize);
            const QSize now(ini.readInt("Terminal", "TermSizeX", -1),
                            ini.readInt("Terminal", "TermSizeY", -1));
            QCOMPARE(now, w.frameGeometry().size());
            if (start > 1) {
                QCOMPARE(now, saved);
            }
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
