#pragma once

// The transfer queue's connection over FTP: the logon of the current
// profile, the remote tree read by MLSD where the server offers it (LIST
// otherwise) into a listing file of its own, directories made with MKD, and
// each file moved as a single transfer is (SIZE, MDTM, REST, the .part file).

#include "control/FtpSession.h"
#include "profiles/SessionProfile.h"
#include "transfer/QueueRunner.h"

#include <string>

namespace orven {

class FtpQueueConnection : public QueueConnection, private TreeSource {
public:
    // Logs on with its own copy of the profile (the current one by default),
    // so a connection on another thread reads nothing the window changes.
    explicit FtpQueueConnection(SessionProfile profile = currentProfile());
    ~FtpQueueConnection() override;
    FtpQueueConnection(const FtpQueueConnection&) = delete;
    FtpQueueConnection& operator=(const FtpQueueConnection&) = delete;

    bool open(std::string& error) override;
    bool isOpen() const override;
    ItemOutcome run(const QueueItem& item,
                    const std::function<void(std::uint64_t)>& progress) override;
    bool makeRemoteDirectory(const std::string& path, std::string& error) override;
    TreeSource& remoteTree() override { return *this; }
    void cancel() override;
    void close() override;

    // The directory the server puts the logon in, for relative paths.
    const std::string& startDirectory() const { return startDirectory_; }

    // The FTP connection the queue runs on (its own).
    FtpSession& session() { return session_; }

private:
    bool list(const std::string& path, std::vector<TreeEntry>& entries,
              std::string& error) override;
    bool listOnce(const std::string& path, std::vector<TreeEntry>& entries, std::string& error,
                  bool& lost);

    SessionProfile profile_;
    FtpSession session_;
    std::string listingFile_;
    std::string startDirectory_;
    bool machineListing_ = false;
    bool userCancelled_ = false;
};

} // namespace orven
