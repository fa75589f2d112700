/*
 * A byte-at-a-time state machine copies the stream to the output and follows binary headers just
 * far enough to learn their type. After a ZFILE header it holds the subpacket back, in raw and
 * decoded form, until its CRC has passed. FinishSubpacket then releases either the raw bytes or a
 * newly encoded subpacket. All parsing state lives in the object, so one instance must see one
 * stream in order.
 */
#include "ZmodemNames.h"

#include <cstring>

namespace talma {

namespace {

constexpr char kPad = '*';
constexpr char kDle = 0x18; // ZDLE
constexpr char kFile = 4;   // ZFILE
constexpr std::size_t kMaxSubpacket = 8192;

// Bits go highest first from a start value of 0; "123456789" gives 0x31C3.
std::uint16_t Crc16(const std::string& s) {
    std::uint16_t crc = 0;
    for (const char ch : s) {
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(ch) << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Bits go lowest first, with the start value and the result inverted; "123456789" gives
// 0xCBF43926.
std::uint32_t Crc32(const std::string& s) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : s) {
        crc ^= static_cast<unsigned char>(ch);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

void PutEscaped(std::string& out, unsigned char c) {
    if (c == 0x7F) {
        out += kDle;
        out += 'l';
    } else if (c == 0xFF) {
        out += kDle;
        out += 'm';
    } else if ((c & 0x60) == 0) { // 0x00-0x1F and 0x80-0x9F
        // 0x18 goes out as ZDLE 'X' (0x58). Results lie in 0x40-0x5F or 0xC0-0xDF, so they can't
        // be mistaken for the frame ends 'h' to 'k' or for 'l' and 'm'.
        out += kDle;
        out += static_cast<char>(c ^ 0x40);
    } else {
        out += static_cast<char>(c);
    }
}

// The last part of a path; "" stays "" (the receiver refuses it).
std::string LastPart(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    if (part == "." || part == "..") {
        part.clear();
    }
    return part;
}

} // namespace

std::string ZmodemNames::EncodeSubpacket(const std::string& payload, char frameEnd, bool crc32) {
    std::string out;
    for (const char c : payload) {
        PutEscaped(out, static_cast<unsigned char>(c));
    }
    out += kDle;
    out += frameEnd;
    // The CRC covers the decoded bytes and the frame end, but not the ZDLE before it.
    const std::string covered = payload + frameEnd;
    if (crc32) {
        std::uint32_t crc = Crc32(covered);
        for (int i = 0; i < 4; ++i) {
            // The 32-bit CRC travels low byte first, the 16-bit one high byte first. Both are
            // escaped like data.
            PutEscaped(out, static_cast<unsigned char>(crc & 0xFF));
            crc >>= 8;
        }
    } else {
        const std::uint16_t crc = Crc16(covered);
        PutEscaped(out, static_cast<unsigned char>(crc >> 8));
        PutEscaped(out, static_cast<unsigned char>(crc & 0xFF));
    }
    return out;
}

void ZmodemNames::FinishSubpacket(std::string& out) {
    const std::size_t nul = payload_.find('\0');
    const std::string name = payload_.substr(0, nul);
    const std::string part = LastPart(name);
    // "dir/" and "a/.." leave an empty part and go through as they came. Testing for a missing NUL
    // here also keeps substr(nul) below from throwing.
    if (nul == std::string::npos || part == name || part.empty()) {
        out += raw_; // nothing to change (or nothing sensible to change it to)
    } else {
        // Everything from the NUL on is kept: "/etc/x", NUL, "12" becomes "x", NUL, "12".
        out += EncodeSubpacket(part + payload_.substr(nul), frameEnd_, crc32_);
    }
    raw_.clear();
    payload_.clear();
    state_ = State::Scan;
}

// Replaces whatever out held. It can come back empty while a subpacket is being held, and a later
// call then returns more than its own n bytes.
void ZmodemNames::Filter(const char* data, std::size_t n, std::string& out) {
    out.clear();
    out.reserve(n + 64);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        switch (state_) {
        case State::Scan:
            if (awaitingData_) {
                // The subpacket follows the ZFILE header directly.
                awaitingData_ = false;
                state_ = State::Data;
                raw_.clear();
                payload_.clear();
                // At i = 0 this wraps round, which is defined for an unsigned type, and the loop's
                // ++i brings it back to 0.
                --i; // read c as data
                continue;
            }
            if (c == kPad) {
                state_ = State::Pad;
                out += c;
                break;
            }
            {
                // File data is nearly all of the stream: up to the next
                // header's pad it goes in one piece.
                const void* pad = std::memchr(data + i, kPad, n - i);
                const std::size_t run =
                    pad ? static_cast<std::size_t>(static_cast<const char*>(pad) - (data + i))
                        : n - i;
                out.append(data + i, run);
                // The loop adds the last 1. run is at least 1, since c itself is not a pad.
                i += run - 1;
            }
            break;
        case State::Pad:
            out += c;
            // Any number of pads may precede the ZDLE; another byte ends the attempt.
            state_ = c == kDle ? State::Zdle : (c == kPad ? State::Pad : State::Scan);
            break;
        case State::Zdle:
            out += c;
            // 'A' announces a 16-bit CRC and 'C' a 32-bit one, for the header and the subpacket
            // after it. Other header forms pass as ordinary bytes.
            if (c == 'A' || c == 'C') {
                StartHeader(c == 'C');
            } else {
                state_ = State::Scan;
            }
            break;
        case State::Header: {
            out += c;
            unsigned char v = static_cast<unsigned char>(c);
            if (escaped_) {
                escaped_ = false;
                v ^= 0x40;
            } else if (c == kDle) {
                escaped_ = true;
                break;
            }
            if (headerIndex_ == 0) {
                fileHeader_ = v == kFile;
            }
            // Counts decoded bytes, so an escaped pair is one: 1 + 4 + 2 = 7, or 1 + 4 + 4 = 9.
            if (++headerIndex_ == (crc32_ ? 9 : 7)) {
                state_ = State::Scan;
                awaitingData_ = fileHeader_;
            }
            break;
        }
        case State::Data:
            // raw_ keeps the sender's own escaping, so an unchanged name can leave byte for byte
            // as it arrived.
            raw_ += c;
            if (c == kDle) {
                state_ = State::DataZdle;
            } else {
                payload_ += c;
            }
            break;
        case State::DataZdle:
            raw_ += c;
            state_ = State::Data;
            if (c >= 'h' && c <= 'k') {
                frameEnd_ = c;
                crcLeft_ = crc32_ ? 4 : 2;
                escaped_ = false;
                state_ = State::Crc;
            } else if (c == 'l') {
                payload_ += '\x7F';
            } else if (c == 'm') {
                payload_ += '\xFF';
            } else {
                payload_ += static_cast<char>(c ^ 0x40);
            }
            break;
        case State::Crc:
            raw_ += c;
            if (escaped_) {
                escaped_ = false;
            } else if (c == kDle) {
                escaped_ = true;
                break;
            }
            // An escape pair counts as one CRC byte, otherwise the subpacket would end too early
            // and its tail would leak out as stream data.
            if (--crcLeft_ == 0) {
                FinishSubpacket(out);
            }
            break;
        }
        // Bounds what is held when no frame end turns up: byte 8193 releases it all. The Crc state
        // is exempt, having only a few bytes to go.
        if ((state_ == State::Data || state_ == State::DataZdle) && raw_.size() > kMaxSubpacket) {
            // Not a file header after all: let it through as it came.
            out += raw_;
            raw_.clear();
            payload_.clear();
            state_ = State::Scan;
        }
    }
}

void ZmodemNames::StartHeader(bool crc32) {
    crc32_ = crc32;
    escaped_ = false;
    fileHeader_ = false;
    // Type, four flag bytes, then two or four CRC bytes.
    headerIndex_ = 0;
    state_ = State::Header;
}

} // namespace talma
