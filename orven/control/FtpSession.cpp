/*
 * Runs the control connection of an FTP session: it connects, sends one command at a time, gathers
 * the reply and closes. A command passes through command() and sendCommandLine() to getReply(),
 * which takes line after line from readReplyLine(); bytes received beyond a line end wait in a
 * leftover buffer for the next read. The socket's bytes travel through the TLS layer. A busy
 * counter covers the waits, and a cancel flag, set by the user or the time-out, ends them. A lost
 * flag reports a broken connection once, until another socket is set or the session is closed or
 * reset.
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

// Debug output of this category stays off unless the logging rules enable it, since the threshold
// is set to warnings.
Q_LOGGING_CATEGORY(lcSession, "orven.session", QtWarningMsg)

unsigned g_tickMs = kTimeoutTickMs;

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
    // Stops at the first character that is no digit, so the terminator of a short line also ends
    // it. Text without a number gives 0, which getReply takes for a continuation line.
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
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

} // namespace

// Timer 20 lives on a target of its own: the connection has no window.
class FtpSession::TimeoutTimer : public platform::MessageTarget {
public:
    explicit TimeoutTimer(FtpSession& owner) : owner_(owner) {}

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam) override {
        if (message == platform::WM_TIMER && wParam == kTimeoutTimerId) {
            owner_.timeoutTick();
        }
        return 0;
    }

private:
    FtpSession& owner_;
};

FtpSession::FtpSession() : tls_(*this) {}

FtpSession::~FtpSession() {
    // A tick calls back into this object, so the timer has to stop before the members go away.
    if (timer_) {
        timer_->KillTimer(kTimeoutTimerId);
    }
}

SessionProfile& FtpSession::profile() const {
    return profile_ ? *profile_ : currentProfile();
}

// A secured socket is not enough: it must also be the one the TLS layer regards as its control
// connection.
bool FtpSession::controlSecured() const {
    return tls_.isSecured(ctrl_skt) && ctrl_skt == tls_.controlSocket();
}

std::string FtpSession::controlCipherText() const {
    return controlSecured() ? tls_.controlCipher() : std::string();
}

bool FtpSession::dataProtected() const {
    return tls_.dataProtectionAgreed() && controlSecured();
}

// Must be paired with handshakeEnds, or the session stays busy. An earlier cancel is cleared
// first, so that it does not count against the new handshake.
void FtpSession::handshakeBegins() {
    raiseBusy();
    setState(SessionState::Cancelled, false);
    startTimeout();
}

void FtpSession::handshakeEnds() {
    stopTimeout();
    lowerBusy();
}

// Compares the first word alone and ignores case, so "REST STREAM" answers to "rest". A line
// without a blank is taken whole, because substr accepts npos as its length.
bool FtpFeatures::has(std::string_view name) const {
    for (const std::string& line : lines) {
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
            // Drops all outstanding raises at once. Their later lowerBusy calls find the counter
            // at 0 and do nothing.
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
    // Waits nest, and only the outermost one reaches the window: getReply raises to 1, each
    // readReplyLine goes to 2 and back, and the busy display changes just once each way.
    if (busyCount_++ == 0) {
        qCDebug(lcSession, "busy on");
        ui().setBusy(true);
    }
}

void FtpSession::lowerBusy() {
    if (busyCount_ > 0 && --busyCount_ == 0) {
        qCDebug(lcSession, "busy off");
        ui().setBusy(false);
    }
}

// Returns the session to its starting state. The socket handles are only forgotten here; closing
// them is the work of close().
void FtpSession::reset() {
    stopTimeout();
    // Remembered before the counter is cleared, so that the window is told at the end, when the
    // rest of the state is already consistent.
    const bool wasBusy = busyCount_ != 0;
    tls_.reset();
    ctrl_skt = data_skt = listen_skt = -1;
    connected_ = false;
    busyCount_ = 0;
    cancelRequested_ = closing_ = false;
    clearReply();
    leftoverPos_ = leftoverLen_ = 0;
    replyDepth_ = 0;
    readingGreeting_ = false;
    timeoutCountdown_ = 0;
    transferMode_ = 'I';
    lastTypeSent_ = 0;
    sendingData_ = false;
    lost_ = timedOut_ = false;
    localAddress_ = platform::SocketAddress();
    lastListener_ = platform::SocketAddress();
    epsvRefused_ = false;
    abortPending_ = false;
    features_ = FtpFeatures();
    listing_ = ListingState();
    if (wasBusy) {
        ui().setBusy(false);
    }
}

// --- Time-out ---

void FtpSession::startTimeout() {
    // The countdown is in ticks of 5 seconds: a time-out of 60 gives 12 ticks. The profile is read
    // anew at each start, so a changed setting applies from the next wait.
    timeoutCountdown_ = profile().timeout / 5;
    if (!timer_) {
        timer_ = std::make_unique<TimeoutTimer>(*this);
    }
    timer_->SetTimer(kTimeoutTimerId, g_tickMs);
}

void FtpSession::timeoutRenewed() {
    // Gives a running wait its full time again without restarting the timer.
    timeoutCountdown_ = profile().timeout / 5;
}

void FtpSession::stopTimeout() {
    if (timer_) {
        timer_->KillTimer(kTimeoutTimerId);
    }
}

void FtpSession::timeoutTick() {
    // The countdown starts at 0 for time-outs below 5 s: it never reaches 0 again.
    if (--timeoutCountdown_ != 0) {
        return;
    }
    stopTimeout();
    // Outside a blocking call there is nothing to break off; the timer has then simply run out.
    if (platform::isBlocking()) {
        logMessage("Timer cancelled blocking call");
        // Both flags are set before the call is broken off, so the code it wakes finds them.
        // timedOut_ is what lets readReplyLine tell a time-out from the user's cancel.
        timedOut_ = true;
        setState(SessionState::Cancelled, true);
        platform::cancelBlockingCall();
    }
}

void setTimeoutTickForTesting(unsigned ms) {
    // Passing 0 restores the normal tick.
    g_tickMs = ms ? ms : kTimeoutTickMs;
}

void FtpSession::noteLost(Socket s) {
    // Only the control socket counts: trouble on a data socket does not make the connection lost.
    if (lost_ || s == -1 || s != ctrl_skt) {
        return;
    }
    // Set before the hook runs, so that a hook which uses the session and fails again does not get
    // called a second time.
    lost_ = true;
    if (const auto& hook = controlHooks().connectionLost) {
        hook(*this);
    }
}

void FtpSession::cancel() {
    // The flag is set even when nothing blocks, for loops that look at it between calls. The next
    // readReplyLine or handshake clears it.
    setState(SessionState::Cancelled, true);
    if (platform::isBlocking()) {
        platform::cancelBlockingCall();
    }
}

// --- Connecting ---

Socket FtpSession::connect(const std::string& hostText, unsigned port,
                           const std::string& protocol) {
    logMessage("- -");
    const std::string host = withoutBrackets(hostText);
    std::vector<platform::SocketAddress> addresses;
    const std::size_t dot = host.find('.');
    const bool dotted = !host.empty() && std::isdigit(static_cast<unsigned char>(host[0])) &&
                        dot != std::string::npos && dot + 1 < host.size() &&
                        std::isdigit(static_cast<unsigned char>(host[dot + 1]));
    // A host name holds no colon, so only text with one is tried as an IPv6 literal.
    const platform::SocketAddress literal6 = host.find(':') != std::string::npos
                                                 ? platform::SocketAddress::parse(host)
                                                 : platform::SocketAddress{};
    // Adds nothing when the text does not parse; the empty list then ends in the error message
    // below.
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
        addresses.clear();
        dottedFallback();
    }
    if (addresses.empty()) {
        logMessagef("can't get \"%s\" host entry", hostText.c_str());
        return -1;
    }
    int protocolNumber = 0;
    // "tcp" is accepted even where the system has no protocol entry for it.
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
        // On success the socket belongs to the caller. ctrl_skt is not touched here;
        // setControlSocket makes a socket the control connection.
        if (platform::connectSocket(s, address)) {
            logMessagef("Connected to %s port %u", addressText.c_str(), port & 0xFFFF);
            // Bytes left over from an earlier connection are not this server's.
            leftoverPos_ = leftoverLen_ = 0;
            return s;
        }
        // Fetched at once, because logging and closing the socket may change the last error.
        const int error = platform::LastSocketError();
        logMessagef("can't connect to %s - %s", hostText.c_str(), winsockErrorText(error).c_str());
        platform::closeSocketHandle(s);
        // A cancel ends the whole attempt, not just this address; otherwise the user would have to
        // cancel once for each address left.
        if (error == platform::sockerr::Interrupted || cancelRequested_) {
            break;
        }
    }
    return -1;
}

void FtpSession::setControlSocket(Socket s) {
    ctrl_skt = s;
    lost_ = false;
    epsvRefused_ = false; // what another connection's server refused says nothing here
    // The features survive when they were read on this same socket, as readFeatures can be given a
    // socket before it becomes the control connection.
    if (features_.socket != s) {
        features_ = FtpFeatures(); // another connection: its server is asked again
    }
    if (s != -1) {
        localAddress_ = platform::SocketAddress();
        platform::socketName(s, localAddress_);
    }
}

bool FtpSession::noteLocalAddress(Socket s) {
    // Cleared without comparing sockets: the system reuses handle numbers, so an equal number can
    // still be a new connection.
    features_ = FtpFeatures(); // a new connection: its server is asked again
    epsvRefused_ = false;
    localAddress_ = platform::SocketAddress();
    return platform::socketName(s, localAddress_);
}

// --- Replies ---

int FtpSession::readReplyLine(Socket s) {
    // Yields the line's code, 0 for a missing socket or a line without a number, and
    // kLostConnectionCode after a failure or a cancel. The text stays in replyLine_ until the next
    // read.
    if (s == -1) {
        return 0;
    }
    raiseBusy();
    stopTimeout();
    // Callers look at replyLine_[3] even after a shorter line, so what an earlier line left there
    // must be gone.
    std::memset(replyLine_, 0, kReplyLineClear);
    setState(SessionState::Cancelled, false);
    timedOut_ = false;

    std::size_t len = 0;
    bool complete = false;
    // Leftover bytes come first. If they hold no line end they are just the beginning: "220 Rea"
    // is moved over and the next receive appends "dy\r\n" to it.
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
        // Starts positive so that leaving the loop without a receive, through a full line or a
        // cancel, is not taken for a broken connection.
        long got = 1;
        startTimeout();
        // The limit is tested before each receive, so the buffer needs room for a whole receive
        // and a terminator beyond it. A line that reaches the limit is returned as it stands and
        // its remainder is read as another line.
        while (len < kReplyLineLimit && !cancelRequested_) {
            got = tls_.recvOn(s, replyLine_ + len, kReplyReceiveSize);
            if (got <= 0) {
                break;
            }
            // The timer covers the waiting alone, and each receive starts with the full time.
            // getReply limits the reply as a whole.
            stopTimeout();
            const std::size_t n = static_cast<std::size_t>(got);
            char* piece = replyLine_ + len;
            piece[n] = 0;
            std::size_t end = 0;
            // A zero byte ends a line just as a line feed does.
            while (end < n && piece[end] != 0 && piece[end] != '\n') {
                ++end;
            }
            // With "220 A\r\n221 B" received, n is 12 and end is 6, so 5 bytes move to the
            // leftover buffer. Nothing is overwritten there: it was emptied before the first
            // receive.
            if (end + 1 < n) {
                // The rest starts the next line or lines.
                const std::size_t rest = n - end - 1;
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
        if (got <= 0) {
            if (got < 0) {
                logSocketError("rl-recv", platform::LastSocketError());
            }
            // Has to be worked out before the flag is set below. The user's own cancel does not
            // mark the connection as lost; a time-out, a socket error or the server's close does.
            const bool userCancel = cancelRequested_ && !timedOut_;
            replyLine_[len] = 0;
            lowerBusy();
            setState(SessionState::Cancelled, true);
            if (!userCancel) {
                noteLost(s);
            }
            return kLostConnectionCode;
        }
    }

    replyLine_[len] = 0;
    int code = leadingCode(replyLine_);
    // The server can send this code itself to announce that it is closing. With '-' in fourth
    // place more lines follow, so the connection is not given up yet.
    const bool serverClosing = code == kLostConnectionCode && replyLine_[3] != '-';
    if (cancelRequested_) {
        // A cancel that came while the line was arriving outweighs whatever the line says.
        code = kLostConnectionCode;
    }
    trimTrailing(replyLine_);
    lowerBusy();
    if (serverClosing || (cancelRequested_ && timedOut_)) {
        noteLost(s);
    }
    return code;
}

int FtpSession::getReply(Socket s, const std::function<void(const char* line)>& onLine) {
    // Returns the first digit of the reply code, as 2 for 230, or 0 without a valid one; the full
    // code is in lastReplyCode_.
    if (s == -1) {
        return 0;
    }
    raiseBusy();
    // Lines are counted relative to this value, so a reply read from within a callback has its own
    // first line and leaves the outer count intact.
    const int outerDepth = replyDepth_;
    // A reply that runs on past the time-out (a server sending endless
    // lines) ends as a time-out would; the per-receive timer cannot see it.
    const std::uint32_t started = platform::tickCount();
    // The limit below scales with the tick: 60 seconds are 60000 ms at the normal tick, and 600 ms
    // when a tick is set to 50 ms. Time-outs under 5 are left out, as in timeoutTick.
    const int timeout = profile().timeout;

    // The continuation lines are read by a loop, not by nesting: a server
    // cannot grow the stack. replyDepth counts as the nesting would.
    for (;;) {
        // Stops counting at this value, so an endless reply cannot overflow the counter.
        if (replyDepth_ < 0x7FFF) {
            ++replyDepth_;
        }
        int code = readReplyLine(s);
        // Text without a code from 100 to 599 is treated as the inside of a longer reply.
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
            noteLost(s);
        }
        if (cancelRequested_) {
            lastReplyCode_ = kLostConnectionCode;
            break;
        }
        // The first line decides the code; a later one does so only while none has been found.
        // That is why the callers clear lastReplyCode_ before they send.
        if ((replyDepth_ - outerDepth == 1 || lastReplyCode_ == 0) && code > 99 && code < 600) {
            lastReplyCode_ = code;
        }
        if (readingGreeting_ && profile().hostType == kHostTypeAuto &&
            controlHooks().checkGreeting) {
            controlHooks().checkGreeting(*this, replyLine_);
        }
        // A reply opened by one code ends only with that code: after "230-Welcome", a line "120
        // users online" is passed over and "230 Done" ends it.
        if (more ||
            (lastReplyCode_ > 0 && replyDepth_ - outerDepth > 1 && code != lastReplyCode_)) {
            continue;
        }
        break;
    }
    replyDepth_ = outerDepth;
    lowerBusy();
    return lastReplyCode_ > 99 && lastReplyCode_ < 600 ? lastReplyCode_ / 100 : 0;
}

int FtpSession::readHelpReply(Socket s,
                              const std::function<void(int code, const char* line)>& onLine) {
    // HELP is read line by line without logging; it ends at the first
    // completion (2yz) or refusal (4yz, 5yz) line that is not a
    // continuation, or a lost connection. A server that refuses HELP sends
    // no 2yz line at all.
    int code = readReplyLine(s);
    if (onLine) {
        // The callback gets each line with its code, including the last one and the one that
        // reports a lost connection.
        onLine(code, replyLine_);
    }
    const auto final = [&] {
        const int cls = code / 100;
        return (cls == 2 || cls == 4 || cls == 5) && replyLine_[3] != '-';
    };
    while (code != kLostConnectionCode && !final()) {
        code = readReplyLine(s);
        if (onLine) {
            onLine(code, replyLine_);
        }
    }
    return code;
}

namespace {

bool namesRemoteFile(std::string_view text) {
    static constexpr std::string_view kVerbs[] = {"RETR", "STOR", "APPE", "SIZE", "MDTM", "DELE",
                                                  "RNFR", "RNTO", "CWD",  "XCWD", "MKD",  "XMKD",
                                                  "RMD",  "XRMD", "MLST", "MFMT"};
    // The verb alone, or followed by nothing but blanks, names no file: "DELE  " is trimmed like
    // other commands, while the blank at the end of "DELE a " is kept.
    const std::size_t verbEnd = text.find(' ');
    if (verbEnd == std::string_view::npos ||
        text.find_first_not_of(" \t", verbEnd) == std::string_view::npos) {
        return false;
    }
    std::string verb(text.substr(0, verbEnd));
    for (char& c : verb) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (std::string_view v : kVerbs) {
        if (verb == v) {
            return true;
        }
    }
    return false;
}

} // namespace

long FtpSession::sendCommandLine(Socket s, std::string_view text) {
    // -1 means that no send was tried. A send that breaks off returns the bytes that got out,
    // which may be 0.
    if (s == -1) {
        return -1;
    }
    if (busyCount_ != 0) {
        logMessage("[x] cmd in progress, yielding");
        // Runs the event loop until the counter reaches 0 or a cancel comes. Without a Qt
        // application there are no events to wait for, and the command goes on at once.
        while (busyCount_ != 0 && !cancelRequested_ && QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (cancelRequested_) {
            return -1;
        }
    }
    // Trailing blanks go, except from the name a file command carries: a
    // name may end in a blank, and the server must get it as listed.
    if (!namesRemoteFile(text)) {
        while (!text.empty() && isTrailingBlank(text.back())) {
            text.remove_suffix(1);
        }
    }
    raiseBusy();
    // The line and its ending share one buffer, and the loop repeats because a send may take only
    // part of it.
    std::string line(text);
    line += "\r\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const long n = tls_.sendOn(s, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            logSocketError("send", platform::LastSocketError());
            if (!cancelRequested_) {
                noteLost(s);
            }
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    lowerBusy();
    // The line ending is not counted: "NOOP" puts 6 bytes on the connection and returns 4.
    return static_cast<long>(std::min(sent, text.size()));
}

int FtpSession::command(Socket s, const char* text) {
    // Needed by getReply, which otherwise could keep the previous command's code when the first
    // line has none.
    lastReplyCode_ = 0;
    // A name from a listing, a prompt or the command line that holds a line
    // break would put a second command of its own onto the connection.
    if (std::strpbrk(text, "\r\n") != nullptr) {
        // Only the verb is logged, so the argument of a refused PASS does not show.
        const std::size_t verb = std::strcspn(text, " \r\n");
        logMessagef("%.*s refused: the command contains a line break", static_cast<int>(verb),
                    text);
        return 0;
    }
    // Masks the log alone; the text sent is unchanged.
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

int FtpSession::doCommand(const char* format, ...) {
    // Names are passed as %s arguments, never inside the format, so a percent sign in one is sent
    // as it is. vsnprintf cuts the text at kCommandLineSize characters and terminates it.
    char text[kCommandLineSize + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // After an encoding error the buffer's content is unspecified, so it is emptied.
    if (n < 0) {
        text[0] = 0;
    }
    return command(ctrl_skt, text);
}

int FtpSession::commandOn(Socket s, const char* format, ...) {
    char text[kCommandLineSize + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        text[0] = 0;
    }
    return command(s, text);
}

const FtpFeatures& FtpSession::readFeatures(Socket s) {
    if (s == -1) {
        s = ctrl_skt;
    }
    // The answer is kept per socket, for as long as features_ is not cleared.
    if ((features_.read && features_.socket == s) || s == -1) {
        return features_;
    }
    features_ = FtpFeatures();
    // Marked as read before sending, so a refusal or a failed send is remembered too and FEAT is
    // not repeated on this connection.
    features_.read = true;
    features_.socket = s;
    std::vector<std::string> lines;
    // FEAT bypasses command() in order to collect the lines, so the old code has to be cleared
    // here.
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
    // Returns what the caller's variable should hold next: -1 once the socket is closed, or the
    // same handle when closing failed.
    if (s == -1) {
        return -1;
    }
    if (platform::isBlocking()) {
        logMessagef("[%u] Cancelled blocking call", static_cast<unsigned>(s));
        platform::cancelBlockingCall();
        setState(SessionState::Cancelled, true);
    }
    // The TLS layer lets go while the handle is still open, and is told whether the session was
    // cancelled.
    tls_.release(s, !cancelRequested_);
    if (!platform::closeSocketHandle(s)) {
        logSocketError("closesocket", platform::LastSocketError());
        logMessagef("[%u] Failed to close socket.", static_cast<unsigned>(s));
        return s;
    }
    logMessagef("[%u] Socket closed.", static_cast<unsigned>(s));
    return -1;
}

FtpSession::Closed FtpSession::close(Close how) {
    Closed result;
    // A cancelled wait or a hook can lead back here. The inner call changes nothing and leaves the
    // work to the outer one.
    if (closing_) {
        result.reentered = true;
        return result;
    }
    setState(SessionState::Closing, true);
    // Something waits (a reply, a data connection, a transfer): end the wait
    // now. The connection is not idle, so no QUIT can be sent on it.
    if (busyCount_ != 0 || platform::isBlocking()) {
        // Recorded because cancel() only asks the wait to end: the code that was waiting may still
        // be on the stack, and QUIT must then not go out.
        result.cancelled = true;
        cancel();
    }
    closeDataSocket();
    closeListenSocket();
    if (ctrl_skt != -1) {
        result.wasOpen = true;
        if (how == Close::Quit && !result.cancelled) {
            // Counts as sent once any code came back; both values are 0 when the command never
            // left or got no numbered answer.
            result.quitSent = command(ctrl_skt, "QUIT") != 0 || lastReplyCode_ != 0;
        } else if (how == Close::Quit && busyCount_ != 0) {
            // Logged as asked for, but not sent: the cancelled session is busy.
            command(ctrl_skt, "QUIT");
        }
        closeControlSocket();
        // The next connection may get the same handle number, and readFeatures would then take
        // these features for its own.
        features_ = FtpFeatures();
    }
    tls_.reset();
    listing_ = ListingState();
    epsvRefused_ = false;
    // The next server session starts in its own default type: the first
    // transfer on it says which type it wants, or a binary file would come
    // over in text mode after a reconnect.
    lastTypeSent_ = 0;
    lost_ = false;
    setState(SessionState::Connected, false);
    // Cleared last, so that a call arriving during the steps above still finds the close in
    // progress.
    setState(SessionState::Closing, false);
    return result;
}

bool closeConnection(FtpSession& f) {
    const FtpSession::Closed closed = f.close(FtpSession::Close::Quit);
    // The outer close is still running and its caller will run the hooks, so they are not called
    // twice.
    if (closed.reentered) {
        return f.connected();
    }
    ControlHooks& h = controlHooks();
    // Each hook is tested first, because calling an empty std::function throws.
    if (h.connectionChanged) {
        h.connectionChanged(ConnectionEvent::Closed, std::string());
    }
    // Runs after the close, so the session has no connection and the remote lists are emptied.
    if (h.listRemoteDirectory) {
        h.listRemoteDirectory(f);
    }
    if (h.connectionClosed) {
        h.connectionClosed(f);
    }
    if (h.updateButtons) {
        h.updateButtons();
    }
    return f.connected();
}

namespace {
thread_local ControlHooks* t_hooks = nullptr;
}

ControlHooks& controlHooks() {
    static ControlHooks hooks;
    // A thread's own set replaces the shared one completely: a hook left unset there does not fall
    // back to the shared hook.
    return t_hooks ? *t_hooks : hooks;
}

void setThreadControlHooks(ControlHooks* hooks) {
    // Only the pointer is kept, so the object has to live until the thread sets another one or
    // nullptr.
    t_hooks = hooks;
}

} // namespace orven
