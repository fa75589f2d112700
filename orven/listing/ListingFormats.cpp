#include "ListingFormats.h"

#include "ListingDates.h"
#include "MlsdParser.h"

#include <array>
#include <cctype>
#include <cmath>

namespace orven {

namespace {

using Kind = ListingEntry::Kind;
using listing::civilTime;
using listing::clockTime;
using listing::decimal;

constexpr std::size_t kMaxTokens = 14;

// The words of a line, split at blanks and tabs, with their columns.
struct Tokens {
    struct Token {
        std::size_t pos;
        std::string_view text;
    };
    std::array<Token, kMaxTokens> t;
    std::size_t n = 0;

    explicit Tokens(std::string_view line) {
        std::size_t i = 0;
        while (n < kMaxTokens) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
                ++i;
            }
            if (i >= line.size()) {
                break;
            }
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                ++i;
            }
            t[n++] = Token{start, line.substr(start, i - start)};
        }
    }
    std::string_view operator[](std::size_t i) const {
        return i < n ? t[i].text : std::string_view{};
    }
    std::size_t end(std::size_t i) const { return t[i].pos + t[i].text.size(); }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool allOf(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

bool allDigits(std::string_view s) {
    return allOf(s, isDigit);
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::optional<std::uint64_t> hexadecimal(std::string_view s) {
    if (s.empty() || s.size() > 15 || !allOf(s, isHex)) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Two or four digits of a year, one or two of a month or day.
bool number(std::string_view s, std::size_t minDigits, std::size_t maxDigits, int& out) {
    if (s.size() < minDigits || s.size() > maxDigits || !allDigits(s)) {
        return false;
    }
    out = static_cast<int>(*decimal(s));
    return true;
}

// Three numbers split by one separator character: "2009-07-25", "12.6.2010".
bool threeNumbers(std::string_view s, char sep, std::string_view& a, std::string_view& b,
                  std::string_view& c) {
    const std::size_t p = s.find(sep);
    if (p == std::string_view::npos) {
        return false;
    }
    const std::size_t q = s.find(sep, p + 1);
    if (q == std::string_view::npos || s.find(sep, q + 1) != std::string_view::npos) {
        return false;
    }
    a = s.substr(0, p);
    b = s.substr(p + 1, q - p - 1);
    c = s.substr(q + 1);
    return true;
}

// YYYY-MM-DD or YYYY/MM/DD.
bool isoDate(std::string_view s, int& y, int& m, int& d) {
    std::string_view a, b, c;
    return s.size() >= 8 && (threeNumbers(s, '-', a, b, c) || threeNumbers(s, '/', a, b, c)) &&
           number(a, 4, 4, y) && number(b, 1, 2, m) && number(c, 1, 2, d);
}

// Day first with dots: 12.6.2010, 25.07.09.
bool dottedDate(std::string_view s, int& y, int& m, int& d) {
    std::string_view a, b, c;
    if (!threeNumbers(s, '.', a, b, c) || !number(a, 1, 2, d) || !number(b, 1, 2, m) ||
        !(number(c, 2, 2, y) || number(c, 4, 4, y))) {
        return false;
    }
    y = listing::fullYear(y);
    return true;
}

// Month first: 07-25-09, 07/25/2009.
bool monthFirstDate(std::string_view s, int& y, int& m, int& d) {
    std::string_view a, b, c;
    if (!(threeNumbers(s, '-', a, b, c) || threeNumbers(s, '/', a, b, c)) || !number(a, 1, 2, m) ||
        !number(b, 1, 2, d) || !(number(c, 2, 2, y) || number(c, 4, 4, y))) {
        return false;
    }
    y = listing::fullYear(y);
    return true;
}

void setLocalTime(ListingEntry& e, std::optional<std::int64_t> t) {
    e.modified = t;
    e.modifiedIsLocal = t.has_value();
}

// A line whose date cannot be is not of the format that was tried.
[[nodiscard]] bool setLocalTime(ListingEntry& e, int y, int mo, int d, int h = 0, int mi = 0,
                                int s = 0) {
    setLocalTime(e, civilTime(y, mo, d, h, mi, s));
    return e.modified.has_value();
}

// The name of an entry: never empty, "." or "..".
bool takeName(ListingEntry& e, std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    e.name.assign(name);
    return true;
}

// A directory written with a final slash: the name without it.
bool takeNameOrDirectory(ListingEntry& e, std::string_view name) {
    if (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);
        e.kind = Kind::Directory;
    }
    return takeName(e, name);
}

// "ls -l" permission letters: the type and nine rwx letters, maybe one
// mark of an access list after them.
bool lsPermissions(std::string_view s) {
    if (s.size() != 10 && !(s.size() == 11 && (s[10] == '+' || s[10] == '.' || s[10] == '@'))) {
        return false;
    }
    static constexpr std::string_view types = "-dlbcpsDn";
    static constexpr std::string_view letters = "rwxsStTlL-";
    if (types.find(s[0]) == std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 1; i < 10; ++i) {
        if (letters.find(s[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A size as "ls -lh" writes it: 512, 1.2K, 3,4M, 12G, 1.5KiB.
std::optional<std::uint64_t> sizeWithUnit(std::string_view s) {
    if (const auto plain = decimal(s)) {
        return plain;
    }
    if (s.size() < 2 || !isDigit(s[0])) {
        return std::nullopt;
    }
    if (s.ends_with("iB")) {
        s.remove_suffix(2);
    } else if (s.size() > 2 && s.back() == 'B') {
        s.remove_suffix(1);
    }
    static constexpr std::string_view units = "BKMGTP";
    std::size_t unit = 0;
    if (!s.empty() && !isDigit(s.back())) {
        unit = units.find(s.back());
        if (unit == std::string_view::npos) {
            return std::nullopt;
        }
        s.remove_suffix(1);
    }
    const std::size_t mark = s.find_first_of(".,");
    const auto whole = decimal(s.substr(0, mark));
    if (!whole || *whole > 1'000'000) {
        return std::nullopt;
    }
    double value = static_cast<double>(*whole);
    if (mark != std::string_view::npos) {
        const std::string_view frac = s.substr(mark + 1);
        const auto f = decimal(frac);
        if (!f || frac.size() > 3) {
            return std::nullopt;
        }
        value += static_cast<double>(*f) / std::pow(10.0, static_cast<double>(frac.size()));
    }
    return static_cast<std::uint64_t>(std::llround(value * std::pow(1024.0, unit)));
}

// Japanese month and day words: "7月", "25日", in UTF-8, Shift_JIS or EUC-JP.
bool japaneseNumber(std::string_view s, std::string_view utf8, std::string_view sjis,
                    std::string_view eucjp, int maxValue, int& out) {
    for (std::string_view suffix : {utf8, sjis, eucjp}) {
        if (s.size() > suffix.size() && s.ends_with(suffix) &&
            number(s.substr(0, s.size() - suffix.size()), 1, 4, out)) {
            return out >= 1 && out <= maxValue;
        }
    }
    return false;
}

int japaneseMonth(std::string_view s) {
    int m = 0;
    return japaneseNumber(s, "\xe6\x9c\x88", "\x8c\x8e", "\xb7\xee", 12, m) ? m : 0;
}

bool dayWord(std::string_view s, int& d) {
    if (japaneseNumber(s, "\xe6\x97\xa5", "\x93\xfa", "\xc6\xfc", 31, d)) {
        return true;
    }
    if (s.size() > 1 && s.back() == '.') {
        s.remove_suffix(1); // German "25."
    }
    return number(s, 1, 2, d) && d >= 1;
}

int monthWord(std::string_view s) {
    const int m = listing::monthFromName(s);
    return m != 0 ? m : japaneseMonth(s);
}

bool yearWord(std::string_view s, int& y) {
    return number(s, 4, 4, y) || japaneseNumber(s, "\xe5\xb9\xb4", "\x94\x4e", "\xc7\xaf", 9999, y);
}

// A date of three or more words from token i: month day year-or-time, day
// month year-or-time (either with localized or Japanese months), an ISO or
// dotted date with an optional time and zone. Returns the tokens used, 0
// when there is no date there.
std::size_t dateAt(const Tokens& t, std::size_t i, std::int64_t now, ListingEntry& e) {
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (isoDate(t[i], y, m, d) || dottedDate(t[i], y, m, d)) {
        std::size_t used = 1;
        if (i + 1 < t.n && clockTime(t[i + 1], h, mi, s)) {
            ++used;
        } else if (i + 1 < t.n) {
            // full-iso seconds with a fraction: 12:34:56.000000000
            const std::string_view w = t[i + 1];
            const std::size_t dot = w.find('.');
            if (dot != std::string_view::npos && allDigits(w.substr(dot + 1)) &&
                clockTime(w.substr(0, dot), h, mi, s)) {
                ++used;
            }
        }
        const auto local = civilTime(y, m, d, h, mi, s);
        if (!local) {
            return 0;
        }
        setLocalTime(e, local);
        const std::string_view zone = t[i + used];
        if (used == 2 && zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
            allDigits(zone.substr(1))) {
            const auto hh = *decimal(zone.substr(1, 2)), mm = *decimal(zone.substr(3, 2));
            const std::int64_t offset = static_cast<std::int64_t>(hh * 3600 + mm * 60);
            e.modified = *local - (zone[0] == '+' ? offset : -offset);
            e.modifiedIsLocal = false;
            ++used;
        }
        return used;
    }
    std::size_t j = i;
    int year = 0;
    const bool yearFirst = yearWord(t[j], year) && japaneseMonth(t[j + 1]) != 0;
    if (yearFirst) {
        ++j; // 2009年 7月 25日
    }
    if ((m = monthWord(t[j])) != 0 && dayWord(t[j + 1], d)) {
        j += 2;
    } else if (dayWord(t[j], d) && (m = monthWord(t[j + 1])) != 0) {
        j += 2;
    } else {
        return 0;
    }
    std::optional<std::int64_t> time;
    std::size_t used = 0;
    if (clockTime(t[j], h, mi, s)) {
        time = yearFirst ? civilTime(year, m, d, h, mi) : listing::recentTime(m, d, h, mi, now);
        used = j + 1 - i;
    } else if (yearWord(t[j], y)) {
        time = civilTime(y, m, d);
        used = j + 1 - i;
    } else if (yearFirst && j < t.n) {
        time = civilTime(year, m, d);
        used = j - i;
    }
    if (!time) {
        return 0; // no such day: not a date after all
    }
    setLocalTime(e, time);
    return used;
}

// The rest of the line from column start, for a name that may hold blanks.
std::string_view restAt(std::string_view line, std::size_t start) {
    return start < line.size() ? line.substr(start) : std::string_view{};
}

// The name after a date that ends at column end: one blank, then the name
// (which may itself start with blanks).
std::string_view nameAfter(std::string_view line, std::size_t end) {
    return restAt(line, end + 1);
}

bool weekday(std::string_view s) {
    static constexpr std::string_view days[] = {"Sun.", "Mon.",  "Tue.",   "Tues.", "Wed.",
                                                "Thu.", "Thur.", "Thurs.", "Fri.",  "Sat."};
    for (std::string_view d : days) {
        if (s == d) {
            return true;
        }
    }
    return false;
}

// Permissions from an "ls" letter string or a numeric mode; the kind from
// its type letter or type bits.
bool readPermissions(std::string_view s, ListingEntry& e) {
    if (lsPermissions(s)) {
        e.permissions.assign(s.substr(1, 9));
        e.kind = (s[0] == 'd' || s[0] == 'D') ? Kind::Directory
                 : s[0] == 'l'                ? Kind::Link
                                              : Kind::File;
        return true;
    }
    if (s.size() < 3 || s.size() > 7) {
        return false;
    }
    std::uint32_t mode = 0;
    for (char c : s) {
        if (c < '0' || c > '7') {
            return false;
        }
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    e.permissions.assign(s);
    switch (mode & 0170000) {
    case 0040000:
        e.kind = Kind::Directory;
        break;
    case 0120000:
        e.kind = Kind::Link;
        break;
    default:
        e.kind = Kind::File;
        break;
    }
    return true;
}

} // namespace

// Source: the public EPLF ("easily parsed LIST format") description.
// "+", facts separated by ",", a tab, the name.
bool readEplfLine(std::string_view line, FormatContext&, ListingEntry& e) {
    if (line.size() < 3 || line[0] != '+') {
        return false;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        return false;
    }
    e = ListingEntry{};
    std::string_view facts = line.substr(1, tab - 1);
    while (!facts.empty()) {
        const std::size_t comma = facts.find(',');
        const std::string_view f = facts.substr(0, comma);
        facts = comma == std::string_view::npos ? std::string_view{} : facts.substr(comma + 1);
        if (f == "/") {
            e.kind = Kind::Directory;
        } else if (f.size() > 1 && f[0] == 's') {
            e.size = decimal(f.substr(1));
        } else if (f.size() > 1 && f[0] == 'm') {
            if (const auto t = decimal(f.substr(1))) {
                e.modified = static_cast<std::int64_t>(*t);
            }
        } else if (f.size() > 2 && f.starts_with("up")) {
            e.permissions.assign(f.substr(2));
        }
    }
    return takeName(e, line.substr(tab + 1));
}

// Source: "ls -l" manual pages (--time-style, -h) and localized ls output.
// A numeric mode for the letters, no link count or group column, a size
// with a unit suffix, ISO or dotted dates, month names of other languages
// and encodings.
bool readUnixVariantLine(std::string_view line, FormatContext& context, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 5) {
        return false;
    }
    e = ListingEntry{};
    if (!readPermissions(t[0], e)) {
        return false;
    }
    for (std::size_t k = 2; k <= 6 && k + 1 < t.n; ++k) {
        const auto size = sizeWithUnit(t[k - 1]);
        if (!size) {
            continue;
        }
        const std::size_t used = dateAt(t, k, context.now, e);
        if (used == 0) {
            continue;
        }
        std::string_view name = nameAfter(line, t.end(k + used - 1));
        e.size = size;
        if (e.kind == Kind::Link) {
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) {
                e.linkTarget.assign(name.substr(arrow + 4));
                name = name.substr(0, arrow);
            }
            return takeName(e, name);
        }
        return takeNameOrDirectory(e, name);
    }
    return false;
}

// Source: NetWare FTP server documentation and its well-known listings.
// The kind, the rights in brackets, the owner, the size, an "ls" date.
bool readNetWareLine(std::string_view line, FormatContext& context, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 8 || (t[0] != "d" && t[0] != "-") || t[1].size() < 3 || t[1].front() != '[' ||
        t[1].back() != ']') {
        return false;
    }
    e = ListingEntry{};
    e.kind = t[0] == "d" ? Kind::Directory : Kind::File;
    e.permissions.assign(t[1]);
    e.size = decimal(t[3]);
    const std::size_t used = e.size ? dateAt(t, 4, context.now, e) : 0;
    if (used == 0 || 4 + used >= t.n) {
        return false;
    }
    return takeName(e, nameAfter(line, t.end(3 + used)));
}

// Source: well-known Sterling Connect:Enterprise mailbox listings.
// Flags joined to the protocol, the batch status, the mailbox ID, the byte
// count, the batch number, the date and the batch name.
bool readConnectEnterpriseLine(std::string_view line, FormatContext& context, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 9 || t[0].size() < 11) {
        return false;
    }
    for (char c : t[0].substr(0, 10)) {
        if (c != '-' && !isUpper(c)) {
            return false;
        }
    }
    if (!allOf(t[0].substr(10), isUpper) || t[1].size() != 1 || !allDigits(t[3]) ||
        !allDigits(t[4])) {
        return false;
    }
    e = ListingEntry{};
    e.size = decimal(t[3]);
    e.permissions.assign(t[0].substr(0, 10));
    const std::size_t used = dateAt(t, 5, context.now, e);
    if (used == 0 || 5 + used >= t.n) {
        return false;
    }
    return takeName(e, nameAfter(line, t.end(4 + used)));
}

// Source: well-known listings of the old VShell Windows SSH server.
// Size, "Apr 04, 2000", time, name; directories end in "/".
bool readVShellLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (t.n < 6 || !allDigits(t[0]) || t[2].size() < 2 || t[2].back() != ',' ||
        !number(t[2].substr(0, t[2].size() - 1), 1, 2, d) || !number(t[3], 4, 4, y) ||
        !clockTime(t[4], h, mi, s)) {
        return false;
    }
    const int m = listing::monthFromName(t[1]);
    if (m == 0) {
        return false;
    }
    e = ListingEntry{};
    e.size = decimal(t[0]);
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    return takeNameOrDirectory(e, nameAfter(line, t.end(4)));
}

// Source: well-known listings of Nortel WFFTP (router file systems).
// Name, size, MM/DD/YY, weekday with a dot, time.
bool readWfftpLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.n != 5 || !allDigits(t[1]) || !monthFirstDate(t[2], y, m, d) || !weekday(t[3]) ||
        !clockTime(t[4], h, mi, s)) {
        return false;
    }
    e = ListingEntry{};
    e.size = decimal(t[1]);
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    return takeName(e, t[0]);
}

