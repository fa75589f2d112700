/*
 * Works the window's remote pane and file transfers over one SFTP connection, kept with the pane's
 * folder in a single static Browsing. Folder commands hand a lambda to runOp, which runs it on the
 * connection, logs a failure and clears up after a connection that has gone. Listings go through
 * listInto into the shared remote lists that the view draws. A selection goes file by file through
 * getOne or putOne, whose false return ends the loop. sftpConnect has to succeed first; sftpClose
 * during a running operation only cancels it, and the command that was waiting completes the close
 * through noteLost.
 */
#include "SftpBrowsing.h"

#include "MainWindow.h"
#include "sftp/SftpConnection.h"

#include "control/ControlHooks.h"
#include "control/Logon.h"
#include "listing/HostTypes.h"
#include "listing/RemoteListing.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "resources/ShellMenus.h"
#include "transfer/LocalName.h"
#include "transfer/SftpRemoteConnection.h"
#include "transfer/SftpTransfers.h"
#include "transfer/TransferView.h"
#include "ui/OrvenUi.h"

#include <QTimer>

#include <atomic>
#include <memory>
#include <set>
#include <unordered_map>

namespace orven {

namespace {

// directory is the folder as the server named it, from home() or realPath; sftpClose empties it
// together with the connection.
struct Browsing {
    std::unique_ptr<SftpConnection> connection;
    std::string directory;
};

Browsing& browsing() {
    static Browsing b;
    return b;
}

// A name that starts with "/" is a full path and replaces dir, so "/pub" with "/etc" gives "/etc".
// An empty dir counts as the root.
std::string joined(const std::string& dir, const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return sftpPathIn(dir.empty() ? "/" : dir, name);
}

// Works on the text alone: "/pub/a" gives "/pub", while "/pub" (slash at 0), "/" and a text
// without a slash give "/", so going up stops at the root.
std::string parentOf(const std::string& dir) {
    const std::size_t slash = dir.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

bool doUpdate() {
    return sessionOptions().doUpdate != 0;
}

// The window after the connection went away under an operation (or a
// Close cancelled it).
void noteLost() {
    // A failed operation on a connection that is still open, such as a refused delete, leaves it
    // alone. A busy one is left too, because sftpClose would only cancel it again instead of
    // closing.
    Browsing& b = browsing();
    if (b.connection && !b.connection->isOpen() && !b.connection->busy()) {
        sftpClose();
    }
}

// Runs op on the window's connection; a failure is logged with its reason.
bool runOp(const std::function<bool(SftpSession&)>& op) {
    SftpConnection* c = sftpBrowsing();
    if (!c) {
        logMessage("NOT CONNECTED!!");
        return false;
    }
    // The busy state is counted by the window's UI, so this call needs its matching false on every
    // way out of the operation.
    ui().setBusy(true);
    const bool ok = c->run(op);
    ui().setBusy(false);
    if (!ok) {
        // The error text has to be read before noteLost, which may close the connection and
        // destroy the object c points to.
        logMessage(c->error());
        noteLost();
    }
    return ok;
}

// The entries into the remote pane, folders first with ".." in front.
void showEntries(const std::string& dir, const std::vector<RemoteEntry>& found) {
    std::vector<ListingEntry> entries;
    entries.reserve(found.size());
    for (const RemoteEntry& e : found) {
        entries.push_back(listingEntryOf(e));
    }
    ListingParseOptions options{programOptions().longDir != 0, sessionOptions().vlink != 0};
    ParsedListing parsed = machineListingToLists(std::move(entries), options);
    RemoteLists& l = remoteLists();
    l.directory = dir;
    l.directories.clear();
    l.directoryDetails.clear();
    // ".." goes into directories and directoryDetails alike, because the two lists are read by the
    // same index; an entry in only one of them would shift every folder after it.
    l.directories.push_back("..");
    ListingEntry up;
    up.name = "..";
    up.kind = ListingEntry::Kind::Directory;
    l.directoryDetails.push_back(up);
    // Relies on the parser returning names and details of equal length and in the same order.
    for (std::size_t i = 0; i < parsed.directories.size(); ++i) {
        l.directories.push_back(std::move(parsed.directories[i]));
        l.directoryDetails.push_back(std::move(parsed.directoryDetails[i]));
    }
    l.files = std::move(parsed.files);
    l.fileDetails = std::move(parsed.fileDetails);
    l.longestFileIndex = parsed.longestFileIndex;
    listingView().showRemoteLists();
}

// Lists path (made absolute by the server) and shows it; the pane's folder
// changes only when the listing came.
bool listInto(const std::string& path) {
    std::vector<RemoteEntry> found;
    std::string real;
    if (!runOp([&](SftpSession& s) {
            // An empty result means the path could not be resolved; the && then skips the listing
            // and the whole operation counts as failed.
            real = s.realPath(path);
            return !real.empty() && s.list(real, found);
        })) {
        return false;
    }
    // Reached only after a complete listing, so a folder that cannot be read leaves both the pane
    // and the stored folder as they were.
    browsing().directory = real;
    showEntries(real, found);
    return true;
}

// The byte count of a running transfer in the window, a few times a second,
// in the transfer status dialog (with its Cancel) while HASH is on.
class ByteCounter {
public:
    ByteCounter(bool sending, const std::string& text, std::uint64_t expected)
        : sending_(sending), dialog_(sessionOptions().hash != 0) {
        // The option is read once, at construction, so the destructor closes the dialog exactly
        // when this object opened it, even if the option changes during the transfer.
        if (dialog_) {
            transferView().openTransferStatus(text, expected);
        }
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { transferView().showByteCount(sending_, bytes_.load()); });
        timer_.start();
    }
    ~ByteCounter() {
        transferView().showByteCount(sending_, -1);
        if (dialog_) {
            transferView().closeTransferStatus();
        }
    }
    void set(std::uint64_t n) { bytes_ = static_cast<std::int64_t>(n); }

private:
    bool sending_;
    bool dialog_;
    std::atomic<std::int64_t> bytes_{0};
    // Declared last and therefore destroyed first, which ends the connection whose lambda uses
    // this object's other members.
    QTimer timer_;
};

// What to do with a shorter copy left by a broken transfer: asked.
bool resumeAsked(bool upload, const std::string& local, const std::string& remote,
                 std::uint64_t have, std::uint64_t whole, bool& skip) {
    skip = false;
    // Asks only for a real partial copy: 400 of 1000 bytes asks, while 0, 1000 of 1000 or 1200 of
    // 1000 does not. A whole of 0, as for a file of unknown size, never asks either. False with
    // skip unset means the file is transferred from the start.
    if (have == 0 || have >= whole) {
        return false;
    }
    const ResumeChoice c = transferView().askResume({upload, local, remote, have, whole});
    skip = c == ResumeChoice::Skip;
    return c == ResumeChoice::Resume;
}

// One file down into the local folder; false when the selection is to stop.
bool getOne(const RemoteEntry& facts, unsigned number, unsigned count,
            std::set<std::string>& madeNow) {
    // The connection is looked up again for each file, since it may have been closed between two
    // files of the selection.
    SftpConnection* c = sftpBrowsing();
    if (!c) {
        return false;
    }
    const std::string& name = facts.name;
    std::string localName = makeLocalName(name);
    if (sessionOptions().prompt) {
        helpContext = 630;
        if (!askText(&localName, "Enter local file name for %s:", name.c_str())) {
            logMessage("cancelled");
            // Cancelling the name prompt gives up this file only; true lets the selection go on.
            return true;
        }
    }
    // Two remote files can end up with one local name, through the conversion or the prompt. The
    // second gets a numbered name that is neither on disk nor already used in this selection, so
    // it does not overwrite the first.
    if (madeNow.count(localName)) {
        const std::string other = numberedName(localName, [&](const std::string& n) {
            return platform::fileExists(n) || madeNow.count(n) != 0;
        });
        logMessagef("%s was received earlier in this selection; %s goes to %s", localName.c_str(),
                    name.c_str(), other.c_str());
        localName = other;
    }
    platform::FileStatus part;
    // An unfinished download is looked for under the local name plus ".part"; its size is what the
    // resume question compares with the listed size.
    const bool hasPart = platform::fileStatus(localName + ".part", part) && part.isRegular;
    bool skip = false;
    const bool resume =
        hasPart && resumeAsked(false, localName + ".part", name, part.size, facts.size, skip);
    if (skip) {
        logMessagef("%s skipped: %s.part is kept", name.c_str(), localName.c_str());
        return true;
    }
    if (!hasPart && platform::fileExists(localName) && !madeNow.count(localName)) {
        const std::string text = localName + " already exists.\nReplace it with " + name + "?";
        const int answer = messageBox(text, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO) {
            logMessagef("%s skipped: %s exists", name.c_str(), localName.c_str());
            return true;
        }
        // No skips this file and goes on, but Cancel, or any answer other than Yes, ends the whole
        // selection.
        if (answer != IDYES) {
            logMessage("cancelled");
            return false;
        }
    }
    // Noted before the transfer starts, so the name counts as taken even when this download fails
    // and a later file cannot be directed at the same name.
    madeNow.insert(localName);
    logMessagef("receiving %s as %s (%u of %u)", name.c_str(), localName.c_str(), number, count);
    // Passed to the download below only when the entry is known to be a file; otherwise a null
    // pointer goes in its place.
    SftpKnownFile known{facts.size, facts.modified};
    ByteCounter counter(false, "Receiving " + name, facts.size);
    ui().setBusy(true);
    const SftpFileOutcome r = sftpDownload(
        *c, joined(browsing().directory, name), localName, resume,
        [&](std::uint64_t done, std::uint64_t) { counter.set(done); },
        facts.kind == RemoteKind::File ? &known : nullptr);
    ui().setBusy(false);
    if (!r.ok) {
        logMessage(r.error);
        noteLost();
        // One failed file does not end the selection. It ends only when noteLost has closed the
        // connection, because then the remaining files would fail as well.
        return sftpBrowsing() != nullptr;
    }
    transferView().addLocalFile(localName);
    return true;
}

bool putOne(const std::string& localPath, unsigned number, unsigned count) {
    SftpConnection* c = sftpBrowsing();
    if (!c) {
        return false;
    }
    // The remote name is the last part of the local path: "/home/a/b.txt" is sent as "b.txt", and
    // a path without a slash is used whole.
    const std::size_t cut = localPath.find_last_of('/');
    std::string remoteName = cut == std::string::npos ? localPath : localPath.substr(cut + 1);
    if (sessionOptions().prompt) {
        helpContext = 640;
        if (!askText(&remoteName, "Enter remote file name for %s:", localPath.c_str())) {
            logMessage("cancelled");
            return true;
        }
    }
    const std::string remotePath = joined(browsing().directory, remoteName);
    platform::FileStatus local;
    RemoteEntry there;
    bool resume = false;
    // Looks for a shorter copy on the server, and only for a regular local file. c->run is used
    // instead of runOp because a failed status is the normal case for a new file and should not be
    // logged as an error.
    if (platform::fileStatus(localPath, local) && local.isRegular &&
        c->run([&](SftpSession& s) { return s.status(remotePath, there, true); }) &&
        there.kind == RemoteKind::File) {
        bool skip = false;
        // For an upload the roles are reversed: the server's size is what is already there and the
        // local size is the whole.
        resume = resumeAsked(true, localPath, remoteName, there.size, local.size, skip);
        if (skip) {
            logMessagef("%s skipped: %s is kept on the server", localPath.c_str(),
                        remoteName.c_str());
            return true;
        }
    }
    logMessagef("sending %s as %s (%u of %u)", localPath.c_str(), remoteName.c_str(), number,
                count);
    ByteCounter counter(true, "Sending " + localPath, local.size);
    ui().setBusy(true);
    const SftpFileOutcome r =
        sftpUpload(*c, localPath, remotePath, resume,
                   [&](std::uint64_t done, std::uint64_t) { counter.set(done); });
    ui().setBusy(false);
    if (!r.ok) {
        logMessage(r.error);
        noteLost();
        return sftpBrowsing() != nullptr;
    }
    return true;
}

std::string entryNameOf(const std::string& entry) {
    // An entry is the name, padding blanks, then a tab, a bar and details. "a.txt   \t| 12" is cut
    // at the tab to "a.txt   " and trimmed to "a.txt"; without the separator find returns npos and
    // the whole entry is taken.
    std::string name = entry.substr(0, entry.find("\t| "));
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

// The pane's files by name, for the entries of a selection: the whole name
// (trailing blanks too, which an entry's padding hides) and what the
// listing said of it.
class PaneFiles {
public:
    PaneFiles() {
        for (const ListingEntry& d : remoteLists().fileDetails) {
            byName_.emplace(d.name, &d);
        }
    }

    RemoteEntry facts(const std::string& entry) const {
        std::string head = entry.substr(0, entry.find("\t| "));
        const ListingEntry* d = nullptr;
        // Tries the longest form first and drops one blank at a time. For a file named "a " shown
        // as "a   ", the third try matches "a " with its blank kept; trimming everything at once
        // would ask for "a". The search stops at the first character that is not a blank.
        for (;;) {
            if (const auto it = byName_.find(head); it != byName_.end()) {
                d = it->second;
                break;
            }
            if (head.empty() || head.back() != ' ') {
                break;
            }
            head.pop_back();
        }
        RemoteEntry e;
        // An entry not found among the listed files still gets its trimmed name, but no kind, size
        // or date.
        e.name = d ? d->name : entryNameOf(entry);
        // Without a size from the listing the transfer asks for it first.
        if (d && d->kind == ListingEntry::Kind::File && d->size) {
            e.kind = RemoteKind::File;
            e.size = *d->size;
            e.modified = d->modified.value_or(0);
        }
        return e;
    }

private:
    // Points into remoteLists().fileDetails and owns nothing, so it holds only until those lists
    // are replaced.
    std::unordered_map<std::string, const ListingEntry*> byName_;
};

} // namespace

SftpConnection* sftpBrowsing() {
    // Also after the server went away: the next command finds that out,
    // says so and closes the window's side.
    return browsing().connection.get();
}

const std::string& sftpDirectory() {
    return browsing().directory;
}

void sftpConnect(unsigned commandId) {
    Browsing& b = browsing();
    const SessionProfile& p = currentProfile();
    b.connection = std::make_unique<SftpConnection>();
    b.connection->setTimeout(p.timeout);
    logMessagef("SFTP: connecting to %s port %d", p.host.c_str(), p.port);
    ui().setBusy(true);
    WindowPrompts prompts(p.password);
    const platform::ssh::Outcome o = b.connection->open(sftpTarget(p), prompts);
    ui().setBusy(false);
    if (!o.Ok()) {
        // sftpBrowsing() reports a connection by the pointer alone, so a failed attempt has to be
        // removed here or the window would count as connected.
        b.connection.reset();
        // Only a real failure gets a box; the other unsuccessful results are logged as a cancel.
        if (o.result == platform::ssh::Result::Failed) {
            logMessage(o.message);
            messageBox(o.message, MB_OK | MB_ICONSTOP);
        } else {
            logMessage("cancelled");
        }
        return;
    }
    b.connection->logConnected(p.host);
    b.directory = b.connection->home();
    RemoteCommandFlags& flags = remoteCommandFlags();
    // No detection takes place for SFTP: the commands are simply marked as allowed. sftpClose
    // resets the flags so that they do not carry over to the next connection.
    flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = flags.deleteAllowed = 1;
    flags.typeDetected = 1;
    ControlHooks& h = controlHooks();
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Opened, p.host);
    }
    // The caption is set here because the window's handler for LoggedOn takes its text from the
    // FTP connection; only Opened is sent above. The Closed event puts the plain caption back.
    if (MainWindow* w = mainWindow()) {
        w->setCaption(std::string(res::kCaption) + " " + p.host + " (SFTP, " +
                      b.connection->keyType() + ")");
    }
    listingView().showRemoteCommandFlags(flags);
    if (!p.remoteDir.empty()) {
        std::vector<RemoteEntry> unused;
        std::string real;
        // Resolves the profile's folder against the home folder without listing it. If that fails,
        // the reason is logged and the pane stays at home.
        if (runOp([&](SftpSession& s) {
                real = s.realPath(joined(b.directory, p.remoteDir));
                return !real.empty();
            })) {
            b.directory = real;
        }
    }
    // The plain connect command also lists the folder; the menu's variant leaves the pane
    // unlisted. The connection is checked again because runOp above may have closed it.
    if (commandId == kCmdConnect && sftpBrowsing()) {
        sftpList();
    }
}

