// Takes a picture of the About box so its look can be judged: under Xvfb
// when xvfb-run is installed (the test starts itself again inside it),
// otherwise from the offscreen platform. Writes screenshots/about.png.

#include "about/AboutDialog.h"
#include "about/CubicWin.h"
#include "peers/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "ABOUT_SCREENSHOT_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    talma::AboutDialog dialog;
    dialog.show();
    // Let the animation run for a second, then take pictures while the window
    // is up until one shows the animation: its corner is the gradient's first
    // band. A loaded machine may take a while to map and paint the window.
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    const QColor firstBand(60, 60, 150);
    QPixmap shot;
    QColor seen;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (clock.elapsed() < 1000) {
            return;
        }
        if (dialog.windowHandle() && dialog.windowHandle()->isExposed()) {
            shot = onScreen ? dialog.screen()->grabWindow(dialog.winId()) : dialog.grab();
            if (!shot.isNull()) {
                const QPoint corner =
                    dialog.Animation()->mapTo(&dialog, QPoint(1, 1)) * shot.devicePixelRatio();
                seen = QColor(shot.toImage().pixel(corner));
            }
        }
        if (seen == firstBand || clock.elapsed() > 60000) {
            app.quit();
        }
    });
    poll.start();
    app.exec();

    const char* binary = std::getenv("TEST_BINARY_DIR");
    const QString dir = QString::fromLocal8Bit(binary ? binary : ".") + "/screenshots";
    QDir().mkpath(dir);
    const QString file = dir + "/about.png";
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "no screenshot taken\n");
        return 1;
    }
    std::printf("%s screenshot %s (%dx%d) after %lld ms, animation corner %d,%d,%d\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(file), shot.width(),
                shot.height(), static_cast<long long>(clock.elapsed()), seen.red(), seen.green(),
                seen.blue());
    return seen == firstBand ? 0 : 1;
}
