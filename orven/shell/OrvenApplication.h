#pragma once

#include <string>

namespace orven {

// Program start: settings, main window, message loop, and the way out.
int RunOrven(int argc, char** argv);

// The directory that was current when the program started.
const std::string& shellStartupDir();

} // namespace orven
