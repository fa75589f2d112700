#pragma once

#include <string>
#include <string_view>

namespace platform {

// The directory a program keeps its settings in (where its INI file lives by
// default): $<PROGRAM>_HOME when set (TALMA_HOME, ORVEN_HOME), else
// $XDG_CONFIG_HOME/<program>, else ~/.config/<program>. Created (user-only)
// when missing. No trailing slash.
std::string settingsHome(std::string_view program);

// The directory of the running executable.
std::string programDirectory();

// The file name of the running executable ("talma").
std::string programName();

// A directory of the installed layout: an executable installed as
// <prefix>/bin/NAME keeps its own files in <prefix>/lib/NAME and
// <prefix>/share/NAME. installedDirectory("share/orven") is that directory
// when the running executable sits in a "bin" directory and the directory
// exists; otherwise (run from the build folder) it is empty.
std::string installedDirectory(std::string_view relative);

// The current working directory.
std::string currentDirectory();

// dir joined with name; name unchanged when it is absolute.
std::string joinPath(std::string_view dir, std::string_view name);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

} // namespace platform
