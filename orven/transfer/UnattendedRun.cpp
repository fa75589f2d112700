#include "UnattendedRun.h"

#include "LocalName.h"
#include "Transfers.h"
#include "UnattendedCommand.h"

#include "control/Logon.h"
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
    transferState().localFileErrorBoxes = true;
}

// The last reply line read from the server, when there was one.
std::string lastReplyText() {
    const FtpSession& s = session();
    return s.lastReplyCode() != 0 || s.replyLine()[0] ? std::string(s.replyLine()) : std::string();
}

} // namespace

int runCommandLine(const std::string& given) {
    applyForcedValues();
    std::string line = given;
    if (asksForCommandLine(line)) {
        helpContext = 145;
        std::string answer;
        if (!askText(&answer, "Enter command line:")) {
            return 0;
        }
        line = answer;
    }

    const UnattendedCommand cmd = parseUnattendedCommand(line);
    FtpSession& s = session();
    setTransferMode(cmd.mode);
    if (cmd.error == UnattendedCommand::NoLocalName) {
        messageBox(std::string("Can't send file with no name\n") + kCommandLineSyntax);
        return 0;
    }
    if (cmd.error == UnattendedCommand::Syntax) {
        messageBox(kCommandLineSyntax);
        return 0;
    }
    if (cmd.error == UnattendedCommand::UnbracketedAddress) {
        messageBox(std::string(kUnbracketedAddressText) + "\n" + kCommandLineSyntax);
        return 0;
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
    } else {
        p.host = cmd.hostPart;
        p.useFirewall = readOrvenFirewallFlag() != 0;
    }
    if (cmd.port != 0) {
        p.port = static_cast<int>(cmd.port);
    }

    if (p.userId.empty()) {
        p.userId = "anonymous";
    } else if (!storedPassword.empty()) {
        p.password = unscramblePassword(section, p.userId, storedPassword);
    }
    if (p.userId == "anonymous") {
        p.password = programOptions().mailAddr;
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
    s.setControlSocket(doLogon(p));
    if (s.ctrlSocket() == -1) {
        messageBox(lastReplyText() + "Connect failed to " + p.host);
        return 0;
    }
    const int cls =
        cmd.send ? sendFile(s.ctrlSocket(), "STOR " + cmd.remotePath, cmd.localPath, transferMode())
                 : receiveFile(s.ctrlSocket(), "RETR " + cmd.remotePath, localName, transferMode());
    s.close(FtpSession::Close::NoQuit);
    if (cls == 2) {
        return 1;
    }
    messageBox(lastReplyText() + "\nTransfer failed for " + cmd.remotePath + " from " + p.host);
    return 0;
}

} // namespace orven
