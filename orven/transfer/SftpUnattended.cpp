/*
 * Carries out one unattended SFTP command from log-on to the final message, and keeps the set of
 * SFTP connections a stop must reach. The command's host part is looked up as a saved profile or
 * else taken as the host name, and the command's own user and port override what was saved.
 * runSftpCommand then opens the connection, transfers one file while a timer feeds the transfer
 * view, and reports failures in the log and in a box. Queue connections on other threads share the
 * same set, so each access holds its mutex.
 */
#include "SftpUnattended.h"

#include "LocalName.h"
#include "SftpQueueConnection.h"
#include "SftpTransfers.h"
#include "TransferView.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QTimer>

#include <atomic>
#include <mutex>
#include <set>

namespace orven {

namespace {
// The queue's connections run on threads of their own.
std::mutex g_runningMutex;
// The pointers are not owned. A connection must be taken out before it is destroyed, or a stop
// would call into a dead object.
std::set<SftpConnection*> g_running;
} // namespace

void addRunningSftp(SftpConnection* connection) {
    std::lock_guard lock(g_runningMutex);
    g_running.insert(connection);
}

void removeRunningSftp(SftpConnection* connection) {
    std::lock_guard lock(g_runningMutex);
    g_running.erase(connection);
}

// Holds the lock while cancelling, so that no connection can be removed and destroyed in between.
// std::mutex is not recursive, so cancel must not lead back into these functions on the same
// thread.
void stopRunningSftp() {
    std::lock_guard lock(g_runningMutex);
    for (SftpConnection* c : g_running) {
        c->cancel();
    }
}

// A section counts as a profile when its HOST is not empty; PROTOCOL is then compared without
// regard to case, so "sftp" matches as well.
bool namesSftpProfile(const std::string& hostPart) {
    const platform::ProfileFile& ini = settingsFile();
    return !ini.readString(hostPart, "HOST", "", kProfileFieldWidth).empty() &&
           platform::equalsNoCase(ini.readString(hostPart, "PROTOCOL", "", kProfileFieldWidth),
                                  "SFTP");
}

// Built in layers, the later ones winning: the defaults, the saved profile if there is one, then
// what the command names. Part of the work is a side effect: a profile's local folder is changed
// to here, before the transfer opens a local file.
SessionProfile sftpProfileFor(const UnattendedCommand& cmd) {
    SessionProfile p;
    p.protocol = SessionProfile::Protocol::Sftp;
    p.port = kSftpPort;
    const platform::ProfileFile& ini = settingsFile();
    if (!ini.readString(cmd.hostPart, "HOST", "", kProfileFieldWidth).empty()) {
        p.name = cmd.hostPart;
        readProfile(p);
        // Set again because readProfile fills p and may have put in another protocol.
        p.protocol = SessionProfile::Protocol::Sftp;
        if (!p.localDir.empty() && p.localDir != "origdir" &&
            !platform::changeDirectory(p.localDir)) {
            logMessagef("can't change to %s", p.localDir.c_str());
        }
    } else {
        p.host = cmd.hostPart;
    }
    if (!cmd.user.empty()) {
        // Compared before userId is overwritten below; afterwards the two would be equal and the
        // password would stay.
        if (cmd.user != p.userId) {
            p.password.clear(); // a saved password is only for its own user
        }
        p.userId = cmd.user;
    }
    // 0 means the command named no port, and the profile's or the default one stays.
    if (cmd.port != 0) {
        p.port = static_cast<int>(cmd.port);
    }
    return p;
}

UnattendedOutcome runSftpCommand(const UnattendedCommand& cmd) {
    const SessionProfile p = sftpProfileFor(cmd);
    const auto slash = cmd.remotePath.find_last_of('/');
    // The part after the last slash, so "pub/a.txt" gives "a.txt"; it names the local file when
    // the command gives no local path.
    const std::string remoteName =
        slash == std::string::npos ? cmd.remotePath : cmd.remotePath.substr(slash + 1);
    const std::string localName =
        !cmd.localPath.empty() ? cmd.localPath : makeLocalName(remoteName);
    if (cmd.send) {
        logMessagef("sending %s to %s as %s", cmd.localPath.c_str(), p.host.c_str(),
                    cmd.remotePath.c_str());
    } else {
        logMessagef("receiving %s from %s as %s", cmd.remotePath.c_str(), p.host.c_str(),
                    localName.c_str());
    }

    SftpConnection c;
    c.setTimeout(p.timeout);
    addRunningSftp(&c);
    // Declared after c and so destroyed before it: on each return the connection leaves the set
    // while it still exists.
    struct Running {
        SftpConnection* c;
        ~Running() { removeRunningSftp(c); }
    } running{&c};
    UnattendedPrompts prompts(p.password);
    const platform::ssh::Outcome o = c.open(sftpTarget(p), prompts);
    if (!o.Ok()) {
        const std::string why = sftpLogonFailure(p, o, prompts.unanswered());
        logMessage(why);
        messageBox(why + "\nConnect failed to " + p.host);
        return UnattendedOutcome::ConnectFailed;
    }
    c.logConnected(p.host);

    // Worked out only after the log-on, because a relative path needs the log-in folder.
    const std::string remotePath = sftpPathIn(c.home(), cmd.remotePath);
    // The transfer view (the terminal's progress meter) follows the bytes a
    // few times a second; the transfer itself runs on the connection's thread.
    std::atomic<std::uint64_t> done{0};
    transferView().openTransferStatus(
        cmd.send ? "Sending " + cmd.localPath : "Receiving " + cmd.remotePath, 0);
    QTimer meter;
    meter.setInterval(200);
    // Runs from this thread's event loop, so the view is touched from this thread alone.
    QObject::connect(&meter, &QTimer::timeout, [&] {
        transferView().showByteCount(cmd.send, static_cast<std::int64_t>(done.load()));
    });
    meter.start();
    // Called on the connection's thread, so it does no more than store the count in the atomic for
    // the timer to read.
    const SftpProgress progress = [&](std::uint64_t n, std::uint64_t) { done = n; };
    const SftpFileOutcome r = cmd.send
                                  ? sftpUpload(c, cmd.localPath, remotePath, cmd.resume, progress)
                                  : sftpDownload(c, remotePath, localName, cmd.resume, progress);
    meter.stop();
    // Up to 200 ms of progress may have come in since the last tick, so the final count is shown
    // once more before the view closes.
    transferView().showByteCount(cmd.send, static_cast<std::int64_t>(done.load()));
    transferView().closeTransferStatus();
    c.close();
    if (r.ok) {
        return UnattendedOutcome::Transferred;
    }
    std::string text = r.error + "\nTransfer failed for " + cmd.remotePath + " from " + p.host;
    if (!r.partialPath.empty()) {
        text += "\nWhat arrived is kept in " + r.partialPath;
    }
    logMessage(r.error);
    messageBox(text);
    return UnattendedOutcome::TransferFailed;
}

} // namespace orven
