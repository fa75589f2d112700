/*
 * Starts the program in a forked child and collects its exit status. The child prepares folder,
 * environment and error output, then replaces itself with the program, while the parent polls
 * until it ends or the limit passes. A step that fails ends the child with a code of its own,
 * never by returning into the test.
 */
#include "ProgramRun.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>

namespace orven::test {

std::string orvenProgram() {
    const char* bin = std::getenv("TEST_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/bin/orven";
}

void execOrven(const std::string& dir, const std::vector<std::string>& args,
               const ProgramEnvironment& environment) {
    const std::string program = orvenProgram();
    // _exit() skips the exit handlers and stream buffers the child has copied from the test
    // process.
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
    }
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ::unsetenv(v);
    }
    // ORVEN_HOME is set after this loop, so dir wins over a value given here.
    for (const auto& [name, value] : environment.set) {
        if (value.empty()) {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    if (environment.errorsToFile && !std::freopen((dir + "/stderr.txt").c_str(), "w", stderr)) {
        ::_exit(125);
    }
    ::setenv("ORVEN_HOME", dir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

pid_t startOrven(const std::string& dir, const std::vector<std::string>& args,
                 const ProgramEnvironment& environment) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        execOrven(dir, args, environment);
    }
    return pid;
}

int waitForExit(pid_t pid, int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A program ended by a signal also gives -1; a status such as 130 means it exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace orven::test
