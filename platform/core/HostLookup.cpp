/*
 * Runs the system's blocking resolver on a detached thread per look-up and brings the answer back
 * to the thread that made the HostLookup. Start() picks a handle and launches the worker, which
 * posts a LookupDone event to the receiver; Completed() then stores the result and posts the
 * caller's message. A running worker cannot be stopped, so the handle decides whether its answer
 * still counts.
 */
#include "HostLookup.h"

#include "AsyncSocket.h"
#include "SocketErrors.h"
#include "SystemAddress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <netdb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace platform {

namespace {

const QEvent::Type kLookupDone = static_cast<QEvent::Type>(QEvent::registerEventType());

// Shared by all HostLookup objects, so a target that serves several can tell their messages apart
// by handle.
std::atomic<unsigned> g_nextLookup{1};

class LookupDone : public QEvent {
public:
    LookupDone(unsigned h, int e, HostEntry en)
        : QEvent(kLookupDone), handle(h), error(e), entry(std::move(en)) {}
    unsigned handle;
    int error;
    HostEntry entry;
};

int resolveName(const std::string& name, HostEntry& entry, bool anyFamily) {
    addrinfo hints{};
    hints.ai_family = anyFamily ? AF_UNSPEC : AF_INET;
    // Naming one socket type keeps the resolver from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (r != 0) {
        return r == EAI_SYSTEM ? sockerr::NoRecovery : sockerr::fromResolverError(r);
    }
    entry.name = (list && list->ai_canonname) ? list->ai_canonname : name;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const SocketAddress any = fromSystemAddress(a->ai_addr, a->ai_addrlen);
        if (any.isValid()) {
            bool seen = false;
            for (const SocketAddress& known : entry.allAddresses) {
                seen = seen || (known.sameHost(any) && known.family == any.family);
            }
            // The first occurrence stays, which keeps the resolver's order.
            if (!seen) {
                entry.allAddresses.push_back(any);
            }
        }
        // A name with only IPv6 addresses leaves family at 0 and addresses empty.
        if (a->ai_family != AF_INET || !a->ai_addr) {
            continue;
        }
        entry.family = AF_INET;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const std::uint32_t address = ntohl(sin->sin_addr.s_addr);
        if (std::find(entry.addresses.begin(), entry.addresses.end(), address) ==
            entry.addresses.end()) {
            entry.addresses.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    return (anyFamily ? entry.allAddresses.empty() : entry.addresses.empty()) ? sockerr::NoData : 0;
}

int resolveAddress(std::uint32_t address, HostEntry& entry) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    char host[NI_MAXHOST];
    // Without NI_NAMEREQD an address that has no name would come back as its own digits and pass
    // for a success.
    const int r = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host,
                                sizeof host, nullptr, 0, NI_NAMEREQD);
    if (r != 0) {
        return r == EAI_SYSTEM ? sockerr::NoRecovery : sockerr::fromResolverError(r);
    }
    entry.family = AF_INET;
    entry.name = host;
    entry.addresses.push_back(address);
    return 0;
}

} // namespace

// Lives on the UI thread; the worker posts its result here, and Qt drops
// what is still queued when it goes away.
class HostLookupReceiver : public QObject {
public:
    explicit HostLookupReceiver(HostLookup* owner) : owner_(owner) {}
    bool event(QEvent* e) override {
        if (e->type() == kLookupDone) {
            auto* d = static_cast<LookupDone*>(e);
            // Qt still owns the event and deletes it after delivery; only the entry is moved out.
            owner_->Completed(d->handle, d->error, std::move(d->entry));
            return true;
        }
        return QObject::event(e);
    }

private:
    HostLookup* owner_;
};

// Shared with the workers: they post only while the receiver still exists.
struct HostLookup::Shared {
    // Workers hold it while they check receiver and post, so the object cannot go away between the
    // two steps.
    std::mutex mutex;
    QObject* receiver = nullptr;
};

HostLookup::HostLookup()
    : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<HostLookupReceiver>(this)) {
    shared_->receiver = receiver_.get();
}

HostLookup::~HostLookup() {
    {
        // Clearing the pointer under the lock must come before the receiver is deleted, or a
        // worker could post to a dead object.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->receiver = nullptr;
    }
    receiver_.reset();
}

unsigned HostLookup::ByName(std::string name, MessageTarget* target, unsigned message) {
    if (name.empty()) {
        SetLastSocketError(sockerr::Invalid);
        return 0;
    }
    return Start(true, std::move(name), 0, target, message);
}

unsigned HostLookup::ByNameAnyFamily(std::string name, MessageTarget* target, unsigned message) {
    if (name.empty()) {
        SetLastSocketError(sockerr::Invalid);
        return 0;
    }
    return Start(true, std::move(name), 0, target, message, true);
}

unsigned HostLookup::ByAddress(std::uint32_t address, MessageTarget* target, unsigned message) {
    return Start(false, std::string(), address, target, message);
}

unsigned HostLookup::Start(bool byName, std::string name, std::uint32_t address,
                           MessageTarget* target, unsigned message, bool anyFamily) {
    if (!SocketsStarted()) {
        SetLastSocketError(sockerr::NotInitialised);
        return 0;
    }
    unsigned handle = g_nextLookup++;
    // After the counter wraps, 0 is skipped because it means failure to callers and "none" in
    // pending_.
    if (handle == 0) {
        handle = g_nextLookup++;
    }
    try {
        // The worker holds copies and the shared state, not this, because the HostLookup may be
        // destroyed before the resolver returns.
        std::thread([shared = shared_, handle, byName, anyFamily, name = std::move(name), address] {
            HostEntry entry;
            const int error =
                byName ? resolveName(name, entry, anyFamily) : resolveAddress(address, entry);
            if (error != 0) {
                entry = HostEntry();
            }
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->receiver) {
                QCoreApplication::postEvent(shared->receiver,
                                            new LookupDone(handle, error, std::move(entry)));
            }
        }).detach();
    } catch (const std::system_error&) {
        // An earlier look-up stays pending, as the members are not yet changed.
        SetLastSocketError(sockerr::NoBufs);
        return 0;
    }
    // Setting these after the thread has started is early enough: the answer comes through the
    // event queue of the object's own thread, which cannot handle it before Start() returns there.
    target_ = target;
    message_ = message;
    pending_ = handle;
    return handle;
}

void HostLookup::Cancel() {
    pending_ = 0;
}

void HostLookup::Completed(unsigned handle, int error, HostEntry entry) {
    // If look-up 5 is replaced by 6, the end of 5 finds pending_ at 6 and is dropped; after
    // Cancel() it finds 0, which no handle equals.
    if (handle != pending_) {
        return; // cancelled or replaced
    }
    pending_ = 0;
    // Stored before the message is posted, so its handler can read Result(). After an error this
    // is an empty entry.
    result_ = std::move(entry);
    if (target_) {
        target_->PostMessage(message_, handle, MakeSelectLParam(0, error));
    }
}

} // namespace platform