void sftpClose() {
    Browsing& b = browsing();
    if (!b.connection) {
        return;
    }
    if (b.connection->busy()) {
        // Close or Exit while an operation waits: it ends at once, and the
        // command that started it closes the connection on its way out.
        b.connection->cancel();
        return;
    }
    // The connection is removed before the view and the hooks are called, so that they already
    // find sftpBrowsing() returning nullptr.
    b.connection->close();
    b.connection.reset();
    b.directory.clear();
    remoteCommandFlags().reset();
    RemoteLists& l = remoteLists();
    l = RemoteLists();
    listingView().showRemoteLists();
    logMessage("SFTP: connection closed");
    ControlHooks& h = controlHooks();
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
}

bool sftpList() {
    // With no folder known yet, "." lets the server name its current one, which listInto then
    // stores as a full path.
    return listInto(browsing().directory.empty() ? "." : browsing().directory);
}

bool sftpChangeDir(const std::string& dir) {
    const std::string& here = browsing().directory;
    return listInto(dir == ".." ? parentOf(here) : joined(here, dir));
}

bool sftpIsDirectory(const std::string& path) {
    SftpConnection* c = sftpBrowsing();
    RemoteEntry e;
    const std::string full = joined(browsing().directory, path);
    // Goes through c->run, so a path that cannot be read simply answers false, without a log line
    // and without closing the window's side.
    return c && c->run([&](SftpSession& s) { return s.status(full, e, true); }) &&
           e.kind == RemoteKind::Directory;
}

