#include "RemoteListing.h"

#include "LocalListing.h"

#include "control/ControlHooks.h"
#include "listing/ListingCache.h"
#include "listing/MlsdParser.h"
#include "listing/RemoteCommands.h"
#include "listing/RemoteListingParser.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

namespace orven {

namespace {

class QuietListingView : public ListingView {
public:
    void showRemoteLists() override {}
    void showRemoteCommandFlags(const RemoteCommandFlags&) override {}
    std::string remoteFileMask() override { return {}; }
};

QuietListingView g_quietView;
// Never null: setListingView puts the quiet view back for a null pointer, so the code here calls
// through it unchecked.
ListingView* g_view = &g_quietView;

HostType& hostType(FtpSession& c) {
    return c.profile().hostType;
}

ListingEntry namedEntry(const std::string& name, ListingEntry::Kind kind) {
    ListingEntry e;
    e.name = name;
    e.kind = kind;
    return e;
}

void resetListsForListing(FtpSession& c) {
    RemoteLists& l = remoteLists();
    if (hostType(c) != host::Pdp11Rsx11m) {
        l.directories.assign(1, "..");
        l.directoryDetails.assign(1, namedEntry("..", ListingEntry::Kind::Directory));
    }
    l.files.clear();
    l.fileDetails.clear();
    l.longestFileIndex = 0;
}

// Where the parser gave no details, the entries stand for their names.
void fillDetailsByName(ParsedListing& p) {
    // Names and details are used by the same index. If the counts differ, no detail can be matched
    // to its name, so all are rebuilt from the names.
    if (p.directoryDetails.size() != p.directories.size()) {
        p.directoryDetails.clear();
        for (const std::string& d : p.directories) {
            p.directoryDetails.push_back(namedEntry(d, ListingEntry::Kind::Directory));
        }
    }
    if (p.fileDetails.size() != p.files.size()) {
        p.fileDetails.clear();
        for (const std::string& f : p.files) {
            // A file entry may carry its information after the name; the detail needs the bare
            // name.
            p.fileDetails.push_back(namedEntry(fileEntryName(f), ListingEntry::Kind::File));
        }
    }
}

// Before the first listing of a connection whose host type is detected:
// FEAT (kept from the logon when it was read there), then UTF-8 names and
// machine listings where the server offers them.
void checkServerOffers(FtpSession& c) {
    ListingState& offers = c.listing();
    offers.checked = true;
    if (!offers.automaticType) {
        return;
    }
    const FtpFeatures& f = c.readFeatures(c.ctrlSocket());
    const bool utf8 = f.has("UTF8"), mlst = f.has("MLST");
    if (utf8) {
        // RFC 2640 servers speak UTF-8 anyway; some only after this.
        c.doCommand("OPTS UTF8 ON");
        offers.utf8 = true;
    }
    offers.mlsd = mlst;
}

// The information of a file entry with LONGDIR, in the local entries' form:
// date and time of the change in local time, then the size.
std::string machineInfo(const ListingEntry& e) {
    // A change at 09:30 on 10 January 2024 with size 1234 gives "240110 0930", a blank, and 1234
    // padded to eight columns. A missing time or size is left out.
    std::string info;
    char buf[48];
    if (e.modified) {
        const std::time_t t = static_cast<std::time_t>(*e.modified);
        std::tm tm{};
        if (::localtime_r(&t, &tm)) {
            std::snprintf(buf, sizeof buf, "%02u%02u%02u %02u%02u",
                          static_cast<unsigned>(tm.tm_year % 100),
                          static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                          static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min));
            info = buf;
        }
    }
    if (e.size) {
        std::snprintf(buf, sizeof buf, "%s%8llu", info.empty() ? "" : " ",
                      static_cast<unsigned long long>(*e.size));
        info += buf;
    }
    return info;
}

// The directory inside the quotes of a PWD reply.
std::string quotedDirectory(const char* line) {
    // A reply such as 257 "/pub" is current gives /pub. Double quotes are looked for before single
    // ones, and without a closing quote the rest of the line is taken, up to 250 characters.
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

// The directory as it is, by MLSD where the server lists that way.
int listWhole(FtpSession& s) {
    if (!s.listing().mlsd) {
        return listToFile(s, "LIST");
    }
    int result = listToFile(s, "MLSD");
    const int code = s.lastReplyCode();
    if (result != 2 && code >= 500 && code <= 504) {
        // Offered but not understood after all: LIST from now on.
        s.listing().mlsd = false;
        result = listToFile(s, "LIST");
    }
    return result;
}

// The files whose names match the mask; directories all stay, so the user
// can still move through the tree.
void keepFilesMatching(RemoteLists& l, const std::string& mask) {
    const bool details = l.fileDetails.size() == l.files.size();
    std::size_t kept = 0;
    l.longestFileIndex = 0;
    for (std::size_t i = 0; i < l.files.size(); ++i) {
        const std::string name =
            details ? l.fileDetails[i].name : l.files[i].substr(0, l.files[i].find("\t| "));
        if (!maskMatches(mask, name)) {
            continue;
        }
        if (kept != i) {
            l.files[kept] = std::move(l.files[i]);
            if (details) {
                l.fileDetails[kept] = std::move(l.fileDetails[i]);
            }
        }
        if (l.files[kept].size() > l.files[l.longestFileIndex].size()) {
            l.longestFileIndex = kept;
        }
        ++kept;
    }
    l.files.resize(kept);
    if (details) {
        l.fileDetails.resize(kept);
    }
}

void listDirectory(FtpSession& s, bool refresh) {
    RemoteLists& l = remoteLists();
    if (hostType(s) != host::Pdp11Rsx11m) {
        l.directories.clear();
        l.directoryDetails.clear();
    }
    l.files.clear();
    l.fileDetails.clear();
    l.longestFileIndex = 0;
    if (!s.connected()) {
        l.directories.clear();
        l.directoryDetails.clear();
        l.directory.clear();
        g_view->showRemoteLists();
        return;
    }
    if (!s.listing().checked) {
        checkServerOffers(s);
    }
    l.directory = kUndecipherable;
    if (refresh || hostType(s) != host::CdcCyber) {
        if (printRemoteDir(s) == 2) {
            l.directory = quotedDirectory(s.replyLine());
        }
    }
    g_view->showRemoteLists();
    if (!remoteCommandFlags().typeDetected) {
        detectHostType(s);
    }
    int result = 0;
    std::string mask = g_view->remoteFileMask();
    while (!mask.empty() && (mask.back() == ' ' || mask.back() == '\t')) {
        mask.pop_back();
    }
    const int index = listingCache().lookUpOrRegister(l.directory, listingTempFile());
    if (!refresh && index != kNotCached) {
        logMessagef("[%u] using cache %s", static_cast<unsigned>(index), listingTempFile().c_str());
        result = 2;
    } else if (!mask.empty() && !s.listing().maskRefused) {
        result = listToFile(s, "LIST " + mask);
        const int code = s.lastReplyCode();
        if (result != 2 && code >= 450 && code < 600 && s.connected()) {
            // Many servers take the argument of LIST as a path only: the
            // whole directory is listed and the mask applied here, now and
            // for the rest of the connection.
            logMessagef("LIST with a mask refused; %s is applied to the listing", mask.c_str());
            s.listing().maskRefused = true;
            result = listWhole(s);
        }
    } else {
        result = listWhole(s);
    }
    if (result == 2) {
        parseListingFile(s, listingTempFile());
        if (!mask.empty() && s.listing().maskRefused) {
            keepFilesMatching(l, mask);
        }
    } else {
        resetListsForListing(s);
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

ListingParseOptions currentParseOptions(const FtpSession& connection) {
    ListingParseOptions options{programOptions().longDir != 0, sessionOptions().vlink != 0};
    options.automaticType = connection.listing().automaticType;
    return options;
}

ParsedListing machineListingToLists(std::vector<ListingEntry> entries,
                                    ListingParseOptions options) {
    ParsedListing out;
    out.files.reserve(entries.size());
    for (ListingEntry& e : entries) {
        const bool directory = e.kind == ListingEntry::Kind::Directory ||
                               (e.kind == ListingEntry::Kind::Link && options.vlink);
        if (directory) {
            // The name is copied before the entry is moved on the next line; the other order would
            // store an empty or unspecified name. The file branch below keeps the same order.
            out.directories.push_back(e.name);
            out.directoryDetails.push_back(std::move(e));
            continue;
        }
        out.files.push_back(makeFileEntry(e.name, options.longDir ? machineInfo(e) : std::string(),
                                          options.longDir));
        out.fileDetails.push_back(std::move(e));
        const std::size_t n = out.files.back().size();
        // With equal lengths the first entry stays the longest, as in the line parser.
        if (n > out.longestFile) {
            out.longestFile = n;
            out.longestFileIndex = out.files.size() - 1;
        }
    }
    return out;
}

bool parseListingFile(FtpSession& c, const std::string& path) {
    resetListsForListing(c);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        logMessagef("couldn't open %s for read.", path.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RemoteLists& l = remoteLists();
    ParsedListing parsed =
        isMachineListing(c, path)
            ? machineListingToLists(parseMlsdListing(text), currentParseOptions(c))
            : parseRemoteListing(hostType(c), currentParseOptions(c), l.directory,
                                 c.profile().userId, text);
    fillDetailsByName(parsed);
    if (hostType(c) == host::Pdp11Rsx11m) {
        // Only added to: keep the directories of earlier listings, once each.
        for (std::size_t i = 0; i < parsed.directories.size(); ++i) {
            std::string& d = parsed.directories[i];
            bool known = false;
            for (const std::string& have : l.directories) {
                if (have == d) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                l.directories.push_back(std::move(d));
                l.directoryDetails.push_back(std::move(parsed.directoryDetails[i]));
            }
        }
    } else {
        for (std::string& d : parsed.directories) {
            l.directories.push_back(std::move(d));
        }
        for (ListingEntry& e : parsed.directoryDetails) {
            l.directoryDetails.push_back(std::move(e));
        }
    }
    l.files = std::move(parsed.files);
    l.fileDetails = std::move(parsed.fileDetails);
    l.longestFileIndex = parsed.longestFileIndex;
    return true;
}

std::vector<ListingEntry> listingEntries(const FtpSession& c, const std::string& text,
                                         bool machineListing, const std::string& directory) {
    if (machineListing) {
        return parseMlsdListing(text);
    }
    std::vector<ListingEntry> found;
    const SessionProfile& p = c.profile();
    ListingParseOptions options;
    options.automaticType = p.hostType == host::AutomaticDetect;
    const HostType type = options.automaticType ? host::Unix : p.hostType;
    ParsedListing parsed = parseRemoteListing(type, options, directory, p.userId, text);
    const bool dirDetails = parsed.directoryDetails.size() == parsed.directories.size();
    for (std::size_t i = 0; i < parsed.directories.size(); ++i) {
        ListingEntry e;
        if (dirDetails) {
            e = std::move(parsed.directoryDetails[i]);
        }
        e.name = parsed.directories[i];
        if (e.kind == ListingEntry::Kind::File) {
            e.kind = ListingEntry::Kind::Directory;
        }
        found.push_back(std::move(e));
    }
    const bool fileDetails = parsed.fileDetails.size() == parsed.files.size();
    for (std::size_t i = 0; i < parsed.files.size(); ++i) {
        ListingEntry e;
        if (fileDetails) {
            e = std::move(parsed.fileDetails[i]);
        }
        e.name = fileEntryName(parsed.files[i]);
        found.push_back(std::move(e));
    }
    return found;
}

void noteListingFile(FtpSession& c, const std::string& path, bool machineListing) {
    if (machineListing) {
        c.listing().machineListingFiles.insert(path);
    } else {
        c.listing().machineListingFiles.erase(path);
    }
}

bool isMachineListing(const FtpSession& c, const std::string& path) {
    return c.listing().machineListingFiles.count(path) != 0;
}

bool serverUsesUtf8(const FtpSession& c) {
    return c.listing().utf8;
}

bool serverListsByMlsd(const FtpSession& c) {
    return c.listing().mlsd;
}

void listRemoteDirectory(FtpSession& c) {
    listDirectory(c, false);
}

void refreshRemoteDirectory(FtpSession& c) {
    listDirectory(c, true);
}

void reparseRemoteListing(FtpSession& c) {
    if (!c.connected() || listingTempFile().empty()) {
        return;
    }
    // A type chosen by hand: its rules from the next listing on. A stored
    // machine listing can only be read as one.
    if (hostType(c) != host::AutomaticDetect) {
        c.listing().automaticType = c.listing().mlsd = false;
    }
    parseListingFile(c, listingTempFile());
    g_view->showRemoteLists();
}

void checkGreeting(FtpSession& c, const char* line) {
    HostType& type = hostType(c);
    if (type != host::AutomaticDetect || !line) {
        return;
    }
    const HostType found = greetingHostType(line);
    if (found != 0 && found != type) {
        type = found;
        c.listing().greetingChoseType = true;
        logMessagef("Host type (1): %s", hostTypeName(found));
    }
}

int detectHostType(FtpSession& s) {
    RemoteCommandFlags& flags = remoteCommandFlags();
    flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = flags.deleteAllowed = 0;
    flags.useCdup = 1;
    HostType& type = hostType(s);
    bool systAnswered = false;
    if (type == host::AutomaticDetect && s.doCommand("SYST") == 2) {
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
    if (!applyTypeFlagsWithoutHelp(type, flags) && s.sendCommandLine("HELP") >= 0) {
        bool first = true;
        bool refused = false;
        result = s.readHelpReply(s.ctrlSocket(), [&](int code, const char* line) {
            if (first) {
                first = false;
                refused = code / 100 == 4 || code / 100 == 5;
                if (type == host::AutomaticDetect) {
                    type = helpFirstLineHostType(type, line);
                    logMessagef("Host type (3): %s", hostTypeName(type));
                } else if (type == host::NcsaCutcp && std::strstr(line, "MACB")) {
                    type = host::MacNcsa;
                    logMessagef("Host type (4): %s", hostTypeName(type));
                }
            }
            // The closing line, a refusal and a lost connection's carry no
            // commands.
            const int cls = code / 100;
            if (!refused && code != kLostConnectionCode && !(cls == 2 && line[3] != '-') &&
                cls != 4 && cls != 5) {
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

void clearListingCache(FtpSession& c) {
    listingCache().clear();
    c.listing().machineListingFiles.clear();
}

void installListingHooks() {
    ControlHooks& h = controlHooks();
    h.checkGreeting = [](FtpSession& c, const char* line) { checkGreeting(c, line); };
    h.listRemoteDirectory = [](FtpSession& c) { listRemoteDirectory(c); };
    h.clearListingCache = [](FtpSession& c) { clearListingCache(c); };
    h.changeRemoteDir = [](FtpSession& c, const std::string& dir) { changeRemoteDir(c, dir); };
    h.logonCompleted = [](FtpSession& c, unsigned type) {
        // Listings of an earlier connection say nothing about this one.
        clearListingCache(c);
        const bool greetingChoseType = c.listing().greetingChoseType;
        c.listing() = ListingState();
        c.listing().automaticType = type == host::AutomaticDetect || greetingChoseType;
        RemoteCommandFlags& f = remoteCommandFlags();
        if (type == host::Pdp11Rsx11m) {
            f.typeDetected = 1;
            f.deleteAllowed = 1;
        } else {
            f.typeDetected = 0;
        }
    };
    h.connectionClosed = [](FtpSession& c) {
        RemoteCommandFlags& f = remoteCommandFlags();
        f.mkdirAllowed = f.rmdirAllowed = f.renameAllowed = f.deleteAllowed = 0;
        f.useCdup = 1;
        clearListingCache(c);
        c.listing() = ListingState();
    };
    setDirectoryNamesProvider([] { return listingCache().names(); });
}

} // namespace orven
