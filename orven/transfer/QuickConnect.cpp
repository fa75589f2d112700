/*
 * Turns what was typed for a quick connection into a session profile and a path, and turns such a
 * target back into a URL for the recent connections menu. The parser takes the host text in one of
 * four shapes (URL, bracketed address, bare address, name with or without a port), then lets the
 * separate fields override what that text said. It stops at the first error and returns the target
 * as filled so far, so a caller looks at the error before the profile. A URL is taken apart by
 * parseLink; the other shapes are split here.
 */
#include "QuickConnect.h"

#include "UnattendedCommand.h"

#include "profiles/SessionProfile.h"

#include <cctype>

namespace orven {

namespace {

// Strips spaces and tabs only; text that is all blank comes back empty, which the parser reads as
// "not filled in".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// 1..65535 from digits only; 0 for anything else.
unsigned portNumber(std::string_view digits) {
    // Five digits at most keep n at 99999 or less, so the sum cannot overflow. Leading zeros count
    // as digits: "00021" gives 21, "000021" gives 0.
    if (digits.empty() || digits.size() > 5) {
        return 0;
    }
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n <= 65535 ? n : 0;
}

// Tests the characters, not the grammar of an address. The colon is required so that a name such
// as "beef", all hex digits, is not taken for one; empty text fails too, which makes "[]" a bad
// address.
bool isAddressText(std::string_view text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '%') {
            return false;
        }
    }
    return text.find(':') != std::string_view::npos;
}

