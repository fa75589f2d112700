#include "Transfers.h"

#include "CommandGuard.h"
#include "DataConnection.h"
#include "TransferFigures.h"
#include "TransferView.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/TickCount.h"
#include "profiles/ExtensionList.h"
#include "profiles/OrvenUi.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace orven {

namespace {

constexpr std::size_t kMaxChunk = 1 << 20;
constexpr std::size_t kFileBuffer = 256 * 1024; // disk reads and writes go in blocks this big
constexpr std::size_t kSendBlock = 64 * 1024;   // file reads are gathered into sends this big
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

// A local file written in large blocks. Any failed or short write is
// remembered; what was written stays on disk.
class LocalWriter {
public:
    explicit LocalWriter(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        error_ = fd_ < 0 ? errno : 0;
        buffer_.reserve(kFileBuffer);
    }
    ~LocalWriter() { close(); }
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool write(const char* data, std::size_t n) {
        if (fd_ < 0) {
            return false;
        }
        if (buffer_.size() + n > kFileBuffer && !flush()) {
            return false;
        }
        if (n >= kFileBuffer) {
            return writeAll(data, n);
        }
        buffer_.insert(buffer_.end(), data, data + n);
        return true;
    }

    bool close() {
        if (fd_ < 0) {
            return error_ == 0;
        }
        bool ok = flush();
        if (::close(fd_) != 0 && ok) {
            error_ = errno;
            ok = false;
        }
        fd_ = -1;
        return ok;
    }

private:
    bool flush() {
        const bool ok = writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    bool writeAll(const char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, data, n);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                error_ = w < 0 ? errno : ENOSPC;
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
};

// A local file read in large blocks and handed out in pieces.
class LocalReader {
public:
    explicit LocalReader(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        error_ = fd_ < 0 ? errno : 0;
        buffer_.resize(kFileBuffer);
    }
    ~LocalReader() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    // Bytes read (at most n), 0 at the end, -1 on a read error.
    long read(char* into, std::size_t n) {
        if (pos_ == len_) {
            ssize_t r;
            do {
                r = ::read(fd_, buffer_.data(), buffer_.size());
            } while (r < 0 && errno == EINTR);
            if (r < 0) {
                error_ = errno;
                return -1;
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(r);
            if (len_ == 0) {
                return 0;
            }
        }
        const std::size_t take = std::min(n, len_ - pos_);
        std::memcpy(into, buffer_.data() + pos_, take);
        pos_ += take;
        return static_cast<long>(take);
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
};

std::size_t limitedChunk(int value, std::size_t fallback) {
    if (value <= 0) {
        return fallback;
    }
    return std::min<std::size_t>(static_cast<std::size_t>(value), kMaxChunk);
}

void sendUrgentAbort(Socket ctrl) {
    static const char abor[] = "ABOR\r\n";
    platform::sendSocket(ctrl, abor, sizeof abor - 1, platform::SEND_OOB);
}

// The last TYPE sent on this run; the FTP default before any.
char lastType() {
    const char t = session().lastTypeSent;
    return t ? t : 'A';
}

void showTransferStatus(bool sending) {
    TransferState& t = transferState();
    if (sessionOptions().hash) {
        t.expectedSize = parseExpectedSize(t.progressText);
        transferView().openTransferStatus(t.progressText, t.expectedSize);
    }
    transferView().showByteCount(sending, -1);
}

void endDataPhase(bool sending) {
    lowerBusy();
    transferView().showByteCount(sending, -1);
    transferView().closeTransferStatus();
}

// The mode for this file and the TYPE command when it differs from the last
// one sent on this run.
void chooseAndAnnounceMode(Socket ctrl, char& mode, const std::string& name) {
    FtpSession& s = session();
    if (sessionOptions().amode) {
        mode = isAsciiFile(name, extensionFilePath()) ? 'A' : 'I';
        setTransferMode(mode);
        transferView().showTransferMode(mode);
    }
    if (mode != lastType()) {
        if (mode == 'L') {
            doCommand(ctrl, "TYPE L 8");
        } else {
            doCommand(ctrl, "TYPE %c", mode);
        }
        s.lastTypeSent = mode;
    }
}

bool commandChecks(Socket ctrl, const std::string& command) {
    FtpSession& s = session();
    s.lastReplyCode = 0;
    if (ctrl == -1) {
        logMessage("no ctrl_skt, ignored");
        return false;
    }
    if (s.busyCount > 0) {
        logMessage("command in process, ignored");
        return false;
    }
    return commandIsSafe(command);
}

void transferNotStarted() {
    FtpSession& s = session();
    s.listen_skt = closeSocket(s.listen_skt);
    if (sessionOptions().bell) {
        ui().beep();
    }
}

// A completion reply of 2 means the file is whole only when our side agrees.
int completion(Socket ctrl) {
    const int cls = getReply(ctrl);
    if (cls == 2 && transferState().incomplete) {
        logMessage("the file was not transferred completely");
        return 4;
    }
    return cls;
}

// "STOU" back to "STOR" for a server that does not know it.
int doTransferCommand(Socket ctrl, std::string& command, bool stouRetry) {
    FtpSession& s = session();
    int cls = doCommand(ctrl, "%s", command.c_str());
    if (stouRetry && cls == 5 && s.lastReplyCode == 500 && command.compare(0, 4, "STOU") == 0 &&
        sessionOptions().stou) {
        command[3] = 'R';
        cls = doCommand(ctrl, "%s", command.c_str());
    }
    return cls;
}

} // namespace

TransferState& transferState() {
    static TransferState state;
    return state;
}

char transferMode() {
    return sessionOptions().mode;
}

void setTransferMode(char mode) {
    sessionOptions().mode = mode;
    session().transferMode = mode;
}

std::size_t receiveChunkSize() {
    return limitedChunk(programOptions().rbp, 4096);
}

std::size_t sendChunkSize() {
    return limitedChunk(programOptions().sbp, 512);
}

void transferStats(const char* label, std::int64_t bytes, std::uint32_t start, std::uint32_t end,
                   bool failed) {
    logMessage(formatTransferStats(label, bytes, start, end, failed));
    transferState().expectedSize = 0;
}

int sendFile(Socket ctrl, const std::string& commandText, const std::string& localPath, char mode) {
    if (!commandChecks(ctrl, commandText)) {
        return 0;
    }
    FtpSession& s = session();
    s.sendingData = true;
    chooseAndAnnounceMode(ctrl, mode, localPath);
    std::string command = commandText;
    if (sessionOptions().stou && command.size() > 3 && command[3] == 'R') {
        command[3] = 'U';
    }
    transferState().incomplete = false;

    if (currentProfile().passiveMode) {
        s.data_skt = pasvConnect(ctrl);
        if (s.data_skt != -1) {
            if (doTransferCommand(ctrl, command, true) == 1) {
                sendFileData(s.data_skt, localPath);
                s.data_skt = closeSocket(s.data_skt);
                return completion(ctrl);
            }
            s.data_skt = closeSocket(s.data_skt);
            return 0;
        }
    }
    s.listen_skt = portListen(ctrl);
    if (s.listen_skt == -1 || doTransferCommand(ctrl, command, true) != 1) {
        transferNotStarted();
        return 0;
    }
    if (!acceptDataConnection(ctrl)) {
        return 0;
    }
    sendFileData(s.data_skt, localPath);
    s.data_skt = closeSocket(s.data_skt);
    return completion(ctrl);
}

int receiveFile(Socket ctrl, const std::string& commandText, const std::string& localPath,
                char mode) {
    if (!commandChecks(ctrl, commandText)) {
        return 0;
    }
    FtpSession& s = session();
    s.sendingData = false;
    chooseAndAnnounceMode(ctrl, mode, commandText);

    // Make sure the file can be written before the server is asked for it.
    // An existing file is only opened for writing, not emptied or removed:
    // the server may still refuse the RETR, and the local copy must not be
    // lost for a file that never comes. A file made just for the test goes.
    const bool existed = ::access(localPath.c_str(), F_OK) == 0;
    const int probe = existed
                          ? ::open(localPath.c_str(), O_WRONLY | O_CLOEXEC)
                          : ::open(localPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (probe < 0) {
        logMessagef("FAILED TO OPEN %s FOR WRITE!", localPath.c_str());
        return 0;
    }
    ::close(probe);
    if (!existed) {
        ::unlink(localPath.c_str());
    }

    TransferState& t = transferState();
    t.expectedSize = 0;
    t.incomplete = false;
    std::string command = commandText;

    if (currentProfile().passiveMode) {
        s.data_skt = pasvConnect(ctrl);
        if (s.data_skt != -1) {
            if (doTransferCommand(ctrl, command, false) == 1) {
                t.progressText = s.replyLine;
                receiveFileData(s.data_skt, localPath);
                s.data_skt = closeSocket(s.data_skt);
                return completion(ctrl);
            }
            s.data_skt = closeSocket(s.data_skt);
            return 0;
        }
    }
    s.listen_skt = portListen(ctrl);
    if (s.listen_skt == -1) {
        transferNotStarted();
        return 0;
    }
    int cls = doTransferCommand(ctrl, command, false);
    if (s.lastReplyCode == 550 && currentProfile().hostType == 6024) {
        // These hosts take a name they refused once when it is quoted.
        const auto verbEnd = command.find(' ');
        if (verbEnd != std::string::npos) {
            const auto nameStart = command.find_first_not_of(' ', verbEnd);
            const std::string quoted =
                command.substr(0, nameStart == std::string::npos ? command.size() : nameStart) +
                "'" + (nameStart == std::string::npos ? "" : command.substr(nameStart)) + "'";
            cls = doCommand(ctrl, "%s", quoted.c_str());
        }
    }
    if (cls != 1) {
        transferNotStarted();
        return 0;
    }
    t.progressText = s.replyLine;
    if (!acceptDataConnection(ctrl)) {
        return 0;
    }
    receiveFileData(s.data_skt, localPath);
    logMessagef("[%u] closing socket", unsigned(s.data_skt));
    s.data_skt = closeSocket(s.data_skt);
    logMessagef("[%u] looking for completion line", unsigned(ctrl));
    return completion(ctrl);
}

int sendFileData(Socket data, const std::string& localPath) {
    FtpSession& s = session();
    TransferState& t = transferState();
    if (data == -1 || !s.connected) {
        t.incomplete = true;
        return 0;
    }
    raiseBusy(); // with the wait cursor
    s.sendingData = true;
    s.cancelRequested = false;
    std::int64_t total = 0;

    char text[512];
    const char* word = lastType() == 'A' ? "ASCII" : "BINARY";
    struct stat st {};
    if (::stat(localPath.c_str(), &st) == 0) {
        std::snprintf(text, sizeof text, "Sending %s file %s (%ld bytes)", word, localPath.c_str(),
                      static_cast<long>(st.st_size));
    } else {
        std::snprintf(text, sizeof text, "Sending %s file %s", word, localPath.c_str());
    }
    t.progressText = text;
    showTransferStatus(true);

    LocalReader file(localPath);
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
        endDataPhase(true);
        return 0;
    }

    const std::size_t chunk = sendChunkSize();
    std::vector<char> pending;
    pending.reserve(std::max(kSendBlock, chunk) + chunk);
    bool sendFailed = false;
    auto sendPending = [&] {
        std::size_t off = 0;
        while (off < pending.size() && !sendFailed) {
            const long n = platform::sendSocket(data, pending.data() + off, pending.size() - off);
            if (n <= 0) {
                // Logged once: a broken connection would otherwise log every block.
                logSocketError("send", platform::LastSocketError());
                sendFailed = true;
                t.incomplete = true;
                break;
            }
            off += static_cast<std::size_t>(n);
        }
        pending.clear();
    };

    Pacer pacer;
    const std::uint32_t start = platform::tickCount();
    while (!s.cancelRequested) {
        const std::size_t at = pending.size();
        pending.resize(at + chunk);
        const long n = file.read(pending.data() + at, chunk);
        pending.resize(at + static_cast<std::size_t>(std::max(n, 0L)));
        if (n <= 0) {
            if (n < 0) {
                logMessagef("failed to read file %s (%u)", localPath.c_str(),
                            unsigned(file.error()));
                t.incomplete = true;
            }
            break;
        }
        if (pending.size() >= kSendBlock && !sendFailed) {
            sendPending();
        } else if (sendFailed) {
            pending.clear();
        }
        total += n;
        if (pacer.due()) {
            transferView().showByteCount(true, total);
            transferView().yield();
        }
    }
    if (!s.cancelRequested && !sendFailed) {
        sendPending();
    }
    const std::uint32_t end = platform::tickCount();
    if (s.cancelRequested) {
        t.incomplete = true;
    }
    transferView().showByteCount(true, total);
    transferStats("Transmitted", total, start, end, s.cancelRequested);
    if (sessionOptions().bell) {
        ui().beep();
    }
    endDataPhase(true);
    return 1;
}

int receiveFileData(Socket data, const std::string& localPath) {
    FtpSession& s = session();
    TransferState& t = transferState();
    if (data == -1 || !s.connected) {
        t.incomplete = true;
        return 0;
    }
    raiseBusy();
    s.sendingData = false;
    stopTimeout();
    s.cancelRequested = false;
    showTransferStatus(false);
    std::int64_t total = 0;
    const std::uint64_t announced = t.expectedSize;

    LocalWriter file(localPath);
    if (!file.isOpen()) {
        logMessagef("failed to open file %s (%u)", localPath.c_str(), unsigned(file.error()));
    }

    const std::size_t chunk = receiveChunkSize();
    std::vector<char> buffer(chunk);
    bool writeFailed = !file.isOpen();
    auto abortForWriteError = [&] {
        sendUrgentAbort(s.ctrl_skt);
        s.cancelRequested = true;
        transferView().transferErrorBox("File error on WRITE! Aborted");
    };

    Pacer pacer;
    long last = 0;
    int recvError = 0;
    const std::uint32_t start = platform::tickCount();
    while (!s.cancelRequested) {
        last = platform::recvSocket(data, buffer.data(), chunk);
        if (last <= 0) {
            if (last < 0) {
                recvError = platform::LastSocketError();
            }
            break;
        }
        if (!file.write(buffer.data(), static_cast<std::size_t>(last))) {
            writeFailed = true;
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
            endDataPhase(false);
            return 0;
        }
    }
    const bool isBinary = lastType() != 'A';
    const bool shortOfAnnounced = isBinary && announced > 0 && std::uint64_t(total) < announced;
    t.incomplete = writeFailed || s.cancelRequested || last < 0 || shortOfAnnounced;
    if (shortOfAnnounced && !s.cancelRequested && last == 0) {
        logMessagef("received %ld of %lu bytes announced", static_cast<long>(total),
                    static_cast<unsigned long>(announced));
    }
    transferStats("Received", total, start, end, writeFailed || s.cancelRequested);
    if (sessionOptions().bell) {
        ui().beep();
    }
    if (s.cancelRequested) {
        logMessage("You MAY have to press Cancel and/or Close this connection.");
    }
    endDataPhase(false);
    return 1;
}

bool transferStatusCancel() {
    FtpSession& s = session();
    if (s.sendingData && s.data_skt != -1) {
        sendUrgentAbort(s.ctrl_skt);
        return false;
    }
    s.cancelRequested = true;
    cancelCommand();
    s.sendingData = false;
    return true;
}

void transferStatusClosed() {
    session().sendingData = false;
}

} // namespace orven
