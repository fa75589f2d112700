#include "ReceiverEnd.h"

#include <string_view>

namespace talma {

namespace {
// A ZFIN hex header: ZPAD ZPAD ZDLE 'B', the type "08", then 12 more hex
// digits (8 of the header's data, 4 of its CRC), CR, LF (often with bit 7
// set).
constexpr char kFinPrefix[] = "**\x18"
                              "B08";
constexpr int kFinPrefixLength = sizeof kFinPrefix - 1;
constexpr int kFinBodyDigits = 12;
constexpr char kXon = 0x11;

bool Hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool LineFeed(char c) {
    return c == '\n' || c == '\x8a';
}
} // namespace

void ReceiverEnd::ToShell(const char* data, std::size_t n, std::string& toScreen) {
    shell_ = true;
    toScreen += pending_;
    pending_.clear();
    toScreen.append(data, n);
}

void ReceiverEnd::Received(const char* data, std::size_t n, std::string& toReceiver,
                           std::string& toScreen) {
    if (shell_ || oSeen_ == 2) {
        if (Closing()) {
            ToShell(data, n, toScreen);
        } else {
            toReceiver.append(data, n);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        switch (parse_) {
        case Parse::Data:
            // Before the sender's ZFIN everything is the receiver's; only
            // the header is looked for.
            toReceiver += c;
            matched_ = c == kFinPrefix[matched_] ? matched_ + 1 : (c == '*' ? 1 : 0);
            if (matched_ == kFinPrefixLength) {
                ++finsSeen_;
                parse_ = Parse::Body;
                matched_ = 0;
            }
            continue;
        case Parse::Prefix:
            if (c != kFinPrefix[matched_]) {
                ToShell(data + i, n - i, toScreen);
                return;
            }
            pending_ += c;
            if (++matched_ == kFinPrefixLength) {
                // A ZFIN again: the sender did not hear the answer.
                ++finsSeen_;
                toReceiver += pending_;
                pending_.clear();
                parse_ = Parse::Body;
                matched_ = 0;
            }
            continue;
        case Parse::Body:
            if (matched_ < kFinBodyDigits ? !Hex(c) : c != '\r') {
                ToShell(data + i, n - i, toScreen);
                return;
            }
            toReceiver += c;
            if (++matched_ > kFinBodyDigits) {
                parse_ = Parse::AfterCr;
            }
            continue;
        case Parse::AfterCr:
            // The telnet NUL after a CR, then the line feed.
            if (c != '\0' && !LineFeed(c)) {
                ToShell(data + i, n - i, toScreen);
                return;
            }
            toReceiver += c;
            if (LineFeed(c)) {
                parse_ = Parse::Between;
            }
            continue;
        case Parse::Between:
            if (c == 'O' && oSeen_ < 2) {
                toReceiver += c;
                if (++oSeen_ == 2) {
                    // The sender has gone: the rest is the shell's.
                    if (i + 1 < n) {
                        ToShell(data + i + 1, n - i - 1, toScreen);
                    }
                    return;
                }
            } else if (c == kXon || c == '\0' || c == '\r' || LineFeed(c)) {
                toReceiver += c;
            } else if (c == '*' && oSeen_ == 0) {
                pending_.assign(1, c);
                matched_ = 1;
                parse_ = Parse::Prefix;
            } else {
                ToShell(data + i, n - i, toScreen);
                return;
            }
            continue;
        }
    }
}

bool ReceiverEnd::Sent(const char* data, std::size_t n) {
    if (!Closing()) {
        return true;
    }
    if (SenderDone()) {
        return false; // into the shell it would go
    }
    const bool fin = std::string_view(data, n).find(std::string_view(kFinPrefix + 2, 4)) !=
                     std::string_view::npos;
    if (!fin) {
        return true;
    }
    // One answer to each ZFIN of the sender.
    if (finsAnswered_ >= finsSeen_) {
        return false;
    }
    ++finsAnswered_;
    return true;
}

} // namespace talma
