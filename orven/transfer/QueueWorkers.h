#pragma once

// The transfer queue run on several connections at once. Each connection
// lives on a thread of its own (a connection's calls block, one at a time
// per thread), so the window and its browsing connection go on while the
// queue runs. A worker takes the next item, moves it, reports back and
// takes the next; the queue itself is shared under one lock.
//
// On a worker thread nothing touches the windows: its log lines go to the
// program's log in batches, its questions are answered "no" (an unattended
// queue asks nothing; the window asks before items are queued), and its
// logons call none of the window's hooks.

#include "transfer/QueueRunner.h"
#include "transfer/TransferQueue.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orven {

inline constexpr int kDefaultQueueConnections = 2;
inline constexpr int kMaxQueueConnections = 10;

class QueueWorkers {
public:
    // makeConnection is called on each worker thread for its connection.
    using ConnectionFactory = std::function<std::unique_ptr<QueueConnection>()>;
    QueueWorkers(TransferQueue& queue, ConnectionFactory makeConnection);
    ~QueueWorkers(); // stops the workers and waits for them
    QueueWorkers(const QueueWorkers&) = delete;
    QueueWorkers& operator=(const QueueWorkers&) = delete;

    // Starts workers up to connections (1 to 10) while there is work; a
    // worker ends when none is left. Call again after adding items.
    void start(int connections);
    // The queue changed (items added, retried, the pause lifted): idle
    // workers look again.
    void wake();
    // Cancels the items running now; each ends as Cancelled.
    void cancelRunning();
    // No new items; the running ones are cancelled; returns when every
    // worker has ended.
    void stop();

    // Guards the queue while workers run: hold it to read or change it.
    std::mutex& mutex() { return mutex_; }
    bool running() const { return live_.load() > 0; }
    // Connections the server let us keep: lowered when it refused one as
    // too many ("421").
    int connectionLimit() const { return limit_.load(); }
    // The most connections that were open at once.
    int mostConnections() const { return most_.load(); }

    // Called on the main thread when the last worker has ended.
    std::function<void()> finished;

private:
    struct Worker;
    void work(Worker& w);
    std::int64_t now() const;

    TransferQueue& queue_;
    ConnectionFactory makeConnection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int> live_{0}, limit_{kMaxQueueConnections}, most_{0}, open_{0};
    bool stopping_ = false;
    std::chrono::steady_clock::time_point epoch_;
    // Main-thread object that posted calls go to: gone with this object, so
    // a call posted after it no longer runs.
    std::unique_ptr<QObject> context_;
};

} // namespace orven
