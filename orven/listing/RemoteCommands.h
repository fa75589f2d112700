#pragma once

// The remote commands other than logon and transfers: directory changes,
// PWD, MKD, RMD, DELE, a free-form command and a listing into the listing
// file. Each returns the class of the last reply (lastReplyCode / 100, 0
// when none); refusals show only as the server's reply in the message log.

#include "control/FtpSession.h"

#include <string>

namespace orven {

// The class of the last reply.
int lastReplyClass();

// ".." goes by CDUP while useCdup is set; VMS UCX tries "CWD [.%s]" first;
// XCWD after a 500; a directory password is asked for and sent as ACCT.
int changeRemoteDir(Socket ctrl, const std::string& directory);
int printRemoteDir(Socket ctrl);
int makeRemoteDir(Socket ctrl, const std::string& name);
int removeRemoteDir(Socket ctrl, const std::string& name);
void deleteRemoteFile(Socket ctrl, const std::string& name);
// LIST and NLST (these capitals) go into the listing file; anything else is
// sent as it stands.
int quoteCommand(Socket ctrl, const std::string& text);
// The command's data into the listing file, in ASCII, without the status
// dialog, the sound or auto-detection; the result of receiveFile.
int listToFile(Socket ctrl, const std::string& commandText);

} // namespace orven
