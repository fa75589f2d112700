#pragma once

// The one FTP session of the program and its control channel: connecting,
// sending a command line, reading single- and multi-line replies, closing.
// Every call blocks with the platform's blocking hook, so the user interface
// keeps running; busyCount, cancelRequested and closing keep that safe.
//
// Reply classes: 1 preliminary, 2 completed, 3 more information needed,
// 4 transient failure (also a lost, timed-out or cancelled connection, which
// reads as code 421), 5 permanent failure; 0 for no reply.

#include "platform/core/BlockingSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

struct FtpSession {
    Socket ctrl_skt = -1;
    Socket data_skt = -1;   // data connection of the transfer in progress
    Socket listen_skt = -1; // listener of an active data connection
    bool connected = false; // a logon has completed
    std::uint16_t busyCount = 0;
    bool cancelRequested = false;
    bool closing = false;
    int lastReplyCode = 0; // code of the reply being read or just read
    // The last reply line (trailing blanks and line ends removed), zero
    // terminated; the transfers use the same storage as their data buffer.
    char replyLine[kReplyBufferSize] = {};
    // Bytes a receive delivered after the end of the line it completed.
    char leftover[kLeftoverSize] = {};
    std::size_t leftoverPos = 0, leftoverLen = 0; // empty when equal
    int replyDepth = 0;
    bool readingGreeting = false;
    int timeoutCountdown = 0;
    // Owned by the transfers (data connections, sending and receiving).
    char transferMode = 'I'; // 'A', 'I' or 'L'
    char lastTypeSent = 0;   // 0 until a TYPE went out on this connection
    bool sendingData = false;
    std::uint32_t localAddress = 0; // of the control connection, host order
    std::uint16_t localPort = 0;
};

// The session (there is never more than one connection).
FtpSession& session();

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

// QUIT, close all sockets, reset the window's connection state. Returns
// connected (false after a close).
bool closeConnection();

// Timer 20: cancels a blocking call after the profile's time-out. Running
// only while a reply line or a data connection is awaited.
void startTimeout();
void stopTimeout();
// Period of the time-out timer's ticks; tests shorten it (0 restores 5000).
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
