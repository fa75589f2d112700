/*
 * Moves a whole directory tree to or from the server in one blocking call: a walk over the
 * connection fills a transfer queue, the queue is run, and the result goes to the log or a message
 * box and back as an outcome. The entry point picks the connection kind from the current profile
 * and gives the shared template a connection, a way to end it and a factory for more. The order is
 * fixed: connect, settle both roots, walk, transfer, finish, report. Local event loops keep Qt
 * events served while the call waits.
 */
#include "UnattendedTree.h"

#include "FtpQueueConnection.h"

#include "control/FtpSession.h"
#include "platform/core/LocalFiles.h"
#include "profiles/SessionProfile.h"
#include "transfer/QueueRunner.h"
#include "transfer/QueueWorkers.h"
#include "transfer/SftpQueueConnection.h"
#include "ui/OrvenUi.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace orven {

namespace {

// A lone "/" survives because one character is always kept: "a/b//" gives "a/b" and "///" gives
// "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Trailing slashes must be gone already: "/pub/docs" gives "docs", but "/pub/docs/" would give an
// empty name.
std::string lastName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The tree on a connection of either kind; finish ends the connection.
// With workers (a factory of connections) the files go on as many
// connections as the settings allow, each on its own thread; without, on
// this connection.
template <typename Connection>
UnattendedOutcome runTree(Connection& connection, const std::function<void()>& finish,
                          const UnattendedCommand& cmd,
                          const QueueWorkers::ConnectionFactory& workers = {}) {
    const SessionProfile& p = currentProfile();
    std::string error;
    if (!connection.open(error)) {
        messageBox(error + "\nConnect failed to " + p.host);
        return UnattendedOutcome::ConnectFailed;
    }
    std::string remoteRoot = withoutTrailingSlashes(cmd.remotePath);
    // A relative or empty remote path is taken from the server's start directory, which is asked
    // for only after open has succeeded. The second trim removes a slash the join may leave at the
    // end.
    if (remoteRoot.empty() || remoteRoot.front() != '/') {
        remoteRoot = joinTreePath(connection.startDirectory(), remoteRoot);
        remoteRoot = withoutTrailingSlashes(remoteRoot);
    }
    const QueueDirection direction = cmd.send ? QueueDirection::Upload : QueueDirection::Download;
    std::string localRoot = withoutTrailingSlashes(cmd.localPath);
    if (localRoot.empty()) {
        localRoot = lastName(remoteRoot);
    }
    if (cmd.send) {
        logMessagef("sending the tree %s to %s as %s", localRoot.c_str(), p.host.c_str(),
                    remoteRoot.c_str());
    } else {
        logMessagef("receiving the tree %s from %s as %s", remoteRoot.c_str(), p.host.c_str(),
                    localRoot.c_str());
    }

    TransferQueue queue;
    RetryPolicy retry;
    retry.retries = programOptions().retries;
    queue.setRetryPolicy(retry);
    TreeQueued queued;
    // When this returns false neither branch below transfers anything, yet the report is still
    // built from what the walk recorded.
    const bool walked = queueTree(connection, queue, direction, localRoot, remoteRoot, queued);
    for (const std::string& link : queued.links) {
        logMessagef("%s is a link: listed, not followed", link.c_str());
    }

    if (walked && workers) {
        // The walk's connection is done: the server may allow only so many.
        finish();
        QueueWorkers run(queue, workers);
        QEventLoop loop;
        run.finished = [&loop] { loop.quit(); };
        run.start(programOptions().queueConnections);
        // The check is needed because a quit sent before exec has no effect: if the run ended
        // inside start, the loop would wait for a signal that has already passed.
        if (run.running()) {
            loop.exec();
        }
        run.stop();
        logMessagef("%d connections used", run.mostConnections());
    } else {
        QElapsedTimer clock;
        clock.start();
        QueueRunHooks hooks;
        hooks.now = [&clock] { return static_cast<std::int64_t>(clock.elapsed()); };
        // Waits by running an event loop instead of sleeping, so sockets and timers go on working
        // during a pause between tries.
        hooks.wait = [](std::int64_t ms) {
            QEventLoop loop;
            QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
            loop.exec();
        };
        if (walked) {
            runQueue(queue, connection, hooks);
        }
    }
    // On the worker path this is the second call, so finish must bear being repeated.
    finish();

    std::string failures;
    for (const TreeWalk::Failure& f : queued.failures) {
        failures += f.path + ": " + f.reason + "\n";
    }
    for (const QueueItem& item : queue.items()) {
        // Skipped counts as success. Anything else not Done is a failure, even without a reason,
        // and is named by its source side: the local path when sending, the remote one when
        // receiving.
        if (item.state != ItemState::Done && item.state != ItemState::Skipped) {
            const std::string& name = cmd.send ? item.localPath : item.remotePath;
            failures +=
                name + ": " + (item.reason.empty() ? "not transferred" : item.reason) + "\n";
        }
    }
    const std::string summary = queueSummary(queue);
    logMessage(summary);
    if (failures.empty()) {
        return UnattendedOutcome::Transferred;
    }
    messageBox(failures + summary + "\nTransfer failed for " + remoteRoot + " from " + p.host);
    return UnattendedOutcome::TransferFailed;
}

} // namespace

UnattendedOutcome runUnattendedTree(const UnattendedCommand& cmd) {
    if (currentProfile().protocol == SessionProfile::Protocol::Sftp) {
        // The factory captures this copy by value, so later connections do not depend on the
        // global profile staying the same.
        const SessionProfile profile = currentProfile();
        SftpQueueConnection connection(profile, true);
        return runTree(
            connection, [&] { connection.close(); }, cmd,
            [profile] { return std::make_unique<SftpQueueConnection>(profile, true); });
    }
    FtpQueueConnection connection;
    const SessionProfile profile = currentProfile();
    return runTree(
        connection,
        [&] {
            // The test makes a repeated finish harmless: once the session is closed, no second
            // QUIT is tried.
            if (connection.isOpen()) {
                connection.session().close(FtpSession::Close::Quit);
            }
        },
        cmd, [profile] { return std::make_unique<FtpQueueConnection>(profile); });
}

} // namespace orven
