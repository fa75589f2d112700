#include "RemoteListing.h"

#include "control/ControlHooks.h"
#include "listing/ListingCache.h"
#include "listing/RemoteCommands.h"
#include "listing/RemoteListingParser.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace orven {

namespace {

class QuietListingView : public ListingView {
public:
    void showRemoteLists() override {}
    void showRemoteCommandFlags(const RemoteCommandFlags&) override {}
    std::string remoteFileMask() override { return {}; }
};

QuietListingView g_quietView;
ListingView* g_view = &g_quietView;

HostType& hostType() {
    return currentProfile().hostType;
}

void resetListsForListing() {
    RemoteLists& l = remoteLists();
    if (hostType() != host::Pdp11Rsx11m) {
        l.directories.assign(1, "..");
    }
    l.files.clear();
    l.longestFileIndex = 0;
}

// The directory inside the quotes of a PWD reply.
std::string quotedDirectory(const char* line) {
    const char* p = std::strchr(line, '"');
    if (!p) {
        p = std::strchr(line, '\'');
    }
    if (!p) {
        return kUndecipherable;
    }
    std::string dir(p + 1, std::min<std::size_t>(std::strlen(p + 1), 250));
    std::size_t end = dir.find('"');
    if (end == std::string::npos) {
        end = dir.find('\'');
    }
    if (end != std::string::npos) {
        dir.resize(end);
    }
    return dir;
}

void listDirectory(bool refresh) {
    RemoteLists& l = remoteLists();
    if (hostType() != host::Pdp11Rsx11m) {
        l.directories.clear();
    }
    l.files.clear();
    l.longestFileIndex = 0;
    FtpSession& s = session();
    if (!s.connected()) {
        l.directories.clear();
        l.directory.clear();
        g_view->showRemoteLists();
        return;
    }
    const Socket ctrl = s.ctrlSocket();
    l.directory = kUndecipherable;
    if (refresh || hostType() != host::CdcCyber) {
        if (printRemoteDir(ctrl) == 2) {
            l.directory = quotedDirectory(s.replyLine());
        }
    }
    g_view->showRemoteLists();
    if (!remoteCommandFlags().typeDetected) {
        detectHostType(ctrl);
    }
    int result = 0;
    const int index = listingCache().lookUpOrRegister(l.directory, listingTempFile());
    if (!refresh && index != kNotCached) {
        logMessagef("[%u] using cache %s", static_cast<unsigned>(index), listingTempFile().c_str());
        result = 2;
    } else {
        std::string command = "LIST " + g_view->remoteFileMask();
        while (!command.empty() && (command.back() == ' ' || command.back() == '\t')) {
            command.pop_back();
        }
        result = listToFile(ctrl, command);
    }
    if (result == 2) {
        parseListingFile(listingTempFile());
    } else {
        resetListsForListing();
        logMessagef("DoDirList returned %u", static_cast<unsigned>(result));
    }
    g_view->showRemoteLists();
}

} // namespace

RemoteLists& remoteLists() {
    static RemoteLists lists;
    return lists;
}

ListingView& listingView() {
    return *g_view;
}

void setListingView(ListingView* view) {
    g_view = view ? view : &g_quietView;
}

ListingParseOptions currentParseOptions() {
    return ListingParseOptions{programOptions().longDir != 0, sessionOptions().vlink != 0};
}

