/*
 * Works out the connection settings that an ssh config file gives for one host name.
 * ReadHostConfig reads the file twice: libssh supplies host name, user, port, proxy command and
 * known-hosts file, then BlockReader walks the Host, Match and Include lines itself for
 * IdentityFile and ServerAliveInterval. The first pass must come first, because Expand fills %h
 * and %r from the host name and user it found. Jump hosts are recovered from the proxy command
 * through JumpHostsFromCommand and ParseJumpHosts.
 */
#include "SshConfig.h"

#include "KnownHosts.h"

#include "platform/core/Locations.h"
#include "platform/core/UserAccount.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <libssh/libssh.h>

namespace platform::ssh {

namespace {

// The main file has depth 0, so files nested up to 16 Includes deep are still read and deeper ones
// are skipped.
constexpr int kMaxIncludeDepth = 16;

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Also takes off the "\r" of a file with Windows line ends, since ReadLines opens files in binary
// mode.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Quotes count only at the start of a word: "a b" in double quotes is one word, and an unclosed
// quote runs to the end of the text. A pair of quotes with nothing between them gives an empty
// word, so callers cannot rely on words having characters.
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) {
            ++at;
        }
        if (at >= s.size()) {
            break;
        }
        std::string word;
        if (s[at] == '"') {
            const std::size_t end = s.find('"', at + 1);
            word = std::string(s.substr(at + 1, end == s.npos ? s.npos : end - at - 1));
            at = end == s.npos ? s.size() : end + 1;
        } else {
            const std::size_t start = at;
            while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at]))) {
                ++at;
            }
            word = std::string(s.substr(start, at - start));
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Takes the whole text or nothing: "22x", "0" and "65536" fail and leave port as it was.
bool ParsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The file's own tokens: "~" and %d the home directory, %h the host, %u
// the local user, %r the remote one, %% a percent sign.
std::string Expand(std::string_view text, const std::string& home, const HostConfig& c) {
    // With home "/home/u" and host "box", "~/.ssh/id_%h" becomes "/home/u/.ssh/id_box".
    // "~name/..." is not resolved and stays as written.
    std::string out;
    std::size_t at = 0;
    if (text.size() >= 1 && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        out = home;
        at = 1;
    }
    for (; at < text.size(); ++at) {
        // A percent sign at the very end has no letter after it and is copied as it is.
        if (text[at] != '%' || at + 1 >= text.size()) {
            out += text[at];
            continue;
        }
        switch (text[++at]) {
        case 'd':
            out += home;
            break;
        case 'h':
            out += c.hostName;
            break;
        case 'u':
            out += platform::loginName();
            break;
        case 'r':
            out += c.user.empty() ? platform::loginName() : c.user;
            break;
        case '%':
            out += '%';
            break;
        default:
            // Unknown tokens are kept whole, so "%x" stays "%x".
            out += '%';
            out += text[at];
        }
    }
    return out;
}

// The Host blocks and Include lines of the file, for the keywords whose
// values the SSH library keeps to itself.
class BlockReader {
public:
    // Holds a reference to out, which must outlive the reader, and folds the name to lower case
    // because HostMatches folds the patterns too.
    BlockReader(std::string name, std::string home, HostConfig& out)
        : name_(Lower(name)), home_(std::move(home)), out_(out) {}

