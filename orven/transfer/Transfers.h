#pragma once

// Moving one file over a data connection: the transfer type, the data
// connection (passive first when the profile asks for it), REST, STOR/STOU
// or RETR, the data loop (DataLoops.h) with its status display, and the
// completion reply. A transfer is a request and gives an outcome; nothing of
// it is kept between transfers but what its connection holds.

#include "control/FtpSession.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orven {

// The partial file of a download into target: "<target>.part", with n
// after it when n > 0. A target whose name leaves no room for the suffix
// gets a shortened name (the suffix never is), so every name that fits the
// file system can be fetched; the target's own name is never changed.
std::string partialFileName(const std::string& target, unsigned n = 0);

// What a transfer shows and says while it runs.
struct TransferReport {
    bool autoMode = false;        // the mode chosen by the file's name (shown on the window)
    bool statusDialog = false;    // the status dialog with its byte count
    bool bell = false;            // the bell when it ends (and when it cannot start)
    bool localErrorBoxes = false; // message boxes for local file errors
    // A download's data connection that sends nothing for the profile's
    // time-out is given up (an unattended run: nobody is there to cancel).
    bool dataTimeout = false;
    // Bytes moved so far, as often as the view's count (a queue's item).
    std::function<void(std::uint64_t bytes)> progress;
};

// The report the interactive options ask for (AMODE, HASH, the bell).
TransferReport interactiveReport();
// No dialog, sound or automatic mode: listings into a file.
inline TransferReport quietReport() {
    return {};
}

// One transfer: the command, the local file and the mode, what to report,
// and where it starts when it goes on from an earlier one.
struct TransferRequest {
    // "RETR name", "STOR name", "STOU name", "APPE name", or a listing
    // command ("LIST", "LIST mask", "NLST", "MLSD").
    std::string command;
    std::string localPath; // written by a download, read by an upload
    char mode = 'I';       // 'A', 'I' or 'L' (the report's autoMode may change it)
    TransferReport report;
    // STOR goes out as STOU (back to STOR for a server that does not know
    // it), so the server picks a name that is not taken.
    bool unique = false;

    // A download: the file's size as the server gave it to SIZE (the status
    // shows it instead of a size read from the preliminary reply).
    bool sizeKnown = false;
    std::uint64_t knownSize = 0;
    // A download that goes on from what an earlier one left: the file that
    // holds it ("<name>.part" or the target itself) and the offset for REST
    // (0: that file is written from its start).
    std::string resumeFrom;
    std::uint64_t restartAt = 0;
    // An upload that goes on where the server's copy ends: the offset in the
    // local file, sent with REST before STOR when restBeforeStore (with APPE
    // no REST is sent).
    std::uint64_t sendFrom = 0;
    bool restBeforeStore = false;
};

// A request with the interactive report and the STOU option.
TransferRequest transferRequest(std::string command, std::string localPath, char mode);

// What became of a transfer.
struct TransferOutcome {
    // The class of the completion reply (2: the file was moved), or 0 when
    // the transfer did not take place. A transfer whose local side failed
    // never gives 2, whatever the server said: it gives 4.
    int replyClass = 0;
    int replyCode = 0;      // the last reply (the completion, or the refusal)
    std::string replyLine;  // its text
    std::int64_t bytes = 0; // moved over the data connection
    // Our side of the data: false when the local copy (or what was sent) is
    // not whole (write or read error, no file, cancel, broken or short data
    // connection).
    bool dataComplete = true;
    // Why the local side failed ("Cannot write x: Permission denied"), ""
    // when it did not.
    std::string localError;
    // Where a download that did not complete left what it received ("" when
    // nothing was kept).
    std::string partialPath;
    // The server refused REST, so the whole file was moved instead.
    bool restartRefused = false;

    bool complete() const { return replyClass == 2; }
};

// A file fetched with RETR is received into "<name>.part" beside the target
// (or "<name>.part1" ... when that name is taken) and renamed over the target
// only when it arrived whole with a 2xx completion; otherwise the target stays
// as it was and the partial file keeps what came (an empty one is removed).
// Its statistics line is logged after the completion reply, so it never says
// "succeeded" for a transfer the server broke off. Listings go straight into
// their file.
TransferOutcome receiveFile(FtpSession& connection, const TransferRequest& request);
TransferOutcome sendFile(FtpSession& connection, const TransferRequest& request);

// The same with transferRequest(command, localPath, mode); the reply class.
int sendFile(FtpSession& connection, const std::string& command, const std::string& localPath,
             char mode);
int receiveFile(FtpSession& connection, const std::string& command, const std::string& localPath,
                char mode);

// The mode for a file (with autoMode, by name: the local path of an upload,
// the command text of a download) and its TYPE command when it differs from
// the last one sent on this connection; mode is updated.
void announceMode(FtpSession& connection, char& mode, const std::string& name,
                  bool autoMode = interactiveReport().autoMode);

// Cancel in the status dialog: stops the transfer and the dialog closes
// (true). During an upload with the data connection open it also sends an
// urgent ABOR first, so the server ends the transfer on its side.
bool transferStatusCancel(FtpSession& connection);
// The dialog closed by OK or its close box.
void transferStatusClosed(FtpSession& connection);

// Stops whatever the session is doing for a signal to end the program: a
// transfer in progress is aborted at the server (ABOR) and what arrived is
// kept; a wait for a connection or a reply is cancelled.
void abortRunningTransfer(FtpSession& connection);

// The transfer mode ('A', 'I' or 'L'): the radio buttons, the MODE of the
// profile and the automatic detection all set this one value (a transfer's
// automatic detection also notes it on its connection).
char transferMode();
void setTransferMode(char mode);

// Bytes per receive and per file read: at least RBP and SBP and at least
// 256 KiB, at most 4 MiB.
std::size_t receiveChunkSize();
std::size_t sendChunkSize();

} // namespace orven
