#include "Transfers.h"

#include "CommandGuard.h"
#include "DataConnection.h"
#include "TransferFigures.h"
#include "TransferView.h"

#include "control/FileFacts.h"
#include "control/TlsLayer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/BlockingSocket.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/TickCount.h"
#include "profiles/ExtensionList.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace orven {

namespace {

constexpr std::size_t kMaxChunk = 4 << 20;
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

// RBP and SBP are the least a receive or a file read asks for; blocks of
// 256 KiB keep the system calls per megabyte few.
std::size_t limitedChunk(int value) {
    const std::size_t asked = value > 0 ? static_cast<std::size_t>(value) : 0;
    return std::clamp(asked, platform::kFileBlock, kMaxChunk);
}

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

// A protected data connection starts its TLS once the server has answered
// the transfer command (it waits for the command before its handshake).
// On failure the data connection goes and the completion reply is read: the
// transfer counts as failed whatever it says.
bool startDataTls(FtpSession& s) {
    if (!s.dataProtected() || s.tls().secureData(s.dataSocket())) {
        return true;
    }
    transferState().incomplete = true;
    s.closeDataSocket();
    return false;
}

// The last TYPE sent on this run; the FTP default before any.
char lastType(const FtpSession& c) {
    const char t = c.lastTypeSent();
    return t ? t : 'A';
}

// Where the data of this transfer starts in the file: a resumed download
// appends there, a resumed upload reads from there.
std::uint64_t g_appendAt = 0;
std::uint64_t g_sendFrom = 0;

void showTransferStatus(bool sending) {
    TransferState& t = transferState();
    if (!sending && t.sizeKnown) {
        // The size the server gave to SIZE, less what an earlier attempt left.
        t.expectedSize = t.knownSize > g_appendAt ? t.knownSize - g_appendAt : 0;
    } else if (sessionOptions().hash) {
        t.expectedSize = parseExpectedSize(t.progressText);
    }
    if (sessionOptions().hash) {
        transferView().openTransferStatus(t.progressText, t.expectedSize);
    }
    transferView().showByteCount(sending, -1);
}

void endDataPhase(FtpSession& c, bool sending) {
    c.lowerBusy();
    transferView().showByteCount(sending, -1);
    transferView().closeTransferStatus();
}

// The mode for this file and the TYPE command when it differs from the last
// one sent on this run.
void chooseAndAnnounceMode(FtpSession& s, char& mode, const std::string& name) {
    if (sessionOptions().amode) {
        mode = isAsciiFile(name, extensionFilePath()) ? 'A' : 'I';
        setTransferMode(mode);
        s.setTransferMode(mode);
        transferView().showTransferMode(mode);
    }
    if (mode != lastType(s)) {
        if (mode == 'L') {
            s.doCommand("TYPE L 8");
        } else {
            s.doCommand("TYPE %c", mode);
        }
        s.setLastTypeSent(mode);
    }
}

bool commandChecks(FtpSession& s, const std::string& command) {
    s.clearReplyCode();
    if (s.ctrlSocket() == -1) {
        logMessage("no ctrl_skt, ignored");
        return false;
    }
    if (s.busyCount() > 0) {
        logMessage("command in process, ignored");
        return false;
    }
    return commandIsSafe(command);
}

void transferNotStarted(FtpSession& s) {
    s.closeListenSocket();
    if (sessionOptions().bell) {
        ui().beep();
    }
}

// A completion reply of 2 means the file is whole only when our side agrees.
int completion(FtpSession& c) {
    const int cls = c.getReply();
    if (cls == 2 && transferState().incomplete) {
        logMessage("the file was not transferred completely");
        return 4;
    }
    return cls;
}

// "STOU" back to "STOR" for a server that does not know it.
int doTransferCommand(FtpSession& s, std::string& command, bool stouRetry) {
    int cls = s.doCommand("%s", command.c_str());
    if (stouRetry && cls == 5 && s.lastReplyCode() == 500 && command.compare(0, 4, "STOU") == 0 &&
        sessionOptions().stou) {
        command[3] = 'R';
        cls = s.doCommand("%s", command.c_str());
    }
    return cls;
}

// A download's statistics line waits for the completion reply (see
// receiveFile); the data loop leaves its figures here.
struct ReceivedFigures {
    bool pending = false;
    std::int64_t total = 0;
    std::uint32_t start = 0, end = 0;
    bool cancelled = false;
};
ReceivedFigures g_received;
bool g_deferReceivedLine = false;
// A download stopped by abortRunningTransfer: ABOR goes out once the data
// loop has ended, and after the transfer's own reply the server answers it
// too (RFC 959: 426, then 226). It goes in line, not urgent: the call that
// stopped the download runs inside the data loop's wait, where the control
// connection cannot be written, and an urgent byte is lost on servers that
// do not take it in line.
bool g_abortPending = false;
bool g_abortAnswerPending = false;

void sendPendingAbort(FtpSession& c) {
    if (!g_abortPending) {
        return;
    }
    g_abortPending = false;
    static const char abor[] = "ABOR\r\n";
    logMessage("ABOR");
    if (c.tls().sendOn(c.ctrlSocket(), abor, sizeof abor - 1) ==
        static_cast<long>(sizeof abor - 1)) {
        g_abortAnswerPending = true;
    }
}

void logReceivedFigures(std::int64_t total, std::uint32_t start, std::uint32_t end, bool failed,
                        bool cancelled) {
    transferStats("Received", total, start, end, failed);
    if (cancelled) {
        logMessage("You MAY have to press Cancel and/or Close this connection.");
    }
}

std::string systemReason(int error) {
    return error ? std::strerror(error) : "unknown error";
}

void noteLocalError(const char* what, const std::string& path, int error) {
    transferState().localError = std::string(what) + " " + path + ": " + systemReason(error);
}

bool fetchesAFile(const std::string& command) {
    return command.size() > 5 && strncasecmp(command.c_str(), "RETR ", 5) == 0;
}

// The file a download is received into: "<target>.part", or the same with
// a number when that name is taken, made here so no other file is touched.
std::string claimPartialFile(const std::string& target) {
    for (unsigned n = 0; n < 100; ++n) {
        const std::string name = target + ".part" + (n ? std::to_string(n) : std::string());
        platform::FileWriter file(name, platform::FileWriter::Create::New);
        if (file.isOpen()) {
            file.close();
            return name;
        }
        if (file.error() != EEXIST) {
            noteLocalError("Cannot write", name, file.error());
            return {};
        }
    }
    noteLocalError("Cannot write", target + ".part", EEXIST);
    return {};
}

// A download that did not complete: what came stays under the partial name
// for a later attempt; an empty one is removed.
void keepOrRemovePartial(const std::string& work) {
    platform::FileStatus st;
    if (platform::fileStatus(work, st) && st.size > 0) {
        transferState().partialPath = work;
        logMessagef("incomplete download kept as %s", work.c_str());
    } else {
        platform::removeFile(work);
    }
}

int receiveInto(FtpSession& s, const std::string& commandText, const std::string& localPath,
                char mode, std::string& work);

// REST before the transfer command of a resumed transfer. A server that does
// not take it moves the whole file instead, and the user is told so.
std::uint64_t restartOrWhole(FtpSession& c, std::uint64_t offset, const char* whole) {
    if (offset == 0 || restartAt(c, offset)) {
        return offset;
    }
    transferState().restartRefused = true;
    logMessagef("the server does not resume at byte %llu: %s",
                static_cast<unsigned long long>(offset), whole);
    return 0;
}

// What one transfer was given in the transfer state; cleared after it.
void forgetFileFacts() {
    TransferState& t = transferState();
    t.sizeKnown = false;
    t.knownSize = 0;
    t.resumeFrom.clear();
    t.restartAt = 0;
    t.sendFrom = 0;
    t.restBeforeStore = false;
    g_appendAt = 0;
    g_sendFrom = 0;
}

} // namespace

