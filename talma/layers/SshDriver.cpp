/*
 * Runs an SSH session on its own thread and links it to the layer chain on the UI thread. Open
 * copies the settings into a shared Worker and starts a thread whose Session connects, opens the
 * shell and then loops over writing, reading and waiting. Host bytes go into the Worker's incoming
 * queue and a queued call carries them up the chain; typed bytes go the other way through outgoing
 * and a wake of the waker. Queued results carry a generation number, so those of a session already
 * given up are ignored. State shared under the mutex must be changed before the waker is woken.
 */
#include "SshDriver.h"

#include "LayerUi.h"
#include "SocketErrorTexts.h"

#include "platform/core/StreamConnect.h"
#include "platform/core/UserAccount.h"
#include "platform/ssh/SshForwarding.h"
#include "platform/ssh/SshLogin.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <mutex>
#include <optional>
#include <utility>

namespace talma {

// What the UI thread and the session's thread share. The thread owns the
// protocol library's objects; everything here is guarded by m.
struct SshDriver::Worker {
    // The driver compares this with its current worker when a queued result arrives. If session 1
    // is replaced by session 2, a late end report from 1 no longer matches and is dropped.
    std::uint64_t generation = 0;
    SiteAddress site;
    std::string terminalType;
    platform::ssh::ForwardingSettings forwarding;
    std::vector<platform::ssh::JumpHost> jumpHosts;
    int keepAliveSeconds = 0;
    int timeoutSeconds = 20;
    QObject* relay = nullptr;
    SshDriver* driver = nullptr;
    // Interrupts the session thread's wait in Forwarder::Wait; cv serves the waits on the mutex
    // instead, so StopWorker has to signal both.
    platform::Waker waker;

    std::mutex m;
    // Used for two waits of the session thread: for the answer to a question, and for the UI
    // thread to take received bytes. Both also end when cancelled is set.
    std::condition_variable cv;
    bool cancelled = false;
    int fd = -1; // the connected socket while the thread uses it
    std::deque<std::string> incoming;
    // Bytes in incoming, counted as chunks are added and set back to zero when the UI thread takes
    // the whole queue.
    std::size_t undelivered = 0;
    // True while a TakeReceived call is queued and has not run, so a burst of chunks posts one
    // call rather than one per chunk.
    bool dataPosted = false;
    std::string outgoing;
    int cols = 80;
    int rows = 24;
    bool resize = false;
    bool keepAlive = false;
    bool finished = false;

    // The answer to the question the UI thread is showing.
    bool answered = false;
    std::optional<std::string> secret;
    HostKeyAnswer hostKey = HostKeyAnswer::Cancel;

    bool Cancelled() {
        std::lock_guard lock(m);
        return cancelled;
    }

