#include "SftpUnattended.h"

#include "LocalName.h"
#include "SftpTransfers.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

namespace orven {

bool namesSftpProfile(const std::string& hostPart) {
    const platform::ProfileFile& ini = settingsFile();
    return !ini.readString(hostPart, "HOST", "", kProfileFieldWidth).empty() &&
           platform::equalsNoCase(ini.readString(hostPart, "PROTOCOL", "", kProfileFieldWidth),
                                  "SFTP");
}

UnattendedOutcome runSftpCommand(const UnattendedCommand& cmd) {
    SessionProfile p;
    p.protocol = SessionProfile::Protocol::Sftp;
    p.port = kSftpPort;
    const platform::ProfileFile& ini = settingsFile();
    if (!ini.readString(cmd.hostPart, "HOST", "", kProfileFieldWidth).empty()) {
        p.name = cmd.hostPart;
        readProfile(p);
        std::string localDir = p.localDir;
        if (!localDir.empty() && localDir != "origdir" && !platform::changeDirectory(localDir)) {
            logMessagef("can't change to %s", localDir.c_str());
        }
    } else {
        p.host = cmd.hostPart;
    }
    if (!cmd.user.empty()) {
        if (cmd.user != p.userId) {
            p.password.clear(); // a saved password is only for its own user
        }
        p.userId = cmd.user;
    }
    if (cmd.port != 0) {
        p.port = static_cast<int>(cmd.port);
    }

    const auto slash = cmd.remotePath.find_last_of('/');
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
    UnattendedPrompts prompts(p.password);
    platform::ssh::Target target = sftpTarget(p);
    const platform::ssh::Outcome o = c.open(target, prompts);
    if (!o.Ok()) {
        std::string why = o.message;
        if (o.hostKey == platform::ssh::HostKeyProblem::Unknown) {
            why = "The host key of " + p.host + " is not known: " + o.key.keyType + " " +
                  o.key.fingerprint +
                  ".\nNothing is asked in an unattended run; connect once in the window to "
                  "accept it.";
        } else if (why.empty()) {
            why = "The host " + p.host + " did not accept the log-in as " + target.User() +
                  (prompts.unanswered().empty() ? "" : ": " + prompts.unanswered()) + ".";
        }
        logMessage(why);
        messageBox(why + "\nConnect failed to " + p.host);
        return UnattendedOutcome::ConnectFailed;
    }
    logMessagef("SFTP: connected to %s: %s, host key %s", p.host.c_str(), c.banner().c_str(),
                c.keyType().c_str());

    const std::string remotePath = sftpPathIn(c.home(), cmd.remotePath);
    const SftpFileOutcome r = cmd.send ? sftpUpload(c, cmd.localPath, remotePath, cmd.resume)
                                       : sftpDownload(c, remotePath, localName, cmd.resume);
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
