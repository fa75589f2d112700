#pragma once

// The transfer queue's connection over SFTP: the profile's SSH log-on, the
// remote tree read with readdir (links listed as links, never followed),
// directories made with mkdir, and each file moved as a single SFTP
// transfer is (the .part file, resume by the queue's policy, the time kept).

#include "QueueRunner.h"
#include "sftp/SftpConnection.h"

#include <memory>
#include <string>

namespace orven {

class SftpQueueConnection : public QueueConnection, private TreeSource {
public:
    // unattended: nothing is asked (an unknown host key fails the log-on,
    // naming its fingerprint); otherwise the window's prompts.
    SftpQueueConnection(SessionProfile profile, bool unattended);
    ~SftpQueueConnection() override;

    bool open(std::string& error) override;
    bool isOpen() const override { return connection_.isOpen(); }
    ItemOutcome run(const QueueItem& item,
                    const std::function<void(std::uint64_t)>& progress) override;
    bool makeRemoteDirectory(const std::string& path, std::string& error) override;
    TreeSource& remoteTree() override { return *this; }
    void cancel() override {
        cancelled_ = true;
        connection_.cancel();
    }
    void close() override { connection_.close(); }

    // The log-in folder, for relative paths.
    const std::string& startDirectory() const { return connection_.home(); }
    // After a failed open: whether it was an unknown host key.
    bool unknownHostKey() const { return unknownHostKey_; }

private:
    bool list(const std::string& path, std::vector<TreeEntry>& entries,
              std::string& error) override;

    SessionProfile profile_;
    bool unattended_;
    bool unknownHostKey_ = false;
    bool cancelled_ = false;
    SftpConnection connection_;
};

// The text for a log-on that did not succeed (the unknown key's fingerprint,
// a refused password, the library's reason).
std::string sftpLogonFailure(const SessionProfile& p, const platform::ssh::Outcome& o,
                             const std::string& unanswered);

} // namespace orven
