/*
 * Runs an SSH shell as the bottom layer of the chain, keeping the blocking libssh calls on a
 * thread of their own. Open starts one thread per session, which connects, checks the host key,
 * logs in and then moves bytes until the end. The UI side leaves bytes and window sizes in the
 * shared Worker and wakes the thread; the thread answers with queued calls, so OnConnected,
 * TakeReceived and OnEnded run on the UI thread. StopWorker only signals a thread, and a later
 * Open or the destructor joins it.
 */
#include "SshDriver.h"

#include "KnownHosts.h"
#include "LayerUi.h"
#include "SocketErrorTexts.h"

#include "platform/core/StreamConnect.h"
#include "platform/core/UserAccount.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <libssh/libssh.h>
#include <mutex>
#include <openssl/crypto.h>
#include <optional>
#include <sstream>

namespace talma {

// What the UI thread and the session's thread share. The thread owns the
// protocol library's objects; everything here is guarded by m.
struct SshDriver::Worker {
    // Compared with the current worker's number in each queued call: once session 2 has started, a
    // call still queued by session 1 is ignored.
    std::uint64_t generation = 0;
    SiteAddress site;
    std::string terminalType;
    int timeoutSeconds = 20;
    QObject* relay = nullptr;
    SshDriver* driver = nullptr;
    // Ends a wait on the socket, which the condition variable cannot do; cv serves the waits for
    // an answer and for room in incoming.
    platform::Waker waker;

    std::mutex m;
    std::condition_variable cv;
    bool cancelled = false;
    int fd = -1; // the connected socket while the thread uses it
    std::deque<std::string> incoming;
    // Bytes held in incoming. The thread adds to it, and TakeReceived sets it to 0 when it empties
    // the queue.
    std::size_t undelivered = 0;
    // True while a NotifyData call is on its way, so 50 chunks arriving before the UI thread runs
    // cost one call, not 50.
    bool dataPosted = false;
    std::string outgoing;
    int cols = 80;
    int rows = 24;
    bool resize = false;
    // Set after the Session object is gone, so a join from then on does not wait for the network.
    bool finished = false;

    // The answer to the question the UI thread is showing.
    bool answered = false;
    // Still empty when answered is true if the user cancelled the prompt.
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

// Overwrites a secret before its memory goes back.
void Wipe(std::string& s) {
    // clear() alone leaves the characters in the buffer, and a plain memset may be optimised away.
    if (!s.empty()) {
        OPENSSL_cleanse(s.data(), s.size());
    }
    s.clear();
}

// Runs f on the UI thread (the relay lives there).
template <typename F>
void OnUiThread(Worker& w, F f) {
    QMetaObject::invokeMethod(w.relay, std::move(f), Qt::QueuedConnection);
}

// The user's answer to a secret prompt; nothing when cancelled (or closed).
std::optional<std::string> Ask(const std::shared_ptr<Worker>& w, SecretRequest request) {
    {
        // Resetting before the question is posted keeps the answer to an earlier prompt from
        // ending the wait below.
        std::lock_guard lock(w->m);
        if (w->cancelled) {
            return std::nullopt;
        }
        w->answered = false;
        w->secret.reset();
    }
    // The lambda shares ownership of the Worker, so it can still run after the session thread has
    // stopped waiting. It tests for cancellation again because the session may have been closed
    // while the call sat in the queue, and then no prompt should appear.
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
    // Cancellation must end this wait too: the driver's destructor joins this thread from the UI
    // thread, which then cannot run the lambda, and both would wait forever.
    w->cv.wait(lock, [&] { return w->answered || w->cancelled; });
    if (w->cancelled) {
        if (w->secret) {
            Wipe(*w->secret);
        }
        return std::nullopt;
    }
    return std::exchange(w->secret, std::nullopt);
}

// Works like Ask, with the answer in hostKey. A session cancelled at any point counts as a
// refusal, so a key is never accepted for a connection that was given up.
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

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One session from connect to the shell's end. Returns the text to show the
// user, empty when there is nothing to say (the host ended the session, the
// user cancelled or closed).
class Session {
public:
    explicit Session(std::shared_ptr<Worker> w) : w_(std::move(w)) {}
    // The channel belongs to the session and is freed first. The socket is closed here directly
    // only when no libssh session was created to take it over.
    ~Session() {
        if (channel_) {
            ssh_channel_free(channel_);
        }
        if (session_) {
            {
                // The library closes the socket with the session: from here
                // on Close has nothing to shut down.
                std::lock_guard lock(w_->m);
                w_->fd = -1;
            }
            ssh_disconnect(session_);
            ssh_free(session_);
        } else if (fd_ >= 0) {
            {
                std::lock_guard lock(w_->m);
                w_->fd = -1;
            }
            platform::CloseStream(fd_);
        }
    }

