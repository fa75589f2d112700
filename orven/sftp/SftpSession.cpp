#include "SftpSession.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/StreamConnect.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <memory>
#include <sys/time.h>
#include <vector>

namespace orven {

namespace {

// Request and reply numbers of the SFTP protocol (version 3).
constexpr std::uint8_t kFxpWrite = 6;
constexpr std::uint8_t kFxpStatus = 101;
// The longest reply accepted to a write: a status with its texts.
constexpr std::uint32_t kMaxStatusReply = 64 * 1024;

const char* statusText(int code) {
    switch (code) {
    case SSH_FX_EOF:
        return "end of file";
    case SSH_FX_NO_SUCH_FILE:
        return "no such file or folder";
    case SSH_FX_PERMISSION_DENIED:
        return "permission denied";
    case SSH_FX_FAILURE:
        return "the server refused";
    case SSH_FX_BAD_MESSAGE:
        return "the server did not understand the request";
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return "the connection was lost";
    case SSH_FX_OP_UNSUPPORTED:
        return "the server does not offer this";
    case SSH_FX_FILE_ALREADY_EXISTS:
        return "it exists already";
    default:
        return nullptr;
    }
}

RemoteKind kindOf(std::uint8_t type) {
    switch (type) {
    case SSH_FILEXFER_TYPE_REGULAR:
        return RemoteKind::File;
    case SSH_FILEXFER_TYPE_DIRECTORY:
        return RemoteKind::Directory;
    case SSH_FILEXFER_TYPE_SYMLINK:
        return RemoteKind::Link;
    default:
        return RemoteKind::Other;
    }
}

void fillEntry(const sftp_attributes a, RemoteEntry& e) {
    e.kind = kindOf(a->type);
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) {
        e.size = a->size;
    }
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        e.modified = a->mtime64 ? static_cast<std::int64_t>(a->mtime64) : a->mtime;
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        e.permissions = a->permissions & 07777;
        e.hasPermissions = true;
    }
    e.owner = a->owner ? a->owner : "";
    e.group = a->group ? a->group : "";
}

struct AttributesFree {
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attributes = std::unique_ptr<sftp_attributes_struct, AttributesFree>;

struct FileClose {
    void operator()(sftp_file f) const { sftp_close(f); }
};
using RemoteFile = std::unique_ptr<sftp_file_struct, FileClose>;

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void putU32(std::vector<char>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v >> 24);
    b[at + 1] = static_cast<char>(v >> 16);
    b[at + 2] = static_cast<char>(v >> 8);
    b[at + 3] = static_cast<char>(v);
}