void announceMode(FtpSession& connection, char& mode, const std::string& name) {
    chooseAndAnnounceMode(connection, mode, name);
}

TransferState& transferState() {
    static TransferState state;
    return state;
}

char transferMode() {
    return sessionOptions().mode;
}

void setTransferMode(char mode) {
    sessionOptions().mode = mode;
}

std::size_t receiveChunkSize() {
    return limitedChunk(programOptions().rbp);
}

std::size_t sendChunkSize() {
    return limitedChunk(programOptions().sbp);
}

void transferStats(const char* label, std::int64_t bytes, std::uint32_t start, std::uint32_t end,
                   bool failed) {
    logMessage(formatTransferStats(label, bytes, start, end, failed));
    transferState().expectedSize = 0;
}

namespace {

// sendFile with where the upload starts in the local file; rest: REST before
// the transfer command (APPE needs none).
int sendFrom(FtpSession& s, const std::string& commandText, const std::string& localPath, char mode,
             std::uint64_t from, bool rest) {
    if (!commandChecks(s, commandText)) {
        return 0;
    }
    s.setSendingData(true);
    chooseAndAnnounceMode(s, mode, localPath);
    std::string command = commandText;
    // A resumed upload keeps its name: the server's copy is the one to go on.
    if (sessionOptions().stou && from == 0 && command.size() > 3 && command[3] == 'R') {
        command[3] = 'U';
    }
    transferState().incomplete = false;
    const char* whole = "the whole file is sent";
    g_sendFrom = from;

    if (s.profile().passiveMode) {
        s.setDataSocket(pasvConnect(s));
        if (s.dataSocket() != -1) {
            if (rest) {
                g_sendFrom = restartOrWhole(s, from, whole);
            }
            if (doTransferCommand(s, command, true) == 1) {
                if (!startDataTls(s)) {
                    return completion(s);
                }
                sendFileData(s, s.dataSocket(), localPath);
                s.closeDataSocket();
                return completion(s);
            }
            s.closeDataSocket();
            return 0;
        }
    }
    s.setListenSocket(portListen(s));
    if (s.listenSocket() != -1 && rest) {
        g_sendFrom = restartOrWhole(s, from, whole);
    }
    if (s.listenSocket() == -1 || doTransferCommand(s, command, true) != 1) {
        transferNotStarted(s);
        return 0;
    }
    if (!acceptDataConnection(s)) {
        return 0;
    }
    if (!startDataTls(s)) {
        return completion(s);
    }
    sendFileData(s, s.dataSocket(), localPath);
    s.closeDataSocket();
    return completion(s);
}

} // namespace