// Source: IIS documentation of its "MS-DOS" listing style and DOS "dir".
// Date (four-digit, ISO or dotted years too), time (AM/PM apart or not),
// "<DIR>" or the size grouped with commas or dots, name.
bool readDosLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.n < 4 ||
        !(monthFirstDate(t[0], y, m, d) || isoDate(t[0], y, m, d) || dottedDate(t[0], y, m, d))) {
        return false;
    }
    std::size_t k = 1;
    if (!clockTime(t[1], h, mi, s)) {
        return false;
    }
    if (t[2] == "AM" || t[2] == "PM" || t[2] == "am" || t[2] == "pm") {
        std::string word(t[1]);
        word += t[2];
        if (!clockTime(word, h, mi, s)) {
            return false;
        }
        ++k;
    }
    if (k + 2 >= t.n + 1) {
        return false;
    }
    e = ListingEntry{};
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    const std::string_view what = t[k + 1];
    std::string_view name;
    if (what == "<DIR>" || what == "<JUNCTION>") {
        e.kind = Kind::Directory;
        if (k + 2 >= t.n) {
            return false;
        }
        name = restAt(line, t.t[k + 2].pos);
    } else if (const auto size = listing::groupedDecimal(what)) {
        e.size = size;
        name = nameAfter(line, t.end(k + 1));
    } else {
        return false;
    }
    return takeName(e, name);
}

