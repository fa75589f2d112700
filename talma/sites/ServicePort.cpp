/*
 * Turns port text into a number, asking the services database before reading digits.
 */
#include "ServicePort.h"

#include <netdb.h>

#include <arpa/inet.h>
#include <limits>

namespace talma {

std::optional<std::int32_t> LookUpServicePort(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    servent result{};
    servent* found = nullptr;
    char buffer[4096];
    // A return of 0 with found still null means that no entry matched, so both are tested.
    if (::getservbyname_r(name.c_str(), nullptr, &result, buffer, sizeof buffer, &found) != 0 ||
        !found) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(ntohs(static_cast<std::uint16_t>(found->s_port)));
}

std::int32_t ReadLeadingDigits(std::string_view text) {
    // 64 bits wide, so that multiplying a value just under the 32-bit limit by ten cannot overflow
    // before the check. "2323x" gives 2323.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t PortFromText(const std::string& text) {
    if (const auto port = LookUpServicePort(text)) {
        return *port;
    }
    return ReadLeadingDigits(text);
}

} // namespace talma
