/*
 * Gives a program an X display to draw on and, if wanted, a window manager. The first call starts
 * the program again under xvfb-run and hands back that run's exit code; -1 tells the caller to
 * carry on in the current process. The window manager needs DISPLAY to be set, and its process
 * lives as long as the object that started it.
 */
#include "Xvfb.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace peers {

int rerunUnderXvfb(char* argv0, const char* childFlag) {
    // The flag is inherited through the environment, so the program started below stops here and
    // doesn't start itself again.
    if (std::getenv(childFlag)) {
        return -1;
    }
    const std::string run = QStandardPaths::findExecutable("xvfb-run").toStdString();
    if (!run.empty()) {
        ::setenv(childFlag, "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        std::vector<char*> args = {const_cast<char*>(run.c_str()),
                                   const_cast<char*>("-a"),
                                   const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1024x768x24"),
                                   argv0,
                                   nullptr};
        // Puts output buffered so far ahead of whatever the child prints.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(run.c_str(), args.data());
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit code of 3 is passed on as 3, and death by a signal becomes 1. 127 means the
        // command could not be run, so the code falls through to offscreen drawing.
        const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (rc != 127) {
            return rc;
        }
    }
    // No X server to be had: take the pictures offscreen in this process.
    ::setenv(childFlag, "1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return -1;
}

WindowManager::WindowManager() = default;

WindowManager::~WindowManager() {
    // Only a real child is signalled: kill() with -1 would reach every process the user may
    // signal. Waiting afterwards leaves no zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// True means the process was forked; it doesn't wait until openbox manages the display.
bool WindowManager::start() {
    if (!std::getenv("DISPLAY")) {
        skip_ = "no X display";
        return false;
    }
    const std::string wm = QStandardPaths::findExecutable("openbox").toStdString();
    if (wm.empty()) {
        skip_ = "openbox is not installed (run ./dev setup)";
        return false;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    // The death signal survives the exec, so openbox also ends when the test dies without running
    // the destructor.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (std::FILE* quiet = std::freopen("/dev/null", "w", stderr); !quiet) {
            std::_Exit(127);
        }
        ::execl(wm.c_str(), wm.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    if (pid_ < 0) {
        skip_ = "cannot start openbox";
        return false;
    }
    return true;
}

} // namespace peers