// Source: the OS/2 TCP/IP FTP server's documented LIST output.
// Size, attributes, "DIR" for directories, MM-DD-YY or MM-DD-YYYY, time, name.
bool readOs2Line(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 4 || !allDigits(t[0])) {
        return false;
    }
    e = ListingEntry{};
    std::size_t k = 1;
    for (; k < t.n && k < 4; ++k) {
        if (t[k] == "DIR") {
            e.kind = Kind::Directory;
        } else if (!allOf(t[k],
                          [](char c) { return c == 'A' || c == 'R' || c == 'H' || c == 'S'; })) {
            break;
        }
    }
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (k + 2 >= t.n || !monthFirstDate(t[k], y, m, d) || !clockTime(t[k + 1], h, mi, s)) {
        return false;
    }
    if (e.kind != Kind::Directory) {
        e.size = decimal(t[0]);
    }
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    return takeName(e, restAt(line, t.t[k + 2].pos));
}

// Source: the OS/400 (IBM i) FTP server documentation.
// Owner, size, date, time, object type, name; the date in the job's format
// (MM/DD/YY or dotted DD.MM.YY); members without size and date.
bool readAs400Line(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    std::size_t k = 1;
    while (k < t.n && k <= 4 && !(t[k].size() > 1 && t[k][0] == '*')) {
        ++k;
    }
    if (k >= t.n || k > 4 || (k != 1 && k != 4) || !allOf(t[k].substr(1), isUpper)) {
        return false;
    }
    e = ListingEntry{};
    if (k == 4) {
        int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
        if (!allDigits(t[1]) || !clockTime(t[3], h, mi, s)) {
            return false;
        }
        const bool dotted = !monthFirstDate(t[2], y, m, d);
        if (dotted && !dottedDate(t[2], y, m, d)) {
            return false;
        }
        if (dotted && d > 31) { // YY.MM.DD
            const int yy = d;
            d = y % 100;
            y = listing::fullYear(yy);
        }
        e.size = decimal(t[1]);
        if (!setLocalTime(e, y, m, d, h, mi, s)) {
            return false;
        }
    }
    const std::string_view type = t[k];
    if (type == "*DIR" || type == "*LIB" || type == "*FLR" || type == "*FILE") {
        e.kind = Kind::Directory; // a *FILE holds members: it is changed into
    }
    if (k + 1 >= t.n) {
        return false;
    }
    return takeNameOrDirectory(e, trimmed(restAt(line, t.t[k + 1].pos)));
}

