/*
 * Asks an FTP server for a file's size or time, sets its time or a restart offset, and converts
 * between reply text and numbers. A query goes out through doCommand, answer213 picks the text out
 * of the session's current reply, and a parser checks it before it writes the caller's variable.
 * That text is borrowed from the session, so it has to be parsed before the next command. On
 * failure the output argument keeps its old value.
 */
#include "FileFacts.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace orven {

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31. The -3 wraps in unsigned
    // arithmetic and still comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

unsigned number(std::string_view digits) {
    unsigned n = 0;
    for (const char c : digits) {
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

// The text of a 213 answer after its code, or nullptr for any other answer.
const char* answer213(const FtpSession& s, int cls) {
    if (cls != 2 || s.lastReplyCode() != 213) {
        return nullptr;
    }
    const char* line = s.replyLine();
    // Trailing blanks are already cut from the reply, so an empty answer is just "213"; skipping
    // four characters would then step past its terminator.
    if (std::strlen(line) < 4) {
        return nullptr;
    }
    line += 4;
    while (*line == ' ') {
        ++line;
    }
    return line;
}

std::string_view trimmed(const char* text) {
    std::string_view v(text);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) {
        v.remove_suffix(1);
    }
    return v;
}

} // namespace

bool parseFactTime(std::string_view text, std::int64_t& seconds, bool leapSecond) {
    // "20240131120000.123" loses its fraction here. A dot with no digits after it stays, and the
    // length test below refuses it.
    if (text.size() > 14 && text[14] == '.' && text.size() > 15 && allDigits(text.substr(15))) {
        text = text.substr(0, 14);
    }
    if (text.size() != 14 || !allDigits(text)) {
        return false;
    }
    const unsigned year = number(text.substr(0, 4)), month = number(text.substr(4, 2)),
                   day = number(text.substr(6, 2)), hour = number(text.substr(8, 2)),
                   minute = number(text.substr(10, 2)), second = number(text.substr(12, 2));
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 ||
        second > (leapSecond ? 60u : 59u)) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) {
        return false;
    }
    // A leap second needs no case of its own: 23:59:60 gives the same number as 00:00:00 of the
    // next day.
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string formatFactTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool parseFactSize(std::string_view text, std::uint64_t& size) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 20 || !allDigits(text)) {
        return false;
    }
    std::uint64_t n = 0;
    for (const char c : text) {
        const unsigned d = static_cast<unsigned>(c - '0');
        // Tests before multiplying, as the product could wrap: 18446744073709551615 still passes,
        // while a last digit of 6 makes n greater than the quotient and is refused.
        if (n > (UINT64_MAX - d) / 10) {
            return false;
        }
        n = n * 10 + d;
    }
    size = n;
    return true;
}

bool remoteSize(FtpSession& c, const std::string& name, std::uint64_t& size) {
    const char* text = answer213(c, c.doCommand("SIZE %s", name.c_str()));
    return text && parseFactSize(text, size);
}

bool remoteModified(FtpSession& c, const std::string& name, std::int64_t& seconds) {
    const char* text = answer213(c, c.doCommand("MDTM %s", name.c_str()));
    return text && parseFactTime(trimmed(text), seconds);
}

bool setRemoteModified(FtpSession& c, const std::string& name, std::int64_t seconds) {
    const std::string when = formatFactTime(seconds);
    // An empty text means the time could not be converted; no command is sent then.
    return !when.empty() && c.doCommand("MFMT %s %s", when.c_str(), name.c_str()) == 2;
}

bool restartAt(FtpSession& c, std::uint64_t offset) {
    return c.doCommand("REST %llu", static_cast<unsigned long long>(offset)) == 3 &&
           c.lastReplyCode() == 350;
}

} // namespace orven
