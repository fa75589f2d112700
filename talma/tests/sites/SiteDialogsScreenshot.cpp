// Pictures of the site-list, address, directories, function-key and
// protocol dialogs so their look can be judged: under Xvfb when xvfb-run is
// installed (the helper starts itself again inside it), otherwise from the
// offscreen platform. Writes screenshots/<resource>.png.

#include "peers/Xvfb.h"
#include "platform/core/Locations.h"
#include "sites/AddressDialog.h"
#include "sites/DirectoriesDialog.h"
#include "sites/FunctionKeyDialog.h"
#include "sites/ProtocolDialog.h"
#include "sites/SiteListDialog.h"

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
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shows the dialog, waits for it to be drawn, and saves its picture.
bool shoot(QApplication& app, QDialog& dialog, const QString& file) {
    dialog.show();
    QPixmap shot;
    bool exposed = false;
    // The window must be mapped before its picture is taken; a loaded machine
    // may take a while for that, so wait for it rather than a fixed time.
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        exposed = dialog.windowHandle() && dialog.windowHandle()->isExposed();
        if (clock.elapsed() < 400 || (!exposed && clock.elapsed() < 30000)) {
            return;
        }
        const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        shot = onScreen ? dialog.screen()->grabWindow(dialog.winId()) : dialog.grab();
        app.quit();
    });
    poll.start();
    app.exec();
    dialog.hide();
    const bool ok = exposed && !shot.isNull() && shot.save(file);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(file), shot.width(),
                shot.height());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (const int rc = peers::rerunUnderXvfb(argv[0], "SITES_SCREENSHOT_CHILD"); rc >= 0) {
        return rc;
    }
    QApplication app(argc, argv);
    const std::string home = platform::settingsHome("talma");
    std::filesystem::remove(home + "/direct.stm");
    for (const char* n : {"Build server", "mail relay", "Router", "archive.example.org"}) {
        talma::AddOrReplaceSite(false, talma::SiteRecord(n, "host", 23));
    }
    const char* binary = std::getenv("TEST_BINARY_DIR");
    const QString dir = QString::fromLocal8Bit(binary ? binary : ".") + "/screenshots";
    QDir().mkpath(dir);

    bool ok = true;
    talma::SiteRecord target;
    talma::SiteListDialog list(target);
    ok &= shoot(app, list, dir + "/CONFIGLIST.png");
    talma::SiteRecord site("Build server", "build.example.org", 2323);
    talma::AddressDialog address(&site);
    ok &= shoot(app, address, dir + "/ADRESS.png");
    talma::DirectoriesDialog directories;
    ok &= shoot(app, directories, dir + "/PATH_OPTIONS.png");
    talma::FunctionKeySet keys;
    keys.Set(talma::KeyTable::Normal, 1, "ls -l^M");
    keys.Set(talma::KeyTable::Normal, 2, "cd \\^^M");
    talma::FunctionKeyDialog functionKeys(keys);
    ok &= shoot(app, functionKeys, dir + "/FUNCTIONKEYDEF.png");
    std::string protocol = "Zmodem";
    talma::ProtocolDialog protocols(protocol);
    ok &= shoot(app, protocols, dir + "/PROTOCOLOPTIONS.png");
    return ok ? 0 : 1;
}
