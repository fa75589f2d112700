#include "RemoteCommands.h"

#include "listing/HostTypes.h"
#include "listing/RemoteListing.h"
#include "profiles/SessionProfile.h"
#include "transfer/Transfers.h"
#include "ui/OrvenUi.h"

#include <cstring>

namespace orven {

int lastReplyClass(const FtpSession& connection) {
    const int code = connection.lastReplyCode();
    return code > 0 ? code / 100 : 0;
}

namespace {

// The X-form for servers that answer the first one with 500.
int withFallback(FtpSession& c, const char* command, const char* xCommand, const std::string& arg) {
    int cls = c.doCommand(command, arg.c_str());
    if (cls == 5 && c.lastReplyCode() == 500) {
        cls = c.doCommand(xCommand, arg.c_str());
    }
    return cls;
}

} // namespace

int changeRemoteDir(FtpSession& c, const std::string& directory) {
    if (directory.empty()) {
        return 2;
    }
    RemoteCommandFlags& flags = remoteCommandFlags();
    if (flags.useCdup && directory == "..") {
        if (c.doCommand("CDUP") == 2) {
            return 2;
        }
    } else if (c.profile().hostType == host::VmsUcx && directory[0] != '[') {
        const int cls = c.doCommand("CWD [.%s]", directory.c_str());
        if (cls != 5) {
            return cls;
        }
    }
    const int cls = withFallback(c, "CWD %s", "XCWD %s", directory);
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
            c.profile().account = answer;
            c.doCommand("ACCT %s", answer.c_str());
        }
    }
    return lastReplyClass(c);
}

std::string directoryOfReply(const char* line) {
    const char* p = std::strchr(line, '"');
    if (!p) {
        return {};
    }
    std::string dir;
    for (++p; *p; ++p) {
        if (*p == '"') {
            if (p[1] != '"') {
                return dir;
            }
            ++p;
        }
        dir += *p;
    }
    return {};
}

int printRemoteDir(FtpSession& c) {
    int cls = c.doCommand("PWD");
    if (cls == 5 && c.lastReplyCode() == 500) {
        cls = c.doCommand("XPWD");
    }
    return cls;
}

int makeRemoteDir(FtpSession& c, const std::string& name) {
    return withFallback(c, "MKD %s", "XMKD %s", name);
}

int removeRemoteDir(FtpSession& c, const std::string& name) {
    return withFallback(c, "RMD %s", "XRMD %s", name);
}

void deleteRemoteFile(FtpSession& c, const std::string& name) {
    c.doCommand("DELE %s", name.c_str());
}

int quoteCommand(FtpSession& c, const std::string& text) {
    if (text.compare(0, 4, "LIST") == 0 || text.compare(0, 4, "NLST") == 0) {
        return listToFile(c, text);
    }
    return c.doCommand("%s", text.c_str());
}

int listToFile(FtpSession& c, const std::string& commandText) {
    return listToFile(c, commandText, listingTempFile()).replyClass;
}

TransferOutcome listToFile(FtpSession& c, const std::string& commandText, const std::string& path) {
    TransferRequest r = transferRequest(commandText, path, 'A');
    r.report = quietReport();
    const TransferOutcome out = receiveFile(c, r);
    // The file now holds what this command sent: fact lines or listing lines.
    noteListingFile(c, path, commandText == "MLSD");
    return out;
}

} // namespace orven
