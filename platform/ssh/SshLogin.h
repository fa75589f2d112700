#pragma once

// Opening an SSH session up to a logged-in state, for any program that runs
// the SSH library on a worker thread of its own: the connection with a
// time-out that another thread can end, the host-key check against the
// user's known-hosts file, and the log-in in a fixed order (agent, key
// files, keyboard-interactive, password).
//
// The caller owns the ssh_session (ssh_new, then Free below) and what it
// does once logged in (a shell, a file-transfer subsystem). Whatever must be asked or
// shown goes through Prompts, which the program implements; it is called on
// the thread that runs these functions, so an implementation with windows
// passes the question to its UI thread and waits for the answer. Secrets
// handed to Prompts' callers are overwritten once used and never logged.

#include "SshConfig.h"

#include <cstdint>
#include <functional>
#include <libssh/libssh.h>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Waker;
}

namespace platform::ssh {

// A host whose key is in no known-hosts line.
struct HostKeyQuestion {
    std::string host;
    std::uint16_t port = 22;
    std::string keyType;     // "ssh-ed25519"
    std::string fingerprint; // "SHA256:..."
    std::string knownHosts;  // the file an accepted key is saved in
};

enum class HostKeyAnswer { AcceptOnce, AcceptAndSave, Cancel };

// What the question says: the host, the key's type and fingerprint.
std::string HostKeyQuestionText(const HostKeyQuestion& q);

// A passphrase, a password or a keyboard-interactive question.
struct SecretRequest {
    enum class Kind { Passphrase, Password, Interactive };
    Kind kind = Kind::Password;
    int attempt = 0; // 0 the first time, then 1, 2 after a refusal
    std::string caption;
    std::string text; // what is asked, with any instruction the host sent
    bool hidden = true;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual HostKeyAnswer AskUnknownHostKey(const HostKeyQuestion& q) = 0;
    // The answer, or nothing when the user cancelled.
    virtual std::optional<std::string> AskSecret(const SecretRequest& r) = 0;
    // Something the user should know that does not end the attempt (an
    // accepted host key that could not be saved).
    virtual void ShowNotice(const std::string& text) = 0;
    // True once the owner has given the attempt up; looked at between steps.
    virtual bool Cancelled() { return false; }
};

// Where to connect and with what.
struct Target {
    std::string host;
    std::uint16_t port = 22;
    std::string user;        // empty: the log-in name
    std::string home;        // whose ~/.ssh; empty: the user's home
    std::string knownHosts;  // empty: <home>/.ssh/known_hosts
    int timeoutSeconds = 20; // connect, key exchange, each answer in the log-in
    bool useAgent = true;    // the agent of SSH_AUTH_SOCK, when set
    // Private keys tried in order (a ".pub" beside one lets the host be
    // asked before its passphrase is); empty: id_ed25519, id_ecdsa, id_rsa
    // in <home>/.ssh.
    std::vector<std::string> identityFiles;
    int maxAttempts = 3;         // per passphrase, keyboard-interactive, password
    std::string caption = "SSH"; // of the prompts
    // The name whose ~/.ssh/config settings Connect applies to the session
    // before target's own (ciphers, Compression and the like; see
    // ApplyHostConfig for the ones kept here); empty: the file is not read.
    std::string configHost;
    std::string configFile; // empty: <home>/.ssh/config
    // Hosts the connection goes through, in order (Open only): each is
    // connected, its key checked and logged in to like the target, and the
    // next is reached through a channel of the one before.
    std::vector<JumpHost> jumpHosts;

    std::string User() const;
    std::string Home() const;
    std::string KnownHostsFile() const;
};

enum class Result {
    Ok,
    Failed,    // message says why
    Cancelled, // the user or the owner gave up; nothing to show
};

// What the host-key check found, for callers that treat those cases apart
// (an unattended run that ends with its own status for an unknown key).
enum class HostKeyProblem { None, Unknown, Changed };

struct Outcome {
    Result result = Result::Ok;
    std::string message; // for Failed: the text to show
    int socketError = 0; // for a failed connect: SocketErrors.h numbering
    HostKeyProblem hostKey = HostKeyProblem::None;
    HostKeyQuestion key; // the host's key, once the check has seen it
    // The host the outcome is about: the target, or the jump host that failed.
    std::string host;
    std::uint16_t port = 0;

    bool Ok() const { return result == Result::Ok; }
};

// Takes what the config file says for a host into target where target does
// not say it itself: the host name, the user (when target has none), the
// port (unless keepPort), key files, known-hosts file and jump hosts (when
// target has none). configHost is set to the name, so that Connect applies
// the rest of the file's settings.
void ApplyHostConfig(Target& target, const std::string& name, const HostConfig& config,
                     bool keepPort);

// Connects to target (looking the name up), sets the session's options
// (host, port, user, ~/.ssh, known hosts, time-out, the socket) and runs the
// key exchange. The waker ends the connect at once. onSocket gets the
// connected socket, so another thread can end blocked calls with
// platform::ShutdownStream; the session owns and closes it from then on.
// Does not go through target.jumpHosts (Open does).
Outcome Connect(ssh_session session, const Target& target, const Waker& waker,
                const std::function<void(int fd)>& onSocket = {});

// After Connect: the host's key against the known-hosts file. An unknown
// key is asked about (accept once, accept and save, cancel); a changed key
// is refused, naming the fingerprint and the file's line.
Outcome VerifyHostKey(ssh_session session, const Target& target, Prompts& prompts);

// After VerifyHostKey: the log-in as target's user, trying the host's
// methods in the order agent, key files, keyboard-interactive, password.
Outcome Authenticate(ssh_session session, const Target& target, Prompts& prompts);

// The three in a row; stops at the first that is not Ok.
Outcome Open(ssh_session session, const Target& target, const Waker& waker, Prompts& prompts,
             const std::function<void(int fd)>& onSocket = {});

// Ends a session: ssh_disconnect, ssh_free, and the socket Connect handed to
// onSocket (-1: none) closed. The SSH library leaves a socket it was given
// open after a failed key exchange or a refused host key, so freeing the
// session alone would keep the connection until the program ends.
void Free(ssh_session session, int socket);

// Overwrites a secret before its memory goes back.
void Wipe(std::string& secret);

} // namespace platform::ssh
