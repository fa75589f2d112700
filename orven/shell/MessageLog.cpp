/*
 * Keeps the newest messages in a fixed array and moves the two-line status view over them; add()
 * puts the view back on the newest line.
 */
#include "MessageLog.h"

#include <algorithm>

namespace orven {

bool MessageLog::add(std::string_view text) {
    if (!text.empty() && text.front() == '[' && !verbose_) {
        return false;
    }
    // Only a full log drops its oldest line, so it always holds the last 60.
    if (full_) {
        for (int i = 0; i < kLines - 1; ++i) {
            lines_[static_cast<std::size_t>(i)] =
                std::move(lines_[static_cast<std::size_t>(i + 1)]);
        }
        lines_[kLines - 1].clear();
    }
    lines_[static_cast<std::size_t>(index_)] = std::string(text.substr(0, kLineLength));
    shownView_ = index_;
    view_ = index_;
    // The 60th line fills slot 59 and sets full_; index_ then stays at 59, and later lines shift
    // the array first.
    if (index_ < kLines - 1) {
        ++index_;
    } else {
        full_ = true;
    }
    return true;
}

std::string MessageLog::statusLine1() const {
    return shownView_ > 0 ? lines_[static_cast<std::size_t>(shownView_ - 1)] : std::string();
}

std::string MessageLog::statusLine2() const {
    return lines_[static_cast<std::size_t>(shownView_)];
}

// Position 1 is the lowest because both status lines are filled there. With five lines, newest()
// is 4, so +1 from 4 returns false.
bool MessageLog::scroll(int delta) {
    const int next = view_ + delta;
    if (next < 1) {
        view_ = 1;
        return false;
    }
    if (next > newest()) {
        view_ = std::max(newest(), 1);
        return false;
    }
    view_ = next;
    shownView_ = next;
    return true;
}

std::string savedLogText(const MessageLog& log) {
    std::string out;
    for (int i = 0; i < log.storedCount(); ++i) {
        out += log.line(i);
        out += '\n';
    }
    return out;
}

} // namespace orven