    std::string Run(bool& wasOpen);

private:
    std::string Connect();
    std::string CheckHostKey();
    std::string Authenticate();
    bool TryPublicKeys();
    int TryKeyboardInteractive();
    int TryPassword();
    std::string Shell(bool& wasOpen);
    std::string LibraryError(const char* what) const {
        return std::string(what) + ": " + ssh_get_error(session_);
    }
    std::string Target() const { return user_ + "@" + w_->site.host + ":" + std::to_string(port_); }

    std::shared_ptr<Worker> w_;
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 22;
    std::string user_;
    std::string home_;
    // The user dismissed a prompt that ends the log-in. It differs from Worker::cancelled, which
    // means that the driver gave up the whole session; both end Run without a message.
    bool userCancelled_ = false;
};

std::string Session::Run(bool& wasOpen) {
    // Only the low 16 bits count: 65558 becomes 22.
    port_ = static_cast<std::uint16_t>(w_->site.port & 0xFFFF);
    user_ = w_->site.user.empty() ? platform::loginName() : w_->site.user;
    home_ = platform::homeDirectory();
    std::string message = Connect();
    // An empty message means that the step succeeded or was cancelled, so the flags have to be
    // tested as well before the next step.
    if (message.empty() && !w_->Cancelled()) {
        message = CheckHostKey();
    }
    if (message.empty() && !userCancelled_ && !w_->Cancelled()) {
        message = Authenticate();
    }
    if (message.empty() && !userCancelled_ && !w_->Cancelled()) {
        message = Shell(wasOpen);
    }
    // StopWorker shuts the socket down, which makes the running libssh call fail; that error comes
    // from closing and is not shown.
    return w_->Cancelled() ? std::string() : message;
}

std::string Session::Connect() {
    int error = 0;
    // The socket is connected here and not by libssh, so that the waker can be passed in. The
    // limit is in milliseconds: 20 seconds gives 20000.
    fd_ =
        platform::ConnectStream(w_->site.host, port_, w_->waker, w_->timeoutSeconds * 1000, error);
    if (fd_ < 0) {
        if (error == 11001 || error == 11002 || error == 11004) {
            return "Unable to resolve hostname";
        }
        const char* text = SocketErrorText(error);
        return text ? text : "Unknown error";
    }
    {
        // From here on StopWorker can shut the socket down and so break off a blocking libssh
        // call.
        std::lock_guard lock(w_->m);
        w_->fd = fd_;
    }
    session_ = ssh_new();
    if (!session_) {
        return "The SSH session could not be set up.";
    }
    // ssh_options_set takes untyped pointers and reads a fixed type for each option, so the 16-bit
    // port has to be widened to unsigned int and the timeout has to be a long.
    const unsigned int port = port_;
    const long timeout = w_->timeoutSeconds;
    const bool no = false;
    const std::string sshDir = home_ + "/.ssh";
    const std::string knownHosts = sshDir + "/known_hosts";
    // Keeps libssh from reading the user's and the system's SSH configuration files, so only the
    // options set here apply.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // The socket is already connected, but libssh still needs the host name and port to find the
    // host's known-hosts entry.
    ssh_options_set(session_, SSH_OPTIONS_HOST, w_->site.host.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, user_.c_str());
    ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, sshDir.c_str());
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    socket_t fd = fd_;
    ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
    if (ssh_connect(session_) != SSH_OK) {
        return "The SSH connection to " + w_->site.host + " failed (" +
               std::string(ssh_get_error(session_)) + ").";
    }
    return {};
}

std::string Session::CheckHostKey() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session_, &key) != SSH_OK) {
        return LibraryError("The host sent no key");
    }
    HostKeyQuestion q;
    q.host = w_->site.host;
    q.port = port_;
    q.keyType = ssh_key_type_to_char(ssh_key_type(key));
    q.knownHosts = home_ + "/.ssh/known_hosts";
    unsigned char* hash = nullptr;
    std::size_t hashLength = 0;
    // Worked out before the verdict because both the warning and the question show it. If hashing
    // fails, the fingerprint stays empty.
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        q.fingerprint = fp ? fp : "";
        ssh_string_free_char(fp);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);

    switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
        return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    // The host is known, but by a key of another type. That is refused like a changed key, without
    // offering to accept it.
    case SSH_KNOWN_HOSTS_OTHER: {
        const int line = FindKnownHostLine(ReadFile(q.knownHosts), q.host, q.port, q.keyType);
        std::string where = q.knownHosts;
        // Without a matching line the warning names the file alone.
        if (line > 0) {
            where += " line " + std::to_string(line);
        }
        return "WARNING: the host key of " + KnownHostsName(q.host, q.port) +
               " has changed, or someone may be listening in between.\n\nThe host now offers " +
               q.keyType + " " + q.fingerprint + ", which is not the key in " + where +
               ".\n\nThe connection was refused. If the host's key was replaced on purpose, "
               "remove that line and connect again.";
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        switch (AskHostKey(w_, q)) {
        case HostKeyAnswer::AcceptOnce:
            return {};
        case HostKeyAnswer::AcceptAndSave:
            if (!platform::makePrivateDirectory(home_ + "/.ssh") ||
                ssh_session_update_known_hosts(session_) != SSH_OK) {
                // The key was accepted; only remembering it failed.
                const std::string text = "The host key could not be saved in " + q.knownHosts + ".";
                // Nobody waits for this box: the log-in goes on while it is shown.
                OnUiThread(*w_, [text] {
                    GetLayerUi().ShowMessage(text, kSshCaption, BoxOwner::ActiveWindow);
                });
            }
            return {};
        case HostKeyAnswer::Cancel:
            // The empty text returned next would otherwise look like success to Run, which tests
            // this flag before logging in.
            userCancelled_ = true;
            return {};
        }
        return {};
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        return LibraryError("The known hosts could not be checked");
    }
}

