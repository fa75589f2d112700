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
// ("name-1.ext"), and the log says so. stopped, when given, is set when the
// user chose Cancel (the rest of a selection is not to follow).
int getOneFile(FtpSession& connection, const std::string& remoteName, unsigned number,
               unsigned count, std::set<std::string>* madeNow = nullptr, bool* stopped = nullptr);
int putOneFile(FtpSession& connection, const std::string& localPath, unsigned number,
               unsigned count);

// Each file in turn, as receiveSelectedFiles (a box names those not sent).
void sendSelectedFiles(FtpSession& connection);    // "-->"
// Each selected file in turn; one the server refuses (or that fails) does
// not stop the rest, and a box names those that did not arrive. Cancel, a
// cancelled transfer or a lost connection ends the loop.
void receiveSelectedFiles(FtpSession& connection); // "<--"
void sendDroppedFiles(FtpSession& connection, const std::vector<std::string>& paths);
// The files of the entries, each received under its own name into folder
// (a fresh one: nothing is asked); the local paths of those that arrived
// whole. A name that is not a plain file name ("..", one with a "/") is
// skipped; a cancel or a lost connection ends the loop.
std::vector<std::string> receiveIntoFolder(FtpSession& connection,
                                           const std::vector<std::string>& entries,
                                           const std::string& folder);

// The name in a file-list entry: the text before "\t| ", trailing blanks removed.
std::string entryName(const std::string& entry);

} // namespace orven
