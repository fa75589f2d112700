#pragma once

#include <cstdio>
#include <string>

namespace talma {

// The capture stream: a file created (or emptied) when capturing starts,
// written through a 2048-byte buffer, closed when capturing stops.
class CaptureFile {
public:
    static constexpr std::size_t kBufferSize = 2048;

    CaptureFile() = default;
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // False when the file could not be created; ErrorText() says why.
    bool Open(const std::string& path);
    // False when the bytes could not be written (a full disk, say).
    bool Write(const char* data, std::size_t count);
    // Writes out the buffer and closes; false when that failed.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }
    const std::string& ErrorText() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    char buffer_[kBufferSize];
};

} // namespace talma
