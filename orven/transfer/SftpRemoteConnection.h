#pragma once

// The connection interface over SFTP: the calls of RemoteConnection on an
// SftpConnection that is open. SFTP has no current directory of its own, so
// this object keeps one (the log-in folder to start with) and makes
// relative paths absolute in it before they go to the server. Files move
// as the transfer buttons move them: a whole download arrives in the
// ".part" file beside the target, the file's time is kept (KEEPTIME) and
// the figures line goes to the message log. Text mode moves the bytes as
// they are: SFTP has no text transfers.

#include "SftpTransfers.h"
#include "sftp/SftpConnection.h"

#include "control/RemoteConnection.h"

#include <string>
#include <vector>

namespace orven {

// An entry of an SFTP listing as a listing line would give it: a link to a
// file stands as the file (with the target's size), one to a folder or to
// nothing as a link; permissions in octal ("0640").
ListingEntry listingEntryOf(const RemoteEntry& e);

class SftpRemoteConnection : public RemoteConnection {
public:
    // The connection is not owned and must outlive this object.
    explicit SftpRemoteConnection(SftpConnection& connection);

    SftpConnection& connection() { return connection_; }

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

    // A path as it goes to the server: absolute, in the current directory
    // when it was relative ("" is the current directory itself).
    std::string serverPath(const std::string& path) const;

private:
    bool ran(const std::function<bool(SftpSession&)>& op);
    RemoteFileOutcome outcomeOf(const SftpFileOutcome& r);

    SftpConnection& connection_;
    std::string directory_;
    std::string error_;
};

} // namespace orven