// Source: the z/OS Communications Server FTP documentation (data sets).
// Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname; PO and
// PO-E (partitioned) are directories; migrated and offline data sets
// give only their names.
bool readMvsDataSetLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 2) {
        return false;
    }
    e = ListingEntry{};
    if ((t[0] == "Migrated" && t.n == 2) ||
        (line.find("Not Direct Access Device") != std::string_view::npos)) {
        return takeName(e, t[t.n - 1]);
    }
    if (t.n != 10) {
        return false;
    }
    int y = 0, m = 0, d = 0;
    const bool dated = isoDate(t[2], y, m, d);
    if (!dated && t[2] != "**NONE**") {
        return false;
    }
    const std::string_view dsorg = t[8];
    if (dsorg != "PS" && dsorg != "PO" && dsorg != "PO-E" && dsorg != "DA" && dsorg != "IS" &&
        dsorg != "VS") {
        return false;
    }
    if (!allDigits(t[3]) || !allDigits(t[4])) {
        return false;
    }
    if (dated) {
        if (!setLocalTime(e, y, m, d)) {
            return false;
        }
    }
    if (dsorg.starts_with("PO")) {
        e.kind = Kind::Directory;
    }
    return takeName(e, t[9]);
}

namespace {

bool memberName(std::string_view s) {
    if (s.empty() || s.size() > 8 || isDigit(s[0])) {
        return false;
    }
    for (char c : s) {
        if (!(isUpper(c) || isDigit(c) || c == '@' || c == '#' || c == '$')) {
            return false;
        }
    }
    return true;
}

} // namespace

