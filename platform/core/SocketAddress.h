#pragma once

// An Internet socket address of either family: IPv4 or IPv6, with a port.
// The bytes are in network order; the port in host order.

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct SocketAddress {
    enum Family : std::uint8_t { None = 0, V4 = 4, V6 = 6 };
    Family family = None;
    std::array<std::uint8_t, 16> bytes{}; // IPv4 in the first four
    std::uint16_t port = 0;
    std::uint32_t scope = 0; // IPv6 zone (interface index), 0 when none

    static SocketAddress ipv4(std::uint32_t address, std::uint16_t port = 0); // host order
    // A numeric address ("127.0.0.1", "::1", "fe80::1%lo"); family None when not one.
    static SocketAddress parse(const std::string& text, std::uint16_t port = 0);

    bool isValid() const { return family != None; }
    // The IPv4 address in host order (0 for IPv6).
    std::uint32_t ipv4Address() const;
    // An IPv6 address that stands for an IPv4 one (::ffff:a.b.c.d) as IPv4.
    SocketAddress unmapped() const;
    // The address without the port: "127.0.0.1", "::1".
    std::string text() const;
    // Same host (the port aside), an IPv4-mapped IPv6 address equal to its IPv4 form.
    bool sameHost(const SocketAddress& other) const;
};

} // namespace platform
