/*
 * Runs an SSH session and its SFTP channel on a worker thread while the calling thread waits and,
 * if it has an event loop, keeps handling events. Both open and run hand a job to waitFor, which
 * also watches for a silent server. Questions that come up while connecting are raised on the
 * worker and carried to the window thread by the prompt classes. Because events are handled during
 * the wait, cancel and close can arrive in the middle of an operation: running_ refuses a second
 * operation, and closeRequested_ puts off the teardown until the current one has returned.
 */
#include "SftpConnection.h"

#include "platform/core/StreamConnect.h"
#include "ui/OrvenUi.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <libssh/libssh.h>
#include <mutex>
#include <thread>

namespace orven {

namespace {

using namespace platform::ssh;

// A steady clock, so changing the system time neither triggers nor delays a time-out.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Without an application object there is no other thread to hand work to, so the caller counts as
// the window thread.
bool onUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs f on the thread of the windows, waiting for it when wait is set.
template <typename F>
void onUi(F f, bool wait) {
    // The direct call is needed as well as quicker: a blocking queued call to the caller's own
    // thread would deadlock.
    if (onUiThread()) {
        f();
        return;
    }
    // With wait set, f may capture the caller's locals by reference. Without it the caller may be
    // gone before f runs, so f must own what it uses.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// The saved password is offered for the first attempt only; repeating it after a refusal would use
// up attempts without ever asking the user.
std::optional<std::string> savedPasswordFor(const SecretRequest& r, const std::string& saved) {
    if (r.kind == SecretRequest::Kind::Password && r.attempt == 0 && !saved.empty()) {
        return saved;
    }
    return std::nullopt;
}

} // namespace

platform::ssh::Target sftpTarget(const SessionProfile& p) {
    Target t;
    t.host = p.host;
    // A port outside 1 to 65535 becomes kSftpPort before the cast, which would otherwise wrap
    // 65558 round to 22.
    t.port = static_cast<std::uint16_t>(p.port > 0 && p.port <= 0xFFFF ? p.port : kSftpPort);
    t.user = p.userId;
    t.timeoutSeconds = p.timeout > 0 ? p.timeout : kDefaultTimeout;
    t.useAgent = p.useAgent;
    if (!p.keyFile.empty()) {
        t.identityFiles.push_back(p.keyFile);
    }
    t.caption = kSftpCaption;
    return t;
}

// --- Prompts --------------------------------------------------------------

WindowPrompts::WindowPrompts(std::string savedPassword) : saved_(std::move(savedPassword)) {}

WindowPrompts::~WindowPrompts() {
    Wipe(saved_);
}

// Called on the worker, which blocks until the box is answered; the window thread can show it
// because waitFor runs its event loop meanwhile. The second button, No, is the default, so a hasty
// Enter does not save the key. Any result other than Yes or No means Cancel.
HostKeyAnswer WindowPrompts::AskUnknownHostKey(const HostKeyQuestion& q) {
    HostKeyAnswer answer = HostKeyAnswer::Cancel;
    onUi(
        [&] {
            const int pick = messageBox(HostKeyQuestionText(q) +
                                            "\n\nYes: accept and save.  No: accept this once.  "
                                            "Cancel: do not connect.",
                                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
            answer = pick == IDYES  ? HostKeyAnswer::AcceptAndSave
                     : pick == IDNO ? HostKeyAnswer::AcceptOnce
                                    : HostKeyAnswer::Cancel;
        },
        true);
    return answer;
}

std::optional<std::string> WindowPrompts::AskSecret(const SecretRequest& r) {
    if (auto saved = savedPasswordFor(r, saved_)) {
        return saved;
    }
    std::optional<std::string> answer;
    onUi(
        [&] {
            std::string typed;
            const std::string text =
                (r.attempt > 0 ? std::string("Not accepted; try again.\n") : std::string()) +
                r.text;
            if (ui().prompt(r.hidden ? PromptKind::Password : PromptKind::Text, text, 0, typed)) {
                answer = std::move(typed);
            }
            Wipe(typed);
        },
        true);
    return answer;
}

void WindowPrompts::ShowNotice(const std::string& text) {
    onUi([&] { messageBox(text, MB_OK | MB_ICONINFORMATION); }, true);
}

UnattendedPrompts::UnattendedPrompts(std::string savedPassword)
    : saved_(std::move(savedPassword)) {}

UnattendedPrompts::~UnattendedPrompts() {
    Wipe(saved_);
}

// Nobody is there to confirm the key, so an unknown host is refused rather than accepted unseen.
HostKeyAnswer UnattendedPrompts::AskUnknownHostKey(const HostKeyQuestion&) {
    return HostKeyAnswer::Cancel;
}

std::optional<std::string> UnattendedPrompts::AskSecret(const SecretRequest& r) {
    std::optional<std::string> answer = savedPasswordFor(r, saved_);
    if (!answer) {
        // Keeps the reason for the missing answer. With a saved password, attempt 0 is answered
        // above, so a password request that gets here with attempt 1 means the saved one was
        // turned down.
        unanswered_ = r.kind == SecretRequest::Kind::Passphrase
                          ? "the key file needs its passphrase"
                      : r.kind == SecretRequest::Kind::Password && r.attempt > 0 && !saved_.empty()
                          ? "the saved password was not accepted"
                          : "no password is saved for it";
    }
    return answer;
}

void UnattendedPrompts::ShowNotice(const std::string& text) {
    // The text is captured by value because the call does not wait for the log.
    onUi([text] { logMessage(text); }, false);
}

// --- The connection ---------------------------------------------------------

// The connection's thread: it runs one job at a time and stays for the next,
// so a run of quick operations starts no thread each.
struct SftpConnection::Worker {
    // Guards job, done, quit and loop, which the worker and the waiting thread share.
    std::mutex m;
    std::condition_variable cv;
    // Points at the caller's own function object, which stays valid because waitFor does not
    // return before done is set.
    const std::function<void()>* job = nullptr;
    bool done = false;
    bool quit = false;
    QEventLoop* loop = nullptr; // told to quit when the job is done
    std::thread thread;

    Worker() {
        thread = std::thread([this] {
            std::unique_lock lock(m);
            for (;;) {
                cv.wait(lock, [this] { return job || quit; });
                // A job is looked at before quit, so one already handed over still runs when the
                // worker is being destroyed.
                if (!job) {
                    return;
                }
                // The job runs unlocked so that the waiting thread can test done in the meantime.
                lock.unlock();
                (*job)();
                lock.lock();
                job = nullptr;
                done = true;
                cv.notify_all();
                // The quit is posted while the lock is held, so the waiting thread cannot leave
                // and destroy its loop in between. Being queued, it also takes effect when exec
                // has not started yet, where a direct quit would be lost.
                if (loop) {
                    QEventLoop* l = loop;
                    QMetaObject::invokeMethod(
                        l, [l] { l->quit(); }, Qt::QueuedConnection);
                }
            }
        });
    }
    // The join waits for a job in progress, so destroying the worker can take as long as that job
    // does.
    ~Worker() {
        {
            std::lock_guard lock(m);
            quit = true;
        }
        cv.notify_all();
        thread.join();
    }
};

SftpConnection::SftpConnection() : waker_(std::make_unique<platform::Waker>()) {}

SftpConnection::~SftpConnection() {
    close();
}

// Hands work to the worker, started on first use, and returns once it has finished. The result
// says nothing about success; the job reports that through the variables it captures.
bool SftpConnection::waitFor(const std::function<void()>& work) {
    if (!worker_) {
        worker_ = std::make_unique<Worker>();
    }
    Worker& w = *worker_;
    // The event loop of the calling thread runs while it waits: the
    // window's, or a queue thread's (where its Cancel is delivered).
    const bool withLoop = QCoreApplication::instance() &&
                          QAbstractEventDispatcher::instance(QThread::currentThread());
    QEventLoop localLoop;
    {
        std::lock_guard lock(w.m);
        w.job = &work;
        w.done = false;
        w.loop = withLoop ? &localLoop : nullptr;
    }
    w.cv.notify_all();
    // Runs on the waiting thread. An activity time of 0 means nothing is being timed, as while the
    // user may still be answering prompts. With a time-out of 30, more than 30000 ms without
    // activity cancels the operation; the wait itself goes on until the job returns.
    auto watch = [&] {
        const std::int64_t last = activityMs_.load();
        if (timeoutSeconds_ > 0 && last > 0 && nowMs() - last > timeoutSeconds_ * 1000LL) {
            timedOut_ = true;
            cancel();
        }
    };
    // Clears the pointer under the lock once the job is done, since localLoop ends with this call.
    auto finished = [&] {
        std::lock_guard lock(w.m);
        if (w.done) {
            w.loop = nullptr;
        }
        return w.done;
    };
    if (withLoop) {
        // A quick operation (a small file, a status) is waited for without
        // the event loop, which is given a turn at most every kYieldMs: a
        // run of them neither freezes the window nor pays for a repaint each.
        {
            std::unique_lock lock(w.m);
            if (w.cv.wait_for(lock, std::chrono::milliseconds(kQuickMs), [&] { return w.done; })) {
                w.loop = nullptr;
                lock.unlock();
                if (nowMs() - lastYieldMs_ >= kYieldMs) {
                    lastYieldMs_ = nowMs();
                    QCoreApplication::processEvents();
                }
                return true;
            }
        }
        QTimer timer;
        timer.setInterval(250);
        QObject::connect(&timer, &QTimer::timeout, watch);
        timer.start();
        // The loop is entered again if something else makes it return before the job is done.
        while (!finished()) {
            localLoop.exec();
        }
        lastYieldMs_ = nowMs();
    } else {
        // A thread without an event loop wakes every 250 ms just to check for silence, and gives
        // up the lock for the check so that the worker can report completion.
        std::unique_lock lock(w.m);
        while (!w.cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return w.done; })) {
            lock.unlock();
            watch();
            lock.lock();
        }
    }
    return true;
}

// The old connection goes first and the marks of an earlier cancel are cleared, or the new attempt
// would be stopped by them.
platform::ssh::Outcome SftpConnection::open(const Target& target, Prompts& prompts) {
    close();
    banner_.clear();
    keyType_.clear();
    issueBanner_.clear();
    cancelled_ = false;
    timedOut_ = false;
    waker_->Clear();
    error_.clear();
    Outcome o;
    session_ = ssh_new();
    if (!session_) {
        o.result = Result::Failed;
        o.message = "The SSH session could not be set up.";
        return o;
    }
    // AES-GCM first: with the processor's AES instructions it moves file
    // data fastest through the SSH library; the usual ciphers follow.
    const char* ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                          "chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
    ssh_options_set(session_, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(session_, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    auto log = [](const std::string& line) { onUi([line] { logMessage(line); }, false); };
    running_ = true;
    waitFor([&] {
        // The descriptor is stored as soon as it is known, so that cancel can shut the stream down
        // before files_ exists.
        o = platform::ssh::Open(session_, target, *waker_, prompts, [this](int fd) { fd_ = fd; });
        if (!o.Ok()) {
            return;
        }
        // From here on nothing waits for the user: a server that stops
        // answering is given up after the time-out.
        noteActivity();
        banner_ = ssh_get_serverbanner(session_) ? ssh_get_serverbanner(session_) : "";
        keyType_ = o.key.keyType;
        if (char* issue = ssh_get_issue_banner(session_)) {
            issueBanner_ = issue;
            ssh_string_free_char(issue);
        }
        files_ = std::make_unique<SftpSession>(session_, fd_.load(), log);
        files_->setActivity([this] { noteActivity(); });
        // A cancel that came before files_ was created reached only the waker and the socket, so
        // it is passed on here.
        if (cancelled_) {
            files_->stop();
        }
        if (!files_->open()) {
            o.result = cancelled_ ? Result::Cancelled : Result::Failed;
            o.message = files_->error();
            return;
        }
        // The server's answer for "." is the starting directory; the root stands in when there is
        // none.
        home_ = files_->realPath(".");
        if (home_.empty()) {
            home_ = "/";
        }
    });
    activityMs_ = 0;
    running_ = false;
    // A time-out works through cancel and sets cancelled_ too, so it is tested first; otherwise it
    // would be reported as the user's doing.
    if (timedOut_ && !o.Ok()) {
        o.result = Result::Failed;
        o.message = "The server " + target.host + " stopped answering.";
    } else if (cancelled_ && o.result == Result::Failed) {
        o.result = Result::Cancelled;
    }
    if (!o.Ok()) {
        error_ = o.message;
        // A failed attempt leaves no half-open session: it takes the same way out as a close
        // requested during the wait.
        closeRequested_ = true;
    }
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
    return o;
}

// Runs op on the worker and returns its result. A call made from an event that arrives during
// another operation is refused, not queued.
bool SftpConnection::run(const std::function<bool(SftpSession&)>& op) {
    if (running_) {
        error_ = "Another SFTP operation is still running.";
        return false;
    }
    if (!isOpen()) {
        error_ = "The SFTP connection is closed.";
        return false;
    }
    running_ = true;
    timedOut_ = false;
    bool ok = false;
    // Stamped before the job starts, so a server that never answers at all is timed from here.
    noteActivity();
    waitFor([&] { ok = op(*files_); });
    activityMs_ = 0;
    running_ = false;
    // files_ can still be read because a close during the wait was only noted. The time-out comes
    // first since it stops files_ as well.
    if (!ok) {
        error_ = timedOut_           ? "The server stopped answering; the connection was closed."
                 : files_->stopped() ? "Cancelled; the connection was closed."
                                     : files_->error();
    }
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
    return ok;
}

// Splits the server's banner into log lines: "Hi\r\nBye\n" gives "Hi" and "Bye". Empty lines
// inside it are kept, and a final line break adds none.
void SftpConnection::logConnected(const std::string& host) const {
    std::size_t at = 0;
    while (at < issueBanner_.size()) {
        std::size_t end = issueBanner_.find('\n', at);
        if (end == std::string::npos) {
            end = issueBanner_.size();
        }
        std::string line = issueBanner_.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        logMessage(line);
        at = end + 1;
    }
    logMessage("SFTP: connected to " + host + ": " + banner_ + ", host key " + keyType_);
}

// A stopped session counts as closed even while the socket is still up, so run does not use it
// again after a cancel.
bool SftpConnection::isOpen() const {
    return files_ != nullptr && !files_->stopped() && session_ && ssh_is_connected(session_) != 0;
}

void SftpConnection::noteActivity() {
    activityMs_ = nowMs();
}

// Frees nothing and does not wait; it only makes the running job end early. The waker interrupts
// the connecting stage, and after that either the file session is stopped or, if there is none
// yet, the socket is shut down.
void SftpConnection::cancel() {
    cancelled_ = true;
    waker_->Wake();
    if (files_) {
        files_->stop();
    } else if (const int fd = fd_.load(); fd >= 0) {
        platform::ShutdownStream(fd);
    }
}

void SftpConnection::close() {
    if (running_) {
        // Called while an operation waits (from an event it let through):
        // that call ends at once and closes the connection on its way out.
        closeRequested_ = true;
        cancel();
        return;
    }
    // The file session was built on session_, so it is released first. The members are then reset,
    // which makes a second close harmless.
    files_.reset();
    if (session_) {
        platform::ssh::Free(session_, fd_.load());
        session_ = nullptr;
    }
    fd_ = -1;
}

} // namespace orven
