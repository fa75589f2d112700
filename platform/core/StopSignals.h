#pragma once

// SIGINT and SIGTERM for a program that runs one job from its command line:
// the signal is not acted on inside the handler but delivered to a callback
// on the thread that runs the event loop (also inside the nested loops of
// blocking socket calls), so the job can stop cleanly: tell its peer, keep
// what it has, and end with the conventional status 128 + signal.
//
// After the first of them the default action is back in place, so a second
// Ctrl+C ends a program that does not stop.

#include <functional>

namespace platform {

class StopSignals {
public:
    // Installs the handlers; onStop runs once, with the signal's number.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals(); // restores the previous handlers
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that arrived (0 while none has).
    int received() const;

private:
    struct Impl;
    Impl* impl_;
};

// Whether the file descriptor is a terminal (a progress meter belongs there,
// never in a pipe or a file).
bool isTerminal(int fd);

// The width of the terminal on fd in columns; 0 when unknown.
int terminalColumns(int fd);

} // namespace platform
