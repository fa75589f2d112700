#pragma once

// The end of an XMODEM or YMODEM upload, as the sender's writes and the
// host's answers show it. A receiver on the host answers only with ACK, NAK,
// 'C', 'G' or CAN; once the sender has reached its end (XMODEM: EOT, sent
// only after every block was acknowledged; YMODEM: the empty header that
// ends the batch), anything else from the host means the receiver has gone
// and its shell speaks again.
//
// That happens when the receiver's last ACK is lost as it exits: lrzsz
// flushes its tty on the way out, and a telnetd whose pty is in packet mode
// drops what it had not yet written to the network. The sender would go on
// repeating its last word into the shell (an EOT there is a ^D) until it
// gives up.

#include "TransferPrograms.h"

#include <cstddef>

namespace talma {

class SenderEnd {
public:
    explicit SenderEnd(TransferKind kind) : kind_(kind) {}

    // What the sender wrote (one write of the program).
    void Sent(const char* data, std::size_t n);
    // Host bytes: how many from the start are still the receiver's; fewer
    // than n once it is gone (the rest belongs to the screen).
    std::size_t Received(const char* data, std::size_t n);

    bool Ending() const { return ending_; }
    bool ReceiverGone() const { return gone_; }

private:
    TransferKind kind_;
    bool ending_ = false;
    bool gone_ = false;
};

} // namespace talma
