#include "DataLoops.h"

#include "TransferFigures.h"
#include "TransferView.h"

#include "control/TlsLayer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/BlockingSocket.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/TickCount.h"
#include "ui/OrvenUi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orven {

namespace {

constexpr auto kYieldEvery = std::chrono::milliseconds(10);

// The user interface runs at most every 10 ms during a data loop, so event
// processing never sets the pace of a fast transfer, while Cancel and the
// counter still answer at once to the eye.
class Pacer {
public:
    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kYieldEvery) {
            return false;
        }
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

std::string systemReason(int error) {
    return error ? std::strerror(error) : "unknown error";
}

std::string localErrorText(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + systemReason(error);
}

void showTransferStatus(TransferRun& run, bool sending) {
    const TransferRequest& r = run.request;
    if (!sending && r.sizeKnown) {
        // The size the server gave to SIZE, less what an earlier attempt left.
        run.expectedSize = r.knownSize > run.appendAt ? r.knownSize - run.appendAt : 0;
    } else if (r.report.statusDialog) {
        run.expectedSize = parseExpectedSize(run.progressText);
    }
    if (r.report.statusDialog) {
        transferView().openTransferStatus(run.progressText, run.expectedSize);
    }
    transferView().showByteCount(sending, -1);
}

// The byte count on the view and to the request's own watcher.
void showCount(const TransferReport& report, bool sending, std::int64_t total) {
    transferView().showByteCount(sending, total);
    if (report.progress) {
        report.progress(static_cast<std::uint64_t>(total));
    }
}

void endDataPhase(FtpSession& c, bool sending) {
    c.lowerBusy();
    transferView().showByteCount(sending, -1);
    transferView().closeTransferStatus();
}

} // namespace

void sendUrgentAbort(FtpSession& c) {
    static const char abor[] = "ABOR\r\n";
    const Socket ctrl = c.ctrlSocket();
    if (c.tls().isSecured(ctrl)) {
        // Urgent bytes would land inside a TLS record: ABOR goes in one.
        c.tls().sendOn(ctrl, abor, sizeof abor - 1);
        return;
    }
    platform::sendSocket(ctrl, abor, sizeof abor - 1, platform::SEND_OOB);
}

char lastType(const FtpSession& c) {
    const char t = c.lastTypeSent();
    return t ? t : 'A';
}

void transferStats(const char* label, std::int64_t bytes, std::uint32_t start, std::uint32_t end,
                   bool failed) {
    logMessage(formatTransferStats(label, bytes, start, end, failed));
}

namespace {

// A block of the file, read into the buffer and sent (through TLS on a
// protected connection): the bytes sent (0 at the end of the file), -1 with
// fileError telling whose failure it was.
long sendBlock(TlsLayer& tls, Socket data, platform::FileReader& file, std::vector<char>& buffer,
               std::size_t chunk, bool& fileError) {
    buffer.resize(chunk);
    const long n = file.read(buffer.data(), buffer.size());
    fileError = n < 0;
    if (n <= 0) {
        return n;
    }
    for (std::size_t off = 0; off < std::size_t(n);) {
        const long w = tls.sendOn(data, buffer.data() + off, std::size_t(n) - off);
        if (w <= 0) {
            return -1;
        }
        off += static_cast<std::size_t>(w);
    }
    return n;
}

} // namespace

int sendFileData(FtpSession& s, Socket data, const std::string& localPath, TransferRun& run) {
    const TransferReport& report = run.request.report;
    TransferOutcome& out = run.outcome;
    if (data == -1 || !s.connected()) {
        out.dataComplete = false;
        return 0;
    }
    s.raiseBusy(); // with the wait cursor
    s.setSendingData(true);
    s.setState(SessionState::Cancelled, false);
    std::int64_t total = 0;

    char text[512];
    const char* word = lastType(s) == 'A' ? "ASCII" : "BINARY";
    platform::FileStatus st;
    if (platform::fileStatus(localPath, st)) {
        std::snprintf(text, sizeof text, "Sending %s file %s (%ld bytes)", word, localPath.c_str(),
                      static_cast<long>(st.size));
    } else {
        std::snprintf(text, sizeof text, "Sending %s file %s", word, localPath.c_str());
    }
    run.progressText = text;
    showTransferStatus(run, true);

    platform::FileReader file(localPath);
    if (file.isOpen() && run.sendFrom > 0 && !file.seek(run.sendFrom)) {
        file.close();
    }
    if (!file.isOpen()) {
        char line[512];
        std::snprintf(line, sizeof line, "failed to open file %s (%u)", localPath.c_str(),
                      unsigned(file.error()));
        logMessage(line);
        if (report.bell) {
            ui().beep();
        }
        if (report.localErrorBoxes) {
            messageBox(line, MB_OK);
        }
        out.dataComplete = false;
        endDataPhase(s, true);
        return 0;
    }

    // The file is read and sent a block (SBP, at least 256 KiB) at a time.
    // Measured against sendfile on loopback: the receiving server takes a
    // copied stream faster (1.1-1.6 x the rate from tmpfs and from disk),
    // so the copy through the program costs less than it gains. After a
    // failed send the file is still read to its end, as an upload cancelled
    // in the status dialog goes on until the file is read.
    const std::size_t chunk = sendChunkSize();
    std::vector<char> drain;
    bool sendFailed = false;
    Pacer pacer;
    const std::uint32_t start = platform::tickCount();
    while (!s.cancelRequested()) {
        long n;
        bool fileError = false;
        if (!sendFailed) {
            n = sendBlock(s.tls(), data, file, drain, chunk, fileError);
            if (n < 0 && !fileError) {
                // Logged once: a broken connection would otherwise log every block.
                logSocketError("send", platform::LastSocketError());
                sendFailed = true;
                out.dataComplete = false;
                continue;
            }
        } else {
            drain.resize(chunk);
            n = file.read(drain.data(), drain.size());
            fileError = n < 0;
        }
        if (fileError) {
            logMessagef("failed to read file %s (%u)", localPath.c_str(), unsigned(file.error()));
            out.dataComplete = false;
            total += std::max(n, 0L);
            break;
        }
        if (n <= 0) {
            break;
        }
        total += n;
        if (pacer.due()) {
            showCount(report, true, total);
            transferView().yield();
        }
    }
    const std::uint32_t end = platform::tickCount();
    if (s.cancelRequested()) {
        out.dataComplete = false;
    }
    out.bytes = total;
    showCount(report, true, total);
    transferStats("Transmitted", total, start, end, s.cancelRequested() || !out.dataComplete);
    if (report.bell) {
        ui().beep();
    }
    endDataPhase(s, true);
    return 1;
}

