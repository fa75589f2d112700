#pragma once

// Conversions between SocketAddress and the system's socket address records,
// for the platform's own socket code only.

#include "platform/core/SocketAddress.h"

#include <sys/socket.h>

namespace platform {

socklen_t toSystemAddress(const SocketAddress& address, sockaddr_storage& out);
SocketAddress fromSystemAddress(const sockaddr* address, socklen_t length);

} // namespace platform
