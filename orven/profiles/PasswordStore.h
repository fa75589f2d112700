#pragma once

// Sealing of stored passwords: AES-256-GCM with a random key of this user,
// kept in the desktop keyring when a Secret Service answers, otherwise in a
// file readable by the user alone in the settings home. The context (which
// section and user ID the password belongs to) is authenticated with it, so
// a sealed value copied to another profile, user ID or user does not open.

#include <string>
#include <string_view>

namespace orven {

// The sealed text (printable, no blanks), or "" when sealing failed.
std::string sealPassword(std::string_view context, std::string_view password);

// false when the text is not a sealed value or does not open in this context.
bool openPassword(std::string_view context, std::string_view sealed, std::string& password);

// Tests keep away from the real keyring, and restart as a new run would.
void setKeyringAllowed(bool allowed);
void forgetPasswordKey();

} // namespace orven
