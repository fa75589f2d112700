#pragma once

// What the user's ~/.ssh/config says for a host name (an alias or a real
// name). The SSH library's parser reads the file (Host patterns, Include,
// Match, the keywords it knows); the few keywords it keeps no value of that
// can be asked for (every IdentityFile line, ServerAliveInterval) are read
// from the same file by a small reader of Host blocks and Include lines.
// Nothing in the file is ever run: a ProxyCommand is ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ssh {

// One hop of a ProxyJump list: "[user@]host[:port]".
struct JumpHost {
    std::string user; // empty: the log-in name
    std::string host;
    std::uint16_t port = 0; // 0: 22 or what the file says for that host

    bool operator==(const JumpHost&) const = default;
};

// "a,user@b:2200,[::1]:22" in order; empty for "none" or a list with a
// hop that is not of that form.
std::vector<JumpHost> ParseJumpHosts(std::string_view text);

struct HostConfig {
    std::string hostName;                   // HostName, else the name asked for
    std::string user;                       // empty: the file names none
    std::uint16_t port = 0;                 // 0: the file names none (or 22)
    std::vector<std::string> identityFiles; // in the file's order, "~" and "%d" expanded
    std::vector<JumpHost> jumpHosts;        // ProxyJump
    int serverAliveInterval = 0;            // seconds; 0: none
    std::string knownHosts;                 // UserKnownHostsFile (the first), expanded
};

// The file's settings for name. home: whose ~/.ssh (empty: the user's);
// configFile: another file than <home>/.ssh/config. A missing or unreadable
// file gives the name itself and nothing else.
HostConfig ReadHostConfig(std::string_view name, const std::string& home = {},
                          const std::string& configFile = {});

// The file's path for home (empty: the user's).
std::string HostConfigFile(const std::string& home = {});

} // namespace platform::ssh
