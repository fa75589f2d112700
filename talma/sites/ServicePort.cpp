/*
 * Turns a typed port into a number, trying service names before digits, so "80x" gives 80 unless a
 * service has that name.
 */
#include "ServicePort.h"

#include "platform/core/ServiceNames.h"

#include <limits>

namespace talma {

std::optional<std::int32_t> LookUpServicePort(const std::string& name) {
    if (const auto port = platform::lookUpServicePort(name)) {
        return *port;
    }
    return std::nullopt;
}

std::int32_t ReadLeadingDigits(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most 2147483647 before the next step and the
        // 64-bit product cannot overflow.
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