    // Queued calls to the driver on the UI thread. The driver outlives the
    // relay's queue: its destructor joins this thread before the relay goes.
    void NotifyConnected() {
        QMetaObject::invokeMethod(
            relay, [d = driver, g = generation] { d->OnConnected(g); }, Qt::QueuedConnection);
    }
    void NotifyData() {
        QMetaObject::invokeMethod(
            relay, [d = driver, g = generation] { d->TakeReceived(g); }, Qt::QueuedConnection);
    }
    void NotifyEnded(std::string message, bool wasOpen) {
        QMetaObject::invokeMethod(
            relay,
            [d = driver, g = generation, message = std::move(message), wasOpen] {
                d->OnEnded(g, message, wasOpen);
            },
            Qt::QueuedConnection);
    }
};

namespace {

using Worker = SshDriver::Worker;
using platform::ssh::Wipe;

// Runs f on the UI thread (the relay lives there).
template <typename F>
void OnUiThread(Worker& w, F f) {
    QMetaObject::invokeMethod(w.relay, std::move(f), Qt::QueuedConnection);
}

// The user's answer to a secret prompt; nothing when cancelled (or closed).
std::optional<std::string> Ask(const std::shared_ptr<Worker>& w, SecretRequest request) {
    {
        // The old answer is cleared before the question is posted; otherwise the wait below could
        // end at once with the reply to an earlier prompt.
        std::lock_guard lock(w->m);
        if (w->cancelled) {
            return std::nullopt;
        }
        w->answered = false;
        w->secret.reset();
    }
    // The lambda holds its own reference to the Worker, which therefore outlives the session
    // thread if need be. Cancellation is tested again here because the session may have been
    // closed while the question sat in the event queue, and then no dialog should appear.
    OnUiThread(*w, [w, request] {
        std::optional<std::string> answer;
        if (!w->Cancelled()) {
            answer = GetLayerUi().AskSecret(request);
        }
        std::lock_guard lock(w->m);
        w->secret = std::move(answer);
        w->answered = true;
        w->cv.notify_all();
    });
    std::unique_lock lock(w->m);
    w->cv.wait(lock, [&] { return w->answered || w->cancelled; });
    // Cancellation wins over an answer that arrived at the same time: the secret is wiped and not
    // handed to the log-in.
    if (w->cancelled) {
        if (w->secret) {
            Wipe(*w->secret);
        }
        return std::nullopt;
    }
    // Moves the secret out and leaves the shared slot empty, so the caller holds the value from
    // here on.
    return std::exchange(w->secret, std::nullopt);
}

// Same exchange as Ask. The previous hostKey need not be cleared, since it is read only after
// answered has become true again or is passed over on cancellation.
HostKeyAnswer AskHostKey(const std::shared_ptr<Worker>& w, HostKeyQuestion question) {
    {
        std::lock_guard lock(w->m);
        if (w->cancelled) {
            return HostKeyAnswer::Cancel;
        }
        w->answered = false;
    }
    OnUiThread(*w, [w, question] {
        const HostKeyAnswer answer =
            w->Cancelled() ? HostKeyAnswer::Cancel : GetLayerUi().AskUnknownHostKey(question);
        std::lock_guard lock(w->m);
        w->hostKey = answer;
        w->answered = true;
        w->cv.notify_all();
    });
    std::unique_lock lock(w->m);
    w->cv.wait(lock, [&] { return w->answered || w->cancelled; });
    return w->cancelled ? HostKeyAnswer::Cancel : w->hostKey;
}

// The log-in's questions, answered by the LayerUi on the UI thread while
// the session's thread waits.
class DriverPrompts : public platform::ssh::Prompts {
public:
    explicit DriverPrompts(std::shared_ptr<Worker> w) : w_(std::move(w)) {}
    HostKeyAnswer AskUnknownHostKey(const HostKeyQuestion& q) override { return AskHostKey(w_, q); }
    std::optional<std::string> AskSecret(const SecretRequest& r) override { return Ask(w_, r); }
    // Posts the text and returns without waiting, unlike the two questions, so the log-in carries
    // on while the box is up.
    void ShowNotice(const std::string& text) override {
        OnUiThread(*w_,
                   [text] { GetLayerUi().ShowMessage(text, kSshCaption, BoxOwner::ActiveWindow); });
    }
    bool Cancelled() override { return w_->Cancelled(); }

private:
    std::shared_ptr<Worker> w_;
};

// One session from connect to the shell's end. Returns the text to show the
// user, empty when there is nothing to say (the host ended the session, the
// user cancelled or closed).
class Session {
public:
    explicit Session(std::shared_ptr<Worker> w) : w_(std::move(w)) {}
    // The channel belongs to the session and has to be freed first. The descriptor is taken out of
    // the Worker under the lock before it is released, because its number could be reused by
    // another socket that StopWorker would then shut down.
    ~Session() {
        if (channel_) {
            ssh_channel_free(channel_);
        }
        int fd;
        {
            // The socket closes with the session: from here on Close has
            // nothing to shut down.
            std::lock_guard lock(w_->m);
            fd = std::exchange(w_->fd, -1);
        }
        platform::ssh::Free(session_, fd);
    }

