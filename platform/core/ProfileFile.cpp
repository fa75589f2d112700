#include "ProfileFile.h"

#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int foldedCompare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// One line of the file as byte positions in the file's text, so that a large
// file costs little more than its own size in memory.
struct Line {
    std::size_t begin = 0;      // first byte of the line
    std::uint32_t length = 0;   // without the line end
    std::uint8_t eolLength = 0; // 0 (last line without one), 1 (LF) or 2 (CR LF)
    enum Kind : std::uint8_t { Other, Section, Key } kind = Other;
    std::uint32_t nameBegin = 0, nameLength = 0;   // from begin
    std::uint32_t valueBegin = 0, valueLength = 0; // from begin
};

struct SectionInfo {
    std::size_t header; // line index of "[name]"
    std::size_t end;    // line index after its last line
};

// The parsed file. Immutable once built, except for the key order of each
// section, which is sorted the first time a key of that section is looked up.
class Document {
public:
    // fallback is the line end of new lines while no line has one (a file
    // emptied within a batch keeps the ends it had).
    explicit Document(std::string data, std::string_view fallback = "\n")
        : data_(std::move(data)), fallback_(fallback == "\r\n" ? "\r\n" : "\n") {
        parse();
    }

    const std::string& data() const { return data_; }
    const std::vector<Line>& lines() const { return lines_; }
    std::string_view text(const Line& l) const { return {data_.data() + l.begin, l.length}; }
    std::string_view name(const Line& l) const {
        return {data_.data() + l.begin + l.nameBegin, l.nameLength};
    }
    std::string_view value(const Line& l) const {
        return {data_.data() + l.begin + l.valueBegin, l.valueLength};
    }
    std::size_t lineEnd(std::size_t i) const {
        return i < lines_.size() ? lines_[i].begin : data_.size();
    }

    // The line end new lines take: the one the file already uses.
    std::string_view newline() const {
        for (const Line& l : lines_) {
            if (l.eolLength == 2) {
                return "\r\n";
            }
            if (l.eolLength == 1) {
                return "\n";
            }
        }
        return fallback_;
    }

    // The first section of this name, or null.
    const SectionInfo* findSection(std::string_view section) const {
        auto it = std::lower_bound(
            byName_.begin(), byName_.end(), section, [this](std::size_t s, std::string_view n) {
                return foldedCompare(name(lines_[sections_[s].header]), n) < 0;
            });
        if (it == byName_.end() || !equalsNoCase(name(lines_[sections_[*it].header]), section)) {
            return nullptr;
        }
        return &sections_[*it];
    }
    const std::vector<SectionInfo>& sections() const { return sections_; }

    // The first line of the key in the first section of this name, or null.
    const Line* findKey(std::string_view section, std::string_view key) const {
        const SectionInfo* s = findSection(section);
        if (!s) {
            return nullptr;
        }
        const std::vector<std::size_t>& order = keyOrder(*s);
        auto it = std::lower_bound(order.begin(), order.end(), key,
                                   [this](std::size_t i, std::string_view k) {
                                       return foldedCompare(name(lines_[i]), k) < 0;
                                   });
        if (it == order.end() || !equalsNoCase(name(lines_[*it]), key)) {
            return nullptr;
        }
        return &lines_[*it];
    }

private:
    void parse();
    const std::vector<std::size_t>& keyOrder(const SectionInfo& s) const;

    std::string data_;
    std::string_view fallback_;
    std::vector<Line> lines_;
    std::vector<SectionInfo> sections_;
    std::vector<std::size_t> byName_; // indices into sections_, first of each name only
    mutable std::mutex orderLock_;
    mutable std::unordered_map<std::size_t, std::vector<std::size_t>> keyOrders_;
};

