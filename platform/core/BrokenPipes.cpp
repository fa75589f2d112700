/*
 * Sets SIGPIPE to SIG_IGN through sigaction, replacing whatever handler was installed before.
 */
#include "BrokenPipes.h"

#include <signal.h>

namespace platform {

void ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace platform
