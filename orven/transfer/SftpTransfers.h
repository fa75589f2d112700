#pragma once

// One file each way over an SFTP connection, as the FTP transfers do it: a
// download arrives in "<target>.part" and takes the target's place only when
// whole; what arrived of a broken one stays there, and a later download with
// resume goes on from its end. An upload with resume goes on from the end of
// a shorter copy on the server. The file's time is carried over (KEEPTIME),
// and the figures line ends each transfer in the message log.

#include "sftp/SftpConnection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orven {

struct SftpFileOutcome {
    bool ok = false;
    std::string error;       // the failure, for the box or the log
    std::string partialPath; // a download's kept part, "" when none
    std::uint64_t bytes = 0; // moved by this transfer (a resumed part not counted)
    bool localError = false; // the local file failed, not the server or the connection
};

// Bytes done so far of the whole file, and its size (0 when unknown). Called
// on the connection's thread.
using SftpProgress = std::function<void(std::uint64_t done, std::uint64_t size)>;

// What a listing said of the file already, so it is not asked again.
struct SftpKnownFile {
    std::uint64_t size = 0;
    std::int64_t modified = 0; // 0: unknown
};

SftpFileOutcome sftpDownload(SftpConnection& c, const std::string& remotePath,
                             const std::string& localPath, bool resume,
                             const SftpProgress& progress = {},
                             const SftpKnownFile* known = nullptr);
SftpFileOutcome sftpUpload(SftpConnection& c, const std::string& localPath,
                           const std::string& remotePath, bool resume,
                           const SftpProgress& progress = {});

// The same from a given offset, straight into the target: a download
// keeps the local file's first offset bytes and writes the rest after
// them, an upload keeps the server's first offset bytes. An offset past the
// end of the source is refused.
SftpFileOutcome sftpDownloadAt(SftpConnection& c, const std::string& remotePath,
                               const std::string& localPath, std::uint64_t offset,
                               const SftpProgress& progress = {});
SftpFileOutcome sftpUploadAt(SftpConnection& c, const std::string& localPath,
                             const std::string& remotePath, std::uint64_t offset,
                             const SftpProgress& progress = {});

// A remote path for what the user typed: as it is when absolute, else in
// the folder given.
std::string sftpPathIn(const std::string& folder, const std::string& path);

} // namespace orven
