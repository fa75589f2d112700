/*
 * Turns raw transfer counts into the text and numbers shown to the user, and reads an announced
 * size out of a server reply. The functions keep no state. The size from parseExpectedSize can go
 * to formatProgressMeter, which builds its line from transferPercentage and formatByteSize; a size
 * of 0 means unknown throughout and drops the percentage and the time left.
 */
#include "TransferFigures.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace orven {

std::string formatTransferStats(std::string_view label, std::int64_t bytes, std::uint32_t start,
                                std::uint32_t end, bool failed) {
    // Unsigned subtraction stays right across a tick wrap: start 0xFFFFFF00 and end 0x100 give 512
    // ms.
    std::uint32_t elapsed = end - start;
    if (elapsed <= 100) {
        elapsed = 100;
    }
    // Single precision on purpose: the statistics line is read by scripts that
    // compare its figures digit for digit, and they are float-rounded.
    const float seconds = static_cast<float>(elapsed * 0.001);
    // Bits per second first; above 10000 the figure is worked out again in Kbytes. 20480 bytes in
    // 2 s are 81920 bits/s, so the line shows 10.00 Kbytes/sec, while 1000 bytes in 2 s stay at
    // 4000.00 bits/sec.
    float rate = static_cast<float>(bytes * 8) / seconds;
    const char* unit = "bit";
    if (rate > 10000.0f) {
        rate = static_cast<float>(bytes) / 1024.0f / seconds;
        unit = "Kbyte";
    }
    const std::string name(label);
    char line[256];
    std::snprintf(line, sizeof line, "%s %ld bytes in %.1lf secs, (%.2f %ss/sec), transfer %s",
                  name.c_str(), static_cast<long>(bytes), static_cast<double>(seconds),
                  static_cast<double>(rate), unit, failed ? "failed" : "succeeded");
    return line;
}

std::uint64_t parseExpectedSize(std::string_view text) {
    std::string copy(text.substr(0, text.find('\0')));
    // Cutting at the last ")" first makes the next search find the "(" before it: "(1234 bytes)."
    // leaves "(1234 bytes".
    if (const auto close = copy.rfind(')'); close != std::string::npos) {
        copy.resize(close);
    }
    const auto open = copy.rfind('(');
    if (open == std::string::npos) {
        return 0;
    }
    std::string tail = copy.substr(open);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::size_t pos = 1;
    while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\t')) {
        ++pos;
    }
    std::uint64_t number = 0;
    for (; pos < tail.size() && tail[pos] >= '0' && tail[pos] <= '9'; ++pos) {
        number = number * 10 + static_cast<unsigned>(tail[pos] - '0');
        // Checked after each digit, so the next multiplication by 10 cannot overflow 64 bits.
        if (number > (std::uint64_t(1) << 52)) {
            return 0; // no real file is this big; a garbled reply shows no bar
        }
    }
    if (tail.find("bytes") != std::string::npos) {
        return number;
    }
    // "(12 k" gives 12288; a number with neither unit counts as no announcement.
    if (tail.find('k') != std::string::npos) {
        return number * 1024;
    }
    return 0;
}

unsigned transferPercentage(std::int64_t count, std::uint64_t expected) {
    if (count <= 0 || expected == 0) {
        return 0;
    }
    // Not held to 100: 150 bytes of an expected 100 give 150.
    const std::uint64_t pct = static_cast<std::uint64_t>(count) * 100 / expected;
    return pct > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(pct);
}

std::string formatByteSize(std::uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so very large counts stay in PiB.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string formatProgressMeter(std::int64_t bytes, std::uint64_t expected,
                                std::uint32_t elapsedMs) {
    const std::uint64_t have = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
    std::string line;
    if (expected > 0) {
        char pct[8];
        // The cap at 999 keeps the column three digits wide and the text within pct.
        std::snprintf(pct, sizeof pct, "%3u%%",
                      std::min(transferPercentage(bytes, expected), 999u));
        line = std::string(pct) + "   " + formatByteSize(have) + " of " + formatByteSize(expected);
    } else {
        line = "  " + formatByteSize(have);
    }
    if (elapsedMs == 0) {
        return line;
    }
    const double rate = static_cast<double>(have) * 1000.0 / elapsedMs;
    line += "   " + formatByteSize(static_cast<std::uint64_t>(rate)) + "/s";
    // 1000000 of 3000000 bytes after 2000 ms run at 500000 bytes/s, which leaves 4 s: "0:00:04
    // left". Longer waits are capped at 100000 hours.
    if (expected > have && rate >= 1.0) {
        const double left = static_cast<double>(expected - have) / rate;
        const std::uint64_t secs =
            left > 3.6e8 ? 360000000u : static_cast<std::uint64_t>(left + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, "   %llu:%02llu:%02llu left",
                      static_cast<unsigned long long>(secs / 3600),
                      static_cast<unsigned long long>(secs / 60 % 60),
                      static_cast<unsigned long long>(secs % 60));
        line += text;
    }
    return line;
}

} // namespace orven
