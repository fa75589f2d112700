/*
 * Turns Internet addresses between text, a host-order number, the system's socket records and the
 * one SocketAddress form. Address bytes stay in network order and are copied as they are; the port
 * is swapped only where system records are written or read. Text or records that can't be read
 * come back with family None, so callers must check isValid().
 */
#include "SocketAddress.h"

#include "SystemAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

// The shifts put the highest byte first whatever the machine's byte order: 0x7F000001 becomes 127,
// 0, 0, 1.
SocketAddress SocketAddress::ipv4(std::uint32_t address, std::uint16_t port) {
    SocketAddress a;
    a.family = V4;
    a.bytes[0] = static_cast<std::uint8_t>(address >> 24);
    a.bytes[1] = static_cast<std::uint8_t>(address >> 16);
    a.bytes[2] = static_cast<std::uint8_t>(address >> 8);
    a.bytes[3] = static_cast<std::uint8_t>(address);
    a.port = port;
    return a;
}

SocketAddress SocketAddress::parse(const std::string& text, std::uint16_t port) {
    SocketAddress a;
    a.port = port;
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        a.family = V4;
        std::memcpy(a.bytes.data(), &v4, 4);
        return a;
    }
    std::string host = text;
    const auto percent = host.find('%');
    // inet_pton takes no zone, so it is cut off first: "fe80::1%lo" leaves "fe80::1" to parse and
    // "lo" to look up.
    if (percent != std::string::npos) {
        const std::string zone = host.substr(percent + 1);
        host.resize(percent);
        a.scope = ::if_nametoindex(zone.c_str());
        // No interface has index 0, so 0 means an unknown name, and the zone is then read as a
        // decimal index: "fe80::1%7" gives scope 7 unless an interface is called "7". An empty
        // zone or trailing letters reject the whole text.
        if (a.scope == 0) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(zone.c_str(), &end, 10);
            if (zone.empty() || *end != 0) {
                return SocketAddress{};
            }
            a.scope = static_cast<std::uint32_t>(n);
        }
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        a.family = V6;
        std::memcpy(a.bytes.data(), &v6, 16);
        return a;
    }
    return SocketAddress{};
}

std::uint32_t SocketAddress::ipv4Address() const {
    if (family != V4) {
        return 0;
    }
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

SocketAddress SocketAddress::unmapped() const {
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (family != V6 || std::memcmp(bytes.data(), prefix, 12) != 0) {
        return *this;
    }
    SocketAddress a;
    a.family = V4;
    // The IPv4 address sits in bytes 12 to 15; the zone is dropped, as scope stays 0.
    std::memcpy(a.bytes.data(), bytes.data() + 12, 4);
    a.port = port;
    return a;
}

std::string SocketAddress::text() const {
    // The zeroed buffer makes family None come out as empty text.
    char buf[INET6_ADDRSTRLEN + 16] = {};
    if (family == V4) {
        ::inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
    } else if (family == V6) {
        ::inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
    }
    return buf;
}

// Scope 0 matches any zone, so this is no strict equality: fe80::1 matches both fe80::1%2 and
// fe80::1%3, which do not match each other. Family None matches nothing, not even another None.
bool SocketAddress::sameHost(const SocketAddress& other) const {
    const SocketAddress a = unmapped();
    const SocketAddress b = other.unmapped();
    if (a.family != b.family || a.family == None) {
        return false;
    }
    const std::size_t n = a.family == V4 ? 4 : 16;
    return std::memcmp(a.bytes.data(), b.bytes.data(), n) == 0 &&
           (a.family == V4 || a.scope == b.scope || a.scope == 0 || b.scope == 0);
}

socklen_t toSystemAddress(const SocketAddress& address, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (address.family == SocketAddress::V4) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&out);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(address.port);
        std::memcpy(&sin->sin_addr, address.bytes.data(), 4);
        return sizeof *sin;
    }
    if (address.family == SocketAddress::V6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&out);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(address.port);
        sin6->sin6_scope_id = address.scope;
        std::memcpy(&sin6->sin6_addr, address.bytes.data(), 16);
        return sizeof *sin6;
    }
    return 0;
}

SocketAddress fromSystemAddress(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    if (!address) {
        return a;
    }
    // The length must cover the whole record before its fields are read; a shorter one, or another
    // family, leaves None.
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(address);
        a.family = SocketAddress::V4;
        std::memcpy(a.bytes.data(), &sin->sin_addr, 4);
        a.port = ntohs(sin->sin_port);
    } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(address);
        a.family = SocketAddress::V6;
        std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
        a.port = ntohs(sin6->sin6_port);
        a.scope = sin6->sin6_scope_id;
    }
    return a;
}

} // namespace platform
