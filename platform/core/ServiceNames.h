#pragma once

// Service names ("telnet", "smtp") to ports, from the system's services
// database.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The port the database gives the name (any protocol), in host byte order;
// nullopt when the name is unknown or empty.
std::optional<std::uint16_t> lookUpServicePort(const std::string& name);

} // namespace platform
