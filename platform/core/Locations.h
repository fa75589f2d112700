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

// The current working directory.
std::string currentDirectory();

// dir joined with name; name unchanged when it is absolute.
std::string joinPath(std::string_view dir, std::string_view name);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

} // namespace platform
