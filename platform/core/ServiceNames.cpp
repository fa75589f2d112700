/*
 * Looks a service name up with the reentrant call, which fills local storage instead of a shared
 * static buffer.
 */
#include "ServiceNames.h"

#include <netdb.h>

#include <arpa/inet.h>

namespace platform {

std::optional<std::uint16_t> lookUpServicePort(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    servent result{};
    servent* found = nullptr;
    char buffer[4096];
    // An unknown name can also return 0, with found left null.
    if (::getservbyname_r(name.c_str(), nullptr, &result, buffer, sizeof buffer, &found) != 0 ||
        !found) {
        return std::nullopt;
    }
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

} // namespace platform
