/*
 * Draws a transfer's progress on one terminal line and passes each call on to the transfer view
 * that was in use before. The constructor takes that view's place and the destructor puts it back,
 * so nested meters must end in reverse order. Between open and close, byte counts lead to draw,
 * which limits how often the line is written.
 */
#include "ProgressMeter.h"

#include "TransferFigures.h"

#include "platform/core/TickCount.h"

#include <string>

namespace orven {

namespace {
// Often enough to look alive, seldom enough to cost nothing.
constexpr std::uint32_t kRedrawMs = 200;
} // namespace

ProgressMeter::ProgressMeter(Sink sink, int columns)
    : inner_(transferView()), sink_(std::move(sink)), columns_(columns) {
    setTransferView(this);
}

ProgressMeter::~ProgressMeter() {
    endLine();
    setTransferView(&inner_);
}

void ProgressMeter::openTransferStatus(const std::string& progressText,
                                       std::uint64_t expectedSize) {
    inner_.openTransferStatus(progressText, expectedSize);
    endLine();
    running_ = true;
    expected_ = expectedSize;
    total_ = 0;
    start_ = platform::tickCount();
    lastDraw_ = start_;
    draw(true);
}

void ProgressMeter::showByteCount(bool sending, std::int64_t total) {
    inner_.showByteCount(sending, total);
    // A negative total, or a count outside open and close, reaches the inner view but not the
    // line.
    if (!running_ || total < 0) {
        return;
    }
    total_ = total;
    draw(false);
}

void ProgressMeter::closeTransferStatus() {
    inner_.closeTransferStatus();
    if (running_) {
        // Forced, since the last count may have come within kRedrawMs of a redraw and not be shown
        // yet.
        draw(true);
        running_ = false;
        endLine();
    }
}

void ProgressMeter::transferErrorBox(const std::string& text) {
    endLine();
    inner_.transferErrorBox(text);
}

void ProgressMeter::draw(bool force) {
    const std::uint32_t now = platform::tickCount();
    // Unsigned subtraction gives the right interval even when the tick count wraps past zero.
    if (!force && now - lastDraw_ < kRedrawMs) {
        return;
    }
    lastDraw_ = now;
    std::string line = formatProgressMeter(total_, expected_, now - start_);
    // One column short of the width: a full line would wrap on some terminals.
    if (columns_ > 1 && line.size() >= static_cast<std::size_t>(columns_)) {
        line.resize(static_cast<std::size_t>(columns_ - 1));
    }
    const std::size_t width = line.size();
    // The width is kept without its padding: 40 characters after 45 get 5 blanks, the next 40 get
    // none.
    if (width < lastWidth_) {
        line.append(lastWidth_ - width, ' '); // wipe what a longer line left
    }
    lastWidth_ = width;
    sink_("\r" + line);
    drawn_ = true;
}

void ProgressMeter::endLine() {
    if (drawn_) {
        sink_("\n");
        drawn_ = false;
        lastWidth_ = 0;
    }
}

} // namespace orven
