#pragma once

// Ports typed as a number or as a service name ("telnet", "smtp").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talma {

// The port the system's services database gives the name (any protocol), in
// host byte order; nullopt when the name is unknown or empty.
std::optional<std::int32_t> LookUpServicePort(const std::string& name);

// The value of the text's leading decimal digits; 0 when it does not start
// with a digit. Saturates at the largest 32-bit value.
std::int32_t ReadLeadingDigits(std::string_view text);

// A service name when the system knows it, else the leading digits.
std::int32_t PortFromText(const std::string& text);

} // namespace talma
