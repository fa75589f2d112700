#include "SftpTransfers.h"

#include "TransferFigures.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/TickCount.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <cstring>

namespace orven {

namespace {

void logFigures(const char* label, std::uint64_t bytes, std::uint32_t start, bool failed) {
    logMessage(formatTransferStats(label, static_cast<std::int64_t>(bytes), start,
                                   platform::tickCount(), failed));
}

} // namespace

std::string sftpPathIn(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) {
        return path;
    }
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

SftpFileOutcome sftpDownload(SftpConnection& c, const std::string& remotePath,
                             const std::string& localPath, bool resume,
                             const SftpProgress& progress, const SftpKnownFile* known) {
    SftpFileOutcome out;
    RemoteEntry facts;
    if (known) {
        facts.kind = RemoteKind::File;
        facts.size = known->size;
        facts.modified = known->modified;
    } else if (!c.run([&](SftpSession& s) { return s.status(remotePath, facts, true); })) {
        out.error = c.error();
        return out;
    }
    if (facts.kind != RemoteKind::File) {
        out.error = remotePath + " is not a file";
        return out;
    }
    const std::string part = localPath + ".part";
    std::uint64_t from = 0;
    platform::FileStatus st;
    if (resume && platform::fileStatus(part, st) && st.isRegular && st.size < facts.size) {
        from = st.size;
        logMessagef("resuming %s at byte %llu of %llu", part.c_str(),
                    static_cast<unsigned long long>(from),
                    static_cast<unsigned long long>(facts.size));
    }
    const std::uint32_t start = platform::tickCount();
    SftpTransferResult r;
    r.offset = from;
    c.run([&](SftpSession& s) {
        r = s.download(
            remotePath, part, from,
            [&](std::uint64_t done) {
                if (progress) {
                    progress(done, facts.size);
                }
            },
            facts.size);
        return r.ok;
    });
    out.bytes = r.offset > from ? r.offset - from : 0;
    out.ok = r.ok;
    if (!r.ok) {
        out.error = r.localError || c.error().empty() ? r.error : c.error();
    } else if (!platform::renameFile(part, localPath)) {
        out.ok = false;
        out.error = "Cannot rename " + part + " to " + localPath + ": " +
                    std::strerror(platform::lastFileError());
    }
    logFigures("Received", out.bytes, start, !out.ok);
    if (out.ok) {
        if (programOptions().keepTime && facts.modified != 0 &&
            !platform::setFileModified(localPath, facts.modified)) {
            logMessagef("cannot set the time of %s", localPath.c_str());
        }
    } else if (platform::fileStatus(part, st) && st.size > 0) {
        out.partialPath = part;
        logMessagef("incomplete download kept as %s", part.c_str());
    } else {
        platform::removeFile(part);
    }
    return out;
}

SftpFileOutcome sftpUpload(SftpConnection& c, const std::string& localPath,
                           const std::string& remotePath, bool resume,
                           const SftpProgress& progress) {
    SftpFileOutcome out;
    platform::FileStatus st;
    if (!platform::fileStatus(localPath, st) || !st.isRegular) {
        out.error = "Cannot read " + localPath + ": " +
                    (st.isDirectory ? "a folder" : std::strerror(platform::lastFileError()));
        return out;
    }
    std::uint64_t from = 0;
    if (resume) {
        RemoteEntry there;
        if (c.run([&](SftpSession& s) { return s.status(remotePath, there, true); }) &&
            there.kind == RemoteKind::File && there.size > 0 && there.size < st.size) {
            from = there.size;
            logMessagef("resuming the upload of %s at byte %llu of %llu", localPath.c_str(),
                        static_cast<unsigned long long>(from),
                        static_cast<unsigned long long>(st.size));
        }
        if (!c.isOpen()) {
            out.error = c.error();
            return out;
        }
    }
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
        out.error = r.localError || c.error().empty() ? r.error : c.error();
    }
    logFigures("Transmitted", out.bytes, start, !out.ok);
    return out;
}

} // namespace orven
