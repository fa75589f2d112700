#include "BrowsingConnection.h"

#include "control/FtpSession.h"

namespace orven {

FtpSession& browsingConnection() {
    // Never destroyed: its timer must not outlive the application object's
    // event loop in a static destructor.
    static FtpSession* const connection = new FtpSession;
    return *connection;
}

} // namespace orven