void Document::parse() {
    const std::string_view all(data_);
    std::size_t start = 0;
    while (start < all.size()) {
        Line line;
        line.begin = start;
        const std::size_t nl = all.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? all.size() : nl;
        if (nl != std::string_view::npos) {
            line.eolLength = 1;
            if (stop > start && all[stop - 1] == '\r') {
                --stop;
                line.eolLength = 2;
            }
        }
        // Lines longer than 4 GiB are not lines anyone wrote; they stay as
        // bytes of the file and hold no keys.
        const std::size_t length = stop - start;
        if (length <= UINT32_MAX) {
            line.length = static_cast<std::uint32_t>(length);
            const std::string_view raw = all.substr(start, length);
            const std::string_view t = trim(raw);
            const auto offset = [&](std::string_view part) {
                return static_cast<std::uint32_t>(part.data() - raw.data());
            };
            if (!t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos) {
                const std::string_view n = trim(t.substr(1, t.find(']') - 1));
                line.kind = Line::Section;
                line.nameBegin = offset(n);
                line.nameLength = static_cast<std::uint32_t>(n.size());
            } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string_view::npos) {
                const std::size_t eq = t.find('=');
                const std::string_view n = trim(t.substr(0, eq));
                const std::string_view v = trim(t.substr(eq + 1));
                line.kind = Line::Key;
                line.nameBegin = offset(n);
                line.nameLength = static_cast<std::uint32_t>(n.size());
                line.valueBegin = v.empty() ? offset(t.substr(eq + 1)) : offset(v);
                line.valueLength = static_cast<std::uint32_t>(v.size());
            }
        } else {
            line.length = 0;
            line.eolLength = 0;
            // Kept whole as one "Other" line by the splicing below: begin and
            // the next line's begin bound it.
        }
        lines_.push_back(line);
        start = nl == std::string_view::npos ? all.size() : nl + 1;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section) {
            if (!sections_.empty()) {
                sections_.back().end = i;
            }
            sections_.push_back({i, lines_.size()});
        }
    }
    byName_.resize(sections_.size());
    for (std::size_t i = 0; i < byName_.size(); ++i) {
        byName_[i] = i;
    }
    std::stable_sort(byName_.begin(), byName_.end(), [this](std::size_t a, std::size_t b) {
        return foldedCompare(name(lines_[sections_[a].header]), name(lines_[sections_[b].header])) <
               0;
    });
    byName_.erase(std::unique(byName_.begin(), byName_.end(),
                              [this](std::size_t a, std::size_t b) {
                                  return equalsNoCase(name(lines_[sections_[a].header]),
                                                      name(lines_[sections_[b].header]));
                              }),
                  byName_.end());
}

const std::vector<std::size_t>& Document::keyOrder(const SectionInfo& s) const {
    std::lock_guard<std::mutex> hold(orderLock_);
    auto [it, added] = keyOrders_.try_emplace(s.header);
    if (added) {
        std::vector<std::size_t>& order = it->second;
        for (std::size_t i = s.header + 1; i < s.end; ++i) {
            if (lines_[i].kind == Line::Key) {
                order.push_back(i);
            }
        }
        // Stable, so the first of several equal keys is found first.
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return foldedCompare(name(lines_[a]), name(lines_[b])) < 0;
        });
    }
    return it->second;
}

// What tells one state of a file from another without reading it.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool stampOf(const std::string& path, Stamp& stamp) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return true;
}

// A file changed less than this long before it was read may change again
// within the same tick of the file system's clock, keeping its stamp; such
// a file is read again until it is older (file systems with two-second
// times included).
constexpr time_t kSettleSeconds = 3;

bool settled(const Stamp& stamp, const timespec& readAt) {
    return readAt.tv_sec - stamp.modified.tv_sec >= kSettleSeconds;
}

std::atomic<unsigned long long> readCount{0};

struct CacheEntry {
    Stamp stamp;
    std::shared_ptr<const Document> doc;
    bool trusted = false;
};

std::mutex cacheLock;
std::unordered_map<std::string, CacheEntry>& cache() {
    static auto* entries = new std::unordered_map<std::string, CacheEntry>();
    return *entries;
}

bool readAll(const std::string& path, std::string& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
    }
    std::fclose(f);
    return true;
}

std::shared_ptr<const Document> emptyDocument() {
    static const auto empty = std::make_shared<const Document>(std::string());
    return empty;
}

