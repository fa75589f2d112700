#pragma once

// The bottom of the chain for SSH sites, in place of WinsockDriver and
// TelnetLayer: the TerminalLayer sits right on it.
//
// Open(site) starts a worker thread that connects, checks the host key
// against ~/.ssh/known_hosts, logs in and opens a shell on a pseudo-terminal
// of the screen's size and the emulation's terminal type. The protocol
// library blocks only that thread; the UI thread gets its results as queued
// calls, and the worker waits for the user's answers (host key, passphrase,
// password) while the UI thread shows the LayerUi's dialogs.
//
// The site's host is looked up in ~/.ssh/config first (an alias, HostName,
// User, Port, IdentityFile, ProxyJump, UserKnownHostsFile, Compression and
// the rest the SSH library knows); what the site sets itself wins: its
// user, and its port unless that is 22. ServerAliveInterval sends the
// protocol's keep-alive after that many idle seconds.
//
// The owner window gets WM_CONN_STATUS 1 when the shell runs, and 0 when it
// ends (the host closing the channel, a lost connection) or a close was
// asked for. Failures before that are boxes captioned "SSH" (connect
// errors keep the "Socket error" texts, with the host and port) and post
// nothing, as with telnet. Blocks handed down while a session is being
// opened wait and go out once the shell runs; when the session ends or is
// closed they are dropped, and so is whatever comes down while there is no
// session: keys typed into a closed session never reach the next one. No
// secret is logged, shown or kept after use.

#include "Layer.h"

#include "platform/ssh/SshConfig.h"
#include "platform/ssh/SshForwarding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace talma {

inline constexpr char kSshCaption[] = "SSH";

class SshDriver : public Layer {
public:
    // Received bytes go up in blocks of at most this many.
    static constexpr std::size_t kReceiveSize = 64 * 1024;
    // The worker stops reading while this much waits for the UI thread.
    static constexpr std::size_t kMaxUndelivered = 4 * 1024 * 1024;
    static constexpr int kMaxAuthAttempts = 3;

    explicit SshDriver(platform::MessageTarget* ownerWindow);
    ~SshDriver() override;

    // Ends any session or attempt, then starts a new one; returns at once.
    void Open(const SiteAddress& site) override;
    // Ends the session (or attempt) and posts WM_CONN_STATUS 0.
    void Close(int how) override;
    void OnDownData() override;
    void OnUpData() override {}

    // Sent with the next pseudo-terminal request, lower-cased ("vt100").
    void SetTerminalType(const std::string& name);
    // The screen's size: sent as window-change while a shell runs.
    void SetWindowSize(int cols, int rows);

    // Agent and port forwarding of the next sessions (see SshForwarding.h).
    void SetForwarding(const platform::ssh::ForwardingSettings& f) { forwarding_ = f; }

    // Hosts the next sessions go through, in place of what ~/.ssh/config
    // says; empty: the file's.
    void SetJumpHosts(const std::vector<platform::ssh::JumpHost>& hops) { jumpHosts_ = hops; }

    // Seconds of quiet after which the next sessions send the protocol's
    // keep-alive; 0: ~/.ssh/config's ServerAliveInterval.
    void SetKeepAliveSeconds(int seconds) { keepAliveSeconds_ = seconds; }

    // Sends the protocol's keep-alive (a keepalive@openssh.com request) now
    // when a shell runs; nothing reaches the shell.
    void SendKeepAlive();

    // Seconds a connect, the key exchange or the host's answer during log-in
    // may take before the attempt is given up.
    void SetTimeout(int seconds) { timeoutSeconds_ = seconds; }

    // True from Open until the session's end has been reported or Close.
    bool Busy() const;

    struct Worker;

private:
    void OnConnected(std::uint64_t generation);
    void OnEnded(std::uint64_t generation, const std::string& message, bool wasOpen);
    void TakeReceived(std::uint64_t generation);
    void PostOwner(unsigned message, platform::WParam wParam);
    void StopWorker();
    void FlushDown();
    void DropSendQueue();

    std::unique_ptr<QObject> relay_; // queued calls from the worker land here
    std::shared_ptr<Worker> worker_;
    std::vector<std::pair<std::shared_ptr<Worker>, std::thread>> threads_;
    std::uint64_t generation_ = 0;
    std::string terminalType_ = "vt100";
    platform::ssh::ForwardingSettings forwarding_;
    std::vector<platform::ssh::JumpHost> jumpHosts_;
    int keepAliveSeconds_ = 0;
    int cols_ = 80;
    int rows_ = 24;
    int timeoutSeconds_ = 20;
    bool dropping_ = false; // ended or closed: blocks handed down are dropped
};

} // namespace talma
