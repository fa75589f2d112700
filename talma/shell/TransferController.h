#pragma once

// The main window's side of in-session transfers: it routes the session's
// received bytes through the transfer, starts transfers for the upload and
// download commands and for sessions the host starts, shows the transfer
// window and reports how a transfer ended.

#include "TransferWindow.h"

#include "transfer/SessionTransfer.h"
#include "transfer/TransferSettings.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform {
class ProfileFile;
}

namespace talma {

class TransferController {
public:
    struct Hooks {
        std::function<void(const char*, std::size_t)> screen;
        std::function<void(const QString&)> status;
        std::function<std::string()> protocol;
        // Files for a host that waits for an upload; none: declined.
        std::function<std::vector<std::string>()> chooseUpload;
    };

    TransferController(QWidget* owner, TransferLink& link, const platform::ProfileFile& ini,
                       Hooks hooks);
    ~TransferController();

    void Route(const char* data, std::size_t n) { transfer_.Route(data, n); }
    // direction 'U' with the files, or 'D'; false when nothing started.
    bool Hook(char direction, const std::vector<std::string>& files);
    bool Active() const { return transfer_.Active(); }

    SessionTransfer& Transfer() { return transfer_; }
    TransferWindow* Window() const { return window_; }
    // Re-reads [Transfer] (auto-start may have been switched).
    void ReadSettings();

private:
    void OnOffer(ZmodemDetector::Found what);
    bool Begin(TransferRequest request);
    void OnFinished(const TransferResult& result);
    void Box(const std::string& text);

    QWidget* owner_;
    const platform::ProfileFile& ini_;
    Hooks hooks_;
    SessionTransfer transfer_;
    TransferSettings settings_;
    QPointer<TransferWindow> window_;
};

} // namespace talma
