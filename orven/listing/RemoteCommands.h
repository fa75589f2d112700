#pragma once

// The remote commands other than logon and transfers: directory changes,
// PWD, MKD, RMD, DELE, a free-form command and a listing into the listing
// file, each on the connection it is given. Each returns the class of the
// last reply (lastReplyCode / 100, 0 when none); refusals show only as the
// server's reply in the message log.

#include "control/FtpSession.h"
#include "transfer/Transfers.h"

#include <string>

namespace orven {

// The class of the connection's last reply.
int lastReplyClass(const FtpSession& connection);

// ".." goes by CDUP while useCdup is set; VMS UCX tries "CWD [.%s]" first;
// XCWD after a 500; a directory password is asked for and sent as ACCT.
int changeRemoteDir(FtpSession& connection, const std::string& directory);
int printRemoteDir(FtpSession& connection);
// The directory of a 257 reply: inside the first pair of quotes, a doubled
// quote standing for one; empty when there are none.
std::string directoryOfReply(const char* line);
int makeRemoteDir(FtpSession& connection, const std::string& name);
int removeRemoteDir(FtpSession& connection, const std::string& name);
void deleteRemoteFile(FtpSession& connection, const std::string& name);
// LIST and NLST (these capitals) go into the listing file; anything else is
// sent as it stands.
int quoteCommand(FtpSession& connection, const std::string& text);
// The command's data into the listing file, in ASCII, without the status
// dialog, the sound or auto-detection; the result of receiveFile.
int listToFile(FtpSession& connection, const std::string& commandText);
// The same into a file of the caller's.
TransferOutcome listToFile(FtpSession& connection, const std::string& commandText,
                           const std::string& path);

} // namespace orven
