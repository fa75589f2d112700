#pragma once

// The main window's browsing connection: the one FTP connection its panes,
// menus, transfer buttons and status dialog work on. The shell holds it and
// hands it to the layers below; other connections (a transfer queue, a
// second server) are made and owned by whoever runs them.
//
// A browsing connection the server drops (end of file or an error on the
// control connection, a 421, a reply time-out) is closed as soon as no
// command runs on it, and the window shows it closed. It stays "dropped":
// the next remote command logs on again with the same profile, goes back to
// the directory it was in and then runs. A connection the user closes is
// never reopened this way.

#include "control/ControlHooks.h"

#include <string>

namespace orven {

class FtpSession;

FtpSession& browsingConnection();

// Installs the hooks that notice a lost browsing connection and keep an idle
// one open (NOOP at the profile's keep-alive interval).
void installBrowsingWatch();
// What happened to the browsing connection (from the window's
// connectionChanged hook).
void browsingConnectionChanged(ConnectionEvent event);

// The connection was dropped by the server and not yet opened again.
bool browsingDropped();
// The directory the dropped connection was in ("" when none is known).
const std::string& droppedDirectory();
// Before a remote command: a dropped connection is opened again (logon,
// then CWD back). false when it was dropped and could not be opened: the
// command is not to run.
bool reconnectIfDropped();

} // namespace orven