    std::string Run(bool& wasOpen);

private:
    std::string Shell(bool& wasOpen);
    std::string LibraryError(const char* what) const {
        return std::string(what) + ": " + ssh_get_error(session_);
    }

    std::shared_ptr<Worker> w_;
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    int aliveSeconds_ = 0; // ServerAliveInterval: keep-alive after this idle time
    static constexpr std::uint16_t kDefaultPort = 22;
};

std::string Session::Run(bool& wasOpen) {
    platform::ssh::Target target;
    target.host = w_->site.host;
    target.port = static_cast<std::uint16_t>(w_->site.port & 0xFFFF);
    target.user = w_->site.user;
    target.home = platform::homeDirectory();
    target.timeoutSeconds = w_->timeoutSeconds;
    target.maxAttempts = SshDriver::kMaxAuthAttempts;
    target.caption = kSshCaption;
    target.jumpHosts = w_->jumpHosts; // the site's own win over the file's
    const platform::ssh::HostConfig config =
        platform::ssh::ReadHostConfig(target.host, target.home);
    platform::ssh::ApplyHostConfig(target, w_->site.host, config, target.port != kDefaultPort);
    // The driver's own interval wins when positive. With 0 there and 60 in the configuration the
    // result is 60; with 0 in both, no timed keep-alive is sent.
    aliveSeconds_ = w_->keepAliveSeconds > 0 ? w_->keepAliveSeconds : config.serverAliveInterval;
    session_ = ssh_new();
    if (!session_) {
        return "The SSH session could not be set up.";
    }
    DriverPrompts prompts(w_);
    const platform::ssh::Outcome o =
        platform::ssh::Open(session_, target, w_->waker, prompts, [this](int fd) {
            // Publishes the socket as soon as it is reported, so that StopWorker can shut it down
            // while this thread is blocked in the log-in.
            std::lock_guard lock(w_->m);
            w_->fd = fd;
        });
    // Tested before the outcome's error, because shutting the socket down on Close can itself make
    // Open fail, and that failure is not news to the user.
    if (w_->Cancelled() || o.result == platform::ssh::Result::Cancelled) {
        return {};
    }
    if (!o.Ok()) {
        // The host the failure is about: the target or a jump host.
        const std::string& host = o.host.empty() ? target.host : o.host;
        const std::uint16_t port = o.host.empty() ? target.port : o.port;
        const int e = o.socketError;
        // These three codes get the message that names the host alone. Other nonzero codes are
        // shown with host and port, and zero means the text comes from the outcome itself.
        if (e == 11001 || e == 11002 || e == 11004) {
            return UnresolvedHostMessage(host);
        }
        return e != 0 ? SocketErrorMessage(e, host, port) : o.message;
    }
    const std::string message = Shell(wasOpen);
    return w_->Cancelled() ? std::string() : message;
}

// Opens the channel, requests forwarding, terminal and shell in that order, then serves the
// session until it ends. The forwarder is local to this method, so it is destroyed before the
// destructor frees the channel and session it works on.
std::string Session::Shell(bool& wasOpen) {
    channel_ = ssh_channel_new(session_);
    if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK) {
        return LibraryError("The host opened no session");
    }
    int cols, rows;
    {
        std::lock_guard lock(w_->m);
        cols = w_->cols;
        rows = w_->rows;
        // The size just read goes out with the terminal request, so an earlier change needs no
        // separate message. A change made after this lock is released sets the flag again and is
        // sent by the loop.
        w_->resize = false;
    }
    // Forwarding is asked for before the shell: the agent's on the shell's
    // channel. What cannot be set up is said; the session goes on.
    platform::ssh::Forwarder forwarder(session_);
    for (const std::string& problem : forwarder.Start(channel_, w_->forwarding)) {
        OnUiThread(*w_, [problem] {
            GetLayerUi().ShowMessage(problem, kSshCaption, BoxOwner::ActiveWindow);
        });
    }
    if (ssh_channel_request_pty_size(channel_, w_->terminalType.c_str(), cols, rows) != SSH_OK) {
        return LibraryError("The host gave no terminal");
    }
    if (ssh_channel_request_shell(channel_) != SSH_OK) {
        return LibraryError("The host started no shell");
    }
    // Set only once the shell has been granted. OnEnded uses it to decide whether the owner is
    // told of an end, so a failed attempt posts no status.
    wasOpen = true;
    w_->NotifyConnected();