bool Session::TryPublicKeys() {
    // Keys held by a running agent go first, since they need no passphrase from the user.
    if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent && *agent) {
        if (ssh_userauth_agent(session_, nullptr) == SSH_AUTH_SUCCESS) {
            return true;
        }
    }
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const std::string path = home_ + "/.ssh/" + name;
        std::ifstream probe(path);
        // A missing or unreadable key file is skipped. After cancellation the remaining names are
        // passed over the same way, without further requests to the host.
        if (!probe || w_->Cancelled()) {
            continue;
        }
        probe.close();
        ssh_key pub = nullptr;
        // The public half is enough to ask whether the host would accept the key. Without a
        // readable .pub file this test is left out and the private key is tried directly.
        if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) == SSH_OK) {
            // No passphrase is asked for a key the host would not take.
            const int offer = ssh_userauth_try_publickey(session_, nullptr, pub);
            ssh_key_free(pub);
            if (offer != SSH_AUTH_SUCCESS) {
                continue;
            }
        }
        ssh_key key = nullptr;
        // The first try has no passphrase and succeeds for an unencrypted key; only a failure
        // leads to the prompts.
        if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            for (int attempt = 0; attempt < SshDriver::kMaxAuthAttempts && !key; ++attempt) {
                SecretRequest r;
                r.caption = kSshCaption;
                r.text = (attempt ? "Wrong passphrase. Passphrase for " : "Passphrase for ") +
                         path + ":";
                std::optional<std::string> pass = Ask(w_, r);
                if (!pass) {
                    // Cancelling gives up this key only: the next key file and then the other
                    // log-in methods still get their turn, as userCancelled_ is not set.
                    break;
                }
                if (ssh_pki_import_privkey_file(path.c_str(), pass->c_str(), nullptr, nullptr,
                                                &key) != SSH_OK) {
                    key = nullptr;
                }
                Wipe(*pass);
            }
        }
        if (!key) {
            continue;
        }
        const int rc = ssh_userauth_publickey(session_, nullptr, key);
        ssh_key_free(key);
        if (rc == SSH_AUTH_SUCCESS) {
            return true;
        }
    }
    return false;
}

