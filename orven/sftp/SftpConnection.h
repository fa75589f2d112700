#pragma once

// One SFTP connection: the SSH session (connect, host key, log-in through
// platform/ssh), the SFTP channel on it, and the thread the protocol library
// blocks. Each operation runs on that thread while the calling thread waits
// with its event loop running, so the windows stay alive and a Cancel or a
// time-out can end it: the operation then fails at once and the connection
// is closed.
//
// What has to be asked (an unknown host key, a passphrase, a password) goes
// to the Prompts given to open(); requests go to the message log as
// "SFTP: OPEN /pub/f.bin", in order, on the calling thread.

#include "SftpSession.h"

#include "platform/ssh/SshLogin.h"
#include "profiles/SessionProfile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orven {

inline constexpr char kSftpCaption[] = "SFTP";

// Where and how a profile connects over SSH.
platform::ssh::Target sftpTarget(const SessionProfile& p);

// Prompts for a window: the host-key question and the secrets go to the
// message boxes and prompts of OrvenUi on the thread that waits for the
// connection; the saved password answers the first password request.
class WindowPrompts : public platform::ssh::Prompts {
public:
    explicit WindowPrompts(std::string savedPassword = {});
    ~WindowPrompts() override;
    platform::ssh::HostKeyAnswer
    AskUnknownHostKey(const platform::ssh::HostKeyQuestion& q) override;
    std::optional<std::string> AskSecret(const platform::ssh::SecretRequest& r) override;
    void ShowNotice(const std::string& text) override;

private:
    std::string saved_;
};

// Prompts for an unattended run: nobody is asked. An unknown host key ends
// the attempt; the saved password is the only answer to a password request.
class UnattendedPrompts : public platform::ssh::Prompts {
public:
    explicit UnattendedPrompts(std::string savedPassword = {});
    ~UnattendedPrompts() override;
    platform::ssh::HostKeyAnswer
    AskUnknownHostKey(const platform::ssh::HostKeyQuestion& q) override;
    std::optional<std::string> AskSecret(const platform::ssh::SecretRequest& r) override;
    void ShowNotice(const std::string& text) override;

    // Why the log-in stopped when it needed an answer nobody gave: "" when
    // it never did.
    const std::string& unanswered() const { return unanswered_; }

private:
    std::string saved_;
    std::string unanswered_;
};

class SftpConnection {
public:
    SftpConnection();
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Connects, checks the host key, logs in and opens the SFTP channel.
    // On success the log has the server's banner and key type and home() is
    // the log-in folder. On failure the outcome says why (Failed: message to
    // show; Cancelled: nothing to show, hostKey tells an unknown key).
    platform::ssh::Outcome open(const platform::ssh::Target& target,
                                platform::ssh::Prompts& prompts);
    // False once closed, stopped, or the server went away.
    bool isOpen() const;

    const std::string& banner() const { return banner_; }   // "SSH-2.0-OpenSSH_9.2p1 ..."
    const std::string& keyType() const { return keyType_; } // "ssh-ed25519"
    // What the server showed before the log-in (sshd's Banner), "" for none.
    const std::string& issueBanner() const { return issueBanner_; }
    // The message log's lines for an open connection: the server's banner
    // lines, then "SFTP: connected to HOST: SSH-2.0-..., host key ssh-ed25519".
    void logConnected(const std::string& host) const;
    const std::string& home() const { return home_; }
    // The failure of the last operation, in the user's words.
    const std::string& error() const { return error_; }

    // Runs op on the connection's thread and waits for it; false when op
    // failed, the connection is closed, another operation is running, or it
    // was cancelled or timed out (error() says which).
    bool run(const std::function<bool(SftpSession&)>& op);
    // op's progress, for the time-out: call from within op (any thread).
    void noteActivity();

    // Seconds without progress before an operation is given up (0: never).
    void setTimeout(int seconds) { timeoutSeconds_ = seconds; }
    bool busy() const { return running_; }
    // Any thread: ends a wait in open() or run() at once.
    void cancel();
    // Ends the connection (nothing left running).
    void close();

private:
    bool waitFor(const std::function<void()>& work);

    struct Worker;
    std::unique_ptr<Worker> worker_;

    ssh_session session_ = nullptr;
    std::unique_ptr<SftpSession> files_;
    std::unique_ptr<platform::Waker> waker_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<std::int64_t> activityMs_{0};
    bool running_ = false;
    bool closeRequested_ = false;
    static constexpr int kQuickMs = 20;
    static constexpr int kYieldMs = 50;
    std::int64_t lastYieldMs_ = 0;
    int timeoutSeconds_ = kDefaultTimeout;
    std::string banner_, keyType_, issueBanner_, home_, error_;
};

} // namespace orven
