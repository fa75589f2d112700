#pragma once

// The in-session transfer settings, in section [Transfer] of TALMA.INI:
//   DownloadFolder  where received files go (default: the user's download
//                   folder, ~/Downloads)
//   AutoStart       1: a ZMODEM session the host starts is taken up without
//                   a key pressed; 0: only Alt+D / Alt+U start transfers
//   IdleTimeout     seconds of host silence after which a transfer is given
//                   up (default 30)

#include <string>

namespace platform {
class ProfileFile;
}

namespace talma {

inline constexpr char kTransferSection[] = "Transfer";

struct TransferSettings {
    std::string downloadFolder;
    bool autoStart = true;
    int idleTimeoutSeconds = 30;
};

std::string DefaultDownloadFolder();
TransferSettings ReadTransferSettings(const platform::ProfileFile& ini);

} // namespace talma