    void Read(const std::string& path, int depth, bool active) {
        // A file that includes itself, directly or further down, is read once.
        if (depth > kMaxIncludeDepth ||
            std::find(reading_.begin(), reading_.end(), path) != reading_.end()) {
            return;
        }
        // Holds just the chain of files now open, so a file may be read again by a later Include
        // once it has been popped; only a loop is refused. Paths are compared as text.
        reading_.push_back(path);
        ReadLines(path, depth, active);
        reading_.pop_back();
    }

private:
    // active tells whether the current block applies to the host. It is passed by value, so a Host
    // line inside an included file does not change the block of the file that included it.
    void ReadLines(const std::string& path, int depth, bool active) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            std::string_view l = Trim(line);
            if (l.empty() || l.front() == '#') {
                continue;
            }
            // The keyword ends at a blank or "=", so "Port 22", "Port=22" and "Port = 22" all give
            // the keyword "port" and the value "22".
            std::size_t end = 0;
            while (end < l.size() && !std::isspace(static_cast<unsigned char>(l[end])) &&
                   l[end] != '=') {
                ++end;
            }
            const std::string keyword = Lower(l.substr(0, end));
            std::string_view value = Trim(l.substr(end));
            if (!value.empty() && value.front() == '=') {
                value = Trim(value.substr(1));
            }
            if (keyword == "host") {
                // Host and Match are looked at even in a block that does not apply, since they are
                // what ends it.
                active = HostMatches(value);
            } else if (keyword == "match") {
                // Match criteria other than "all" are not evaluated; their blocks count as not
                // applying.
                active = Lower(value) == "all";
            } else if (!active) {
                continue;
            } else if (keyword == "include") {
                for (const std::string& pattern : Words(value)) {
                    Include(pattern, depth);
                }
            } else if (keyword == "identityfile") {
                // Only the first word counts, so a path with blanks needs quotes. Files from all
                // applying blocks add up in the order read, with repeats dropped after expansion.
                const std::vector<std::string> w = Words(value);
                std::vector<std::string>& files = out_.identityFiles;
                if (!w.empty() && Lower(w[0]) != "none") {
                    std::string file = Expand(w[0], home_, out_);
                    if (std::find(files.begin(), files.end(), file) == files.end()) {
                        files.push_back(std::move(file));
                    }
                }
            } else if (keyword == "serveraliveinterval") {
                int seconds = 0;
                const auto [p, error] =
                    std::from_chars(value.data(), value.data() + value.size(), seconds);
                // The first usable value wins, as the file is read from top to bottom; 100000
                // seconds would be stored as 86400, one day.
                if (!aliveSeen_ && error == std::errc() && seconds >= 0) {
                    out_.serverAliveInterval = std::min(seconds, 24 * 3600);
                    aliveSeen_ = true;
                }
            }
        }
    }

    bool HostMatches(std::string_view patterns) const {
        std::string list;
        for (const std::string& w : Words(patterns)) {
            // The comma list is what KnownHostsPatternsMatch takes: "Web *.Example.org" becomes
            // "web,*.example.org", and "!" patterns keep their veto.
            list += (list.empty() ? "" : ",") + Lower(w);
        }
        return KnownHostsPatternsMatch(list, name_);
    }

    void Include(const std::string& pattern, int depth) {
        std::string path = Expand(pattern, home_, out_);
        if (path.empty()) {
            return;
        }
        // A relative path is taken from the user's .ssh directory, not from the directory of the
        // including file.
        if (path.front() != '/') {
            path = home_ + "/.ssh/" + path;
        }
        glob_t found{};
        // Fails when nothing matches, so an Include of missing files is passed over quietly;
        // matches come back sorted by name.
        if (::glob(path.c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                // Include lines are acted on only in an applying block, so the file starts out
                // active.
                Read(found.gl_pathv[i], depth + 1, true);
            }
        }
        ::globfree(&found);
    }

    std::string name_;
    std::string home_;
    HostConfig& out_;
    // One reader serves the main file and its includes, so a value found in an included file also
    // blocks later ones in the main file.
    bool aliveSeen_ = false;
    std::vector<std::string> reading_; // the files of the Include lines being read
};

// The library allocates the value, which is copied before being released; an option that cannot be
// read gives "".
std::string Option(ssh_session s, ssh_options_e option) {
    char* value = nullptr;
    std::string out;
    if (ssh_options_get(s, option, &value) == SSH_OK && value) {
        out = value;
    }
    ssh_string_free_char(value);
    return out;
}

// The library turns ProxyJump into the command line it would run:
// "ssh [-l user] [-p port] [-J rest,of,hops] -W '[%h]:%p' firsthop". The
// hops are read back from it; a ProxyCommand of any other form gives none.
std::vector<JumpHost> JumpHostsFromCommand(const std::string& command) {
    // "ssh -l u -p 2222 -J b,c -W '[%h]:%p' a" gives a with user u and port 2222, then b, then c.
    // The quoted -W argument holds no blank, so it stays one word.
    const std::vector<std::string> w = Words(command);
    if (w.size() < 4 || w[0] != "ssh") {
        return {};
    }
    JumpHost first;
    std::string rest;
    bool forward = false;
    std::size_t i = 1;
    // Takes options in pairs and stops with i on the last word, which must be the first hop. An
    // option without its value leaves i elsewhere and fails the check below.
    for (; i + 1 < w.size(); i += 2) {
        if (w[i] == "-l") {
            first.user = w[i + 1];
        } else if (w[i] == "-p") {
            if (!ParsePort(w[i + 1], first.port)) {
                return {};
            }
        } else if (w[i] == "-J") {
            rest = w[i + 1];
        } else if (w[i] == "-W") {
            forward = true;
        } else {
            return {};
        }
    }
    if (!forward || i + 1 != w.size()) {
        return {};
    }
    first.host = w[i];
    std::vector<JumpHost> hops{first};
    if (!rest.empty()) {
        const std::vector<JumpHost> more = ParseJumpHosts(rest);
        // A bad remainder drops the whole chain: a shortened one would lead by a different route.
        if (more.empty()) {
            return {};
        }
        hops.insert(hops.end(), more.begin(), more.end());
    }
    return hops;
}

} // namespace