    std::string buffer(SshDriver::kReceiveSize, '\0');
    // Restarts on received channel data and also on sending a keep-alive. With an interval of 60
    // and a silent host, requests go out at about 60, 120 and 180 seconds instead of on every pass
    // after the first.
    auto lastHeard = std::chrono::steady_clock::now();
    for (;;) {
        std::string out;
        bool resize = false;
        bool keepAlive = false;
        {
            // This wait cannot stall for good: undelivered bytes mean a TakeReceived call is
            // queued, and it zeroes the count and notifies cv. If that call is ignored as
            // outdated, the worker has been cancelled, which ends the wait too.
            std::unique_lock lock(w_->m);
            // The UI thread has not caught up: stop reading until it does.
            w_->cv.wait(lock, [&] {
                return w_->cancelled || w_->undelivered < SshDriver::kMaxUndelivered;
            });
            if (w_->cancelled) {
                return {};
            }
            // Pending work is taken in one go under the lock, so the network calls below run
            // without it and the UI thread is not held up by a slow host.
            out.swap(w_->outgoing);
            resize = std::exchange(w_->resize, false);
            keepAlive = std::exchange(w_->keepAlive, false);
            cols = w_->cols;
            rows = w_->rows;
        }
        if (resize) {
            ssh_channel_change_pty_size(channel_, cols, rows);
        }
        const auto now = std::chrono::steady_clock::now();
        if (aliveSeconds_ > 0 && now - lastHeard >= std::chrono::seconds(aliveSeconds_)) {
            keepAlive = true;
        }
        if (keepAlive) {
            ssh_send_keepalive(session_);
            lastHeard = now;
        }
        if (!out.empty() &&
            ssh_channel_write(channel_, out.data(), static_cast<std::uint32_t>(out.size())) < 0) {
            return "The connection to " + w_->site.host + " was lost (" +
                   std::string(ssh_get_error(session_)) + ").";
        }
        // Reads normal output (stream 0) and error output (stream 1) in turn until a full pass
        // over both yields nothing. Both land in the same queue in the order they are read.
        bool any = true;
        bool read = false;
        while (any) {
            any = false;
            for (int stream = 0; stream < 2; ++stream) {
                const int n = ssh_channel_read_nonblocking(
                    channel_, buffer.data(), static_cast<std::uint32_t>(buffer.size()), stream);
                if (n == SSH_ERROR) {
                    return "The connection to " + w_->site.host + " was lost (" +
                           std::string(ssh_get_error(session_)) + ").";
                }
                if (n > 0) {
                    any = read = true;
                    lastHeard = std::chrono::steady_clock::now();
                    std::lock_guard lock(w_->m);
                    w_->incoming.emplace_back(buffer.data(), static_cast<std::size_t>(n));
                    w_->undelivered += static_cast<std::size_t>(n);
                    // Posting while m is held does not deadlock, because the call is queued and
                    // takes the lock later on the UI thread.
                    if (!w_->dataPosted) {
                        w_->dataPosted = true;
                        w_->NotifyData();
                    }
                }
            }
        }
        if (forwarder.Service()) {
            read = true; // no wait: more may be ready
        }
        // Tested after the reads, so the host's final output is already in incoming when the loop
        // ends and OnEnded can still deliver it.
        if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_) ||
            !ssh_is_connected(session_)) {
            return {}; // the host ended the session
        }
        if (!read) {
            // Stays -1 when no keep-alive interval is set. Otherwise it is the time left until the
            // next one is due: with an interval of 30 seconds and data last heard 12.5 seconds
            // ago, 17500. An overdue time is clamped to 0.
            int waitMs = -1;
            if (aliveSeconds_ > 0) {
                const auto due = lastHeard + std::chrono::seconds(aliveSeconds_);
                waitMs = static_cast<int>(
                    std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               due - std::chrono::steady_clock::now())
                                               .count()));
            }
            // The waker is cleared before the loop goes back to read the shared state. Clearing it
            // after that read could lose a wake for work added in between.
            if (forwarder.Wait(w_->waker, waitMs)) {
                w_->waker.Clear();
            }
        }
    }
}

} // namespace

