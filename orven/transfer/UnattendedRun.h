#pragma once

// One transfer from the command line, without any question asked: log on,
// move the file, close. Failures show a message box.

#include <string>

namespace orven {

// 1 when the file was transferred (completion class 2), 0 otherwise.
int runCommandLine(const std::string& commandLine);

// How the last run ended, for the program's exit status.
enum class UnattendedOutcome {
    Transferred = 0,
    TransferFailed = 1, // refused, broken off, or the local file failed
    BadCommandLine = 1, // not understood, or the prompt for it cancelled
    ConnectFailed = 3,  // no connection or no logon
};
UnattendedOutcome lastUnattendedOutcome();

} // namespace orven
