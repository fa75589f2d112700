#include "FtpSession.h"

#include "ControlHooks.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/LocalFiles.h"
#include "platform/core/MessageTarget.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/SocketErrors.h"
#include "platform/core/TickCount.h"
#include "profiles/SessionProfile.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orven {

namespace {

FtpSession g_session;
unsigned g_tickMs = kTimeoutTickMs;

// Timer 20 lives on a target of its own: the control session has no window.
class TimeoutTimer : public platform::MessageTarget {
protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam) override {
        if (message == platform::WM_TIMER && wParam == kTimeoutTimerId) {
            tick();
        }
        return 0;
    }

private:
    void tick() {
        FtpSession& f = g_session;
        // The countdown starts at 0 for time-outs below 5 s: it never reaches 0 again.
        if (--f.timeoutCountdown != 0) {
            return;
        }
        KillTimer(kTimeoutTimerId);
        if (platform::isBlocking()) {
            logMessage("Timer cancelled blocking call");
            f.cancelRequested = true;
            platform::cancelBlockingCall();
        }
    }
};

// Never destroyed: it must not outlive the application object's event loop
// in a static destructor.
TimeoutTimer& timeoutTimer() {
    static TimeoutTimer* timer = new TimeoutTimer;
    return *timer;
}

bool isTrailingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void trimTrailing(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && isTrailingBlank(text[n - 1])) {
        text[--n] = 0;
    }
}

// The number its first three characters form (fewer when shorter).
int leadingCode(const char* line) {
    int code = 0;
    for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

void raise() {
    if (g_session.busyCount++ == 0) {
        ui().setBusy(true);
    }
}

void lower() {
    if (g_session.busyCount > 0 && --g_session.busyCount == 0) {
        ui().setBusy(false);
    }
}

struct ErrorText {
    int error;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {10004, "Blocking call cancelled"},
    {10022, "app version not supported by DLL"},
    {10024, "no file descriptors available"},
    {10035, "socket marked as non-blocking and SO_LINGER set not 0"},
    {10036, "Blocking operation in progress"},
    {10038, "descriptor is not a socket"},
    {10041, "protocol wrong type for this socket"},
    {10043, "specified protocol not supported"},
    {10044, "socket type not for address family"},
    {10047, "address family not supported"},
    {10048, "address already in use"},
    {10049, "address not available"},
    {10050, "Network subsystem failed"},
    {10053, "connection aborted"},
    {10054, "connection reset"},
    {10055, "no buffer space available"},
    {10057, "not connected"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "host down"},
    {10065, "host unreachable"},
    {10091, "No WinSock present"},
    {10092, "Winsock version not supported"},
    {10093, "WSA Startup not initialized"},
    {11001, "Host not found or server failure"},
    {11002, "Host not found or server failure"},
    {11003, "Non-recoverable: refused or not implemented"},
    {11004, "Valid name, no data record for type"},
};

} // namespace

FtpSession& session() {
    return g_session;
}

void raiseBusy() {
    raise();
}

void lowerBusy() {
    lower();
}

void resetSession() {
    stopTimeout();
    const bool wasBusy = g_session.busyCount != 0;
    g_session = FtpSession();
    if (wasBusy) {
        ui().setBusy(false);
    }
}

std::string winsockErrorText(int error) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.error == error) {
            return e.text;
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "error %u", static_cast<unsigned>(error));
    return buf;
}

void logSocketError(const char* label, int error) {
    const std::string text = winsockErrorText(error);
    if (label && *label) {
        logMessagef("%s: %s", label, text.c_str());
    } else {
        logMessagef("%s", text.c_str());
    }
}

void startTimeout() {
    g_session.timeoutCountdown = currentProfile().timeout / 5;
    timeoutTimer().SetTimer(kTimeoutTimerId, g_tickMs);
}

void stopTimeout() {
    timeoutTimer().KillTimer(kTimeoutTimerId);
}

void setTimeoutTickForTesting(unsigned ms) {
    g_tickMs = ms ? ms : kTimeoutTickMs;
}

void cancelCommand() {
    g_session.cancelRequested = true;
    if (platform::isBlocking()) {
        platform::cancelBlockingCall();
    }
}

