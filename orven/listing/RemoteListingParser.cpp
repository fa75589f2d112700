/*
 * Turns the text of a directory listing into one list of directories and one of files, a line at a
 * time. With a hand-set host type each line goes straight to that type's rule; with automatic
 * detection, readers that must explain the whole line are tried first and the rule is the
 * fallback. A rule works on a Buffer, cutting it at columns or words, and ends in addFileEntry or
 * addDirectoryEntry, which keep names and details in step. The reader that last succeeded, the
 * order of trial and the current VOS section carry over between lines, so lines must come in
 * listing order and a parser serves one listing.
 */
#include "RemoteListingParser.h"

#include "ListingDates.h"
#include "ListingFormats.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace orven {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

bool contains(std::string_view text, char what) {
    return text.find(what) != std::string_view::npos;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view dropTrailingSlash(std::string_view s) {
    if (!s.empty() && (s.back() == '/' || s.back() == '\\')) {
        s.remove_suffix(1);
    }
    return s;
}

bool hasTrailingSlash(std::string_view s) {
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view withoutPrefix(std::string_view s, std::string_view prefix) {
    if (!prefix.empty() && s.starts_with(prefix)) {
        s.remove_prefix(prefix.size());
    }
    return s;
}

// Tokens separated by blanks, with their columns; at most max of them.
struct Token {
    std::size_t pos;
    std::string_view text;
};

// Only the space separates words here; a tab stays inside its token. Reading stops at max, so the
// later words of a long name with blanks are never looked at.
std::size_t tokenize(std::string_view line, Token* out, std::size_t max) {
    std::size_t n = 0, i = 0;
    while (n < max) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        out[n++] = Token{start, line.substr(start, i - start)};
    }
    return n;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// One type letter and nine permission letters, with an optional eleventh mark as in "drwxr-xr-x+".
// The nine are checked as a set, not by position, so that the special bits of different systems
// pass.
bool isPermissions(std::string_view s) {
    if (s.size() != 10 && s.size() != 11) {
        return false;
    }
    if (!contains("-dlbcpsDF", s[0])) {
        return false;
    }
    for (std::size_t i = 1; i < 10; ++i) {
        if (!contains("rwxsStTlL-", s[i])) {
            return false;
        }
    }
    return s.size() == 10 || contains("+.@", s[10]);
}

// Judges by shape alone: three to five bytes of letters, dots or non-ASCII bytes, so "août" in
// UTF-8 (five bytes) passes. A word that is no known month still lets the line count as shaped;
// lsDate then just leaves the time out.
bool isMonth(std::string_view s) {
    if (s.size() < 3 || s.size() > 5 || s[0] == '.') {
        return false;
    }
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalpha(u) || u >= 0x80 || c == '.')) {
            return false;
        }
    }
    return true;
}

bool isDay(std::string_view s) {
    return (s.size() == 1 || s.size() == 2) && allDigits(s);
}

// Four digits are a year. Otherwise a digit must come first and at least one colon must follow
// among digits, as in "9:05" or "12:34:56".
bool isTimeOrYear(std::string_view s) {
    if (s.size() == 4 && allDigits(s)) {
        return true;
    }
    if (s.size() < 4 || s.size() > 8 || !isDigit(s[0])) {
        return false;
    }
    bool colon = false;
    for (char c : s) {
        if (c == ':') {
            colon = true;
        } else if (!isDigit(c)) {
            return false;
        }
    }
    return colon;
}

// Reads three tokens from t on, so the caller must have checked that so many were found.
bool isThreePartDate(const Token* t) {
    return ((isMonth(t[0].text) && isDay(t[1].text)) || (isDay(t[0].text) && isMonth(t[1].text))) &&
           isTimeOrYear(t[2].text);
}

// The length test comes first because it makes columns 2 and 5 readable. Both separators must be
// the same character.
bool isDosDate(std::string_view s) {
    // 01-10-24, 01/10/2024, 10.01.24
    if (s.size() != 8 && s.size() != 10) {
        return false;
    }
    const char sep = s[2];
    if (sep != '-' && sep != '/' && sep != '.') {
        return false;
    }
    return allDigits(s.substr(0, 2)) && s[5] == sep && allDigits(s.substr(3, 2)) &&
           allDigits(s.substr(6));
}

// An attached AM or PM is dropped before the digits are checked: "12:34PM" is tested as "12:34".
// Seconds are refused, since everything after the first colon must be digits.
bool isDosTime(std::string_view s) {
    if (s.size() >= 2) {
        const std::string_view tail = s.substr(s.size() - 2);
        if (startsWithNoCase(tail, "AM") || startsWithNoCase(tail, "PM")) {
            s.remove_suffix(2);
        }
    }
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) {
        return false;
    }
    return allDigits(s.substr(0, colon)) && allDigits(s.substr(colon + 1)) &&
           s.size() - colon - 1 >= 2;
}

bool isDosSize(std::string_view s) {
    return !s.empty() && isDigit(s[0]) &&
           std::all_of(s.begin(), s.end(), [](char c) { return isDigit(c) || c == ','; });
}

} // namespace

// Splits at the last space and looks for a tab only when the line has no space: "a b\tc" gives
// "b\tc". The result is a view into the given line, never a copy, and Buffer::offset depends on
// that to turn it back into a column.
std::string_view lastWord(std::string_view line) {
    line = trimRight(line);
    std::size_t p = line.rfind(' ');
    if (p == std::string_view::npos) {
        p = line.rfind('\t');
    }
    if (p == std::string_view::npos) {
        return line;
    }
    std::size_t start = p + 1;
    // A tab may stand right after the last space, so blanks are skipped once more.
    while (start < line.size() && isBlank(line[start])) {
        ++start;
    }
    return line.substr(start);
}

// Shortens the information shown beside a name: tabs become spaces, a run of blanks keeps its last
// one, and every '-' and ':' goes. "10-01-24  12:34PM" becomes "100124 1234PM".
std::string squeezeInfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i] == '\t' ? ' ' : text[i];
        if (c == ' ' && i + 1 < text.size() && isBlank(text[i + 1])) {
            continue;
        }
        if (c == '-' || c == ':') {
            continue;
        }
        out += c;
    }
    return out;
}

