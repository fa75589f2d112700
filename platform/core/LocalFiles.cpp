/*
 * Wraps POSIX file, directory and name-database calls so that a failure becomes a false result
 * plus an errno value kept per thread. The reader and the writer each own one descriptor, which is
 * given up on reopening and on destruction. Written bytes gather in buffer_ up to used_ and reach
 * the kernel through writeAll() when the buffer fills, or on a flush or close. The writer's error_
 * stays set until the next open, so one failure stops all later writing. The key-file writer is
 * built on FileWriter, while the other free functions call the system directly.
 */
#include "LocalFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

namespace {

// Success does not reset this, so the value means something only right after a failed call.
thread_local int t_lastError = 0;

bool fail(int error) {
    t_lastError = error;
    return false;
}

// errno is read straight after the failed call, before another call can overwrite it.
bool check(int result) {
    return result == 0 || fail(errno);
}

void fillStatus(const struct stat& st, FileStatus& status) {
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.isExecutable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.modified = static_cast<std::int64_t>(st.st_mtime);
    // The mask drops the file type and keeps set-ID and sticky bits: mode 0100755 becomes 0755.
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

int lastFileError() {
    return t_lastError;
}

FileReader::~FileReader() {
    close();
}

bool FileReader::open(const std::string& path) {
    close();
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0) {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return fd_ >= 0 || fail(error_);
}

bool FileReader::seek(std::uint64_t offset) {
    if (fd_ < 0) {
        // A reader whose open failed reports that reason again; one with no recorded error reports
        // EBADF.
        return fail(error_ ? error_ : EBADF);
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_ = errno;
        return fail(error_);
    }
    return true;
}

long FileReader::read(void* into, std::size_t n) {
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    char* p = static_cast<char*>(into);
    std::size_t got = 0;
    // One read() may deliver less than asked, so the loop goes on until n bytes, the end or an
    // error.
    while (got < n) {
        const ssize_t r = ::read(fd_, p + got, n - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            error_ = errno;
            t_lastError = error_;
            // Bytes already read are not lost to a later error: with 60 of 100 read, the result is
            // 60 and error_ is set. A short count alone therefore does not prove the end was
            // reached.
            return got > 0 ? static_cast<long>(got) : -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

// error_ is kept, so error() still answers after closing. Setting fd_ to -1 makes a second call
// harmless.
void FileReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The destructor flushes too but drops the result; a caller who must know whether the data was
// written calls close() first.
FileWriter::~FileWriter() {
    close();
}

bool FileWriter::open(const std::string& path, Create how, bool userOnly) {
    close();
    // An existing file is emptied only when it holds something: truncating
    // an empty file (one made just before, as a placeholder) would make the
    // file system write the whole new contents out at close, which for a
    // large download costs a second or more.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    flags |= how == Create::New ? O_EXCL : 0;
    do {
        fd_ = ::open(path.c_str(), flags, userOnly ? 0600 : 0666);
    } while (fd_ < 0 && errno == EINTR);
    error_ = fd_ < 0 ? errno : 0;
    used_ = 0;
    if (fd_ < 0) {
        return fail(error_);
    }
    struct stat st {};
    // A failed fstat counts as "not empty", so the file is truncated to be sure. The branch is
    // entered only when that truncation fails.
    if (how == Create::Replace && (::fstat(fd_, &st) != 0 || st.st_size != 0) &&
        ::ftruncate(fd_, 0) != 0) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return fail(error_);
    }
    buffer_.resize(kFileBlock);
    return true;
}

bool FileWriter::openAt(const std::string& path, std::uint64_t offset) {
    close();
    do {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    error_ = fd_ < 0 ? errno : 0;
    used_ = 0;
    if (fd_ < 0) {
        return fail(error_);
    }
    struct stat st {};
    // The size is checked before anything is cut. With offset 600, a 1000-byte file is cut to 600
    // and writing goes on there; a 500-byte file is refused with EINVAL and left unchanged. The
    // seek is needed because a new descriptor starts at 0.
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
    } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < offset) {
        error_ = EINVAL;
    } else if ((static_cast<std::uint64_t>(st.st_size) > offset &&
                ::ftruncate(fd_, static_cast<off_t>(offset)) != 0) ||
               ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_ = errno;
    }
    if (error_ != 0) {
        ::close(fd_);
        fd_ = -1;
        return fail(error_);
    }
    buffer_.resize(kFileBlock);
    return true;
}

bool FileWriter::writeAll(const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // A write that takes nothing sets no errno; treating it as a full disk keeps the loop
            // from spinning forever.
            error_ = w < 0 ? errno : ENOSPC;
            return fail(error_);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool FileWriter::flush(bool sync) {
    if (fd_ < 0 || error_ != 0) {
        return false;
    }
    const bool ok = writeAll(buffer_.data(), used_);
    // The buffer is emptied even after a failure: the unwritten rest is dropped, and error_ blocks
    // later writes.
    used_ = 0;
    if (ok && sync && ::fsync(fd_) != 0) {
        error_ = errno;
        return fail(error_);
    }
    return ok;
}

bool FileWriter::write(const void* data, std::size_t n) {
    if (fd_ < 0 || error_ != 0) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // An exact fit stays buffered: with 262000 of 262144 bytes used, 144 more are only copied,
    // while 145 force a flush first. Flushing before the new bytes keeps them in file order.
    if (used_ + n <= buffer_.size()) {
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
        return true;
    }
    if (!flush()) {
        return false;
    }
    if (n >= buffer_.size()) {
        return writeAll(p, n); // a large block goes straight to the file
    }
    std::memcpy(buffer_.data(), p, n);
    used_ = n;
    return true;
}

// The pointer and room hold only until the next call that writes, flushes, commits or closes.
char* FileWriter::space(std::size_t& room) {
    room = 0;
    if (fd_ < 0 || error_ != 0) {
        return nullptr;
    }
    if (used_ == buffer_.size() && !flush()) {
        return nullptr;
    }
    room = buffer_.size() - used_;
    return buffer_.data() + used_;
}

bool FileWriter::commit(std::size_t n) {
    if (fd_ < 0 || error_ != 0 || used_ + n > buffer_.size()) {
        return false;
    }
    used_ += n;
    // A buffer that becomes full is written at once, so a disk error can already show here.
    return used_ < buffer_.size() || flush();
}

bool FileWriter::close(bool sync) {
    if (fd_ < 0) {
        return error_ == 0;
    }
    bool ok = flush(sync);
    // The descriptor is closed even if the flush failed, but a close error is recorded only when
    // no earlier one exists, so the first cause survives.
    if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = fail(error_);
    }
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return ok;
}

bool fileStatus(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(errno);
    }
    fillStatus(st, status);
    return true;
}

bool removeFile(const std::string& path) {
    return check(::unlink(path.c_str()));
}

bool setFileModified(const std::string& path, std::int64_t modified) {
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT makes the system ignore tv_sec in this entry.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(modified);
    times[1].tv_nsec = 0;
    return check(::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

std::size_t maxNameLength(const std::string& directory) {
    // pathconf gives -1 both for an error and for "no limit"; both end in the fallback.
    const long n = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

bool truncateFile(const std::string& path, std::uint64_t size) {
    return check(::truncate(path.c_str(), static_cast<off_t>(size)));
}

bool canWriteFile(const std::string& path) {
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // O_EXCL ensures that the unlink below can only follow a creation by this call: if the name
    // appears after the stat, the open fails instead.
    const int fd = existed ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC)
                           : ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return fail(errno);
    }
    ::close(fd);
    if (!existed) {
        ::unlink(path.c_str());
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to) {
    // Both names must be on the same file system; otherwise rename fails with EXDEV.
    return check(::rename(from.c_str(), to.c_str()));
}

bool makeDirectory(const std::string& path) {
    return check(::mkdir(path.c_str(), 0777));
}

bool removeDirectory(const std::string& path) {
    return check(::rmdir(path.c_str()));
}

bool changeDirectory(const std::string& path) {
    // The current directory belongs to the whole process, so this changes how relative paths
    // resolve on every thread.
    return !path.empty() ? check(::chdir(path.c_str())) : fail(ENOENT);
}

bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* d = ::opendir(directory.c_str());
    if (!d) {
        return fail(errno);
    }
    const int dirFd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0) {
            continue;
        }
        struct stat st {};
        // The first look does not follow links and so reveals one; for a link, the second
        // overwrites st with the target's data, which is what fillStatus() then sees.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const bool isLink = S_ISLNK(st.st_mode);
        if (isLink && ::fstatat(dirFd, e->d_name, &st, 0) != 0) {
            continue; // a dangling link has nothing to show
        }
        DirectoryEntry entry;
        entry.name = e->d_name;
        entry.isLink = isLink;
        fillStatus(st, entry.status);
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    return true;
}

bool freeSpace(const std::string& path, std::uint64_t& bytes) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        return fail(errno);
    }
    // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize:
    // 1000 blocks of 4096 give 4096000 bytes. The cast makes the product 64 bits wide.
    bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

bool readUserOnlyFile(const std::string& path, void* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return fail(errno);
    }
    struct stat st {};
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // name is pointed elsewhere meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              static_cast<std::uint64_t>(st.st_size) == size;
    if (ok) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, static_cast<char*>(data) + got, size - got);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        // A file that shrank after the size check ends early and is refused; data may then be
        // partly filled.
        ok = got == size;
    }
    if (ok && (st.st_mode & 077) != 0) {
        ::fchmod(fd, 0600); // someone loosened it: the key is the user's alone
    }
    ::close(fd);
    return ok || fail(EINVAL);
}

