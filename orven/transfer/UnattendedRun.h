#pragma once

// One transfer from the command line, without any question asked: log on,
// move the file, close. Failures show a message box.

#include <string>

namespace orven {

class FtpSession;

// Files named by switches beside the command line ("-o FILE", "-T FILE"):
// output is where a fetch goes (instead of local:), upload makes the run a
// send of that file to the remote path (into it, under the file's own name,
// when the path ends in "/" or is empty).
struct UnattendedFiles {
    std::string output;
    std::string upload;
};
UnattendedFiles& unattendedFiles();

// 1 when the file was transferred (completion class 2), 0 otherwise.
int runCommandLine(FtpSession& connection, const std::string& commandLine);

// How the last run ended, for the program's exit status.
enum class UnattendedOutcome {
    Transferred = 0,
    TransferFailed = 1, // refused, broken off, or the local file failed
    BadCommandLine = 1, // not understood, or the prompt for it cancelled
    ConnectFailed = 3,  // no connection or no logon
};
UnattendedOutcome lastUnattendedOutcome();

struct UnattendedCommand;
// Runs a "-r" command once the profile is set up for it; the shell installs
// it (the tree needs the listing code). Without one, "-r" is refused.
using UnattendedTreeRunner = UnattendedOutcome (*)(const UnattendedCommand&);
void setUnattendedTreeRunner(UnattendedTreeRunner runner);

} // namespace orven
