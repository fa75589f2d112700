#pragma once

// The module's settings, in the profile file the terminal hands the module
// (XTERM.INI in the terminal's settings home), and its running instances.

#include "XtermEmulation.h"

namespace xterm {

inline constexpr int AnswerbackMax = 30;

// The defaults until the terminal has said where the settings are.
Settings LoadSettings();
// False when they could not be written (or the terminal never said where).
bool SaveSettings(const Settings& s);
// Every running instance takes them.
void ApplySettings(const Settings& s);

} // namespace xterm