bool hasDirectoryMarker(std::string_view text) {
    // " DIR ", " dir ", " Dir ", "<DIR>", "<DIRECTORY>" or "<dir>", in one pass:
    // every listing line is tested.
    const std::size_t n = text.size();
    // The bound leaves four characters after the opening one, so substr gives a full word. A "
    // DIR" that ends the text without a closing blank is therefore no marker.
    for (std::size_t i = 0; i + 4 < n; ++i) {
        const char c = text[i];
        if (c != ' ' && c != '<') {
            continue;
        }
        const std::string_view w = text.substr(i + 1, 4);
        if (c == ' '
                ? (w == "DIR " || w == "dir " || w == "Dir ")
                : (w == "dir>" || (w == "DIR>" || text.substr(i + 1).starts_with("DIRECTORY>")))) {
            return true;
        }
    }
    return false;
}

// Trims both ends and takes the blanks out of the middle: "MY FILE" becomes "MYFILE". For
// IbmSpartacusKnet a run of blanks shrinks to one instead.
std::string compactName(std::string_view name, HostType type) {
    name = trimLeft(trimRight(name));
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ') {
            if (type == host::IbmSpartacusKnet && (out.empty() || out.back() != ' ')) {
                out += ' ';
            }
            continue;
        }
        out += name[i];
    }
    return out;
}

namespace {

// The time of the three date words of an "ls -l" line: month day time,
// month day year, or day month with either.
std::optional<std::int64_t> lsDate(const Token* t, std::int64_t now) {
    int month = listing::monthFromName(t[0].text);
    std::string_view day = t[1].text;
    // No month in the first word means the day came first, as in "10 Jan", so the two words change
    // roles.
    if (month == 0) {
        month = listing::monthFromName(t[1].text);
        day = t[0].text;
    }
    const auto d = listing::decimal(day);
    if (month == 0 || !d) {
        return std::nullopt;
    }
    const std::string_view last = t[2].text;
    int hour = 0, minute = 0, second = 0;
    // A clock time comes without a year, so recentTime is given now to work one out. Seconds are
    // read but not passed on.
    if (listing::clockTime(last, hour, minute, second)) {
        return listing::recentTime(month, static_cast<int>(*d), hour, minute, now);
    }
    const auto year = listing::decimal(last);
    if (!year) {
        return std::nullopt;
    }
    return listing::civilTime(static_cast<int>(*year), month, static_cast<int>(*d));
}

// MM-DD-YY, MM-DD-YYYY, MM/DD/YY (month first) or DD.MM.YY (day first),
// with a time as "12:34PM" or "12:34".
std::optional<std::int64_t> dosDate(std::string_view date, std::string_view time) {
    // These offsets hold for both lengths that isDosDate accepts; only the year part from column 6
    // differs, two digits or four.
    const auto a = listing::decimal(date.substr(0, 2));
    const auto b = listing::decimal(date.substr(3, 2));
    const auto y = listing::decimal(date.substr(6));
    int hour = 0, minute = 0, second = 0;
    if (!a || !b || !y || !listing::clockTime(time, hour, minute, second)) {
        return std::nullopt;
    }
    int month = static_cast<int>(*a), day = static_cast<int>(*b);
    // Dots mean day first: "10.01.24" is 10 January, while "10-01-24" is 1 October.
    if (date[2] == '.') {
        std::swap(month, day);
    }
    return listing::civilTime(listing::fullYear(static_cast<int>(*y)), month, day, hour, minute);
}

} // namespace

// Recognises a complete "ls -l" or DOS line and reports where its name starts and how long it is,
// so that blanks inside names survive. The details are reset at once, but start and length are set
// only on success; after false they must not be used. A date that has the right shape but cannot
// be converted does not fail the line.
bool readLineShape(std::string_view line, std::int64_t now, LineShape& shape) {
    // Nine tokens reach the first word of the name in the longest shape: eight columns before it,
    // then the name.
    Token t[9];
    const std::size_t n = tokenize(line, t, 9);
    std::size_t dateEnd = 0;
    bool link = false;
    ListingEntry& d = shape.details;
    d = ListingEntry{};
    std::size_t start = 0;
    if (n >= 7 && isPermissions(t[0].text) && allDigits(t[1].text)) {
        // owner group size date, or owner size date
        const Token* sizeAndDate = nullptr;
        // In "-rw-r--r-- 1 user group 1234 Jan 10 12:34 a b.txt", t[4] is the size and t[5] to
        // t[7] the date. Without a group column everything moves one to the left, so t[4] is the
        // month and the second test applies.
        if (n >= 8 && allDigits(t[4].text) && isThreePartDate(&t[5])) {
            sizeAndDate = &t[4];
        } else if (allDigits(t[3].text) && isThreePartDate(&t[4])) {
            sizeAndDate = &t[3];
        } else {
            return false;
        }
        dateEnd = sizeAndDate[3].pos + sizeAndDate[3].text.size();
        link = t[0].text[0] == 'l';
        // Just one blank is skipped after the date. Further blanks count as part of the name, and
        // readByChoice takes one back where it belongs to a year column.
        start = dateEnd + 1;
        d.size = listing::decimal(sizeAndDate[0].text);
        d.modified = lsDate(sizeAndDate + 1, now);
        // The type letter is left out. readByChoice relies on this text being filled for "ls -l"
        // lines and empty for DOS lines.
        d.permissions.assign(t[0].text.substr(1, 9));
        if (link) {
            d.kind = ListingEntry::Kind::Link;
        } else if (t[0].text[0] == 'd' || t[0].text[0] == 'D') {
            d.kind = ListingEntry::Kind::Directory;
        }
    } else if (n >= 4 && isDosDate(t[0].text) && isDosTime(t[1].text)) {
        if (t[2].text == "<DIR>") {
            // the <DIR> column is padded: the name is the next word on
            start = t[3].pos;
            d.kind = ListingEntry::Kind::Directory;
        } else if (isDosSize(t[2].text)) {
            // After a size a single blank separates the name, so any further blanks belong to the
            // name.
            start = t[2].pos + t[2].text.size() + 1;
            d.size = listing::groupedDecimal(t[2].text);
        } else {
            return false;
        }
        d.modified = dosDate(t[0].text, t[1].text);
        // Set one before the name so that the shared check below tests the blank in front of it,
        // just as it does for an "ls -l" line.
        dateEnd = start - 1;
    } else {
        return false;
    }
    d.modifiedIsLocal = d.modified.has_value();
    if (dateEnd >= line.size() || line[dateEnd] != ' ' || start >= line.size()) {
        return false;
    }
    std::string_view name = line.substr(start);
    if (link) {
        // "cur -> /a/b" gives the name "cur" and the target "/a/b". The first arrow counts, and
        // the length reported excludes it.
        const std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) {
            d.linkTarget.assign(name.substr(arrow + 4));
            name = name.substr(0, arrow);
        }
    }
    if (name.empty()) {
        return false;
    }
    shape.start = start;
    shape.length = name.size();
    return true;
}

