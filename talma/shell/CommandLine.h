#pragma once

// What the terminal connects to when it is started with arguments.

#include "platform/core/SerialLine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talma {

class SiteRecord;
class SiteList;

inline constexpr std::size_t kMaxJoinedArguments = 1023;
inline constexpr std::size_t kMaxCommandLineField = 201;
inline constexpr std::size_t kMaxSiteHost = 50;

struct CommandLineTarget {
    std::string host;     // cut at its first space and to kMaxSiteHost characters
    std::string portText; // a service name or a number; "telnet" when none was given
    bool fits = false;    // false: no pattern fitted, host and port are empty
};

// The arguments joined, each followed by one space, cut to kMaxJoinedArguments.
std::string JoinArguments(const std::vector<std::string>& args);

// Tries "scheme://host:port/rest", "host port", "host:port" and "host" in
// that order on the joined text.
CommandLineTarget ParseCommandLine(std::string_view joined);

// An SSH target from "ssh://[user@]host[:port][/...]" as the first argument
// or "-ssh [user@]host[:port]"; a host in brackets may hold colons ("[::1]").
// Port 22 when none is given; the port text is read like the telnet forms'.
struct SshTarget {
    std::string user;
    std::string host;
    std::string portText;
};
std::optional<SshTarget> ParseSshCommandLine(const std::vector<std::string>& args);

// A serial line from "serial:DEVICE[?speed=N&bits=N&parity=P&stop=N&flow=F]"
// as the first argument (parity none, even, odd, mark, space or n, e, o, m,
// s; flow none, rtscts, xonxoff). error says what is wrong with a text that
// starts with "serial:" but is not one; nothing for any other first argument.
struct SerialTarget {
    std::string device;
    platform::SerialSettings settings;
    std::string error;
};
std::optional<SerialTarget> ParseSerialCommandLine(const std::vector<std::string>& args);

// The arguments that start another window of the program on site: "-site"
// and its name when the list holds it under that name unchanged (with its
// module and character set), else its address as the command line takes
// it ("ssh://[user@]host:port", "host port").
std::vector<std::string> SessionArguments(const SiteRecord& site, const SiteList& saved);

// "-sitelist": start with the site list. "-site NAME": connect to the site
// of that name in the list.
inline constexpr char kSiteListOption[] = "-sitelist";
inline constexpr char kSiteOption[] = "-site";

// The port a text names, cut at its first space: a known service name gives
// its port (any protocol), anything else the value of its leading digits.
std::int32_t ResolvePort(std::string_view text);

} // namespace talma
