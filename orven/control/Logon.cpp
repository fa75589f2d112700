/*
 * Turns a connect command into a logged-on control connection, and a close command back into none.
 * connectCommand stores the dialog's profile as the current one, then calls doLogon until a socket
 * comes back, the retries run out or a cancel is seen. doLogon connects, reads the greeting, sets
 * up TLS, runs the exchange the firewall type calls for and completes the logon. The session
 * learns of the socket only when doLogon has returned, so the steps in between pass it along as a
 * parameter.
 */
#include "Logon.h"

#include "ControlHooks.h"
#include "TlsLayer.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstring>

namespace orven {

namespace {

constexpr std::size_t kPromptedFieldChars = kProfileFieldWidth - 1;

// failure counts only while ok is false. Its default text covers the logon to the host itself; the
// firewall steps before that put their own text in.
struct Sequence {
    bool ok = false;
    const char* failure = "logon failure, so quitting";
};

// Lets waiting user interface events run between two attempts, so that a cancel can arrive.
// Without an application object it does nothing.
void yieldOnce() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void callCheckGreeting(const char* line) {
    if (controlHooks().checkGreeting) {
        controlHooks().checkGreeting(line);
    }
}

void cutField(std::string& s) {
    if (s.size() > kPromptedFieldChars) {
        s.resize(kPromptedFieldChars);
    }
}

// The account, asked for while it is empty; "ACCT" when there is one.
// Returns the class of ACCT, or -1 when nothing was sent.
int accountStep(Socket s, SessionProfile& p) {
    helpContext = 85;
    // An empty answer asks again; only text or a dismissed prompt ends the loop.
    while (p.account.empty()) {
        helpContext = 85;
        if (!askText(&p.account, "Need an account:")) {
            break;
        }
    }
    cutField(p.account);
    helpContext = 0;
    inputText.clear();
    if (p.account.empty()) {
        return -1;
    }
    return doCommand(s, "ACCT %s", p.account.c_str());
}

// True when the logon stands. A PASS answered 230 is class 2 and enough; 332 is class 3 and needs
// an ACCT of class 2; 530 is class 5 and fails. A typed password stays in the profile, so a retry
// sends it without asking.
bool passwordStep(Socket s, SessionProfile& p) {
    while (p.password.empty()) {
        helpContext = 80;
        if (!askPassword(&p.password, "Need a password:")) {
            break;
        }
    }
    cutField(p.password);
    helpContext = 0;
    inputText.clear();
    if (p.password.empty()) {
        return false; // an empty password is never sent
    }
    const int cls = doCommand(s, "PASS %s", p.password.c_str());
    if (cls == 3) {
        return accountStep(s, p) == 2;
    }
    if (cls == 2) {
        // The match is case-sensitive and sees only the last reply line.
        if (std::strstr(session().replyLine(), "ACCOUNT")) {
            accountStep(s, p); // the logon stands whatever the answer
        }
        return true;
    }
    return false;
}

// A 230 to USER is class 2 and completes the logon without a password; 331 is class 3 and leads to
// PASS. Other classes fail, as does 0 for a command not sent.
bool ordinaryLogon(Socket s, SessionProfile& p) {
    const int cls = doCommand(s, "USER %s", p.userId.c_str());
    if (cls == 3) {
        return passwordStep(s, p);
    }
    return cls == 2;
}

// USER and PASS for the firewall itself (types 0 and 1).
bool firewallLogon(Socket s) {
    FirewallSettings& fw = firewallSettings();
    int cls = doCommand(s, "USER %s", fw.userId.c_str());
    if (cls == 3) {
        while (fw.password.empty()) {
            helpContext = 82;
            if (!askPassword(&fw.password, "Need a password for the firewall:")) {
                break;
            }
        }
        cutField(fw.password);
        helpContext = 0;
        inputText.clear();
        cls = doCommand(s, "PASS %s", fw.password.c_str());
    }
    // The class of PASS has replaced that of USER if one was sent, so this test serves both ways
    // in.
    return cls == 2;
}

Sequence runSequence(Socket s, SessionProfile& p) {
    FtpSession& f = session();
    Sequence r;
    const char* finalFailed = "Connect to final destination failed, so quitting";
    // -1 matches no case, so a profile without a firewall gets the ordinary logon, as does a type
    // outside 0 to 3.
    const int type = p.useFirewall ? firewallSettings().type : -1;
    switch (type) {
    case 0:
        if (!firewallLogon(s)) {
            r.failure = "Firewall logon failure, so quitting";
            return r;
        }
        if (doCommand(s, "SITE %s", p.host.c_str()) == 5) {
            r.failure = finalFailed;
            return r;
        }
        // Set before the host's own USER; if that logon fails, doLogon clears the flag again.
        f.setState(SessionState::Connected, true);
        r.ok = ordinaryLogon(s, p);
        return r;
    case 1:
        if (!firewallLogon(s)) {
            r.failure = "Firewall logon failure, so quitting";
            return r;
        }
        // User "ann" and host "hostx" give "USER ann@hostx". Only class 3 goes on here, whereas
        // type 2 also takes class 2 as a finished logon.
        if (doCommand(s, "USER %s@%s", p.userId.c_str(), p.host.c_str()) != 3) {
            r.failure = finalFailed;
            return r;
        }
        r.ok = passwordStep(s, p);
        return r;
    case 2: {
        const int cls = doCommand(s, "USER %s@%s", p.userId.c_str(), p.host.c_str());
        if (cls == 2) {
            callCheckGreeting(f.replyLine());
            r.ok = true;
        } else if (cls == 3) {
            r.ok = passwordStep(s, p);
        } else {
            r.failure = finalFailed;
        }
        return r;
    }
    case 3: {
        const int cls = doCommand(s, "OPEN %s", p.host.c_str());
        if (cls != 2 && cls != 3) {
            r.failure = finalFailed;
            return r;
        }
        // doLogon keeps the firewall's own greeting from this hook, so the reply to OPEN is the
        // one it gets.
        callCheckGreeting(f.replyLine());
        f.setState(SessionState::Connected, true);
        r.ok = ordinaryLogon(s, p);
        return r;
    }
    default:
        r.ok = ordinaryLogon(s, p);
        return r;
    }
}

// The session does not hold this socket yet, so s is passed on explicitly and the hooks called
// here cannot rely on ctrlSocket(). The reply to the initial command is ignored.
void completeLogon(Socket s, SessionProfile& p) {
    if (!p.initCommand.empty()) {
        doCommand(s, "%s", p.initCommand.c_str());
    }
    session().setState(SessionState::Connected, true);
    // The extended passive choices look at what the server offers; a
    // profile with plain PASV keeps the logon's exchange as it always was.
    if (p.passiveCommand != SessionProfile::PassiveCommand::Pasv) {
        session().readFeatures(s);
    }
    if (controlHooks().logonCompleted) {
        controlHooks().logonCompleted(p.hostType);
    }
    if (controlHooks().connectionChanged) {
        controlHooks().connectionChanged(ConnectionEvent::LoggedOn, p.host);
    }
    if (sessionOptions().bell) {
        ui().beep();
    }
}

// The profile's local directory ("origdir": where the program started).
void changeLocalDir(const SessionProfile& p) {
    std::string dir = platform::equalsNoCase(p.localDir, "origdir") ? startupDir() : p.localDir;
    // A drive letter names nothing on this system; the path after it does.
    if (dir.size() >= 2 && dir[1] == ':') {
        dir.erase(0, 2);
    }
    // "d:/work" has become "/work" by now. A bare "d:" is empty and leaves the current directory
    // alone.
    if (!dir.empty()) {
        platform::changeDirectory(dir);
    }
    if (controlHooks().listLocalDirectory) {
        controlHooks().listLocalDirectory();
    }
}

} // namespace

// Returns the open socket or -1. Failures after the connect close the socket here, so the caller
// has nothing to release.
Socket doLogon(SessionProfile& p) {
    FtpSession& f = session();
    if (f.connected()) {
        logMessage("Already connected!");
        return -1;
    }
    raiseBusy();
    resetTlsSession();
    std::string target = p.host;
    if (p.useFirewall) {
        readFirewallSettings();
        // Only the low 16 bits count: 65557 becomes 21. The profile's port is overwritten because
        // the connect and both TLS calls read it, while p.host stays the final destination.
        p.port = firewallSettings().port & 0xFFFF;
        target = firewallSettings().host;
    }
    Socket s = connectHost(target, static_cast<std::uint16_t>(p.port), "tcp");
    if (s == -1) {
        logMessagef("Connection to %s failed", target.c_str());
        lowerBusy();
        return -1;
    }
    if (!f.noteLocalAddress(s)) {
        // The error is read before the socket is closed, since closing could replace it.
        logSocketError("getsockname", platform::LastSocketError());
        lowerBusy();
        f.setState(SessionState::Connected, false);
        closeSocket(s);
        return -1;
    }
    logMessagef("[%u] from %s port %u", static_cast<unsigned>(s), f.localAddress().text().c_str(),
                unsigned(f.localAddress().port));
    // Implicit TLS has to be up before the first read, because the server sends even its greeting
    // encrypted.
    if (p.encryption == SessionProfile::Encryption::Implicit &&
        !secureControlConnection(s, target, static_cast<unsigned>(p.port))) {
        lowerBusy();
        closeSocket(s);
        return -1;
    }

    f.setReadingGreeting(true);
    int cls;
    // A 120 greeting is class 1 and announces another reply, so reading goes on. After a cancel
    // cls is still 1 and ends in the "unk open msg" branch.
    while ((cls = getReply(s)) == 1 && !f.cancelRequested()) {
        if (!p.useFirewall) {
            callCheckGreeting(f.replyLine());
        }
    }
    f.setReadingGreeting(false);
    if (cls == 4) {
        logMessage("connection failed");
        lowerBusy();
        closeSocket(s);
        return -1;
    }
    if (cls != 2) {
        logMessagef("unk open msg \"%s\" %u", f.replyLine(),
                    static_cast<unsigned>(f.lastReplyCode()));
        lowerBusy();
        closeSocket(s);
        return -1;
    }
    if (!p.useFirewall) {
        callCheckGreeting(f.replyLine());
    }
    if (!platform::setSocketOption(s, platform::SOCKOPT_SOL_SOCKET, platform::SOCKOPT_SO_OOBINLINE,
                                   1)) {
        logSocketError("setsockopt", platform::LastSocketError());
    }
    // Balances the raise at the start; the failure returns above lower the count themselves, those
    // below must not.
    lowerBusy();
    // A refused TLS that the profile requires ends here: no USER goes out.
    if (!startSessionTls(s, p, target, static_cast<unsigned>(p.port))) {
        closeSocket(s);
        return -1;
    }

    const Sequence r = runSequence(s, p);
    if (!r.ok) {
        logMessage(r.failure);
        closeSocket(s);
        // Firewall types 0 and 3 may have set the flag before the host's logon failed.
        f.setState(SessionState::Connected, false);
        return -1;
    }
    completeLogon(s, p);
    return s;
}

// Acts as a toggle: with a control connection open it closes that one and returns.
void connectCommand(unsigned commandId) {
    FtpSession& f = session();
    ControlHooks& h = controlHooks();
    if (f.ctrlSocket() != -1) {
        closeCommand();
        return;
    }
    if (h.clearListingCache) {
        h.clearListingCache();
    }
    // The dialog edits a copy, so dismissing it leaves the current profile unchanged.
    SessionProfile working = currentProfile();
    const bool ok = h.sessionProfileDialog && h.sessionProfileDialog(working);
    if (ok) {
        // A cancel left from earlier would otherwise stop the retries at once.
        f.setState(SessionState::Cancelled, false);
        currentProfile() = working;
        SessionProfile& p = currentProfile();
        if (!p.localDir.empty()) {
            changeLocalDir(p);
        }
        if (h.recreateRemoteFileList) {
            h.recreateRemoteFileList();
        }
        f.setControlSocket(doLogon(p));
        // With retries at 2, doLogon runs at most three times. The count goes down in the current
        // profile itself. Cancel is tested again after yieldOnce, which may have delivered it.
        while (f.ctrlSocket() == -1) {
            if (p.retries <= 0 || f.cancelRequested()) {
                break;
            }
            --p.retries;
            yieldOnce();
            if (f.cancelRequested()) {
                break;
            }
            f.setControlSocket(doLogon(p));
        }
        if (f.ctrlSocket() != -1) {
            if (h.connectionChanged) {
                h.connectionChanged(ConnectionEvent::Opened, p.host);
            }
            if (!p.remoteDir.empty() && h.changeRemoteDir) {
                h.changeRemoteDir(p.remoteDir);
            }
            if (commandId == kCmdConnect && h.listRemoteDirectory) {
                h.listRemoteDirectory();
            }
        }
    }
    // Reached after a dismissed dialog or a failed logon too, but not after the close at the top.
    if (h.updateButtons) {
        h.updateButtons();
    }
    ui().setBusy(false);
    if (h.postCommand) {
        h.postCommand(kCmdAfterConnect);
    }
}

void closeCommand() {
    closeConnection();
    ControlHooks& h = controlHooks();
    // Updated after the close, so the buttons reflect the state it left.
    if (h.updateButtons) {
        h.updateButtons();
    }
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
    }
    if (h.clearListingCache) {
        h.clearListingCache();
    }
}

} // namespace orven