// Reads "[user@]host[:port]" hops in the order they are passed through. One malformed hop empties
// the whole list, so an empty result means either no jump hosts or unusable text.
std::vector<JumpHost> ParseJumpHosts(std::string_view text) {
    text = Trim(text);
    if (text.empty() || Lower(text) == "none") {
        return {};
    }
    std::vector<JumpHost> hops;
    std::size_t at = 0;
    // The "<=" lets a trailing comma yield one more, empty hop: "a," is refused rather than read
    // as "a".
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        std::string_view hop = Trim(text.substr(at, comma == text.npos ? text.npos : comma - at));
        JumpHost h;
        // The last "@" divides, so "a@b@gw" gives user "a@b" and host "gw".
        if (const std::size_t atSign = hop.rfind('@'); atSign != hop.npos) {
            h.user = std::string(hop.substr(0, atSign));
            hop.remove_prefix(atSign + 1);
        }
        std::string_view port;
        if (!hop.empty() && hop.front() == '[') {
            const std::size_t close = hop.find(']');
            if (close == hop.npos) {
                return {};
            }
            // Brackets keep an IPv6 address apart from its port: "[::1]:2222" gives host "::1" and
            // port 2222.
            h.host = std::string(hop.substr(1, close - 1));
            if (close + 1 < hop.size()) {
                if (hop[close + 1] != ':') {
                    return {};
                }
                port = hop.substr(close + 2);
            }
        } else if (const std::size_t colon = hop.find(':');
                   colon != hop.npos && hop.find(':', colon + 1) == hop.npos) {
            h.host = std::string(hop.substr(0, colon));
            port = hop.substr(colon + 1);
        } else {
            // No colon, or several: a bare IPv6 address such as "fe80::1" is all host, and a port
            // for it needs brackets.
            h.host = std::string(hop);
        }
        // An empty port is accepted only when no colon announced one: "gw" passes and keeps the
        // default port, "gw:" does not.
        if (h.host.empty() || h.host.find_first_of(" \t/") != std::string::npos ||
            (!port.empty() && !ParsePort(port, h.port)) ||
            (port.empty() && hop.size() && hop.back() == ':')) {
            return {};
        }
        hops.push_back(std::move(h));
        if (comma == text.npos) {
            break;
        }
        at = comma + 1;
    }
    return hops;
}

std::string HostConfigFile(const std::string& home) {
    return (home.empty() ? platform::homeDirectory() : home) + "/.ssh/config";
}

HostConfig ReadHostConfig(std::string_view name, const std::string& homeIn,
                          const std::string& configFile) {
    const std::string home = homeIn.empty() ? platform::homeDirectory() : homeIn;
    const std::string file = configFile.empty() ? HostConfigFile(home) : configFile;
    HostConfig c;
    c.hostName = std::string(name);
    // Without a name or a file the result is just the name as given, with the other fields at
    // their defaults.
    if (name.empty() || !platform::fileExists(file)) {
        return c;
    }
    ssh_session s = ssh_new();
    if (!s) {
        return c;
    }
    const std::string sshDir = home + "/.ssh";
    const std::string host(name);
    ssh_options_set(s, SSH_OPTIONS_SSH_DIR, sshDir.c_str());
    // Set before parsing, because the library compares Host blocks with it; the .ssh directory
    // likewise has to be known by then.
    ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
    if (ssh_options_parse_config(s, file.c_str()) == SSH_OK) {
        // A HostName line has replaced the alias by now, so this is the name to connect to.
        if (const std::string h = Option(s, SSH_OPTIONS_HOST); !h.empty()) {
            c.hostName = h;
        }
        c.user = Option(s, SSH_OPTIONS_USER);
        unsigned int port = 0;
        // 22 is not stored and leaves c.port at its default.
        if (ssh_options_get_port(s, &port) == SSH_OK && port != 22 && port <= 65535) {
            c.port = static_cast<std::uint16_t>(port);
        }
        c.jumpHosts = JumpHostsFromCommand(Option(s, SSH_OPTIONS_PROXYCOMMAND));
        if (const std::string k = Option(s, SSH_OPTIONS_KNOWNHOSTS); !k.empty()) {
            // Expanded only now that c.hostName and c.user hold their final values.
            c.knownHosts = Expand(k, home, c);
        }
    }
    ssh_free(s);
    // Runs even when the library could not parse the file. Host patterns are compared with the
    // name as asked for, not with c.hostName, and lines before the first Host apply to every host,
    // hence the true.
    BlockReader(host, home, c).Read(file, 0, true);
    return c;
}

} // namespace platform::ssh
