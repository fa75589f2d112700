/*
 * Carries numbered messages and timers over the Qt event loop to a target's HandleMessage. Posting
 * wraps the triple in an event for a private receiver object, which unpacks it later and calls its
 * owner; Qt timer events take the same way as WM_TIMER. SendMessage skips the queue and so
 * overtakes messages posted earlier.
 */
#include "MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimerEvent>

namespace platform {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    PostedMessage(unsigned m, WParam w, LParam l)
        : QEvent(kPostedMessage), message(m), wParam(w), lParam(l) {}
    unsigned message;
    WParam wParam;
    LParam lParam;
};

} // namespace

// The QObject behind a target: Qt drops its posted events when it is deleted,
// so nothing reaches a target that no longer exists.
class MessageReceiver : public QObject {
public:
    explicit MessageReceiver(MessageTarget* owner) : owner_(owner) {}

    bool event(QEvent* e) override {
        if (e->type() == kPostedMessage) {
            auto* pm = static_cast<PostedMessage*>(e);
            // Counted down before the call, so a handler asking PendingMessages() does not see the
            // message it is handling.
            --pending_;
            owner_->HandleMessage(pm->message, pm->wParam, pm->lParam);
            return true;
        }
        if (e->type() == QEvent::Timer) {
            const int qtId = static_cast<QTimerEvent*>(e)->timerId();
            for (const auto& [id, q] : timers_) {
                if (q == qtId) {
                    owner_->HandleMessage(WM_TIMER, id, 0);
                    // Must leave the loop at once: the handler may have set or killed timers,
                    // which changes the map being walked.
                    return true;
                }
            }
            return true;
        }
        return QObject::event(e);
    }

    MessageTarget* owner_;
    // The caller's timer id mapped to the id Qt gave.
    std::map<unsigned, int> timers_;
    int pending_ = 0;
};

MessageTarget::MessageTarget() : receiver_(std::make_unique<MessageReceiver>(this)) {}

MessageTarget::~MessageTarget() {
    for (const auto& [id, q] : receiver_->timers_) {
        receiver_->killTimer(q);
    }
}

void MessageTarget::PostMessage(unsigned message, WParam wParam, LParam lParam) {
    // A plain int that event() also changes, so posting belongs on the receiver's own thread.
    ++receiver_->pending_;
    QCoreApplication::postEvent(receiver_.get(), new PostedMessage(message, wParam, lParam));
}

std::intptr_t MessageTarget::SendMessage(unsigned message, WParam wParam, LParam lParam) {
    return HandleMessage(message, wParam, lParam);
}

void MessageTarget::SetTimer(unsigned id, unsigned intervalMs) {
    // Without this the old Qt timer would run on with no entry left to stop it.
    KillTimer(id);
    const int q = receiver_->startTimer(static_cast<int>(intervalMs), Qt::PreciseTimer);
    // Qt returns 0 when no timer could be started; HasTimer() then stays false.
    if (q != 0) {
        receiver_->timers_[id] = q;
    }
}

void MessageTarget::KillTimer(unsigned id) {
    auto it = receiver_->timers_.find(id);
    if (it != receiver_->timers_.end()) {
        receiver_->killTimer(it->second);
        receiver_->timers_.erase(it);
    }
}

bool MessageTarget::HasTimer(unsigned id) const {
    return receiver_->timers_.count(id) != 0;
}

int MessageTarget::PendingMessages() const {
    return receiver_->pending_;
}

} // namespace platform