bool sftpMakeDir(const std::string& name) {
    const std::string path = joined(browsing().directory, name);
    // With the update option on, the result includes the new listing: false can also mean that the
    // folder was made but the pane could not be refreshed.
    return runOp([&](SftpSession& s) { return s.makeDirectory(path); }) &&
           (!doUpdate() || sftpList());
}

bool sftpRemoveDir(const std::string& name) {
    const std::string path = joined(browsing().directory, name);
    return runOp([&](SftpSession& s) { return s.removeDirectory(path); }) &&
           (!doUpdate() || sftpList());
}

bool sftpRename(const std::string& from, const std::string& to) {
    const std::string& dir = browsing().directory;
    return runOp([&](SftpSession& s) { return s.rename(joined(dir, from), joined(dir, to)); }) &&
           (!doUpdate() || sftpList());
}

bool sftpDelete(const std::string& name) {
    const std::string path = joined(browsing().directory, name);
    // Unlike making, removing or renaming, this does not list the folder again, so the pane still
    // shows the name until the next listing.
    return runOp([&](SftpSession& s) { return s.remove(path); });
}

bool sftpFetch(const std::string& name, const std::string& localPath) {
    SftpConnection* c = sftpBrowsing();
    if (!c) {
        return false;
    }
    ui().setBusy(true);
    // Always starts from the beginning, with no resume question and no byte counter.
    const SftpFileOutcome r =
        sftpDownload(*c, joined(browsing().directory, name), localPath, false);
    ui().setBusy(false);
    if (!r.ok) {
        logMessage(r.error);
        noteLost();
    }
    return r.ok;
}

