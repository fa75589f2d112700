#pragma once

// Watches the host's output for the start of a ZMODEM session: a sender's
// ZRQINIT header ("**", ZDLE, "B00": the host runs sz and we should receive)
// or a receiver's ZRINIT ("**", ZDLE, "B01": the host runs rz and waits for
// files). A header cut between two deliveries is still found.

#include <cstddef>
#include <string_view>

namespace talma {

class ZmodemDetector {
public:
    enum class Found { None, HostSends, HostReceives };
    struct Hit {
        Found what = Found::None;
        // Where the header begins in the bytes just scanned (0 when it began
        // in an earlier delivery), and where the scanned bytes after it begin.
        std::size_t start = 0;
        std::size_t end = 0;
    };

    // The header as it starts, which the program that takes over is given
    // first (part of it may have come in an earlier delivery).
    static std::string_view HeaderText(Found what);

    Hit Scan(const char* data, std::size_t n);
    void Reset() { matched_ = 0; }

private:
    std::size_t matched_ = 0;
};

} // namespace talma
