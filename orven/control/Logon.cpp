/*
 * Takes a session from no connection to a logged-on one, and closes it again on request.
 * connectCommand obtains a profile and passes it to connectWithProfile, which makes it current and
 * calls doLogon until a socket comes back, the retries run out or the user cancels. doLogon
 * connects, reads the greeting, agrees TLS, runs the USER/PASS exchange and finishes with
 * completeLogon. These steps work on a bare socket, because the session gets it as its control
 * socket only after doLogon has returned it. Prompted passwords and accounts are written into the
 * profile, so a retry sends them without asking again.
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

// Outcome of runSequence. The failure text is logged only when ok is false; the default serves the
// steps that set no text of their own.
struct Sequence {
    bool ok = false;
    const char* failure = "logon failure, so quitting";
};

// Lets waiting events run between two logon attempts, so that a Cancel can be noticed before the
// next one. Without an application object it does nothing.
void yieldOnce() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void callCheckGreeting(FtpSession& f, const char* line) {
    if (controlHooks().checkGreeting) {
        controlHooks().checkGreeting(f, line);
    }
}

// Shortens the profile's or firewall's own string, without a message: the cut text is both what is
// sent and what is kept.
void cutField(std::string& s) {
    if (s.size() > kPromptedFieldChars) {
        s.resize(kPromptedFieldChars);
    }
}

// The account, asked for while it is empty; "ACCT" when there is one.
// Returns the class of ACCT, or -1 when nothing was sent.
int accountStep(FtpSession& f, Socket s, SessionProfile& p) {
    helpContext = 85;
    // An empty entry that was confirmed asks again; only a false from askText leaves the loop with
    // the account still empty.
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
        // -1 is no reply class, so a caller that tests for 2 takes it as a failed logon.
        return -1;
    }
    return f.commandOn(s, "ACCT %s", p.account.c_str());
}

// Runs after USER was answered with class 3. For example, PASS answered 332 gives class 3, so ACCT
// is sent, and a 230 to that makes the logon succeed.
bool passwordStep(FtpSession& f, Socket s, SessionProfile& p) {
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
    const int cls = f.commandOn(s, "PASS %s", p.password.c_str());
    if (cls == 3) {
        return accountStep(f, s, p) == 2;
    }
    if (cls == 2) {
        // Some servers accept the password yet ask for an account in the text of the 2yz reply.
        // The search is case-sensitive: only capitals match.
        if (std::strstr(f.replyLine(), "ACCOUNT")) {
            accountStep(f, s, p); // the logon stands whatever the answer
        }
        return true;
    }
    return false;
}

// A 230 to USER completes the logon without a password; a 331 leads on to passwordStep. Other
// classes fail.
bool ordinaryLogon(FtpSession& f, Socket s, SessionProfile& p) {
    const int cls = f.commandOn(s, "USER %s", p.userId.c_str());
    if (cls == 3) {
        return passwordStep(f, s, p);
    }
    return cls == 2;
}

// USER and PASS for the firewall itself (types 0 and 1).
bool firewallLogon(FtpSession& f, Socket s) {
    FirewallSettings& fw = firewallSettings();
    int cls = f.commandOn(s, "USER %s", fw.userId.c_str());
    // A firewall that answers USER with class 2 needs no password. After PASS only class 2 counts,
    // as no account is offered here.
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
        cls = f.commandOn(s, "PASS %s", fw.password.c_str());
    }
    return cls == 2;
}

Sequence runSequence(FtpSession& f, Socket s, SessionProfile& p) {
    Sequence r;
    const char* finalFailed = "Connect to final destination failed, so quitting";
    // No firewall gives -1, which reaches the default branch, as does a type outside 0 to 3: a
    // plain USER and PASS.
    const int type = p.useFirewall ? firewallSettings().type : -1;
    switch (type) {
    case 0:
        if (!firewallLogon(f, s)) {
            r.failure = "Firewall logon failure, so quitting";
            return r;
        }
        if (f.commandOn(s, "SITE %s", p.host.c_str()) == 5) {
            r.failure = finalFailed;
            return r;
        }
        // Set before the user is logged on at the destination; doLogon clears it again if
        // ordinaryLogon fails.
        f.setState(SessionState::Connected, true);
        r.ok = ordinaryLogon(f, s, p);
        return r;
    case 1:
        if (!firewallLogon(f, s)) {
            r.failure = "Firewall logon failure, so quitting";
            return r;
        }
        if (f.commandOn(s, "USER %s@%s", p.userId.c_str(), p.host.c_str()) != 3) {
            r.failure = finalFailed;
            return r;
        }
        r.ok = passwordStep(f, s, p);
        return r;
    case 2: {
        const int cls = f.commandOn(s, "USER %s@%s", p.userId.c_str(), p.host.c_str());
        if (cls == 2) {
            // doLogon keeps the greeting from the hook when a firewall is used, since it is the
            // firewall's. This reply line is passed on in its place.
            callCheckGreeting(f, f.replyLine());
            r.ok = true;
        } else if (cls == 3) {
            r.ok = passwordStep(f, s, p);
        } else {
            r.failure = finalFailed;
        }
        return r;
    }
    case 3: {
        const int cls = f.commandOn(s, "OPEN %s", p.host.c_str());
        if (cls != 2 && cls != 3) {
            r.failure = finalFailed;
            return r;
        }
        callCheckGreeting(f, f.replyLine());
        f.setState(SessionState::Connected, true);
        r.ok = ordinaryLogon(f, s, p);
        return r;
    }
    default:
        r.ok = ordinaryLogon(f, s, p);
        return r;
    }
}

void completeLogon(FtpSession& f, Socket s, SessionProfile& p) {
    if (!p.initCommand.empty()) {
        // Sent as a "%s" argument so that a percent sign in the profile's text is not read as a
        // format. The reply is not checked: a refusal does not undo the logon.
        f.commandOn(s, "%s", p.initCommand.c_str());
    }
    f.setState(SessionState::Connected, true);
    // The extended passive choices look at what the server offers; a
    // profile with plain PASV keeps the logon's exchange as it always was.
    if (p.passiveCommand != SessionProfile::PassiveCommand::Pasv) {
        // The socket is named because the session's own control socket is not set until doLogon
        // has returned.
        f.readFeatures(s);
    }
    if (controlHooks().logonCompleted) {
        controlHooks().logonCompleted(f, p.hostType);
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
        // "C:/data" becomes "/data". A bare "C:" becomes empty, and the working directory then
        // stays as it is.
        dir.erase(0, 2);
    }
    if (!dir.empty()) {
        platform::changeDirectory(dir);
    }
    if (controlHooks().listLocalDirectory) {
        controlHooks().listLocalDirectory();
    }
}

// PBSZ 0 and PROT as the profile asks. With TLS required, data connections
// the server will not protect end the session.
bool agreeDataProtection(FtpSession& f, Socket s, const SessionProfile& p, bool required) {
    // Cleared first, so that each refusal below leaves data connections marked as unprotected.
    f.tls().setDataProtected(false);
    if (f.commandOn(s, "PBSZ 0") != 2) {
        logMessage("the server refused PBSZ: data connections stay unencrypted");
        return !required || p.clearData;
    }
    if (f.commandOn(s, "%s", p.clearData ? "PROT C" : "PROT P") == 2) {
        f.tls().setDataProtected(!p.clearData);
        return true;
    }
    if (p.clearData) {
        return true;
    }
    logMessage("the server refused PROT P: data connections stay unencrypted");
    return !required;
}

} // namespace

// False means the caller must close the socket. True does not mean the connection is encrypted: it
// is also returned for no encryption, and for optional TLS that the server declined.
bool startSessionTls(FtpSession& f, Socket s, const SessionProfile& p, const std::string& host,
                     unsigned port) {
    using E = SessionProfile::Encryption;
    switch (p.encryption) {
    case E::None:
        return true;
    case E::Implicit:
        // The handshake was already done in doLogon, before the greeting, so only the data
        // connections are left to agree.
        return agreeDataProtection(f, s, p, true);
    case E::RequireExplicit:
    case E::ExplicitIfAvailable:
        break;
    }
    const bool required = p.encryption == E::RequireExplicit;
    if (f.commandOn(s, "AUTH TLS") != 2) {
        // A lost connection (421) ends even an optional attempt, as there is nothing left to go on
        // with in plain text.
        if (required || f.lastReplyCode() == kLostConnectionCode) {
            logMessage("TLS is required but the server refused AUTH TLS, so quitting");
            return false;
        }
        logMessage("the server does not take AUTH TLS: the session goes on unencrypted");
        return true;
    }
    // After the server's yes there is no way back to plain text.
    if (!f.tls().secureControl(s, host, port)) {
        return false;
    }
    return agreeDataProtection(f, s, p, required);
}

// Returns the logged-on socket, or -1 after closing whatever it opened. Up to the TLS step
// busyCount is raised, so an early return there must lower it as well as close the socket.
Socket doLogon(FtpSession& f, SessionProfile& p) {
    if (f.connected()) {
        logMessage("Already connected!");
        return -1;
    }
    f.setProfile(&p);
    f.raiseBusy();
    f.tls().reset();
    std::string target = p.host;
    if (p.useFirewall) {
        readFirewallSettings();
        // Keeps the port within 0 to 65535: 65557 would become 21. It is stored in the profile
        // because connect and both TLS steps read it from there.
        p.port = firewallSettings().port & 0xFFFF;
        target = firewallSettings().host;
    }
    Socket s = f.connect(target, static_cast<std::uint16_t>(p.port), "tcp");
    if (s == -1) {
        logMessagef("Connection to %s failed", target.c_str());
        f.lowerBusy();
        return -1;
    }
    if (!f.noteLocalAddress(s)) {
        logSocketError("getsockname", platform::LastSocketError());
        f.lowerBusy();
        f.setState(SessionState::Connected, false);
        f.closeSocket(s);
        return -1;
    }
    logMessagef("[%u] from %s port %u", static_cast<unsigned>(s), f.localAddress().text().c_str(),
                unsigned(f.localAddress().port));
    // With implicit TLS the greeting itself arrives encrypted, so the handshake must come before
    // the first read.
    if (p.encryption == SessionProfile::Encryption::Implicit &&
        !f.tls().secureControl(s, target, static_cast<unsigned>(p.port))) {
        f.lowerBusy();
        f.closeSocket(s);
        return -1;
    }

    f.setReadingGreeting(true);
    int cls;
    // A 120 is followed by another reply, so reading goes on until, say, 220. A cancel can end the
    // loop with class 1, which the test for class 2 below turns into a failure.
    while ((cls = f.getReply(s)) == 1 && !f.cancelRequested()) {
        if (!p.useFirewall) {
            callCheckGreeting(f, f.replyLine());
        }
    }
    f.setReadingGreeting(false);
    if (cls == 4) {
        logMessage("connection failed");
        f.lowerBusy();
        f.closeSocket(s);
        return -1;
    }
    if (cls != 2) {
        logMessagef("unk open msg \"%s\" %u", f.replyLine(),
                    static_cast<unsigned>(f.lastReplyCode()));
        f.lowerBusy();
        f.closeSocket(s);
        return -1;
    }
    if (!p.useFirewall) {
        callCheckGreeting(f, f.replyLine());
    }
    // Urgent data then arrives in line with the ordinary replies. A failure is only logged and the
    // logon goes on.
    if (!platform::setSocketOption(s, platform::SOCKOPT_SOL_SOCKET, platform::SOCKOPT_SO_OOBINLINE,
                                   1)) {
        logSocketError("setsockopt", platform::LastSocketError());
    }
    f.lowerBusy();
    // A refused TLS that the profile requires ends here: no USER goes out.
    if (!startSessionTls(f, s, p, target, static_cast<unsigned>(p.port))) {
        f.closeSocket(s);
        return -1;
    }

    const Sequence r = runSequence(f, s, p);
    if (!r.ok) {
        logMessage(r.failure);
        f.closeSocket(s);
        // Firewall types 0 and 3 set Connected before their USER, so it has to be taken back here.
        f.setState(SessionState::Connected, false);
        return -1;
    }
    completeLogon(f, s, p);
    return s;
}

// Works as a switch: with a control connection open it closes that one and does nothing more.
void connectCommand(FtpSession& f, unsigned commandId) {
    ControlHooks& h = controlHooks();
    if (f.ctrlSocket() != -1) {
        closeCommand(f);
        return;
    }
    if (h.clearListingCache) {
        h.clearListingCache(f);
    }
    // The dialog edits a copy, so declining it leaves the current profile unchanged.
    SessionProfile working = currentProfile();
    if (h.sessionProfileDialog && h.sessionProfileDialog(working)) {
        connectWithProfile(f, working, commandId);
        return;
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
    ui().setBusy(false);
    if (h.postCommand) {
        h.postCommand(kCmdAfterConnect);
    }
}

void connectWithProfile(FtpSession& f, const SessionProfile& working, unsigned commandId) {
    ControlHooks& h = controlHooks();
    if (f.ctrlSocket() != -1) {
        closeCommand(f);
    }
    if (h.clearListingCache) {
        h.clearListingCache(f);
    }
    {
        // A Cancel left over from an earlier operation would otherwise stop the retries after the
        // first attempt.
        f.setState(SessionState::Cancelled, false);
        currentProfile() = working;
        // doLogon stores a pointer to this profile in the session, so it must be the program's
        // lasting one and not the caller's working copy.
        SessionProfile& p = currentProfile();
        if (!p.localDir.empty()) {
            changeLocalDir(p);
        }
        if (h.recreateRemoteFileList) {
            h.recreateRemoteFileList();
        }
        if (p.protocol != SessionProfile::Protocol::Ftp && h.connectOtherProtocol) {
            h.connectOtherProtocol(commandId);
            if (h.updateButtons) {
                h.updateButtons();
            }
            ui().setBusy(false);
            if (h.postCommand) {
                h.postCommand(kCmdAfterConnect);
            }
            return;
        }
        f.setControlSocket(doLogon(f, p));
        while (f.ctrlSocket() == -1) {
            // The count is of further attempts: with retries at 2, doLogon runs at most three
            // times.
            if (p.retries <= 0 || f.cancelRequested()) {
                break;
            }
            --p.retries;
            yieldOnce();
            // Checked again because yieldOnce may just have handled the user's Cancel.
            if (f.cancelRequested()) {
                break;
            }
            f.setControlSocket(doLogon(f, p));
        }
        if (f.ctrlSocket() != -1) {
            if (h.connectionChanged) {
                h.connectionChanged(ConnectionEvent::Opened, p.host);
            }
            if (!p.remoteDir.empty() && h.changeRemoteDir) {
                h.changeRemoteDir(f, p.remoteDir);
            }
            // Other command ids connect without listing the remote directory here.
            if (commandId == kCmdConnect && h.listRemoteDirectory) {
                h.listRemoteDirectory(f);
            }
        }
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
    ui().setBusy(false);
    if (h.postCommand) {
        h.postCommand(kCmdAfterConnect);
    }
}

// The connection is closed first, so the buttons and hooks that follow find the session already
// without one.
void closeCommand(FtpSession& f) {
    closeConnection(f);
    ControlHooks& h = controlHooks();
    if (h.updateButtons) {
        h.updateButtons();
    }
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
    }
    if (h.clearListingCache) {
        h.clearListingCache(f);
    }
}

} // namespace orven