// The time is not handed on, so 0 serves as now. start and length keep their old values when the
// line has no known shape.
bool shapedNameColumn(std::string_view line, std::size_t& start, std::size_t& length) {
    LineShape shape;
    if (!readLineShape(line, 0, shape)) {
        return false;
    }
    start = shape.start;
    length = shape.length;
    return true;
}

// Builds the text of a list entry: the name padded to 12, the separator, then as much information
// as fits in kMaxEntryLength. "a.txt" gets seven blanks of padding. fileEntryName takes the name
// out again, so the two must change together.
std::string makeFileEntry(std::string_view name, std::string_view info, bool longDir) {
    if (!longDir || info.empty()) {
        return std::string(name);
    }
    std::string entry(name);
    if (entry.size() < 12) {
        entry.resize(12, ' ');
    }
    if (entry.size() + kEntryInfoSeparator.size() >= kMaxEntryLength) {
        // No room for the information: a long name is kept whole.
        return std::string(name);
    }
    entry += kEntryInfoSeparator;
    entry.append(info.substr(0, kMaxEntryLength - entry.size()));
    return entry;
}

std::string fileEntryName(std::string_view entry) {
    // An entry without information is the name itself, blanks and all;
    // with it, only the padding to 12 goes (a longer name was not padded).
    const std::size_t p = entry.find(kEntryInfoSeparator);
    if (p == std::string_view::npos) {
        return std::string(entry);
    }
    entry = entry.substr(0, p);
    // Padding can only have produced exactly 12 characters, so blanks at the end of anything
    // longer are the name's own.
    while (entry.size() <= 12 && !entry.empty() && entry.back() == ' ') {
        entry.remove_suffix(1);
    }
    return std::string(entry);
}

// The line being worked on, as the rules see it: cuts end the line but keep
// the text behind them, so "the text from column N" still finds it.
struct RemoteListingParser::Buffer {
    // A NUL marks a cut. The string is never resized by a cut, so columns stay put and views into
    // it remain valid, though a later cut may change a character they cover.
    std::string b;

    // The line ends at the first cut, however many follow.
    std::size_t len() const {
        const std::size_t p = b.find('\0');
        return p == std::string::npos ? b.size() : p;
    }
    std::string_view line() const { return std::string_view(b).substr(0, len()); }
    // Overwrites the character at n. A position past the end, npos included, does nothing, which
    // lets rules write cut(line().find(' ')) without checking that a blank was found.
    void cut(std::size_t n) {
        if (n < b.size()) {
            b[n] = '\0';
        }
    }
    // Runs from column n to the next cut after it, even when an earlier cut has already ended the
    // line. It is empty when n lies past the end.
    std::string_view from(std::size_t n) const {
        if (n >= b.size()) {
            return {};
        }
        const std::size_t e = b.find('\0', n);
        return std::string_view(b).substr(n, e == std::string::npos ? std::string::npos : e - n);
    }
    // Gives NUL past the end, so rules can test a fixed column without checking the length first.
    char at(std::size_t n) const { return n < b.size() ? b[n] : '\0'; }
    void trimRight() {
        std::size_t n = len();
        while (n > 0 && isBlank(b[n - 1])) {
            b[--n] = '\0';
        }
    }
    // Cuts the line just before a word that starts at column start.
    void cutBefore(std::size_t start) {
        if (start > 0) {
            cut(start - 1);
        }
    }
    // The view must point into b itself, as those from line(), from() and lastWord do. A view of a
    // copied name would give a meaningless number.
    std::size_t offset(std::string_view inside) const {
        return static_cast<std::size_t>(inside.data() - b.data());
    }
};

RemoteListingParser::RemoteListingParser(HostType type, ListingParseOptions options,
                                         std::string currentDirectory, std::string userId)
    : type_(type), options_(options),
      now_(options.now ? *options.now
                       : std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()),
      currentDirectory_(std::move(currentDirectory)), userId_(std::move(userId)) {}

// The one place where files grow. The entry and its details are pushed together so that both lists
// share an index, and a nameless entry is dropped before either is touched. A link keeps its kind;
// anything else becomes a file.
void RemoteListingParser::addFileEntry(std::string_view name, std::string_view info,
                                       ListingEntry details) {
    if (name.empty()) {
        return;
    }
    result_.files.push_back(makeFileEntry(name, info, options_.longDir));
    details.name.assign(name);
    if (details.kind != ListingEntry::Kind::Link) {
        details.kind = ListingEntry::Kind::File;
    }
    result_.fileDetails.push_back(std::move(details));
    // The length measured is that of the whole entry, information included. Of several equally
    // long entries the first keeps the index.
    const std::size_t n = result_.files.back().size();
    if (n > result_.longestFile) {
        result_.longestFile = n;
        result_.longestFileIndex = result_.files.size() - 1;
    }
}

// The counterpart for directories. "." and ".." from the server are dropped here, so a rule need
// not filter them.
void RemoteListingParser::addDirectoryEntry(std::string_view name, ListingEntry details) {
    if (name.empty() || name == "." || name == "..") {
        return;
    }
    result_.directories.emplace_back(name);
    details.name.assign(name);
    if (details.kind != ListingEntry::Kind::Link) {
        details.kind = ListingEntry::Kind::Directory;
    }
    result_.directoryDetails.push_back(std::move(details));
}

// A last line without a newline is parsed too, and a newline at the very end does not produce an
// extra empty line.
void RemoteListingParser::parseText(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            parseLine(text);
            break;
        }
        parseLine(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
}