// Source: the z/OS Communications Server FTP documentation (members).
// With ISPF statistics (VV.MM, created, changed date and time, lines,
// initial, modified, user), as load modules with hexadecimal sizes, or
// names only.
bool readMvsMemberLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n == 0 || !memberName(t[0])) {
        return false;
    }
    e = ListingEntry{};
    if (t.n == 1) {
        return takeName(e, t[0]);
    }
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (t.n >= 9 && t[1].size() == 5 && t[1][2] == '.' && isoDate(t[2], y, m, d) &&
        isoDate(t[3], y, m, d) && clockTime(t[4], h, mi, s) && allDigits(t[5])) {
        if (!setLocalTime(e, y, m, d, h, mi, s)) {
            return false;
        }
        return takeName(e, t[0]);
    }
    if (t.n >= 3 && t[1].size() == 6 && t[2].size() == 6 && hexadecimal(t[1]) &&
        hexadecimal(t[2])) {
        e.size = hexadecimal(t[1]);
        return takeName(e, t[0]);
    }
    return false;
}

// Source: the z/VM TCP/IP FTP documentation (minidisks and SFS).
// File name, file type, (mode), format, lrecl, records, blocks, date, time.
bool readZvmLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 8) {
        return false;
    }
    std::size_t k = 2;
    if (t[2].size() == 2 && isUpper(t[2][0]) && isDigit(t[2][1])) {
        ++k; // file mode
    }
    const std::string_view format = t[k];
    if (format != "F" && format != "V" && format != "DIR" && format != "-") {
        return false;
    }
    const auto field = [&](std::size_t i) { return t[i] == "-" || allDigits(t[i]); };
    if (k + 5 >= t.n + 1 || !field(k + 1) || !field(k + 2) || !field(k + 3)) {
        return false;
    }
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!(isoDate(t[k + 4], y, m, d) || monthFirstDate(t[k + 4], y, m, d)) ||
        !clockTime(t[k + 5], h, mi, s)) {
        return false;
    }
    e = ListingEntry{};
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    if (format == "DIR" || (format == "-" && t[1] == "DIR")) {
        e.kind = Kind::Directory;
        return takeName(e, t[0]);
    }
    if (format == "F" && allDigits(t[k + 1]) && allDigits(t[k + 2])) {
        const auto lrecl = decimal(t[k + 1]), records = decimal(t[k + 2]);
        if (*lrecl < (1u << 20) && *records < (1ull << 40)) {
            e.size = *lrecl * *records;
        }
    }
    std::string name(t[0]);
    name += '.';
    name += t[1];
    return takeName(e, name);
}

