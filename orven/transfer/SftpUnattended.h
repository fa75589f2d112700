#pragma once

// The unattended transfer of one file over SFTP: the command line's host
// (or the profile section it names), log-in without a question, the file
// each way, close. Nothing is ever asked: an unknown host key ends the run
// with the key's fingerprint in the box, and only a saved password is given.

#include "UnattendedCommand.h"
#include "UnattendedRun.h"

namespace orven {

class SftpConnection;

// The SFTP connections an unattended run works on now (any thread); a stop
// signal (Ctrl+C) cancels them all, keeping what arrived.
void addRunningSftp(SftpConnection* connection);
void removeRunningSftp(SftpConnection* connection);
void stopRunningSftp();

// Whether the command line's host names a profile section for SFTP.
bool namesSftpProfile(const std::string& hostPart);

// The SFTP profile a command line names: its section, or the host alone,
// with the URL's user and port over the section's.
SessionProfile sftpProfileFor(const UnattendedCommand& cmd);

// Runs the parsed command (one file); its outcome (Transferred when the file arrived
// whole). Failures show a message box.
UnattendedOutcome runSftpCommand(const UnattendedCommand& cmd);

} // namespace orven
