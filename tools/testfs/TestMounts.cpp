/*
 * Mounts something over a folder and ties the mount to an object that undoes it. Both factories
 * create the folder, then return early with a reason if not root or if a mount call fails. The
 * flag is set last, so the destructor unmounts only what succeeded.
 */
#include "TestMounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <vector>

namespace testfs {

namespace {

std::string notRoot() {
    return "needs root to mount a test file system (the CI runs as root)";
}

} // namespace

TestMount TestMount::readOnly(const std::string& folder) {
    TestMount m;
    m.folder_ = folder;
    std::filesystem::create_directories(folder);
    if (::geteuid() != 0) {
        m.reason_ = notRoot();
        return m;
    }
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m.reason_ = std::string("cannot bind-mount a folder here: ") + std::strerror(errno);
        return m;
    }
    // Linux ignores MS_RDONLY when a bind mount is first made, so it takes this second call.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
        // Build the message before umount2 can change errno; the destructor won't unmount, as
        // mounted_ is still false.
        m.reason_ = std::string("cannot make a bind mount read-only here: ") + std::strerror(errno);
        ::umount2(folder.c_str(), MNT_DETACH);
        return m;
    }
    m.mounted_ = true;
    return m;
}

TestMount TestMount::smallDisk(const std::string& folder, std::size_t bytes) {
    TestMount m;
    m.folder_ = folder;
    std::filesystem::create_directories(folder);
    if (::geteuid() != 0) {
        m.reason_ = notRoot();
        return m;
    }
    // tmpfs rounds the size up to whole pages, and 0 would mean no limit.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m.reason_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
        return m;
    }
    m.mounted_ = true;
    return m;
}

// Call only on a mounted small disk: the loops end only when a write fails.
void TestMount::fill() const {
    const std::string path = folder_ + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return;
    }
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial block, byte by byte, until nothing more fits.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

TestMount::TestMount(TestMount&& other) noexcept
    : folder_(std::move(other.folder_)), reason_(std::move(other.reason_)),
      mounted_(other.mounted_) {
    // Otherwise the moved-from object would unmount the folder while the new one still uses it.
    other.mounted_ = false;
}

TestMount::~TestMount() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

} // namespace testfs
