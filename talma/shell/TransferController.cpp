/*
 * Starts file transfers and reports how they end. A user command enters through Hook and a host's
 * offer through OnOffer; both build a TransferRequest and meet in Begin, which starts the transfer
 * and then opens its window. When transfer_ reports the end, OnFinished removes the window, sets
 * the status text and, where there is more to tell, shows a message box. The settings are read
 * again at each entry, so a changed folder applies to the next transfer.
 */
#include "TransferController.h"

#include "TransferWindow.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"

namespace talma {

namespace ui = platform::ui;

namespace {
constexpr char kCaption[] = "File transfer";
} // namespace

TransferController::TransferController(QWidget* owner, TransferLink& link,
                                       const platform::ProfileFile& ini, Hooks hooks)
    : owner_(owner), ini_(ini), hooks_(std::move(hooks)), transfer_(link) {
    // Taken from hooks_ because the parameter has already been moved from. The callbacks below
    // capture this, so they hold only as long as the controller exists.
    transfer_.SetScreen(hooks_.screen);
    transfer_.onOffer = [this](ZmodemDetector::Found what) { OnOffer(what); };
    transfer_.onFinished = [this](const TransferResult& r) { OnFinished(r); };
    ReadSettings();
}

TransferController::~TransferController() {
    // The window refers to transfer_, so it goes before the members do. If its Qt parent has
    // deleted it already, the QPointer is null and the delete does nothing.
    delete window_.data();
}

void TransferController::ReadSettings() {
    settings_ = ReadTransferSettings(ini_);
    transfer_.SetAutoStart(settings_.autoStart);
    // The setting is in seconds: 60 is passed on as 60000.
    transfer_.SetIdleTimeout(settings_.idleTimeoutSeconds * 1000);
}

void TransferController::Box(const std::string& text) {
    ui::MessageBoxOptions o;
    o.icon = ui::Icon::Warning;
    ui::messageBox(owner_, text, kCaption, o);
}

bool TransferController::Hook(char direction, const std::vector<std::string>& files) {
    ReadSettings();
    // Without a protocol hook the choice falls back to Zmodem.
    const std::string protocol = hooks_.protocol ? hooks_.protocol() : std::string("Zmodem");
    TransferRequest request;
    request.kind = KindOfProtocol(protocol);
    if (request.kind == TransferKind::Unsupported) {
        Box("Transfers with the protocol \"" + protocol +
            "\" are not available. Choose Xmodem, Xmodem-1k, Ymodem or Zmodem.");
        return false;
    }
    // Any direction other than 'U' is taken as a download.
    request.upload = direction == 'U';
    request.folder = settings_.downloadFolder;
    if (request.upload) {
        request.files = files;
        // An upload without files ends quietly, with no message box.
        if (request.files.empty()) {
            return false;
        }
    } else if (NeedsReceiveName(request.kind)) {
        // A dismissed prompt ends without a message, whereas text that PlainFileName reduces to
        // nothing is reported to the user.
        ui::PromptRequest p;
        p.caption = kCaption;
        p.prompt = "Save the received file as:";
        const std::optional<std::string> typed = ui::prompt(owner_, p);
        if (!typed) {
            return false;
        }
        request.receiveName = PlainFileName(*typed);
        if (request.receiveName.empty()) {
            Box("\"" + *typed + "\" is not a file name.");
            return false;
        }
    }
    return Begin(std::move(request));
}

bool TransferController::Begin(TransferRequest request) {
    // Read now, because request is moved from in the call to Start.
    const bool upload = request.upload;
    std::string error;
    if (!transfer_.Start(std::move(request), &error)) {
        Box(error);
        return false;
    }
    // An earlier window is replaced only after Start has succeeded; a refused start leaves it in
    // place.
    delete window_.data();
    window_ = new TransferWindow(
        owner_, transfer_, upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading"));
    window_->show();
    return true;
}

void TransferController::OnOffer(ZmodemDetector::Found what) {
    ReadSettings();
    TransferRequest request;
    request.kind = TransferKind::Zmodem;
    request.folder = settings_.downloadFolder;
    if (what == ZmodemDetector::Found::HostReceives) {
        request.upload = true;
        request.files = hooks_.chooseUpload ? hooks_.chooseUpload() : std::vector<std::string>{};
        // An offer that leads to no transfer is answered with Decline, both here and when Begin
        // fails.
        if (request.files.empty()) {
            transfer_.Decline();
            return;
        }
    }
    if (!Begin(std::move(request))) {
        transfer_.Decline();
        return;
    }
    if (hooks_.status) {
        hooks_.status(what == ZmodemDetector::Found::HostReceives ? QStringLiteral("Uploading")
                                                                  : QStringLiteral("Downloading"));
    }
}

void TransferController::OnFinished(const TransferResult& r) {
    if (window_) {
        window_->Refresh();
        window_->hide();
        // The object lives on until control returns to the event loop, but window_ is cleared at
        // once, so Window() already gives null when the status hook runs.
        window_->deleteLater();
        window_ = nullptr;
    }
    using Outcome = TransferResult::Outcome;
    QString status;
    switch (r.outcome) {
    case Outcome::Complete:
        status = QStringLiteral("Transfer complete");
        break;
    case Outcome::Cancelled:
        status = QStringLiteral("Transfer cancelled");
        break;
    case Outcome::TimedOut:
        status = QStringLiteral("Transfer timed out");
        break;
    case Outcome::Failed:
        status = QStringLiteral("Transfer incomplete");
        break;
    case Outcome::Crashed:
        status = QStringLiteral("Transfer program ended unexpectedly");
        break;
    }
    if (hooks_.status) {
        hooks_.status(status);
    }
    std::string text;
    // A write failure takes precedence over the outcome, so a Failed result with writeFailed set
    // shows the disk message. A timeout or cancellation that kept no part leaves text empty and is
    // told through the status alone.
    if (r.writeFailed) {
        text = "The received file cannot be written (is the disk full?); the transfer was "
               "stopped.";
    } else if (r.outcome == Outcome::Crashed) {
        text = "The transfer program ended unexpectedly; the transfer is incomplete.";
    } else if (r.outcome == Outcome::Failed) {
        text = "The transfer is incomplete";
        // With "No carrier" as the last line this reads "The transfer is incomplete (No carrier)."
        text += r.lastLine.empty() ? "." : " (" + r.lastLine + ").";
    } else if (r.outcome == Outcome::TimedOut && !r.keptAs.empty()) {
        text = "The transfer timed out; the host sent nothing more.";
    } else if (r.outcome == Outcome::Cancelled && !r.keptAs.empty()) {
        text = "The transfer was cancelled.";
    }
    if (!r.keptAs.empty()) {
        text += "\nThe part received was kept as \"" + r.keptAs + "\".";
    }
    if (!text.empty()) {
        Box(text);
    }
}

} // namespace talma
