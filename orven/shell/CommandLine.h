#pragma once

// The unattended run's side of the program start and end: it must work
// without a display, and the program's exit status tells scripts whether the
// file was transferred.

#include <string>

namespace orven {

// Runs the transfer for command 7654 and keeps its result.
int runUnattended(const std::string& commandLine);

// The exit status: loopCode when no unattended run took place, else 0 when
// the file was transferred and 1 when not.
int unattendedExitStatus(int loopCode);

// Whether the arguments ask for an unattended run: what follows the "-i"
// and "-p" switches is longer than 3 characters.
bool isUnattendedStart(int argc, char** argv);

// Before the application object exists: without a display an unattended run
// goes on without windows on screen (the "offscreen" platform). An explicit
// QT_QPA_PLATFORM is left alone.
void chooseHeadlessPlatform(int argc, char** argv);

} // namespace orven
