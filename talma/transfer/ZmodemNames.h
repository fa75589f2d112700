#pragma once

// Rewrites the file names a ZMODEM sender offers (the ZFILE data subpacket)
// to their last part, on the way to the receiver: "../x" or "/etc/x" arrive
// as "x" in the download folder instead of being refused. The subpacket is
// decoded, renamed, given a new CRC and encoded again; every other byte goes
// through untouched, in any pieces.

#include <cstddef>
#include <cstdint>
#include <string>

namespace talma {

class ZmodemNames {
public:
    // The bytes to give the receiver in place of data[0..n).
    void Filter(const char* data, std::size_t n, std::string& out);

    // The encoded subpacket for a decoded one (for tests).
    static std::string EncodeSubpacket(const std::string& payload, char frameEnd, bool crc32);

private:
    enum class State { Scan, Pad, Zdle, Header, Data, DataZdle, Crc };
    void StartHeader(bool crc32);
    void FinishSubpacket(std::string& out);

    State state_ = State::Scan;
    bool crc32_ = false;
    bool escaped_ = false;
    int headerIndex_ = 0;
    bool fileHeader_ = false;
    bool awaitingData_ = false;
    std::string raw_;     // the subpacket as it came
    std::string payload_; // decoded
    char frameEnd_ = 0;
    int crcLeft_ = 0;
};

} // namespace talma
