/*
 * Turns SIGINT and SIGTERM into an ordinary callback through a self-pipe: the handler writes the
 * signal's number as one byte, and a QSocketNotifier on the read end calls onStop from the event
 * loop. The handler finds the pipe through one process-wide descriptor, so only one StopSignals
 * may exist at a time. Two small terminal queries stand beside it.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/ioctl.h>

namespace platform {

namespace {

// The write end of the self-pipe; the handler may only write to it.
std::atomic<int> g_pipeWrite{-1};

void onSignal(int signal) {
    const int fd = g_pipeWrite.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    // The next one is not waited for.
    std::signal(signal, SIG_DFL);
}

} // namespace

struct StopSignals::Impl {
    std::function<void(int)> onStop;
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    int received = 0;
};

StopSignals::StopSignals(std::function<void(int signal)> onStop) : impl_(new Impl) {
    impl_->onStop = std::move(onStop);
    if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe no handler is installed, and the -1 tells the destructor that there is
        // nothing to restore.
        impl_->fds[0] = impl_->fds[1] = -1;
        return;
    }
    // The pipe is ready before the handlers go in, so a signal that comes at once waits in it
    // until the loop runs.
    g_pipeWrite = impl_->fds[1];
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [impl = impl_] {
        unsigned char byte = 0;
        // The non-blocking read ends this loop once the pipe is empty. A SIGTERM after a SIGINT is
        // drained here too, but received is no longer 0, so onStop is not called again.
        while (::read(impl->fds[0], &byte, 1) == 1) {
            if (impl->received == 0) {
                impl->received = byte;
                if (impl->onStop) {
                    impl->onStop(byte);
                }
            }
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &impl_->oldInt);
    ::sigaction(SIGTERM, &sa, &impl_->oldTerm);
}

StopSignals::~StopSignals() {
    if (impl_->fds[1] >= 0) {
        ::sigaction(SIGINT, &impl_->oldInt, nullptr);
        ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
        // Cleared before the pipe closes, so that no handler writes to a descriptor number already
        // reused.
        g_pipeWrite = -1;
        impl_->notifier.reset();
        ::close(impl_->fds[0]);
        ::close(impl_->fds[1]);
    }
    delete impl_;
}

int StopSignals::received() const {
    return impl_->received;
}

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int terminalColumns(int fd) {
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) {
        return 0;
    }
    return ws.ws_col;
}

} // namespace platform