bool writeUserOnlyFile(const std::string& path, const void* data, std::size_t size) {
    FileWriter file(path, FileWriter::Create::New, true);
    // This returns before the unlink below, so a file that already had the name is not removed.
    if (!file.isOpen()) {
        return false;
    }
    // A small secret is still in the buffer after write(); close(true) is what writes and syncs
    // it, so both must succeed.
    if (file.write(data, size) && file.close(true)) {
        return true;
    }
    const int error = file.error();
    file.close();
    ::unlink(path.c_str());
    return fail(error);
}

bool protocolNumber(const std::string& name, int& number) {
    protoent entry{};
    protoent* found = nullptr;
    char buffer[1024];
    // An unknown name can return 0 with found left null, so both are tested. The entry's strings
    // live in the local buffer; only the number is copied out.
    if (::getprotobyname_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
        return fail(ENOENT);
    }
    number = found->p_proto;
    return true;
}

bool servicePort(const std::string& name, const std::string& protocol, std::uint16_t& port) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    // An empty protocol is passed as null, which matches a service under any protocol.
    if (::getservbyname_r(name.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &entry,
                          buffer, sizeof buffer, &found) != 0 ||
        !found) {
        return fail(ENOENT);
    }
    // s_port is in network byte order: port 21 reads as 5376 on a little-endian machine until
    // ntohs swaps its bytes.
    port = ntohs(static_cast<std::uint16_t>(found->s_port));
    return true;
}

} // namespace platform
