#pragma once

// The message log: the last 60 lines of at most 99 characters, the index of
// the next line and the view position of the two status lines. Pure data; the
// main window shows it and the log window lists it.

#include <array>
#include <string>
#include <string_view>

namespace orven {

class MessageLog {
public:
    static constexpr int kLines = 60;
    static constexpr std::size_t kLineLength = 99;

    // Debug lines (those starting with "[") are kept only when verbose.
    void setVerbose(bool on) { verbose_ = on; }
    bool verbose() const { return verbose_; }

    // Stores the line; false when it was a debug line and dropped.
    bool add(std::string_view text);

    int index() const { return index_; }
    int viewPosition() const { return view_; }
    const std::string& line(int i) const { return lines_[static_cast<std::size_t>(i)]; }

    // The lines that make up the log, oldest first, as the log window and the
    // saved file list them: the stored ones only, never the empty next line.
    int storedCount() const { return full_ ? kLines : index_; }
    // The position of the newest line (-1 while the log is empty).
    int newest() const { return storedCount() - 1; }

    // The status lines for the current view: line 2 is the line at the view
    // position, line 1 the one before it (empty at position 0).
    std::string statusLine1() const;
    std::string statusLine2() const;

    // Moves the view by -1 or +1, between line 1 and the newest line.
    // Returns false when it hit a limit; the status lines then stay as they
    // were.
    bool scroll(int delta);

private:
    std::array<std::string, kLines> lines_{};
    int index_ = 0;
    int view_ = 0;
    int shownView_ = 0; // the position the status lines show
    bool verbose_ = false;
    bool full_ = false; // all 60 lines hold messages
};

// The text of the saved log file: lines 0 to index, each with a line end.
std::string savedLogText(const MessageLog& log);

} // namespace orven
