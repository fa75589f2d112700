#pragma once

// The remote pane's contents: PWD, the host type detection once per
// connection, LIST (or MLSD where the server offers it and the host type was
// left to detection) into the listing file (or a cached one) and the parser.

#include "control/FtpSession.h"
#include "listing/HostTypes.h"
#include "listing/ListingEntry.h"
#include "listing/RemoteListingParser.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orven {

struct RemoteLists {
    std::string directory;                // the label: the last PWD, "undecipherable" or ""
    std::vector<std::string> directories; // ".." first (never for RSX)
    std::vector<std::string> files;
    std::size_t longestFileIndex = 0; // of the longest entry, when files is not empty
    // What the listing told of each entry, parallel to directories and
    // files (".." included); only the name (and kind) where it said no more.
    std::vector<ListingEntry> directoryDetails;
    std::vector<ListingEntry> fileDetails;
};

RemoteLists& remoteLists();

// What the listing code needs of the main window. The shell implements it;
// the default does nothing and reports an empty remote mask.
class ListingView {
public:
    virtual ~ListingView() = default;
    // Shows remoteLists(): the label, both lists, the horizontal extent.
    virtual void showRemoteLists() = 0;
    // After detection: remote MkDir, RmDir, Rename, Delete from the flags.
    virtual void showRemoteCommandFlags(const RemoteCommandFlags& flags) = 0;
    // The remote pane's file mask (empty by default).
    virtual std::string remoteFileMask() = 0;
};

ListingView& listingView();
void setListingView(ListingView* view); // nullptr restores the default

// The options the parser takes, from the current settings and what the
// connection found out about its server.
ListingParseOptions currentParseOptions(const FtpSession& connection);

// The connection's listing into remoteLists() and the view.
void listRemoteDirectory(FtpSession& connection);    // may use the cache
void refreshRemoteDirectory(FtpSession& connection); // always sends LIST
// Parses the listing file again (another host type was chosen).
void reparseRemoteListing(FtpSession& connection);

// The greeting rules over one line while the type is automatic; logs
// "Host type (1): %s" when the type changes.
void checkGreeting(FtpSession& connection, const char* line);

// SYST, the per-type settings and HELP; the last reply code read (0 when no
// HELP was sent).
int detectHostType(FtpSession& connection);

// Empties the cache (and deletes its files) and forgets which of the
// connection's listing files held machine listings.
void clearListingCache(FtpSession& connection);

// Fills the control session's hooks with the functions above and makes the
// cache the source of askDirectory's choices.
void installListingHooks();

// Reads a listing file into the remote lists; false (after "couldn't open
// %s for read.") when it cannot be read. A file that holds MLSD output is
// read as fact lines whatever the host type.
bool parseListingFile(FtpSession& connection, const std::string& path);

// Which listing files hold MLSD output rather than LIST lines.
void noteListingFile(FtpSession& connection, const std::string& path, bool machineListing);
bool isMachineListing(const FtpSession& connection, const std::string& path);

// Fact lines into the remote lists' form: folders (and links while VLINK is
// on) as directories, everything else as file entries.
ParsedListing machineListingToLists(std::vector<ListingEntry> entries, ListingParseOptions options);

// A listing's text entry by entry, directories first: fact lines when
// machineListing, else LIST lines by the connection's host type (Unix rules
// while the type is left to detection). For readers other than the pane (a
// queue, the connection interface); directory is the one listed.
std::vector<ListingEntry> listingEntries(const FtpSession& connection, const std::string& text,
                                         bool machineListing, const std::string& directory);

// What the server of this connection offers, as found before its first
// listing: names in UTF-8 (FEAT lists UTF8; OPTS UTF8 ON was sent) and
// machine listings (FEAT lists MLST and the host type is left to detection).
bool serverUsesUtf8(const FtpSession& connection);
bool serverListsByMlsd(const FtpSession& connection);

} // namespace orven