void RemoteListingParser::parseLine(std::string_view raw) {
    // The line must not contain a NUL of its own, because Buffer uses that character as its cut
    // mark.
    const std::size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) {
        raw = raw.substr(0, nul);
    }
    if (raw.size() > kMaxListingLine) {
        raw = raw.substr(0, kMaxListingLine);
    }
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) {
        raw.remove_suffix(1);
    }
    // Two forms are kept from here on: this one still has the blanks at its end, which may belong
    // to a file name, while raw loses them for the column and word rules.
    const std::string_view untrimmed = raw;
    while (!raw.empty() && (isBlank(raw.back()) || raw.back() == '\r' || raw.back() == '\n')) {
        raw.remove_suffix(1);
    }
    // Rules such as vmsRule and mvsRule read the first character without a check; they depend on
    // empty lines stopping here.
    if (raw.empty()) {
        return;
    }
    if (!options_.automaticType) {
        Buffer b{std::string(raw)};
        applyRule(b);
        return;
    }
    if (readByChoice(raw, untrimmed)) {
        return;
    }
    // No reader explains the line: the host type's rule reads it, as a
    // hand-set type would.
    Buffer b{std::string(raw)};
    applyRule(b);
}

namespace {

// The host type's rule reads a full "ls -l" or DOS line by its columns.
bool ruleReadsShapes(HostType type) {
    // This must agree with applyRule: true belongs to types whose rule asks shapeOf for the name's
    // column. For the others readByChoice sends a shaped line to generalRule instead.
    switch (type) {
    case host::Unisys5000:
    case host::Unix:
    case host::FtpPcTcp:
    case host::IbmPcTcpIp:
    case host::MicrosoftNt:
    case host::Amiga:
        return true;
    default:
        // Numbers outside the range, and the two types named here, have no case in applyRule and
        // so end in generalRule, which reads shapes.
        return type < host::Chameleon || type > host::Last || type == host::SiNtFtpd ||
               type == host::SunSolaris;
    }
}

// The formats of the kind detection found, tried before the others.
bool formatOfKind(HostType type, std::string_view format) {
    // The strings must equal the names in listingFormats() exactly. One that matches nothing
    // causes no error; its format is just tried among the rest.
    switch (type) {
    case host::Unisys5000:
    case host::Unix:
    case host::SunSolaris:
        return format == "Unix";
    case host::FtpPcTcp:
    case host::IbmPcTcpIp:
    case host::MicrosoftNt:
        return format == "DOS" || format == "OS/2";
    case host::IbmAs400:
        return format == "AS/400";
    case host::IbmMvs:
    case host::IbmMvsKnet:
        return format == "MVS data sets" || format == "MVS members";
    case host::IbmVm:
        return format == "z/VM";
    case host::Tandem:
        return format == "Tandem";
    case host::VmsMultiNet:
    case host::VmsUcx:
        return format == "VMS";
    case host::Os9:
        return format == "OS-9";
    default:
        return false;
    }
}

// A year written "2002  name" (one blank before it, two after), as some
// systems align it with a time: the blank at `start` is the column's, not
// the name's. Elsewhere a year is right-aligned in five columns
// ("  2002 name"), so a blank after it starts the name.
bool yearColumnBlank(std::string_view line, std::size_t start) {
    // In "Jan 10 2002  name", start is the second blank after the year: the digits lie at start -
    // 5 to start - 2, one blank before them and the '0' of the day before that. In "Jan 10  2002
    // name" two blanks precede the year and the test fails. start >= 7 keeps all these columns
    // inside the line.
    return start >= 7 && start < line.size() && line[start] == ' ' && line[start - 1] == ' ' &&
           isDigit(line[start - 2]) && isDigit(line[start - 3]) && isDigit(line[start - 4]) &&
           isDigit(line[start - 5]) && line[start - 6] == ' ' && line[start - 7] != ' ';
}

} // namespace

// Each line goes to the reader that explains all of it: the one that read
// this listing's earlier lines first, then the full "ls -l" or DOS shape,
// then the further formats (the detected kind's own before the rest, each
// strict about every field it reads). The first that takes the whole line
// wins; the order settles a line that several would read differently.
bool RemoteListingParser::readByChoice(std::string_view line, std::string_view untrimmed) {
    // Built on the first line and kept. Two passes put the detected kind's formats in front while
    // each group keeps the table's own order. Pointers to the elements are stored, so the table
    // must stay in place as long as the parser lives.
    if (order_.empty()) {
        for (const ListingFormat& f : listingFormats()) {
            if (formatOfKind(type_, f.name)) {
                order_.push_back(&f);
            }
        }
        for (const ListingFormat& f : listingFormats()) {
            if (!formatOfKind(type_, f.name)) {
                order_.push_back(&f);
            }
        }
    }
    FormatContext context{now_};
    ListingEntry e;
    const auto tryFormat = [&](const ListingFormat* f) {
        // Facts and "ls -l" names end the line: blanks at its end are the
        // name's own.
        const bool nameEndsLine = f->read == readMlsdFactLine || f->read == readUnixVariantLine;
        const std::string_view text = nameEndsLine ? untrimmed : line;
        if (!f->read(text, context, e)) {
            return false;
        }
        // The reader left the year column's second blank at the front of the name. It is removed
        // here, or the name would not match the file on the server.
        if (nameEndsLine && e.name.size() > 1 && text.ends_with(e.name) &&
            yearColumnBlank(text, text.size() - e.name.size())) {
            e.name.erase(0, 1);
        }
        // Remembered for the next line, so a listing in one format stays with one reader even
        // where another could also read some of its lines.
        preferred_ = f;
        addFormattedEntry(text, std::move(e));
        return true;
    };
    if (preferred_ && tryFormat(preferred_)) {
        return true;
    }
    if (LineShape shape; readLineShape(untrimmed, now_, shape)) {
        // A shaped line ends the preference, so the next line is tested for its shape before any
        // further format.
        preferred_ = nullptr;
        if (shape.length > 1 && yearColumnBlank(untrimmed, shape.start)) {
            ++shape.start;
            --shape.length;
        }
        // A name of blanks only names nothing that could be fetched.
        if (untrimmed.substr(shape.start, shape.length).find_first_not_of(" \t") ==
            std::string_view::npos) {
            return true;
        }
        // Only "ls -l" lines carry permissions. generalRule needs the difference, because it cuts
        // date and size from fixed columns for Unix lines but passes a DOS line's information
        // whole.
        const bool lsLine = !shape.details.permissions.empty();
        Buffer b{std::string(untrimmed)};
        // The rule reads the same line: it takes this shape rather than
        // read it again.
        knownShape_ = &shape;
        if (ruleReadsShapes(type_)) {
            applyRule(b);
        } else {
            // The detected type's own rule goes by other columns and would misread this line.
            generalRule(b, lsLine);
        }
        // The pointer leads to a local variable, so it must be cleared before that goes out of
        // scope, even if the rule never asked for the shape.
        knownShape_ = nullptr;
        return true;
    }
    for (const ListingFormat* f : order_) {
        if (f != preferred_ && tryFormat(f)) {
            return true;
        }
    }
    return false;
}

