#pragma once

// Finding a host's lines in a known-hosts file (one host key per line:
// "[marker] patterns keytype base64 [comment]"). The verdict on a key is the
// SSH library's; this only finds the line a warning names. Patterns are
// plain names, "[host]:port" for ports other than 22, shell-style wildcards
// with "!" negation, and hashed names ("|1|salt|hmac-sha1", both base64).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ssh {

// How a host appears in the file: the name, or "[name]:port" unless 22.
std::string KnownHostsName(std::string_view host, std::uint16_t port);

// True when the comma-separated pattern list names the host name.
bool KnownHostsPatternsMatch(std::string_view patterns, std::string_view name);

// The 1-based number of the first line for host:port holding a key of
// keyType, or, when none does, the first line for the host at all; 0 when
// the text names the host nowhere. Revoked and CA lines are not keys of it.
int FindKnownHostLine(std::string_view fileText, std::string_view host, std::uint16_t port,
                      std::string_view keyType);

} // namespace platform::ssh
