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
    // The link names a directory, and the run was allowed to leave it to
    // the window (setDirectoriesToWindow): nothing was fetched, no box shown.
    NamesDirectory = 4,
};
UnattendedOutcome lastUnattendedOutcome();

// Whether a fetch whose remote path turns out to be a directory (550 to
// RETR, then CWD to it taken) ends without a box, as NamesDirectory, so the
// window can open there. Off: the failure box as always.
void setDirectoriesToWindow(bool on);

struct UnattendedCommand;
// Runs a "-r" command once the profile is set up for it; the shell installs
// it (the tree needs the listing code). Without one, "-r" is refused.
using UnattendedTreeRunner = UnattendedOutcome (*)(const UnattendedCommand&);
void setUnattendedTreeRunner(UnattendedTreeRunner runner);

} // namespace orven