// Source: the HP NonStop (Tandem) Guardian FTP server documentation.
// File name, file code, end of file in bytes, dd-Mon-yy, time, owner
// "group,user", security.
bool readTandemLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 5 || !allDigits(t[1]) || !allDigits(t[2])) {
        return false;
    }
    std::string_view a, b, c;
    int y = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!threeNumbers(t[3], '-', a, b, c) || !number(a, 1, 2, d) ||
        !(number(c, 2, 2, y) || number(c, 4, 4, y)) || !clockTime(t[4], h, mi, s)) {
        return false;
    }
    const int m = listing::monthFromName(b);
    if (m == 0) {
        return false;
    }
    e = ListingEntry{};
    e.size = decimal(t[2]);
    if (!setLocalTime(e, listing::fullYear(y), m, d, h, mi, s)) {
        return false;
    }
    if (t.n >= 7) {
        e.permissions.assign(trimmed(restAt(line, t.t[6].pos)));
    }
    return takeName(e, t[0]);
}

// Source: well-known listings of the VxWorks target FTP server.
// Size, MON-DD-YYYY, time, name, "<DIR>" after the names of directories.
bool readVxWorksLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    std::string_view a, b, c;
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (t.n < 4 || !allDigits(t[0]) || !threeNumbers(t[1], '-', a, b, c) || !number(b, 1, 2, d) ||
        !number(c, 4, 4, y) || !clockTime(t[2], h, mi, s)) {
        return false;
    }
    const int m = listing::monthFromName(a);
    if (m == 0) {
        return false;
    }
    e = ListingEntry{};
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    std::string_view name = trimmed(restAt(line, t.t[3].pos));
    if (name.ends_with("<DIR>")) {
        name.remove_suffix(5);
        name = trimmed(name);
        e.kind = Kind::Directory;
    } else {
        e.size = decimal(t[0]);
    }
    return takeName(e, name);
}

