/*
 * Writes bytes to one file at a time through stdio and keeps the reason for a failure as text.
 * Opening first closes a file still open, and so does the destructor, because the stream uses a
 * buffer inside this object.
 */
#include "CaptureFile.h"

#include <cerrno>
#include <cstring>

namespace talma {

CaptureFile::~CaptureFile() {
    Close();
}

bool CaptureFile::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = std::strerror(errno ? errno : EIO);
        return false;
    }
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    return true;
}

bool CaptureFile::Write(const char* data, std::size_t count) {
    if (!file_) {
        return false;
    }
    errno = 0;
    if (std::fwrite(data, 1, count, file_) != count || std::ferror(file_)) {
        error_ = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool CaptureFile::Close() {
    if (!file_) {
        return true;
    }
    errno = 0;
    // Asked before fclose, which ends the stream's life; an earlier write error thus makes Close
    // fail even when fclose succeeds.
    const bool failed = std::ferror(file_) != 0;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    if (failed || rc != 0) {
        error_ = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

} // namespace talma
