#include "CommandLine.h"

#include "sites/ServicePort.h"

#include <algorithm>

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

std::int32_t ResolvePort(std::string_view text) {
    return PortFromText(CutAtSpace(std::string(text), kMaxCommandLineField));
}

} // namespace talma