// "scheme://user@host:port/" with a URL's reserved characters escaped.
std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within the 16 digits for bytes from 0x80 up. A user "joe@x"
    // becomes "joe%40x", leaving one bare "@" in the entry, the one before the host.
    for (unsigned char c : text) {
        // A dash too is escaped: the command-line reader takes "-ascii" and
        // "-resume" out of a line wherever they stand.
        if (std::isalnum(c) || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

const char* quickConnectErrorText(QuickConnectTarget::Error error) {
    switch (error) {
    case QuickConnectTarget::NoHost:
        return "Enter the host to connect to.";
    case QuickConnectTarget::BadPort:
        return "The port must be a number from 1 to 65535.";
    case QuickConnectTarget::BadAddress:
        return "An IPv6 address with a port is written in brackets, as in [::1]:2121.";
    case QuickConnectTarget::BadUrl:
        return "The address is not a URL this program can open (ftp://, ftpes://, ftps:// or "
               "sftp://host/path).";
    case QuickConnectTarget::None:
        break;
    }
    return "";
}

QuickConnectTarget parseQuickConnect(std::string_view hostField, std::string_view user,
                                     std::string_view password, std::string_view portField) {
    QuickConnectTarget t;
    SessionProfile& p = t.profile;
    p.passiveMode = true;
    p.passiveCommand = SessionProfile::PassiveCommand::Automatic;
    // Holds unless a URL's scheme names another encryption below.
    p.encryption = kNewProfileEncryption;
    // No field may carry a line end (or a NUL) into a command.
    for (const std::string_view field : {hostField, user, password, portField}) {
        // The length 3 is needed: without it the view would end at the NUL and only the two line
        // ends would be looked for.
        if (field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            t.error = QuickConnectTarget::BadUrl;
            return t;
        }
    }
    const std::string host = trimmed(hostField);
    if (host.empty()) {
        t.error = QuickConnectTarget::NoHost;
        return t;
    }
    unsigned port = 0;
    if (const std::string text = trimmed(portField); !text.empty()) {
        // A bad port field fails even when the host text has a good port of its own. From here on
        // 0 means that no port was given.
        port = portNumber(text);
        if (port == 0) {
            t.error = QuickConnectTarget::BadPort;
            return t;
        }
    }
    unsigned hostPort = 0;
    if (const auto scheme = host.find("://"); scheme != std::string::npos) {
        std::string url = host;
        // A URL without a path names the server's starting directory.
        if (url.find('/', scheme + 3) == std::string::npos) {
            url += '/';
        }
        // Only the scheme is lowered, since case can matter in the user, password and path that
        // follow.
        const std::string lower = [&] {
            std::string s = url.substr(0, scheme);
            for (char& c : s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return s;
        }();
        if (lower != "ftp" && lower != "ftpes" && lower != "ftps" && lower != "sftp") {
            t.error = QuickConnectTarget::BadUrl;
            return t;
        }
        url.replace(0, scheme, lower);
        const UnattendedCommand cmd = parseLink(url);
        if (cmd.error == UnattendedCommand::UnbracketedAddress) {
            t.error = QuickConnectTarget::BadAddress;
            return t;
        }
        if (cmd.error != UnattendedCommand::None || cmd.hostPart.empty() || cmd.send) {
            t.error = QuickConnectTarget::BadUrl;
            return t;
        }
        p.host = cmd.hostPart;
        hostPort = cmd.port;
        p.protocol = cmd.protocol;
        if (cmd.encryption != SessionProfile::Encryption::None) {
            p.encryption = cmd.encryption;
        }
        // SSH does its own encryption, so the TLS default set above must not stay in the profile.
        if (cmd.protocol == SessionProfile::Protocol::Sftp) {
            p.encryption = SessionProfile::Encryption::None;
        }
        if (!cmd.user.empty()) {
            p.userId = cmd.user;
            p.password = cmd.password;
        }
        t.path = cmd.remotePath;
        if (lower == "sftp" && t.path == "/") {
            t.path.clear();
        }
    } else if (host.front() == '[') {
        const auto close = host.find(']');
        // For "[::1]:2121" close is 4, and the 3 characters from position 1 are "::1".
        if (close == std::string::npos || !isAddressText(host.substr(1, close - 1))) {
            t.error = QuickConnectTarget::BadAddress;
            return t;
        }
        p.host = host.substr(1, close - 1);
        if (close + 1 < host.size()) {
            // With "[::1]:" close + 2 equals the length, which substr allows; the empty rest gives
            // port 0 and so an error.
            if (host[close + 1] != ':' || (hostPort = portNumber(host.substr(close + 2))) == 0) {
                t.error = QuickConnectTarget::BadPort;
                return t;
            }
        }
    } else if (const auto colon = host.find(':'); colon == std::string::npos) {
        p.host = host;
    } else if (host.find(':', colon + 1) != std::string::npos) {
        // Two colons or more: an IPv6 address without a port.
        if (!isAddressText(host)) {
            t.error = QuickConnectTarget::BadAddress;
            return t;
        }
        p.host = host;
    } else {
        p.host = host.substr(0, colon);
        hostPort = portNumber(host.substr(colon + 1));
        if (hostPort == 0 || p.host.empty()) {
            // The missing host is reported first: ":21" and ":" give NoHost, "host:" gives
            // BadPort.
            t.error = p.host.empty() ? QuickConnectTarget::NoHost : QuickConnectTarget::BadPort;
            return t;
        }
    }
    // A name (letters, digits, dots, dashes, underscores, or the bytes of a
    // name in another script) or an address; nothing a command line or a
    // URL would read as something else.
    const bool v6 = p.host.find(':') != std::string::npos;
    // Runs for all four shapes. "%" passes only beside a colon, that is in an IPv6 address, and
    // "joe@host" typed as a host stops at the "@".
    for (const unsigned char c : p.host) {
        const bool nameChar = std::isalnum(c) || c == '.' || c == '-' || c == '_' || c >= 0x80;
        if (!nameChar && !(v6 && (c == ':' || c == '%'))) {
            t.error = QuickConnectTarget::BadUrl;
            return t;
        }
    }
    // The fields stand before what a URL said.
    if (const std::string u = trimmed(user); !u.empty()) {
        // User and password are replaced together, even by an empty password, so a URL's password
        // is never sent with another user's name.
        p.userId = u;
        p.password = std::string(password);
    } else if (!password.empty() && !p.userId.empty()) {
        // A password typed alone goes with the user already in the profile; with no user there it
        // is dropped.
        p.password = std::string(password);
    }
    // An SSH user name has no colon (the URL form could not say it).
    if (p.protocol == SessionProfile::Protocol::Sftp && p.userId.find(':') != std::string::npos) {
        t.error = QuickConnectTarget::BadUrl;
        return t;
    }
    // Worked out last, because it depends on the final protocol and encryption.
    const unsigned defaultPort = p.protocol == SessionProfile::Protocol::Sftp ? 22u
                                 : p.encryption == SessionProfile::Encryption::Implicit
                                     ? static_cast<unsigned>(kImplicitTlsPort)
                                     : static_cast<unsigned>(kDefaultPort);
    // The port field wins over the host text, and that over the default: "host:2121" with 2100 in
    // the field gives 2100.
    p.port = static_cast<int>(port != 0 ? port : hostPort != 0 ? hostPort : defaultPort);
    return t;
}

std::string quickConnectEntry(const QuickConnectTarget& t) {
    const SessionProfile& p = t.profile;
    using E = SessionProfile::Encryption;
    const bool sftp = p.protocol == SessionProfile::Protocol::Sftp;
    // "ftp" covers every other encryption setting; read back, such an entry gets the default for
    // new profiles.
    std::string scheme = sftp                                 ? "sftp"
                         : p.encryption == E::RequireExplicit ? "ftpes"
                         : p.encryption == E::Implicit        ? "ftps"
                                                              : "ftp";
    // Must agree with the default in parseQuickConnect: a port left out of the entry is filled in
    // from there.
    const unsigned defaultPort = sftp                          ? 22u
                                 : p.encryption == E::Implicit ? unsigned(kImplicitTlsPort)
                                                               : unsigned(kDefaultPort);
    std::string entry = scheme + "://";
    if (!p.userId.empty() && p.userId != "anonymous") {
        entry += escaped(p.userId) + "@";
    }
    // Without brackets the colons of an IPv6 address would run into the port's.
    entry += p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
    if (static_cast<unsigned>(p.port) != defaultPort) {
        entry += ":" + std::to_string(p.port);
    }
    entry += "/";
    return entry;
}

} // namespace orven
