#pragma once

// Runs the built orven program itself, as a user or the desktop starts it:
// in a folder of the test's (its working directory and settings home), with
// no display unless asked, its error output in that folder's stderr.txt.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orven::test {

struct ProgramEnvironment {
    // Variables set in the child after DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM were cleared (a value of "" clears only).
    std::vector<std::pair<std::string, std::string>> set;
    // Error output into dir/stderr.txt (a file, so never a terminal).
    bool errorsToFile = true;
};

// TEST_BINARY_DIR/bin/orven.
std::string orvenProgram();

// In a child process (after fork, or under a pseudo-terminal): becomes the
// program in dir (ORVEN_HOME=dir) with the arguments.
[[noreturn]] void execOrven(const std::string& dir, const std::vector<std::string>& args,
                            const ProgramEnvironment& environment = {});

// Starts the program in dir (ORVEN_HOME=dir) with the arguments; the child's
// pid. Failing steps in the child end it with 125 (error file), 126 (folder)
// or 127 (the program).
pid_t startOrven(const std::string& dir, const std::vector<std::string>& args,
                 const ProgramEnvironment& environment = {});

// The exit status, or -1 when the program had to be killed after the limit.
int waitForExit(pid_t pid, int seconds = 120);

// Both in one.
inline int runOrven(const std::string& dir, const std::vector<std::string>& args,
                    const ProgramEnvironment& environment = {}) {
    return waitForExit(startOrven(dir, args, environment));
}

// A file's bytes ("" when it cannot be read).
std::string readWholeFile(const std::string& path);

} // namespace orven::test
