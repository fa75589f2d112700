#pragma once

// The module's own settings, in the profile file the terminal hands the
// module (VT100.INI in the terminal's settings home).

#include "Vt100Emulation.h"

#include "emulation/EmulationModule.h"

#include <string>

namespace vt100 {

// Where LoadSettings and SaveSettings read and write; null (the default)
// gives the defaults and saves nothing.
void SetSettingsAccess(const EmulationSettings* access);
Settings LoadSettings();
bool SaveSettings(const Settings& s);

inline constexpr int AnswerbackMax = 30;

} // namespace vt100
