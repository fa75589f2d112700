/*
 * Two one-way flags carry the state: Sent raises ending_ when a write is the sender's closing
 * message, and only then does Received examine host bytes, raising gone_ at the first one that no
 * receiver would send.
 */
#include "SenderEnd.h"

namespace talma {

namespace {
constexpr char kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

bool ReceiverByte(char c) {
    return c == kAck || c == kNak || c == 'C' || c == 'G' || c == kCan;
}
} // namespace

void SenderEnd::Sent(const char* data, std::size_t n) {
    if (kind_ == TransferKind::Ymodem) {
        // Block 0 with an empty name.
        if (n >= 4 && data[0] == kSoh && data[1] == 0 && data[2] == '\xFF' && data[3] == 0) {
            ending_ = true;
        }
    } else if (n == 1 && data[0] == kEot) {
        ending_ = true;
    }
}

std::size_t SenderEnd::Received(const char* data, std::size_t n) {
    // Once the receiver is gone, even a byte equal to ACK is shell output.
    if (gone_) {
        return 0;
    }
    if (!ending_) {
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!ReceiverByte(data[i])) {
            gone_ = true;
            return i;
        }
    }
    return n;
}

} // namespace talma
