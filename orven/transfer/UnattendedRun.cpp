#include "UnattendedRun.h"

#include "LocalName.h"
#include "ResumeTransfers.h"
#include "SftpUnattended.h"
#include "Transfers.h"
#include "UnattendedCommand.h"

#include "control/Logon.h"
#include "control/TlsLayer.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <unistd.h>

namespace orven {

namespace {

void applyForcedValues() {
    SessionProfile& p = currentProfile();
    p.port = kDefaultPort;
    p.encryption = SessionProfile::Encryption::None;
    p.clearData = false;
    p.useFirewall = false;
    p.userId.clear();
    p.password.clear();
    p.account.clear();
    p.initCommand.clear();
    firewallSettings().userId.clear();
    firewallSettings().password.clear();
    programOptions().verbose = 0;
    sessionOptions().stou = 0;
    sessionOptions().recu = 0;
    sessionOptions().hash = 1;
}

// The last reply line read from the server, when there was one.
std::string lastReplyText(const FtpSession& s) {
    return s.lastReplyCode() != 0 || s.replyLine()[0] ? std::string(s.replyLine()) : std::string();
}

UnattendedOutcome g_outcome = UnattendedOutcome::Transferred;
UnattendedTreeRunner g_treeRunner = nullptr;

// Passes everything on to the interface in use and keeps the last line that
// tells why a connection could not be made ("can't connect to h - why").
class ConnectReasonTap : public OrvenUi {
public:
    // inner_ is bound before the body calls setUi(this). In the other order ui() would return this
    // object, and a forwarded call would call itself without end.
    ConnectReasonTap() : inner_(ui()) { setUi(this); }
    // Puts the earlier interface back before this object is gone. Nested taps therefore have to
    // end in the reverse order of their making.
    ~ConnectReasonTap() override { setUi(&inner_); }
    ConnectReasonTap(const ConnectReasonTap&) = delete;
    ConnectReasonTap& operator=(const ConnectReasonTap&) = delete;

    void logLine(std::string_view line) override {
        if (line.rfind("can't ", 0) == 0) {
            reason_ = std::string(line);
        } else if (line.rfind("TLS handshake on the ", 0) == 0) {
            handshake_ = std::string(line);
        }
        inner_.logLine(line);
    }
    // "TLS handshake on the control connection failed: why", or "".
    const std::string& handshake() const { return handshake_; }
    bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                std::string& answer) override {
        return inner_.prompt(kind, text, helpContext, answer);
    }
    int messageBox(std::string_view text, unsigned flags) override {
        return inner_.messageBox(text, flags);
    }
    void beep() override { inner_.beep(); }
    void setBusy(bool busy) override { inner_.setBusy(busy); }

    // "Connection refused" from "can't connect to h - connection refused".
    std::string reason() const {
        // The last " - " counts, so one further left does not cut the text short. Without any, the
        // whole line is the reason; when no line was kept, the result is empty.
        const std::size_t dash = reason_.rfind(" - ");
        std::string why = dash == std::string::npos ? reason_ : reason_.substr(dash + 3);
        if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') {
            why[0] = static_cast<char>(why[0] - 'a' + 'A');
        }
        return why;
    }

private:
    OrvenUi& inner_;
    std::string reason_;
    std::string handshake_;
};

// Returns 0, the failure result of runCommandLine(), so that one return statement records the
// outcome and ends the run.
int failed(UnattendedOutcome outcome) {
    g_outcome = outcome;
    return 0;
}

} // namespace

namespace {
bool g_directoriesToWindow = false;
} // namespace

void setDirectoriesToWindow(bool on) {
    g_directoriesToWindow = on;
}

UnattendedFiles& unattendedFiles() {
    static UnattendedFiles files;
    return files;
}

UnattendedOutcome lastUnattendedOutcome() {
    return g_outcome;
}

void setUnattendedTreeRunner(UnattendedTreeRunner runner) {
    g_treeRunner = runner;
}

