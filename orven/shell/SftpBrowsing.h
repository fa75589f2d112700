#pragma once

// The window over SFTP: when the profile chosen in the session profile
// dialog is SFTP, the window's remote pane, its buttons, the transfer
// buttons and dropped files work on an SFTP connection instead of the
// browsing FTP connection, which stays closed meanwhile.

#include <string>
#include <vector>

namespace orven {

class SftpConnection;

// The window's SFTP connection while one is open; nullptr otherwise.
SftpConnection* sftpBrowsing();
// The remote folder the pane shows.
const std::string& sftpDirectory();

// Connect / Close for an SFTP profile (the profile is the current one).
void sftpConnect(unsigned commandId);
void sftpClose();

// The remote pane's commands; each logs what failed and refreshes the pane
// where the options say so. dir may be "..", a name in the folder or a path.
bool sftpList();
bool sftpChangeDir(const std::string& dir);
// Whether the path (in the pane's folder unless absolute) is a folder or a
// link to one; false also when it cannot be read.
bool sftpIsDirectory(const std::string& path);
bool sftpMakeDir(const std::string& name);
bool sftpRemoveDir(const std::string& name);
bool sftpRename(const std::string& from, const std::string& to);
bool sftpDelete(const std::string& name);
// The file of the folder into localPath (View, Execute).
bool sftpFetch(const std::string& name, const std::string& localPath);
void sftpReceiveSelected();
void sftpSendSelected();
void sftpSendDropped(const std::vector<std::string>& paths);

// Sets the hook through which the FTP connect command hands SFTP profiles over.
void installSftpBrowsing();

} // namespace orven