// SSH_AUTH_SUCCESS, SSH_AUTH_DENIED (also when the user cancelled) or SSH_AUTH_ERROR.
int Session::TryKeyboardInteractive() {
    for (int attempt = 0; attempt < SshDriver::kMaxAuthAttempts; ++attempt) {
        int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        // Each SSH_AUTH_INFO brings a set of questions. The answers are stored by index, and the
        // next ssh_userauth_kbdint call sends them, which may bring another set, such as a
        // one-time code after a password. A set with no prompts still needs that call.
        while (rc == SSH_AUTH_INFO) {
            const std::string name = ssh_userauth_kbdint_getname(session_);
            const std::string instruction = ssh_userauth_kbdint_getinstruction(session_);
            const int n = ssh_userauth_kbdint_getnprompts(session_);
            for (int i = 0; i < n; ++i) {
                char echo = 0;
                const char* prompt = ssh_userauth_kbdint_getprompt(session_, i, &echo);
                SecretRequest r;
                r.caption = name.empty() ? std::string(kSshCaption) : name;
                r.text = (attempt ? "Not accepted; try again.\n" : "") +
                         (instruction.empty() ? std::string() : instruction + "\n") +
                         (prompt ? prompt : "");
                r.hidden = !echo;
                std::optional<std::string> answer = Ask(w_, r);
                if (!answer) {
                    userCancelled_ = true;
                    return SSH_AUTH_DENIED;
                }
                ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer->c_str());
                Wipe(*answer);
            }
            rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        }
        // Only a refusal is worth another attempt; success and errors go straight back to
        // Authenticate.
        if (rc != SSH_AUTH_DENIED) {
            return rc;
        }
    }
    return SSH_AUTH_DENIED;
}

// Returns the same codes as TryKeyboardInteractive. Only a refusal asks again, and each password
// is wiped as soon as libssh has used it.
int Session::TryPassword() {
    for (int attempt = 0; attempt < SshDriver::kMaxAuthAttempts; ++attempt) {
        SecretRequest r;
        r.caption = kSshCaption;
        r.text = (attempt ? "Wrong password. Password for " : "Password for ") + Target() + ":";
        std::optional<std::string> password = Ask(w_, r);
        if (!password) {
            userCancelled_ = true;
            return SSH_AUTH_DENIED;
        }
        const int rc = ssh_userauth_password(session_, nullptr, password->c_str());
        Wipe(*password);
        if (rc != SSH_AUTH_DENIED) {
            return rc;
        }
    }
    return SSH_AUTH_DENIED;
}

