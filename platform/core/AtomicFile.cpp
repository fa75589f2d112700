/*
 * Builds the new contents under a temporary name and renames last, so a failure before that has
 * only the temporary to remove.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace platform {

bool replaceFileContents(const std::string& path, std::string_view data, std::string& error,
                         mode_t newFileMode) {
    mode_t mode = newFileMode;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        // Drops the file type bits: 0100644 becomes 0644.
        mode = st.st_mode & 07777;
    }
    const std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto fail = [&](bool open) {
        // errno is read first because close and unlink may change it; open is false once close was
        // tried, so the descriptor is not closed twice.
        error = std::strerror(errno);
        if (open) {
            ::close(fd);
        }
        ::unlink(name.data());
        return false;
    };
    ::fchmod(fd, mode);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(true);
        }
        // write may take only part; the rest goes round again.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Without this flush, the rename could reach the disk before the data.
    if (::fsync(fd) != 0) {
        return fail(true);
    }
    if (::close(fd) != 0) {
        return fail(false);
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        return fail(false);
    }
    error.clear();
    return true;
}

} // namespace platform
