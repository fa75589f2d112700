#include "FtpQueueConnection.h"

#include "MlsdParser.h"
#include "RemoteCommands.h"
#include "RemoteListing.h"
#include "RemoteListingParser.h"

#include "control/FileFacts.h"
#include "control/Logon.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/TempFiles.h"
#include "profiles/SessionProfile.h"
#include "transfer/LocalName.h"
#include "transfer/ResumeTransfers.h"
#include "transfer/TransferView.h"
#include "transfer/Transfers.h"
#include "ui/OrvenUi.h"

#include <QEventLoop>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <iterator>

namespace orven {

namespace {

// Hands the byte counts of the transfer in progress to the queue, which
// shows them itself: the status dialog and the window's counters stay as
// they are (a repaint per block of every file would cost the window more
// than the transfer). Everything else goes on to the view in use.
class ProgressTap : public TransferView {
public:
    explicit ProgressTap(const std::function<void(std::uint64_t)>& progress)
        : inner_(transferView()), progress_(progress) {
        setTransferView(this);
    }
    ~ProgressTap() override { setTransferView(&inner_); }
    ProgressTap(const ProgressTap&) = delete;
    ProgressTap& operator=(const ProgressTap&) = delete;

    void openTransferStatus(const std::string&, std::uint64_t) override {}
    void showByteCount(bool, std::int64_t total) override {
        if (total >= 0 && progress_) {
            progress_(static_cast<std::uint64_t>(total));
        }
    }
    void closeTransferStatus() override {}
    void yield() override { inner_.yield(); }
    void showTransferMode(char mode) override { inner_.showTransferMode(mode); }
    void transferErrorBox(const std::string& text) override { inner_.transferErrorBox(text); }
    std::vector<std::string> selectedFiles(bool remote) override {
        return inner_.selectedFiles(remote);
    }
    void addLocalFile(const std::string& name) override { inner_.addLocalFile(name); }
    void listLocalDirectory() override { inner_.listLocalDirectory(); }
    void refreshRemoteDirectory() override { inner_.refreshRemoteDirectory(); }
    std::string remoteDirectory() override { return inner_.remoteDirectory(); }
    ResumeChoice askResume(const ResumeQuestion& q) override { return inner_.askResume(q); }

private:
    TransferView& inner_;
    const std::function<void(std::uint64_t)>& progress_;
};

std::string lastReply(const FtpSession& s) {
    return s.replyLine()[0] ? std::string(s.replyLine()) : std::string();
}

// Why a transfer did not complete, as the queue counts it. The session's
// cancel flag is also raised by a connection that broke or timed out, so only
// the user's own cancel counts as one.
ItemOutcome failureOutcome(const FtpSession& s, const TransferOutcome& t, bool userCancelled) {
    if (userCancelled) {
        return {ItemOutcome::Cancelled, "cancelled"};
    }
    const int code = s.lastReplyCode();
    if (s.ctrlSocket() == -1 || s.cancelRequested() || code == kLostConnectionCode || code == 0) {
        std::string why = lastReply(s);
        return {ItemOutcome::ConnectionLost, why.empty() ? std::string("connection lost") : why};
    }
    if (!t.localError.empty()) {
        return {ItemOutcome::Permanent, t.localError};
    }
    return {code >= 400 && code < 500 ? ItemOutcome::Transient : ItemOutcome::Permanent,
            lastReply(s)};
}

} // namespace

FtpQueueConnection::FtpQueueConnection(SessionProfile profile) : profile_(std::move(profile)) {}

FtpQueueConnection::~FtpQueueConnection() {
    if (!listingFile_.empty()) {
        platform::removeFile(listingFile_);
    }
}

bool FtpQueueConnection::isOpen() const {
    return session_.ctrlSocket() != -1;
}

bool FtpQueueConnection::open(std::string& error) {
    FtpSession& s = session_;
    if (s.ctrlSocket() != -1) {
        return true;
    }
    s.clearReply();
    // A new connection starts in the server's default type (ASCII): the
    // first transfer on it sends its TYPE whatever went out before.
    s.setLastTypeSent(0);
    s.setControlSocket(doLogon(s, profile_));
    if (s.ctrlSocket() == -1) {
        error = lastReply(s);
        if (error.empty()) {
            error = "Connect failed to " + profile_.host;
        }
        return false;
    }
    machineListing_ = s.readFeatures(s.ctrlSocket()).has("MLST");
    if (s.doCommand("PWD") == 2) {
        startDirectory_ = directoryOfReply(s.replyLine());
    }
    return true;
}

void FtpQueueConnection::cancel() {
    userCancelled_ = true;
    // The connection goes with the item: the wait is cancelled, both sockets
    // close (the server stops sending or receiving at once), and nothing
    // waits for a completion reply that a stalled server may never send.
    // The next item logs on afresh.
    session_.close(FtpSession::Close::NoQuit);
}

void FtpQueueConnection::close() {
    // After a cancel or a broken transfer the server may not read a QUIT for
    // a long while (it may still be sending): the sockets go at once.
    const bool abandon = userCancelled_ || session_.cancelRequested();
    session_.close(abandon ? FtpSession::Close::NoQuit : FtpSession::Close::Quit);
}

ItemOutcome FtpQueueConnection::run(const QueueItem& item,
                                    const std::function<void(std::uint64_t)>& progress) {
    FtpSession& s = session_;
    ProgressTap tap(progress);
    // The queue shows each item's progress itself: no status dialog or bell
    // per file.
    TransferReport report = interactiveReport();
    report.statusDialog = report.bell = false;
    // Each item starts afresh: a cancel or time-out of the one before is over.
    s.setState(SessionState::Cancelled, false);
    userCancelled_ = false;
    char mode = transferMode();
    TransferOutcome out;
    if (item.direction == QueueDirection::Download) {
        std::string localPath = item.localPath;
        bool resume = false, overwrite = false;
        platform::FileStatus st;
        if (asker_ && platform::fileStatus(localPath, st) && st.isRegular) {
            ExistingQuestion q;
            q.item = &item;
            q.target = localPath;
            q.source = {item.size, item.modified};
            q.existing = {st.size, st.modified};
            const std::optional<ExistingAnswer> a = asker_(q);
            if (!a) {
                return {ItemOutcome::Cancelled, "cancelled"};
            }
            switch (decideExisting(a->choice, q.source, q.existing)) {
            case ExistingAction::Skip:
                return {ItemOutcome::Skipped, "there already"};
            case ExistingAction::Rename:
                localPath = numberedName(
                    localPath, [](const std::string& n) { return platform::fileExists(n); });
                break;
            case ExistingAction::Resume:
                resume = true;
                break;
            case ExistingAction::Overwrite:
                overwrite = true;
                break;
            }
        }
        RemoteFileFacts known;
        known.sizeKnown = item.size.has_value();
        known.size = item.size.value_or(0);
        known.timeKnown = item.modified.has_value();
        known.modified = item.modified.value_or(0);
        DownloadPlan plan =
            planDownload(s, item.remotePath, localPath, mode, item.size ? &known : nullptr);
        // The answer about the target stands for the question about a copy
        // that is shorter than the server's.
        if (resume && !plan.shorterCopy.empty()) {
            plan.choice = ResumeChoice::Resume;
        } else if (overwrite || resume) {
            plan.choice = ResumeChoice::Overwrite;
        }
        if (!plan.shorterCopy.empty() && plan.choice == ResumeChoice::Skip) {
            return {ItemOutcome::Skipped, "left as it was"};
        }
        out = runDownload(s, plan, item.remotePath, localPath, mode, report);
    } else {
        std::string remotePath = item.remotePath;
        UploadPlan plan = planUpload(s, item.localPath, remotePath, mode, !asker_);
        if (asker_ && plan.remoteExists) {
            // What SIZE (and MDTM) told before the transfer is what the
            // question shows: no command more per file.
            ExistingQuestion q;
            q.item = &item;
            q.target = remotePath;
            q.source = {plan.localSize, std::nullopt};
            platform::FileStatus st;
            if (platform::fileStatus(item.localPath, st)) {
                q.source.modified = st.modified;
            }
            q.existing = {plan.remoteSize, plan.remoteTime};
            const std::optional<ExistingAnswer> a = asker_(q);
            if (!a) {
                return {ItemOutcome::Cancelled, "cancelled"};
            }
            switch (decideExisting(a->choice, q.source, q.existing)) {
            case ExistingAction::Skip:
                return {ItemOutcome::Skipped, "there already"};
            case ExistingAction::Rename:
                // A name is taken when SIZE finds it; the connection's own
                // failure shows in the STOR that follows.
                remotePath = numberedName(remotePath, [&s](const std::string& n) {
                    std::uint64_t size = 0;
                    return s.ctrlSocket() != -1 && remoteSize(s, n, size);
                });
                break;
            case ExistingAction::Resume:
                plan.shorterRemote = true;
                plan.choice = ResumeChoice::Resume;
                break;
            case ExistingAction::Overwrite:
                break;
            }
        }
        if (plan.shorterRemote && plan.choice == ResumeChoice::Skip) {
            return {ItemOutcome::Skipped, "left as it was"};
        }
        out = runUpload(s, plan, item.localPath, remotePath, mode, report);
    }
    if (out.complete()) {
        return {ItemOutcome::Done, {}};
    }
    return failureOutcome(s, out, userCancelled_);
}

bool FtpQueueConnection::makeRemoteDirectory(const std::string& path, std::string& error) {
    FtpSession& s = session_;
    if (makeRemoteDir(s, path) == 2) {
        return true;
    }
    error = lastReply(s);
    // Refused because it is there already: a directory that can be entered.
    return s.doCommand("CWD %s", path.c_str()) == 2;
}

bool FtpQueueConnection::list(const std::string& path, std::vector<TreeEntry>& entries,
                              std::string& error) {
    // A connection that breaks during a walk is opened again and the
    // directory listed again, after a growing pause, as a queued file is.
    std::int64_t pause = 1000;
    for (int attempt = 0;; ++attempt) {
        bool lost = false;
        if (!isOpen() && !open(error)) {
            lost = true;
        } else if (listOnce(path, entries, error, lost)) {
            return true;
        }
        if (!lost || attempt >= programOptions().retries) {
            return false;
        }
        close();
        logMessagef("%s: %s; listing it again", path.c_str(), error.c_str());
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(pause), &loop, &QEventLoop::quit);
        loop.exec();
        pause *= 2;
    }
}