// Source: the OS-9 manuals ("dir -e").
// Owner, yy/mm/dd, hhmm, attributes ('d' first for a directory), sector
// and byte count in hexadecimal, name.
bool readOs9Line(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 7) {
        return false;
    }
    const std::size_t dot = t[0].find('.');
    if (dot == std::string_view::npos || !allDigits(t[0].substr(0, dot)) ||
        !allDigits(t[0].substr(dot + 1))) {
        return false;
    }
    std::string_view a, b, c;
    int y = 0, m = 0, d = 0, h = 0, mi = 0;
    if (!threeNumbers(t[1], '/', a, b, c) || !number(a, 2, 4, y) || !number(b, 1, 2, m) ||
        !number(c, 1, 2, d) || t[2].size() != 4 || !number(t[2].substr(0, 2), 2, 2, h) ||
        !number(t[2].substr(2), 2, 2, mi)) {
        return false;
    }
    const std::string_view attrs = t[3];
    static constexpr std::string_view letters = "dsewrewr";
    if (attrs.size() != 8) {
        return false;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (attrs[i] != '-' && attrs[i] != letters[i]) {
            return false;
        }
    }
    const auto bytes = hexadecimal(t[5]);
    if (!hexadecimal(t[4]) || !bytes) {
        return false;
    }
    e = ListingEntry{};
    e.kind = attrs[0] == 'd' ? Kind::Directory : Kind::File;
    e.size = bytes;
    e.permissions.assign(attrs.substr(1));
    if (!setLocalTime(e, listing::fullYear(y), m, d, h, mi)) {
        return false;
    }
    return takeName(e, restAt(line, t.t[6].pos));
}

