#pragma once

// The shell's own share of the hooks: the session's connect, close, cancel
// and busy state, the options dialogs' actions on the main window, and the
// main window's side of the control session's hooks (caption, Connect
// button, remote file list, posted commands).

#include "Commands.h"

#include "dialogs/SettingsDialogs.h"

namespace orven {

void installShellCommands(CommandHooks& hooks);

// The actions the options dialogs call. The window's own (placement,
// relayout, remote file list, mode buttons) are set here; other modules may
// set the rest (connected, directories, list font, custom font, listing)
// when they install their hooks.
OptionsActions& optionsActions();

} // namespace orven