std::shared_ptr<const Document> load(const std::string& path) {
    Stamp now;
    if (!stampOf(path, now)) {
        std::lock_guard<std::mutex> hold(cacheLock);
        cache().erase(path);
        return emptyDocument();
    }
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        auto it = cache().find(path);
        if (it != cache().end() && it->second.trusted && it->second.stamp == now) {
            return it->second.doc;
        }
    }
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    std::string data;
    ++readCount;
    if (!readAll(path, data)) {
        return emptyDocument();
    }
    auto doc = std::make_shared<const Document>(std::move(data));
    Stamp after;
    // Trusted only when nothing changed while it was read and it has settled.
    const bool trusted = stampOf(path, after) && after == now && settled(now, readAt);
    std::lock_guard<std::mutex> hold(cacheLock);
    cache()[path] = CacheEntry{now, doc, trusted};
    return doc;
}

// Writes the new contents; the old file stays whole when that fails.
bool save(const std::string& path, std::string data, std::string& error,
          std::string_view newline = "\n") {
    if (!replaceFileContents(path, data, error)) {
        return false;
    }
    // What was just written is known: the next read need not read it back.
    // The new inode is ours alone, so its stamp changes with any later edit.
    Stamp stamp;
    std::lock_guard<std::mutex> hold(cacheLock);
    if (stampOf(path, stamp)) {
        cache()[path] =
            CacheEntry{stamp, std::make_shared<const Document>(std::move(data), newline), true};
    } else {
        cache().erase(path);
    }
    return true;
}

} // namespace

struct ProfileFile::Pending {
    std::shared_ptr<const Document> doc; // null until the first write
};

namespace {

std::shared_ptr<const Document> docFor(const std::string& path, const ProfileFile::Pending* p) {
    return p && p->doc ? p->doc : load(path);
}

bool storeFor(const std::string& path, ProfileFile::Pending* p, std::string data,
              std::string& error, std::string_view newline) {
    if (p) {
        p->doc = std::make_shared<const Document>(std::move(data), newline);
        error.clear();
        return true;
    }
    return save(path, std::move(data), error, newline);
}

} // namespace

void ProfileFile::beginBatch() {
    if (!pending_) {
        pending_ = std::make_shared<Pending>();
    }
}

bool ProfileFile::commitBatch() {
    const std::shared_ptr<Pending> batch = std::move(pending_);
    pending_.reset();
    if (!batch || !batch->doc) {
        return true;
    }
    return finish(save(path_, batch->doc->data(), error_, batch->doc->newline()));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

long leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX) {
            v = INT_MAX;
        }
    }
    return static_cast<long>(negative ? -v : v);
}

unsigned long long ProfileFile::diskReads() {
    return readCount.load();
}

std::string ProfileFile::failureText() const {
    if (failure_.empty()) {
        return {};
    }
    return "The settings file " + path_ + " could not be written (" + failure_ + ").";
}

bool ProfileFile::finish(bool ok) {
    if (!ok && failure_.empty()) {
        failure_ = error_.empty() ? std::string("unknown error") : error_;
    }
    return ok;
}

std::size_t ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def, std::string& out,
                                    std::size_t size) const {
    const auto doc = docFor(path_, pending_.get());
    const Line* line = doc->findKey(section, key);
    std::string_view v = line ? doc->value(*line) : def;
    const std::size_t limit = size == 0 ? 0 : size - 1;
    if (v.size() > limit) {
        v = v.substr(0, limit);
    }
    out.assign(v);
    return out.size();
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t size) const {
    std::string out;
    readString(section, key, def, out, size);
    return out;
}

int ProfileFile::readInt(std::string_view section, std::string_view key, int def) const {
    const auto doc = docFor(path_, pending_.get());
    const Line* line = doc->findKey(section, key);
    if (!line) {
        return def;
    }
    return static_cast<int>(leadingNumber(doc->value(*line)));
}

bool ProfileFile::hasKey(std::string_view section, std::string_view key) const {
    return docFor(path_, pending_.get())->findKey(section, key) != nullptr;
}

bool ProfileFile::hasSection(std::string_view section) const {
    return docFor(path_, pending_.get())->findSection(section) != nullptr;
}

std::vector<std::string> ProfileFile::sections() const {
    const auto doc = docFor(path_, pending_.get());
    std::vector<std::string> names;
    for (const SectionInfo& s : doc->sections()) {
        const std::string_view n = doc->name(doc->lines()[s.header]);
        if (doc->findSection(n) == &s) {
            names.emplace_back(n);
        }
    }
    return names;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    const auto doc = docFor(path_, pending_.get());
    std::vector<std::string> names;
    const SectionInfo* s = doc->findSection(section);
    if (!s) {
        return names;
    }
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        if (doc->lines()[i].kind == Line::Key) {
            names.emplace_back(doc->name(doc->lines()[i]));
        }
    }
    return names;
}

