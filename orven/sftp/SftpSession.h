#pragma once

// The file operations of an SFTP connection, on an SSH session that is
// connected and logged in already: listing, directories, rename, delete,
// and downloads and uploads that go on from an offset.
//
// Every call blocks the calling thread until the server has answered (the
// connection runs them on a thread of its own). Transfers keep many
// requests in flight, so their rate is the link's and not one round trip
// per block. stop() may be called from any thread: the call in progress
// fails at once and the session is unusable afterwards.
//
// Names are whole: blanks, UTF-8, a leading dash reach the server as they
// are, in one request argument. Names from the server that could not be a
// single entry of a folder ("", ".", "..", anything holding '/') are not
// listed, so no later step can join them into a path outside a folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;

namespace orven {

enum class RemoteKind { File, Directory, Link, Other };

struct RemoteEntry {
    std::string name; // as the server sent it
    RemoteKind kind = RemoteKind::Other;
    std::uint64_t size = 0;
    std::int64_t modified = 0;     // seconds since 1970; 0 when the server gave none
    std::uint32_t permissions = 0; // 07777 bits; 0 when the server gave none
    bool hasPermissions = false;
    std::string owner, group;
    // A link: what it points to, and the kind of that (Other when the target
    // is missing or unreadable, as with a loop).
    std::string linkTarget;
    RemoteKind targetKind = RemoteKind::Other;
};

// Where a transfer got to.
struct SftpTransferResult {
    bool ok = false;
    std::uint64_t offset = 0; // bytes of the file now in the target, counting the resumed part
    std::string error;        // the failure in the program's words, "" when ok
    bool localError = false;  // the local file failed (not the server)
};

class SftpSession {
public:
    // Bytes per read or write request, and how many are kept in flight.
    static constexpr std::uint32_t kBlock = 64 * 1024;
    static constexpr int kInFlight = 32;

    // Each request, as the message log shows it ("SFTP: OPEN /pub/f.bin").
    using LogLine = std::function<void(const std::string&)>;
    // Bytes of the file done so far (the resumed part included).
    using Progress = std::function<void(std::uint64_t)>;

    // session: connected and authenticated; not owned. socketFd: the
    // session's socket, which stop() shuts down.
    SftpSession(ssh_session_struct* session, int socketFd, LogLine log = {});
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // Opens the SFTP channel; false with error() set.
    bool open();
    bool isOpen() const { return sftp_ != nullptr; }
    // The last failure, as the user is to read it.
    const std::string& error() const { return error_; }

    // The absolute form of a path ("." is the log-in folder); "" on failure.
    std::string realPath(const std::string& path);
    // The entries of a folder other than "." and "..". onBatch, when given,
    // sees the count so far after each batch the server sends; returning
    // false there stops the listing (which then fails).
    bool list(const std::string& path, std::vector<RemoteEntry>& entries,
              const std::function<bool(std::size_t)>& onBatch = {});
    // The entry itself (lstat), links not followed; follow: the target's.
    bool status(const std::string& path, RemoteEntry& entry, bool follow = false);
    bool makeDirectory(const std::string& path);
    bool removeDirectory(const std::string& path);
    bool rename(const std::string& from, const std::string& to);
    bool remove(const std::string& path);
    // Modification (and access) time, seconds since 1970.
    bool setModified(const std::string& path, std::int64_t modified);

    // The remote file into localPath: from offset on (the local file keeps
    // its first offset bytes), or whole when offset is 0. sizeHint: the
    // file's size from a listing or a status, which saves the requests past
    // its end (a file that grew since is still read whole).
    static constexpr std::uint64_t kUnknownSize = UINT64_MAX;
    SftpTransferResult download(const std::string& remotePath, const std::string& localPath,
                                std::uint64_t offset = 0, const Progress& progress = {},
                                std::uint64_t sizeHint = kUnknownSize);
    // localPath to the remote file: from offset on (the remote file keeps
    // its first offset bytes), or replacing it when offset is 0.
    SftpTransferResult upload(const std::string& localPath, const std::string& remotePath,
                              std::uint64_t offset = 0, const Progress& progress = {});

    // Called on every answer the server sends during a listing or a
    // transfer, so a watchdog can tell a slow server from a stalled one.
    void setActivity(std::function<void()> activity) { activity_ = std::move(activity); }

    // Any thread: ends the call in progress and the connection.
    void stop();
    bool stopped() const { return stopped_.load(); }

    // Whether a name from the server can stand as one entry of a folder.
    static bool safeEntryName(const std::string& name);

private:
    bool fail(const std::string& what, const std::string& path);
    void logLine(const char* request, const std::string& path) const;

    ssh_session_struct* session_;
    int fd_;
    LogLine log_;
    std::function<void()> activity_;
    sftp_session_struct* sftp_ = nullptr;
    std::string error_;
    std::atomic<bool> stopped_{false};
};

} // namespace orven
