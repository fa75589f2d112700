/*
 * Moves single files over an open SFTP connection. Each public function first settles the facts of
 * the source and the byte to start from, then leaves the moving to fetch or send, which run the
 * session's transfer inside SftpConnection::run and fill an SftpFileOutcome. A source that fails
 * its checks ends the call before a byte is moved. The figures line is logged once the result is
 * known, and the file's time is set only after a complete transfer.
 */
#include "SftpTransfers.h"

#include "TransferFigures.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/TickCount.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <cstring>

namespace orven {

namespace {

// start is the tick count from before the transfer; the end is read here, so the call belongs
// directly after the work it measures.
void logFigures(const char* label, std::uint64_t bytes, std::uint32_t start, bool failed) {
    logMessage(formatTransferStats(label, static_cast<std::int64_t>(bytes), start,
                                   platform::tickCount(), failed));
}

} // namespace

// "/srv" and "a.txt" give "/srv/a.txt"; "/" and "a.txt" give "/a.txt" without a doubled slash. An
// empty path or an empty folder returns path unchanged.
std::string sftpPathIn(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) {
        return path;
    }
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

namespace {

// The remote file's size and time: from the listing when given, else asked.
bool remoteFile(SftpConnection& c, const std::string& remotePath, const SftpKnownFile* known,
                RemoteEntry& facts, SftpFileOutcome& out) {
    // A listing's facts are taken as they are, without a request. The kind has to be filled in
    // here, or the test for a regular file below could refuse it.
    if (known) {
        facts.kind = RemoteKind::File;
        facts.size = known->size;
        facts.modified = known->modified;
    } else if (!c.run([&](SftpSession& s) { return s.status(remotePath, facts, true); })) {
        out.error = c.error();
        return false;
    }
    if (facts.kind != RemoteKind::File) {
        out.error = remotePath + " is not a file";
        return false;
    }
    return true;
}

// The remote file into target from byte from on; out gets what came of it.
void fetch(SftpConnection& c, const std::string& remotePath, const std::string& target,
           std::uint64_t from, const RemoteEntry& facts, const SftpProgress& progress,
           SftpFileOutcome& out) {
    SftpTransferResult r;
    // Set beforehand, so that bytes comes out as 0 when the connection cannot run the download at
    // all.
    r.offset = from;
    c.run([&](SftpSession& s) {
        r = s.download(
            remotePath, target, from,
            [&](std::uint64_t done) {
                if (progress) {
                    progress(done, facts.size);
                }
            },
            facts.size);
        return r.ok;
    });
    // r.offset is the position reached in the file, not a count: from 400 to 1000 makes 600 bytes.
    // The test keeps the unsigned difference from wrapping when the position is below from.
    out.bytes = r.offset > from ? r.offset - from : 0;
    out.ok = r.ok;
    if (!r.ok) {
        out.localError = r.localError;
        // The condition covers both tests before the question mark: a local failure, or a
        // connection without a text, gives the transfer's own error; otherwise the connection's
        // text is used.
        out.error = r.localError || c.error().empty() ? r.error : c.error();
    }
}

// Does nothing when the option is off or the time is 0, that is, unknown. A time that cannot be
// set is only logged, and the download still counts as successful.
void keepTime(const std::string& localPath, const RemoteEntry& facts) {
    if (programOptions().keepTime && facts.modified != 0 &&
        !platform::setFileModified(localPath, facts.modified)) {
        logMessagef("cannot set the time of %s", localPath.c_str());
    }
}

// The local file to be sent: a regular file, with its size and time.
bool localFile(const std::string& localPath, platform::FileStatus& st, SftpFileOutcome& out) {
    // Marks a failure as local, so that callers do not blame the server. A folder gets a wording
    // of its own, because reading its status succeeded and left no system error to quote.
    if (!platform::fileStatus(localPath, st) || !st.isRegular) {
        out.error = "Cannot read " + localPath + ": " +
                    (st.isDirectory ? "a folder" : std::strerror(platform::lastFileError()));
        out.localError = true;
        return false;
    }
    return true;
}

// localPath to the server from byte from on (the file's time after it).
void send(SftpConnection& c, const std::string& localPath, const std::string& remotePath,
          std::uint64_t from, const platform::FileStatus& st, const SftpProgress& progress,
          SftpFileOutcome& out) {
    const std::uint32_t start = platform::tickCount();
    SftpTransferResult r;
    r.offset = from;
    bool timeSet = true;
    c.run([&](SftpSession& s) {
        r = s.upload(localPath, remotePath, from, [&](std::uint64_t done) {
            if (progress) {
                progress(done, st.size);
            }
        });
        // The time is set after the upload, as writing to the file would change it again, and in
        // the same run, while the session is at hand. If the server refuses, that is logged below
        // and r.ok stays true.
        if (r.ok && programOptions().keepTime) {
            timeSet = s.setModified(remotePath, st.modified);
        }
        return r.ok;
    });
    if (!timeSet) {
        logMessagef("cannot set the time of %s", remotePath.c_str());
    }
    out.bytes = r.offset > from ? r.offset - from : 0;
    out.ok = r.ok;
    if (!r.ok) {
        out.localError = r.localError;
        out.error = r.localError || c.error().empty() ? r.error : c.error();
    }
    // Logged here for both kinds of upload, since nothing after send can change the result.
    // Downloads log in their own functions, because the rename may still fail.
    logFigures("Transmitted", out.bytes, start, !out.ok);
}

std::string beyondEnd(const std::string& name, std::uint64_t offset, std::uint64_t size) {
    return "Cannot go on from byte " + std::to_string(offset) + " of " + name + ": it has " +
           std::to_string(size) + " bytes";
}

} // namespace

// Fetches into the ".part" file and renames it onto localPath when complete, so a broken transfer
// does not touch an existing target. The outcome's bytes count this transfer alone: a part of 400
// bytes resumed towards 1000 gives 600.
SftpFileOutcome sftpDownload(SftpConnection& c, const std::string& remotePath,
                             const std::string& localPath, bool resume,
                             const SftpProgress& progress, const SftpKnownFile* known) {
    SftpFileOutcome out;
    RemoteEntry facts;
    if (!remoteFile(c, remotePath, known, facts, out)) {
        return out;
    }
    const std::string part = localPath + ".part";
    std::uint64_t from = 0;
    platform::FileStatus st;
    // Only a part shorter than the server's file is continued. One as long or longer, such as 1000
    // bytes for a file of 1000, is fetched again from byte 0.
    if (resume && platform::fileStatus(part, st) && st.isRegular && st.size < facts.size) {
        from = st.size;
        logMessagef("resuming %s at byte %llu of %llu", part.c_str(),
                    static_cast<unsigned long long>(from),
                    static_cast<unsigned long long>(facts.size));
    }
    const std::uint32_t start = platform::tickCount();
    fetch(c, remotePath, part, from, facts, progress, out);
    // A failed rename makes the whole download a local failure, though every byte arrived. The
    // part then has its full content and is reported as kept below.
    if (out.ok && !platform::renameFile(part, localPath)) {
        out.ok = false;
        out.localError = true;
        out.error = "Cannot rename " + part + " to " + localPath + ": " +
                    std::strerror(platform::lastFileError());
    }
    logFigures("Received", out.bytes, start, !out.ok);
    if (out.ok) {
        // Reached after a failed fetch or rename. st is read afresh, as it may hold the size from
        // before the transfer. A part with content is kept for a later resume; an empty one is
        // removed.
        keepTime(localPath, facts);
    } else if (platform::fileStatus(part, st) && st.size > 0) {
        out.partialPath = part;
        logMessagef("incomplete download kept as %s", part.c_str());
    } else {
        platform::removeFile(part);
    }
    return out;
}

// Writes into localPath itself, without a ".part" file, so partialPath stays empty and a broken
// transfer leaves its bytes in the target. The size is asked from the server each time.
SftpFileOutcome sftpDownloadAt(SftpConnection& c, const std::string& remotePath,
                               const std::string& localPath, std::uint64_t offset,
                               const SftpProgress& progress) {
    SftpFileOutcome out;
    RemoteEntry facts;
    if (!remoteFile(c, remotePath, nullptr, facts, out)) {
        return out;
    }
    // An offset equal to the size is let through with nothing left to fetch: for 1000 bytes, 1000
    // passes and 1001 is refused. The refusal comes before the local file is opened.
    if (offset > facts.size) {
        out.error = beyondEnd(remotePath, offset, facts.size);
        return out;
    }
    const std::uint32_t start = platform::tickCount();
    fetch(c, remotePath, localPath, offset, facts, progress, out);
    logFigures("Received", out.bytes, start, !out.ok);
    if (out.ok) {
        keepTime(localPath, facts);
    }
    return out;
}

SftpFileOutcome sftpUpload(SftpConnection& c, const std::string& localPath,
                           const std::string& remotePath, bool resume,
                           const SftpProgress& progress) {
    SftpFileOutcome out;
    platform::FileStatus st;
    if (!localFile(localPath, st, out)) {
        return out;
    }
    std::uint64_t from = 0;
    if (resume) {
        RemoteEntry there;
        // The server's copy is continued when it is a file, not empty and shorter than the local
        // one: 300 of 900 bytes goes on at 300. In the other cases, a missing copy included, from
        // stays 0 and the whole file is sent.
        if (c.run([&](SftpSession& s) { return s.status(remotePath, there, true); }) &&
            there.kind == RemoteKind::File && there.size > 0 && there.size < st.size) {
            from = there.size;
            logMessagef("resuming the upload of %s at byte %llu of %llu", localPath.c_str(),
                        static_cast<unsigned long long>(from),
                        static_cast<unsigned long long>(st.size));
        }
        // A failed status is normal when there is no copy yet, so it does not end the upload by
        // itself; a connection that closed meanwhile does.
        if (!c.isOpen()) {
            out.error = c.error();
            return out;
        }
    }
    send(c, localPath, remotePath, from, st, progress, out);
    return out;
}

// Relies on the caller for the length of the server's copy, which is not asked here. An offset
// past the end is a local error, as the source is the local file.
SftpFileOutcome sftpUploadAt(SftpConnection& c, const std::string& localPath,
                             const std::string& remotePath, std::uint64_t offset,
                             const SftpProgress& progress) {
    SftpFileOutcome out;
    platform::FileStatus st;
    if (!localFile(localPath, st, out)) {
        return out;
    }
    if (offset > st.size) {
        out.error = beyondEnd(localPath, offset, st.size);
        out.localError = true;
        return out;
    }
    send(c, localPath, remotePath, offset, st, progress, out);
    return out;
}

} // namespace orven
