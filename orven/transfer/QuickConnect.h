#pragma once

// What the quick connect fields (or a link) name: a server to log on to
// without a saved profile, and where to go there. The host field takes
// "host", "host:port", "[v6 address]:port", a bare IPv6 address, or a whole
// URL (ftp://, ftpes://, ftps://, sftp://) with user, password, port and
// path; the port field, when filled in, names the port instead.

#include "profiles/SessionProfile.h"

#include <string>
#include <string_view>

namespace orven {

struct QuickConnectTarget {
    enum Error { None, NoHost, BadPort, BadAddress, BadUrl };
    Error error = None;
    // Host, port, user and password, the URL's encryption or "TLS if
    // available", automatic passive mode; no name (it is not saved).
    SessionProfile profile;
    // The URL's path ("" when none): a directory when it ends in "/",
    // otherwise a directory or a file, which only the server can tell.
    std::string path;
};

QuickConnectTarget parseQuickConnect(std::string_view host, std::string_view user,
                                     std::string_view password, std::string_view port);

// The text a failed parse shows.
const char* quickConnectErrorText(QuickConnectTarget::Error error);

// The entry kept for the recent connections menu: a URL with the user but
// never the password ("ftp://joe@host:2121/"), and the target it stands for.
std::string quickConnectEntry(const QuickConnectTarget& target);

} // namespace orven