std::uint32_t getU32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Exactly n bytes from the channel; false when it ended or failed.
bool readExact(ssh_channel channel, unsigned char* into, std::size_t n) {
    while (n > 0) {
        const int got = ssh_channel_read(channel, into, static_cast<std::uint32_t>(n), 0);
        if (got < 0) {
            return false;
        }
        if (got == 0 && (ssh_channel_is_eof(channel) || !ssh_channel_is_open(channel))) {
            return false;
        }
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

SftpSession::SftpSession(ssh_session_struct* session, int socketFd, LogLine log)
    : session_(session), fd_(socketFd), log_(std::move(log)) {}

SftpSession::~SftpSession() {
    if (sftp_) {
        sftp_free(sftp_);
    }
}

bool SftpSession::safeEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void SftpSession::logLine(const char* request, const std::string& path) const {
    if (log_) {
        log_(std::string("SFTP: ") + request + (path.empty() ? "" : " ") + path);
    }
}

bool SftpSession::fail(const std::string& what, const std::string& path) {
    if (stopped_) {
        error_ = what + " " + path + ": the connection was closed";
        return false;
    }
    const int code = sftp_ ? sftp_get_error(sftp_) : SSH_FX_OK;
    const char* text = code != SSH_FX_OK ? statusText(code) : nullptr;
    std::string detail = text ? text : ssh_get_error(session_);
    if (detail.empty()) {
        detail = "the server refused";
    }
    error_ = what + " " + path + ": " + detail;
    return false;
}

bool SftpSession::open() {
    logLine("INIT", "");
    sftp_ = sftp_new(session_);
    if (!sftp_) {
        error_ = std::string("The SFTP channel could not be opened: ") + ssh_get_error(session_);
        return false;
    }
    if (sftp_init(sftp_) != SSH_OK) {
        error_ = std::string("The server offers no SFTP: ") + ssh_get_error(session_);
        sftp_free(sftp_);
        sftp_ = nullptr;
        return false;
    }
    return true;
}

void SftpSession::stop() {
    stopped_ = true;
    if (fd_ >= 0) {
        platform::ShutdownStream(fd_);
    }
}

std::string SftpSession::realPath(const std::string& path) {
    logLine("REALPATH", path);
    char* real = sftp_canonicalize_path(sftp_, path.c_str());
    if (!real) {
        fail("REALPATH", path);
        return {};
    }
    std::string result = real;
    ssh_string_free_char(real);
    return result;
}

bool SftpSession::list(const std::string& path, std::vector<RemoteEntry>& entries,
                       const std::function<bool(std::size_t)>& onBatch) {
    entries.clear();
    logLine("OPENDIR", path);
    sftp_dir dir = sftp_opendir(sftp_, path.c_str());
    if (!dir) {
        return fail("OPENDIR", path);
    }
    std::vector<std::size_t> links;
    bool ok = true;
    while (sftp_attributes a = sftp_readdir(sftp_, dir)) {
        Attributes held(a);
        const std::string name = a->name ? a->name : "";
        if (!safeEntryName(name)) {
            continue;
        }
        RemoteEntry e;
        e.name = name;
        fillEntry(a, e);
        if (e.kind == RemoteKind::Link) {
            links.push_back(entries.size());
        }
        entries.push_back(std::move(e));
        if (activity_ && entries.size() % 100 == 0) {
            activity_();
        }
        if (onBatch && entries.size() % 1000 == 0 && !onBatch(entries.size())) {
            ok = false;
            error_ = "READDIR " + path + ": stopped";
            break;
        }
    }
    if (ok && !sftp_dir_eof(dir)) {
        ok = fail("READDIR", path);
    }
    sftp_closedir(dir);
    if (!ok) {
        return false;
    }
    for (std::size_t i : links) {
        RemoteEntry& e = entries[i];
        const std::string full = joinPath(path, e.name);
        if (char* target = sftp_readlink(sftp_, full.c_str())) {
            e.linkTarget = target;
            ssh_string_free_char(target);
        }
        if (Attributes t{sftp_stat(sftp_, full.c_str())}) {
            e.targetKind = kindOf(t->type);
            if (e.targetKind == RemoteKind::File && (t->flags & SSH_FILEXFER_ATTR_SIZE)) {
                e.size = t->size;
            }
        }
        if (stopped_) {
            return fail("STAT", full);
        }
    }
    if (onBatch) {
        onBatch(entries.size());
    }
    return true;
}

bool SftpSession::status(const std::string& path, RemoteEntry& entry, bool follow) {
    logLine(follow ? "STAT" : "LSTAT", path);
    Attributes a{follow ? sftp_stat(sftp_, path.c_str()) : sftp_lstat(sftp_, path.c_str())};
    if (!a) {
        return fail(follow ? "STAT" : "LSTAT", path);
    }
    entry = RemoteEntry();
    const std::size_t slash = path.find_last_of('/');
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    fillEntry(a.get(), entry);
    return true;
}

bool SftpSession::makeDirectory(const std::string& path) {
    logLine("MKDIR", path);
    return sftp_mkdir(sftp_, path.c_str(), 0755) == SSH_OK || fail("MKDIR", path);
}

bool SftpSession::removeDirectory(const std::string& path) {
    logLine("RMDIR", path);
    return sftp_rmdir(sftp_, path.c_str()) == SSH_OK || fail("RMDIR", path);
}

bool SftpSession::rename(const std::string& from, const std::string& to) {
    logLine("RENAME", from + " " + to);
    return sftp_rename(sftp_, from.c_str(), to.c_str()) == SSH_OK || fail("RENAME", from);
}

bool SftpSession::remove(const std::string& path) {
    logLine("REMOVE", path);
    return sftp_unlink(sftp_, path.c_str()) == SSH_OK || fail("REMOVE", path);
}

bool SftpSession::setModified(const std::string& path, std::int64_t modified) {
    logLine("SETSTAT", path);
    struct timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(modified);
    times[1].tv_sec = static_cast<time_t>(modified);
    return sftp_utimes(sftp_, path.c_str(), times) == SSH_OK || fail("SETSTAT", path);
}

SftpTransferResult SftpSession::download(const std::string& remotePath,
                                         const std::string& localPath, std::uint64_t offset,
                                         const Progress& progress, std::uint64_t sizeHint) {
    SftpTransferResult r;
    r.offset = offset;
    logLine("OPEN", remotePath);
    RemoteFile file{sftp_open(sftp_, remotePath.c_str(), O_RDONLY, 0)};
    if (!file) {
        fail("OPEN", remotePath);
        r.error = error_;
        return r;
    }
    platform::FileWriter out;
    const bool opened = offset ? out.openAt(localPath, offset) : out.open(localPath);
    if (!opened) {
        r.error = localPath + ": " + std::strerror(out.error());
        r.localError = true;
        error_ = r.error;
        return r;
    }

    struct Request {
        int id;
        std::uint64_t offset;
        std::uint32_t length;
    };
    std::deque<Request> inFlight;
    std::uint64_t next = offset; // the offset of the next request
    bool atEnd = false;
    bool failed = false;
    auto request = [&](std::uint64_t at, std::uint32_t length) {
        if (sftp_seek64(file.get(), at) < 0) {
            return false;
        }
        const int id = sftp_async_read_begin(file.get(), length);
        if (id < 0) {
            return false;
        }
        inFlight.push_back({id, at, length});
        return true;
    };
    std::vector<char> buffer(kBlock);
    // Requests in flight start at one and double with each full answer, so
    // a small file costs one round trip and a large one soon has them all.
    // With a known size no request starts beyond it, and a short answer that
    // reaches it is the end; a full one there means the file grew since, and
    // it is read on to its real end.
    std::size_t window = 1;
    bool sized = sizeHint != kUnknownSize;
    while (!failed && (!atEnd || !inFlight.empty())) {
        while (!atEnd && !failed && inFlight.size() < window && (!sized || next <= sizeHint)) {
            failed = !request(next, kBlock);
            next += kBlock;
        }
        if (inFlight.empty()) {
            break;
        }
        const Request q = inFlight.front();
        inFlight.pop_front();
        const int got = sftp_async_read(file.get(), buffer.data(), q.length, q.id);
        if (got < 0) {
            failed = true;
            break;
        }
        if (activity_) {
            activity_();
        }
        if (atEnd || q.offset != r.offset) {
            continue; // past the end (or after a hole): answered only to keep the channel in step
        }
        if (got == 0) {
            atEnd = true;
            continue;
        }
        if (!out.write(buffer.data(), static_cast<std::size_t>(got))) {
            r.localError = true;
            r.error = localPath + ": " + std::strerror(out.error());
            atEnd = true; // stop asking; the answers in flight are still read
            continue;
        }
        r.offset += static_cast<std::uint64_t>(got);
        if (progress) {
            progress(r.offset);
        }
        if (static_cast<std::uint32_t>(got) == q.length) {
            window = std::min<std::size_t>(window * 2, kInFlight);
            if (sized && r.offset > sizeHint) {
                sized = false; // it grew: on to the end
            }
        } else if (sized && r.offset >= sizeHint) {
            atEnd = true;
        } else {
            // A short answer before the end: ask again from where it stopped,
            // and let the requests after it (now out of step) run out.
            for (Request& later : inFlight) {
                later.offset = UINT64_MAX;
            }
            next = r.offset;
            failed = !request(next, kBlock);
            next += kBlock;
        }
    }
    if (failed) {
        // The connection broke; the answers still in flight will not come.
        inFlight.clear();
        fail("READ", remotePath);
        r.error = error_;
    }
    if (!out.close() && r.error.empty()) {
        r.localError = true;
        r.error = localPath + ": " + std::strerror(out.error());
    }
    file.reset();
    r.ok = r.error.empty();
    if (!r.ok) {
        error_ = r.error;
    }
    return r;
}

SftpTransferResult SftpSession::upload(const std::string& localPath, const std::string& remotePath,
                                       std::uint64_t offset, const Progress& progress) {
    SftpTransferResult r;
    r.offset = offset;
    platform::FileReader in;
    if (!in.open(localPath) || (offset && !in.seek(offset))) {
        r.error = localPath + ": " + std::strerror(in.error() ? in.error() : EIO);
        r.localError = true;
        error_ = r.error;
        return r;
    }
    logLine("OPEN", remotePath);
    const int flags = O_WRONLY | O_CREAT | (offset ? 0 : O_TRUNC);
    RemoteFile file{sftp_open(sftp_, remotePath.c_str(), flags, 0644)};
    if (!file) {
        fail("OPEN", remotePath);
        r.error = error_;
        return r;
    }

    // Writes go out as protocol packets of our own on the SFTP channel, many
    // at a time; the library's write waits for each answer in turn. The
    // request numbers come from the session's counter, so they never meet
    // one the library hands out, and every answer is read here before the
    // library reads the channel again.
    sftp_session s = sftp_;
    const ssh_string handle = file->handle;
    const std::uint32_t handleLength = static_cast<std::uint32_t>(ssh_string_len(handle));
    const std::size_t header = 4 + 1 + 4 + 4 + handleLength + 8 + 4;
    std::vector<char> packet(header + kBlock);
    packet[4] = static_cast<char>(kFxpWrite);
    putU32(packet, 9, handleLength);
    std::memcpy(packet.data() + 13, ssh_string_data(handle), handleLength);

    std::deque<std::pair<std::uint32_t, std::uint32_t>> inFlight; // id, length
    enum class Answer { Done, Refused, Broken };
    std::string refusal; // the first refused write
    std::vector<unsigned char> reply;
    auto readReply = [&]() {
        unsigned char length[4];
        if (!readExact(s->channel, length, 4)) {
            return Answer::Broken;
        }
        const std::uint32_t n = getU32(length);
        if (n < 9 || n > kMaxStatusReply) {
            return Answer::Broken;
        }
        reply.resize(n);
        if (!readExact(s->channel, reply.data(), n)) {
            return Answer::Broken;
        }
        if (activity_) {
            activity_();
        }
        const std::uint32_t id = getU32(reply.data() + 1);
        auto it = std::find_if(inFlight.begin(), inFlight.end(),
                               [id](const auto& q) { return q.first == id; });
        if (reply[0] != kFxpStatus || it == inFlight.end()) {
            return Answer::Broken;
        }
        const std::uint32_t code = getU32(reply.data() + 5);
        const std::uint32_t done = it->second;
        inFlight.erase(it);
        if (code != SSH_FX_OK) {
            if (refusal.empty()) {
                const char* text = statusText(static_cast<int>(code));
                refusal = text ? text : "the server refused";
            }
            return Answer::Refused;
        }
        if (refusal.empty()) {
            r.offset += done;
            if (progress) {
                progress(r.offset);
            }
        }
        return Answer::Done;
    };
    std::uint64_t sent = offset;
    bool localFailed = false;
    bool broken = false;
    while (refusal.empty()) {
        const long got = in.read(packet.data() + header, kBlock);
        if (got <= 0) {
            localFailed = got < 0;
            break;
        }
        const std::uint32_t id = ++s->id_counter;
        const std::size_t total = header + static_cast<std::size_t>(got);
        putU32(packet, 0, static_cast<std::uint32_t>(total - 4));
        putU32(packet, 5, id);
        const std::size_t at = 13 + handleLength;
        putU32(packet, at, static_cast<std::uint32_t>(sent >> 32));
        putU32(packet, at + 4, static_cast<std::uint32_t>(sent));
        putU32(packet, at + 8, static_cast<std::uint32_t>(got));
        if (ssh_channel_write(s->channel, packet.data(), static_cast<std::uint32_t>(total)) !=
            static_cast<int>(total)) {
            broken = true;
            break;
        }
        inFlight.emplace_back(id, static_cast<std::uint32_t>(got));
        sent += static_cast<std::uint64_t>(got);
        if (inFlight.size() >= static_cast<std::size_t>(kInFlight) &&
            readReply() == Answer::Broken) {
            broken = true;
            break;
        }
    }
    // Every write in flight is answered, so the channel stays in step for
    // the requests that follow.
    while (!broken && !inFlight.empty()) {
        broken = readReply() == Answer::Broken;
    }
    if (localFailed) {
        r.localError = true;
        r.error = localPath + ": " + std::strerror(in.error() ? in.error() : EIO);
    } else if (broken) {
        fail("WRITE", remotePath);
        r.error = error_;
    } else if (!refusal.empty()) {
        r.error = "WRITE " + remotePath + ": " + refusal;
    }
    if (sftp_close(file.release()) != SSH_OK && r.error.empty()) {
        fail("CLOSE", remotePath);
        r.error = error_;
    }
    r.ok = r.error.empty();
    if (!r.ok) {
        error_ = r.error;
    }
    return r;
}

} // namespace orven
