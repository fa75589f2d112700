/*
 * Matches the five bytes both headers share, then lets the sixth decide the direction. The match
 * count outlives a call, so deliveries must be scanned in order, with Reset before an unrelated
 * stream. Scan stops at the first hit, leaving the bytes from its end to the caller.
 */
#include "ZmodemDetector.h"

#include <cstring>

namespace talma {

namespace {
// "**" ZDLE 'B' '0', then '0' (ZRQINIT) or '1' (ZRINIT).
constexpr char kPrefix[] = "**\x18"
                           "B0";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
} // namespace

std::string_view ZmodemDetector::HeaderText(Found what) {
    switch (what) {
    case Found::HostSends:
        // The literal is split because a hex escape takes every hex digit after it, and would
        // swallow "B00".
        return "**\x18"
               "B00";
    case Found::HostReceives:
        return "**\x18"
               "B01";
    case Found::None:
        break;
    }
    return {};
}

ZmodemDetector::Hit ZmodemDetector::Scan(const char* data, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (matched_ == 0) {
            // Most output holds no '*' at all.
            const void* star = std::memchr(data + i, '*', n - i);
            if (!star) {
                return {};
            }
            i = static_cast<std::size_t>(static_cast<const char*>(star) - data);
        }
        const char c = data[i];
        if (matched_ == kPrefixLength) {
            if (c == '0' || c == '1') {
                Hit hit;
                hit.what = c == '0' ? Found::HostSends : Found::HostReceives;
                const std::size_t inThis = kPrefixLength + 1;
                // For "ab**", ZDLE, "B00" the last '0' is at i = 7, so start is 2 and end is 8.
                hit.start = i + 1 >= inThis ? i + 1 - inThis : 0;
                hit.end = i + 1;
                matched_ = 0;
                return hit;
            }
            matched_ = 0;
            continue; // c may start a new header
        }
        if (c == kPrefix[matched_]) {
            ++matched_;
            ++i;
        } else if (matched_ == 2 && c == '*') {
            ++i; // "***" still ends in "**"
        } else if (matched_ > 0) {
            // i stays put, so a '*' that breaks a match can open the next one.
            matched_ = 0; // look at c again as a possible start
        } else {
            ++i;
        }
    }
    return {};
}

} // namespace talma
