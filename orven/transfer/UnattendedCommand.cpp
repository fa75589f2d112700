#include "UnattendedCommand.h"

namespace orven {

namespace {

void trimTrailingBlanks(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr() stops at the end of s, so a string shorter than the prefix compares unequal and
    // needs no length check.
    return s.substr(0, prefix.size()) == prefix;
}

// What may stand between the brackets: an IPv6 address (hex digits, colons,
// an IPv4 tail with dots) and a zone after "%". Anything else is not an
// address and is refused rather than taken as a host name.
bool plausibleBracketedAddress(std::string_view text) {
    // "fe80::1%eth0" gives the address "fe80::1" and the zone "eth0". Without a "%", percent is
    // npos and substr() returns the whole text.
    const auto percent = text.find('%');
    const std::string_view address = text.substr(0, percent);
    // A colon is required, so a dotted IPv4 address alone in brackets is refused. The loop below
    // checks the characters, not the number or length of the groups.
    if (address.find(':') == std::string_view::npos) {
        return false;
    }
    for (char c : address) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') {
            return false;
        }
    }
    if (percent == std::string_view::npos) {
        return true;
    }
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty()) {
        return false;
    }
    for (char c : zone) {
        const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.';
        if (!word) {
            return false;
        }
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A URL's path with its %hh escapes turned back into the bytes they stand
// for, as a browser or the desktop hands over "with%20space.txt" or
// "caf%C3%A9". A "%" not followed by two hex digits, and an escaped NUL,
// CR or LF, stay as written.
std::string percentDecoded(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hexDigit(path[i + 1]), lo = hexDigit(path[i + 2]);
            const int byte = hi * 16 + lo;
            // NUL, CR and LF stay escaped: decoded they would end the
            // command the name goes into and start another.
            if (hi >= 0 && lo >= 0 && byte != 0 && byte != '\r' && byte != '\n') {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

} // namespace

// Compares the first four characters, folding A-Z by hand so that the locale plays no part;
// whatever follows them is not looked at.
bool asksForCommandLine(std::string_view line) {
    if (line.size() < 4) {
        return false;
    }
    static constexpr char ask[] = "-ask";
    for (int i = 0; i < 4; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ask[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// The host argument: a URL, "//host/path" or "host:path", into cmd.
void readHostArgument(std::string hostArg, UnattendedCommand& cmd) {
    const bool fileUrl = startsWith(hostArg, "file://");
    std::size_t scheme = fileUrl ? 7 : startsWith(hostArg, "ftp://") ? 6 : 0;
    if (startsWith(hostArg, "ftpes://")) {
        scheme = 8;
        cmd.encryption = SessionProfile::Encryption::RequireExplicit;
    } else if (startsWith(hostArg, "ftps://")) {
        scheme = 7;
        cmd.encryption = SessionProfile::Encryption::Implicit;
    } else if (startsWith(hostArg, "sftp://")) {
        scheme = 7;
        cmd.protocol = SessionProfile::Protocol::Sftp;
    }
    if (scheme > 0) {
        hostArg.erase(0, scheme);
        // [v6 address] or host, then :port, up to the first "/".
        const auto slash = hostArg.find('/');
        std::string authority = hostArg.substr(0, slash);
        std::string rest = slash == std::string::npos ? "" : hostArg.substr(slash + 1);
        if (!fileUrl) {
            rest = percentDecoded(rest);
        }
        // user[:password]@ before the host; the last "@" ends it, so an
        // unescaped "@" in a password still leaves the host whole.
        if (const auto at = authority.rfind('@'); at != std::string::npos && !fileUrl) {
            const std::string userInfo = authority.substr(0, at);
            authority.erase(0, at + 1);
            const auto colon = userInfo.find(':');
            cmd.user = percentDecoded(userInfo.substr(0, colon));
            if (cmd.protocol == SessionProfile::Protocol::Sftp &&
                (colon != std::string::npos || cmd.user.empty() ||
                 cmd.user.find(':') != std::string::npos)) {
                cmd.error = UnattendedCommand::Syntax; // no password in the line
                return;
            }
            if (colon != std::string::npos) {
                cmd.password = percentDecoded(userInfo.substr(colon + 1));
            }
            cmd.hasUser = !cmd.user.empty();
            if (!cmd.hasUser) {
                cmd.password.clear();
            }
        }
        if (cmd.protocol == SessionProfile::Protocol::Sftp) {
            // The path of an sftp URL is absolute; "~/" starts in the log-in folder.
            rest = rest.rfind("~/", 0) == 0 ? rest.substr(2) : "/" + rest;
        }
        std::size_t portColon = std::string::npos;
        if (!authority.empty() && authority[0] == '[') {
            const auto close = authority.find(']');
            if (close == std::string::npos ||
                !plausibleBracketedAddress(std::string_view(authority).substr(1, close - 1))) {
                cmd.error = UnattendedCommand::Syntax;
                return;
            }
            if (close + 1 < authority.size()) {
                portColon = authority[close + 1] == ':' ? close + 1 : std::string::npos;
                if (portColon == std::string::npos) {
                    cmd.error = UnattendedCommand::Syntax;
                    return;
                }
            }
        } else {
            const auto first = authority.find(':');
            if (first != std::string::npos && authority.find(':', first + 1) != std::string::npos) {
                cmd.error = UnattendedCommand::UnbracketedAddress;
                return;
            }
            portColon = first;
        }
        if (portColon != std::string::npos) {
            const std::string digits = authority.substr(portColon + 1);
            unsigned port = 0;
            bool ok = !digits.empty() && digits.size() <= 5;
            for (char c : digits) {
                ok = ok && c >= '0' && c <= '9';
                port = port * 10 + static_cast<unsigned>(c - '0');
            }
            if (!ok || port == 0 || port > 65535) {
                cmd.error = UnattendedCommand::Syntax;
                return;
            }
            cmd.port = port;
            authority.resize(portColon);
        }
        if (slash == std::string::npos) {
            cmd.error = UnattendedCommand::Syntax;
            return;
        }
        hostArg = authority + ":" + rest;
    }
    if (startsWith(hostArg, "//")) {
        hostArg.erase(0, 2);
        if (hostArg.find(':') == std::string::npos) {
            if (const auto slash = hostArg.find('/'); slash != std::string::npos) {
                hostArg[slash] = ':';
            }
        }
    }

    // "[v6 address]:path": the colon after the bracket ends the host.
    std::size_t colon = hostArg.find(':');
    if (!hostArg.empty() && hostArg[0] == '[') {
        const auto close = hostArg.find(']');
        colon =
            close == std::string::npos || close + 1 >= hostArg.size() || hostArg[close + 1] != ':'
                ? std::string::npos
                : close + 1;
    }
    if (colon == std::string::npos) {
        cmd.error = UnattendedCommand::Syntax;
        return;
    }
    cmd.hostPart = hostArg.substr(0, colon);
    if (cmd.hostPart.size() >= 2 && cmd.hostPart.front() == '[') {
        cmd.hostPart = cmd.hostPart.substr(1, cmd.hostPart.size() - 2);
        if (!plausibleBracketedAddress(cmd.hostPart)) {
            cmd.hostPart.clear();
            cmd.error = UnattendedCommand::Syntax;
            return;
        }
    }
    cmd.remotePath = hostArg.substr(colon + 1);
    return;
}

} // namespace

UnattendedCommand parseUnattendedCommand(std::string_view input) {
    UnattendedCommand cmd;
    std::string line(input.substr(0, input.find('\0')));

    // "-resume" and "-r" count as words of their own only, so no path loses them.
    const auto takeWord = [&line](std::string_view word) {
        for (std::size_t at = line.find(word); at != std::string::npos;
             at = line.find(word, at + 1)) {
            const std::size_t end = at + word.size();
            if ((at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' ')) {
                line.erase(at, end < line.size() ? word.size() + 1 : word.size());
                return true;
            }
        }
        return false;
    };
    cmd.resume = takeWord("-resume");
    cmd.recursive = takeWord("-r");

    if (const auto at = line.find("-ascii"); at != std::string::npos) {
        cmd.mode = 'A';
        if (line.size() - at < 8) {
            line.resize(at);
        } else {
            line.erase(at, 7);
        }
    }
    for (char& c : line) {
        if (c == '\\') {
            c = '/';
        }
    }

    std::string hostArg;
    // "local:" begins a word: inside one it is part of a host name or path
    // ("nas.local:2121", "/pub/local:x").
    auto local = line.find("local:");
    while (local != std::string::npos && local != 0 && line[local - 1] != ' ') {
        local = line.find("local:", local + 1);
    }
    if (local == 0) {
        cmd.send = true;
        const auto blank = line.find(' ');
        const std::string firstWord = line.substr(0, blank);
        cmd.localPath = firstWord.substr(firstWord.find(':') + 1);
        if (blank != std::string::npos) {
            const auto start = line.find_first_not_of(' ', blank);
            if (start != std::string::npos) {
                hostArg = line.substr(start);
            }
        }
    } else if (local != std::string::npos) {
        hostArg = line.substr(0, local - 1);
        cmd.localPath = line.substr(local + 6);
    } else {
        hostArg = line;
    }
    // A line cut at "-ascii" leaves the blank before it; no file name ends in one.
    trimTrailingBlanks(cmd.localPath);
    trimTrailingBlanks(hostArg);

    if (cmd.send && cmd.localPath.empty()) {
        cmd.error = UnattendedCommand::NoLocalName;
        return cmd;
    }

    readHostArgument(std::move(hostArg), cmd);
    return cmd;
}

UnattendedCommand parseLink(std::string_view url) {
    UnattendedCommand cmd;
    readHostArgument(std::string(url.substr(0, url.find('\0'))), cmd);
    return cmd;
}

} // namespace orven