bool FtpQueueConnection::listOnce(const std::string& path, std::vector<TreeEntry>& entries,
                                  std::string& error, bool& lost) {
    entries.clear();
    FtpSession& s = session_;
    const auto connectionLost = [&s] {
        const int code = s.lastReplyCode();
        return s.ctrlSocket() == -1 || s.cancelRequested() || code == kLostConnectionCode ||
               code == 0;
    };
    s.setState(SessionState::Cancelled, false);
    // Into the directory first: a name with blanks or a leading '-' is safe
    // there, where LIST would take it for a mask or an option.
    if (s.doCommand("CWD %s", path.c_str()) != 2) {
        lost = connectionLost();
        error = lastReply(s);
        if (error.empty()) {
            error = "connection lost";
        }
        return false;
    }
    if (listingFile_.empty()) {
        listingFile_ = platform::createTempFile("orq");
        if (listingFile_.empty()) {
            error = "Cannot make a listing file in " + platform::tempDirectory();
            return false;
        }
    }
    // Into its own file with the status dialog, the bell and the automatic
    // mode off, as the pane's listing is.
    auto fetch = [&](const char* command) {
        TransferRequest r = transferRequest(command, listingFile_, 'A');
        r.report = quietReport();
        return receiveFile(s, r).replyClass;
    };
    int result = fetch(machineListing_ ? "MLSD" : "LIST");
    if (result != 2 && machineListing_ && s.ctrlSocket() != -1 && s.lastReplyCode() >= 500 &&
        s.lastReplyCode() <= 504) {
        machineListing_ = false;
        result = fetch("LIST");
    }
    if (result != 2) {
        lost = connectionLost();
        error = lastReply(s);
        if (error.empty()) {
            error = "The listing of " + path + " did not arrive";
        }
        return false;
    }
    std::ifstream in(listingFile_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ListingEntry> found = listingEntries(s, text, machineListing_, path);
    entries.reserve(found.size());
    for (ListingEntry& e : found) {
        TreeEntry t;
        t.name = std::move(e.name);
        t.kind = e.kind == ListingEntry::Kind::Directory ? TreeEntry::Kind::Directory
                 : e.kind == ListingEntry::Kind::Link    ? TreeEntry::Kind::Link
                                                         : TreeEntry::Kind::File;
        t.size = e.size;
        // A LIST time is local and often without the year: only a machine
        // listing's stands for the file's time.
        if (machineListing_ && !e.modifiedIsLocal) {
            t.modified = e.modified;
        }
        entries.push_back(std::move(t));
    }
    return true;
}

} // namespace orven
