/*
 * Runs the control connection of an FTP session: it connects to a host, sends command lines, reads
 * the replies and closes again. The state sits in one object, g_session, to which the free
 * functions forward. A command passes through command, sendCommandLine and getReply, which calls
 * readReplyLine until the reply is complete; surplus bytes of a receive wait in leftover_ for the
 * next line. A timer and the cancel flag end waits that last too long, and a counter of nested
 * holders shows the session as busy and makes a second command wait. closeConnection closes and
 * then informs the layers above through the hooks.
 */
#include "FtpSession.h"

#include "ControlHooks.h"
#include "TlsLayer.h"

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
#include <QLoggingCategory>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orven {

namespace {

// The category starts at warning level, so the qCDebug lines below stay silent until a logging
// rule turns them on.
Q_LOGGING_CATEGORY(lcSession, "orven.session", QtWarningMsg)

FtpSession g_session;
// Milliseconds per timer tick. getReply scales its own limit by this value too, so a test that
// shortens the tick shortens both limits alike.
unsigned g_tickMs = kTimeoutTickMs;

// Timer 20 lives on a target of its own: the control session has no window.
class TimeoutTimer : public platform::MessageTarget {
protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam) override {
        if (message == platform::WM_TIMER && wParam == kTimeoutTimerId) {
            g_session.timeoutTick();
        }
        return 0;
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

// Cuts in place by writing zeros over the blanks from the end; a line of nothing but blanks
// becomes the empty string.
void trimTrailing(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && isTrailingBlank(text[n - 1])) {
        text[--n] = 0;
    }
}

// The number its first three characters form (fewer when shorter).
int leadingCode(const char* line) {
    // Stops at the first character that is not a digit: "220-Hi" gives 220, "22" gives 22 and "
    // text" gives 0, which getReply takes for a continuation line. The cast is needed because
    // isdigit is undefined for negative char values.
    int code = 0;
    for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

const char* stateName(SessionState flag) {
    switch (flag) {
    case SessionState::Connected:
        return "connected";
    case SessionState::Closing:
        return "closing";
    case SessionState::Cancelled:
        return "cancelled";
    case SessionState::Busy:
        return "busy";
    }
    return "?";
}

// "[::1]" as written in a URL: the address inside the brackets.
std::string withoutBrackets(const std::string& host) {
    // Both brackets are needed; a host with just one of them is returned unchanged.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

struct ErrorText {
    int error;
    const char* text;
};

// Searched from the top by winsockErrorText; a number that is not listed is shown as "error N".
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

bool FtpFeatures::has(std::string_view name) const {
    for (const std::string& line : lines) {
        // Only the first word counts: the line "REST STREAM" answers to has("REST") but not to
        // has("REST STREAM"). A line without a blank is taken whole. Comparing lengths first
        // avoids building two strings for a line that cannot match.
        const std::string_view word = std::string_view(line).substr(0, line.find(' '));
        if (word.size() == name.size() &&
            platform::equalsNoCase(std::string(word), std::string(name))) {
            return true;
        }
    }
    return false;
}

// --- State ---

void FtpSession::setState(SessionState flag, bool on) {
    // The plain flags are changed through one pointer, so that a change is logged and setting the
    // same value again is not. Busy has a counter instead and returns from its own case.
    bool* field = nullptr;
    switch (flag) {
    case SessionState::Connected:
        field = &connected_;
        break;
    case SessionState::Closing:
        field = &closing_;
        break;
    case SessionState::Cancelled:
        field = &cancelRequested_;
        break;
    case SessionState::Busy:
        // Busy follows the counter; setting it directly forces it (reset).
        if (!on && busyCount_ != 0) {
            // Forcing busy off drops all nested holders at once; the lowerBusy calls they still
            // make find the counter at 0 and do nothing, unless it has been raised again.
            busyCount_ = 0;
            qCDebug(lcSession, "busy off");
            ui().setBusy(false);
        } else if (on && busyCount_ == 0) {
            raiseBusy();
        }
        return;
    }
    if (*field != on) {
        *field = on;
        qCDebug(lcSession, "%s %s", stateName(flag), on ? "on" : "off");
    }
}

void FtpSession::raiseBusy() {
    // Holders nest, and only the step from 0 to 1 reaches the interface. getReply holds one count
    // and readReplyLine a second inside it, so the display does not flicker between the lines of a
    // reply.
    if (busyCount_++ == 0) {
        qCDebug(lcSession, "busy on");
        ui().setBusy(true);
    }
}

void FtpSession::lowerBusy() {
    // The test for a positive count comes first, so a call without a matching raiseBusy cannot
    // take the counter below 0.
    if (busyCount_ > 0 && --busyCount_ == 0) {
        qCDebug(lcSession, "busy off");
        ui().setBusy(false);
    }
}

void FtpSession::reset() {
    // The timer is stopped by hand because it belongs to a separate object that the assignment
    // below does not touch. The busy state is noted before the assignment replaces the counter, so
    // that the interface can still be told afterwards.
    stopTimeout();
    const bool wasBusy = busyCount_ != 0;
    resetTlsSession();
    *this = FtpSession();
    if (wasBusy) {
        ui().setBusy(false);
    }
}

void raiseBusy() {
    g_session.raiseBusy();
}

void lowerBusy() {
    g_session.lowerBusy();
}

void resetSession() {
    g_session.reset();
}

// --- Errors ---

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
    // Without a label the text stands alone, with no colon before it.
    if (label && *label) {
        logMessagef("%s: %s", label, text.c_str());
    } else {
        logMessagef("%s", text.c_str());
    }
}

// --- Time-out ---

void FtpSession::startTimeout() {
    // Counts whole ticks of 5 s: 30 s gives 6 ticks and 12 s gives 2, the remainder being dropped.
    // Each start refills the count.
    timeoutCountdown_ = currentProfile().timeout / 5;
    timeoutTimer().SetTimer(kTimeoutTimerId, g_tickMs);
}

void FtpSession::stopTimeout() {
    timeoutTimer().KillTimer(kTimeoutTimerId);
}

void FtpSession::timeoutTick() {
    // The countdown starts at 0 for time-outs below 5 s: it never reaches 0 again.
    if (--timeoutCountdown_ != 0) {
        return;
    }
    // The timer goes on ticking by itself, so it is stopped once the count has run out.
    timeoutTimer().KillTimer(kTimeoutTimerId);
    // With no blocking call under way the expiry has no further effect. Otherwise the cancel flag
    // goes up before the call is broken off, so the code that wakes already finds it set.
    if (platform::isBlocking()) {
        logMessage("Timer cancelled blocking call");
        setState(SessionState::Cancelled, true);
        platform::cancelBlockingCall();
    }
}

void startTimeout() {
    g_session.startTimeout();
}

void stopTimeout() {
    g_session.stopTimeout();
}

void setTimeoutTickForTesting(unsigned ms) {
    // A value of 0 brings back the normal tick.
    g_tickMs = ms ? ms : kTimeoutTickMs;
}

void FtpSession::cancel() {
    // The flag ends the waiting loop in sendCommandLine and the receive loop in readReplyLine,
    // which test it between steps; a call that is blocking at this moment has to be broken off as
    // well. readReplyLine clears the flag when it next starts.
    setState(SessionState::Cancelled, true);
    if (platform::isBlocking()) {
        platform::cancelBlockingCall();
    }
}

void cancelCommand() {
    g_session.cancel();
}

// --- Connecting ---

Socket FtpSession::connect(const std::string& hostText, unsigned port,
                           const std::string& protocol) {
    // Returns a connected socket, or -1 after logging the reason. The host is first turned into a
    // list of addresses, which are then tried in order, with the port set on a copy of each.
    logMessage("- -");
    const std::string host = withoutBrackets(hostText);
    std::vector<platform::SocketAddress> addresses;
    const std::size_t dot = host.find('.');
    const bool dotted = !host.empty() && std::isdigit(static_cast<unsigned char>(host[0])) &&
                        dot != std::string::npos && dot + 1 < host.size() &&
                        std::isdigit(static_cast<unsigned char>(host[dot + 1]));
    // Only text with a colon is parsed as IPv6, so "::1" never goes to the resolver.
    const platform::SocketAddress literal6 = host.find(':') != std::string::npos
                                                 ? platform::SocketAddress::parse(host)
                                                 : platform::SocketAddress{};
    auto dottedFallback = [&] {
        const std::uint32_t a = platform::parseDottedAddress(host);
        if (a != platform::kAddressNone) {
            addresses.push_back(platform::SocketAddress::ipv4(a));
        }
    };
    if (literal6.family == platform::SocketAddress::V6) {
        addresses.push_back(literal6);
    } else if (dotted) {
        dottedFallback();
    } else if (!platform::resolveHost(host, addresses) || addresses.empty()) {
        // Emptied so that nothing from a failed lookup is tried; reading the text as a dotted
        // address is the last attempt.
        addresses.clear();
        dottedFallback();
    }
    if (addresses.empty()) {
        logMessagef("can't get \"%s\" host entry", hostText.c_str());
        return -1;
    }
    int protocolNumber = 0;
    // The number itself is not used; the lookup only checks that the protocol is known. "tcp"
    // passes even where the lookup fails.
    if (!platform::protocolNumber(protocol, protocolNumber) &&
        !platform::equalsNoCase(protocol, "tcp")) {
        logMessagef("can't get \"%s\" protocol entry", protocol.c_str());
        return -1;
    }
    // Each address in turn, as the resolver orders them (IPv6 first where the
    // host has it): a host whose IPv6 address is unreachable is still reached.
    for (platform::SocketAddress address : addresses) {
        address.port = static_cast<std::uint16_t>(port);
        const Socket s = protocol == "udp" && address.family == platform::SocketAddress::V4
                             ? platform::createSocket(true)
                             : platform::createStreamSocket(address.family);
        if (s == -1) {
            logMessagef("can't create socket - %s",
                        winsockErrorText(platform::LastSocketError()).c_str());
            if (platform::LastSocketError() == platform::sockerr::AfNoSupport) {
                continue; // this host has no such family; the next address may do
            }
            return -1;
        }
        const std::string addressText = address.text();
        logMessagef("connecting to %s ...", addressText.c_str());
        if (platform::connectSocket(s, address)) {
            logMessagef("Connected to %s port %u", addressText.c_str(), port & 0xFFFF);
            // Bytes left over from an earlier connection are not this server's.
            leftoverPos_ = leftoverLen_ = 0;
            return s;
        }
        // Read before the logging and closing below, either of which could replace it.
        const int error = platform::LastSocketError();
        logMessagef("can't connect to %s - %s", hostText.c_str(), winsockErrorText(error).c_str());
        platform::closeSocketHandle(s);
        // A cancelled attempt ends the whole connect; after other errors the next address is
        // tried.
        if (error == platform::sockerr::Interrupted || cancelRequested_) {
            break;
        }
    }
    return -1;
}

Socket connectHost(const std::string& host, unsigned port, const std::string& protocol) {
    return g_session.connect(host, port, protocol);
}

void FtpSession::setControlSocket(Socket s) {
    ctrl_skt = s;
    // Setting the same socket again keeps the FEAT answer already read for it.
    if (features_.socket != s) {
        features_ = FtpFeatures(); // another connection: its server is asked again
    }
    // With -1 there is nothing to ask, and the last known local address stays.
    if (s != -1) {
        localAddress_ = platform::SocketAddress();
        platform::socketName(s, localAddress_);
    }
}

bool FtpSession::noteLocalAddress(Socket s) {
    features_ = FtpFeatures(); // a new connection: its server is asked again
    localAddress_ = platform::SocketAddress();
    return platform::socketName(s, localAddress_);
}

// --- Replies ---

int FtpSession::readReplyLine(Socket s) {
    if (s == -1) {
        // Without a socket nothing is read, and the reply line and the cancel flag stay as they
        // were.
        return 0;
    }
    raiseBusy();
    stopTimeout();
    std::memset(replyLine_, 0, kReplyLineClear);
    // An earlier cancellation must not end this read; from here on the flag speaks of this read
    // only.
    setState(SessionState::Cancelled, false);

    std::size_t len = 0;
    bool complete = false;
    // Bytes that came with an earlier line are used up before the socket is read. If they are "331
    // Pass" without a line feed, these 8 bytes start the line and the receive loop appends the
    // rest.
    if (leftoverPos_ < leftoverLen_) {
        while (leftoverPos_ < leftoverLen_ && leftover_[leftoverPos_] != '\n') {
            replyLine_[len++] = leftover_[leftoverPos_++];
        }
        if (leftoverPos_ < leftoverLen_) {
            replyLine_[len++] = '\n';
            ++leftoverPos_;
            complete = true;
        }
        if (leftoverPos_ >= leftoverLen_) {
            leftoverPos_ = leftoverLen_ = 0;
        }
    }

    if (!complete) {
        long got = 1;
        startTimeout();
        // The timer is stopped on each arrival and started afresh before the next wait, so it
        // measures silence and not the whole line. A line that reaches the limit without a line
        // feed ends there, and its remainder is read as the next line.
        while (len < kReplyLineLimit && !cancelRequested_) {
            got = recvOn(s, replyLine_ + len, kReplyReceiveSize);
            if (got <= 0) {
                break;
            }
            stopTimeout();
            const std::size_t n = static_cast<std::size_t>(got);
            char* piece = replyLine_ + len;
            piece[n] = 0;
            std::size_t end = 0;
            // A zero byte inside the piece splits it just as a line feed does.
            while (end < n && piece[end] != 0 && piece[end] != '\n') {
                ++end;
            }
            if (end + 1 < n) {
                // The rest starts the next line or lines.
                const std::size_t rest = n - end - 1;
                // For the 12 bytes "220 Hi\r\n331 " the line feed is at end = 7, so rest is 4 and
                // len grows by 8. Overwriting leftover_ loses nothing, because it was used up
                // before the receive loop began.
                std::memcpy(leftover_, piece + end + 1, rest);
                leftoverPos_ = 0;
                leftoverLen_ = rest;
                len += end + 1;
                replyLine_[len] = 0;
                break;
            }
            len += n;
            if (piece[n - 1] == '\n') {
                break;
            }
            startTimeout();
        }
        stopTimeout();
        // A result of 0 means the connection has ended and is not logged as an error; a negative
        // one is. The cancel flag is raised for both, and getReply stops on it.
        if (got <= 0) {
            if (got < 0) {
                logSocketError("rl-recv", platform::LastSocketError());
            }
            replyLine_[len] = 0;
            lowerBusy();
            setState(SessionState::Cancelled, true);
            return kLostConnectionCode;
        }
    }

    replyLine_[len] = 0;
    int code = leadingCode(replyLine_);
    // A cancellation overrides whatever code the bytes received so far would give.
    if (cancelRequested_) {
        code = kLostConnectionCode;
    }
    trimTrailing(replyLine_);
    lowerBusy();
    return code;
}

int readReplyLine(Socket s) {
    return g_session.readReplyLine(s);
}

// Reads one whole reply and returns the first digit of its code, such as 2 for 226, or 0 when the
// code is not between 100 and 599. The full code stays in lastReplyCode_. onLine gets each line as
// it is read, continuation lines included.
int FtpSession::getReply(Socket s, const std::function<void(const char* line)>& onLine) {
    if (s == -1) {
        return 0;
    }
    raiseBusy();
    const int outerDepth = replyDepth_;
    // A reply that runs on past the time-out (a server sending endless
    // lines) ends as a time-out would; the per-receive timer cannot see it.
    const std::uint32_t started = platform::tickCount();
    const int timeout = currentProfile().timeout;

    // The continuation lines are read by a loop, not by nesting: a server
    // cannot grow the stack. replyDepth counts as the nesting would.
    for (;;) {
        if (replyDepth_ < 0x7FFF) {
            ++replyDepth_;
        }
        int code = readReplyLine(s);
        // More lines are due after "230-Welcome" and after a line without a code, which counts as
        // 0.
        const bool more = code < 100 || code > 599 || replyLine_[3] == '-';
        logMessage(replyLine_);
        if (onLine) {
            onLine(replyLine_);
        }
        // timeout seconds on the time-out timer's clock (a tick is 5 s).
        if (!cancelRequested_ && timeout >= 5 &&
            platform::tickCount() - started >
                static_cast<std::uint32_t>(timeout) * g_tickMs / (kTimeoutTickMs / 1000)) {
            logMessage("Timer cancelled blocking call");
            setState(SessionState::Cancelled, true);
        }
        if (cancelRequested_) {
            lastReplyCode_ = kLostConnectionCode;
            break;
        }
        // The first line settles the code; a later line sets it only while none has been found.
        // That is why command clears the code before it sends.
        if ((replyDepth_ - outerDepth == 1 || lastReplyCode_ == 0) && code > 99 && code < 600) {
            lastReplyCode_ = code;
        }
        if (readingGreeting_ && currentProfile().hostType == kHostTypeAuto &&
            controlHooks().checkGreeting) {
            controlHooks().checkGreeting(replyLine_);
        }
        // Inside a 230 reply, a line such as "220 files" has a valid code and no hyphen but
        // differs from 230, so reading goes on until a line starting "230 " arrives.
        if (more ||
            (lastReplyCode_ > 0 && replyDepth_ - outerDepth > 1 && code != lastReplyCode_)) {
            continue;
        }
        break;
    }
    // Calls may nest, so the depth returns to the value found on entry and not to 0.
    replyDepth_ = outerDepth;
    lowerBusy();
    return lastReplyCode_ > 99 && lastReplyCode_ < 600 ? lastReplyCode_ / 100 : 0;
}

// Unlike getReply, this leaves lastReplyCode_ alone and passes the code of each line to onLine.
int FtpSession::readHelpReply(Socket s,
                              const std::function<void(int code, const char* line)>& onLine) {
    // HELP is read line by line without logging; it ends at the first
    // completion (2yz) line that is not a continuation, or a lost connection.
    int code = readReplyLine(s);
    if (onLine) {
        onLine(code, replyLine_);
    }
    while (code != kLostConnectionCode && !(code / 100 == 2 && replyLine_[3] != '-')) {
        code = readReplyLine(s);
        if (onLine) {
            onLine(code, replyLine_);
        }
    }
    return code;
}

int getReply(Socket s) {
    return g_session.getReply(s);
}

// Returns how many bytes of the text went out, or -1 when there is no socket or the wait for a
// busy session was cancelled. A send error is logged and gives the count reached, not -1.
long FtpSession::sendCommandLine(Socket s, std::string_view text) {
    if (s == -1) {
        return -1;
    }
    if (busyCount_ != 0) {
        logMessage("[x] cmd in progress, yielding");
        while (busyCount_ != 0 && !cancelRequested_ && QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // A cancel during the wait drops this command unsent.
        if (cancelRequested_) {
            return -1;
        }
    }
    // Trailing blanks go first, so that the line carries exactly one line end even if the text
    // brought its own.
    while (!text.empty() && isTrailingBlank(text.back())) {
        text.remove_suffix(1);
    }
    raiseBusy();
    std::string line(text);
    line += "\r\n";
    std::size_t sent = 0;
    // A send may take only part of the line, so the loop goes on from the first unsent byte.
    while (sent < line.size()) {
        const long n = sendOn(s, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            logSocketError("send", platform::LastSocketError());
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    lowerBusy();
    // The two bytes of the line end are not counted: "NOOP" sends 6 and returns 4.
    return static_cast<long>(std::min(sent, text.size()));
}

long sendCommandLine(Socket s, std::string_view text) {
    return g_session.sendCommandLine(s, text);
}

// Returns the first digit of the reply code as getReply does, or 0 when the text was refused,
// there is no socket or the wait was cancelled. Clearing the code first keeps an earlier command's
// value from being taken for this one's.
int FtpSession::command(Socket s, const char* text) {
    lastReplyCode_ = 0;
    // A name from a listing, a prompt or the command line that holds a line
    // break would put a second command of its own onto the connection.
    if (std::strpbrk(text, "\r\n") != nullptr) {
        // Just the verb is logged, so the password of a refused PASS does not reach the log.
        const std::size_t verb = std::strcspn(text, " \r\n");
        logMessagef("%.*s refused: the command contains a line break", static_cast<int>(verb),
                    text);
        return 0;
    }
    // The server gets the text unchanged; only the log shows the placeholder.
    if (std::strncmp(text, "PASS ", 5) == 0) {
        logMessage("PASS xxxxxx");
    } else {
        logMessage(text);
    }
    if (s == -1) {
        logMessage("Not connected");
        return 0;
    }
    if (sendCommandLine(s, text) == -1) {
        return 0;
    }
    return getReply(s);
}

int doCommand(Socket s, const char* format, ...) {
    char command[kCommandLineSize + 1];
    va_list args;
    va_start(args, format);
    // At most kCommandLineSize characters are kept; longer text is cut off. A formatting error
    // leaves an empty command.
    const int n = std::vsnprintf(command, sizeof command, format, args);
    va_end(args);
    if (n < 0) {
        command[0] = 0;
    }
    return g_session.command(s, command);
}

const FtpFeatures& FtpSession::readFeatures(Socket s) {
    if (s == -1) {
        s = ctrl_skt;
    }
    // FEAT is asked once per socket. The reference returned is to the session's own copy, which is
    // emptied when the connection changes or closes.
    if ((features_.read && features_.socket == s) || s == -1) {
        return features_;
    }
    features_ = FtpFeatures();
    // Marked as read before sending, so that a server that refuses FEAT is not asked again on this
    // connection.
    features_.read = true;
    features_.socket = s;
    std::vector<std::string> lines;
    lastReplyCode_ = 0;
    logMessage("FEAT");
    if (sendCommandLine(s, "FEAT") == -1) {
        return features_;
    }
    getReply(s, [&lines](const char* line) { lines.emplace_back(line); });
    if (lastReplyCode_ == 211) {
        features_.answered = true;
        // The first and the last line frame the list; the features are the
        // lines between, each indented by one blank.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            // For "211-Features:", " MDTM", " SIZE" and "211 End" the loop visits indexes 1 and 2
            // and stores "MDTM" and "SIZE". A reply of one line stores nothing.
            std::string_view f = lines[i];
            while (!f.empty() && f.front() == ' ') {
                f.remove_prefix(1);
            }
            if (!f.empty()) {
                features_.lines.emplace_back(f);
            }
        }
    }
    return features_;
}

// --- Closing ---

Socket FtpSession::closeSocket(Socket s) {
    // Returns -1 once the socket is closed and the socket itself if closing failed, so a caller
    // can store the result as its new handle.
    if (s == -1) {
        return -1;
    }
    if (platform::isBlocking()) {
        logMessagef("[%u] Cancelled blocking call", static_cast<unsigned>(s));
        platform::cancelBlockingCall();
        setState(SessionState::Cancelled, true);
    }
    // TLS is released while the handle beneath it is still open, and is told whether the session
    // was cancelled.
    releaseTls(s, !cancelRequested_);
    if (!platform::closeSocketHandle(s)) {
        logSocketError("closesocket", platform::LastSocketError());
        logMessagef("[%u] Failed to close socket.", static_cast<unsigned>(s));
        return s;
    }
    logMessagef("[%u] Socket closed.", static_cast<unsigned>(s));
    return -1;
}

Socket closeSocket(Socket s) {
    return g_session.closeSocket(s);
}

// Ends the data, listening and control sockets in that order and reports in Closed what happened.
// It calls no hooks; that is left to closeConnection.
FtpSession::Closed FtpSession::close(Close how) {
    Closed result;
    // Sending QUIT waits for a reply. Should events handled meanwhile ask for a close again, that
    // second call changes nothing and reports itself as reentered.
    if (closing_) {
        result.reentered = true;
        return result;
    }
    setState(SessionState::Closing, true);
    // Something waits (a reply, a data connection, a transfer): end the wait
    // now. The connection is not idle, so no QUIT can be sent on it.
    if (busyCount_ != 0 || platform::isBlocking()) {
        result.cancelled = true;
        cancel();
    }
    closeDataSocket();
    closeListenSocket();
    if (ctrl_skt != -1) {
        result.wasOpen = true;
        if (how == Close::Quit && !result.cancelled) {
            // Since command clears lastReplyCode_ before it sends, a value in either place shows
            // that a reply was being read.
            result.quitSent = command(ctrl_skt, "QUIT") != 0 || lastReplyCode_ != 0;
        } else if (how == Close::Quit && busyCount_ != 0) {
            // Logged as asked for, but not sent: the cancelled session is busy.
            command(ctrl_skt, "QUIT");
        }
        closeControlSocket();
        features_ = FtpFeatures();
    }
    resetTlsSession();
    // Closing is lowered last, so that a call made during the steps above still counts as
    // reentered.
    setState(SessionState::Connected, false);
    setState(SessionState::Closing, false);
    return result;
}

bool closeConnection() {
    FtpSession& f = g_session;
    const FtpSession::Closed closed = f.close(FtpSession::Close::Quit);
    // A nested call runs no hooks and only returns the current state.
    if (closed.reentered) {
        return f.connected();
    }
    ControlHooks& h = controlHooks();
    // Calling an empty std::function throws, so each hook is tested first. The session is already
    // closed here, which is why listing the remote directory empties the lists; the buttons come
    // last, after the permissions were cleared.
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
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
    return f.connected();
}

ControlHooks& controlHooks() {
    // Created on first use, so code that sets hooks during static initialisation finds the object
    // ready.
    static ControlHooks hooks;
    return hooks;
}

} // namespace orven