std::string Session::Authenticate() {
    // This request has to come first: the host's reply to it fills the list that ssh_userauth_list
    // returns. A host that needs no log-in accepts it at once.
    int rc = ssh_userauth_none(session_, nullptr);
    if (rc == SSH_AUTH_SUCCESS) {
        return {};
    }
    if (rc == SSH_AUTH_ERROR) {
        return LibraryError("The host ended the log-in");
    }
    const int methods = ssh_userauth_list(session_, nullptr);
    // The protocol library reports the host's methods as a set, not in the
    // host's order; they are tried as OpenSSH's client does.
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && TryPublicKeys()) {
        return {};
    }
    if (!userCancelled_ && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = TryKeyboardInteractive();
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR) {
            return LibraryError("The host ended the log-in");
        }
    }
    // Skipped after a cancelled keyboard-interactive prompt, so that the user is not asked again
    // by another method.
    if (!userCancelled_ && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        rc = TryPassword();
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR) {
            return LibraryError("The host ended the log-in");
        }
    }
    // Cancelling also ends in a refusal code, so it is sorted out before the refusal message.
    if (userCancelled_ || w_->Cancelled()) {
        return {};
    }
    return "The host " + w_->site.host + " did not accept the log-in as " + user_ + ".";
}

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
        // The terminal request below already carries this size, so an earlier change needs no
        // separate message.
        w_->resize = false;
    }
    if (ssh_channel_request_pty_size(channel_, w_->terminalType.c_str(), cols, rows) != SSH_OK) {
        return LibraryError("The host gave no terminal");
    }
    if (ssh_channel_request_shell(channel_) != SSH_OK) {
        return LibraryError("The host started no shell");
    }
    // Set only once the shell runs. It travels to OnEnded, which reports the connection as down
    // only if it had been up.
    wasOpen = true;
    w_->NotifyConnected();

    std::string buffer(SshDriver::kReceiveSize, '\0');
    for (;;) {
        std::string out;
        bool resize = false;
        {
            std::unique_lock lock(w_->m);
            // The UI thread has not caught up: stop reading until it does.
            w_->cv.wait(lock, [&] {
                return w_->cancelled || w_->undelivered < SshDriver::kMaxUndelivered;
            });
            if (w_->cancelled) {
                return {};
            }
            // Taking everything at once under the lock lets the network calls below run without
            // it, so the UI thread is not held up by a slow host.
            out.swap(w_->outgoing);
            resize = std::exchange(w_->resize, false);
            cols = w_->cols;
            rows = w_->rows;
        }
        if (resize) {
            ssh_channel_change_pty_size(channel_, cols, rows);
        }
        if (!out.empty() &&
            ssh_channel_write(channel_, out.data(), static_cast<std::uint32_t>(out.size())) < 0) {
            return "The connection to " + w_->site.host + " was lost (" +
                   std::string(ssh_get_error(session_)) + ").";
        }
        bool any = true;
        bool read = false;
        while (any) {
            any = false;
            // Stream 0 is the shell's normal output and 1 its error output; both go into the same
            // queue, as on a terminal. The passes repeat until neither stream has anything left.
            for (int stream = 0; stream < 2; ++stream) {
                const int n = ssh_channel_read_nonblocking(
                    channel_, buffer.data(), static_cast<std::uint32_t>(buffer.size()), stream);
                if (n == SSH_ERROR) {
                    return "The connection to " + w_->site.host + " was lost (" +
                           std::string(ssh_get_error(session_)) + ").";
                }
                if (n > 0) {
                    any = read = true;
                    std::lock_guard lock(w_->m);
                    w_->incoming.emplace_back(buffer.data(), static_cast<std::size_t>(n));
                    w_->undelivered += static_cast<std::size_t>(n);
                    // Tested under the lock that TakeReceived holds when it empties the queue, so
                    // a chunk is either taken by the pending call or causes a new one.
                    if (!w_->dataPosted) {
                        w_->dataPosted = true;
                        w_->NotifyData();
                    }
                }
            }
        }
        // Tested after the streams are drained, so output sent just before the end is still
        // delivered.
        if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_) ||
            !ssh_is_connected(session_)) {
            return {}; // the host ended the session
        }
        // libssh may already hold decrypted data that the socket no longer shows as readable, so
        // the thread sleeps only after a round that read nothing.
        if (!read) {
            if (platform::WaitForSocket(ssh_get_fd(session_), false, w_->waker, -1) ==
                platform::WaitResult::Woken) {
                // Cleared before the loop goes back to fetch outgoing and resize. A wake that
                // comes after this stays set and makes the next wait return at once, so no request
                // is lost.
                w_->waker.Clear();
            }
        }
    }
}

} // namespace

SshDriver::SshDriver(platform::MessageTarget* ownerWindow)
    : Layer(ownerWindow, "SSH driver"), relay_(std::make_unique<QObject>()) {}