int runCommandLine(FtpSession& s, const std::string& given) {
    g_outcome = UnattendedOutcome::Transferred;
    applyForcedValues();
    std::string line = given;
    if (asksForCommandLine(line)) {
        helpContext = 145;
        std::string answer;
        if (!askText(&answer, "Enter command line:")) {
            return failed(UnattendedOutcome::BadCommandLine);
        }
        line = answer;
    }

    UnattendedCommand cmd = parseUnattendedCommand(line);
    if (const UnattendedFiles& files = unattendedFiles(); cmd.error == UnattendedCommand::None) {
        if (!files.upload.empty()) {
            cmd.send = true;
            cmd.localPath = files.upload;
            if (cmd.remotePath.empty() || cmd.remotePath.back() == '/') {
                const auto slash = files.upload.find_last_of('/');
                cmd.remotePath +=
                    slash == std::string::npos ? files.upload : files.upload.substr(slash + 1);
            }
        } else if (!files.output.empty() && !cmd.send) {
            cmd.localPath = files.output;
        }
    }
    setTransferMode(cmd.mode);
    if (cmd.error == UnattendedCommand::NoLocalName) {
        messageBox(std::string("Can't send file with no name\n") + kCommandLineSyntax);
        return failed(UnattendedOutcome::BadCommandLine);
    }
    if (cmd.error == UnattendedCommand::Syntax) {
        messageBox(kCommandLineSyntax);
        return failed(UnattendedOutcome::BadCommandLine);
    }
    if (cmd.error == UnattendedCommand::UnbracketedAddress) {
        messageBox(std::string(kUnbracketedAddressText) + "\n" + kCommandLineSyntax);
        return failed(UnattendedOutcome::BadCommandLine);
    }

    if (cmd.protocol == SessionProfile::Protocol::Sftp || namesSftpProfile(cmd.hostPart)) {
        UnattendedOutcome outcome = UnattendedOutcome::BadCommandLine;
        if (!cmd.recursive) {
            outcome = runSftpCommand(cmd);
        } else if (g_treeRunner) {
            currentProfile() = sftpProfileFor(cmd);
            resumePolicy() = cmd.resume ? ResumePolicy::Resume : ResumePolicy::Overwrite;
            outcome = g_treeRunner(cmd);
        } else {
            messageBox(kCommandLineSyntax);
        }
        return outcome == UnattendedOutcome::Transferred ? 1 : failed(outcome);
    }

    SessionProfile& p = currentProfile();
    const platform::ProfileFile& ini = settingsFile();
    std::string storedPassword;
    const std::string section = cmd.hostPart;
    const std::string sectionHost = ini.readString(section, "HOST", "", kProfileFieldWidth);
    if (!sectionHost.empty()) {
        p.host = sectionHost;
        p.userId = ini.readString(section, "UID", "", kProfileFieldWidth);
        storedPassword = ini.readString(section, "PWD", "", 4096);
        p.account = ini.readString(section, "ACT", "", kProfileFieldWidth);
        if (ini.readInt(section, "FIREWALL", 0) != 0) {
            p.useFirewall = true;
        }
        p.port = static_cast<std::int16_t>(ini.readInt(section, "PORT", kDefaultPort));
        std::string localDir = ini.readString(section, "LOCDIR", "", kProfileDirWidth);
        // A drive letter names nothing here; the path after it does.
        if (localDir.size() >= 2 && localDir[1] == ':') {
            localDir.erase(0, 2);
        }
        if (!localDir.empty() && !platform::changeDirectory(localDir)) {
            logMessagef("can't change to %s", localDir.c_str());
        }
        p.initCommand = ini.readString(section, "INITCMD", "", 120);
        p.encryption = encryptionFromNumber(ini.readInt(section, "TLS", 0));
        p.clearData =
            platform::equalsNoCase(ini.readString(section, "TLSDATA", "", kProfileFieldWidth), "C");
    } else {
        p.host = cmd.hostPart;
        p.useFirewall = readOrvenFirewallFlag() != 0;
        // A host no profile describes gets what works behind NAT and
        // firewalls: automatic passive, with PORT as the last resort.
        p.passiveMode = true;
        p.passiveCommand = SessionProfile::PassiveCommand::Automatic;
    }
    if (cmd.encryption != SessionProfile::Encryption::None) {
        p.encryption = cmd.encryption;
        if (cmd.encryption == SessionProfile::Encryption::Implicit && sectionHost.empty()) {
            p.port = kImplicitTlsPort;
        }
    }
    if (cmd.port != 0) {
        p.port = static_cast<int>(cmd.port);
    }

    if (cmd.hasUser) {
        // The URL's user and password stand before a profile's; neither is
        // logged or shown.
        p.userId = cmd.user;
        p.password = cmd.password;
        storedPassword.clear();
    }
    if (p.userId.empty()) {
        p.userId = "anonymous";
    } else if (!storedPassword.empty()) {
        p.password = unscramblePassword(section, p.userId, storedPassword);
    }
    if (p.userId == "anonymous" && !(cmd.hasUser && !cmd.password.empty())) {
        // Nobody is there to be asked for an address on a first run.
        p.password = programOptions().mailAddr.empty() ? std::string(kDefaultAnonymousPassword)
                                                       : programOptions().mailAddr;
    }

    if (cmd.recursive) {
        resumePolicy() = cmd.resume ? ResumePolicy::Resume : ResumePolicy::Overwrite;
        if (!g_treeRunner) {
            messageBox(kCommandLineSyntax);
            return failed(UnattendedOutcome::BadCommandLine);
        }
        const UnattendedOutcome outcome = g_treeRunner(cmd);
        return outcome == UnattendedOutcome::Transferred ? 1 : failed(outcome);
    }

    auto slash = cmd.remotePath.find_last_of("\\/");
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

    s.clearReply();
    ConnectReasonTap tap;
    // Nobody is asked about a certificate: one that is not trusted already
    // ends the run, and the box names its fingerprint.
    CertificateQuestionPause noQuestions;
    s.setControlSocket(doLogon(s, p));
    if (s.ctrlSocket() == -1) {
        // Without a reply from the server the box says why there was none.
        const std::string refusal = s.tls().lastRefusal();
        std::string reply = refusal.empty() ? lastReplyText(s) : refusal;
        // Each on its own line: the reply, why TLS failed, the verdict.
        if (!reply.empty() && reply.back() != '\n') {
            reply += '\n';
        }
        if (refusal.empty() && !tap.handshake().empty()) {
            reply += tap.handshake() + '\n';
        }
        const std::string why = tap.reason();
        messageBox(reply + "Connect failed to " + p.host +
                   (reply.empty() && !why.empty() ? ": " + why : std::string()));
        return failed(UnattendedOutcome::ConnectFailed);
    }
    // Nobody answers a question: a copy that an earlier run left is taken up
    // with -resume and replaced without it.
    resumePolicy() = cmd.resume ? ResumePolicy::Resume : ResumePolicy::Overwrite;
    char mode = transferMode();
    // Local file errors are told in boxes too: nobody watches the log.
    TransferReport report = interactiveReport();
    report.localErrorBoxes = true;
    report.dataTimeout = true;
    TransferOutcome t;
    if (cmd.send) {
        const UploadPlan plan = planUpload(s, cmd.localPath, cmd.remotePath, mode);
        t = runUpload(s, plan, cmd.localPath, cmd.remotePath, mode, report);
    } else {
        const DownloadPlan plan = planDownload(s, cmd.remotePath, localName, mode);
        t = runDownload(s, plan, cmd.remotePath, localName, mode, report);
    }
    if (!t.complete() && !cmd.send && g_directoriesToWindow && t.localError.empty() &&
        s.lastReplyCode() == 550 && s.connected() &&
        s.doCommand("CWD %s", cmd.remotePath.c_str()) == 2) {
        s.close(FtpSession::Close::NoQuit);
        return failed(UnattendedOutcome::NamesDirectory);
    }
    s.close(FtpSession::Close::NoQuit);
    if (t.complete()) {
        return 1;
    }
    // A local failure (the file cannot be written) is the reason, not the
    // server's last line, which may well be its "230 Login successful".
    std::string text = t.localError.empty() ? lastReplyText(s) : t.localError;
    text += "\nTransfer failed for " + cmd.remotePath + " from " + p.host;
    if (!t.partialPath.empty()) {
        text += "\nWhat arrived is kept in " + t.partialPath;
    }
    messageBox(text);
    return failed(UnattendedOutcome::TransferFailed);
}

} // namespace orven
