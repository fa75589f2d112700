#pragma once

#include <string>

namespace platform {

// The login name of the user running the program ("" when it has none).
std::string loginName();

// The user's home directory: $HOME, else the one of the account.
std::string homeDirectory();

// Creates dir (user-only) when missing; true when it exists afterwards.
bool makePrivateDirectory(const std::string& dir);

} // namespace platform