int receiveFileData(FtpSession& s, Socket data, const std::string& localPath, TransferRun& run) {
    const TransferReport& report = run.request.report;
    TransferOutcome& out = run.outcome;
    if (data == -1 || !s.connected()) {
        out.dataComplete = false;
        return 0;
    }
    s.raiseBusy();
    s.setSendingData(false);
    s.stopTimeout();
    s.setState(SessionState::Cancelled, false);
    showTransferStatus(run, false);
    std::int64_t total = 0;
    // What this transfer is to bring: the size SIZE gave less what is there
    // already, else what the 150 reply announced for a whole file.
    const TransferRequest& r = run.request;
    const std::uint64_t announced =
        r.sizeKnown         ? (r.knownSize > run.appendAt ? r.knownSize - run.appendAt : 0)
        : run.appendAt == 0 ? parseExpectedSize(run.progressText)
                            : 0;

    // A resumed download keeps what came before and appends.
    platform::FileWriter file;
    if (run.appendAt > 0) {
        file.openAt(localPath, run.appendAt);
    } else {
        file.open(localPath);
    }
    if (!file.isOpen()) {
        out.localError = localErrorText("Cannot write", localPath, file.error());
        logMessagef("failed to open file %s (%u)", localPath.c_str(), unsigned(file.error()));
    }

    // Received straight into the file's write buffer.
    const std::size_t chunk = receiveChunkSize();
    std::vector<char> spare;
    bool writeFailed = !file.isOpen();
    auto abortForWriteError = [&] {
        sendUrgentAbort(s);
        s.setState(SessionState::Cancelled, true);
        transferView().transferErrorBox("File error on WRITE! Aborted");
    };

    Pacer pacer;
    long last = 0;
    int recvError = 0;
    if (report.dataTimeout) {
        s.startTimeout();
    }
    const std::uint32_t start = platform::tickCount();
    while (!s.cancelRequested()) {
        std::size_t room = 0;
        char* into = file.space(room);
        if (!into) {
            spare.resize(chunk);
            into = spare.data();
            room = chunk;
        }
        last = s.tls().recvOn(data, into, std::min(room, chunk));
        if (last <= 0) {
            if (last < 0) {
                recvError = platform::LastSocketError();
            }
            break;
        }
        if (report.dataTimeout) {
            s.timeoutRenewed();
        }
        if (into == spare.data() || !file.commit(static_cast<std::size_t>(last))) {
            writeFailed = true;
            if (file.isOpen()) {
                out.localError = localErrorText("Cannot write", localPath, file.error());
            }
            abortForWriteError();
        }
        total += last;
        if (pacer.due()) {
            showCount(report, false, total);
            transferView().yield();
        }
    }
    const std::uint32_t end = platform::tickCount();
    if (report.dataTimeout) {
        s.stopTimeout();
    }
    // What was read is in the file even when the transfer is given up.
    if (file.isOpen() && !file.close() && !writeFailed) {
        writeFailed = true;
        out.localError = localErrorText("Cannot write", localPath, file.error());
        transferView().transferErrorBox("File error on WRITE! Aborted");
    }
    showCount(report, false, total);
    out.bytes = total;

    if (last < 0) {
        logSocketError("recv", recvError);
        if (total == 0) {
            if (report.bell) {
                ui().beep();
            }
            out.dataComplete = false;
            endDataPhase(s, false);
            return 0;
        }
    }
    const bool isBinary = lastType(s) != 'A';
    const bool shortOfAnnounced = isBinary && announced > 0 && std::uint64_t(total) < announced;
    // More than announced is no whole file either (a server that ignored
    // the REST sends it all again): what it added to an earlier part goes.
    const bool overAnnounced = isBinary &&
                               (announced > 0 || (r.sizeKnown && run.appendAt >= r.knownSize)) &&
                               std::uint64_t(total) > announced;
    if (overAnnounced) {
        logMessagef("received %ld bytes, more than the %lu announced", static_cast<long>(total),
                    static_cast<unsigned long>(announced));
        if (run.appendAt > 0 && !platform::truncateFile(localPath, run.appendAt)) {
            logMessagef("cannot cut %s back to %lu bytes", localPath.c_str(),
                        static_cast<unsigned long>(run.appendAt));
        }
    }
    out.dataComplete =
        !(writeFailed || s.cancelRequested() || last < 0 || shortOfAnnounced || overAnnounced);
    if (shortOfAnnounced && !s.cancelRequested() && last == 0) {
        logMessagef("received %ld of %lu bytes announced", static_cast<long>(total),
                    static_cast<unsigned long>(announced));
    }
    run.figures = {true, total, start, end, s.cancelRequested()};
    if (report.bell) {
        ui().beep();
    }
    endDataPhase(s, false);
    return 1;
}

} // namespace orven
