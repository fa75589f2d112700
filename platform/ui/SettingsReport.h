#pragma once

// Telling the user that settings could not be saved. Code that writes
// settings keeps the new values in use either way; after its writes it calls
// this once, so a failure shows one box that names the file and the reason.

#include <string_view>

class QWidget;

namespace platform {
class ProfileFile;
}

namespace platform::ui {

// When a write to ini failed since the last report, shows an error box
// (the file, the system's reason, and that the change stays in use until the
// program ends) and forgets the failure. True when every write succeeded.
bool reportSettingsWrites(QWidget* owner, ProfileFile& ini, std::string_view caption);

} // namespace platform::ui
