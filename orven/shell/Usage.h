#pragma once

// The command line's information options (--help, --version) and the
// refusal of options the program does not know, answered before any window
// or display exists.

#include <string>

namespace orven {

// The --help text, with the files the running program uses.
std::string usageText();

// Looks at the first word after the "-i" and "-p" switches: prints the help
// or the version to standard output (status 0), or an unknown option and the
// help to standard error (status 2). Returns that status, or -1 when the
// program goes on with the arguments as they are.
int answerInformationOptions(int argc, char** argv);

} // namespace orven
