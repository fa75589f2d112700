#pragma once

// The end of a ZMODEM download, as the host's bytes and the receiver's
// writes show it. Once the host's sender has said ZFIN, the receiver answers
// with its own ZFIN and the sender closes with "OO" and exits. What comes
// after, in whatever order the host's tty lets it through, is a repeated
// ZFIN of either side, the "OO" (which a telnetd that flushes its pty on the
// sender's exit may drop), and then the shell.
//
// Left alone, a receiver that never saw the "OO" repeats its ZFIN into the
// shell, which echoes it and runs it as a command. So: every host byte that
// belongs to the closing goes to the receiver, the first other byte and all
// after it are the shell's, and the receiver's writes reach the host only
// as answers to a ZFIN the sender sent before its "OO".

#include <cstddef>
#include <string>

namespace talma {

class ReceiverEnd {
public:
    // Host bytes: those for the receiver are appended to toReceiver, the
    // shell's to toScreen.
    void Received(const char* data, std::size_t n, std::string& toReceiver, std::string& toScreen);
    // One write of the receiver: whether it goes to the host.
    bool Sent(const char* data, std::size_t n);

    // The host's sender said ZFIN.
    bool Closing() const { return finsSeen_ > 0; }
    // The sender is done ("OO") or the shell speaks again.
    bool SenderDone() const { return oSeen_ == 2 || shell_; }
    bool ShellSpoke() const { return shell_; }

private:
    enum class Parse { Data, Prefix, Body, AfterCr, Between };
    void ToShell(const char* data, std::size_t n, std::string& toScreen);

    Parse parse_ = Parse::Data;
    int matched_ = 0; // bytes of the header prefix, or hex digits of the body
    std::string pending_;
    int finsSeen_ = 0;
    int finsAnswered_ = 0;
    int oSeen_ = 0;
    bool shell_ = false;
};

} // namespace talma
