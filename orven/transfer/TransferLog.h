#pragma once

// The history of transfers: one line per file sent or received, appended to
// the file named by `logfile`.

#include <ctime>
#include <string>
#include <string_view>

namespace orven {

enum class TransferDirection { Send = 1, Receive = 2 };

struct TransferLogEntry {
    std::tm when{};        // local time
    char typeSent = 'I';   // the last TYPE sent: 'A' gives "A", anything else "B"
    std::string localDir;  // the current local directory
    std::string localName; // as the transfer used it
    TransferDirection direction = TransferDirection::Receive;
    std::string host;
    std::string remoteDir; // as the last PWD reported it
    std::string remoteName;
    // The server answered but the file did not arrive whole: the line ends
    // in " failed" (a line without it is a file that was moved).
    bool failed = false;
};

// "95.07.14 09:30 B C:\ORVEN\readme.txt <-- ftp.host.com /pub readme.txt\n"
std::string formatTransferLogLine(const TransferLogEntry& entry);

// Appends the line to the file (created when missing); a file that cannot be
// opened is passed over silently.
void appendTransferLogLine(const std::string& path, const TransferLogEntry& entry);

// The in-memory switch ("Enable logging" of the program options); on at start.
extern bool transferLogging;

// The whole step after an interactive transfer: the time and the current
// directory now, `dolog` in the settings file must be exactly 1, the file is
// `logfile` (default "orven.log", relative to the current directory).
// typeSent: the last TYPE the connection sent (0 for none: 'A').
void logTransfer(TransferDirection direction, std::string_view localName, std::string_view host,
                 std::string_view remoteDir, std::string_view remoteName, bool failed,
                 char typeSent);

} // namespace orven
