#pragma once

// The connection interface over FTP: the calls of RemoteConnection on an
// FtpSession that is logged on (doLogon). Listings go by MLSD where the
// server offers it and LIST otherwise, into a listing file of this object's
// own; files move as the transfer buttons move them (TYPE, REST, the .part
// file), without the status dialog or the bell.

#include "control/FtpSession.h"
#include "control/RemoteConnection.h"

#include <string>
#include <vector>

namespace orven {

class FtpRemoteConnection : public RemoteConnection {
public:
    // The session is not owned and must outlive this object.
    explicit FtpRemoteConnection(FtpSession& session);
    ~FtpRemoteConnection() override;
    FtpRemoteConnection(const FtpRemoteConnection&) = delete;
    FtpRemoteConnection& operator=(const FtpRemoteConnection&) = delete;

    FtpSession& session() { return session_; }

    bool isOpen() const override;
    void close() override;
    const std::string& error() const override { return error_; }
    std::string currentDirectory() override;
    bool changeDirectory(const std::string& path) override;
    bool list(const std::string& path, std::vector<ListingEntry>& entries) override;
    bool makeDirectory(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    RemoteFileOutcome receiveFile(const RemoteFileRequest& request) override;
    RemoteFileOutcome sendFile(const RemoteFileRequest& request) override;

private:
    // true for a 2xx; otherwise error() is the server's reply.
    bool replied(int replyClass);
    RemoteFileOutcome outcomeOf(const struct TransferOutcome& t);

    FtpSession& session_;
    std::string error_;
    std::string listingFile_;
};

} // namespace orven
