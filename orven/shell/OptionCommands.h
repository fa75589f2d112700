#pragma once

#include "Commands.h"

namespace orven {

// The options' share of the hooks: the list font, the custom font chooser,
// the association dialog (also for starting files without an association),
// and what the Session Options need of the remote pane.
void installOptionCommands(CommandHooks& hooks);

} // namespace orven
