#pragma once

// One connection to a file server, whatever protocol it speaks: what a
// transfer queue, a pane or an unattended run asks of it once it is logged
// on. FtpRemoteConnection (listing/FtpRemoteConnection.h) implements it over
// an FtpSession, SftpRemoteConnection (transfer/SftpRemoteConnection.h)
// over an SftpConnection. How a connection is opened (a logon, an SSH log-in with its
// host-key question) belongs to its kind and is not part of the interface.
//
// Every call blocks until the server has answered; the user interface keeps
// running meanwhile. Paths are the server's, absolute or relative to the
// current directory, and reach it whole (blanks, UTF-8, a leading dash). A
// call that fails returns false (or an outcome that is not complete) and
// leaves error() saying why in the user's words: the server's reply, a local
// file error, a lost connection.

#include "control/ListingEntry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orven {

// One file to move.
struct RemoteFileRequest {
    std::string remotePath;
    std::string localPath;
    // Text ('A') or binary ('I'); a protocol without text transfers moves
    // the bytes as they are.
    char mode = 'I';
    // A transfer that goes on from an earlier one: the bytes already at the
    // target (the local file for a download, the server's file for an
    // upload) stay, and the rest follows them. 0: the whole file.
    std::uint64_t offset = 0;
    // Bytes of this transfer so far, as it goes.
    std::function<void(std::uint64_t bytes)> progress;
};

// What became of it.
struct RemoteFileOutcome {
    bool complete = false;      // the whole file is at the target
    std::uint64_t bytes = 0;    // moved by this transfer
    bool offsetRefused = false; // the server would not go on from offset: the whole file moved
    bool connectionLost = false;
    std::string localError;  // the local file failed ("" when it did not)
    std::string reply;       // the server's last word on it
    std::string partialPath; // where an incomplete download left what came ("" for none)
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;

    // Logged on and usable.
    virtual bool isOpen() const = 0;
    // Ends the connection (politely when it is idle).
    virtual void close() = 0;
    // Why the last call failed.
    virtual const std::string& error() const = 0;

    // The current directory, absolute; "" when the server does not say.
    virtual std::string currentDirectory() = 0;
    virtual bool changeDirectory(const std::string& path) = 0;
    // The entries of the directory ("" for the current one), without "."
    // and "..". A connection may have to enter the directory to list it:
    // the current directory is then path afterwards.
    virtual bool list(const std::string& path, std::vector<ListingEntry>& entries) = 0;
    virtual bool makeDirectory(const std::string& path) = 0;
    virtual bool removeDirectory(const std::string& path) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Deletes a file.
    virtual bool remove(const std::string& path) = 0;

    // The server's file into the local one, and the local file to the
    // server. A whole download (offset 0) that does not complete leaves the
    // target as it was; what came may be kept beside it (partialPath) for a
    // later attempt. With an offset the download goes on in the target.
    virtual RemoteFileOutcome receiveFile(const RemoteFileRequest& request) = 0;
    virtual RemoteFileOutcome sendFile(const RemoteFileRequest& request) = 0;
};

} // namespace orven
