#include "SshLogin.h"

#include "KnownHosts.h"

#include "platform/core/Locations.h"
#include "platform/core/StreamConnect.h"
#include "platform/core/UserAccount.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace platform::ssh {

namespace {

Outcome Fail(std::string message) {
    Outcome o;
    o.result = Result::Failed;
    o.message = std::move(message);
    return o;
}

Outcome Cancel() {
    Outcome o;
    o.result = Result::Cancelled;
    return o;
}

std::string LibraryError(ssh_session session, const char* what) {
    return std::string(what) + ": " + ssh_get_error(session);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Readable(const std::string& path) {
    std::ifstream probe(path);
    return static_cast<bool>(probe);
}

// The log-in's state: which methods are left and whether the user gave up.
class Login {
public:
    Login(ssh_session session, const Target& target, Prompts& prompts)
        : session_(session), target_(target), prompts_(prompts) {}

    Outcome Run();

private:
    bool TryAgent();
    bool TryKeyFiles();
    int TryKeyboardInteractive();
    int TryPassword();
    std::optional<std::string> Ask(SecretRequest r) {
        if (prompts_.Cancelled()) {
            return std::nullopt;
        }
        if (r.caption.empty()) {
            r.caption = target_.caption;
        }
        return prompts_.AskSecret(r);
    }

    ssh_session session_;
    const Target& target_;
    Prompts& prompts_;
    bool userCancelled_ = false;
};

bool Login::TryAgent() {
    const char* agent = std::getenv("SSH_AUTH_SOCK");
    return target_.useAgent && agent && *agent &&
           ssh_userauth_agent(session_, nullptr) == SSH_AUTH_SUCCESS;
}

bool Login::TryKeyFiles() {
    std::vector<std::string> paths = target_.identityFiles;
    if (paths.empty()) {
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            paths.push_back(target_.Home() + "/.ssh/" + name);
        }
    }
    for (const std::string& path : paths) {
        if (prompts_.Cancelled() || userCancelled_) {
            return false;
        }
        if (!Readable(path)) {
            continue;
        }
        ssh_key pub = nullptr;
        if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub) == SSH_OK) {
            // No passphrase is asked for a key the host would not take.
            const int offer = ssh_userauth_try_publickey(session_, nullptr, pub);
            ssh_key_free(pub);
            if (offer != SSH_AUTH_SUCCESS) {
                continue;
            }
        }
        ssh_key key = nullptr;
        if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            key = nullptr;
            for (int attempt = 0; attempt < target_.maxAttempts && !key; ++attempt) {
                SecretRequest r;
                r.kind = SecretRequest::Kind::Passphrase;
                r.attempt = attempt;
                r.text = (attempt ? "Wrong passphrase. Passphrase for " : "Passphrase for ") +
                         path + ":";
                std::optional<std::string> pass = Ask(r);
                if (!pass) {
                    break; // the next key, or the next method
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
int Login::TryKeyboardInteractive() {
    for (int attempt = 0; attempt < target_.maxAttempts; ++attempt) {
        int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        while (rc == SSH_AUTH_INFO) {
            const std::string name = ssh_userauth_kbdint_getname(session_);
            const std::string instruction = ssh_userauth_kbdint_getinstruction(session_);
            const int n = ssh_userauth_kbdint_getnprompts(session_);
            for (int i = 0; i < n; ++i) {
                char echo = 0;
                const char* prompt = ssh_userauth_kbdint_getprompt(session_, i, &echo);
                SecretRequest r;
                r.kind = SecretRequest::Kind::Interactive;
                r.caption = name; // the host's title for its questions, if any
                r.attempt = attempt;
                r.text = (attempt ? "Not accepted; try again.\n" : "") +
                         (instruction.empty() ? std::string() : instruction + "\n") +
                         (prompt ? prompt : "");
                r.hidden = !echo;
                std::optional<std::string> answer = Ask(r);
                if (!answer) {
                    userCancelled_ = true;
                    return SSH_AUTH_DENIED;
                }
                ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer->c_str());
                Wipe(*answer);
            }
            rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        }
        if (rc != SSH_AUTH_DENIED) {
            return rc;
        }
    }
    return SSH_AUTH_DENIED;
}

int Login::TryPassword() {
    const std::string where =
        target_.User() + "@" + target_.host + ":" + std::to_string(target_.port);
    for (int attempt = 0; attempt < target_.maxAttempts; ++attempt) {
        SecretRequest r;
        r.kind = SecretRequest::Kind::Password;
        r.attempt = attempt;
        r.text = (attempt ? "Wrong password. Password for " : "Password for ") + where + ":";
        std::optional<std::string> password = Ask(r);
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

Outcome Login::Run() {
    int rc = ssh_userauth_none(session_, nullptr);
    if (rc == SSH_AUTH_SUCCESS) {
        return {};
    }
    if (rc == SSH_AUTH_ERROR) {
        return Fail(LibraryError(session_, "The host ended the log-in"));
    }
    const int methods = ssh_userauth_list(session_, nullptr);
    // The protocol library reports the host's methods as a set, not in the
    // host's order; they are tried in this fixed one.
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && (TryAgent() || TryKeyFiles())) {
        return {};
    }
    if (!userCancelled_ && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = TryKeyboardInteractive();
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR) {
            return Fail(LibraryError(session_, "The host ended the log-in"));
        }
    }
    if (!userCancelled_ && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        rc = TryPassword();
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR) {
            return Fail(LibraryError(session_, "The host ended the log-in"));
        }
    }
    if (userCancelled_ || prompts_.Cancelled()) {
        return Cancel();
    }
    return Fail("The host " + target_.host + " did not accept the log-in as " + target_.User() +
                ".");
}

} // namespace