// The relay is created on the constructing thread and so belongs to it; that is where the queued
// calls run, which makes it necessary to construct the driver on the UI thread.
SshDriver::SshDriver(platform::MessageTarget* ownerWindow)
    : Layer(ownerWindow, "SSH driver"), relay_(std::make_unique<QObject>()) {}

// Threads are joined here because destroying a joinable std::thread terminates the program.
// Cancelling first lets the current one finish; earlier ones were cancelled or had ended by
// themselves.
SshDriver::~SshDriver() {
    StopWorker();
    for (auto& [w, t] : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void SshDriver::PostOwner(unsigned message, platform::WParam wParam) {
    if (OwnerWindow()) {
        OwnerWindow()->PostMessage(message, wParam, 0);
    }
}

bool SshDriver::Busy() const {
    return worker_ != nullptr;
}

// Gives up the current session without waiting for its thread, so the UI does not block; the
// thread stays in threads_ to be joined later. The socket is shut down under the lock so that the
// Session destructor cannot release it at the same moment. Does nothing without a worker.
void SshDriver::StopWorker() {
    if (!worker_) {
        return;
    }
    {
        std::lock_guard lock(worker_->m);
        worker_->cancelled = true;
        // A thread blocked in the protocol library returns at once.
        platform::ShutdownStream(worker_->fd);
        worker_->cv.notify_all();
    }
    worker_->waker.Wake();
    worker_.reset();
    open_ = false;
}

void SshDriver::Open(const SiteAddress& site) {
    if (worker_) {
        StopWorker();
        DropSendQueue();
        PostOwner(WM_CONN_STATUS, 0);
    }
    dropping_ = false;
    // Threads of earlier sessions that have ended are joined now.
    for (auto it = threads_.begin(); it != threads_.end();) {
        bool done;
        {
            std::lock_guard lock(it->first->m);
            // Set near the end of the thread, with only the end report still to post, so the join
            // that follows is short. Threads still winding down are left for a later Open or the
            // destructor.
            done = it->first->finished;
        }
        if (done) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    // The fields are filled before the thread starts, so no lock is needed yet. They are copies:
    // settings changed later apply to the next Open, apart from the window size, which
    // SetWindowSize also passes to a running worker.
    auto w = std::make_shared<Worker>();
    w->generation = ++generation_;
    w->site = site;
    w->site.host = site.host.substr(0, 255);
    w->terminalType = terminalType_;
    w->forwarding = forwarding_;
    w->jumpHosts = jumpHosts_;
    w->keepAliveSeconds = keepAliveSeconds_;
    w->timeoutSeconds = timeoutSeconds_;
    w->relay = relay_.get();
    w->driver = this;
    w->cols = cols_;
    w->rows = rows_;
    worker_ = w;
    threads_.emplace_back(w, std::thread([w] {
                              bool wasOpen = false;
                              std::string message;
                              {
                                  // The inner scope destroys the Session, and with it the
                                  // connection, before finished is set and the end is reported.
                                  Session session(w);
                                  message = session.Run(wasOpen);
                              }
                              {
                                  std::lock_guard lock(w->m);
                                  w->finished = true;
                              }
                              w->NotifyEnded(std::move(message), wasOpen);
                          }));
}

void SshDriver::OnConnected(std::uint64_t generation) {
    if (!worker_ || generation != worker_->generation) {
        return;
    }
    open_ = true;
    PostOwner(WM_CONN_STATUS, 1);
    FlushDown();
}

void SshDriver::OnEnded(std::uint64_t generation, const std::string& message, bool wasOpen) {
    if (!worker_ || generation != worker_->generation) {
        return; // given up by Close or a later Open, which reported already
    }
    // Has to come before worker_ is reset, since TakeReceived ignores calls when there is no
    // current worker.
    TakeReceived(generation); // the host's last words
    worker_.reset();
    open_ = false;
    DropSendQueue();
    dropping_ = true;
    if (!message.empty()) {
        GetLayerUi().ShowMessage(message, kSshCaption, BoxOwner::ActiveWindow);
    }
    if (wasOpen) {
        PostOwner(WM_CONN_STATUS, 0);
    }
}

void SshDriver::TakeReceived(std::uint64_t generation) {
    if (!worker_ || generation != worker_->generation) {
        return;
    }
    std::deque<std::string> chunks;
    {
        std::lock_guard lock(worker_->m);
        // Takes the whole queue under the lock and passes the blocks up after releasing it, so the
        // session thread can go on reading meanwhile. Clearing dataPosted makes the next chunk
        // post a new call.
        chunks.swap(worker_->incoming);
        worker_->undelivered = 0;
        worker_->dataPosted = false;
        worker_->cv.notify_all();
    }
    for (const std::string& c : chunks) {
        EnqueueUp(MakeBlock(c.data(), c.size()));
    }
    if (!chunks.empty()) {
        PostUp();
    }
}

void SshDriver::OnDownData() {
    if (!TakeUpperDown()) {
        return;
    }
    // When neither branch applies, the session is still being opened and the blocks stay queued
    // until OnConnected flushes them.
    if (dropping_) {
        DropSendQueue(); // typed into a closed session
    } else if (open_) {
        FlushDown();
    }
}

void SshDriver::DropSendQueue() {
    while (DequeueDown()) {
    }
}

// Joins the queued blocks into one string and appends it to outgoing, behind bytes the session
// thread has not yet taken, so typing order is kept.
void SshDriver::FlushDown() {
    if (!worker_) {
        return;
    }
    std::string bytes;
    while (BlockPtr b = DequeueDown()) {
        if (!b->Empty()) {
            bytes.append(reinterpret_cast<const char*>(b->Data()), b->Length());
        }
    }
    if (bytes.empty()) {
        return;
    }
    {
        std::lock_guard lock(worker_->m);
        worker_->outgoing += bytes;
    }
    worker_->waker.Wake();
}

// The status is posted here, even when no session exists. The thread's own end report then finds
// no matching worker, so it does not post a second one.
void SshDriver::Close(int) {
    StopWorker();
    DropSendQueue();
    dropping_ = true;
    PostOwner(WM_CONN_STATUS, 0);
}

void SshDriver::SendKeepAlive() {
    if (!worker_ || !open_) {
        return;
    }
    {
        std::lock_guard lock(worker_->m);
        // A flag and not a count: several calls before the thread looks result in one request.
        worker_->keepAlive = true;
    }
    worker_->waker.Wake();
}

void SshDriver::SetTerminalType(const std::string& name) {
    std::string t = name.empty() ? std::string("vt100") : name;
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    terminalType_ = t;
}

// Sizes that are not positive or have not changed are ignored. Others are remembered for the next
// session and handed to the current worker; while that is still connecting, the terminal request
// picks them up.
void SshDriver::SetWindowSize(int cols, int rows) {
    if (cols <= 0 || rows <= 0 || (cols == cols_ && rows == rows_)) {
        return;
    }
    cols_ = cols;
    rows_ = rows;
    if (worker_) {
        {
            std::lock_guard lock(worker_->m);
            worker_->cols = cols;
            worker_->rows = rows;
            worker_->resize = true;
        }
        worker_->waker.Wake();
    }
}

} // namespace talma