int sendFile(FtpSession& connection, const std::string& commandText, const std::string& localPath,
             char mode) {
    TransferState& t = transferState();
    t.restartRefused = false;
    const int cls =
        sendFrom(connection, commandText, localPath, mode, t.sendFrom, t.restBeforeStore);
    forgetFileFacts();
    return cls;
}

int receiveFile(FtpSession& connection, const std::string& commandText,
                const std::string& localPath, char mode) {
    TransferState& t = transferState();
    t.localError.clear();
    t.partialPath.clear();
    t.restartRefused = false;
    g_received = {};
    g_deferReceivedLine = true;
    std::string work;
    g_abortPending = g_abortAnswerPending = false;
    int cls = receiveInto(connection, commandText, localPath, mode, work);
    g_deferReceivedLine = false;
    if (g_abortAnswerPending) {
        g_abortAnswerPending = false;
        if (cls != 0 && connection.connected()) {
            connection.getReply();
        }
        if (cls == 2) {
            cls = 4; // stopped: what came is not the whole file
        }
    }
    if (!work.empty() && work != localPath) {
        if (cls == 2 && !platform::renameFile(work, localPath)) {
            const int error = platform::lastFileError();
            noteLocalError(("Cannot rename " + work + " to").c_str(), localPath, error);
            logMessage(t.localError);
            cls = 4;
        }
        if (cls != 2) {
            keepOrRemovePartial(work);
        }
    }
    if (g_received.pending) {
        logReceivedFigures(g_received.total, g_received.start, g_received.end, cls != 2,
                           g_received.cancelled);
    }
    forgetFileFacts();
    return cls;
}

