// Pictures of the site-list, address, directories, function-key and
// protocol dialogs so their look can be judged: under Xvfb when xvfb-run is
// installed (the helper starts itself again inside it), otherwise from the
// offscreen platform. Writes screenshots/<resource>.png.

#include "platform/core/Locations.h"
#include "sites/AddressDialog.h"
#include "sites/DirectoriesDialog.h"
#include "sites/FunctionKeyDialog.h"
#include "sites/ProtocolDialog.h"
#include "sites/SiteListDialog.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

int runUnderXvfb(char* self) {
    std::string run = QStandardPaths::findExecutable("xvfb-run").toStdString();
    if (run.empty()) {
        return -1;
    }
    ::setenv("SITES_SCREENSHOT_CHILD", "1", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> args = {run.data(),
                               const_cast<char*>("-a"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1024x768x24"),
                               self,
                               nullptr};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(run.c_str(), args.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Shows the dialog, waits for it to be drawn, and saves its picture.
bool shoot(QApplication& app, QDialog& dialog, const QString& file) {
    dialog.show();
    QPixmap shot;
    QTimer::singleShot(400, &app, [&] {
        const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        shot = onScreen ? dialog.screen()->grabWindow(dialog.winId()) : dialog.grab();
        app.quit();
    });
    app.exec();
    dialog.hide();
    const bool ok = !shot.isNull() && shot.save(file);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(file), shot.width(),
                shot.height());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SITES_SCREENSHOT_CHILD")) {
        const int rc = runUnderXvfb(argv[0]);
        if (rc != -1 && rc != 127) {
            return rc;
        }
        ::setenv("SITES_SCREENSHOT_CHILD", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
