#pragma once

// What the control session calls in the layers above it (listings, remote
// commands, the main window). They are set once at start-up by the code
// that implements them; an unset hook does nothing (or reports failure), so
// the session and its tests run without them. The hooks that act on a
// connection are handed it; the window's hooks are called only by the
// window's Connect and Close (connectCommand, closeConnection).

#include <functional>
#include <string>

namespace orven {

class FtpSession;
struct SessionProfile;

enum class ConnectionEvent {
    LoggedOn, // the logon completed
    Opened,   // the connection stays up after the logon (retries are over)
    Closed,   // the connection was closed
};

struct ControlHooks {
    // Notes the server kind from a greeting line; acts only while the host
    // type is automatic (6000).
    std::function<void(FtpSession& connection, const char* line)> checkGreeting;

    // Lists the remote directory into the remote lists (without a connection
    // this empties them).
    std::function<void(FtpSession& connection)> listRemoteDirectory;
    // Empties the listing cache of the connection.
    std::function<void(FtpSession& connection)> clearListingCache;
    // CWD to the directory (with the remote commands' rules).
    std::function<void(FtpSession& connection, const std::string& dir)> changeRemoteDir;

    // After a successful logon: with host type 6019 set typeDetected and
    // deleteAllowed of the remote command flags, otherwise clear typeDetected.
    std::function<void(FtpSession& connection, unsigned hostType)> logonCompleted;
    // After a close: clear mkdir/rmdir/rename/delete permissions, set useCdup.
    std::function<void(FtpSession& connection)> connectionClosed;

    // What happened to the connection; the main window picks its caption
    // and the Connect button's text from it. host: the profile's host.
    std::function<void(ConnectionEvent event, const std::string& host)> connectionChanged;
    // The control connection broke under a command (FtpSession::lost()):
    // called once, while the command still runs; the connection is not
    // closed yet.
    std::function<void(FtpSession& connection)> connectionLost;

    // Main window.
    std::function<void()> updateButtons; // all four lists
    std::function<void()> listLocalDirectory;
    std::function<void()> recreateRemoteFileList;
    std::function<void(unsigned command)> postCommand;

    // The session profile dialog on the working copy; true for OK.
    std::function<bool(SessionProfile& working)> sessionProfileDialog;

    // A profile of another protocol than FTP (SFTP) chosen in the dialog:
    // the window connects it its own way (the Connect or Connect menu
    // command given), and the FTP connection stays closed.
    std::function<void(unsigned commandId)> connectOtherProtocol;
};

ControlHooks& controlHooks();
// Hooks for the calling thread alone (a worker of the transfer queue gets
// none: its logons are not the window's); nullptr takes them away.
void setThreadControlHooks(ControlHooks* hooks);

} // namespace orven
