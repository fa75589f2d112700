#pragma once

// The per-file front ends (names, the destination prompt, the transfer log)
// and the main window's multi-file actions: "-->", "<--" and dropped files.

#include <set>
#include <string>
#include <vector>

namespace orven {

class FtpSession;

// The result of receiveFile/sendFile, or 2 when the destination prompt was
// cancelled (a multi-file loop then goes on with the next file).
//
// A local file of the name is never replaced without asking: Yes replaces it
// (once the new one is whole), No skips the file (2), Cancel gives 0. A name
// already made earlier in the same selection (madeNow) gets a number instead
// ("name-1.ext"), and the log says so.
int getOneFile(FtpSession& connection, const std::string& remoteName, unsigned number,
               unsigned count, std::set<std::string>* madeNow = nullptr);
int putOneFile(FtpSession& connection, const std::string& localPath, unsigned number,
               unsigned count);

void sendSelectedFiles(FtpSession& connection);    // "-->"
void receiveSelectedFiles(FtpSession& connection); // "<--"
void sendDroppedFiles(FtpSession& connection, const std::vector<std::string>& paths);

// The name in a file-list entry: the text before "\t| ", trailing blanks removed.
std::string entryName(const std::string& entry);

} // namespace orven