// A line one of the further formats read, as an entry.
void RemoteListingParser::addFormattedEntry(std::string_view line, ListingEntry e) {
    // A copy, because e is moved into the same call that receives the name.
    const std::string name = e.name;
    if (e.kind == ListingEntry::Kind::Directory ||
        (e.kind == ListingEntry::Kind::Link && options_.vlink)) {
        addDirectoryEntry(name, std::move(e));
        return;
    }
    // The information is the rest of the line, its blanks squeezed.
    std::string info;
    if (options_.longDir) {
        // The name ends or starts the line in most formats; elsewhere (a
        // link's target after it, a name put together) the whole line.
        std::string_view rest = line;
        std::string_view after;
        // For "  120 Jan  5 a.txt" with the name "a.txt", the part before the name is taken and
        // its blanks squeezed to "120 Jan 5".
        if (line.ends_with(name)) {
            rest = line.substr(0, line.size() - name.size());
        } else if (line.starts_with(name)) {
            rest = {};
            after = line.substr(name.size());
        }
        for (std::string_view part : {rest, after}) {
            for (char c : part) {
                const bool blank = c == ' ' || c == '\t';
                if (blank && (info.empty() || info.back() == ' ')) {
                    continue;
                }
                info += blank ? ' ' : c;
            }
            // Keeps the text before the name apart from the text after it. The blank left at the
            // end is removed below.
            if (!info.empty() && info.back() != ' ') {
                info += ' ';
            }
        }
        while (!info.empty() && info.back() == ' ') {
            info.pop_back();
        }
    }
    addFileEntry(name, info, std::move(e));
}

// Each host type leads to one rule, and types without a case share generalRule. The rules cut the
// buffer up as they read, so a buffer serves a single call.
void RemoteListingParser::applyRule(Buffer& b) {
    switch (type_) {
    case host::Unisys5000:
    case host::Unix:
        generalRule(b, true);
        break;
    case host::Chameleon:
    case host::NcsaCutcp:
    case host::SuperTcp:
        nameFirstPcRule(b);
        break;
    case host::FtpPcTcp:
    case host::IbmPcTcpIp:
    case host::MicrosoftNt:
    case host::Amiga:
        nameLastPcRule(b);
        break;
    case host::IbmVm:
        ibmVmRule(b);
        break;
    case host::Ka9qNos:
        nosRule(b);
        break;
    case host::VmsMultiNet:
    case host::VmsUcx:
    case host::Pdp11Rsx11m:
        vmsRule(b);
        break;
    case host::WinQvtNet:
    case host::MacNcsa:
        qvtRule(b);
        break;
    case host::MacPeterServer:
        peterRule(b);
        break;
    case host::IbmAs400:
        as400Rule(b);
        break;
    case host::IbmMvs:
        mvsRule(b);
        break;
    case host::Os9:
        os9Rule(b);
        break;
    case host::Brelvin:
        brelvinRule(b);
        break;
    case host::BullGcos:
        gcosRule(b);
        break;
    case host::IbmMvsKnet:
        mvsKnetRule(b);
        break;
    case host::CdcCyber:
        cyberRule(b);
        break;
    case host::IbmR1000:
        r1000Rule(b);
        break;
    case host::BullCp6:
        cp6Rule(b);
        break;
    case host::IbmSpartacusKnet:
        spartacusRule(b);
        break;
    case host::Tandem:
        tandemRule(b);
        break;
    case host::StratusVos:
        vosRule(b);
        break;
    default:
        generalRule(b, false);
        break; // 6000, 6007, 6020 and unknown numbers
    }
}

// Hands out the shape readByChoice already found, but once only; a later call would read its line
// afresh. It is copied, so the rule may move the details out without touching the caller's shape.
bool RemoteListingParser::shapeOf(std::string_view line, LineShape& shape) {
    if (knownShape_) {
        shape = *knownShape_;
        knownShape_ = nullptr;
        return true;
    }
    return readLineShape(line, now_, shape);
}

// The name is found first and cut off; the first letter of what remains then decides between
// directory, link and file. unix selects how a file's information is built: date and size from
// fixed columns, or the rest of the line as it stands.
void RemoteListingParser::generalRule(Buffer& b, bool unix) {
    // A full "ls -l" or DOS line names its file by column, so names with
    // blanks survive; other shapes go by the last word.
    LineShape shape;
    const bool shaped = shapeOf(b.line(), shape);
    std::size_t start = shape.start;
    std::string name;
    ListingEntry& details = shape.details;
    if (shaped) {
        name.assign(b.b, start, shape.length);
    } else {
        const std::string_view w = lastWord(b.line());
        start = b.offset(w);
        name.assign(w);
    }
    // For a link without a full shape the last word is the target, not the name. The target is
    // noted here, and the branches below step back over the arrow to find the name.
    if (!shaped && b.b[0] == 'l') {
        details.kind = ListingEntry::Kind::Link;
        const std::string_view line = b.line();
        const std::size_t arrow = line.find(" ->");
        if (arrow != std::string_view::npos) {
            details.linkTarget.assign(trimLeft(line.substr(arrow + 3)));
        }
    }
    // The cut removes the blank before the last word, so an unshaped link now ends in " ->". That
    // is why the arrow is searched for without a blank after it.
    b.cutBefore(start);
    std::string_view rest = b.line();
    if (rest.size() <= 3 || name.empty()) {
        return;
    }
    const char c0 = rest[0];
    const bool isLink = c0 == 'l';
    if (c0 == 'd' || c0 == 'D' || (isLink && options_.vlink) || hasDirectoryMarker(rest)) {
        name = std::string(dropTrailingSlash(name));
        const std::size_t arrow = rest.find(" ->");
        if (!shaped && arrow != std::string_view::npos) {
            b.cut(arrow);
            name.assign(lastWord(b.line()));
        }
        addDirectoryEntry(name, std::move(details));
        return;
    }
    const bool fileLetter = c0 == '-' || c0 == 'f' || c0 == 'F' || (isLink && !options_.vlink);
    // For SiNtFtpd every line that is no directory counts as a file, whatever its first letter,
    // unless the line is to be read as Unix.
    if ((!unix && type_ == host::SiNtFtpd) || fileLetter) {
        if (isLink && !options_.vlink && !shaped) {
            const std::size_t arrow = rest.find(" ->");
            if (arrow != std::string_view::npos) {
                b.cut(arrow);
                const std::string_view w = lastWord(b.line());
                start = b.offset(w);
                name.assign(w);
                b.cutBefore(start);
            }
        }
        if (!unix) {
            addFileEntry(name, b.line(), std::move(details));
            return;
        }
        if (!options_.longDir) {
            addFileEntry(name, {}, std::move(details));
            return;
        }
        // Date and time just before the name, then the size column.
        std::string info;
        const std::size_t dateEnd = start > 0 ? start - 1 : 0;
        // With the name at column 50, the date is columns 37 to 48 and the size columns 28 to 35.
        // "Jan 10 12:34" and "    1234" come out of squeezeInfo as "Jan 10 1234 1234". The
        // comparisons keep the unsigned columns from wrapping when the name starts early.
        const std::size_t dateStart = dateEnd > 12 ? dateEnd - 12 : 0;
        info.append(b.b, dateStart, dateEnd - dateStart);
        info += ' ';
        if (start > 14) {
            const std::size_t sizeStart = start >= 22 ? start - 22 : 0;
            info.append(b.b, sizeStart, std::min<std::size_t>(8, start - 14 - sizeStart));
        }
        std::replace(info.begin(), info.end(), '\0', ' ');
        addFileEntry(name, squeezeInfo(info), std::move(details));
        return;
    }
    // DOS-like lines start with a digit, or with one blank and a digit. Anything else that gets
    // this far, such as "total 12", adds nothing.
    if (isDigit(c0) || (c0 == ' ' && rest.size() > 1 && isDigit(rest[1]))) {
        addFileEntry(name, rest, std::move(details));
    }
}

