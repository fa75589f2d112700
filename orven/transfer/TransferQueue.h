#pragma once

// The transfer queue: files waiting to be moved, each with its own state,
// bytes, rate and reason, and the totals of the whole queue. It knows nothing
// of the connection kind that moves them (FTP or SFTP) and nothing of
// windows: the runner takes items from it and reports back, the window shows
// it. Times are milliseconds of the caller's clock, so tests drive them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orven {

enum class QueueDirection : std::uint8_t { Download, Upload };

enum class ItemState : std::uint8_t {
    Waiting,   // to be run (again, after retryAt when that is set)
    Running,   // on a connection now
    Done,      // arrived whole
    Failed,    // no tries left, or a failure that a try would not mend
    Skipped,   // left alone: the target was there and the answer said so
    Cancelled, // stopped by the user; retry puts it back
};

// A state's word in the window and in logs ("waiting", "failed" ...).
const char* itemStateText(ItemState state);

struct QueueItem {
    std::uint64_t id = 0;
    QueueDirection direction = QueueDirection::Download;
    std::string localPath;
    std::string remotePath;
    std::optional<std::uint64_t> size; // of the source, when known
    std::optional<std::int64_t> modified;
    ItemState state = ItemState::Waiting;
    std::string reason; // why it failed, was skipped or cancelled
    int failures = 0;   // failed tries so far
    std::int64_t retryAt = 0;
    std::uint64_t bytes = 0; // moved in the current or last try
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
    double rate = 0; // bytes per second of the current or last try
};

// How a try ended.
struct ItemOutcome {
    enum Kind : std::uint8_t {
        Done,
        Skipped,
        Cancelled,
        Permanent,      // refused (5yz), a local file error: not tried again
        Transient,      // a 4yz refusal: tried again after the pause
        ConnectionLost, // broken, timed out, 421: tried again after a growing pause
    };
    Kind kind = Done;
    std::string reason;
};

struct RetryPolicy {
    int retries = 3;                  // tries after the first
    std::int64_t firstPauseMs = 2000; // doubled after each failure of the item
    std::int64_t longestPauseMs = 60000;
};

struct QueueTotals {
    std::size_t items = 0, waiting = 0, running = 0, done = 0, failed = 0, skipped = 0,
                cancelled = 0;
    std::uint64_t bytesTotal = 0; // of every item whose size is known
    std::uint64_t bytesDone = 0;  // of items done, and the running ones so far
    double rate = 0;              // bytes per second while the queue ran
    std::optional<std::int64_t> secondsLeft;
};

class TransferQueue {
public:
    // Adds items at the end (their ids are set); the first id.
    std::uint64_t add(std::vector<QueueItem> items);
    std::uint64_t add(QueueItem item);

    const std::vector<QueueItem>& items() const { return items_; }
    const QueueItem* find(std::uint64_t id) const;
    std::size_t indexOf(std::uint64_t id) const; // npos when not there

    // The user's actions. A running item is neither removed nor moved;
    // retry takes a failed, cancelled or skipped item back to waiting with
    // its tries counted afresh.
    bool remove(std::uint64_t id);
    bool retry(std::uint64_t id);
    bool moveToTop(std::uint64_t id);
    // Removes every item that is done or skipped.
    void removeFinished();
    void clear();

    // A paused queue hands out no item; running ones finish.
    void setPaused(bool paused, std::int64_t now);
    bool paused() const { return paused_; }

    // The first waiting item whose pause is over, now running; nullptr when
    // none (paused, empty, or every waiting item waits for its pause).
    QueueItem* start(std::int64_t now);
    // When the next waiting item's pause ends (nullopt: none waits for one).
    std::optional<std::int64_t> nextRetryAt() const;
    bool hasWork() const; // something waiting or running

    void progress(std::uint64_t id, std::uint64_t bytes, std::int64_t now);
    // The try's end: Done, Skipped, Cancelled as they say; a failure is tried
    // again while the policy allows (transient and lost connections only).
    void finish(std::uint64_t id, const ItemOutcome& outcome, std::int64_t now);
    // A running item back to waiting, as if it had not been started (its
    // connection could not be had): no try is counted.
    void putBack(std::uint64_t id);
    // Every running item back to waiting (the connections went away without
    // an answer for them): no try is counted.
    void requeueRunning();

    void setRetryPolicy(const RetryPolicy& policy) { policy_ = policy; }
    const RetryPolicy& retryPolicy() const { return policy_; }

    QueueTotals totals(std::int64_t now) const;

    // Bumped by every change, so a view repaints only when there is news.
    std::uint64_t generation() const { return generation_; }

private:
    QueueItem* findMutable(std::uint64_t id);
    void changed() { ++generation_; }
    void noteActivity(std::int64_t now);

    std::vector<QueueItem> items_;
    std::uint64_t nextId_ = 1;
    bool inIdOrder_ = true;
    std::size_t running_ = 0, waiting_ = 0;
    std::size_t scanFrom_ = 0; // no item above it is waiting
    bool paused_ = false;
    RetryPolicy policy_;
    std::uint64_t generation_ = 0;
    // The time the queue has spent with something running, for its rate.
    std::int64_t activeSince_ = -1;      // start of the current active stretch
    std::int64_t activeMs_ = 0;          // of the stretches before it
    std::uint64_t bytesMovedBefore_ = 0; // by tries that ended
};

} // namespace orven
