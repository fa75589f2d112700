#pragma once

// "-r" on the command line: a whole directory tree fetched or sent on the
// transfer queue over FTP, without a question; every file that still fails
// after its retries is named at the end.

#include "transfer/UnattendedCommand.h"
#include "transfer/UnattendedRun.h"

namespace orven {

// With the current profile set up for the command: Transferred only when
// every file of the tree arrived whole.
UnattendedOutcome runUnattendedTree(const UnattendedCommand& cmd);

} // namespace orven