// The name is the first word. Cutting at its blank ends the name but leaves the information
// readable from column 14.
void RemoteListingParser::nameFirstPcRule(Buffer& b) {
    const std::string_view line = b.line();
    if (hasDirectoryMarker(line)) {
        b.cut(line.find(' '));
        addDirectoryEntry(b.line());
        return;
    }
    if (line.starts_with("Files match") || line.starts_with("Directories match")) {
        return;
    }
    b.cut(line.find(' '));
    addFileEntry(b.line(), b.from(14));
}

void RemoteListingParser::nameLastPcRule(Buffer& b) {
    if (type_ == host::FtpPcTcp) {
        // For this type only the first 30 columns count, so the cut must come before the line is
        // tested or split.
        b.cut(30);
    }
    const std::string_view line = b.line();
    if (startsWithNoCase(line, "Dirs:")) {
        return;
    }
    LineShape shape;
    std::size_t start = 0;
    std::string name;
    if (shapeOf(line, shape)) {
        start = shape.start;
        name.assign(b.b, start, shape.length);
    } else {
        const std::string_view w = lastWord(line);
        start = b.offset(w);
        name.assign(w);
    }
    if (name.empty()) {
        return;
    }
    // Tested before the cut below, since the marker " DIR " needs its closing blank and that may
    // be the one cutBefore overwrites.
    if (hasDirectoryMarker(line) || line.starts_with("drwx") || line.starts_with("dr-")) {
        addDirectoryEntry(name, std::move(shape.details));
        return;
    }
    b.cutBefore(start);
    addFileEntry(name, squeezeInfo(b.line()), std::move(shape.details));
}

// The first 18 columns hold file name and file type. "PROFILE  EXEC" becomes "PROFILE.EXEC": the
// first blank turns into the dot, the second part moves left to follow it, and the surplus at the
// end is cut.
void RemoteListingParser::ibmVmRule(Buffer& b) {
    // The cut overwrites this character; it is kept so that a name running past column 18 can be
    // put together again.
    const char remembered = b.at(18);
    b.cut(18);
    b.trimRight();
    // File name and file type become one name joined by '.'.
    const std::size_t n = b.len();
    const std::size_t blank = b.line().find(' ');
    if (blank != std::string_view::npos) {
        b.b[blank] = '.';
        std::size_t j = blank + 1;
        while (j < n && b.b[j] == ' ') {
            ++j;
        }
        const std::size_t removed = j - blank - 1;
        if (removed > 0) {
            std::copy(b.b.begin() + static_cast<std::ptrdiff_t>(j),
                      b.b.begin() + static_cast<std::ptrdiff_t>(n),
                      b.b.begin() + static_cast<std::ptrdiff_t>(blank + 1));
            b.b[n - removed] = '\0';
        }
    }
    std::string_view line = b.line();
    if (line.empty() || line[0] == ' ' || line[0] == '\t') {
        return;
    }
    if (line.starts_with(currentDirectory_)) {
        // Text that still fills all 18 columns may go on beyond them. The character is put back
        // and the name then ends at the next blank, with the information after it.
        if (line.size() == 18) {
            if (b.b.size() > 18) {
                b.b[18] = remembered;
            }
            line = b.line();
            const std::size_t sp = line.find(' ');
            std::string_view info;
            if (sp != std::string_view::npos) {
                b.cut(sp);
                info = b.from(sp + 1);
            }
            addFileEntry(b.line().substr(currentDirectory_.size()), info);
            return;
        }
        addFileEntry(line.substr(currentDirectory_.size()), b.from(19));
        return;
    }
    // A leading dot or control character is not part of the name, so it is dropped and the
    // remaining blanks are taken out.
    if (line[0] == '.' || static_cast<unsigned char>(line[0]) < ' ') {
        addFileEntry(compactName(line.substr(1), type_), b.from(19));
        return;
    }
    addFileEntry(line, b.from(19));
}

// One line can hold two entries side by side, the second from column 41 on. A slash at the end of
// a name marks a directory.
void RemoteListingParser::nosRule(Buffer& b) {
    if (contains(b.line(), "Disk size")) {
        return;
    }
    if (b.len() > 41) {
        // The cut at 40 also ends the first entry's information; the one at 54 separates the
        // second name from its information at 55. The second entry is added before the first.
        b.cut(40);
        b.cut(54);
        const std::string_view second = trimRight(b.from(41));
        if (!second.empty()) {
            if (hasTrailingSlash(second)) {
                addDirectoryEntry(dropTrailingSlash(second));
            } else {
                addFileEntry(second, b.from(55));
            }
        }
    }
    if (b.len() <= 12) {
        return;
    }
    b.cut(13);
    b.trimRight();
    const std::string_view name = b.line();
    if (name.empty()) {
        return;
    }
    if (hasTrailingSlash(name)) {
        addDirectoryEntry(dropTrailingSlash(name));
    } else {
        addFileEntry(name, b.from(14));
    }
}

