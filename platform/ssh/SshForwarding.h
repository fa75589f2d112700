#pragma once

// Port and agent forwarding on a logged-in session, run by the thread that
// owns the session (the SSH library is not to be used from two threads):
// that thread calls Wait instead of waiting on the session alone, and
// Service after every wait.
//
//   local  (-L) "[bind:]port:host:hostport": a listener on this machine
//               (127.0.0.1 unless bind says otherwise, "*" for every
//               address); each connection to it is carried to host:hostport
//               from the far side.
//   remote (-R) "[bind:]port:host:hostport": the host listens (on its
//               loopback unless bind says otherwise); each connection there
//               is carried to host:hostport from this machine.
//   agent       the host's requests for the user's agent reach the agent of
//               SSH_AUTH_SOCK; off unless asked for.
//
// A forward that cannot listen is reported in Start's result and the
// session goes on without it.

#include <cstdint>
#include <libssh/libssh.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Waker;
}

namespace platform::ssh {

struct ForwardSpec {
    std::string bind; // empty: the loopback address
    std::uint16_t port = 0;
    std::string host;
    std::uint16_t hostPort = 0;

    bool operator==(const ForwardSpec&) const = default;
};

// One spec; false for text not of that form (ports 1..65535; a bind or host
// in brackets may hold colons).
bool ParseForward(std::string_view text, ForwardSpec& spec);
// Specs separated by blanks or commas; bad ones are named in errors.
std::vector<ForwardSpec> ParseForwards(std::string_view text, std::vector<std::string>& errors);

struct ForwardingSettings {
    bool agent = false;
    std::vector<ForwardSpec> local;
    std::vector<ForwardSpec> remote;
};

class Forwarder {
public:
    explicit Forwarder(ssh_session session);
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // Before the shell is asked for: asks for agent forwarding on the
    // session's shell channel (when settings.agent), opens the listeners and
    // asks the host for its. Returns a text for each forward that could not
    // be set up.
    std::vector<std::string> Start(ssh_channel shell, const ForwardingSettings& settings);

    // Waits until the session, a listener or a forwarded connection has
    // something, the waker fires or timeoutMs pass (-1: no limit); true
    // when the waker fired.
    bool Wait(const Waker& waker, int timeoutMs);
    // Accepts what waits and carries what can be carried; true when
    // anything moved.
    bool Service();

    std::size_t Connections() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace platform::ssh
