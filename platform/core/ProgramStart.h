#pragma once

// Starting other programs (viewers, associated programs) without a shell.
// The configured command is split into words; every file name is passed as
// one separate argument, so no file name can change what runs.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into words: blanks separate words, double quotes
// group blanks into a word, a backslash before a quote keeps the quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Starts commandLine's program with its own words followed by args, detached.
// Returns false (with the reason in *error) when nothing could be started.
bool startProgram(std::string_view commandLine, const std::vector<std::string>& args,
                  std::string* error = nullptr);

// Starts argv[0] with the rest of argv as its arguments, detached.
bool startProgramArgv(const std::vector<std::string>& argv, std::string* error = nullptr);

// Tests replace the real start with a recorder; an empty function restores it.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;
void setProgramStarterForTests(ProgramStarter starter);

} // namespace platform
