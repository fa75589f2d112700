#pragma once

// Folders for tests of failed writes. A read-only folder made with chmod does
// not stop root, so both are mounts: a read-only bind mount of the folder onto
// itself, and a tmpfs of a few kilobytes that a test fills up. Mounting needs
// root; when it is not possible, mounted() is false and skipReason() says why
// (tests then skip with that message).

#include <cstddef>
#include <string>

namespace testfs {

class TestMount {
public:
    // The folder is created when missing; its contents stay visible.
    static TestMount readOnly(const std::string& folder);
    // An empty file system of the given size at the folder.
    static TestMount smallDisk(const std::string& folder, std::size_t bytes);
    // Fills the mounted disk up, so the next write fails with ENOSPC.
    void fill() const;

    TestMount(TestMount&& other) noexcept;
    TestMount& operator=(TestMount&&) = delete;
    ~TestMount();

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return reason_; }
    const std::string& folder() const { return folder_; }

private:
    TestMount() = default;
    std::string folder_;
    std::string reason_;
    bool mounted_ = false;
};

} // namespace testfs