bool parseListingFile(const std::string& path) {
    resetListsForListing();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        logMessagef("couldn't open %s for read.", path.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RemoteLists& l = remoteLists();
    ParsedListing parsed = parseRemoteListing(hostType(), currentParseOptions(), l.directory,
                                              currentProfile().userId, text);
    if (hostType() == host::Pdp11Rsx11m) {
        // Only added to: keep the directories of earlier listings, once each.
        for (std::string& d : parsed.directories) {
            bool known = false;
            for (const std::string& have : l.directories) {
                if (have == d) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                l.directories.push_back(std::move(d));
            }
        }
    } else {
        for (std::string& d : parsed.directories) {
            l.directories.push_back(std::move(d));
        }
    }
    l.files = std::move(parsed.files);
    l.longestFileIndex = parsed.longestFileIndex;
    return true;
}

void listRemoteDirectory() {
    listDirectory(false);
}

void refreshRemoteDirectory() {
    listDirectory(true);
}

void reparseRemoteListing() {
    if (!session().connected() || listingTempFile().empty()) {
        return;
    }
    parseListingFile(listingTempFile());
    g_view->showRemoteLists();
}

void checkGreeting(const char* line) {
    HostType& type = hostType();
    if (type != host::AutomaticDetect || !line) {
        return;
    }
    const HostType found = greetingHostType(line);
    if (found != 0 && found != type) {
        type = found;
        logMessagef("Host type (1): %s", hostTypeName(found));
    }
}

int detectHostType(Socket ctrl) {
    RemoteCommandFlags& flags = remoteCommandFlags();
    flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = flags.deleteAllowed = 0;
    flags.useCdup = 1;
    HostType& type = hostType();
    FtpSession& s = session();
    bool systAnswered = false;
    if (type == host::AutomaticDetect && doCommand(ctrl, "SYST") == 2) {
        systAnswered = true;
        const std::string line = s.replyLine();
        if (systNamesRsx(line)) {
            // Detection runs again at the next listing, with the type set.
            type = host::Pdp11Rsx11m;
            flags.deleteAllowed = 1;
            return 2;
        }
        const HostType found = systHostType(line);
        if (found != 0 && found != type) {
            type = found;
            logMessagef("Host type (2): %s", hostTypeName(type));
        }
    }
    if (!systAnswered) {
        logMessagef("Host type (I): %s", hostTypeName(type));
    }
    int result = 0;
    if (!applyTypeFlagsWithoutHelp(type, flags) && sendCommandLine(ctrl, "HELP") >= 0) {
        bool first = true;
        result = s.readHelpReply(ctrl, [&](int code, const char* line) {
            if (first) {
                first = false;
                if (type == host::AutomaticDetect) {
                    type = helpFirstLineHostType(type, line);
                    logMessagef("Host type (3): %s", hostTypeName(type));
                } else if (type == host::NcsaCutcp && std::strstr(line, "MACB")) {
                    type = host::MacNcsa;
                    logMessagef("Host type (4): %s", hostTypeName(type));
                }
            }
            // The closing line and a lost connection's carry no commands.
            if (code != kLostConnectionCode && !(code / 100 == 2 && line[3] != '-')) {
                scanHelpLine(line, flags);
            }
        });
    }
    if (type == host::IbmVm) {
        flags.deleteAllowed = flags.renameAllowed = 1;
    }
    g_view->showRemoteCommandFlags(flags);
    flags.typeDetected = 1;
    return result;
}

void clearListingCache() {
    listingCache().clear();
}

void installListingHooks() {
    ControlHooks& h = controlHooks();
    h.checkGreeting = [](const char* line) { checkGreeting(line); };
    h.listRemoteDirectory = [] { listRemoteDirectory(); };
    h.clearListingCache = [] { clearListingCache(); };
    h.changeRemoteDir = [](const std::string& dir) {
        changeRemoteDir(session().ctrlSocket(), dir);
    };
    h.logonCompleted = [](unsigned type) {
        // Listings of an earlier connection say nothing about this one.
        clearListingCache();
        RemoteCommandFlags& f = remoteCommandFlags();
        if (type == host::Pdp11Rsx11m) {
            f.typeDetected = 1;
            f.deleteAllowed = 1;
        } else {
            f.typeDetected = 0;
        }
    };
    h.connectionClosed = [] {
        RemoteCommandFlags& f = remoteCommandFlags();
        f.mkdirAllowed = f.rmdirAllowed = f.renameAllowed = f.deleteAllowed = 0;
        f.useCdup = 1;
        clearListingCache();
    };
    setDirectoryNamesProvider([] { return listingCache().names(); });
}

} // namespace orven
