#pragma once

// The one FTP session of the program and its control channel: connecting,
// sending a command line, reading single- and multi-line replies, closing.
// Its state is its own: the layers above read it and call its methods.
// Every call blocks with the platform's blocking hook, so the user interface
// keeps running; busyCount, cancelRequested and closing keep that safe.
//
// Reply classes: 1 preliminary, 2 completed, 3 more information needed,
// 4 transient failure (also a lost, timed-out or cancelled connection, which
// reads as code 421), 5 permanent failure; 0 for no reply.

#include "platform/core/BlockingSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

using Socket = platform::SocketHandle; // -1 for none

inline constexpr std::size_t kReplyLineClear = 2048;  // cleared before each line
inline constexpr std::size_t kReplyBufferSize = 4096; // also the transfers' data buffer
inline constexpr std::size_t kLeftoverSize = 1024;    // what a receive left after a line
inline constexpr std::size_t kReplyReceiveSize = 82;  // bytes per receive of a reply line
inline constexpr std::size_t kReplyLineLimit = 942;   // a longer line is returned in parts
inline constexpr std::size_t kCommandLineSize = 289;  // longest command line built
inline constexpr int kLostConnectionCode = 421;       // broken, timed out or cancelled
inline constexpr unsigned kTimeoutTimerId = 20;       // the time-out timer
inline constexpr unsigned kTimeoutTickMs = 5000;      // its period

// What the server said to FEAT (read once after a logon that asks for it):
// the feature lines without their leading blank, as sent.
struct FtpFeatures {
    bool read = false;     // FEAT was asked on this connection
    int socket = -1;       // the control connection it was asked on
    bool answered = false; // and answered with 211
    std::vector<std::string> lines;
    // A feature by its name (the first word, without regard to case).
    bool has(std::string_view name) const;
};

// The flags that say where the session is; they change only through
// FtpSession::setState(), which traces each change.
enum class SessionState { Connected, Closing, Cancelled, Busy };

class FtpSession {
public:
    // --- What the session is doing ---
    Socket ctrlSocket() const { return ctrl_skt; }
    Socket dataSocket() const { return data_skt; }
    Socket listenSocket() const { return listen_skt; }
    bool connected() const { return connected_; }
    bool closing() const { return closing_; }
    bool cancelRequested() const { return cancelRequested_; }
    bool busy() const { return busyCount_ != 0; }
    std::uint16_t busyCount() const { return busyCount_; }
    int lastReplyCode() const { return lastReplyCode_; }
    // The last reply line (trailing blanks and line ends removed).
    const char* replyLine() const { return replyLine_; }
    int replyDepth() const { return replyDepth_; }
    bool hasLeftover() const { return leftoverPos_ < leftoverLen_; }
    std::size_t leftoverSize() const { return leftoverLen_ - leftoverPos_; }
    char transferMode() const { return transferMode_; }
    char lastTypeSent() const { return lastTypeSent_; }
    bool sendingData() const { return sendingData_; }
    // The local end of the control connection (either family).
    const platform::SocketAddress& localAddress() const { return localAddress_; }
    const FtpFeatures& features() const { return features_; }

    // The one way to change the state flags; a debug log line per change.
    void setState(SessionState flag, bool on);
    void raiseBusy();
    void lowerBusy();

    // --- The connection ---
    // Host name, dotted IPv4 or IPv6 address; protocol "tcp" (or "udp").
    // A name is tried at each of its addresses in turn. -1 on failure,
    // after the log lines that say why.
    Socket connect(const std::string& host, unsigned port, const std::string& protocol);
    // The control connection a logon opened (-1: none). Notes its local end.
    void setControlSocket(Socket s);
    // Keeps the local end of a new control connection; false (the system's
    // error set) when it cannot be read.
    bool noteLocalAddress(Socket s);
    void setDataSocket(Socket s) { data_skt = s; }
    void setListenSocket(Socket s) { listen_skt = s; }
    void closeControlSocket() {
        ctrl_skt = closeSocket(ctrl_skt);
        features_ = FtpFeatures();
    }
    void closeDataSocket() { data_skt = closeSocket(data_skt); }
    void closeListenSocket() { listen_skt = closeSocket(listen_skt); }
    // -1 when closed (or already -1), else the socket itself.
    Socket closeSocket(Socket s);

    // --- Commands and replies ---
    int readReplyLine(Socket s);
    // One complete reply; its class. onLine, when given, sees every line
    // read (HELP shows them as they come).
    int getReply(Socket s, const std::function<void(const char* line)>& onLine = {});
    // The reply to HELP, framed its own way: up to the first 2yz line that
    // is not a continuation (or a lost connection), each line to onLine, not
    // logged. The code of the last line.
    int readHelpReply(Socket s, const std::function<void(int code, const char* line)>& onLine);
    long sendCommandLine(Socket s, std::string_view text);
    // Logs and sends one command line built already; the class of the reply.
    int command(Socket s, const char* text);
    void clearReplyCode() { lastReplyCode_ = 0; }
    void clearReply() {
        lastReplyCode_ = 0;
        replyLine_[0] = 0;
    }
    void setReadingGreeting(bool on) { readingGreeting_ = on; }

