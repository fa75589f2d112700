#pragma once

// The unattended run's side of the program start and end: it must work
// without a display, and the program's exit status tells scripts whether the
// file was transferred.

#include <string>

namespace orven {

// Runs the transfer for command 7654 and keeps its result. Every message
// box text of the run also goes to standard error; with -batch or without a
// display no box is shown and no prompt asked (it counts as cancelled).
int runUnattended(const std::string& commandLine);

// After runUnattended: the command line was one link alone that names a
// directory, and a window can show it: the run fetched nothing, showed no
// box, and the window is to open the link (as "--open" does) instead of
// closing. The link to open, or "" when the program ends as usual.
std::string linkLeftToWindow();

// The exit status: loopCode when no unattended run took place, else 0 when
// the file was transferred, 1 when the transfer failed or the command line
// was not understood, and 3 when no connection or logon was made; 128 plus
// the signal's number when SIGINT or SIGTERM stopped the run (130, 143).
int unattendedExitStatus(int loopCode);

// Takes every "-batch" word (any case) out of the arguments; true when there
// was one. The run then never waits for anyone.
bool takeBatchSwitch(int& argc, char** argv);
bool batchRun();

// Takes the switches a command-line user knows from other transfer tools out
// of the arguments: "-o FILE" (where a fetch goes), "-T FILE" (the file to
// send), "-q" or "-s" (no progress meter) and "-v" (the exchange with the
// server on standard error). False when a file switch has no file after it.
bool takeTransferSwitches(int& argc, char** argv);
// Whether one of them was given (they need a transfer on the command line).
bool transferSwitchesGiven();

// Whether the arguments ask for an unattended run: what follows the "-i"
// and "-p" switches is longer than 3 characters.
bool isUnattendedStart(int argc, char** argv);

// Before the application object exists: without a display, or with -batch,
// an unattended run goes on without windows on screen (the "offscreen"
// platform). An explicit QT_QPA_PLATFORM is left alone.
void chooseHeadlessPlatform(int argc, char** argv);

} // namespace orven