namespace {

int receiveInto(FtpSession& s, const std::string& commandText, const std::string& localPath,
                char mode, std::string& work) {
    if (!commandChecks(s, commandText)) {
        return 0;
    }
    s.setSendingData(false);
    chooseAndAnnounceMode(s, mode, commandText);

    // Make sure the file can be written before the server is asked for it.
    // An existing file is only opened for writing, not emptied or removed:
    // the server may still refuse the RETR, and the local copy must not be
    // lost for a file that never comes. A file made just for the test goes.
    if (!platform::canWriteFile(localPath)) {
        noteLocalError("Cannot write", localPath, platform::lastFileError());
        logMessagef("FAILED TO OPEN %s FOR WRITE!", localPath.c_str());
        return 0;
    }
    // A fetched file arrives beside its target and takes its place only
    // when whole; listings go straight into their own temporary file. A
    // resumed download goes on in the file an earlier one left.
    TransferState& t = transferState();
    const bool fetches = fetchesAFile(commandText);
    const bool goesOn = fetches && !t.resumeFrom.empty();
    work = !fetches ? localPath : goesOn ? t.resumeFrom : claimPartialFile(localPath);
    if (work.empty()) {
        logMessagef("FAILED TO OPEN %s FOR WRITE!", localPath.c_str());
        return 0;
    }
    // REST counts bytes of the file as stored: never for a text transfer.
    const std::uint64_t offset = goesOn && lastType(s) != 'A' ? t.restartAt : 0;
    const char* whole = "the whole file is fetched again";
    g_appendAt = 0;

    t.expectedSize = 0;
    t.incomplete = false;
    std::string command = commandText;

    if (s.profile().passiveMode) {
        s.setDataSocket(pasvConnect(s));
        if (s.dataSocket() != -1) {
            g_appendAt = restartOrWhole(s, offset, whole);
            if (doTransferCommand(s, command, false) == 1) {
                t.progressText = s.replyLine();
                if (!startDataTls(s)) {
                    return completion(s);
                }
                receiveFileData(s, s.dataSocket(), work);
                sendPendingAbort(s);
                s.closeDataSocket();
                return completion(s);
            }
            s.closeDataSocket();
            return 0;
        }
    }
    s.setListenSocket(portListen(s));
    if (s.listenSocket() == -1) {
        transferNotStarted(s);
        return 0;
    }
    g_appendAt = restartOrWhole(s, offset, whole);
    int cls = doTransferCommand(s, command, false);
    if (s.lastReplyCode() == 550 && s.profile().hostType == 6024) {
        // These hosts take a name they refused once when it is quoted.
        const auto verbEnd = command.find(' ');
        if (verbEnd != std::string::npos) {
            const auto nameStart = command.find_first_not_of(' ', verbEnd);
            const std::string quoted =
                command.substr(0, nameStart == std::string::npos ? command.size() : nameStart) +
                "'" + (nameStart == std::string::npos ? "" : command.substr(nameStart)) + "'";
            cls = s.doCommand("%s", quoted.c_str());
        }
    }
    if (cls != 1) {
        transferNotStarted(s);
        return 0;
    }
    t.progressText = s.replyLine();
    if (!acceptDataConnection(s)) {
        return 0;
    }
    if (!startDataTls(s)) {
        return completion(s);
    }
    receiveFileData(s, s.dataSocket(), work);
    sendPendingAbort(s);
    logMessagef("[%u] closing socket", unsigned(s.dataSocket()));
    s.closeDataSocket();
    logMessagef("[%u] looking for completion line", unsigned(s.ctrlSocket()));
    return completion(s);
}

} // namespace

