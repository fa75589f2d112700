#pragma once

// ORVEN.INI: the program options, the session profiles and the shared
// firewall. Nothing is cached: every read goes to the file.

#include "profiles/SessionProfile.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ProfileFile;
}

namespace orven {

inline constexpr const char* kConfigSection = "_config_";
inline constexpr const char* kFirewallSection = "FIREWALL";
inline constexpr const char* kOrvenSection = "ORVEN";

// The path for one of the program's files: the current directory, the
// program's directory, else the settings home (where a new file is made).
std::string locateProgramFile(const std::string& fileName);

// The help file to open for a help file name: an old help name ("ORVEN.HLP",
// any case, or no extension) stands for the one HTML page the program ships
// ("ORVEN.html", which the help viewer looks for beside the executable, in
// its "help" folder, or in share/orven when installed). Other names are
// located like the program's other files.
std::string resolveHelpFile(const std::string& name);

// The settings file in use, and the help and extension files located with it.
platform::ProfileFile& settingsFile();
const std::string& settingsPath();
const std::string& helpFilePath();
const std::string& extensionFilePath();
void setSettingsPath(const std::string& path); // tests and "-i"

// After a group of writes: when one of them failed, one box names the file
// and the system's reason, and the failure is forgotten. The new values stay
// in use (and in the dialog that wrote them) so the user can try again.
// True when everything was written.
bool reportSettingsWrites();

// Asks for the e-mail address (the anonymous password) while the program
// options have none and the user does not cancel. Stores nothing.
void askForMailAddress();

// Start-up: "-i file" and "-p profile", the options, the start-up profile.
// Returns what follows the switches.
std::string readStartupSettings(const std::string& commandLine);

void readProfile(SessionProfile& profile);
// The TLS key's number as a choice; an unknown number is plain FTP.
SessionProfile::Encryption encryptionFromNumber(int number);
void saveProfile(const SessionProfile& profile);
void deleteProfile(const std::string& name);
std::vector<std::string> listProfiles();
void saveLastSession();

// The key in `section`, defaulting to the key in [_config_], defaulting to
// current.
int readSessionOption(const std::string& section, const char* key, int current);
// Into the current profile's section, or removed there when [_config_] has
// the same value.
void writeSessionOption(const char* key, int value);

// Plain readers and writers.
void writeProfileInt(const std::string& section, const char* key, unsigned value);
void writeConfigString(const char* key, const std::string& value);
std::string readConfigString(const char* key, const char* def, std::size_t size);
int readConfigInt(const char* key, int def);

// [FIREWALL] into firewallSettings() (what the logon reads); the password
// only when one is stored, else the one in memory stays.
void readFirewallSettings();
// The advanced dialog's write; the password is stored only when savePassword.
void writeFirewallSettings(const FirewallSettings& fw, bool savePassword);
// Whether [FIREWALL] holds a password that decrypts for its user ID.
bool firewallPasswordStored();

// [ORVEN] FIREWALL, for the unattended transfer.
int readOrvenFirewallFlag();

// The stored form of a password. Anonymous passwords (an e-mail address)
// stay as they are; any other is sealed for this user, this section and this
// user ID, so a value copied elsewhere does not open. An empty result from
// unscramblePassword means no usable stored password.
std::string scramblePassword(const std::string& section, const std::string& userId,
                             const std::string& password);
std::string unscramblePassword(const std::string& section, const std::string& userId,
                               const std::string& stored);

} // namespace orven
