#pragma once

// What today's servers tell about one file, and where a transfer starts:
// SIZE, MDTM, MFMT and REST. The callers look at the server's FEAT first;
// these only send the command and read its answer.

#include "control/FtpSession.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orven {

struct RemoteFileFacts {
    bool sizeKnown = false;
    std::uint64_t size = 0;
    bool timeKnown = false;
    std::int64_t modified = 0; // seconds since 1970, UTC
};

// "YYYYMMDDHHMMSS" with an optional fraction (".sss", dropped), UTC, as
// MDTM answers and MFMT takes. false for anything else or an impossible date.
// A listing's "modify" fact may also name a leap second (60); MDTM answers
// are held to 00-59 so that the time goes back to the server as it came.
bool parseFactTime(std::string_view text, std::int64_t& seconds, bool leapSecond = false);
std::string formatFactTime(std::int64_t seconds);
// The decimal size of a SIZE answer (trailing blanks allowed): false for
// anything else or a number beyond 64 bits.
bool parseFactSize(std::string_view text, std::uint64_t& size);

// "SIZE name": true with the size when the server answers 213 with a number
// that fits in 64 bits.
bool remoteSize(FtpSession& connection, const std::string& name, std::uint64_t& size);
// "MDTM name": true with the time when the server answers 213 with one.
bool remoteModified(FtpSession& connection, const std::string& name, std::int64_t& seconds);
// "MFMT YYYYMMDDHHMMSS name": true when the server answers 2xx.
bool setRemoteModified(FtpSession& connection, const std::string& name, std::int64_t seconds);
// "REST n": true when the server takes it (350).
bool restartAt(FtpSession& connection, std::uint64_t offset);

} // namespace orven
