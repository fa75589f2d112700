/*
 * Carries out the calls of a remote pane on an SFTP connection it only borrows. A path is first
 * made absolute by serverPath, from directory_ or the log-in folder; folder operations then go
 * through ran, which keeps error_ in step with the last result. File transfers go to the functions
 * of SftpTransfers, chosen by the request's offset, and outcomeOf turns their result into the
 * interface's form and sets error_ itself.
 */
#include "SftpRemoteConnection.h"

#include "SftpTransfers.h"

#include <cstdio>

namespace orven {

// Kinds without a case of their own, such as devices, are listed as files. A link whose target is
// a 500-byte file becomes a File of size 500 with its linkTarget kept; a link to a folder stays a
// Link without a size. A modified time of 0 means unknown and is not passed on.
ListingEntry listingEntryOf(const RemoteEntry& e) {
    ListingEntry l;
    l.name = e.name;
    switch (e.kind) {
    case RemoteKind::Directory:
        l.kind = ListingEntry::Kind::Directory;
        break;
    case RemoteKind::Link:
        // A link to a file is listed as the file; one to a folder (or one
        // that leads nowhere) as a link, which a pane treats as a folder.
        l.kind =
            e.targetKind == RemoteKind::File ? ListingEntry::Kind::File : ListingEntry::Kind::Link;
        l.linkTarget = e.linkTarget;
        break;
    default:
        l.kind = ListingEntry::Kind::File;
        break;
    }
    if (e.kind == RemoteKind::File || l.kind == ListingEntry::Kind::File) {
        l.size = e.size;
    }
    if (e.modified != 0) {
        l.modified = e.modified;
    }
    if (e.hasPermissions) {
        char text[8];
        // Four octal digits with leading zeros: permissions of decimal 416 give "0640". The buffer
        // takes seven digits and the end mark, and snprintf cuts off what is longer.
        std::snprintf(text, sizeof text, "%04o", e.permissions);
        l.permissions = text;
    }
    return l;
}

SftpRemoteConnection::SftpRemoteConnection(SftpConnection& connection) : connection_(connection) {}

// Runs op on the session and records how it went: the connection's text on failure, an empty
// error_ on success. A caller with a message of its own must therefore set it after this returns.
bool SftpRemoteConnection::ran(const std::function<bool(SftpSession&)>& op) {
    if (!connection_.run(op)) {
        error_ = connection_.error();
        return false;
    }
    error_.clear();
    return true;
}

bool SftpRemoteConnection::isOpen() const {
    return connection_.isOpen();
}

void SftpRemoteConnection::close() {
    connection_.close();
}

// directory_ stays empty until the first successful changeDirectory; until then the log-in folder
// stands in, and "/" when that is empty too. In "/srv/data", "a/b" becomes "/srv/data/a/b", while
// "/etc" stays as it is. The parts are only joined here; ".." is not worked out.
std::string SftpRemoteConnection::serverPath(const std::string& path) const {
    std::string dir = directory_.empty() ? connection_.home() : directory_;
    if (dir.empty()) {
        dir = "/";
    }
    return path.empty() ? dir : sftpPathIn(dir, path);
}

std::string SftpRemoteConnection::currentDirectory() {
    if (!isOpen()) {
        error_ = "The SFTP connection is closed.";
        return {};
    }
    return serverPath("");
}

// Moves to path only after the server confirmed it as a directory; on any failure directory_ keeps
// its old value. What is stored is the server's realPath, so relative steps do not pile up in it.
bool SftpRemoteConnection::changeDirectory(const std::string& path) {
    const std::string wanted = serverPath(path);
    std::string real;
    bool folder = true;
    if (!ran([&](SftpSession& s) {
            RemoteEntry e;
            if (!s.status(wanted, e, true)) {
                return false;
            }
            folder = e.kind == RemoteKind::Directory;
            real = folder ? s.realPath(wanted) : wanted;
            // A path that is not a folder counts as a success of the run, so that the message
            // below can say what is wrong. An empty realPath for a folder is a failure.
            return !folder || !real.empty();
        })) {
        return false;
    }
    if (!folder) {
        error_ = wanted + " is not a folder";
        return false;
    }
    directory_ = real;
    return true;
}

bool SftpRemoteConnection::list(const std::string& path, std::vector<ListingEntry>& entries) {
    entries.clear();
    std::vector<RemoteEntry> found;
    const std::string dir = serverPath(path);
    if (!ran([&](SftpSession& s) { return s.list(dir, found); })) {
        return false;
    }
    entries.reserve(found.size());
    for (const RemoteEntry& e : found) {
        entries.push_back(listingEntryOf(e));
    }
    return true;
}

bool SftpRemoteConnection::makeDirectory(const std::string& path) {
    const std::string p = serverPath(path);
    return ran([&](SftpSession& s) { return s.makeDirectory(p); });
}

bool SftpRemoteConnection::removeDirectory(const std::string& path) {
    const std::string p = serverPath(path);
    return ran([&](SftpSession& s) { return s.removeDirectory(p); });
}

bool SftpRemoteConnection::rename(const std::string& from, const std::string& to) {
    // Both names are resolved in the same current directory: in "/srv", renaming "a" to "b" sends
    // "/srv/a" and "/srv/b".
    const std::string a = serverPath(from), b = serverPath(to);
    return ran([&](SftpSession& s) { return s.rename(a, b); });
}

bool SftpRemoteConnection::remove(const std::string& path) {
    const std::string p = serverPath(path);
    return ran([&](SftpSession& s) { return s.remove(p); });
}

// The transfers do not pass through ran, so error_ is set here. A failure's text goes into
// localError or reply, depending on which side failed. The connection's state is read after the
// transfer, which tells a broken connection from a refused file.
RemoteFileOutcome SftpRemoteConnection::outcomeOf(const SftpFileOutcome& r) {
    RemoteFileOutcome out;
    out.complete = r.ok;
    out.bytes = r.bytes;
    out.partialPath = r.partialPath;
    if (!r.ok) {
        out.connectionLost = !connection_.isOpen();
        if (r.localError) {
            out.localError = r.error;
        } else {
            out.reply = r.error;
        }
    }
    error_ = r.ok ? std::string() : r.error;
    return out;
}

namespace {

// The returned function holds a reference to request and must not outlive it; the callers below
// use it within their own call. With offset 1000, a report of 1500 bytes is passed on as 500, and
// one of 1000 or less as 0, since the unsigned difference would wrap round. Without a progress
// function the result is empty, which the transfers test before calling.
SftpProgress progressOf(const RemoteFileRequest& request, std::uint64_t offset) {
    if (!request.progress) {
        return {};
    }
    // The request counts this transfer's bytes; the session counts the
    // file's, the part from before included.
    return [&request, offset](std::uint64_t done, std::uint64_t) {
        request.progress(done > offset ? done - offset : 0);
    };
}

} // namespace

// From offset 0 the file arrives through the ".part" file, and resume is false, so a part left
// from before is not continued. A greater offset writes straight into localPath behind the bytes
// already there.
RemoteFileOutcome SftpRemoteConnection::receiveFile(const RemoteFileRequest& request) {
    const std::string remote = serverPath(request.remotePath);
    const SftpProgress progress = progressOf(request, request.offset);
    return outcomeOf(
        request.offset > 0
            ? sftpDownloadAt(connection_, remote, request.localPath, request.offset, progress)
            : sftpDownload(connection_, remote, request.localPath, false, progress));
}

// Sends the whole file from offset 0 without looking for a shorter copy on the server; a greater
// offset goes on from exactly that byte.
RemoteFileOutcome SftpRemoteConnection::sendFile(const RemoteFileRequest& request) {
    const std::string remote = serverPath(request.remotePath);
    const SftpProgress progress = progressOf(request, request.offset);
    return outcomeOf(
        request.offset > 0
            ? sftpUploadAt(connection_, request.localPath, remote, request.offset, progress)
            : sftpUpload(connection_, request.localPath, remote, false, progress));
}

} // namespace orven
