/*
 * Converts between the text of the data-connection commands and binary addresses and ports. The
 * two reply parsers cut the line at the first NUL, find the bracketed part and check every index
 * before reading; bad input comes back as a status or as port 0. The two argument builders do the
 * reverse for the active commands. Nothing here keeps state or touches a socket.
 */
#include "DataAddress.h"

#include <cstdio>

namespace orven {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One "%u" conversion: blanks skipped, then decimal digits; saturates rather
// than wrapping so that a huge number cannot pose as a small one.
bool readNumber(std::string_view text, std::size_t& pos, unsigned& value) {
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    if (pos >= text.size() || !isDigit(text[pos])) {
        return false;
    }
    // 64 bits hold the clamped maximum times ten plus a digit, so the clamp is reached before
    // anything can overflow.
    std::uint64_t v = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        v = v * 10 + static_cast<unsigned>(text[pos] - '0');
        if (v > 0xFFFFFFFFu) {
            v = 0xFFFFFFFFu;
        }
        ++pos;
    }
    value = static_cast<unsigned>(v);
    return true;
}

} // namespace

PasvReply parsePasvReply(std::string_view replyLine) {
    PasvReply r;
    std::string_view text = replyLine.substr(0, replyLine.find('\0'));
    if (const auto close = text.find(')'); close != std::string_view::npos) {
        text = text.substr(0, close);
    }
    std::size_t start = std::string_view::npos;
    if (const auto open = text.find('('); open != std::string_view::npos) {
        start = open + 1;
    } else {
        // Index 4 lies past the three-digit reply code and its separator, so the code is not taken
        // for the first number.
        for (std::size_t i = 4; i < text.size(); ++i) {
            if (isDigit(text[i])) {
                start = i;
                break;
            }
        }
    }
    if (start == std::string_view::npos) {
        r.status = PasvReply::NoNumbers;
        return r;
    }
    const std::string_view numbers = text.substr(start);
    r.numbersText = std::string(numbers);
    std::size_t pos = 0;
    int count = 0;
    while (count < 6) {
        if (count > 0) {
            // The comma must follow its number directly, as readNumber skips blanks only before
            // digits: "1, 2" gives two numbers, "1 ,2" stops after one.
            if (pos >= numbers.size() || numbers[pos] != ',') {
                break;
            }
            ++pos;
        }
        if (!readNumber(numbers, pos, r.numbers[count])) {
            break;
        }
        ++count;
    }
    if (count < 6) {
        r.status = PasvReply::TooFewNumbers;
        return r;
    }
    char dotted[64];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", r.numbers[0], r.numbers[1], r.numbers[2],
                  r.numbers[3]);
    r.address = dotted;
    // "195,80" gives 195 * 256 + 80 = 50000.
    r.port = static_cast<std::uint16_t>((r.numbers[4] & 0xFFu) * 256u + r.numbers[5]);
    r.status = PasvReply::Ok;
    return r;
}

std::uint16_t parseEpsvReply(std::string_view replyLine) {
    std::string_view text = replyLine.substr(0, replyLine.find('\0'));
    const auto open = text.find('(');
    // Six characters from the bracket on leave at least five after it, so text[0] to text[2]
    // exist.
    if (open == std::string_view::npos || text.size() - open < 6) {
        return 0;
    }
    text = text.substr(open + 1);
    const char d = text[0];
    if (d < 33 || d > 126 || isDigit(d) || text[1] != d || text[2] != d) {
        return 0;
    }
    std::size_t pos = 3;
    std::uint32_t port = 0;
    std::size_t digits = 0;
    // Six digits fit easily in 32 bits. A seventh is left at pos, where the delimiter check below
    // rejects it. "(|||50000|)" ends with pos on the fourth bar.
    while (pos < text.size() && isDigit(text[pos]) && digits < 6) {
        port = port * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || pos + 1 >= text.size() || text[pos] != d || text[pos + 1] != ')' ||
        port == 0 || port > 65535) {
        return 0;
    }
    return static_cast<std::uint16_t>(port);
}

std::string eprtArgument(const platform::SocketAddress& address) {
    const platform::SocketAddress a = address.unmapped();
    if (!a.isValid()) {
        return {};
    }
    return std::string("|") + (a.family == platform::SocketAddress::V6 ? "2" : "1") + "|" +
           a.text() + "|" + std::to_string(a.port) + "|";
}

// The high bytes come first: 0x7F000001 and port 50000 give "127,0,0,1,195,80".
std::string portArgument(std::uint32_t address, std::uint16_t port) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d", int(address >> 24),
                  int((address >> 16) & 0xFF), int((address >> 8) & 0xFF), int(address & 0xFF),
                  int(port >> 8), int(port & 0xFF));
    return buf;
}

std::string dottedAddress(std::uint32_t address) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return buf;
}

} // namespace orven
