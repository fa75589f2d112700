#pragma once

// The Connect command and the logon: straight to the server or through one
// of the four firewall kinds, then USER, PASS and ACCT.

#include "control/FtpSession.h"

namespace orven {

struct SessionProfile;

inline constexpr unsigned kCmdConnect = 9000;     // the Connect button: lists after logon
inline constexpr unsigned kCmdConnectMenu = 1320; // the menu item: no listing
inline constexpr unsigned kCmdCancel = 9033;
inline constexpr unsigned kCmdAfterConnect = 8100;

// Connect (9000, 1320): closes instead when a connection is open; otherwise
// the profile dialog, the local directory, the logon with its retries.
void connectCommand(FtpSession& connection, unsigned commandId);
// What Connect does after the profile dialog's OK, with the profile given
// (which becomes the current one): a connection that is open is closed
// first. commandId as for connectCommand.
void connectWithProfile(FtpSession& connection, const SessionProfile& profile, unsigned commandId);

// The logon of the connection with the profile (which it then runs under):
// the control socket of a logged-on connection, or -1. The caller makes it
// the connection's control socket (setControlSocket).
Socket doLogon(FtpSession& connection, SessionProfile& profile);

// After the greeting, as the profile's encryption asks: AUTH TLS and the
// handshake (explicit), then PBSZ 0 and PROT P (or PROT C); after an implicit
// handshake PBSZ and PROT only. false when the session cannot go on: a
// required TLS the server refused (nothing more is to be sent on the
// connection), a failed handshake, a refused certificate.
bool startSessionTls(FtpSession& connection, Socket s, const SessionProfile& p,
                     const std::string& host, unsigned port);

// The menu's "C&lose": closeConnection and the button text.
void closeCommand(FtpSession& connection);

} // namespace orven
