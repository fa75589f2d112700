#include "Transfers.h"

#include "CommandGuard.h"
#include "DataConnection.h"
#include "DataLoops.h"
#include "TransferView.h"

#include "control/FileFacts.h"
#include "control/TlsLayer.h"
#include "platform/core/LocalFiles.h"
#include "profiles/ExtensionList.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>
#include <QThread>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orven {

namespace {

constexpr std::size_t kMaxChunk = 4 << 20;

// RBP and SBP are the least a receive or a file read asks for; blocks of
// 256 KiB keep the system calls per megabyte few.
std::size_t limitedChunk(int value) {
    const std::size_t asked = value > 0 ? static_cast<std::size_t>(value) : 0;
    return std::clamp(asked, platform::kFileBlock, kMaxChunk);
}

std::string localErrorText(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + (error ? std::strerror(error) : "unknown error");
}

// A protected data connection starts its TLS once the server has answered
// the transfer command (it waits for the command before its handshake).
// On failure the data connection goes and the completion reply is read: the
// transfer counts as failed whatever it says.
bool startDataTls(FtpSession& s, TransferRun& run) {
    if (!s.dataProtected() || s.tls().secureData(s.dataSocket())) {
        return true;
    }
    run.outcome.dataComplete = false;
    s.closeDataSocket();
    return false;
}

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The mode for this file and the TYPE command when it differs from the last
// one sent on this connection.
void chooseAndAnnounceMode(FtpSession& s, char& mode, const std::string& name, bool autoMode) {
    if (autoMode) {
        mode = isAsciiFile(name, extensionFilePath()) ? 'A' : 'I';
        // The window's mode follows the file only for the window's own
        // transfers: a queue's worker thread leaves the shared option alone.
        if (onWindowThread()) {
            setTransferMode(mode);
        }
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

void transferNotStarted(FtpSession& s, const TransferRun& run) {
    s.closeListenSocket();
    if (run.request.report.bell) {
        ui().beep();
    }
}

// A completion reply of 2 means the file is whole only when our side agrees.
int completion(FtpSession& c, const TransferRun& run) {
    const int cls = c.getReply();
    if (cls == 2 && !run.outcome.dataComplete) {
        logMessage("the file was not transferred completely");
        return 4;
    }
    return cls;
}

// "STOU" back to "STOR" for a server that does not know it.
int doTransferCommand(FtpSession& s, const TransferRun& run, std::string& command, bool stouRetry) {
    int cls = s.doCommand("%s", command.c_str());
    if (stouRetry && cls == 5 && s.lastReplyCode() == 500 && command.compare(0, 4, "STOU") == 0 &&
        run.request.unique) {
        command[3] = 'R';
        cls = s.doCommand("%s", command.c_str());
    }
    return cls;
}

// A download stopped by abortRunningTransfer: ABOR goes out once the data
// loop has ended, and after the transfer's own reply the server answers it
// too (RFC 959: 426, then 226). It goes in line, not urgent: the call that
// stopped the download runs inside the data loop's wait, where the control
// connection cannot be written, and an urgent byte is lost on servers that
// do not take it in line.
void sendPendingAbort(FtpSession& c, TransferRun& run) {
    if (!c.abortPending()) {
        return;
    }
    c.setAbortPending(false);
    run.stopped = true;
    static const char abor[] = "ABOR\r\n";
    logMessage("ABOR");
    if (c.tls().sendOn(c.ctrlSocket(), abor, sizeof abor - 1) ==
        static_cast<long>(sizeof abor - 1)) {
        run.abortAnswerPending = true;
    }
}

void logReceivedFigures(const TransferRun::Figures& f, bool failed) {
    transferStats("Received", f.total, f.start, f.end, failed);
    if (f.cancelled) {
        logMessage("You MAY have to press Cancel and/or Close this connection.");
    }
}

bool fetchesAFile(const std::string& command) {
    return command.size() > 5 && strncasecmp(command.c_str(), "RETR ", 5) == 0;
}

// The file a download is received into: "<target>.part", or the same with
// a number when that name is taken, made here so no other file is touched.
std::string claimPartialFile(TransferRun& run, const std::string& target) {
    for (unsigned n = 0; n < 100; ++n) {
        const std::string name = partialFileName(target, n);
        platform::FileWriter file(name, platform::FileWriter::Create::New);
        if (file.isOpen()) {
            file.close();
            return name;
        }
        if (file.error() != EEXIST) {
            run.outcome.localError = localErrorText("Cannot write", name, file.error());
            return {};
        }
    }
    run.outcome.localError = localErrorText("Cannot write", partialFileName(target), EEXIST);
    return {};
}

// A download that did not complete: what came stays under the partial name
// for a later attempt; an empty one is removed.
void keepOrRemovePartial(TransferOutcome& out, const std::string& work) {
    platform::FileStatus st;
    if (platform::fileStatus(work, st) && st.size > 0) {
        out.partialPath = work;
        logMessagef("incomplete download kept as %s", work.c_str());
    } else {
        platform::removeFile(work);
    }
}

// REST before the transfer command of a resumed transfer. A server that does
// not take it moves the whole file instead, and the user is told so.
std::uint64_t restartOrWhole(FtpSession& c, TransferRun& run, std::uint64_t offset,
                             const char* whole) {
    if (offset == 0 || restartAt(c, offset)) {
        return offset;
    }
    run.outcome.restartRefused = true;
    logMessagef("the server does not resume at byte %llu: %s",
                static_cast<unsigned long long>(offset), whole);
    return 0;
}

// Whether the file to send can be read; otherwise says why (the log line and
// the bell) and gives it as the outcome's reason, which the caller reports.
bool readableForSending(TransferRun& run) {
    const std::string& localPath = run.request.localPath;
    platform::FileStatus st;
    platform::FileReader probe(localPath);
    int error = probe.isOpen() ? 0 : probe.error();
    if (error == 0 && platform::fileStatus(localPath, st) && st.isDirectory) {
        error = EISDIR;
    }
    if (error == 0) {
        return true;
    }
    logMessagef("failed to open file %s (%u)", localPath.c_str(), unsigned(error));
    run.outcome.localError = localErrorText("Cannot read", localPath, error);
    run.outcome.dataComplete = false;
    if (run.request.report.bell) {
        ui().beep();
    }
    return false;
}

// The upload: from request.sendFrom in the local file, with REST before the
// transfer command when request.restBeforeStore (APPE needs none).
int sendFrom(FtpSession& s, TransferRun& run) {
    const TransferRequest& r = run.request;
    if (!commandChecks(s, r.command)) {
        return 0;
    }
    // Before anything goes to the server: a STOR for a file that cannot be
    // read would empty the server's copy.
    if (!readableForSending(run)) {
        return 0;
    }
    const std::string& localPath = r.localPath;
    const std::uint64_t from = r.sendFrom;
    const bool rest = r.restBeforeStore;
    char mode = r.mode;
    s.setSendingData(true);
    chooseAndAnnounceMode(s, mode, localPath, r.report.autoMode);
    std::string command = r.command;
    // A resumed upload keeps its name: the server's copy is the one to go on.
    if (r.unique && from == 0 && command.size() > 3 && command[3] == 'R') {
        command[3] = 'U';
    }
    const char* whole = "the whole file is sent";
    run.sendFrom = from;

    if (s.profile().passiveMode) {
        s.setDataSocket(pasvConnect(s));
        if (s.dataSocket() != -1) {
            if (rest) {
                run.sendFrom = restartOrWhole(s, run, from, whole);
            }
            if (doTransferCommand(s, run, command, true) == 1) {
                if (!startDataTls(s, run)) {
                    return completion(s, run);
                }
                sendFileData(s, s.dataSocket(), localPath, run);
                s.closeDataSocket();
                return completion(s, run);
            }
            s.closeDataSocket();
            return 0;
        }
    }
    s.setListenSocket(portListen(s));
    if (s.listenSocket() != -1 && rest) {
        run.sendFrom = restartOrWhole(s, run, from, whole);
    }
    if (s.listenSocket() == -1 || doTransferCommand(s, run, command, true) != 1) {
        transferNotStarted(s, run);
        return 0;
    }
    if (!acceptDataConnection(s)) {
        return 0;
    }
    if (!startDataTls(s, run)) {
        return completion(s, run);
    }
    sendFileData(s, s.dataSocket(), localPath, run);
    s.closeDataSocket();
    return completion(s, run);
}

int receiveInto(FtpSession& s, TransferRun& run, std::string& work) {
    const TransferRequest& r = run.request;
    const std::string& commandText = r.command;
    const std::string& localPath = r.localPath;
    if (!commandChecks(s, commandText)) {
        return 0;
    }
    char mode = r.mode;
    s.setSendingData(false);
    chooseAndAnnounceMode(s, mode, commandText, r.report.autoMode);

    // Make sure the file can be written before the server is asked for it.
    // An existing file is only opened for writing, not emptied or removed:
    // the server may still refuse the RETR, and the local copy must not be
    // lost for a file that never comes. A file made just for the test goes.
    if (!platform::canWriteFile(localPath)) {
        run.outcome.localError =
            localErrorText("Cannot write", localPath, platform::lastFileError());
        logMessagef("FAILED TO OPEN %s FOR WRITE!", localPath.c_str());
        return 0;
    }
    // A fetched file arrives beside its target and takes its place only
    // when whole; listings go straight into their own temporary file. A
    // resumed download goes on in the file an earlier one left.
    const bool fetches = fetchesAFile(commandText);
    const bool goesOn = fetches && !r.resumeFrom.empty();
    work = !fetches ? localPath : goesOn ? r.resumeFrom : claimPartialFile(run, localPath);
    if (work.empty()) {
        logMessagef("FAILED TO OPEN %s FOR WRITE!", localPath.c_str());
        return 0;
    }
    // REST counts bytes of the file as stored: never for a text transfer.
    const std::uint64_t offset = goesOn && lastType(s) != 'A' ? r.restartAt : 0;
    const char* whole = "the whole file is fetched again";
    run.appendAt = 0;
    run.expectedSize = 0;
    std::string command = commandText;

    if (s.profile().passiveMode) {
        s.setDataSocket(pasvConnect(s));
        if (s.dataSocket() != -1) {
            run.appendAt = restartOrWhole(s, run, offset, whole);
            if (doTransferCommand(s, run, command, false) == 1) {
                run.progressText = s.replyLine();
                if (!startDataTls(s, run)) {
                    return completion(s, run);
                }
                receiveFileData(s, s.dataSocket(), work, run);
                sendPendingAbort(s, run);
                s.closeDataSocket();
                return completion(s, run);
            }
            s.closeDataSocket();
            return 0;
        }
    }
    s.setListenSocket(portListen(s));
    if (s.listenSocket() == -1) {
        transferNotStarted(s, run);
        return 0;
    }
    run.appendAt = restartOrWhole(s, run, offset, whole);
    int cls = doTransferCommand(s, run, command, false);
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
        transferNotStarted(s, run);
        return 0;
    }
    run.progressText = s.replyLine();
    if (!acceptDataConnection(s)) {
        return 0;
    }
    if (!startDataTls(s, run)) {
        return completion(s, run);
    }
    receiveFileData(s, s.dataSocket(), work, run);
    sendPendingAbort(s, run);
    logMessagef("[%u] closing socket", unsigned(s.dataSocket()));
    s.closeDataSocket();
    logMessagef("[%u] looking for completion line", unsigned(s.ctrlSocket()));
    return completion(s, run);
}

// The reply the transfer ended with.
void noteReply(const FtpSession& c, TransferOutcome& out) {
    out.replyCode = c.lastReplyCode();
    out.replyLine = c.replyLine();
}

} // namespace

TransferReport interactiveReport() {
    const SessionOptions& o = sessionOptions();
    TransferReport r;
    r.autoMode = o.amode != 0;
    r.statusDialog = o.hash != 0;
    r.bell = o.bell != 0;
    return r;
}

TransferRequest transferRequest(std::string command, std::string localPath, char mode) {
    TransferRequest r;
    r.command = std::move(command);
    r.localPath = std::move(localPath);
    r.mode = mode;
    r.report = interactiveReport();
    r.unique = sessionOptions().stou != 0;
    return r;
}

void announceMode(FtpSession& connection, char& mode, const std::string& name, bool autoMode) {
    chooseAndAnnounceMode(connection, mode, name, autoMode);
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

std::string partialFileName(const std::string& target, unsigned n) {
    const std::string suffix = ".part" + (n ? std::to_string(n) : std::string());
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::size_t limit = platform::maxNameLength(folder.empty() && slash == 0 ? "/" : folder);
    if (name.size() + suffix.size() > limit && limit > suffix.size()) {
        std::size_t keep = limit - suffix.size();
        // Never in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name.resize(keep);
    }
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + name +
           suffix;
}

TransferOutcome sendFile(FtpSession& connection, const TransferRequest& request) {
    TransferOutcome out;
    TransferRun run(request, out);
    out.replyClass = sendFrom(connection, run);
    noteReply(connection, out);
    return out;
}

TransferOutcome receiveFile(FtpSession& connection, const TransferRequest& request) {
    TransferOutcome out;
    TransferRun run(request, out);
    std::string work;
    connection.setAbortPending(false);
    int cls = receiveInto(connection, run, work);
    if (run.stopped || connection.abortPending()) {
        connection.setAbortPending(false);
        // The reason to report, not the server's answer to the ABOR.
        out.localError = "Transfer stopped";
    }
    if (run.abortAnswerPending) {
        if (cls != 0 && connection.connected()) {
            connection.getReply();
        }
        if (cls == 2) {
            cls = 4; // stopped: what came is not the whole file
        }
    }
    const std::string& localPath = request.localPath;
    if (!work.empty() && work != localPath) {
        if (cls == 2 && !platform::renameFile(work, localPath)) {
            const int error = platform::lastFileError();
            out.localError =
                localErrorText(("Cannot rename " + work + " to").c_str(), localPath, error);
            logMessage(out.localError);
            cls = 4;
        }
        if (cls != 2) {
            keepOrRemovePartial(out, work);
        }
    }
    if (run.figures.pending) {
        logReceivedFigures(run.figures, cls != 2);
    }
    out.replyClass = cls;
    noteReply(connection, out);
    return out;
}

int sendFile(FtpSession& connection, const std::string& command, const std::string& localPath,
             char mode) {
    return sendFile(connection, transferRequest(command, localPath, mode)).replyClass;
}

int receiveFile(FtpSession& connection, const std::string& command, const std::string& localPath,
                char mode) {
    return receiveFile(connection, transferRequest(command, localPath, mode)).replyClass;
}

bool transferStatusCancel(FtpSession& s) {
    if (s.sendingData() && s.dataSocket() != -1) {
        // The server is asked to abort, and the sending stops here at once:
        // a server that reads on while data keeps coming would otherwise take
        // the rest of the file after Cancel.
        sendUrgentAbort(s);
        logMessage("cancelled");
        s.setState(SessionState::Cancelled, true);
        s.cancel();
        s.setSendingData(false);
        return true;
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
        s.setAbortPending(true);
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
