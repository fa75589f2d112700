/*
 * Serves the transfer queue with one SFTP connection, opened from a saved profile. The queue opens
 * it, reads remote folders as tree entries, makes directories and runs items one by one; each call
 * ends in work done by connection_ or by sftpDownload and sftpUpload. Failures come back as text
 * or as an ItemOutcome, whose kind tells a cancel, a lost connection and a lasting error apart. An
 * unattended connection is also registered with the running SFTP connections, so that
 * stopRunningSftp reaches it.
 */
#include "SftpQueueConnection.h"

#include "ResumeTransfers.h"
#include "SftpTransfers.h"
#include "SftpUnattended.h"

#include "ui/OrvenUi.h"

namespace orven {

// Takes the most telling reason first: an unknown host key with its type and fingerprint, then the
// message of the log-on itself, and last a general refusal naming the user. What the prompts left
// unanswered is added to that last text after a colon, and to no other.
std::string sftpLogonFailure(const SessionProfile& p, const platform::ssh::Outcome& o,
                             const std::string& unanswered) {
    if (o.hostKey == platform::ssh::HostKeyProblem::Unknown) {
        return "The host key of " + p.host + " is not known: " + o.key.keyType + " " +
               o.key.fingerprint +
               ".\nNothing is asked in an unattended run; connect once in the window to "
               "accept it.";
    }
    if (!o.message.empty()) {
        return o.message;
    }
    return "The host " + p.host + " did not accept the log-in as " + sftpTarget(p).User() +
           (unanswered.empty() ? "" : ": " + unanswered) + ".";
}

// Registered from construction to destruction, so a stop also reaches a log-on that is still under
// way.
SftpQueueConnection::SftpQueueConnection(SessionProfile profile, bool unattended)
    : profile_(std::move(profile)), unattended_(unattended) {
    connection_.setTimeout(profile_.timeout);
    if (unattended_) {
        addRunningSftp(&connection_);
    }
}

SftpQueueConnection::~SftpQueueConnection() {
    if (unattended_) {
        removeRunningSftp(&connection_);
    }
}

bool SftpQueueConnection::open(std::string& error) {
    if (connection_.isOpen()) {
        return true;
    }
    unknownHostKey_ = false;
    const platform::ssh::Target target = sftpTarget(profile_);
    platform::ssh::Outcome o;
    std::string unanswered;
    if (unattended_) {
        UnattendedPrompts prompts(profile_.password);
        o = connection_.open(target, prompts);
        // prompts ends with this block, so its text is copied out for the failure message below.
        unanswered = prompts.unanswered();
    } else {
        // The password the window's own log-in used, saved or typed.
        WindowPrompts prompts(profile_.password);
        o = connection_.open(target, prompts);
    }
    if (o.Ok()) {
        connection_.logConnected(profile_.host);
        return true;
    }
    unknownHostKey_ = o.hostKey == platform::ssh::HostKeyProblem::Unknown;
    error = sftpLogonFailure(profile_, o, unanswered);
    return false;
}

// Turns one queue item into one transfer. The outcome is judged in a fixed order: a file that
// finished counts as Done even if a cancel came in late, and the cancel is looked at before the
// state of the connection, as a cancelled item would otherwise be reported as ConnectionLost.
ItemOutcome SftpQueueConnection::run(const QueueItem& item,
                                     const std::function<void(std::uint64_t)>& progress) {
    cancelled_ = false;
    const bool resume = resumePolicy() == ResumePolicy::Resume;
    auto tap = [&](std::uint64_t done, std::uint64_t) {
        if (progress) {
            progress(done);
        }
    };
    // The walk's listing gave the size and time: not asked again.
    SftpKnownFile known;
    // Without a listed size known is not passed on, and the download asks the server. A listed
    // size without a time gives modified 0, which means unknown and leaves the local file's time
    // alone.
    if (item.size) {
        known.size = *item.size;
        known.modified = item.modified.value_or(0);
    }
    const SftpFileOutcome r =
        item.direction == QueueDirection::Download
            ? sftpDownload(connection_, item.remotePath, item.localPath, resume, tap,
                           item.size ? &known : nullptr)
            : sftpUpload(connection_, item.localPath, item.remotePath, resume, tap);
    if (r.ok) {
        return {ItemOutcome::Done, {}};
    }
    if (cancelled_) {
        // The cancel ended the connection with the item; the next one opens it again.
        cancelled_ = false;
        return {ItemOutcome::Cancelled, "cancelled"};
    }
    if (!connection_.isOpen()) {
        return {ItemOutcome::ConnectionLost, r.error};
    }
    return {ItemOutcome::Permanent, r.error};
}

// Succeeds when the directory is there afterwards, whether made now or before. The second look at
// there.kind repeats the test made inside the run; a file of that name still fails with the
// connection's error.
bool SftpQueueConnection::makeRemoteDirectory(const std::string& path, std::string& error) {
    bool made = false;
    RemoteEntry there;
    connection_.run([&](SftpSession& s) {
        made = s.makeDirectory(path);
        // Refused because it is there already: a directory is what was asked.
        return made || (s.status(path, there, true) && there.kind == RemoteKind::Directory);
    });
    if (made || there.kind == RemoteKind::Directory) {
        return true;
    }
    error = connection_.error();
    return false;
}

bool SftpQueueConnection::list(const std::string& path, std::vector<TreeEntry>& entries,
                               std::string& error) {
    // Emptied before the request, so a failed listing leaves no entries of an earlier folder.
    entries.clear();
    std::vector<RemoteEntry> found;
    if (!connection_.run([&](SftpSession& s) { return s.list(path, found); })) {
        error = connection_.error();
        return false;
    }
    entries.reserve(found.size());
    for (RemoteEntry& e : found) {
        TreeEntry t;
        t.name = std::move(e.name);
        switch (e.kind) {
        case RemoteKind::Directory:
            t.kind = TreeEntry::Kind::Directory;
            break;
        case RemoteKind::Link:
            t.kind = TreeEntry::Kind::Link;
            break;
        case RemoteKind::File:
            t.kind = TreeEntry::Kind::File;
            break;
        // The continue belongs to the for loop, not to the switch, so such an entry never reaches
        // the push_back.
        case RemoteKind::Other:
            continue; // devices, sockets, pipes: nothing to transfer
        }
        // Links and directories go without a size.
        if (t.kind == TreeEntry::Kind::File) {
            t.size = e.size;
        }
        if (e.modified != 0) {
            t.modified = e.modified;
        }
        entries.push_back(std::move(t));
    }
    return true;
}

} // namespace orven
