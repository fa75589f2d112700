#include "BrowsingConnection.h"

#include "control/FtpSession.h"
#include "control/Logon.h"
#include "listing/RemoteListing.h"
#include "platform/core/BlockingSocket.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>
#include <QTimer>

namespace orven {

FtpSession& browsingConnection() {
    // Never destroyed: its timer must not outlive the application object's
    // event loop in a static destructor.
    static FtpSession* const connection = new FtpSession;
    return *connection;
}

namespace {

// Pause between looks while a command still runs on the connection.
constexpr int kIdleCheckMs = 20;
// How often an idle connection is looked at for a close by the server.
constexpr int kIdleWatchMs = 250;

struct Watch {
    bool dropped = false;
    SessionProfile profile; // what the dropped connection ran under
    std::string directory;  // and where it was
    // Looks for the control connection readable while idle: the server
    // closed or said something unasked. A look, not a socket notifier: the
    // commands' own waits watch the same socket.
    QTimer reader;
    QTimer keepAlive;
    bool closePending = false;
};

Watch& watch() {
    // Never destroyed, as the connection itself.
    static Watch* const w = new Watch;
    return *w;
}

bool commandRunning(const FtpSession& f) {
    return f.busy() || f.closing() || platform::isBlocking();
}

void stopWatching() {
    Watch& w = watch();
    w.reader.stop();
    w.keepAlive.stop();
}

// Closes the lost connection (no QUIT: nothing can be said on it) and tells
// the window; the remote lists stay as they were, so the next double click
// on one of their directories can reconnect and go there.
void dropConnection() {
    FtpSession& f = browsingConnection();
    Watch& w = watch();
    w.closePending = false;
    if (f.ctrlSocket() == -1) {
        return;
    }
    SessionProfile profile = f.profile();
    std::string directory = remoteLists().directory;
    if (!directory.empty() && directory.front() != '/' &&
        directory.find(']') == std::string::npos) {
        directory.clear(); // not a directory name ("undecipherable")
    }
    stopWatching();
    f.close(FtpSession::Close::NoQuit);
    logMessagef("Connection to %s lost", profile.host.c_str());
    ControlHooks& h = controlHooks();
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
    }
    if (h.connectionClosed) {
        h.connectionClosed(f);
    }
    w.dropped = true;
    w.profile = std::move(profile);
    w.directory = std::move(directory);
    if (h.updateButtons) {
        h.updateButtons();
    }
}

// The command that met the loss runs to its end first.
void dropWhenIdle() {
    FtpSession& f = browsingConnection();
    if (f.ctrlSocket() == -1 || !f.lost()) {
        watch().closePending = false;
        return;
    }
    if (commandRunning(f)) {
        QTimer::singleShot(kIdleCheckMs, qApp, dropWhenIdle);
        return;
    }
    dropConnection();
}

void connectionLost(FtpSession& f) {
    if (&f != &browsingConnection() || watch().closePending || !qApp) {
        return;
    }
    watch().closePending = true;
    QTimer::singleShot(0, qApp, dropWhenIdle);
}

// The control connection readable with no command waiting for a reply: an
// end of file, a reset, or a line the server sent on its own (a 421 before
// it closes).
void lookWhileIdle() {
    Watch& w = watch();
    FtpSession& f = browsingConnection();
    if (f.ctrlSocket() == -1) {
        stopWatching();
        return;
    }
    if (commandRunning(f) || w.closePending || !platform::socketReadable(f.ctrlSocket())) {
        return;
    }
    char byte = 0;
    const long n = platform::recvSocket(f.ctrlSocket(), &byte, 1, platform::RECV_PEEK);
    if (n <= 0) {
        dropConnection();
        return;
    }
    if (f.controlSecured()) {
        // TLS records that carry no line (session tickets) would leave a
        // reply read waiting for nothing: on this connection the keep-alive
        // and the next command notice a loss.
        w.reader.stop();
        return;
    }
    f.getReply();
    if (f.lost()) {
        dropWhenIdle();
    }
}

void sendKeepAlive() {
    FtpSession& f = browsingConnection();
    if (f.ctrlSocket() == -1 || !f.connected() || commandRunning(f)) {
        return;
    }
    f.doCommand("NOOP");
    if (f.lost()) {
        dropWhenIdle();
    }
}

void startWatching() {
    FtpSession& f = browsingConnection();
    Watch& w = watch();
    stopWatching();
    if (f.ctrlSocket() == -1 || !qApp) {
        return;
    }
    w.reader.start();
    const int seconds = f.profile().keepAlive;
    if (seconds > 0) {
        w.keepAlive.setInterval(seconds * 1000);
        w.keepAlive.start();
    }
}

} // namespace

void installBrowsingWatch() {
    controlHooks().connectionLost = connectionLost;
    static bool connected = false; // the timers once, however often hooks are installed
    if (connected) {
        return;
    }
    connected = true;
    Watch& w = watch();
    w.reader.setInterval(kIdleWatchMs);
    QObject::connect(&w.reader, &QTimer::timeout, [] { lookWhileIdle(); });
    QObject::connect(&w.keepAlive, &QTimer::timeout, [] { sendKeepAlive(); });
}

void browsingConnectionChanged(ConnectionEvent event) {
    Watch& w = watch();
    switch (event) {
    case ConnectionEvent::LoggedOn:
        break;
    case ConnectionEvent::Opened:
        w.dropped = false;
        startWatching();
        break;
    case ConnectionEvent::Closed:
        // A close by the user (or a connect to another profile) ends the
        // dropped state; a drop sets it again after this.
        w.dropped = false;
        stopWatching();
        break;
    }
}

bool browsingDropped() {
    return watch().dropped;
}

const std::string& droppedDirectory() {
    return watch().directory;
}

bool reconnectIfDropped() {
    Watch& w = watch();
    FtpSession& f = browsingConnection();
    if (!w.dropped || f.ctrlSocket() != -1) {
        w.dropped = false;
        return true;
    }
    logMessagef("Reconnecting to %s", w.profile.host.c_str());
    const SessionProfile profile = w.profile;
    const std::string directory = w.directory;
    currentProfile() = profile;
    SessionProfile& p = currentProfile();
    f.setState(SessionState::Cancelled, false);
    ui().setBusy(true);
    f.setControlSocket(doLogon(f, p));
    ui().setBusy(false);
    ControlHooks& h = controlHooks();
    if (f.ctrlSocket() == -1) {
        // Still dropped: the next command tries again.
        if (h.updateButtons) {
            h.updateButtons();
        }
        return false;
    }
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Opened, p.host);
    }
    const std::string& target = !directory.empty() ? directory : p.remoteDir;
    if (!target.empty() && h.changeRemoteDir) {
        h.changeRemoteDir(f, target);
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
    return f.ctrlSocket() != -1;
}

} // namespace orven
