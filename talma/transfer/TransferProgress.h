#pragma once

// What a transfer window shows: the file, the bytes so far and in all, the
// rate and the time left. The file name and byte counts come from the
// progress lines the transfer programs write to their error output
// ("Receiving: name", "Bytes received: 1024/ 300000 ..."); where a program
// prints none (XMODEM, YMODEM blocks), the bytes that passed the session
// stand in.

#include <cstdint>
#include <string>
#include <string_view>

namespace talma {

class TransferProgress {
public:
    // Progress text from the program, in any pieces.
    void ParseProgramOutput(std::string_view text);
    // Bytes that went through the session (either way), at time nowMs.
    void CountSessionBytes(std::uint64_t n, std::uint64_t nowMs);
    void Start(std::uint64_t nowMs);

    const std::string& FileName() const { return name_; }
    std::uint64_t Bytes() const;
    std::uint64_t Total() const { return total_; } // 0 when not known
    // Bytes() counts the file's bytes as the program said them.
    bool ProgramCounts() const { return programCounts_; }
    // Bytes per second over the file so far; 0 before there is anything.
    double Rate(std::uint64_t nowMs) const;
    // Seconds left, -1 when not known.
    long SecondsLeft(std::uint64_t nowMs) const;
    // The last complete line the program wrote (for a failure report).
    const std::string& LastLine() const { return lastLine_; }

private:
    void OnLine(std::string_view line);

    std::string pending_;
    std::string name_;
    std::string lastLine_;
    std::uint64_t fileBytes_ = 0;
    bool programCounts_ = false;
    std::uint64_t total_ = 0;
    std::uint64_t sessionBytes_ = 0;
    std::uint64_t startMs_ = 0;
    std::uint64_t fileStartMs_ = 0;
    std::uint64_t fileStartBytes_ = 0;
    std::uint64_t lastMs_ = 0;
};

// "1:05", "12:00:03"; "" for a negative count.
std::string FormatSeconds(long seconds);

} // namespace talma
