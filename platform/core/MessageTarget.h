#pragma once

// Posted messages and numbered timers for objects that are not widgets.
// A MessageTarget receives (message, wParam, lParam) triples posted to it.
// Delivery is on the UI thread after the current handler returns, in posting
// order, interleaved with the other events of the Qt event loop.

#include <cstdint>
#include <map>
#include <memory>

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;

// Message numbers shared by both programs.
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_USER = 0x0400;

class MessageReceiver;

class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Queues the message; it is delivered to HandleMessage later. Messages
    // still queued when the target is destroyed are dropped.
    void PostMessage(unsigned message, WParam wParam = 0, LParam lParam = 0);

    // Delivers the message now, as a direct call.
    std::intptr_t SendMessage(unsigned message, WParam wParam = 0, LParam lParam = 0);

    // Numbered timer: WM_TIMER with wParam = id every interval milliseconds.
    // Setting an existing id restarts it with the new interval.
    void SetTimer(unsigned id, unsigned intervalMs);
    void KillTimer(unsigned id);
    bool HasTimer(unsigned id) const;

    // Number of messages posted to this target and not yet delivered.
    int PendingMessages() const;

protected:
    virtual std::intptr_t HandleMessage(unsigned message, WParam wParam, LParam lParam) = 0;

private:
    friend class MessageReceiver;
    std::unique_ptr<MessageReceiver> receiver_;
};

} // namespace platform
