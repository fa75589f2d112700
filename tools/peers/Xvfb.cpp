#include "Xvfb.h"

#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace peers {

int rerunUnderXvfb(char* argv0, const char* childFlag) {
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
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(run.c_str(), args.data());
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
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

} // namespace peers
