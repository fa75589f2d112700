/*
 * Sends directory, delete and free-form commands over the control connection and makes the first
 * digit of the server's reply available to callers. Commands that have an older X spelling share
 * one retry helper, and LIST or NLST typed by hand is steered into the listing file that the
 * remote pane parses. Codes are read back from the shared session, so they must be looked at
 * before the next command is sent.
 */
#include "RemoteCommands.h"

#include "listing/HostTypes.h"
#include "listing/RemoteListing.h"
#include "profiles/SessionProfile.h"
#include "transfer/Transfers.h"
#include "ui/OrvenUi.h"

namespace orven {

int lastReplyClass() {
    const int code = session().lastReplyCode();
    return code > 0 ? code / 100 : 0;
}

namespace {

// The X-form for servers that answer the first one with 500.
int withFallback(Socket ctrl, const char* command, const char* xCommand, const std::string& arg) {
    int cls = doCommand(ctrl, command, arg.c_str());
    // A 550 is class 5 as well, but there the server knew the command and refused it, so only the
    // exact code 500 brings the retry.
    if (cls == 5 && session().lastReplyCode() == 500) {
        cls = doCommand(ctrl, xCommand, arg.c_str());
    }
    return cls;
}

} // namespace

int changeRemoteDir(Socket ctrl, const std::string& directory) {
    if (directory.empty()) {
        return 2;
    }
    RemoteCommandFlags& flags = remoteCommandFlags();
    if (flags.useCdup && directory == "..") {
        // A refused CDUP falls through to a plain "CWD .." below.
        if (doCommand(ctrl, "CDUP") == 2) {
            return 2;
        }
    } else if (currentProfile().hostType == host::VmsUcx && directory[0] != '[') {
        const int cls = doCommand(ctrl, "CWD [.%s]", directory.c_str());
        // Only a class 5 reply goes on to the plain CWD with the unbracketed name.
        if (cls != 5) {
            return cls;
        }
    }
    const int cls = withFallback(ctrl, "CWD %s", "XCWD %s", directory);
    if (cls == 3) {
        std::string answer;
        bool answered = false;
        for (;;) {
            helpContext = 80;
            answer.clear();
            if (!askPassword(&answer, "Password required:")) {
                break;
            }
            if (!answer.empty()) {
                answered = true;
                break;
            }
        }
        // The directory password must not linger in the shared answer buffer.
        inputText.clear();
        if (answered) {
            currentProfile().account = answer;
            doCommand(ctrl, "ACCT %s", answer.c_str());
        }
    }
    // Read afresh, since an ACCT sent above has replaced the CWD reply.
    return lastReplyClass();
}

int printRemoteDir(Socket ctrl) {
    int cls = doCommand(ctrl, "PWD");
    if (cls == 5 && session().lastReplyCode() == 500) {
        cls = doCommand(ctrl, "XPWD");
    }
    return cls;
}

int makeRemoteDir(Socket ctrl, const std::string& name) {
    return withFallback(ctrl, "MKD %s", "XMKD %s", name);
}

int removeRemoteDir(Socket ctrl, const std::string& name) {
    return withFallback(ctrl, "RMD %s", "XRMD %s", name);
}

void deleteRemoteFile(Socket ctrl, const std::string& name) {
    doCommand(ctrl, "DELE %s", name.c_str());
}

int quoteCommand(Socket ctrl, const std::string& text) {
    if (text.compare(0, 4, "LIST") == 0 || text.compare(0, 4, "NLST") == 0) {
        return listToFile(ctrl, text);
    }
    return doCommand(ctrl, "%s", text.c_str());
}

int listToFile(Socket ctrl, const std::string& commandText) {
    SessionOptions& o = sessionOptions();
    const int bell = o.bell, hash = o.hash, amode = o.amode;
    // These are shared settings, so they are cleared for this one transfer and put back before
    // returning.
    o.bell = o.hash = o.amode = 0;
    const int result = receiveFile(ctrl, commandText, listingTempFile(), 'A');
    // The file now holds what this command sent: fact lines or listing lines.
    noteListingFile(listingTempFile(), commandText == "MLSD");
    o.bell = bell;
    o.hash = hash;
    o.amode = amode;
    return result;
}

} // namespace orven
