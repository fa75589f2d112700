#pragma once

// The command line of an unattended transfer:
//   host:full_path [local:full_path] [-ascii]
//   local:full_path host:full_path [-ascii]
// where host:full_path may also be written "file://host/path",
// "ftp://host/path" or "//host/path". An IPv6 address is written in
// brackets ("[::1]:/path", "ftp://[::1]/path"); the URL forms may name a
// port ("ftp://[::1]:2121/path", "ftp://host:2121/path"). "ftpes://" asks
// for explicit TLS (AUTH TLS, required), "ftps://" for implicit TLS (port
// 990 unless one is named). A URL may name the user and password
// ("ftp://user:secret@host/path", "%40" for an "@" in either; an unescaped
// "@" in the password is taken too, the last one ending it). The word
// "-resume" anywhere in the line takes
// up a transfer that broke off where it stopped instead of starting again.
// "sftp://[user@]host[:port]/path" transfers over SSH (port 22 unless one
// is named); its path is absolute, and "/~/path" is path in the log-in folder.
// The word "-r" transfers the directory tree at the path (into the local
// directory, or from the local directory into the remote one).

#include "profiles/SessionProfile.h"

#include <string>
#include <string_view>

namespace orven {

inline constexpr const char* kUnbracketedAddressText =
    "An IPv6 address in a URL must be written in brackets, as in ftp://[::1]/path";

inline constexpr const char* kCommandLineSyntax =
    "Syntax: ORVEN host:full_path [local:full_path] [-ascii]\n"
    "        ORVEN local:full_path host:full_path [-ascii]";

struct UnattendedCommand {
    enum Error { None, NoLocalName, Syntax, UnbracketedAddress };
    Error error = None;
    bool send = false;
    char mode = 'I';     // 'A' when "-ascii" was given
    bool resume = false; // "-resume" was given
    // "-r": the paths name directories and the whole tree is transferred.
    bool recursive = false;
    std::string hostPart; // a host name or the name of a profile section
    unsigned port = 0;    // from a URL; 0 when none was given
    // From the URL's scheme; None for the other forms.
    SessionProfile::Encryption encryption = SessionProfile::Encryption::None;
    // From "sftp://" (or Ftp), and the user an sftp URL names ("" when none).
    SessionProfile::Protocol protocol = SessionProfile::Protocol::Ftp;
    std::string user;
    // An ftp URL's password (after "user:"), %-escapes decoded; hasUser is
    // false when the URL names no user (or an empty one).
    bool hasUser = false;
    std::string password;
    std::string remotePath; // as given, relative unless it starts with "/"
    std::string localPath;  // empty when none was given (receive)
};

// Splits a command line (after "-i"/"-p", without "-ask") into its parts.
UnattendedCommand parseUnattendedCommand(std::string_view line);

// A link alone ("ftp://user@host:port/path" and the other schemes of the
// command line), read as the command line reads its host argument but
// without the line's words: nothing is taken out of it ("-ascii",
// "-resume", "local:") and backslashes stay.
UnattendedCommand parseLink(std::string_view url);

// True when the line asks for the command line in a prompt ("-ask", any case).
bool asksForCommandLine(std::string_view line);

} // namespace orven
