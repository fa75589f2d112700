/*
 * Finds the line of a known-hosts text that belongs to a host. FindKnownHostLine builds the name
 * the file would use, splits the text into lines and words, and gives the first word of each
 * candidate line to KnownHostsPatternsMatch. That checks every comma-separated pattern either as a
 * salted hash or as a wildcard. The pieces are views into the caller's text, so nothing here may
 * outlive it.
 */
#include "KnownHosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <vector>

namespace platform::ssh {

namespace {

// Keeps empty pieces, so "a,,b" gives three and an empty text gives one; the line count in
// FindKnownHostLine depends on this.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = s.find(sep, at);
        parts.push_back(s.substr(at, end == s.npos ? s.npos : end - at));
        if (end == s.npos) {
            return parts;
        }
        at = end + 1;
    }
}

// Runs of blanks count as one separator, so no word is empty and w[0][0] may be read whenever the
// list is not empty.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
            ++end;
        }
        if (end > at) {
            words.push_back(line.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

std::string Base64Decode(std::string_view text) {
    std::string out(text.size() * 3 / 4 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t len = static_cast<std::size_t>(n);
    // "QQ==" decodes to 3 bytes; its two "=" take off two and leave the single byte "A".
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i) {
        --len;
    }
    out.resize(len);
    return out;
}

bool HashedMatch(std::string_view pattern, std::string_view name) {
    // |1|salt|hash
    const auto parts = Split(pattern.substr(1), '|');
    // The leading bar is already cut off, so "|1|salt|hash" arrives as the three parts "1", salt
    // and hash.
    if (parts.size() != 3 || parts[0] != "1") {
        return false;
    }
    const std::string salt = Base64Decode(parts[1]);
    const std::string hash = Base64Decode(parts[2]);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // The salt is the HMAC key and the name the message. A salt that is empty or not valid base64
    // never matches.
    if (salt.empty() ||
        !HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
              reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &macLen)) {
        return false;
    }
    return hash.size() == macLen && hash == std::string(reinterpret_cast<char*>(mac), macLen);
}

// "*" any run, "?" any one character. Matched going forward with only the
// last "*" to fall back to, so a pattern of many stars costs the lengths'
// product at most, never a search through every way of placing them.
bool Wildcard(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            // Matching "a*c" against "abcc": the star first stands for nothing, then for "b", then
            // for "bc", each time a later character fails to fit, and the last try uses up both
            // strings.
            star = pi++;
            resume = si;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

} // namespace

// Port 2222 on example.org gives "[example.org]:2222". Wildcard takes brackets literally, so such
// a name also works as a pattern.
std::string KnownHostsName(std::string_view host, std::uint16_t port) {
    if (port == 22) {
        return std::string(host);
    }
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool KnownHostsPatternsMatch(std::string_view patterns, std::string_view name) {
    bool matched = false;
    for (std::string_view p : Split(patterns, ',')) {
        const bool negated = !p.empty() && p[0] == '!';
        if (negated) {
            p.remove_prefix(1);
        }
        const bool hit = !p.empty() && p[0] == '|' ? HashedMatch(p, name) : Wildcard(p, name);
        if (hit && negated) {
            // A negated hit decides at once, wherever it stands: "*.example.org,!old.example.org"
            // refuses old.example.org. A list of negations alone matches nothing.
            return false;
        }
        matched = matched || hit;
    }
    return matched;
}

int FindKnownHostLine(std::string_view text, std::string_view host, std::uint16_t port,
                      std::string_view keyType) {
    const std::string name = KnownHostsName(host, port);
    int firstForHost = 0;
    int number = 0;
    for (std::string_view line : Split(text, '\n')) {
        // Counted before any line is skipped, so blank lines and comments keep the number equal to
        // the line's place in the file.
        ++number;
        std::vector<std::string_view> w = Words(line);
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        if (w[0][0] == '@') {
            continue; // @revoked and @cert-authority lines hold no key of the host
        }
        if (w.size() < 3 || !KnownHostsPatternsMatch(w[0], name)) {
            continue;
        }
        if (w[1] == keyType) {
            return number;
        }
        if (firstForHost == 0) {
            firstForHost = number;
        }
    }
    return firstForHost;
}

} // namespace platform::ssh
