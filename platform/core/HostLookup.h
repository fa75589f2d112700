#pragma once

// Host look-ups that never block the UI thread, by name or by address. The
// look-up runs on a worker thread; its end is posted to a MessageTarget as
//   message, wParam = the look-up's handle, lParam high word = error number
// (0 when found; 11001 host not found, 11002 try again, 11003 no recovery,
// 11004 no address of the asked kind, as SocketErrors.h numbers them).
//
// One look-up at a time per HostLookup: starting another, Cancel() or
// destroying the object forgets the running one, and its end is never posted.

#include "platform/core/MessageTarget.h"
#include "platform/core/SocketAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a look-up found: the IPv4 addresses in host order,
// and every address of either family in the order the resolver prefers.
struct HostEntry {
    std::string name;
    int family = 0; // 2 (AF_INET) when an IPv4 address was found
    std::vector<std::uint32_t> addresses;
    std::vector<SocketAddress> allAddresses;
};

class HostLookupReceiver;

class HostLookup {
public:
    HostLookup();
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Start a look-up; the handle (never 0) is the wParam of its message.
    // 0 when it could not start, with LastSocketError() set (10093 before
    // StartSockets(), 10022 for an empty name).
    unsigned ByName(std::string name, MessageTarget* target, unsigned message);
    unsigned ByAddress(std::uint32_t address, MessageTarget* target, unsigned message);
    // Also finds IPv6 addresses (allAddresses); fails only when there is none
    // of either family.
    unsigned ByNameAnyFamily(std::string name, MessageTarget* target, unsigned message);

    void Cancel();
    bool Pending() const { return pending_ != 0; }

    // The result of the look-up whose message was posted last.
    const HostEntry& Result() const { return result_; }

private:
    friend class HostLookupReceiver;
    struct Shared;
    unsigned Start(bool byName, std::string name, std::uint32_t address, MessageTarget* target,
                   unsigned message, bool anyFamily = false);
    void Completed(unsigned handle, int error, HostEntry entry);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<HostLookupReceiver> receiver_;
    MessageTarget* target_ = nullptr;
    unsigned message_ = 0;
    unsigned pending_ = 0;
    HostEntry result_;
};

} // namespace platform
