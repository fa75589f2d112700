#pragma once

#include "platform/core/LocalFiles.h"

#include <string>
#include <string_view>

namespace platform {

// Creates a new, empty, user-only file whose name starts with prefix in the
// system's temporary directory (or in dir when given) and returns its path;
// empty when it could not be created.
std::string createTempFile(std::string_view prefix, std::string_view dir = {});

// Creates a new, empty, user-only directory whose name starts with prefix in
// the system's temporary directory and returns its path; empty on failure.
std::string createTempDirectory(std::string_view prefix);

// The system's temporary directory.
std::string tempDirectory();

// removeFile() is in LocalFiles.h.

} // namespace platform