    // --- Ending ---
    enum class Close {
        Quit,   // QUIT (and its reply) first when no command is waiting
        NoQuit, // the sockets only
    };
    struct Closed {
        bool wasOpen = false;   // there was a control connection
        bool quitSent = false;  // QUIT went out
        bool cancelled = false; // an operation was waiting and was cancelled
        bool reentered = false; // a close was already running: nothing done
    };
    // The one close path. While an operation waits (a reply, a data
    // connection, a transfer), the wait is cancelled at once and no QUIT
    // is sent: the connection is not idle.
    Closed close(Close how);
    // The Cancel command: cancelRequested, and the blocking call cancelled.
    void cancel();

    // --- Data connections and transfers ---
    void setTransferMode(char mode) { transferMode_ = mode; }
    void setLastTypeSent(char type) { lastTypeSent_ = type; }
    void setSendingData(bool on) { sendingData_ = on; }

    // FEAT once per control connection (s, or the session's); later calls
    // return what was kept.
    const FtpFeatures& readFeatures(Socket s = -1);

    // Timer 20.
    void startTimeout();
    void stopTimeout();
    void timeoutTick();

    // To no connection (tests and program start).
    void reset();

    // Data buffer of the reply reader, borrowed by tests and the fuzzer.
    static constexpr std::size_t kReplyStorage = kReplyBufferSize;

private:
    Socket ctrl_skt = -1;
    Socket data_skt = -1;    // data connection of the transfer in progress
    Socket listen_skt = -1;  // listener of an active data connection
    bool connected_ = false; // a logon has completed
    std::uint16_t busyCount_ = 0;
    bool cancelRequested_ = false;
    bool closing_ = false;
    int lastReplyCode_ = 0; // code of the reply being read or just read
    char replyLine_[kReplyBufferSize] = {};
    // Bytes a receive delivered after the end of the line it completed.
    char leftover_[kLeftoverSize] = {};
    std::size_t leftoverPos_ = 0, leftoverLen_ = 0; // empty when equal
    int replyDepth_ = 0;
    bool readingGreeting_ = false;
    int timeoutCountdown_ = 0;
    char transferMode_ = 'I'; // 'A', 'I' or 'L'
    char lastTypeSent_ = 0;   // 0 until a TYPE went out (kept across connections)
    bool sendingData_ = false;
    platform::SocketAddress localAddress_;
    FtpFeatures features_;
};

// The session (there is never more than one connection).
FtpSession& session();

// The free functions below are the session's methods on session(), in the
// form the callers of the control channel have always used.

// Host name or dotted address; protocol "tcp" (or "udp"). -1 on failure,
// after the log lines that say why.
Socket connectHost(const std::string& host, unsigned port, const std::string& protocol);

// One line into replyLine; its code (first three characters), or 421.
int readReplyLine(Socket s);

// One complete reply; its class 1..5, or 0.
int getReply(Socket s);

// Sends text and CR LF; bytes of the text sent, -1 when nothing was sent.
long sendCommandLine(Socket s, std::string_view text);

// Builds the command (at most 289 characters), logs it ("PASS xxxxxx" for a
// password), sends it and returns the class of the reply; 0 when not sent.
// Text from users, files or servers goes in as a "%s" argument only.
int doCommand(Socket s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// -1 when closed (or already -1), else the socket itself: store it back.
Socket closeSocket(Socket s);

// Closes the connection (QUIT when idle) and tells the layers above
// (connectionChanged, listing, buttons). Returns connected (false after a close).
bool closeConnection();

// Timer 20: cancels a blocking call after the profile's time-out. Running
// only while a reply line or a data connection is awaited.
void startTimeout();
void stopTimeout();
// Period of the time-out timer's ticks, which also paces the limit on a whole
// reply; tests shorten it (0 restores 5000).
void setTimeoutTickForTesting(unsigned ms);

// The Cancel command (9033): set cancelRequested and cancel a blocking call.
void cancelCommand();

// Error number to text ("error %u" for unknown numbers).
std::string winsockErrorText(int error);
// "%s: %s" with the label and the text, or the text alone without a label.
void logSocketError(const char* label, int error);

// busyCount up and down, with the wait cursor while it is non-zero.
void raiseBusy();
void lowerBusy();

// Resets the session to no connection (tests and program start).
void resetSession();

} // namespace orven