void sftpReceiveSelected() {
    std::vector<std::string> entries = transferView().selectedFiles(true);
    if (entries.empty()) {
        helpContext = 640;
        std::string answer;
        if (askText(&answer, "Enter remote file name:")) {
            std::set<std::string> madeNow;
            RemoteEntry e;
            // A typed name has no listing facts, so no resume question can be asked from a known
            // size.
            e.name = answer;
            getOne(e, 1, 1, madeNow);
        }
        transferView().listLocalDirectory();
        return;
    }
    const unsigned n = static_cast<unsigned>(entries.size());
    // Shared by all files of this selection and dropped with it; a later selection asks about
    // replacing existing files again.
    std::set<std::string> madeNow;
    const PaneFiles files;
    for (unsigned i = 0; i < n; ++i) {
        if (!getOne(files.facts(entries[i]), i + 1, n, madeNow)) {
            break;
        }
        transferView().yield();
    }
    // The local pane is listed once, also after a selection that ended early, since some files may
    // have arrived.
    transferView().listLocalDirectory();
}

void sftpSendSelected() {
    const std::vector<std::string> entries = transferView().selectedFiles(false);
    if (entries.empty()) {
        helpContext = 630;
        std::string answer;
        if (askText(&answer, "Enter local file name:")) {
            putOne(answer, 1, 1);
        }
    } else {
        const unsigned n = static_cast<unsigned>(entries.size());
        for (unsigned i = 0; i < n; ++i) {
            if (!putOne(entryNameOf(entries[i]), i + 1, n)) {
                break;
            }
            transferView().yield();
        }
    }
    // One listing after the last file, not one per file, and only if the connection survived the
    // sending.
    if (doUpdate() && sftpBrowsing()) {
        sftpList();
    }
}

void sftpSendDropped(const std::vector<std::string>& paths) {
    // A drop can arrive from the events that run while another operation waits; starting a second
    // one on the same connection is refused here.
    if (SftpConnection* c = sftpBrowsing(); c && c->busy()) {
        logMessage("Busy!! File(s) ignored.");
        return;
    }
    const unsigned n = static_cast<unsigned>(paths.size());
    for (unsigned i = 0; i < n; ++i) {
        if (!putOne(paths[i], i + 1, n)) {
            break;
        }
    }
    if (doUpdate() && sftpBrowsing()) {
        sftpList();
    }
}

void installSftpBrowsing() {
    controlHooks().connectOtherProtocol = [](unsigned commandId) { sftpConnect(commandId); };
}

} // namespace orven
