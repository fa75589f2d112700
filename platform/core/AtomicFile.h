#pragma once

// Replacing a file's contents as one step: the bytes are written to a new
// file beside it, flushed to disk and renamed over the old name, so a crash,
// a full disk or a read-only folder leaves the old file whole.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// An existing file keeps its permissions; a new one gets newFileMode.
// On failure the old file is untouched, no temporary file is left behind,
// and error holds the system's reason ("No space left on device").
bool replaceFileContents(const std::string& path, std::string_view data, std::string& error,
                         mode_t newFileMode = 0600);

} // namespace platform
