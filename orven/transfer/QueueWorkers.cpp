#include "QueueWorkers.h"

#include "control/ControlHooks.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <string>

namespace orven {

namespace {

// Log lines of worker threads, handed to the program's log on the main
// thread in batches: one posted call per batch, not one per line.
class LogRelay {
public:
    static LogRelay& instance() {
        static LogRelay relay;
        return relay;
    }
    void add(std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
        if (posted_) {
            return;
        }
        posted_ = true;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [this] { flush(); }, Qt::QueuedConnection);
        }
    }
    // On the main thread.
    void flush() {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines.swap(lines_);
            posted_ = false;
        }
        for (const std::string& l : lines) {
            ui().logLine(l);
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    bool posted_ = false;
};

class WorkerUi : public OrvenUi {
public:
    void logLine(std::string_view line) override { LogRelay::instance().add(line); }
    bool prompt(PromptKind, std::string_view text, unsigned, std::string&) override {
        LogRelay::instance().add(text);
        return false;
    }
    int messageBox(std::string_view text, unsigned flags) override {
        LogRelay::instance().add(text);
        return flags == MB_OK ? IDOK : IDCANCEL;
    }
    void beep() override {}
    void setBusy(bool) override {}
};

// "421 Too many connections ...": the server will not have one more.
bool refusedAsTooMany(const std::string& error) {
    return error.rfind("421", 0) == 0;
}

} // namespace

struct QueueWorkers::Worker {
    QThread* thread = nullptr;
    // Lives on the worker thread, so a cancel posted to it runs there,
    // inside the connection's blocking call.
    QObject* inbox = nullptr;
    QueueConnection* connection = nullptr; // while it exists
    bool done = false;
};

QueueWorkers::QueueWorkers(TransferQueue& queue, ConnectionFactory makeConnection)
    : queue_(queue), makeConnection_(std::move(makeConnection)),
      epoch_(std::chrono::steady_clock::now()), context_(std::make_unique<QObject>()) {}

QueueWorkers::~QueueWorkers() {
    stop();
}

std::int64_t QueueWorkers::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

void QueueWorkers::start(int connections) {
    connections = std::clamp(connections, 1, kMaxQueueConnections);
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    // Ended workers are joined and dropped before new ones start.
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) {
        if (!w->done) {
            return false;
        }
        w->thread->wait();
        delete w->thread;
        return true;
    });
    const int wanted = std::min(connections, limit_.load());
    while (static_cast<int>(workers_.size()) < wanted && queue_.hasWork()) {
        auto w = std::make_unique<Worker>();
        Worker* raw = w.get();
        ++live_;
        raw->thread = QThread::create([this, raw] { work(*raw); });
        workers_.push_back(std::move(w));
        raw->thread->start();
    }
    wake_.notify_all();
}

void QueueWorkers::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
}

void QueueWorkers::cancelRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& w : workers_) {
        if (w->inbox && w->connection) {
            QueueConnection* c = w->connection;
            QMetaObject::invokeMethod(
                w->inbox, [c] { c->cancel(); }, Qt::QueuedConnection);
        }
    }
}

void QueueWorkers::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    cancelRunning();
    std::vector<std::unique_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(workers_);
    }
    for (const auto& w : all) {
        w->thread->wait();
        delete w->thread;
    }
    LogRelay::instance().flush();
}

void QueueWorkers::work(Worker& w) {
    WorkerUi workerUi;
    ControlHooks noHooks;
    setThreadUi(&workerUi);
    setThreadControlHooks(&noHooks);
    QObject inbox;
    std::unique_ptr<QueueConnection> connection = makeConnection_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        w.inbox = &inbox;
        w.connection = connection.get();
    }
    std::int64_t hostPause = 0; // after a connection that could not be made
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) {
            break;
        }
        QueueItem* next = queue_.start(now());
        if (!next) {
            if (!queue_.hasWork()) {
                break;
            }
            // Paused, or every waiting item waits for its pause: sleep until
            // the first pause ends or the queue changes.
            const std::optional<std::int64_t> at = queue_.nextRetryAt();
            const std::int64_t ms =
                queue_.paused() || !at ? 1000 : std::clamp<std::int64_t>(*at - now(), 1, 1000);
            wake_.wait_for(lock, std::chrono::milliseconds(ms));
            continue;
        }
        const QueueItem item = *next;
        lock.unlock();

        std::string error;
        if (!connection->isOpen()) {
            if (!connection->open(error)) {
                std::unique_lock<std::mutex> again(mutex_);
                if (refusedAsTooMany(error) && live_.load() > 1) {
                    // One connection too many for this server: the others
                    // carry on, this one ends and is not started again.
                    limit_ = std::max(1, std::min(limit_.load(), live_.load() - 1));
                    queue_.putBack(item.id);
                    logMessagef("%s: the server refused one more connection; going on with %d",
                                error.c_str(), limit_.load());
                    wake_.notify_all();
                    break;
                }
                queue_.finish(item.id, {ItemOutcome::ConnectionLost, error}, now());
                wake_.notify_all();
                // The server is not there: this worker waits before it tries
                // again (longer each time), so the next items keep their tries
                // for when it is back.
                const RetryPolicy& policy = queue_.retryPolicy();
                hostPause = hostPause ? std::min(hostPause * 2, policy.longestPauseMs)
                                      : policy.firstPauseMs;
                wake_.wait_for(again, std::chrono::milliseconds(hostPause),
                               [this] { return stopping_; });
                continue;
            }
            hostPause = 0;
            const int open = ++open_;
            int most = most_.load();
            while (open > most && !most_.compare_exchange_weak(most, open)) {
            }
        }
        const ItemOutcome outcome = connection->run(item, [&](std::uint64_t bytes) {
            std::lock_guard<std::mutex> progress(mutex_);
            queue_.progress(item.id, bytes, now());
        });
        // A cancelled transfer leaves the server's late replies to it on the
        // control connection: the next item goes on a fresh one.
        const bool dropConnection =
            outcome.kind == ItemOutcome::ConnectionLost || outcome.kind == ItemOutcome::Cancelled;
        if (dropConnection && connection->isOpen()) {
            connection->close();
        }
        if (dropConnection && !connection->isOpen()) {
            --open_;
        }
        if (outcome.kind == ItemOutcome::Cancelled) {
            logMessagef("%s: cancelled", item.remotePath.c_str());
        }
        std::lock_guard<std::mutex> again(mutex_);
        queue_.finish(item.id, outcome, now());
        wake_.notify_all();
    }
    if (connection->isOpen()) {
        connection->close();
        --open_;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        w.connection = nullptr;
        w.inbox = nullptr;
        w.done = true;
    }
    connection.reset();
    setThreadControlHooks(nullptr);
    setThreadUi(nullptr);
    if (--live_ == 0) {
        {
            QMetaObject::invokeMethod(
                context_.get(),
                [this] {
                    LogRelay::instance().flush();
                    if (finished && live_.load() == 0) {
                        finished();
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

} // namespace orven
