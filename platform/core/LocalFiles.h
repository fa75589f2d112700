#pragma once

// Local files and directories as the programs use them: whole-file readers
// and writers that move data in large blocks, remove, rename, status, listing,
// the current directory, free space, and user-only key files.
//
// Calls that fail return false (or -1) and leave the system's error number in
// lastFileError(); the callers put it into their own texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Disk reads and writes go in blocks of at least this size.
inline constexpr std::size_t kFileBlock = 256 * 1024;

// The error number of the last failed call of this header on this thread.
int lastFileError();

// A file read from the start to its end. Each read fills the caller's buffer
// as far as the file allows, so the caller decides the block size and no
// bytes are copied through a buffer of our own.
class FileReader {
public:
    FileReader() = default;
    explicit FileReader(const std::string& path) { open(path); }
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    // Bytes read (n unless the end came first), 0 at the end, -1 on an error.
    long read(void* into, std::size_t n);
    // The next read starts at offset (an upload that goes on where the
    // server's copy ends).
    bool seek(std::uint64_t offset);
    void close();

private:
    int fd_ = -1;
    int error_ = 0;
};

// A file written from the start. Small writes gather in a buffer of
// kFileBlock bytes; space() and commit() let a caller receive straight into
// that buffer. Any failed or short write is remembered and makes every later
// call fail; what was written stays on disk.
class FileWriter {
public:
    enum class Create {
        Replace, // create, or empty an existing file
        New,     // create; fails when the name exists (also as a link)
    };

    FileWriter() = default;
    explicit FileWriter(const std::string& path, Create how = Create::Replace,
                        bool userOnly = false) {
        open(path, how, userOnly);
    }
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // userOnly: mode 0600 instead of 0666 (less the umask).
    bool open(const std::string& path, Create how = Create::Replace, bool userOnly = false);
    // An existing file whose first offset bytes stay; what is written goes
    // after them (anything beyond is cut). Fails when the file is shorter.
    bool openAt(const std::string& path, std::uint64_t offset);
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool write(const void* data, std::size_t n);

    // Free room at the end of the buffer (flushing first when it is full);
    // nullptr after an error. commit(n) takes n bytes written there.
    char* space(std::size_t& room);
    bool commit(std::size_t n);

    // Writes what is buffered; with sync, also waits for the disk.
    bool flush(bool sync = false);
    // Flushes and closes; false when anything failed on the way.
    bool close(bool sync = false);

private:
    bool writeAll(const char* data, std::size_t n);

    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

struct FileStatus {
    bool isDirectory = false;
    bool isRegular = false;
    bool isExecutable = false; // any execute bit
    std::uint64_t size = 0;
    std::int64_t modified = 0;     // seconds since 1970
    std::uint32_t permissions = 0; // the mode's permission bits (07777)
    // Together they name the file however it is reached.
    std::uint64_t device = 0, inode = 0;
};

// Follows links. false when the name does not exist.
bool fileStatus(const std::string& path, FileStatus& status);

bool removeFile(const std::string& path);
// Sets the modification time (seconds since 1970) and leaves the access time.
bool setFileModified(const std::string& path, std::int64_t modified);
// The longest file name (one path component, in bytes) the directory's
// file system takes; 255 when it does not say.
std::size_t maxNameLength(const std::string& directory);
// Cuts the file to size bytes (what a failed append added goes again).
bool truncateFile(const std::string& path, std::uint64_t size);
// Whether the file could be opened for writing, without changing it: an
// existing file is opened and left as it is, a new one is made and removed.
bool canWriteFile(const std::string& path);
// Replaces an existing file of the new name in one step.
bool renameFile(const std::string& from, const std::string& to);
bool makeDirectory(const std::string& path);
bool removeDirectory(const std::string& path);
bool changeDirectory(const std::string& path);

struct DirectoryEntry {
    std::string name;
    FileStatus status; // of what a link points to
    bool isLink = false;
};

// The entries of a directory other than "." (".." included: a directory
// view offers it) with their status
// (following links; entries whose status cannot be read are left out), in
// the order the system gives them. false when the directory cannot be read.
bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries);

// Bytes free for this user on the file system that holds path.
bool freeSpace(const std::string& path, std::uint64_t& bytes);

// A small secret kept in a file only its owner may read. Reading refuses a
// link, a file of another user and one of another size, and tightens a mode
// someone loosened. Writing creates the file (never over an existing name)
// with mode 0600 and syncs it; a file not written whole is removed.
bool readUserOnlyFile(const std::string& path, void* data, std::size_t size);
bool writeUserOnlyFile(const std::string& path, const void* data, std::size_t size);

// The services and protocols data base: a protocol's number ("tcp" is 6), a
// service's port for a protocol ("ftp", "tcp" is 21). false when unknown.
bool protocolNumber(const std::string& name, int& number);
bool servicePort(const std::string& name, const std::string& protocol, std::uint16_t& port);

} // namespace platform
