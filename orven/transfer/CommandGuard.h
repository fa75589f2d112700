#pragma once

// Names from listings, prompts and the command line end up inside command
// lines on the control connection; a CR or LF in them would end the command
// early and let the rest pass as a command of its own.

#include <string_view>

namespace orven {

bool hasLineBreak(std::string_view text);

// True when the command may go out; otherwise logs why it is refused, and
// the caller sends nothing.
bool commandIsSafe(std::string_view command);

} // namespace orven
