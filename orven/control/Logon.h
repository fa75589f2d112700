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
void connectCommand(unsigned commandId);

// The control socket of a logged-on connection, or -1.
Socket doLogon(SessionProfile& profile);

// The menu's "C&lose": closeConnection and the button text.
void closeCommand();

} // namespace orven
