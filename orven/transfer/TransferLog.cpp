/*
 * Builds one text line per finished transfer and appends it to the log file. logTransfer gathers
 * the time, directory and settings into a TransferLogEntry, then passes it to
 * appendTransferLogLine, which formats it and writes it out. The settings are asked on each call,
 * so a changed `dolog` or `logfile` needs no state here to be updated.
 */
#include "TransferLog.h"

#include "control/FtpSession.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "profiles/Settings.h"

#include <cstdio>

namespace orven {

bool transferLogging = true;

std::string formatTransferLogLine(const TransferLogEntry& e) {
    // Only the directory is shortened, to its first 142 bytes; the other fields go in whole.
    const std::string localDir = e.localDir.substr(0, 142);
    // This first pass only measures. Its format and arguments must stay identical to those of the
    // second pass, or the line is cut short or padded.
    const int size =
        std::snprintf(nullptr, 0, "%02d.%02d.%02d %02d:%02d %c %s\\%s %s %s %s %s\n",
                      e.when.tm_year, e.when.tm_mon + 1, e.when.tm_mday, e.when.tm_hour,
                      e.when.tm_min, e.typeSent == 'A' ? 'A' : 'B', localDir.c_str(),
                      e.localName.c_str(), e.direction == TransferDirection::Send ? "-->" : "<--",
                      e.host.c_str(), e.remoteDir.c_str(), e.remoteName.c_str());
    // One byte more for the terminator snprintf writes; the resize below takes it off again.
    std::string line(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(line.data(), line.size(), "%02d.%02d.%02d %02d:%02d %c %s\\%s %s %s %s %s\n",
                  e.when.tm_year, e.when.tm_mon + 1, e.when.tm_mday, e.when.tm_hour, e.when.tm_min,
                  e.typeSent == 'A' ? 'A' : 'B', localDir.c_str(), e.localName.c_str(),
                  e.direction == TransferDirection::Send ? "-->" : "<--", e.host.c_str(),
                  e.remoteDir.c_str(), e.remoteName.c_str());
    line.resize(static_cast<std::size_t>(size));
    if (e.failed) {
        // The line ends in a newline, so the word goes in just before it.
        line.insert(line.size() - 1, " failed");
    }
    return line;
}

void appendTransferLogLine(const std::string& path, const TransferLogEntry& entry) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        return;
    }
    const std::string line = formatTransferLogLine(entry);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void logTransfer(TransferDirection direction, std::string_view localName, std::string_view host,
                 std::string_view remoteDir, std::string_view remoteName, bool failed,
                 char typeSent) {
    TransferLogEntry e;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &e.when);
    e.localDir = platform::currentDirectory();
    const platform::ProfileFile& settings = settingsFile();
    if (settings.readInt(kConfigSection, "dolog", 1) != 1) {
        return;
    }
    const std::string path = settings.readString(kConfigSection, "logfile", "orven.log", 156);
    // FTP starts out in ASCII type, so a connection that sent no TYPE is logged as 'A'.
    e.typeSent = typeSent ? typeSent : 'A';
    e.localName = std::string(localName);
    e.direction = direction;
    e.host = std::string(host);
    e.remoteDir = std::string(remoteDir);
    e.remoteName = std::string(remoteName);
    e.failed = failed;
    appendTransferLogLine(path, e);
}

} // namespace orven