void ApplyHostConfig(Target& t, const std::string& name, const HostConfig& c, bool keepPort) {
    t.host = c.hostName.empty() ? name : c.hostName;
    if (t.user.empty()) {
        t.user = c.user;
    }
    if (!keepPort && c.port != 0) {
        t.port = c.port;
    }
    if (t.identityFiles.empty()) {
        t.identityFiles = c.identityFiles;
    }
    if (t.knownHosts.empty()) {
        t.knownHosts = c.knownHosts;
    }
    if (t.jumpHosts.empty()) {
        t.jumpHosts = c.jumpHosts;
    }
    t.configHost = name;
}

std::string Target::User() const {
    return user.empty() ? platform::loginName() : user;
}

std::string Target::Home() const {
    return home.empty() ? platform::homeDirectory() : home;
}

std::string Target::KnownHostsFile() const {
    return knownHosts.empty() ? Home() + "/.ssh/known_hosts" : knownHosts;
}

std::string HostKeyQuestionText(const HostKeyQuestion& q) {
    const std::string where = q.port == 22 ? q.host : q.host + " port " + std::to_string(q.port);
    return "The host " + where + " is not known yet. Its " + q.keyType +
           " key has the fingerprint\n\n" + q.fingerprint +
           "\n\nConnect only if this is the host's key. \"Accept and save\" keeps it in " +
           q.knownHosts + " for the next connections.";
}

void Wipe(std::string& s) {
    if (!s.empty()) {
        OPENSSL_cleanse(s.data(), s.size());
    }
    s.clear();
}

