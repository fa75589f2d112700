#pragma once

// The figures a transfer shows: the statistics line at its end and the size
// the server announced in its preliminary reply.

#include <cstdint>
#include <string>
#include <string_view>

namespace orven {

// "Received 20480 bytes in 2.0 secs, (10.00 Kbytes/sec), transfer succeeded".
// start and end are tick counts; the difference wraps at 32 bits and is at
// least 100 ms, so a short transfer never divides by zero.
std::string formatTransferStats(std::string_view label, std::int64_t bytes, std::uint32_t start,
                                std::uint32_t end, bool failed);

// The byte count announced in a text such as "150 Opening ... (1234 bytes)."
// or "... (12 k)": the number after the last "(" before the last ")", as bytes
// or as Kbytes. 0 when the text announces nothing.
std::uint64_t parseExpectedSize(std::string_view text);

// Percentage of count towards expected (0 when count is 0 or less); computed
// wide so that large files do not overflow.
unsigned transferPercentage(std::int64_t count, std::uint64_t expected);

// The one-line progress meter of a command-line run: the bytes so far (and
// the percentage of the expected size when one is known), the average rate
// and, with an expected size, the time left:
//   " 42%   4.2 MiB of 10.0 MiB   1.3 MiB/s   0:00:04 left"
//   "  512.0 KiB   256.0 KiB/s"
// elapsedMs 0 shows no rate.
std::string formatProgressMeter(std::int64_t bytes, std::uint64_t expected,
                                std::uint32_t elapsedMs);

// Bytes in the meter's units: "999 B", "1.5 KiB", "12.0 MiB", "3.2 GiB".
std::string formatByteSize(std::uint64_t bytes);

} // namespace orven