SshDriver::~SshDriver() {
    // Signalling comes before joining, as a running thread could otherwise wait for the host
    // indefinitely. Sessions stopped earlier are still in threads_ and are joined too.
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

// Gives up the current session without waiting for its thread, which keeps the Worker alive
// through its own shared_ptr. Each kind of wait needs its own signal: the shutdown for libssh
// calls, cv for answers and queue room, the waker for the socket waits. Does nothing when no
// session is running.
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
    // Opening over a running session replaces it, and the owner hears of the old one's end before
    // any news of the new one.
    if (worker_) {
        StopWorker();
        PostOwner(WM_CONN_STATUS, 0);
    }
    // Threads of earlier sessions that have ended are joined now.
    for (auto it = threads_.begin(); it != threads_.end();) {
        bool done;
        {
            std::lock_guard lock(it->first->m);
            done = it->first->finished;
        }
        // Threads still winding down are left for a later Open, so the UI thread does not block
        // here.
        if (done) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    auto w = std::make_shared<Worker>();
    // From here on, calls still queued by earlier sessions no longer match.
    w->generation = ++generation_;
    w->site = site;
    w->site.host = site.host.substr(0, 255);
    w->terminalType = terminalType_;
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
                                  // The inner scope destroys the Session, and with it the socket,
                                  // before finished is set.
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
    // Set before flushing, so blocks that arrive from now on are sent directly by OnDownData,
    // while those typed during the log-in go out here.
    open_ = true;
    PostOwner(WM_CONN_STATUS, 1);
    FlushDown();
}

void SshDriver::OnEnded(std::uint64_t generation, const std::string& message, bool wasOpen) {
    if (!worker_ || generation != worker_->generation) {
        return; // given up by Close or a later Open, which reported already
    }
    // Has to run before worker_ is dropped, because it reads from that worker. A NotifyData call
    // still in the queue then finds no worker and does nothing.
    TakeReceived(generation); // the host's last words
    worker_.reset();
    open_ = false;
    if (!message.empty()) {
        GetLayerUi().ShowMessage(message, kSshCaption, BoxOwner::ActiveWindow);
    }
    // A failed log-in was never reported as up, so it is not reported as down.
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
        // Swapping keeps the lock short; the blocks are built after it is released. Resetting the
        // count and notifying lets a thread that stopped reading go on.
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
    // Blocks are taken from the Upper even before the connection is up; they wait in this layer's
    // DownQueue until OnConnected flushes them.
    if (TakeUpperDown() && open_) {
        FlushDown();
    }
}

void SshDriver::FlushDown() {
    // Tested before anything is dequeued, so without a session the blocks stay queued.
    if (!worker_) {
        return;
    }
    // Joining the blocks means one lock and one wake for all of them: blocks of 3, 0 and 5 bytes
    // are handed over as 8 bytes.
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

// Reports the connection as down even when no session was running. The stopped thread's own
// OnEnded is ignored later, so the status is not sent twice.
void SshDriver::Close(int) {
    StopWorker();
    PostOwner(WM_CONN_STATUS, 0);
}

void SshDriver::SetTerminalType(const std::string& name) {
    // Applies from the next Open, which copies it into the new Worker; "XTERM" is stored as
    // "xterm" and an empty name as "vt100".
    std::string t = name.empty() ? std::string("vt100") : name;
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    terminalType_ = t;
}

void SshDriver::SetWindowSize(int cols, int rows) {
    // Sizes of zero or less are ignored, and so is an unchanged size, which would send the host a
    // needless message.
    if (cols <= 0 || rows <= 0 || (cols == cols_ && rows == rows_)) {
        return;
    }
    // Kept even without a session, so the next Open starts with this size.
    cols_ = cols;
    rows_ = rows;
    if (worker_) {
        {
            std::lock_guard lock(worker_->m);
            worker_->cols = cols;
            worker_->rows = rows;
            // Several changes before the thread wakes merge into one: after 100 and then 132
            // columns, only 132 is sent.
            worker_->resize = true;
        }
        worker_->waker.Wake();
    }
}

} // namespace talma