// Every entry has a version after a semicolon, so lines without one, and lines that start with a
// blank, are skipped. "LOGIN.COM;3   2/4" gives the name "LOGIN.COM;3" and the information "2/4".
void RemoteListingParser::vmsRule(Buffer& b) {
    std::string_view line = b.line();
    if (line[0] == ' ') {
        return;
    }
    const std::size_t semi = line.find(';');
    if (semi == std::string_view::npos) {
        return;
    }
    // A temporary cut, so that the text before the version can be tested for ".DIR". The semicolon
    // is put back below for files, whose version stays in the name.
    b.cut(semi);
    line = b.line();
    if (line.size() > 4 && line.ends_with(".DIR")) {
        b.cut(line.size() - 4);
        const std::string_view dir = b.line();
        // Here a directory file's name holds two numbers of three characters each: "001054.DIR;1"
        // becomes "[001,054]".
        if (type_ == host::Pdp11Rsx11m) {
            std::string uic = "[";
            uic.append(dir.substr(0, 3));
            uic += ',';
            if (dir.size() > 3) {
                uic.append(dir.substr(3, 3));
            }
            uic += ']';
            addDirectoryEntry(uic);
        } else {
            addDirectoryEntry(withoutPrefix(dir, currentDirectory_));
        }
        return;
    }
    b.b[semi] = ';';
    line = b.line();
    std::size_t k = semi + 1;
    while (k < line.size() && !isBlank(line[k])) {
        ++k;
    }
    std::string info;
    if (k < line.size()) {
        info.assign(trimLeft(line.substr(k)));
    }
    // The name ends after the version's digits. The information was copied above because this cut
    // overwrites the character that follows them.
    std::size_t end = semi + 1;
    while (end < line.size() && isDigit(line[end])) {
        ++end;
    }
    b.cut(end);
    b.cut(b.line().find(' '));
    b.cut(b.line().find('\t'));
    if (type_ == host::Pdp11Rsx11m) {
        addFileEntry(b.line(), info);
    } else {
        addFileEntry(withoutPrefix(b.line(), currentDirectory_), info);
    }
}

// For WinQvtNet the name ends at the first blank; otherwise the whole line is the name, blanks
// included. A trailing slash marks a directory.
void RemoteListingParser::qvtRule(Buffer& b) {
    if (type_ == host::WinQvtNet) {
        b.cut(b.line().find(' '));
    }
    const std::string_view name = b.line();
    if (hasTrailingSlash(name)) {
        addDirectoryEntry(dropTrailingSlash(name));
    } else {
        addFileEntry(name);
    }
}

// The name starts at column 54, so shorter lines hold no entry. The first letter tells directories
// from files, and other letters are skipped.
void RemoteListingParser::peterRule(Buffer& b) {
    const std::string_view line = b.line();
    if (line.size() <= 54) {
        return;
    }
    if (line[0] == 'd') {
        addDirectoryEntry(b.from(54));
    } else if (line[0] == '-') {
        addFileEntry(b.from(54));
    }
}

// The name is the last word before "*MEM"; lines without that mark are skipped. This rule reports
// neither directories nor information.
void RemoteListingParser::as400Rule(Buffer& b) {
    const std::size_t mem = b.line().find("*MEM");
    if (mem == std::string_view::npos) {
        return;
    }
    b.cut(mem);
    addFileEntry(lastWord(b.line()));
}

void RemoteListingParser::mvsRule(Buffer& b) {
    const std::string_view line = b.line();
    // Long lines describe data sets with the name from column 54, unless they are one of the
    // headings or notices excluded here.
    const bool dataSet = line.size() > 54 && !line.starts_with("Migrated") && line[0] != ' ' &&
                         !contains(line, "Not Direct Acc") && !contains(line, " VSAM ") &&
                         !contains(line, "Lrecl");
    if (dataSet) {
        // A partitioned data set (PO) holds members, so it is listed as a directory.
        if (contains(line, " PO ")) {
            // A blank at column 9 followed by a digit shows a member line that merely happens to
            // be long: its name stands in front, not at column 54.
            addDirectoryEntry(b.from(54));
        } else if (b.at(9) == ' ' && isDigit(b.at(10))) {
            b.cut(9);
            addFileEntry(b.line(), b.from(10));
        } else {
            b.cut(53);
            addFileEntry(b.from(54), b.line());
        }
        return;
    }
    if (line[0] == ' ') {
        return;
    }
    // What is left is a member name in the first nine columns. A character in column 9 means the
    // text runs on and is no member.
    if (b.b.size() <= 9 || b.b[9] == ' ') {
        b.cut(9);
        addFileEntry(b.line());
    }
}

// The name is the last word, and a 'd' in column 26 makes it a directory. Headings and the dashed
// line below them are skipped first.
void RemoteListingParser::os9Rule(Buffer& b) {
    const std::string_view line = b.line();
    if (contains(line, "Directory") || contains(line, "Owner") || b.at(1) == '-') {
        return;
    }
    const std::string_view w = lastWord(line);
    const std::size_t start = b.offset(w);
    const std::string name(w);
    b.cutBefore(start);
    if (b.at(26) == 'd') {
        addDirectoryEntry(name);
    } else {
        addFileEntry(name, b.from(10));
    }
}

void RemoteListingParser::brelvinRule(Buffer& b) {
    const std::string_view line = b.line();
    if (line[0] == ' ' || line[0] == '.' || line.size() <= 13) {
        return;
    }
    b.cut(12);
    std::string name = b.b.substr(0, 12);
    // Name and extension stand in separate columns. In "README   TXT" column 8 becomes the dot; as
    // column 7 is blank, the name is rebuilt from "README" and ".TXT". With eight letters, as in
    // "AUTOEXEC BAT", setting the dot is enough.
    if (b.at(9) != ' ') {
        b.b[8] = '.';
        name[8] = '.';
        if (b.at(7) == ' ') {
            const std::string_view head = b.line();
            std::size_t extEnd = 9;
            while (extEnd < 12 && b.b[extEnd] != ' ') {
                ++extEnd;
            }
            name.assign(head.substr(0, head.find(' ')));
            name.append(b.b, 8, extEnd - 8);
        }
    }
    if (hasDirectoryMarker(b.from(13))) {
        addDirectoryEntry(name);
    } else {
        addFileEntry(name, b.from(14));
    }
}

