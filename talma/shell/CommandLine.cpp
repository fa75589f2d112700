/*
 * Turns the program's arguments into a connection target and, the other way round, a site into
 * arguments. Plain addresses are joined into one line by JoinArguments and matched by
 * ParseCommandLine, while the SSH and serial parsers look at the separate arguments and give
 * nullopt when the first one is not theirs. Ports stay text in the targets until ResolvePort makes
 * a number of them. SessionArguments writes forms that these parsers read back, so a change to the
 * syntax on one side needs the same change on the other.
 */
#include "CommandLine.h"

#include "sites/ServicePort.h"
#include "sites/SiteList.h"
#include "sites/SiteProtocols.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace talma {

// Each argument is followed by a blank, the last one too, unless the limit cuts it off. The loop
// stops early once the limit is reached, and the resize trims what the last argument added beyond
// it.
std::string JoinArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (const std::string& a : args) {
        if (joined.size() >= kMaxJoinedArguments) {
            break;
        }
        joined += a;
        joined += ' ';
    }
    if (joined.size() > kMaxJoinedArguments) {
        joined.resize(kMaxJoinedArguments);
    }
    return joined;
}

namespace {

// A small scanner for the patterns: spaces are skipped before every element;
// a field is a non-empty run up to (not including) its stop character.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // A missing stop character is no failure: the field then runs to the end of the text, so a
    // caller that needs the stop must ask for it with Literal. The stop itself is not consumed. An
    // overlong field is shortened in out, yet the position moves past all of it. On failure out
    // keeps its old value.
    bool Field(char stop, std::string& out) {
        SkipSpaces();
        std::size_t end = text_.find(stop, pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        if (end == pos_) {
            return false;
        }
        out.assign(text_.substr(pos_, std::min(end - pos_, kMaxCommandLineField)));
        pos_ = end;
        return true;
    }

    bool Rest(std::string& out) {
        SkipSpaces();
        if (pos_ >= text_.size()) {
            return false;
        }
        out.assign(text_.substr(pos_, std::min(text_.size() - pos_, kMaxCommandLineField)));
        pos_ = text_.size();
        return true;
    }

    bool Literal(std::string_view lit) {
        SkipSpaces();
        if (text_.substr(pos_, lit.size()) != lit) {
            return false;
        }
        pos_ += lit.size();
        return true;
    }

private:
    void SkipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string CutAtSpace(std::string s, std::size_t limit) {
    const std::size_t sp = s.find(' ');
    if (sp != std::string::npos) {
        s.resize(sp);
    }
    if (s.size() > limit) {
        s.resize(limit);
    }
    return s;
}

} // namespace

CommandLineTarget ParseCommandLine(std::string_view joined) {
    std::string host, port, scheme, rest;
    bool fits = false;
    {
        Scanner s(joined);
        int fields = 0;
        if (s.Field(':', scheme)) {
            ++fields;
            if (s.Literal("://") && s.Field(':', host)) {
                ++fields;
                if (s.Literal(":") && s.Field('/', port)) {
                    ++fields;
                    if (s.Literal("/") && s.Rest(rest)) {
                        ++fields;
                    }
                }
            }
        }
        // Scheme and host are enough. With "box 23 " the scheme field swallows the whole line and
        // "://" fails, which leaves one field and sends the line on to the next pattern.
        if (fields >= 2) {
            fits = true;
            if (fields < 3) {
                port = "telnet";
            }
        }
    }
    if (!fits) {
        Scanner s(joined);
        host.clear();
        port.clear();
        if (s.Field(' ', host) && s.Field(' ', port)) {
            fits = true;
        }
    }
    if (!fits) {
        Scanner s(joined);
        host.clear();
        port.clear();
        if (s.Field(':', host) && s.Literal(":") && s.Field(' ', port)) {
            fits = true;
        }
    }
    if (!fits) {
        Scanner s(joined);
        host.clear();
        port.clear();
        if (s.Field(' ', host)) {
            fits = true;
            port = "telnet";
        }
    }
    CommandLineTarget t;
    t.fits = fits;
    if (fits) {
        t.host = CutAtSpace(host, kMaxSiteHost);
        t.portText = CutAtSpace(port, kMaxCommandLineField);
    }
    return t;
}

namespace {

// The prefix must be given in lower case, as only s is folded. The cast keeps bytes above 127 from
// reaching tolower as negative values, which is undefined.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::optional<SshTarget> ParseSshAddress(std::string_view text) {
    SshTarget t;
    text = text.substr(0, std::min(text.size(), kMaxJoinedArguments));
    // The path goes first, so that an '@' or ':' in it is not taken for part of the address.
    if (const std::size_t slash = text.find('/'); slash != text.npos) {
        text = text.substr(0, slash);
    }
    // The last '@' divides, so a user name may contain one: "ann@corp@box" is user "ann@corp" on
    // host "box".
    if (const std::size_t at = text.rfind('@'); at != text.npos) {
        t.user.assign(text.substr(0, std::min(at, kMaxCommandLineField)));
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:2222" gives "::1"
    // and "2222". Without them the first colon ends the host.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == text.npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        std::string_view after = text.substr(close + 1);
        if (!after.empty() && after.front() == ':') {
            port = after.substr(1);
        }
    } else if (const std::size_t colon = text.find(':'); colon != text.npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    t.host.assign(host.substr(0, std::min(host.size(), kMaxSiteHost)));
    t.portText =
        port.empty() ? std::string("22") : std::string(port.substr(0, kMaxCommandLineField));
    return t;
}

} // namespace

// Nullopt stands both for arguments that are not SSH and for an SSH address without a usable host.
std::optional<SshTarget> ParseSshCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return std::nullopt;
    }
    if (StartsWithNoCase(args[0], "ssh://")) {
        return ParseSshAddress(std::string_view(args[0]).substr(6));
    }
    if (args[0] == "-ssh" && args.size() >= 2) {
        return ParseSshAddress(args[1]);
    }
    return std::nullopt;
}