namespace {

// The session's options from target, on a connected socket, and the key
// exchange. The session owns the socket from here on.
Outcome StartSession(ssh_session session, const Target& target, int fd) {
    const unsigned int port = target.port;
    const long timeout = target.timeoutSeconds;
    const bool no = false;
    const std::string user = target.User();
    const std::string sshDir = target.Home() + "/.ssh";
    const std::string knownHosts = target.KnownHostsFile();
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, sshDir.c_str());
    if (!target.configHost.empty()) {
        const std::string file =
            target.configFile.empty() ? HostConfigFile(target.Home()) : target.configFile;
        ssh_options_set(session, SSH_OPTIONS_HOST, target.configHost.c_str());
        if (platform::fileExists(file)) {
            ssh_options_parse_config(session, file.c_str());
        }
    }
    ssh_options_set(session, SSH_OPTIONS_HOST, target.host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, sshDir.c_str());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    socket_t socket = fd;
    if (ssh_options_set(session, SSH_OPTIONS_FD, &socket) != SSH_OK) {
        CloseStream(fd);
        return Fail("The SSH session could not be set up.");
    }
    if (ssh_connect(session) != SSH_OK) {
        return Fail("The SSH connection to " + target.host + " port " +
                    std::to_string(target.port) + " failed (" +
                    std::string(ssh_get_error(session)) + ").");
    }
    return {};
}

// One jump host once logged in: a thread carries the bytes between the
// channel to the next host and one end of a socket pair, whose other end
// the next session runs on. It ends when either side closes.
struct Hop {
    ssh_session session = nullptr;
    int socket = -1; // the hop's own connection
    ssh_channel channel = nullptr;
    int near = -1; // this thread's end of the pair
    std::atomic<bool> stop{false};
    std::thread thread;

    void Pump() {
        std::vector<char> buffer(64 * 1024);
        while (!stop) {
            bool moved = false;
            const int n = ssh_channel_read_nonblocking(
                channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
            if (n == SSH_ERROR) {
                break;
            }
            if (n > 0) {
                moved = true;
                if (!WriteAll(buffer.data(), static_cast<std::size_t>(n))) {
                    break;
                }
            } else if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
                break;
            }
            pollfd fds[2] = {{near, POLLIN, 0}, {ssh_get_fd(session), POLLIN, 0}};
            if (::poll(fds, 2, moved ? 0 : 200) < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t m = ::read(near, buffer.data(), buffer.size());
                if (m <= 0 || ssh_channel_write(channel, buffer.data(),
                                                static_cast<std::uint32_t>(m)) == SSH_ERROR) {
                    break;
                }
            }
        }
        ::shutdown(near, SHUT_RDWR);
    }

    bool WriteAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t w = ::send(near, data, size, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            data += w;
            size -= static_cast<std::size_t>(w);
        }
        return true;
    }

    ~Hop() {
        stop = true;
        if (thread.joinable()) {
            // A write the far side does not take returns once both ends
            // of the thread's connections are shut.
            ::shutdown(near, SHUT_RDWR);
            ShutdownStream(socket);
            thread.join();
        }
        if (channel) {
            ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        Free(session, socket);
        if (near >= 0) {
            ::close(near);
        }
    }
};

// The hops each session was reached through, ended by Free.
std::mutex g_hopsMutex;
std::map<ssh_session, std::vector<std::unique_ptr<Hop>>> g_hops;

void KeepHop(ssh_session target, std::unique_ptr<Hop> hop) {
    std::lock_guard lock(g_hopsMutex);
    g_hops[target].push_back(std::move(hop));
}

std::vector<std::unique_ptr<Hop>> TakeHops(ssh_session target) {
    std::lock_guard lock(g_hopsMutex);
    const auto it = g_hops.find(target);
    if (it == g_hops.end()) {
        return {};
    }
    std::vector<std::unique_ptr<Hop>> hops = std::move(it->second);
    g_hops.erase(it);
    return hops;
}

// The target a jump host is logged in to as: its own config entry, the
// rest of the settings as the final target's.
Target HopTarget(const Target& final, const JumpHost& hop) {
    Target t;
    t.host = hop.host;
    t.port = hop.port ? hop.port : 22;
    t.user = hop.user;
    t.home = final.home;
    t.timeoutSeconds = final.timeoutSeconds;
    t.useAgent = final.useAgent;
    t.maxAttempts = final.maxAttempts;
    t.caption = final.caption;
    t.configFile = final.configFile;
    const HostConfig c = ReadHostConfig(hop.host, final.Home(), final.configFile);
    ApplyHostConfig(t, hop.host, c, hop.port != 0);
    t.jumpHosts.clear(); // a hop's own jump hosts are not followed
    return t;
}

