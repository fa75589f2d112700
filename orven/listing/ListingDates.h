#pragma once

// Dates and numbers as directory listings write them: civil dates turned
// into seconds, month words, years left out or given with two digits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orven::listing {

// Seconds since 1970-01-01 00:00 of a date and time read as UTC; nothing
// for a date or time that cannot be (month 13, 31 April, 25:00).
std::optional<std::int64_t> civilTime(int year, int month, int day, int hour = 0, int minute = 0,
                                      int second = 0);

// The calendar year that a time in seconds since 1970 falls in (UTC).
int yearOf(std::int64_t seconds);

// A date written without its year: the latest year that puts it at most a
// day after now (listings show the time instead of the year for the last
// half year; a day of slack covers servers ahead of us).
std::optional<std::int64_t> recentTime(int month, int day, int hour, int minute, std::int64_t now);

// A two-digit year: 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068.
// Four-digit years are returned as they are.
int fullYear(int year);

// The month a listing writes as a word: English, German, French and Spanish
// names and abbreviations in any case, with or without a final '.', in
// UTF-8 or Latin-1; 0 for any other word.
int monthFromName(std::string_view word);

// A decimal number of up to 18 digits; nothing for an empty text, another
// character or an overflow.
std::optional<std::uint64_t> decimal(std::string_view digits);

// The same with ',' or '.' grouping thousands ("1,234,567"); the groups
// after the first must have three digits.
std::optional<std::uint64_t> groupedDecimal(std::string_view digits);

// Hours and minutes (and seconds) as "12:34", "12:34:56", "1:05PM",
// "01:05 pm" written in one word; false for another word.
bool clockTime(std::string_view word, int& hour, int& minute, int& second);

} // namespace orven::listing
