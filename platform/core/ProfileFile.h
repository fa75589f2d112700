#pragma once

// Private profile (INI) files. Section and key names compare without regard
// to case; every read sees the file as it is on disk now; every write replaces
// the file atomically and keeps the bytes it does not change, line ends
// included. A file this layer creates is readable by its owner only, since it
// may hold credentials.
//
// The parsed file is kept in memory, shared by every ProfileFile of the same
// path, and read again only when the file's identity, size or times change
// (and while it is so new that a change within the same clock tick could go
// unseen), so reading many keys of a large file costs one read.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value of the key, or def when the key is absent, cut to size - 1
    // bytes (a caller's limit for the field). out receives it; the result is
    // its length.
    std::size_t readString(std::string_view section, std::string_view key, std::string_view def,
                           std::string& out, std::size_t size) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def = {}, std::size_t size = 4096) const;

    // The leading decimal number of the value (optional minus sign), 0 when
    // the value does not start with one, def when the key is absent.
    int readInt(std::string_view section, std::string_view key, int def) const;

    bool hasKey(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    // Writing a key creates its section when needed. These return false when
    // the file could not be written; errorText() then says why.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, long value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);

    // Why the last write failed; empty after a write that succeeded.
    const std::string& errorText() const { return error_; }

    // A failed write is also remembered until clearFailure(), so code that
    // writes several keys can check once and report once. failureText() names
    // the file and the reason of the first failure.
    bool hasFailure() const { return !failure_.empty(); }
    std::string failureText() const;
    void clearFailure() { failure_.clear(); }

    // Writes between beginBatch() and commitBatch() change only what this
    // object reads; commitBatch() puts all of them into the file in one
    // replacement, so a full disk leaves the file with none of them, and a
    // large file is written once. Writes inside a batch succeed; a failure is
    // reported by commitBatch() the way a failed write is.
    void beginBatch();
    bool commitBatch();

    // How many times any profile file was read from disk (for diagnostics).
    static unsigned long long diskReads();

    struct Pending; // the batch's state

private:
    bool finish(bool ok);

    std::string path_;
    std::string error_;
    std::string failure_;
    std::shared_ptr<Pending> pending_;
};

// Case-insensitive comparison of ASCII names, as profile files compare them.
bool equalsNoCase(std::string_view a, std::string_view b);

// The value of a leading decimal number with an optional minus sign; 0 when
// there is none. Saturates instead of overflowing.
long leadingNumber(std::string_view text);

} // namespace platform
