/*
 * Turns the [Transfer] section into ready-to-use values, with an empty folder entry replaced by
 * the desktop's download location, or ~/Downloads when Qt reports none.
 */
#include "TransferSettings.h"

#include "platform/core/ProfileFile.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace talma {

std::string DefaultDownloadFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty()) {
        dir = QDir::homePath() + QStringLiteral("/Downloads");
    }
    return dir.toLocal8Bit().toStdString();
}

TransferSettings ReadTransferSettings(const platform::ProfileFile& ini) {
    TransferSettings s;
    s.downloadFolder = ini.readString(kTransferSection, "DownloadFolder", "", 4096);
    if (s.downloadFolder.empty()) {
        s.downloadFolder = DefaultDownloadFolder();
    } else if (s.downloadFolder[0] == '~' &&
               (s.downloadFolder.size() == 1 || s.downloadFolder[1] == '/')) {
        // With home /home/u, "~/in" becomes "/home/u/in" because substr(1) keeps the slash;
        // "~bob/in" stays as written.
        s.downloadFolder =
            QDir::homePath().toLocal8Bit().toStdString() + s.downloadFolder.substr(1);
    }
    s.autoStart = ini.readInt(kTransferSection, "AutoStart", 1) != 0;
    // An entry of 0 becomes 1 and 5000 becomes 3600.
    s.idleTimeoutSeconds = std::clamp(ini.readInt(kTransferSection, "IdleTimeout", 30), 1, 3600);
    return s;
}

} // namespace talma
