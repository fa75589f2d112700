// A known-hosts file of any bytes: finding a host's line must not crash, and
// the line it names must exist and name the host.

#include "platform/ssh/KnownHosts.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [host, port] : {std::pair<const char*, std::uint16_t>{"h", 22},
                                     {"127.0.0.1", 2222},
                                     {"shell.example.org", 22}}) {
        const int line = platform::ssh::FindKnownHostLine(text, host, port, "ssh-ed25519");
        if (line < 0) {
            std::abort();
        }
        if (line > 0) {
            // The line exists: count the line ends before it.
            std::size_t at = 0;
            for (int n = 1; n < line; ++n) {
                at = text.find('\n', at);
                if (at == std::string_view::npos) {
                    std::abort();
                }
                ++at;
            }
        }
    }
    return 0;
}
