#pragma once

// The module's own settings, in VT100.INI beside the terminal's settings.

#include "Vt100Emulation.h"

#include <string>

namespace vt100 {

std::string SettingsPath();
Settings LoadSettings();
bool SaveSettings(const Settings& s);

// The setup dialog, modal on the application's active window. True on OK,
// with s changed.
bool RunSetupDialog(Settings& s);

} // namespace vt100
