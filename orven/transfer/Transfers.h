#pragma once

// Moving one file over a data connection: the transfer type, the data
// connection (passive first when the profile asks for it), STOR/STOU or
// RETR, the data loop with its status display, and the completion reply.

#include "control/FtpSession.h"

#include <cstdint>
#include <string>

namespace orven {

struct TransferState {
    std::string progressText;       // the top line of the status dialog
    std::uint64_t expectedSize = 0; // announced by the server, 0 when unknown
    // Message boxes for local file errors (the unattended run).
    bool localFileErrorBoxes = false;
    // Set by the data loops when the local copy is not whole (write or read
    // error, no file, cancel, broken or short data connection).
    bool incomplete = false;
    // Why the local side of the last transfer failed ("Cannot write x:
    // Permission denied"), empty when it did not.
    std::string localError;
    // Where the last download that did not complete left what it received
    // (empty when nothing was kept).
    std::string partialPath;

    // Set before one transfer of a file and cleared by it:
    // the file's size as the server gave it to SIZE (a download's status
    // shows it instead of a size read from the preliminary reply);
    bool sizeKnown = false;
    std::uint64_t knownSize = 0;
    // a download that goes on from what an earlier one left: the file that
    // holds it ("<name>.part" or the target itself) and the offset for REST
    // (0: that file is written from its start);
    std::string resumeFrom;
    std::uint64_t restartAt = 0;
    // an upload that goes on where the server's copy ends: the offset in the
    // local file, sent with REST before STOR (with APPE no REST is sent).
    std::uint64_t sendFrom = 0;
    bool restBeforeStore = false;
    // Set by the transfer when the server refused REST, so the whole file
    // was moved instead.
    bool restartRefused = false;
};

TransferState& transferState();

// The class of the completion reply (2: the file was moved) or 0 when the
// transfer did not take place. A transfer whose local side failed never
// reports 2, whatever the server says: it gives 4.
int sendFile(FtpSession& connection, const std::string& command, const std::string& localPath,
             char mode);
//
// A file fetched with RETR is received into "<name>.part" beside the target
// (or "<name>.part1" ... when that name is taken) and renamed over the target
// only when it arrived whole with a 2xx completion; otherwise the target stays
// as it was and the partial file keeps what came (an empty one is removed).
// Its statistics line is logged after the completion reply, so it never says
// "succeeded" for a transfer the server broke off.
int receiveFile(FtpSession& connection, const std::string& command, const std::string& localPath,
                char mode);

// The mode for a file (AMODE looks at name: the local path of an upload, the
// command text of a download) and its TYPE command when it differs from the
// last one sent on this run; mode is updated.
void announceMode(FtpSession& connection, char& mode, const std::string& name);

// The data loops; 1 when the loop ran, 0 when it could not start.
int sendFileData(FtpSession& connection, Socket data, const std::string& localPath);
int receiveFileData(FtpSession& connection, Socket data, const std::string& localPath);

// Logs the statistics line and forgets the expected size.
void transferStats(const char* label, std::int64_t bytes, std::uint32_t start, std::uint32_t end,
                   bool failed);

// Cancel in the status dialog. During an upload with the data connection
// open it sends an urgent ABOR and the dialog stays (false); otherwise it
// stops the transfer and the dialog closes (true).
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