Socket connectHost(const std::string& host, unsigned port, const std::string& protocol) {
    logMessage("- -");
    std::uint32_t address = platform::kAddressNone;
    const std::size_t dot = host.find('.');
    const bool dotted = !host.empty() && std::isdigit(static_cast<unsigned char>(host[0])) &&
                        dot != std::string::npos && dot + 1 < host.size() &&
                        std::isdigit(static_cast<unsigned char>(host[dot + 1]));
    if (dotted) {
        address = platform::parseDottedAddress(host);
    } else {
        platform::HostEntry entry;
        if (platform::hostByName(host, entry) && !entry.addresses.empty()) {
            address = entry.addresses.front();
        } else {
            address = platform::parseDottedAddress(host);
        }
    }
    if (address == platform::kAddressNone) {
        logMessagef("can't get \"%s\" host entry", host.c_str());
        return -1;
    }
    int protocolNumber = 0;
    if (!platform::protocolNumber(protocol, protocolNumber) &&
        !platform::equalsNoCase(protocol, "tcp")) {
        logMessagef("can't get \"%s\" protocol entry", protocol.c_str());
        return -1;
    }
    const Socket s = platform::createSocket(protocol == "udp");
    if (s == -1) {
        logMessagef("can't create socket - %s",
                    winsockErrorText(platform::LastSocketError()).c_str());
        return -1;
    }
    const std::string dottedText = platform::dottedAddress(address);
    logMessagef("connecting to %s ...", dottedText.c_str());
    if (platform::connectSocket(s, address, static_cast<std::uint16_t>(port))) {
        logMessagef("Connected to %s port %u", dottedText.c_str(), port & 0xFFFF);
        // Bytes left over from an earlier connection are not this server's.
        g_session.leftoverPos = g_session.leftoverLen = 0;
        return s;
    }
    const int error = platform::LastSocketError();
    logMessagef("can't connect to %s - %s", host.c_str(), winsockErrorText(error).c_str());
    platform::closeSocketHandle(s);
    return -1;
}

int readReplyLine(Socket s) {
    if (s == -1) {
        return 0;
    }
    FtpSession& f = g_session;
    raise();
    stopTimeout();
    std::memset(f.replyLine, 0, kReplyLineClear);
    f.cancelRequested = false;

    std::size_t len = 0;
    bool complete = false;
    if (f.leftoverPos < f.leftoverLen) {
        while (f.leftoverPos < f.leftoverLen && f.leftover[f.leftoverPos] != '\n') {
            f.replyLine[len++] = f.leftover[f.leftoverPos++];
        }
        if (f.leftoverPos < f.leftoverLen) {
            f.replyLine[len++] = '\n';
            ++f.leftoverPos;
            complete = true;
        }
        if (f.leftoverPos >= f.leftoverLen) {
            f.leftoverPos = f.leftoverLen = 0;
        }
    }

    if (!complete) {
        long got = 1;
        startTimeout();
        while (len < kReplyLineLimit && !f.cancelRequested) {
            got = platform::recvSocket(s, f.replyLine + len, kReplyReceiveSize);
            if (got <= 0) {
                break;
            }
            stopTimeout();
            const std::size_t n = static_cast<std::size_t>(got);
            char* piece = f.replyLine + len;
            piece[n] = 0;
            std::size_t end = 0;
            while (end < n && piece[end] != 0 && piece[end] != '\n') {
                ++end;
            }
            if (end + 1 < n) {
                // The rest starts the next line or lines.
                const std::size_t rest = n - end - 1;
                std::memcpy(f.leftover, piece + end + 1, rest);
                f.leftoverPos = 0;
                f.leftoverLen = rest;
                len += end + 1;
                f.replyLine[len] = 0;
                break;
            }
            len += n;
            if (piece[n - 1] == '\n') {
                break;
            }
            startTimeout();
        }
        stopTimeout();
        if (got <= 0) {
            if (got < 0) {
                logSocketError("rl-recv", platform::LastSocketError());
            }
            f.replyLine[len] = 0;
            lower();
            f.cancelRequested = true;
            return kLostConnectionCode;
        }
    }

    f.replyLine[len] = 0;
    int code = leadingCode(f.replyLine);
    if (f.cancelRequested) {
        code = kLostConnectionCode;
    }
    trimTrailing(f.replyLine);
    lower();
    return code;
}