Outcome Where(Outcome o, const Target& t) {
    if (o.host.empty()) {
        o.host = t.host;
        o.port = t.port;
    }
    return o;
}

} // namespace

Outcome Connect(ssh_session session, const Target& target, const Waker& waker,
                const std::function<void(int fd)>& onSocket) {
    int error = 0;
    const int fd =
        ConnectStream(target.host, target.port, waker, target.timeoutSeconds * 1000, error);
    if (fd < 0) {
        Outcome o;
        o.result = error == 10004 ? Result::Cancelled : Result::Failed;
        o.socketError = error;
        if (error == 11001 || error == 11002 || error == 11004) {
            o.message = "Unable to resolve hostname";
        } else if (o.result == Result::Failed) {
            o.message = "The connection to " + target.host + " port " +
                        std::to_string(target.port) + " failed (error " + std::to_string(error) +
                        ").";
        }
        return Where(o, target);
    }
    if (onSocket) {
        onSocket(fd);
    }
    return Where(StartSession(session, target, fd), target);
}

Outcome VerifyHostKey(ssh_session session, const Target& target, Prompts& prompts) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        return Fail(LibraryError(session, "The host sent no key"));
    }
    HostKeyQuestion q;
    q.host = target.host;
    q.port = target.port;
    q.keyType = ssh_key_type_to_char(ssh_key_type(key));
    q.knownHosts = target.KnownHostsFile();
    unsigned char* hash = nullptr;
    std::size_t hashLength = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        q.fingerprint = fp ? fp : "";
        ssh_string_free_char(fp);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);

    Outcome o;
    o.key = q;
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return o;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        const int line = FindKnownHostLine(ReadFile(q.knownHosts), q.host, q.port, q.keyType);
        std::string where = q.knownHosts;
        if (line > 0) {
            where += " line " + std::to_string(line);
        }
        o.result = Result::Failed;
        o.hostKey = HostKeyProblem::Changed;
        o.message = "WARNING: the host key of " + KnownHostsName(q.host, q.port) +
                    " has changed, or someone may be listening in between.\n\nThe host now "
                    "offers " +
                    q.keyType + " " + q.fingerprint + ", which is not the key in " + where +
                    ".\n\nThe connection was refused. If the host's key was replaced on "
                    "purpose, remove that line and connect again.";
        return o;
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
        o.hostKey = HostKeyProblem::Unknown;
        const HostKeyAnswer answer =
            prompts.Cancelled() ? HostKeyAnswer::Cancel : prompts.AskUnknownHostKey(q);
        if (answer == HostKeyAnswer::Cancel) {
            o.result = Result::Cancelled;
            return o;
        }
        if (answer == HostKeyAnswer::AcceptAndSave) {
            const std::string dir = q.knownHosts.substr(0, q.knownHosts.rfind('/'));
            if (!platform::makePrivateDirectory(dir) ||
                ssh_session_update_known_hosts(session) != SSH_OK) {
                // The key was accepted; only remembering it failed.
                prompts.ShowNotice("The host key could not be saved in " + q.knownHosts + ".");
            }
        }
        return o;
    }
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        o.result = Result::Failed;
        o.message = LibraryError(session, "The known hosts could not be checked");
        return o;
    }
}

Outcome Authenticate(ssh_session session, const Target& target, Prompts& prompts) {
    return Login(session, target, prompts).Run();
}