// The last word is the name, and the line must begin with " d " for a directory or " - " for a
// file. Other lines add nothing.
void RemoteListingParser::gcosRule(Buffer& b) {
    const std::string_view w = lastWord(b.line());
    const std::size_t start = b.offset(w);
    const std::string name(w);
    b.cutBefore(start);
    const std::string_view line = b.line();
    if (line.size() <= 3 || name.empty()) {
        return;
    }
    if (line.starts_with(" d ")) {
        addDirectoryEntry(name);
    } else if (line.starts_with(" - ")) {
        addFileEntry(name, b.from(14));
    }
}

void RemoteListingParser::mvsKnetRule(Buffer& b) {
    const std::size_t sep = b.line().find_first_of(" \t");
    std::string rest;
    if (sep != std::string_view::npos) {
        rest.assign(b.from(sep + 1));
        b.cut(sep);
    }
    std::string_view name = b.line();
    // The user's own prefix is dropped whatever its case: for the user "ibmuser", "IBMUSER.DATA"
    // becomes "DATA". The dot is checked so that a longer first part that only begins alike stays
    // whole.
    if (!userId_.empty() && name.size() > userId_.size() && name[userId_.size()] == '.' &&
        startsWithNoCase(name, userId_)) {
        name.remove_prefix(userId_.size() + 1);
    }
    if (contains(rest, " PO ")) {
        addDirectoryEntry(name);
    } else {
        addFileEntry(name, rest);
    }
}

// A line counts as an entry only when it is longer than 40 characters and has a digit in column 36
// or 37, which keeps out headings. The name comes from the first 14 columns.
void RemoteListingParser::cyberRule(Buffer& b) {
    if (b.len() <= 40 || !(isDigit(b.at(36)) || isDigit(b.at(37)))) {
        return;
    }
    b.cut(14);
    addFileEntry(trimLeft(b.line()));
}

void RemoteListingParser::r1000Rule(Buffer& b) {
    const std::size_t sep = b.line().find_first_of(" \t");
    std::string rest;
    if (sep != std::string_view::npos) {
        rest.assign(trimLeft(b.from(sep + 1)));
        b.cut(sep);
    }
    // Directories and worlds can both be entered, so both are listed as directories. Sessions are
    // left out, and all else is a file.
    if (contains(rest, "DIRECTORY") || contains(rest, "WORLD")) {
        addDirectoryEntry(b.line());
    } else if (!contains(rest, "SESSION")) {
        addFileEntry(b.line(), rest);
    }
}

void RemoteListingParser::cp6Rule(Buffer& b) {
    const std::string_view line = b.line();
    if (line.size() <= 44 || contains(line, "t modified") || contains(line, "s listed") ||
        b.at(2) == ':') {
        return;
    }
    const std::size_t n = line.size();
    std::size_t k = 43;
    // Turning the blanks before the name into cuts ends the line at column 43, so line() later
    // gives the information alone. The length was saved in n because len() shrinks with the first
    // of them.
    while (k < n && b.b[k] == ' ') {
        b.b[k++] = '\0';
    }
    if (k >= n) {
        return;
    }
    const std::size_t blank = b.b.find(' ', k);
    if (blank != std::string::npos && blank < n) {
        b.cut(blank);
    }
    const std::string name(b.from(k));
    addFileEntry(name, b.line());
}

// The name lies in the first 23 columns and the information from 24 on. Names of a single
// character are skipped.
void RemoteListingParser::spartacusRule(Buffer& b) {
    b.cut(23);
    b.trimRight();
    const std::string_view name = trimLeft(b.line());
    if (name.size() <= 1) {
        return;
    }
    addFileEntry(name, trimLeft(b.from(24)));
}

// After the heading is skipped, the name is the first ten columns without trailing blanks, and the
// information starts at column 11.
void RemoteListingParser::tandemRule(Buffer& b) {
    if (b.line().starts_with("File")) {
        return;
    }
    b.cut(10);
    b.trimRight();
    addFileEntry(b.line(), b.from(11));
}

// The lines themselves do not tell their kind; the last heading seen does, and it is kept in vos_
// between calls. Lines before the first heading, and lines of 20 characters or fewer, add nothing.
void RemoteListingParser::vosRule(Buffer& b) {
    std::string_view line = b.line();
    if (line.starts_with("Files:")) {
        vos_ = VosSection::Files;
        return;
    }
    if (line.starts_with("Dirs:")) {
        vos_ = VosSection::Dirs;
        return;
    }
    if (line.starts_with("Links:")) {
        vos_ = VosSection::Links;
        return;
    }
    if (line.size() <= 20 || vos_ == VosSection::None) {
        return;
    }
    std::string_view w = lastWord(line);
    std::string name(w);
    b.cutBefore(b.offset(w));
    switch (vos_) {
    case VosSection::Files:
        addFileEntry(name, b.line());
        break;
    case VosSection::Dirs:
        addDirectoryEntry(name);
        break;
    case VosSection::Links:
        b.trimRight();
        line = b.line();
        // The last word was the link's target, and the arrow now ends the line. Once that is cut
        // off, the last word is the link's own name.
        if (line.size() >= 2 && line[line.size() - 2] == '-') {
            b.cut(line.size() - 2);
            b.trimRight();
            w = lastWord(b.line());
            name.assign(w);
            b.cutBefore(b.offset(w));
        }
        if (options_.vlink) {
            addDirectoryEntry(name);
        } else {
            addFileEntry(name, b.line());
        }
        break;
    case VosSection::None:
        break;
    }
}

ParsedListing parseRemoteListing(HostType type, ListingParseOptions options,
                                 std::string_view currentDirectory, std::string_view userId,
                                 std::string_view text) {
    // A new parser for each listing, so that no preferred reader or VOS section is left over from
    // an earlier one.
    RemoteListingParser parser(type, options, std::string(currentDirectory), std::string(userId));
    parser.parseText(text);
    return parser.take();
}

} // namespace orven