bool ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const auto doc = docFor(path_, pending_.get());
    const std::string& old = doc->data();
    const std::string_view nl = doc->newline();
    const std::vector<Line>& lines = doc->lines();
    std::string data;
    data.reserve(old.size() + section.size() + key.size() + value.size() + 8);
    const SectionInfo* s = doc->findSection(section);
    if (!s) {
        data = old;
        if (!lines.empty() && lines.back().eolLength == 0) {
            data += nl;
        }
        // A blank line before a new section, so the sections stand apart.
        if (!lines.empty() && !trim(doc->text(lines.back())).empty()) {
            data += nl;
        }
        data.append("[").append(section).append("]").append(nl);
        data.append(key).append("=").append(value).append(nl);
        return finish(storeFor(path_, pending_.get(), std::move(data), error_, nl));
    }
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        const Line& l = lines[i];
        if (l.kind == Line::Key && equalsNoCase(doc->name(l), key)) {
            // The line's own line end stays; only its text is new.
            data.append(old, 0, l.begin);
            data.append(doc->name(l)).append("=").append(value);
            data.append(old, l.begin + l.length, std::string::npos);
            if (data == old) {
                // The key has this value already: the file is left alone, so a
                // program writing its settings at exit does not wait for a
                // flush to disk (behind every other file's data) for nothing.
                return finish(true);
            }
            return finish(storeFor(path_, pending_.get(), std::move(data), error_, nl));
        }
    }
    // After the section's last key, before any blank lines that close it.
    std::size_t at = s->end;
    while (at > s->header + 1 && trim(doc->text(lines[at - 1])).empty()) {
        --at;
    }
    const std::size_t pos = doc->lineEnd(at);
    data.append(old, 0, pos);
    if (pos == old.size() && lines.back().eolLength == 0) {
        data += nl; // the last line gets the end it lacked
    }
    data.append(key).append("=").append(value).append(nl);
    data.append(old, pos, std::string::npos);
    return finish(storeFor(path_, pending_.get(), std::move(data), error_, nl));
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, long value) {
    return writeString(section, key, std::to_string(value));
}

namespace {

// The bytes of the document without the marked lines.
std::string without(const Document& doc, const std::vector<bool>& drop) {
    std::string data;
    data.reserve(doc.data().size());
    const auto& lines = doc.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!drop[i]) {
            data.append(doc.data(), lines[i].begin, doc.lineEnd(i + 1) - lines[i].begin);
        }
    }
    return data;
}

} // namespace

bool ProfileFile::deleteKey(std::string_view section, std::string_view key) {
    const auto doc = docFor(path_, pending_.get());
    const auto& lines = doc->lines();
    std::vector<bool> drop(lines.size(), false);
    bool changed = false;
    for (const SectionInfo& s : doc->sections()) {
        if (!equalsNoCase(doc->name(lines[s.header]), section)) {
            continue;
        }
        for (std::size_t i = s.header + 1; i < s.end; ++i) {
            if (lines[i].kind == Line::Key && equalsNoCase(doc->name(lines[i]), key)) {
                drop[i] = true;
                changed = true;
            }
        }
    }
    if (!changed) {
        error_.clear();
        return true;
    }
    return finish(storeFor(path_, pending_.get(), without(*doc, drop), error_, doc->newline()));
}

bool ProfileFile::deleteSection(std::string_view section) {
    const auto doc = docFor(path_, pending_.get());
    const auto& lines = doc->lines();
    std::vector<bool> drop(lines.size(), false);
    bool changed = false;
    for (const SectionInfo& s : doc->sections()) {
        if (equalsNoCase(doc->name(lines[s.header]), section)) {
            std::fill(drop.begin() + static_cast<long>(s.header),
                      drop.begin() + static_cast<long>(s.end), true);
            changed = true;
        }
    }
    if (!changed) {
        error_.clear();
        return true;
    }
    return finish(storeFor(path_, pending_.get(), without(*doc, drop), error_, doc->newline()));
}

} // namespace platform