// Source: OpenVMS DIRECTORY/SIZE/DATE/OWNER/PROTECTION output of VMS FTP servers.
// Name;version, blocks used (and allocated), dd-MMM-yyyy, time, owner,
// protection; a "name.DIR;1" is the directory "name".
bool readVmsLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const Tokens t(line);
    if (t.n < 4 || t.t[0].pos != 0) {
        return false;
    }
    const std::string_view file = t[0];
    const std::size_t semi = file.find(';');
    if (semi == std::string_view::npos || semi == 0 || !allDigits(file.substr(semi + 1))) {
        return false;
    }
    const std::string_view blocks = t[1].substr(0, t[1].find('/'));
    std::string_view a, b, c;
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (!allDigits(blocks) || !threeNumbers(t[2], '-', a, b, c) || !number(a, 1, 2, d) ||
        !number(c, 4, 4, y)) {
        return false;
    }
    std::string_view time = t[3];
    if (const std::size_t dot = time.find('.'); dot != std::string_view::npos) {
        time = time.substr(0, dot); // hundredths
    }
    const int m = listing::monthFromName(b);
    if (m == 0 || !clockTime(time, h, mi, s)) {
        return false;
    }
    e = ListingEntry{};
    if (!setLocalTime(e, y, m, d, h, mi, s)) {
        return false;
    }
    for (std::size_t i = 4; i < t.n; ++i) {
        if (t[i].size() > 2 && t[i].front() == '(' && t[i].back() == ')') {
            e.permissions.assign(t[i]);
        }
    }
    const std::string_view name = file.substr(0, semi);
    if (name.size() > 4 && name.ends_with(".DIR")) {
        e.kind = Kind::Directory;
        return takeName(e, name.substr(0, name.size() - 4));
    }
    if (const auto n = decimal(blocks); n && *n < (1ull << 40)) {
        e.size = *n * 512;
    }
    return takeName(e, file);
}

// Facts first: "name=value;" words up to the blank that starts the name.
// Only a line that is all facts before that blank is taken, so no other
// format's line can be read as one.
bool readMlsdFactLine(std::string_view line, FormatContext&, ListingEntry& e) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank < 2 || line[blank - 1] != ';') {
        return false;
    }
    bool kind = false;
    std::string_view facts = line.substr(0, blank - 1);
    while (!facts.empty()) {
        const std::size_t semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        const std::size_t eq = fact.find('=');
        if (eq == 0 || eq == std::string_view::npos) {
            return false;
        }
        for (char c : fact.substr(0, eq)) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) {
                return false;
            }
        }
        if (eq == 4) {
            std::string key(fact.substr(0, 4));
            for (char& c : key) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            kind = kind || key == "type";
        }
        if (semi == std::string_view::npos) {
            break;
        }
        facts.remove_prefix(semi + 1);
    }
    return kind && parseMlsdLine(line, e);
}

namespace {

constexpr ListingFormat kFormats[] = {
    {"MLSD facts", readMlsdFactLine},
    {"EPLF", readEplfLine},
    {"Connect:Enterprise", readConnectEnterpriseLine},
    {"NetWare", readNetWareLine},
    {"Unix", readUnixVariantLine},
    {"VShell", readVShellLine},
    {"WFFTP", readWfftpLine},
    {"AS/400", readAs400Line},
    {"MVS data sets", readMvsDataSetLine},
    {"MVS members", readMvsMemberLine},
    {"z/VM", readZvmLine},
    {"Tandem", readTandemLine},
    {"DOS", readDosLine},
    {"OS/2", readOs2Line},
    {"VxWorks", readVxWorksLine},
    {"OS-9", readOs9Line},
    {"VMS", readVmsLine},
};

} // namespace

std::span<const ListingFormat> listingFormats() {
    return kFormats;
}

const ListingFormat* readFormattedLine(std::string_view line, FormatContext& context,
                                       ListingEntry& entry) {
    for (const ListingFormat& f : kFormats) {
        if (f.read(line, context, entry)) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace orven