int getReply(Socket s) {
    if (s == -1) {
        return 0;
    }
    FtpSession& f = g_session;
    raise();
    const int outerDepth = f.replyDepth;
    // A reply that runs on past the time-out (a server sending endless
    // lines) ends as a time-out would; the per-receive timer cannot see it.
    const std::uint32_t started = platform::tickCount();
    const int timeout = currentProfile().timeout;

    // The continuation lines are read by a loop, not by nesting: a server
    // cannot grow the stack. replyDepth counts as the nesting would.
    for (;;) {
        if (f.replyDepth < 0x7FFF) {
            ++f.replyDepth;
        }
        int code = readReplyLine(s);
        const bool more = code < 100 || code > 599 || f.replyLine[3] == '-';
        logMessage(f.replyLine);
        if (!f.cancelRequested && timeout >= 5 &&
            platform::tickCount() - started > static_cast<std::uint32_t>(timeout) * 1000u) {
            logMessage("Timer cancelled blocking call");
            f.cancelRequested = true;
        }
        if (f.cancelRequested) {
            f.lastReplyCode = kLostConnectionCode;
            break;
        }
        if ((f.replyDepth - outerDepth == 1 || f.lastReplyCode == 0) && code > 99 && code < 600) {
            f.lastReplyCode = code;
        }
        if (f.readingGreeting && currentProfile().hostType == kHostTypeAuto &&
            controlHooks().checkGreeting) {
            controlHooks().checkGreeting(f.replyLine);
        }
        if (more ||
            (f.lastReplyCode > 0 && f.replyDepth - outerDepth > 1 && code != f.lastReplyCode)) {
            continue;
        }
        break;
    }
    f.replyDepth = outerDepth;
    lower();
    return f.lastReplyCode > 99 && f.lastReplyCode < 600 ? f.lastReplyCode / 100 : 0;
}

long sendCommandLine(Socket s, std::string_view text) {
    if (s == -1) {
        return -1;
    }
    FtpSession& f = g_session;
    if (f.busyCount != 0) {
        logMessage("[x] cmd in progress, yielding");
        while (f.busyCount != 0 && !f.cancelRequested && QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (f.cancelRequested) {
            return -1;
        }
    }
    while (!text.empty() && isTrailingBlank(text.back())) {
        text.remove_suffix(1);
    }
    raise();
    std::string line(text);
    line += "\r\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const long n = platform::sendSocket(s, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            logSocketError("send", platform::LastSocketError());
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    lower();
    return static_cast<long>(std::min(sent, text.size()));
}

int doCommand(Socket s, const char* format, ...) {
    FtpSession& f = g_session;
    f.lastReplyCode = 0;
    char command[kCommandLineSize + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(command, sizeof command, format, args);
    va_end(args);
    if (n < 0) {
        command[0] = 0;
    }
    // A name from a listing, a prompt or the command line that holds a line
    // break would put a second command of its own onto the connection.
    if (std::strpbrk(command, "\r\n") != nullptr) {
        const std::size_t verb = std::strcspn(command, " \r\n");
        logMessagef("%.*s refused: the command contains a line break", static_cast<int>(verb),
                    command);
        return 0;
    }
    if (std::strncmp(command, "PASS ", 5) == 0) {
        logMessage("PASS xxxxxx");
    } else {
        logMessage(command);
    }
    if (s == -1) {
        logMessage("Not connected");
        return 0;
    }
    if (sendCommandLine(s, command) == -1) {
        return 0;
    }
    return getReply(s);
}

Socket closeSocket(Socket s) {
    if (s == -1) {
        return -1;
    }
    if (platform::isBlocking()) {
        logMessagef("[%u] Cancelled blocking call", static_cast<unsigned>(s));
        platform::cancelBlockingCall();
        g_session.cancelRequested = true;
    }
    if (!platform::closeSocketHandle(s)) {
        logSocketError("closesocket", platform::LastSocketError());
        logMessagef("[%u] Failed to close socket.", static_cast<unsigned>(s));
        return s;
    }
    logMessagef("[%u] Socket closed.", static_cast<unsigned>(s));
    return -1;
}

bool closeConnection() {
    FtpSession& f = g_session;
    if (f.closing) {
        return f.connected;
    }
    f.closing = true;
    if (f.data_skt != -1) {
        f.data_skt = closeSocket(f.data_skt);
    }
    if (f.listen_skt != -1) {
        f.listen_skt = closeSocket(f.listen_skt);
    }
    if (f.ctrl_skt != -1) {
        doCommand(f.ctrl_skt, "QUIT");
        f.ctrl_skt = closeSocket(f.ctrl_skt);
        f.connected = false;
    }
    f.closing = false;
    ControlHooks& h = controlHooks();
    if (h.setCaption) {
        h.setCaption("ORVEN");
    }
    if (h.setConnectButtonText) {
        h.setConnectButtonText("&Connect");
    }
    if (h.listRemoteDirectory) {
        h.listRemoteDirectory();
    }
    if (h.connectionClosed) {
        h.connectionClosed();
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
    return f.connected;
}

ControlHooks& controlHooks() {
    static ControlHooks hooks;
    return hooks;
}

} // namespace orven