namespace {

// A block of the file through TLS: as sendFromFile, the bytes sent (0 at the
// end of the file), -1 with fileError telling whose failure it was.
long sendThroughTls(TlsLayer& tls, Socket data, platform::FileReader& file,
                    std::vector<char>& buffer, std::size_t chunk, bool& fileError) {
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

int sendFileData(FtpSession& s, Socket data, const std::string& localPath) {
    TransferState& t = transferState();
    if (data == -1 || !s.connected()) {
        t.incomplete = true;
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
    t.progressText = text;
    showTransferStatus(true);

    platform::FileReader file(localPath);
    if (file.isOpen() && g_sendFrom > 0 && !file.seek(g_sendFrom)) {
        file.close();
    }
    if (!file.isOpen()) {
        char line[512];
        std::snprintf(line, sizeof line, "failed to open file %s (%u)", localPath.c_str(),
                      unsigned(file.error()));
        logMessage(line);
        if (sessionOptions().bell) {
            ui().beep();
        }
        if (t.localFileErrorBoxes) {
            messageBox(line, MB_OK);
        }
        t.incomplete = true;
        endDataPhase(s, true);
        return 0;
    }

    // The file goes to the socket from the system's file cache, a block at
    // a time, without a copy through the program. After a failed send the
    // file is still read to its end, as an upload cancelled in the status
    // dialog goes on until the file is read.
    const std::size_t chunk = sendChunkSize();
    std::vector<char> drain;
    bool sendFailed = false;
    // TLS records are made in the program: the file goes through a buffer.
    const bool secured = s.tls().isSecured(data);
    Pacer pacer;
    const std::uint32_t start = platform::tickCount();
    while (!s.cancelRequested()) {
        long n;
        bool fileError = false;
        if (!sendFailed) {
            n = secured ? sendThroughTls(s.tls(), data, file, drain, chunk, fileError)
                        : platform::sendFromFile(data, file, chunk, fileError);
            if (n < 0 && !fileError) {
                // Logged once: a broken connection would otherwise log every block.
                logSocketError("send", platform::LastSocketError());
                sendFailed = true;
                t.incomplete = true;
                continue;
            }
        } else {
            drain.resize(chunk);
            n = file.read(drain.data(), drain.size());
            fileError = n < 0;
        }
        if (fileError) {
            logMessagef("failed to read file %s (%u)", localPath.c_str(), unsigned(file.error()));
            t.incomplete = true;
            total += std::max(n, 0L);
            break;
        }
        if (n <= 0) {
            break;
        }
        total += n;
        if (pacer.due()) {
            transferView().showByteCount(true, total);
            transferView().yield();
        }
    }
    const std::uint32_t end = platform::tickCount();
    if (s.cancelRequested()) {
        t.incomplete = true;
    }
    transferView().showByteCount(true, total);
    transferStats("Transmitted", total, start, end, s.cancelRequested() || t.incomplete);
    if (sessionOptions().bell) {
        ui().beep();
    }
    endDataPhase(s, true);
    return 1;
}

int receiveFileData(FtpSession& s, Socket data, const std::string& localPath) {
    TransferState& t = transferState();
    if (data == -1 || !s.connected()) {
        t.incomplete = true;
        return 0;
    }
    s.raiseBusy();
    s.setSendingData(false);
    s.stopTimeout();
    s.setState(SessionState::Cancelled, false);
    showTransferStatus(false);
    std::int64_t total = 0;
    const std::uint64_t announced = t.expectedSize;

    // A resumed download keeps what came before and appends.
    platform::FileWriter file;
    if (g_appendAt > 0) {
        file.openAt(localPath, g_appendAt);
    } else {
        file.open(localPath);
    }
    if (!file.isOpen()) {
        noteLocalError("Cannot write", localPath, file.error());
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
        if (into == spare.data() || !file.commit(static_cast<std::size_t>(last))) {
            writeFailed = true;
            if (file.isOpen()) {
                noteLocalError("Cannot write", localPath, file.error());
            }
            abortForWriteError();
        }
        total += last;
        if (pacer.due()) {
            transferView().showByteCount(false, total);
            transferView().yield();
        }
    }
    const std::uint32_t end = platform::tickCount();
    if (file.isOpen() && !file.close() && !writeFailed) {
        writeFailed = true;
        noteLocalError("Cannot write", localPath, file.error());
        transferView().transferErrorBox("File error on WRITE! Aborted");
    }
    transferView().showByteCount(false, total);

    if (last < 0) {
        logSocketError("recv", recvError);
        if (total == 0) {
            if (sessionOptions().bell) {
                ui().beep();
            }
            t.incomplete = true;
            endDataPhase(s, false);
            return 0;
        }
    }
    const bool isBinary = lastType(s) != 'A';
    const bool shortOfAnnounced = isBinary && announced > 0 && std::uint64_t(total) < announced;
    t.incomplete = writeFailed || s.cancelRequested() || last < 0 || shortOfAnnounced;
    if (shortOfAnnounced && !s.cancelRequested() && last == 0) {
        logMessagef("received %ld of %lu bytes announced", static_cast<long>(total),
                    static_cast<unsigned long>(announced));
    }
    if (g_deferReceivedLine) {
        g_received = {true, total, start, end, s.cancelRequested()};
    } else {
        logReceivedFigures(total, start, end, t.incomplete, s.cancelRequested());
    }
    if (sessionOptions().bell) {
        ui().beep();
    }
    endDataPhase(s, false);
    return 1;
}

bool transferStatusCancel(FtpSession& s) {
    if (s.sendingData() && s.dataSocket() != -1) {
        sendUrgentAbort(s);
        return false;
    }
    s.setState(SessionState::Cancelled, true);
    s.cancel();
    s.setSendingData(false);
    return true;
}

void abortRunningTransfer(FtpSession& s) {
    if (s.ctrlSocket() != -1 && s.dataSocket() != -1 && !s.sendingData()) {
        // A download: the data connection goes, which ends the data loop
        // with what came counted as incomplete; ABOR follows from there.
        s.closeDataSocket();
        g_abortPending = true;
        // The reason to report, not the server's answer to the ABOR.
        transferState().localError = "Transfer stopped";
        return;
    }
    if (s.ctrlSocket() != -1 && s.dataSocket() != -1) {
        logMessage("ABOR");
        sendUrgentAbort(s);
    }
    s.setState(SessionState::Cancelled, true);
    s.cancel();
}

void transferStatusClosed(FtpSession& connection) {
    connection.setSendingData(false);
}

} // namespace orven
