/*
 * Works out where a program keeps its settings and where its executable and installed files lie,
 * and offers the small path helpers this takes. Lookups fall back to a weaker answer, such as the
 * current directory or an empty string, instead of throwing on a file system error.
 */
#include "Locations.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace platform {

std::string settingsHome(std::string_view program) {
    std::string var;
    // The cast to unsigned char matters: toupper is undefined for negative char values.
    for (char c : program) {
        var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    var += "_HOME";
    std::string dir;
    if (const char* v = std::getenv(var.c_str()); v && *v) {
        dir = v;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        dir = joinPath(x, program);
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        dir = joinPath(joinPath(h, ".config"), program);
    } else {
        dir = joinPath(currentDirectory(), program);
    }
    // "/opt/t//" becomes "/opt/t", while a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    std::error_code ec;
    // Only a directory that was missing gets mode 0700; an existing one keeps its own. The path is
    // returned even if it could not be created.
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), S_IRWXU);
    }
    return dir;
}

std::string programDirectory() {
    // Qt knows the path only once the application object exists; before that the /proc link is
    // read.
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath().toStdString();
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? currentDirectory() : exe.parent_path().string();
}

std::string programName() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

std::string installedDirectory(std::string_view relative) {
    const std::filesystem::path bin(programDirectory());
    if (bin.filename() != "bin") {
        return {};
    }
    // /usr/bin with "share/orven" gives /usr/share/orven. A leading slash in relative would make
    // joinPath drop the prefix.
    const std::string dir = joinPath(bin.parent_path().string(), relative);
    return isDirectory(dir) ? dir : std::string();
}

std::string currentDirectory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    if (dir.empty()) {
        return std::string(name);
    }
    // "/a" and "/a/" joined with "b" both give "/a/b"; an empty name leaves "/a/".
    std::string r(dir);
    if (r.back() != '/') {
        r += '/';
    }
    r += name;
    return r;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
