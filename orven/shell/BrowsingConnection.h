#pragma once

// The main window's browsing connection: the one FTP connection its panes,
// menus, transfer buttons and status dialog work on. The shell holds it and
// hands it to the layers below; other connections (a transfer queue, a
// second server) are made and owned by whoever runs them.

namespace orven {

class FtpSession;

FtpSession& browsingConnection();

} // namespace orven
