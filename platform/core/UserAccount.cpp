/*
 * Finds the user's login name and home directory and creates directories with mode 0700.
 */
#include "UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

// The record may be overwritten by the next call, so callers copy their string out at once.
const passwd* account() {
    return ::getpwuid(::getuid());
}

} // namespace

std::string loginName() {
    const passwd* pw = account();
    return pw && pw->pw_name ? std::string(pw->pw_name) : std::string();
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    const passwd* pw = account();
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

bool makePrivateDirectory(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
        // EEXIST also comes for a plain file of that name, so stat() decides.
        struct stat st {};
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

} // namespace platform
