/*
 * Turns a failure remembered by a ProfileFile into one error box and a false result.
 */
#include "SettingsReport.h"

#include "MessageBox.h"
#include "platform/core/ProfileFile.h"

#include <string>

namespace platform::ui {

bool reportSettingsWrites(QWidget* owner, ProfileFile& ini, std::string_view caption) {
    if (!ini.hasFailure()) {
        return true;
    }
    const std::string text = ini.failureText() +
                             " The change is used until the program ends; make it again to save "
                             "it once the file can be written.";
    // Cleared after the text is built but before the modal box runs, so a report made meanwhile
    // does not repeat it.
    ini.clearFailure();
    messageBox(owner, text, caption, {Icon::Error});
    return false;
}

} // namespace platform::ui
