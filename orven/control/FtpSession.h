#pragma once

// One FTP connection and its control channel: connecting, sending a command
// line, reading single- and multi-line replies, closing. An FtpSession owns
// everything of its connection: the control, data and listening sockets,
// their TLS states, the features the server announced, the profile it runs
// under (with its host type), what the listings found out about the server,
// and the time-out timer. Several can be open at once; nothing of one is
// seen by another. close() (and reset()) put it back to no connection in one
// place. The window's browsing connection is one of them; the layers above
// are handed the connection they work on.
//
// Every call blocks with the platform's blocking hook, so the user interface
// keeps running; busyCount, cancelRequested and closing keep that safe. The
// platform allows one waiting call per thread: connections used at the same
// time from one thread take turns between calls.
//
// Reply classes: 1 preliminary, 2 completed, 3 more information needed,
// 4 transient failure (also a lost, timed-out or cancelled connection, which
// reads as code 421), 5 permanent failure; 0 for no reply.

#include "control/SocketErrorText.h"
#include "control/TlsLayer.h"
#include "platform/core/BlockingSocket.h"
#include "platform/core/MessageTarget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

struct SessionProfile;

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

// What the listings of a connection found out about its server (set before
// its first listing, reset at each logon and close) and which of its listing
// files hold machine listings (MLSD) rather than LIST lines.
struct ListingState {
    bool automaticType = false;     // the host type was left to detection
    bool checked = false;           // FEAT was looked at before the first listing
    bool utf8 = false;              // names in UTF-8 (OPTS UTF8 ON was sent)
    bool mlsd = false;              // listings by MLSD
    bool greetingChoseType = false; // the greeting rules set this connection's type
    bool maskRefused = false;       // LIST with a mask failed: masks are applied here
    std::set<std::string> machineListingFiles;
};

// The flags that say where the session is; they change only through
// FtpSession::setState(), which traces each change.
enum class SessionState { Connected, Closing, Cancelled, Busy };

class FtpSession : private TlsWaits {
public:
    FtpSession();
    ~FtpSession() override;
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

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
    // The control connection broke under a command: end of file or an error
    // on it, a 421 from the server, or a reply that timed out (a Cancel by
    // the user is none of these). Reported once through the connectionLost
    // hook; cleared when the connection is closed or replaced.
    bool lost() const { return lost_; }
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

    // The profile the connection runs under: the one its logon used, the
    // program's current profile until then.
    SessionProfile& profile() const;
    void setProfile(SessionProfile* profile) { profile_ = profile; }

    // The TLS states of this connection's sockets.
    TlsLayer& tls() { return tls_; }
    const TlsLayer& tls() const { return tls_; }
    // Whether the control connection runs TLS (the caption shows it).
    bool controlSecured() const;
    // "TLSv1.3, TLS_AES_256_GCM_SHA384" of the control connection, or "".
    std::string controlCipherText() const;
    // Whether data connections are to be protected (PROT P was agreed).
    bool dataProtected() const;

    // What the listings found out about this connection's server.
    ListingState& listing() { return listing_; }
    const ListingState& listing() const { return listing_; }

    // The address the last active-mode listener was bound to (invalid
    // before the first).
    const platform::SocketAddress& lastListener() const { return lastListener_; }
    void setLastListener(const platform::SocketAddress& a) { lastListener_ = a; }

    // The server of this control connection refused EPSV: the automatic
    // choice of the passive command goes straight to PASV.
    bool epsvRefused() const { return epsvRefused_; }
    void setEpsvRefused(bool on) { epsvRefused_ = on; }

    // A download stopped from outside its data loop (a signal to end the
    // program): ABOR goes out once the loop has ended.
    bool abortPending() const { return abortPending_; }
    void setAbortPending(bool on) { abortPending_ = on; }

    // The one way to change the state flags; a debug log line per change.
    void setState(SessionState flag, bool on);
    // busyCount up and down, with the wait cursor while it is non-zero.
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
    // -1 when closed (or already -1), else the socket itself: store it back.
    Socket closeSocket(Socket s);

    // --- Commands and replies ---
    // The calls that name a socket work on that one (a logon's before it
    // becomes the control connection); the others on the control connection.

    // One line into replyLine; its code (first three characters), or 421.
    int readReplyLine(Socket s);
    // One complete reply; its class 1..5, or 0. onLine, when given, sees
    // every line read (HELP shows them as they come).
    int getReply(Socket s, const std::function<void(const char* line)>& onLine = {});
    int getReply() { return getReply(ctrl_skt); }
    // The reply to HELP, framed its own way: up to the first 2yz line that
    // is not a continuation (or a lost connection), each line to onLine, not
    // logged. The code of the last line.
    int readHelpReply(Socket s, const std::function<void(int code, const char* line)>& onLine);
    // Sends text and CR LF; bytes of the text sent, -1 when nothing was sent.
    long sendCommandLine(Socket s, std::string_view text);
    long sendCommandLine(std::string_view text) { return sendCommandLine(ctrl_skt, text); }
    // Logs and sends one command line built already; the class of the reply.
    int command(Socket s, const char* text);
    // Builds the command (at most 289 characters), logs it ("PASS xxxxxx"
    // for a password), sends it and returns the class of the reply; 0 when
    // not sent. Text from users, files or servers goes in as a "%s"
    // argument only.
    int doCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int commandOn(Socket s, const char* format, ...) __attribute__((format(printf, 3, 4)));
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
    // is sent: the connection is not idle. Everything the connection found
    // out about its server goes with it.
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

    // Timer 20: cancels a blocking call after the profile's time-out.
    // Running only while a reply line or a data connection is awaited.
    void startTimeout();
    void stopTimeout();
    void timeoutTick();
    // Something arrived: the running time-out counts from now again.
    void timeoutRenewed();

    // To no connection (tests and program start); the profile stays.
    void reset();

    // Data buffer of the reply reader, borrowed by tests and the fuzzer.
    static constexpr std::size_t kReplyStorage = kReplyBufferSize;

private:
    // The control socket s broke: lost, and the hook told once.
    void noteLost(Socket s);

    // The TLS layer's waits.
    void handshakeBegins() override;
    void handshakeEnds() override;
    void closeWaitBegins() override { startTimeout(); }
    void closeWaitEnds() override { stopTimeout(); }
    bool waitCancelled() const override { return cancelRequested_; }

    class TimeoutTimer;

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
    char lastTypeSent_ = 0;   // 0 until a TYPE went out on this connection
    bool sendingData_ = false;
    platform::SocketAddress localAddress_;
    platform::SocketAddress lastListener_;
    bool epsvRefused_ = false;
    bool abortPending_ = false;
    bool lost_ = false;
    bool timedOut_ = false; // the time-out (not the user) cancelled the wait
    FtpFeatures features_;
    ListingState listing_;
    SessionProfile* profile_ = nullptr;
    TlsLayer tls_;
    std::unique_ptr<TimeoutTimer> timer_;
};

// Closes the connection (QUIT when idle) and tells the layers above
// (connectionChanged, listing, buttons). Returns connected (false after a close).
bool closeConnection(FtpSession& connection);

// Period of the time-out timer's ticks, which also paces the limit on a whole
// reply; tests shorten it (0 restores 5000).
void setTimeoutTickForTesting(unsigned ms);

} // namespace orven