std::int32_t ResolvePort(std::string_view text) {
    return PortFromText(CutAtSpace(std::string(text), kMaxCommandLineField));
}

// Nullopt means the first argument is no serial address. Otherwise a target comes back, and its
// settings count only if error is empty, since a refused value may already be stored in them.
// Settings not named keep their defaults; a repeated one takes its last value.
std::optional<SerialTarget> ParseSerialCommandLine(const std::vector<std::string>& args) {
    if (args.empty() || !StartsWithNoCase(args[0], "serial:")) {
        return std::nullopt;
    }
    SerialTarget t;
    const std::string_view rest = std::string_view(args[0]).substr(7);
    const std::size_t q = rest.find('?');
    t.device = std::string(rest.substr(0, q));
    if (t.device.empty() || t.device.front() != '/') {
        t.error = "serial: needs the device's path (serial:/dev/ttyUSB0)";
        return t;
    }
    if (t.device.size() > kMaxSiteHost) {
        t.error =
            "the device's path is longer than " + std::to_string(kMaxSiteHost) + " characters";
        return t;
    }
    std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    // A trailing '&' is harmless because the query is then empty, but "&&" yields an empty pair,
    // which is refused as an unknown key.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        const std::string key(pair.substr(0, eq));
        const std::string value(eq == std::string_view::npos ? std::string_view()
                                                             : pair.substr(eq + 1));
        const int number = std::atoi(value.c_str());
        bool ok = true;
        if (key == "speed" || key == "baud") {
            // Comparing with the number written back refuses what atoi lets through, such as
            // "9600x" or "09600".
            ok = platform::IsSerialSpeed(number) && value == std::to_string(number);
            t.settings.speed = number;
        } else if (key == "bits" || key == "data") {
            ok = number >= 5 && number <= 8 && value.size() == 1;
            t.settings.dataBits = number;
        } else if (key == "parity") {
            ok = ParityFromName(value, t.settings.parity);
        } else if (key == "stop") {
            ok = value == "1" || value == "2";
            t.settings.stopBits = number;
        } else if (key == "flow") {
            ok = FlowFromName(value, t.settings.flow);
        } else {
            ok = false;
        }
        if (!ok) {
            t.error = "serial: " + std::string(pair) + " is not a setting of a serial line";
            return t;
        }
    }
    return t;
}

// A named site goes by its name only while it equals a saved one; with unsaved changes it is
// spelled out in full, so that those changes are not lost.
std::vector<std::string> SessionArguments(const SiteRecord& site, const SiteList& saved) {
    if (!site.Name().empty()) {
        for (const SiteRecord& s : saved.Items()) {
            if (s == site) {
                return {kSiteOption, site.Name()};
            }
        }
    }
    const std::string host =
        site.Address().find(':') != std::string::npos ? "[" + site.Address() + "]" : site.Address();
    if (site.Protocol() == SiteProtocol::Serial) {
        const platform::SerialSettings& l = site.Serial();
        return {"serial:" + site.Device() + "?speed=" + std::to_string(l.speed) +
                "&bits=" + std::to_string(l.dataBits) + "&parity=" + ParityName(l.parity) +
                "&stop=" + std::to_string(l.stopBits) + "&flow=" + FlowName(l.flow)};
    }
    if (site.Protocol() == SiteProtocol::Ssh) {
        return {"ssh://" + (site.User().empty() ? std::string() : site.User() + "@") + host + ":" +
                std::to_string(site.Port())};
    }
    return {site.Address(), std::to_string(site.Port())};
}

} // namespace talma
