/*
 * Keeps the list of transfers and moves each item through its states. A runner takes an item with
 * start, reports by id through progress, and ends the try with finish or putBack; a failure that
 * may be retried returns to waiting with a pause. The counters running_ and waiting_ and the scan
 * position scanFrom_ mirror the item states, so code that changes a state must update them too.
 * Nothing here locks, so calls from several threads have to be serialised by the caller.
 */
#include "TransferQueue.h"

#include <algorithm>

namespace orven {

const char* itemStateText(ItemState state) {
    switch (state) {
    case ItemState::Waiting:
        return "waiting";
    case ItemState::Running:
        return "running";
    case ItemState::Done:
        return "done";
    case ItemState::Failed:
        return "failed";
    case ItemState::Skipped:
        return "skipped";
    case ItemState::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Ids are consecutive within a batch and not reused: with nextId_ at 5, three items get 5, 6 and
// 7, and 5 is returned. An empty batch returns the id the next item will get. Growing the vector
// can invalidate pointers from find and start.
std::uint64_t TransferQueue::add(std::vector<QueueItem> items) {
    const std::uint64_t first = nextId_;
    items_.reserve(items_.size() + items.size());
    for (QueueItem& item : items) {
        item.id = nextId_++;
        item.state = ItemState::Waiting;
        items_.push_back(std::move(item));
        ++waiting_;
    }
    changed();
    return first;
}

std::uint64_t TransferQueue::add(QueueItem item) {
    std::vector<QueueItem> one;
    one.push_back(std::move(item));
    return add(std::move(one));
}

// An unknown id gives the largest size_t, which callers catch by comparing with items_.size().
std::size_t TransferQueue::indexOf(std::uint64_t id) const {
    // Ids grow along the vector until an item is moved to the top: until
    // then a binary search finds one in a queue of any length.
    if (inIdOrder_) {
        const auto byId =
            std::lower_bound(items_.begin(), items_.end(), id,
                             [](const QueueItem& i, std::uint64_t v) { return i.id < v; });
        return byId != items_.end() && byId->id == id
                   ? static_cast<std::size_t>(byId - items_.begin())
                   : static_cast<std::size_t>(-1);
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].id == id) {
            return i;
        }
    }
    return static_cast<std::size_t>(-1);
}

const QueueItem* TransferQueue::find(std::uint64_t id) const {
    const std::size_t i = indexOf(id);
    return i < items_.size() ? &items_[i] : nullptr;
}

QueueItem* TransferQueue::findMutable(std::uint64_t id) {
    const std::size_t i = indexOf(id);
    return i < items_.size() ? &items_[i] : nullptr;
}

bool TransferQueue::remove(std::uint64_t id) {
    const std::size_t i = indexOf(id);
    if (i >= items_.size() || items_[i].state == ItemState::Running) {
        return false;
    }
    // Must come before the erase, while the item's state can still be read; the comparison counts
    // as 0 or 1.
    waiting_ -= items_[i].state == ItemState::Waiting;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    // The erase shifts later items down one place, so a waiting item could end up before the old
    // scan position and be missed.
    scanFrom_ = 0;
    changed();
    return true;
}

bool TransferQueue::retry(std::uint64_t id) {
    QueueItem* item = findMutable(id);
    if (!item || item->state == ItemState::Running || item->state == ItemState::Waiting ||
        item->state == ItemState::Done) {
        return false;
    }
    // The item may lie before scanFrom_, hence the reset below. With failures and retryAt at 0 it
    // has all its tries again and no pause to sit out.
    item->state = ItemState::Waiting;
    ++waiting_;
    scanFrom_ = 0;
    item->reason.clear();
    item->failures = 0;
    item->retryAt = 0;
    changed();
    return true;
}

bool TransferQueue::moveToTop(std::uint64_t id) {
    const std::size_t i = indexOf(id);
    if (i >= items_.size() || items_[i].state == ItemState::Running) {
        return false;
    }
    // Moving the first item changes nothing, so the ids stay sorted; any other move forces indexOf
    // into its linear search until clear leaves the queue empty.
    inIdOrder_ = inIdOrder_ && i == 0;
    // Rotating keeps the order of the others: A B C D with i = 2 becomes C A B D.
    std::rotate(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(i),
                items_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    // Being moved up also ends a pause after a failure; the failure count stays.
    items_.front().retryAt = 0;
    scanFrom_ = 0;
    changed();
    return true;
}

// Failed and cancelled items stay, so retry can still reach them. No waiting item goes, so
// waiting_ holds.
void TransferQueue::removeFinished() {
    std::erase_if(items_, [](const QueueItem& i) {
        return i.state == ItemState::Done || i.state == ItemState::Skipped;
    });
    scanFrom_ = 0;
    changed();
}

void TransferQueue::clear() {
    std::erase_if(items_, [](const QueueItem& i) { return i.state != ItemState::Running; });
    // An empty queue is in order again, and later ids only grow, so binary search can resume.
    inIdOrder_ = inIdOrder_ || items_.empty();
    waiting_ = 0;
    scanFrom_ = 0;
    changed();
}

void TransferQueue::setPaused(bool paused, std::int64_t) {
    if (paused_ != paused) {
        paused_ = paused;
        changed();
    }
}

// Measures the time during which at least one item runs, so overlapping transfers are not counted
// twice: one running from 1000 to 3000 and another from 1500 to 4000 give 3000 ms. It reads the
// item states, so call it after changing them. -1 marks no open stretch, since 0 is a valid time.
void TransferQueue::noteActivity(std::int64_t now) {
    const bool running = std::any_of(items_.begin(), items_.end(), [](const QueueItem& i) {
        return i.state == ItemState::Running;
    });
    if (running && activeSince_ < 0) {
        activeSince_ = now;
    } else if (!running && activeSince_ >= 0) {
        activeMs_ += now - activeSince_;
        activeSince_ = -1;
    }
}

QueueItem* TransferQueue::start(std::int64_t now) {
    if (paused_) {
        return nullptr;
    }
    // Items before scanFrom_ are not waiting, so a long queue is not read
    // from its top for every item it hands out.
    while (scanFrom_ < items_.size() && items_[scanFrom_].state != ItemState::Waiting) {
        ++scanFrom_;
    }
    for (std::size_t i = scanFrom_; i < items_.size(); ++i) {
        QueueItem& item = items_[i];
        if (item.state == ItemState::Waiting && item.retryAt <= now) {
            item.state = ItemState::Running;
            ++running_;
            --waiting_;
            item.bytes = 0;
            item.rate = 0;
            item.startedAt = now;
            item.endedAt = 0;
            item.reason.clear();
            noteActivity(now);
            changed();
            // Points into items_, so adding, removing or moving items can invalidate it or leave
            // it on another item; keep the id for later reports.
            return &item;
        }
    }
    return nullptr;
}

// Gives the smallest retryAt of the waiting items. One that has no pause set has 0 there, which
// reads as due already.
std::optional<std::int64_t> TransferQueue::nextRetryAt() const {
    std::optional<std::int64_t> at;
    for (const QueueItem& item : items_) {
        if (item.state == ItemState::Waiting && (!at || item.retryAt < *at)) {
            at = item.retryAt;
        }
    }
    return at;
}

bool TransferQueue::hasWork() const {
    return waiting_ + running_ > 0;
}

// bytes is the total of this try, not an increment. Reports for an item that is no longer running
// are dropped.
void TransferQueue::progress(std::uint64_t id, std::uint64_t bytes, std::int64_t now) {
    QueueItem* item = findMutable(id);
    if (!item || item->state != ItemState::Running) {
        return;
    }
    item->bytes = bytes;
    const std::int64_t ms = now - item->startedAt;
    if (ms > 0) {
        item->rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(ms);
    }
    changed();
}

void TransferQueue::finish(std::uint64_t id, const ItemOutcome& outcome, std::int64_t now) {
    QueueItem* item = findMutable(id);
    // A second finish for the same try stops here, so running_ is lowered only once.
    if (!item || item->state != ItemState::Running) {
        return;
    }
    item->endedAt = now;
    --running_;
    // Bytes of failed tries count too, as the overall rate measures what was moved.
    bytesMovedBefore_ += item->bytes;
    const std::int64_t ms = now - item->startedAt;
    if (ms > 0) {
        item->rate = static_cast<double>(item->bytes) * 1000.0 / static_cast<double>(ms);
    }
    item->reason = outcome.reason;
    switch (outcome.kind) {
    case ItemOutcome::Done:
        item->state = ItemState::Done;
        item->reason.clear();
        break;
    case ItemOutcome::Skipped:
        item->state = ItemState::Skipped;
        break;
    case ItemOutcome::Cancelled:
        item->state = ItemState::Cancelled;
        break;
    case ItemOutcome::Permanent:
        ++item->failures;
        item->state = ItemState::Failed;
        break;
    case ItemOutcome::Transient:
    // Both kinds get the same growing pause.
    case ItemOutcome::ConnectionLost: {
        ++item->failures;
        // failures already includes this try: with retries at 3, the first three failures wait
        // again and the fourth is final.
        if (item->failures > policy_.retries) {
            item->state = ItemState::Failed;
            break;
        }
        // Each failure of the same item doubles the pause: a server that is
        // restarting gets time, one that is gone is not hammered.
        std::int64_t pause = policy_.firstPauseMs;
        // With the default policy the pauses are 2000, 4000 and 8000 ms. Given more retries, the
        // sixth would be 64000 and is cut to 60000.
        for (int i = 1; i < item->failures && pause < policy_.longestPauseMs; ++i) {
            pause *= 2;
        }
        item->retryAt = now + std::min(pause, policy_.longestPauseMs);
        item->state = ItemState::Waiting;
        ++waiting_;
        scanFrom_ = 0;
        break;
    }
    }
    noteActivity(now);
    changed();
}

void TransferQueue::putBack(std::uint64_t id) {
    QueueItem* item = findMutable(id);
    if (!item || item->state != ItemState::Running) {
        return;
    }
    // failures and retryAt are left alone, so the item is due again at once.
    item->state = ItemState::Waiting;
    item->bytes = 0;
    --running_;
    ++waiting_;
    scanFrom_ = 0;
    changed();
}

void TransferQueue::requeueRunning() {
    for (QueueItem& item : items_) {
        if (item.state == ItemState::Running) {
            item.state = ItemState::Waiting;
            item.bytes = 0;
        }
    }
    // The whole running count moves over, matching the loop above.
    waiting_ += running_;
    running_ = 0;
    scanFrom_ = 0;
    changed();
}

// Counts afresh from the item states. Failed, skipped and cancelled items add nothing to either
// byte total.
QueueTotals TransferQueue::totals(std::int64_t now) const {
    QueueTotals t;
    t.items = items_.size();
    std::uint64_t runningBytes = 0;
    for (const QueueItem& item : items_) {
        const std::uint64_t size = item.size.value_or(0);
        switch (item.state) {
        case ItemState::Waiting:
            ++t.waiting;
            t.bytesTotal += size;
            break;
        case ItemState::Running:
            ++t.running;
            // The larger value keeps bytesTotal from falling below bytesDone when the size is
            // unknown or too small; the unsigned subtraction for secondsLeft relies on that.
            t.bytesTotal += std::max(size, item.bytes);
            t.bytesDone += item.bytes;
            runningBytes += item.bytes;
            break;
        case ItemState::Done:
            ++t.done;
            t.bytesTotal += std::max(size, item.bytes);
            t.bytesDone += std::max(size, item.bytes);
            break;
        case ItemState::Failed:
            ++t.failed;
            break;
        case ItemState::Skipped:
            ++t.skipped;
            break;
        case ItemState::Cancelled:
            ++t.cancelled;
            break;
        }
    }
    // Adds the stretch still open to those already closed.
    const std::int64_t activeMs = activeMs_ + (activeSince_ >= 0 ? now - activeSince_ : 0);
    if (activeMs > 0) {
        t.rate = static_cast<double>(bytesMovedBefore_ + runningBytes) * 1000.0 /
                 static_cast<double>(activeMs);
    }
    // Nothing left gives 0 seconds; with work left but no rate yet, secondsLeft stays unset.
    if (t.waiting + t.running == 0) {
        t.secondsLeft = 0;
    } else if (t.rate > 0) {
        t.secondsLeft = static_cast<std::int64_t>(
            static_cast<double>(t.bytesTotal - t.bytesDone) / t.rate + 0.5);
    }
    return t;
}

} // namespace orven
