/*
 * Merges two sources of progress. ParseProgramOutput joins pieces of error output into lines for
 * OnLine, which picks out names and counts, while CountSessionBytes keeps a raw total and the
 * latest time. Bytes uses the program's counts once one has been read and the raw total until
 * then; Rate and SecondsLeft build on it. Start comes first, and all times must be from the same
 * clock.
 */
#include "TransferProgress.h"

#include <cstdio>
#include <cstdlib>

namespace talma {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// "  1024/ 300000   BPS:..." -> 1024 and 300000.
bool ReadCounts(std::string_view s, std::uint64_t& done, std::uint64_t& total) {
    // strtoull needs a terminated string, which a string_view does not promise.
    std::string text(s);
    char* end = nullptr;
    const unsigned long long a = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        return false;
    }
    done = a;
    while (*end == ' ') {
        ++end;
    }
    // Without a slash total keeps the value passed in, so a known size is not lost.
    if (*end == '/') {
        total = std::strtoull(end + 1, nullptr, 10);
    }
    return true;
}

} // namespace

void TransferProgress::Start(std::uint64_t nowMs) {
    *this = TransferProgress();
    startMs_ = fileStartMs_ = lastMs_ = nowMs;
}

void TransferProgress::ParseProgramOutput(std::string_view text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            // An empty line is skipped, so CR LF ends one line, not two.
            if (!pending_.empty()) {
                OnLine(pending_);
                pending_.clear();
            }
        } else if (pending_.size() < 1024) {
            pending_ += c;
        }
    }
    // Progress lines end with the next line's carriage return; the counts of
    // the one being written are good already.
    if (StartsWith(pending_, "Bytes ") && pending_.find("BPS:") != std::string::npos) {
        OnLine(pending_);
    }
}

void TransferProgress::OnLine(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) {
        return;
    }
    lastLine_.assign(line);
    for (std::string_view tag : {"Receiving: ", "Sending: "}) {
        if (StartsWith(line, tag)) {
            const std::string_view name = Trim(line.substr(tag.size()));
            // A repeated line for the same name must not restart its counts.
            if (name != name_) {
                name_.assign(name);
                fileBytes_ = 0;
                total_ = 0;
                // The parser is given no time, so the file starts at the last counted traffic.
                fileStartMs_ = lastMs_;
                fileStartBytes_ = sessionBytes_;
            }
            return;
        }
    }
    for (std::string_view tag : {"Bytes received:", "Bytes Sent:"}) {
        if (StartsWith(line, tag)) {
            std::uint64_t done = 0;
            std::uint64_t total = total_;
            if (ReadCounts(line.substr(tag.size()), done, total)) {
                fileBytes_ = done;
                total_ = total;
                programCounts_ = true;
            }
            return;
        }
    }
}

void TransferProgress::CountSessionBytes(std::uint64_t n, std::uint64_t nowMs) {
    sessionBytes_ += n;
    lastMs_ = nowMs;
}

std::uint64_t TransferProgress::Bytes() const {
    return programCounts_ ? fileBytes_ : sessionBytes_ - fileStartBytes_;
}

double TransferProgress::Rate(std::uint64_t nowMs) const {
    const std::uint64_t from = programCounts_ ? fileStartMs_ : startMs_;
    // Avoids division by zero and unsigned wraparound.
    if (nowMs <= from) {
        return 0;
    }
    return static_cast<double>(Bytes()) * 1000.0 / static_cast<double>(nowMs - from);
}

long TransferProgress::SecondsLeft(std::uint64_t nowMs) const {
    const double rate = Rate(nowMs);
    if (total_ == 0 || rate <= 0) {
        return -1;
    }
    const std::uint64_t done = Bytes();
    // A file that outgrew its announced size would make the unsigned subtraction below wrap.
    if (done >= total_) {
        return 0;
    }
    // Adding 0.5 rounds to the nearest second: 1100 bytes at 300 per second is 3.67, shown as 4.
    return static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5);
}

std::string FormatSeconds(long seconds) {
    if (seconds < 0) {
        return {};
    }
    char buf[32];
    // 3905 gives "1:05:05"; below an hour the minutes are not padded, so 65 gives "1:05".
    if (seconds >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return buf;
}

} // namespace talma
