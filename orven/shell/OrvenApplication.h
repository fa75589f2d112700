#pragma once

namespace orven {

// Program start: settings, main window, message loop, and the way out.
int RunOrven(int argc, char** argv);

} // namespace orven
