#pragma once

// The command line's progress meter: one line, redrawn in place, with the
// bytes so far, the rate and the time left. It sits in front of the transfer
// view in use (everything is passed on) while it lives, and writes its line
// through a sink the program points at its terminal.

#include "TransferView.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace orven {

class ProgressMeter : public TransferView {
public:
    using Sink = std::function<void(std::string_view text)>;
    // columns: the terminal's width (0 unknown); the line is cut to fit.
    ProgressMeter(Sink sink, int columns);
    ~ProgressMeter() override;
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void openTransferStatus(const std::string& progressText, std::uint64_t expectedSize) override;
    void showByteCount(bool sending, std::int64_t total) override;
    void closeTransferStatus() override;
    void yield() override { inner_.yield(); }
    void showTransferMode(char mode) override { inner_.showTransferMode(mode); }
    void transferErrorBox(const std::string& text) override;
    std::vector<std::string> selectedFiles(bool remote) override {
        return inner_.selectedFiles(remote);
    }
    void addLocalFile(const std::string& name) override { inner_.addLocalFile(name); }
    void listLocalDirectory() override { inner_.listLocalDirectory(); }
    void refreshRemoteDirectory() override { inner_.refreshRemoteDirectory(); }
    std::string remoteDirectory() override { return inner_.remoteDirectory(); }
    ResumeChoice askResume(const ResumeQuestion& q) override { return inner_.askResume(q); }

    // Ends a drawn line, so that what follows starts on a line of its own.
    void endLine();

private:
    void draw(bool force);

    TransferView& inner_;
    Sink sink_;
    int columns_;
    bool running_ = false;
    bool drawn_ = false; // a line is on the terminal without its end
    std::uint64_t expected_ = 0;
    std::int64_t total_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t lastDraw_ = 0;
    std::size_t lastWidth_ = 0;
};

} // namespace orven
