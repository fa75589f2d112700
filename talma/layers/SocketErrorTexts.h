#pragma once

// The texts the driver shows for socket error numbers ("[10061] Connection
// refused"); null for a number without one.

#include <cstdint>
#include <string>

namespace talma {

const char* SocketErrorText(int code);

// The text of a socket error ("Unknown error" for a number without one)
// with the host and port it happened with: "[10061] Connection refused by
// 127.0.0.1 port 2323", "[10060] Connection timed out (10.0.0.9 port 23)".
// Without a host, the text alone.
std::string SocketErrorMessage(int code, const std::string& host, std::uint32_t port);

// "Unable to resolve hostname" and the name.
std::string UnresolvedHostMessage(const std::string& host);

} // namespace talma
