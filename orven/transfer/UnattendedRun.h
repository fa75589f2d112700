#pragma once

// One transfer from the command line, without any question asked: log on,
// move the file, close. Failures show a message box.

#include <string>

namespace orven {

// 1 when the file was transferred (completion class 2), 0 otherwise.
int runCommandLine(const std::string& commandLine);

} // namespace orven
