#pragma once

// The data loops of one transfer: a file to the data connection or the data
// connection into a file, with the byte count, Cancel and the statistics
// line. The commands around them (TYPE, PASV/EPSV/PORT, REST, the transfer
// command, the completion reply) are Transfers.cpp's.

#include "transfer/Transfers.h"

#include <cstdint>
#include <string>

namespace orven {

// One transfer in progress: what was asked, what is found out on the way
// and what it gives.
struct TransferRun {
    TransferRun(const TransferRequest& r, TransferOutcome& o) : request(r), outcome(o) {}

    const TransferRequest& request;
    TransferOutcome& outcome;
    std::string progressText;       // the top line of the status dialog
    std::uint64_t expectedSize = 0; // announced by the server, 0 when unknown
    std::uint64_t appendAt = 0;     // where a resumed download appends
    std::uint64_t sendFrom = 0;     // where a resumed upload reads from
    // The download was stopped from outside (abortRunningTransfer) and its
    // ABOR went out: the server answers it after the transfer's own reply.
    bool stopped = false;
    bool abortAnswerPending = false;
    // A download's statistics line waits for the completion reply: the
    // loop leaves its figures here.
    struct Figures {
        bool pending = false;
        std::int64_t total = 0;
        std::uint32_t start = 0, end = 0;
        bool cancelled = false;
    } figures;
};

// 1 when the loop ran, 0 when it could not start. outcome.dataComplete and
// outcome.bytes tell how it went.
int sendFileData(FtpSession& connection, Socket data, const std::string& localPath,
                 TransferRun& run);
int receiveFileData(FtpSession& connection, Socket data, const std::string& localPath,
                    TransferRun& run);

// An urgent ABOR on the control connection (inside a TLS record when it is
// secured).
void sendUrgentAbort(FtpSession& connection);

// The statistics line ("Received 1234 bytes in 0.5 secs ...").
void transferStats(const char* label, std::int64_t bytes, std::uint32_t start, std::uint32_t end,
                   bool failed);

// The last TYPE sent on the connection; the FTP default before any.
char lastType(const FtpSession& connection);

} // namespace orven
