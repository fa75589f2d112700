#pragma once

// The command line's information options (--help, --version) and the
// refusal of options the terminal does not know, answered before any window
// or display exists.

#include <string>

namespace talma {

// The --help text, with the files the running program uses.
std::string UsageText();

// Looks at the arguments before the first one that names a host: prints the
// help or the version to standard output (status 0), or an unknown option
// and the help to standard error (status 2). Returns that status, or -1 when
// the program goes on with the arguments as the connect command line.
int AnswerInformationOptions(int argc, char** argv);

} // namespace talma
