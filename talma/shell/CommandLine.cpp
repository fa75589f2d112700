#include "CommandLine.h"

#include "sites/ServicePort.h"
#include "sites/SiteList.h"

#include <algorithm>
#include <cctype>

namespace talma {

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
    if (const std::size_t slash = text.find('/'); slash != text.npos) {
        text = text.substr(0, slash);
    }
    if (const std::size_t at = text.rfind('@'); at != text.npos) {
        t.user.assign(text.substr(0, std::min(at, kMaxCommandLineField)));
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    std::string_view port;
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
    if (site.Protocol() == SiteProtocol::Ssh) {
        return {"ssh://" + (site.User().empty() ? std::string() : site.User() + "@") + host + ":" +
                std::to_string(site.Port())};
    }
    return {site.Address(), std::to_string(site.Port())};
}

} // namespace talma
