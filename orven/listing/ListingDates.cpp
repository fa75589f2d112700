/*
 * Turns the words of a listing line into numbers and answers with nothing, 0 or false for a word
 * that does not fit, so a caller can try another reading. Dates meet in civilTime, which checks
 * the fields before daysFromCivil counts days; recentTime tries it on several years around the one
 * yearOf finds for now. Month words are folded to lower-case Latin-1, then compared with a table.
 */
#include "ListingDates.h"

#include <array>
#include <string>

namespace orven::listing {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (the civil-from-days
// inverse of the usual era arithmetic).
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day at the
    // end of the year.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 25 July gives (153 * 4 + 2) / 5 = 122 for March to June, plus 24, so
    // 146.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01.
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[static_cast<std::size_t>(m - 1)];
}

// A name must be written the way foldWord leaves a word and have 3 to 12 bytes, or monthFromName
// cannot match it.
struct MonthName {
    std::string_view name; // lower case, Latin-1
    int month;
};

// English, German, French and Spanish: the abbreviations "ls" and FTP
// servers print in those locales, and the full names.
constexpr MonthName kMonths[] = {
    {"jan", 1},
    {"feb", 2},
    {"mar", 3},
    {"apr", 4},
    {"may", 5},
    {"jun", 6},
    {"jul", 7},
    {"aug", 8},
    {"sep", 9},
    {"sept", 9},
    {"oct", 10},
    {"nov", 11},
    {"dec", 12},
    {"january", 1},
    {"february", 2},
    {"march", 3},
    {"april", 4},
    {"june", 6},
    {"july", 7},
    {"august", 8},
    {"september", 9},
    {"october", 10},
    {"november", 11},
    {"december", 12},
    // German
    {"j\xe4n", 1},
    {"m\xe4r", 3},
    {"mrz", 3},
    {"mai", 5},
    {"okt", 10},
    {"dez", 12},
    {"januar", 1},
    {"j\xe4nner", 1},
    {"februar", 2},
    {"m\xe4rz", 3},
    {"juni", 6},
    {"juli", 7},
    {"oktober", 10},
    {"dezember", 12},
    // French
    {"janv", 1},
    {"f\xe9v", 2},
    {"f\xe9vr", 2},
    {"fevr", 2},
    {"mars", 3},
    {"avr", 4},
    {"avril", 4},
    {"juin", 6},
    {"juil", 7},
    {"ao\xfb", 8},
    {"ao\xfbt", 8},
    {"aout", 8},
    {"d\xe9"
     "c",
     12},
    {"janvier", 1},
    {"f\xe9vrier", 2},
    {"juillet", 7},
    {"septembre", 9},
    {"octobre", 10},
    {"novembre", 11},
    {"d\xe9"
     "cembre",
     12},
    // Spanish
    {"ene", 1},
    {"abr", 4},
    {"ago", 8},
    {"dic", 12},
    {"enero", 1},
    {"febrero", 2},
    {"marzo", 3},
    {"abril", 4},
    {"mayo", 5},
    {"junio", 6},
    {"julio", 7},
    {"agosto", 8},
    {"septiembre", 9},
    {"setiembre", 9},
    {"octubre", 10},
    {"noviembre", 11},
    {"diciembre", 12},
};

// The word in lower-case Latin-1: UTF-8 letters of the Latin-1 range are
// turned into their single byte, other bytes kept.
bool foldWord(std::string_view word, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
        auto c = static_cast<unsigned char>(word[i]);
        if (c == 0xc3 && i + 1 < word.size()) {
            const auto n = static_cast<unsigned char>(word[i + 1]);
            if (n >= 0x80 && n <= 0xbf) {
                // The bytes c3 a4 become e4; the capital c3 84 becomes c4 here and e4 below.
                c = static_cast<unsigned char>(n + 0x40);
                ++i;
            }
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 0x20);
        } else if (c >= 0xc0 && c <= 0xde && c != 0xd7) {
            c = static_cast<unsigned char>(c + 0x20);
        }
        out += static_cast<char>(c);
        // The longest name in the table has ten bytes, so a longer word cannot match and the rest
        // need not be read.
        if (out.size() > 12) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::int64_t> civilTime(int year, int month, int day, int hour, int minute,
                                      int second) {
    // The month is tested before daysInMonth uses it as an index. Second 60, a leap second, is
    // accepted and counts as the first second of the next minute.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

int yearOf(std::int64_t seconds) {
    // Rounds down for times before 1970, so that -1 falls on day -1 and not on day 0.
    std::int64_t z = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing, so the last day of a leap year does not spill into
    // the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Years begin in March here, so January and February belong to the next calendar year.
    return static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

std::optional<std::int64_t> recentTime(int month, int day, int hour, int minute, std::int64_t now) {
    const int year = yearOf(now);
    for (int y = year + 1; y >= year - 1; --y) {
        const auto t = civilTime(y, month, day, hour, minute);
        // With now at 10 January 2010, 25 December fails for 2011 and 2010 and gives 2009, while
        // 11 January 2010 at 00:00 still passes.
        if (t && *t <= now + 86400) {
            return t;
        }
    }
    // 29 February of a year that is not a leap year: the last one that was.
    for (int y = year - 2; y >= year - 8; --y) {
        // Eight years back is enough even across a century year without a leap day, as from 2104
        // to 2096.
        if (const auto t = civilTime(y, month, day, hour, minute)) {
            return t;
        }
    }
    return std::nullopt;
}

int fullYear(int year) {
    if (year >= 100) {
        return year;
    }
    return year >= 69 ? 1900 + year : 2000 + year;
}

int monthFromName(std::string_view word) {
    if (!word.empty() && word.back() == '.') {
        word.remove_suffix(1);
    }
    if (word.size() < 3) {
        return 0;
    }
    thread_local std::string folded;
    if (!foldWord(word, folded)) {
        return 0;
    }
    for (const MonthName& m : kMonths) {
        if (m.name.size() == folded.size() && m.name[0] == folded[0] && m.name == folded) {
            return m.month;
        }
    }
    return 0;
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
    // Eighteen digits also fit a signed 64-bit integer, which readEplfLine needs when it casts the
    // value.
    if (digits.empty() || digits.size() > 18) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<std::uint64_t> groupedDecimal(std::string_view digits) {
    const std::size_t sep = digits.find_first_of(",.");
    if (sep == std::string_view::npos) {
        return decimal(digits);
    }
    const char mark = digits[sep];
    if (sep == 0 || sep > 3) {
        return std::nullopt;
    }
    std::string plain(digits.substr(0, sep));
    std::size_t i = sep;
    while (i < digits.size()) {
        // Each turn takes one mark and three characters: "1,234,567" has marks at 1 and 5 and ends
        // at 9, "1,23" is too short, and "1.234,5" changes its mark.
        if (digits[i] != mark || i + 4 > digits.size()) {
            return std::nullopt;
        }
        plain.append(digits.substr(i + 1, 3));
        i += 4;
    }
    return decimal(plain);
}

bool clockTime(std::string_view word, int& hour, int& minute, int& second) {
    int pm = -1;
    if (word.size() >= 2) {
        const char a = static_cast<char>(word[word.size() - 2] | 0x20);
        const char m = static_cast<char>(word[word.size() - 1] | 0x20);
        if ((a == 'a' || a == 'p') && m == 'm') {
            pm = a == 'p' ? 1 : 0;
            word.remove_suffix(2);
        }
    }
    int parts[3] = {0, 0, 0};
    int n = 0;
    int digits = 0;
    for (char c : word) {
        if (c >= '0' && c <= '9') {
            if (++digits > 2) {
                return false;
            }
            parts[n] = parts[n] * 10 + (c - '0');
        } else if (c == ':' && digits > 0 && n < 2) {
            ++n;
            digits = 0;
        } else {
            return false;
        }
    }
    // At least one colon is needed and the last part must have two digits: "1:05" passes, "12:5"
    // does not.
    if (n == 0 || digits != 2) {
        return false;
    }
    // The results are written before the range checks, so they may have changed even when the
    // answer is false.
    hour = parts[0];
    minute = parts[1];
    second = parts[2];
    if (pm >= 0) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        // "12:05AM" gives hour 0, "12:05PM" stays 12 and "1:05PM" gives 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    return hour <= 23 && minute <= 59 && second <= 60;
}

} // namespace orven::listing