namespace {

// Key check and log-in on a connected session.
Outcome LogIn(ssh_session session, const Target& target, Prompts& prompts) {
    Outcome o = VerifyHostKey(session, target, prompts);
    if (o.Ok() && prompts.Cancelled()) {
        o.result = Result::Cancelled;
    }
    if (!o.Ok()) {
        return Where(o, target);
    }
    const HostKeyQuestion key = o.key;
    const HostKeyProblem problem = o.hostKey;
    o = Authenticate(session, target, prompts);
    o.key = key;
    o.hostKey = problem;
    if (o.Ok() && prompts.Cancelled()) {
        o.result = Result::Cancelled;
    }
    return Where(o, target);
}

} // namespace

Outcome Open(ssh_session session, const Target& target, const Waker& waker, Prompts& prompts,
             const std::function<void(int fd)>& onSocket) {
    int fd = -1; // the socket the next session runs on, once through a hop
    for (std::size_t i = 0; i < target.jumpHosts.size(); ++i) {
        const Target hop = HopTarget(target, target.jumpHosts[i]);
        const Target next =
            i + 1 < target.jumpHosts.size() ? HopTarget(target, target.jumpHosts[i + 1]) : target;
        auto h = std::make_unique<Hop>();
        h->session = ssh_new();
        if (!h->session) {
            if (fd >= 0) {
                CloseStream(fd);
            }
            return Where(Fail("The SSH session could not be set up."), hop);
        }
        Outcome o;
        if (fd < 0) {
            o = Connect(h->session, hop, waker, [&](int s) {
                h->socket = s;
                if (onSocket) {
                    onSocket(s);
                }
            });
        } else {
            h->socket = fd;
            if (onSocket) {
                onSocket(fd);
            }
            o = Where(StartSession(h->session, hop, fd), hop);
        }
        fd = -1;
        if (o.Ok() && prompts.Cancelled()) {
            o.result = Result::Cancelled;
        }
        if (o.Ok()) {
            o = LogIn(h->session, hop, prompts);
        }
        if (!o.Ok()) {
            return o; // h ends the hop's session with it
        }
        h->channel = ssh_channel_new(h->session);
        if (!h->channel || ssh_channel_open_forward(h->channel, next.host.c_str(), next.port,
                                                    "127.0.0.1", 0) != SSH_OK) {
            return Where(Fail("The jump host " + hop.host + " could not reach " + next.host +
                              " port " + std::to_string(next.port) + " (" +
                              ssh_get_error(h->session) + ")."),
                         hop);
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return Where(Fail("The SSH session could not be set up."), hop);
        }
        h->near = pair[0];
        fd = pair[1];
        Hop* raw = h.get();
        h->thread = std::thread([raw] { raw->Pump(); });
        KeepHop(session, std::move(h));
    }
    Outcome o;
    if (fd < 0) {
        o = Connect(session, target, waker, onSocket);
    } else {
        if (onSocket) {
            onSocket(fd);
        }
        o = Where(StartSession(session, target, fd), target);
    }
    if (o.Ok() && prompts.Cancelled()) {
        o = Cancel();
    }
    if (!o.Ok()) {
        return Where(o, target);
    }
    return LogIn(session, target, prompts);
}

namespace {

void FreeSession(ssh_session session, int socket) {
    // The socket's identity, to tell it from another one that took its
    // number after the library closed it.
    struct stat before {};
    const bool known = socket >= 0 && ::fstat(socket, &before) == 0;
    if (session) {
        ssh_disconnect(session);
        ssh_free(session);
    }
    struct stat after {};
    if (known && ::fstat(socket, &after) == 0 && after.st_dev == before.st_dev &&
        after.st_ino == before.st_ino) {
        CloseStream(socket);
    }
}

} // namespace

void Free(ssh_session session, int socket) {
    std::vector<std::unique_ptr<Hop>> hops = TakeHops(session);
    FreeSession(session, socket);
    // The last hop first: each one's end closes the connection of the one
    // before it.
    while (!hops.empty()) {
        hops.pop_back();
    }
}

} // namespace platform::ssh
