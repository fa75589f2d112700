/*
 * Makes uniquely named files and directories by handing mkstemp or mkdtemp a path ending in six
 * X's, which they replace as they create the entry; removing it is left to the caller.
 */
#include "TempFiles.h"

#include "Locations.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string tempDirectory() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return (t && *t) ? std::string(t) : std::string("/tmp");
}

std::string createTempFile(std::string_view prefix, std::string_view dir) {
    std::string pattern =
        joinPath(dir.empty() ? tempDirectory() : std::string(dir), std::string(prefix) + "XXXXXX");
    // mkstemp writes the final name into its argument, so it gets a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data()); // mkstemp creates it 0600
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return std::string(name.data());
}

std::string createTempDirectory(std::string_view prefix) {
    std::string pattern = joinPath(tempDirectory(), std::string(prefix) + "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) { // mkdtemp creates it 0700
        return {};
    }
    return std::string(name.data());
}

} // namespace platform
