/*
 * Holds the program's settings in globals and moves them to and from one INI-style file, opened on
 * first use or replaced when a path is set. Startup reading chooses the file, settles the session
 * name and ends by reading that session's profile, which also updates the session switches. A
 * switch is looked up in the profile's section, then in the common section, then kept as it is in
 * memory. Text is cut to one line before it is written, and passwords are sealed against their
 * section and user ID, so both must be known before one is opened. Nothing here locks the globals.
 */
#include "Settings.h"

#include "PasswordStore.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "ui/OrvenUi.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

namespace orven {

namespace {

SessionProfile g_profile;
SessionOptions g_sessionOptions;
ProgramOptions g_programOptions;
FirewallSettings g_firewall;
std::string g_startupDir;
std::string g_helpPath;
std::string g_extPath;
// Null until settingsFile() or setSettingsPath() is called. Setting a path destroys the old
// object, so a reference from settingsFile() must not be kept across that call.
std::unique_ptr<platform::ProfileFile> g_file;

// Read sizes of the file's keys: a read keeps one character less.
constexpr std::size_t kFieldRead = 79;
constexpr std::size_t kDirRead = 143;
// A sealed password is a 5-character prefix plus unpadded base64 of 12 + 79 + 16 = 107 bytes,
// which is 143 characters. The 148 in all fit easily; a value cut short would no longer open.
constexpr std::size_t kSealedRead = 512; // room for the sealed form of a 79-character password

std::string cut(std::string s, std::size_t chars) {
    if (s.size() > chars) {
        s.resize(chars);
    }
    return s;
}

std::string readStr(const std::string& section, const char* key, std::size_t size,
                    std::string_view def = {}) {
    std::string out;
    settingsFile().readString(section, key, def, out, size);
    return out;
}

int readInt(const std::string& section, const char* key, int def) {
    return settingsFile().readInt(section, key, def);
}

// A value is one line of the file: a line break in it would start new keys
// or sections.
std::string oneLine(const std::string& value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

void writeText(const std::string& section, const char* key, const std::string& value) {
    settingsFile().writeString(section, key, oneLine(value));
}

void writeUnsigned(const std::string& section, const char* key, unsigned value) {
    settingsFile().writeString(section, key, std::to_string(value));
}

// Numbers are 16-bit in the file's old form.
unsigned asStored(int value) {
    // A negative number wraps: -1 is stored as 65535, and the cast to int16_t in readProfile turns
    // it back into -1 for TIMEOUT and RETRIES.
    return static_cast<std::uint16_t>(value);
}

// Section "Work" with user "Bob" gives "work", a line break, "Bob". Lower-casing lets a section
// named in another case still open its password, while the user ID stays case-sensitive. Changing
// this form would make every password already sealed unreadable.
std::string passwordContext(const std::string& section, const std::string& userId) {
    std::string lower = section;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower + "\n" + userId;
}

// Here 99 means that the common section has no such key, so the value is written out. When the
// common section already holds the same value, the profile's own key is removed and the profile
// follows the common one from then on. With a common PASVMODE of 1, saving 1 deletes the key and
// saving 0 writes "0".
void writeSessionOptionTo(const std::string& section, const char* key, int value) {
    const int def = readInt(kConfigSection, key, 99);
    if (def == 99 || def != value) {
        writeUnsigned(section, key, asStored(value));
    } else {
        settingsFile().deleteKey(section, key);
    }
}

// The next blank-separated word of text from pos; pos moves past the blanks
// after it.
std::string nextWord(const std::string& text, std::size_t& pos) {
    // Only the space character separates words, and leading blanks are not skipped first. From 0
    // in "-p  work" the word is "-p" and pos becomes 4, at the "w"; pos never passes the end of
    // the text.
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') {
        ++pos;
    }
    std::string word = text.substr(start, pos - start);
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    return word;
}

} // namespace

// An empty answer is asked for again; only cancelling leaves the address empty. The answer is kept
// in memory, and saving it is left to the caller.
void askForMailAddress() {
    ProgramOptions& o = g_programOptions;
    while (o.mailAddr.empty()) {
        helpContext = 270;
        std::string answer;
        if (!askText(&answer, "Enter your e-mail address:")) {
            break;
        }
        o.mailAddr = answer;
    }
}

// Meant to be called after a group of writes: it returns true when none failed, otherwise shows
// the failure once and returns false. The values in memory are not rolled back.
bool reportSettingsWrites() {
    platform::ProfileFile& f = settingsFile();
    if (!f.hasFailure()) {
        return true;
    }
    const std::string text = f.failureText() +
                             " The change is used until the program ends; make it again to save "
                             "it once the file can be written.";
    // Cleared before the box opens, so the same failure is not reported again by a later call. The
    // text was built first because it is taken from the failure being cleared.
    f.clearFailure();
    messageBox(text, MB_OK | MB_ICONSTOP);
    return false;
}

// This and the accessors below hand out the globals themselves: a change through the reference
// takes effect at once but reaches the file only when something saves it.
SessionProfile& currentProfile() {
    return g_profile;
}
SessionOptions& sessionOptions() {
    return g_sessionOptions;
}
ProgramOptions& programOptions() {
    return g_programOptions;
}
FirewallSettings& firewallSettings() {
    return g_firewall;
}
std::string& startupDir() {
    return g_startupDir;
}

std::string locateProgramFile(const std::string& fileName) {
    // Never the current directory: files land there (a download, an
    // archive unpacked), and the settings say which programs orven runs.
    // A file there is read only when named with -i.
    const std::string beside = platform::joinPath(platform::programDirectory(), fileName);
    // The copy beside the program wins. The settings home path is returned without a check, so
    // callers get a path even when the file is in neither place.
    if (platform::fileExists(beside)) {
        return beside;
    }
    return platform::joinPath(platform::settingsHome("orven"), fileName);
}

platform::ProfileFile& settingsFile() {
    if (!g_file) {
        g_file = std::make_unique<platform::ProfileFile>(locateProgramFile("ORVEN.INI"));
    }
    return *g_file;
}

const std::string& settingsPath() {
    return settingsFile().path();
}

std::string resolveHelpFile(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // The dot is looked for after the last slash, so a dot in a directory name does not count as
    // an extension. A name without an extension, or with ".hlp" in any case, leads to the built-in
    // page.
    const std::size_t dot = file.rfind('.');
    const bool oldName = dot == std::string::npos || strcasecmp(file.c_str() + dot, ".hlp") == 0;
    if (!oldName) {
        // The name cannot be empty here, which front() relies on: an empty name has no dot and was
        // counted as an old name.
        return name.front() == '/' ? name : locateProgramFile(name);
    }
    // The program has one help page; the help viewer finds it where the
    // program ships it.
    return "ORVEN.html";
}

const std::string& helpFilePath() {
    if (g_helpPath.empty()) {
        g_helpPath = resolveHelpFile("ORVEN.HLP");
    }
    return g_helpPath;
}

// Empty until readStartupSettings has run, since unlike the help path it is not worked out on
// demand.
const std::string& extensionFilePath() {
    return g_extPath;
}

void setSettingsPath(const std::string& path) {
    g_file = std::make_unique<platform::ProfileFile>(path);
}

// Takes "-i file" and then "-p name" off the front of the command line, in that order only, and
// returns the rest. "-i my.ini -p work docs" reads my.ini, selects the session "work" and returns
// "docs".
std::string readStartupSettings(const std::string& commandLine) {
    SessionProfile& p = g_profile;
    ProgramOptions& o = g_programOptions;
    SessionOptions& so = g_sessionOptions;
    // Set once, so a later call after a change of directory still keeps the first one.
    if (g_startupDir.empty()) {
        g_startupDir = platform::currentDirectory();
    }
    p.name.clear();
    p.userId.clear();
    p.password.clear();
    p.remoteDir.clear();
    o.mailAddr.clear();
    o.viewer.clear();
    p.hostType = kHostTypeAuto;
    p.timeout = kDefaultTimeout;

    std::size_t pos = 0;
    if (commandLine.compare(0, 2, "-i") == 0) {
        nextWord(commandLine, pos);
        const std::string given = nextWord(commandLine, pos);
        const std::string inHere = platform::joinPath(platform::currentDirectory(), given);
        // The current directory is tried first, then the name as given. A name under two
        // characters or one found in neither place falls back to the usual file, with a message.
        if (given.size() >= 2 && platform::fileExists(inHere)) {
            setSettingsPath(inHere);
        } else if (given.size() >= 2 && platform::fileExists(given)) {
            setSettingsPath(given);
        } else {
            const std::string located = locateProgramFile("ORVEN.INI");
            setSettingsPath(located);
            char text[512];
            std::snprintf(text, sizeof text, "Failed to locate %s, using %s", given.c_str(),
                          located.c_str());
            messageBox(text, MB_OK);
        }
    } else {
        setSettingsPath(locateProgramFile("ORVEN.INI"));
    }
    g_helpPath = resolveHelpFile("ORVEN.HLP");
    // The extension list is searched for on its own and does not follow a settings file named with
    // -i.
    g_extPath = locateProgramFile("ORVEN.EXT");
    logMessagef("Settings file: %s", settingsPath().c_str());

    // compare throws when pos is beyond the text, which cannot happen because nextWord stops at
    // the end.
    if (commandLine.compare(pos, 2, "-p") == 0) {
        nextWord(commandLine, pos);
        p.name = cut(nextWord(commandLine, pos), kProfileFieldWidth - 1);
    }
    // Without a name from -p, the session saved last is taken.
    if (p.name.empty()) {
        p.name = readStr(kConfigSection, "SESSION", kFieldRead);
    }
    o.session = p.name;

    o.mailAddr = readStr(kConfigSection, "MAILADDR", 127);
    o.viewer = readStr(kConfigSection, "VIEWER", 120, "xdg-open");
    o.verbose = readInt(kConfigSection, "VERBOSE", 0);
    so.hash = readInt(kConfigSection, "HASH", so.hash);
    so.recu = readSessionOption(p.name, "RECU", so.recu);
    so.stou = readSessionOption(p.name, "STOU", so.stou);
    so.bell = readSessionOption(p.name, "BELL", so.bell);
    so.prompt = readSessionOption(p.name, "PROMPT", so.prompt);
    so.doUpdate = readSessionOption(p.name, "DOUPDATE", so.doUpdate);
    so.sortLbx = readSessionOption(p.name, "SORTLBX", so.sortLbx);
    o.autoSave = readInt(kConfigSection, "AUTOSAVE", 0);
    o.longDir = readInt(kConfigSection, "LONGDIR", 0);
    o.dblClk = readInt(kConfigSection, "DBLCLK", 0);
    o.autoStart = readInt(kConfigSection, "AUTOSTART", 1);
    o.layout = readInt(kConfigSection, "LAYOUT", 0);
    o.bOnTop = readInt(kConfigSection, "BONTOP", 0);
    o.font = readInt(kConfigSection, "FONT", 1);
    o.scale = readInt(kConfigSection, "SCALE", 0);
    o.vrfyDel = readInt(kConfigSection, "VRFYDEL", 1);
    o.dosNames = readInt(kConfigSection, "DOSNAMES", 0);
    o.keepTime = readInt(kConfigSection, "KEEPTIME", 1);
    // Values outside the range are pulled to its edge: 0 connections becomes 1 and 50 becomes 10.
    o.queueConnections = std::clamp(readInt(kConfigSection, "QUEUECONN", 2), 1, 10);
    o.retries = std::clamp(readInt(kConfigSection, "RETRIES", 3), 0, 100);
    o.rbp = readInt(kConfigSection, "RBP", 4096);
    o.sbp = readInt(kConfigSection, "SBP", 512);

    // Must follow the MAILADDR read, because an anonymous profile without a password uses that
    // address and would otherwise ask the user for it.
    readProfile(p);
    return commandLine.substr(std::min(pos, commandLine.size()));
}

// With BELL at 1 in memory and 0 in the common section, the result is 0 unless the profile's
// section has its own BELL, which then wins.
int readSessionOption(const std::string& section, const char* key, int current) {
    const int def = readInt(kConfigSection, key, current);
    return readInt(section, key, def);
}

void writeSessionOption(const char* key, int value) {
    writeSessionOptionTo(g_profile.name, key, value);
}

// A number outside 1 to 3 gives None, the same as a profile without the key.
SessionProfile::Encryption encryptionFromNumber(int number) {
    using E = SessionProfile::Encryption;
    switch (number) {
    case 1:
        return E::RequireExplicit;
    case 2:
        return E::Implicit;
    case 3:
        return E::ExplicitIfAvailable;
    }
    return E::None;
}

// Needs p.name set and fills the profile from that section. It has effects beyond p: it updates
// the global session switches and, for an anonymous user, may open a dialog and write MAILADDR.
void readProfile(SessionProfile& p) {
    const std::string& s = p.name;
    const std::string host = readStr(s, "HOST", kFieldRead);
    // A profile without a HOST uses its own name as the host, so a name with no section in the
    // file can still be connected to.
    p.host = host.empty() ? cut(p.name, kProfileFieldWidth - 1) : host;

    p.userId = readStr(s, "UID", kFieldRead);
    p.password.clear();
    p.savePassword = false;
    const std::string stored = readStr(s, "PWD", kSealedRead);
    // The user ID has to be read before this point, since the password opens only together with
    // it. A stored password without a user ID is ignored.
    if (!p.userId.empty() && !stored.empty()) {
        p.password = cut(unscramblePassword(s, p.userId, stored), kProfileFieldWidth - 1);
        // A value that does not open counts as no saved password.
        p.savePassword = !p.password.empty();
    }

    if (platform::equalsNoCase(p.userId, "anonymous") && p.password.empty()) {
        askForMailAddress();
        // savePassword stays false here, so the mail address used as the password is not written
        // into the profile by a later save.
        p.password = cut(g_programOptions.mailAddr, kProfileFieldWidth - 1);
        if (!g_programOptions.mailAddr.empty()) {
            writeConfigString("MAILADDR", g_programOptions.mailAddr);
        }
    }

    p.remoteDir = readStr(s, "DIR", kDirRead);
    p.account = readStr(s, "ACT", kFieldRead);
    p.useFirewall = readSessionOption(s, "FIREWALL", 0) != 0;
    p.hostType = static_cast<std::uint16_t>(readInt(s, "TYPE", kHostTypeAuto));
    p.timeout = static_cast<std::int16_t>(readInt(s, "TIMEOUT", kDefaultTimeout));
    p.localDir = readStr(s, "LOCDIR", kDirRead);
    p.initCommand = readStr(s, "INITCMD", kFieldRead);
    p.protocol = platform::equalsNoCase(readStr(s, "PROTOCOL", kFieldRead), "SFTP")
                     ? SessionProfile::Protocol::Sftp
                     : SessionProfile::Protocol::Ftp;
    p.keyFile = readStr(s, "KEYFILE", kDirRead);
    p.useAgent = readInt(s, "AGENT", 1) != 0;
    p.useExtensions = readInt(s, "FEATURES", 0) != 0;
    // The protocol must be known first, as the default is 22 for SFTP and 21 for FTP. The mask
    // keeps the low 16 bits, so -1 reads as 65535.
    p.port = readInt(s, "PORT", defaultPortOf(p.protocol)) & 0xFFFF;
    // A profile the file does not hold yet is a new one: it starts in
    // automatic passive mode (EPSV, then PASV, then PORT) unless [_config_]
    // chose a mode for every profile. Saved profiles keep their keys.
    const bool newProfile = s.empty() || !settingsFile().hasSection(s);
    // A new profile with no common PASVMODE gets passive mode 1 and command 2, automatic. If the
    // common section has PASVMODE, even 0, both defaults drop to 0 and the common mode applies.
    const bool passiveDefault = newProfile && !settingsFile().hasKey(kConfigSection, "PASVMODE");
    p.passiveMode = readSessionOption(s, "PASVMODE", passiveDefault ? 1 : 0) != 0;
    {
        const int cmd = readInt(s, "PASVCMD", passiveDefault ? 2 : 0);
        p.passiveCommand = cmd == 1   ? SessionProfile::PassiveCommand::Epsv
                           : cmd == 2 ? SessionProfile::PassiveCommand::Automatic
                                      : SessionProfile::PassiveCommand::Pasv;
    }
    p.retries = static_cast<std::int16_t>(readInt(s, "RETRIES", 0));
    p.keepAlive = std::clamp(readInt(s, "KEEPALIVE", 0), 0, kMaxKeepAlive);
    p.encryption = encryptionFromNumber(readInt(s, "TLS", 0));
    p.clearData = platform::equalsNoCase(readStr(s, "TLSDATA", kFieldRead), "C");

    // A switch found in neither section keeps its present value, including one set by a profile
    // read earlier in the run.
    SessionOptions& so = g_sessionOptions;
    so.recu = readSessionOption(s, "RECU", so.recu);
    so.stou = readSessionOption(s, "STOU", so.stou);
    so.bell = readSessionOption(s, "BELL", so.bell);
    so.prompt = readSessionOption(s, "PROMPT", so.prompt);
    so.doUpdate = readSessionOption(s, "DOUPDATE", so.doUpdate);
    so.sortLbx = readSessionOption(s, "SORTLBX", so.sortLbx);
    // The letter is stored as its character code, 65 for 'A' and 73 for 'I'. Going through
    // unsigned char keeps the fallback from being negative.
    so.mode =
        static_cast<char>(readSessionOption(s, "MODE", static_cast<unsigned char>(so.mode)) & 0xFF);
    so.amode = readSessionOption(s, "AMODE", so.amode);
    so.vlink = readSessionOption(s, "VLINK", so.vlink);
}

void saveProfile(const SessionProfile& p) {
    const std::string& s = p.name;
    platform::ProfileFile& f = settingsFile();
    // One replacement of the file: a full disk cannot leave half a profile.
    f.beginBatch();
    // Clearing the section first is what lets the rest skip default values: a key not written
    // below is gone and reads back as its default. It also removes an old password when
    // savePassword is off.
    f.deleteSection(s);
    writeText(s, "HOST", p.host);
    writeText(s, "UID", p.userId);
    if (p.savePassword) {
        // When sealing fails the text is empty, which readProfile takes as no saved password.
        f.writeString(s, "PWD", scramblePassword(s, p.userId, p.password));
    }
    if (!p.account.empty()) {
        writeText(s, "ACT", p.account);
    }
    if (p.hostType != kHostTypeAuto) {
        writeUnsigned(s, "TYPE", p.hostType);
    }
    if (p.timeout != kDefaultTimeout) {
        writeUnsigned(s, "TIMEOUT", asStored(p.timeout));
    }
    if (!p.localDir.empty()) {
        writeText(s, "LOCDIR", p.localDir);
    }
    if (!p.remoteDir.empty()) {
        writeText(s, "DIR", p.remoteDir);
    }
    if (p.useFirewall) {
        f.writeString(s, "FIREWALL", "1");
    }
    if (p.firewallType != 0 && p.firewallType != 99) {
        writeUnsigned(s, "FIRETYPE", asStored(p.firewallType));
    }
    if (p.retries != 0) {
        writeUnsigned(s, "RETRIES", asStored(p.retries));
    }
    if (p.port != kDefaultPort) {
        writeUnsigned(s, "PORT", asStored(p.port));
    }
    if (!p.initCommand.empty()) {
        writeText(s, "INITCMD", p.initCommand);
    }
    writeSessionOptionTo(s, "PASVMODE", p.passiveMode ? 1 : 0);
    // New key, written only when set: a profile without it reads as PASV.
    if (p.passiveCommand != SessionProfile::PassiveCommand::Pasv) {
        writeUnsigned(s, "PASVCMD", static_cast<unsigned>(p.passiveCommand));
    }
    if (p.encryption != SessionProfile::Encryption::None) {
        writeUnsigned(s, "TLS", static_cast<unsigned>(p.encryption));
    }
    if (p.clearData) {
        f.writeString(s, "TLSDATA", "C");
    }
    if (p.useExtensions) {
        f.writeString(s, "FEATURES", "1");
    }
    // New key, written only when set: a profile without it sends no NOOP.
    if (p.keepAlive > 0) {
        writeUnsigned(s, "KEEPALIVE", static_cast<unsigned>(p.keepAlive));
    }
    // New keys, written only for SFTP: an FTP profile reads as before.
    if (p.protocol == SessionProfile::Protocol::Sftp) {
        f.writeString(s, "PROTOCOL", "SFTP");
        if (!p.keyFile.empty()) {
            writeText(s, "KEYFILE", p.keyFile);
        }
        // The agent is on by default, so only switching it off needs a key.
        if (!p.useAgent) {
            f.writeString(s, "AGENT", "0");
        }
    }
    f.commitBatch();
}

void deleteProfile(const std::string& name) {
    settingsFile().deleteSection(name);
}

// Scans the file itself for lines that start with '[' and returns the names in file order, repeats
// included. A file that cannot be opened gives an empty list.
std::vector<std::string> listProfiles() {
    std::vector<std::string> names;
    std::ifstream in(settingsPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 149) {
            line.resize(149);
        }
        if (line.empty() || line[0] != '[') {
            continue;
        }
        std::string name = line.substr(1);
        const std::size_t close = name.find(']');
        // Text after the bracket is dropped, so "[work] x" gives "work". Without a closing bracket
        // the rest of the line is the name, less any carriage return left by getline.
        if (close != std::string::npos) {
            name.resize(close);
        } else {
            while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) {
                name.pop_back();
            }
        }
        if (!platform::equalsNoCase(name, kConfigSection)) {
            names.push_back(name);
        }
    }
    return names;
}

void saveLastSession() {
    // This is the name readStartupSettings falls back on when the command line gives none.
    writeText(kConfigSection, "SESSION", g_profile.name);
}

void writeProfileInt(const std::string& section, const char* key, unsigned value) {
    writeUnsigned(section, key, value);
}

void writeConfigString(const char* key, const std::string& value) {
    writeText(kConfigSection, key, value);
}

std::string readConfigString(const char* key, const char* def, std::size_t size) {
    // A null default is replaced because a string_view must not be built from a null pointer.
    return readStr(kConfigSection, key, size, def ? def : "");
}

int readConfigInt(const char* key, int def) {
    return readInt(kConfigSection, key, def);
}

void readFirewallSettings() {
    FirewallSettings& fw = g_firewall;
    fw.host = readStr(kFirewallSection, "HOST", kFieldRead);
    // A missing UID keeps the one in memory. The read asks for one more than kFieldRead because a
    // read keeps one character less, which leaves room for all 79.
    fw.userId = cut(readStr(kFirewallSection, "UID", kFieldRead + 1, fw.userId), kFieldRead);
    const std::string stored = readStr(kFirewallSection, "PWD", kSealedRead);
    // A missing password, or one that does not open, leaves the password in memory untouched, so
    // one set earlier in the run survives a reread. Host, port and type have no such fallback.
    if (!stored.empty()) {
        const std::string pwd = unscramblePassword(kFirewallSection, fw.userId, stored);
        if (!pwd.empty()) {
            fw.password = cut(pwd, kFieldRead);
        }
    }
    fw.port = readInt(kFirewallSection, "PORT", kDefaultPort);
    fw.type = readInt(kFirewallSection, "FIRETYPE", 1);
}

void writeFirewallSettings(const FirewallSettings& fw, bool savePassword) {
    platform::ProfileFile& f = settingsFile();
    // Batched so that the user ID and the password sealed against it reach the file together; a
    // new ID beside an old password would not open.
    f.beginBatch();
    writeText(kFirewallSection, "HOST", fw.host);
    writeText(kFirewallSection, "UID", fw.userId);
    if (savePassword) {
        f.writeString(kFirewallSection, "PWD",
                      scramblePassword(kFirewallSection, fw.userId, fw.password));
    } else {
        // The section is not cleared first as in saveProfile, so an old password has to be removed
        // by name.
        f.deleteKey(kFirewallSection, "PWD");
    }
    writeUnsigned(kFirewallSection, "FIRETYPE", asStored(fw.type));
    writeUnsigned(kFirewallSection, "PORT", asStored(fw.port));
    f.commitBatch();
}

// True only when the stored password really opens, tried with the user ID in the file and not the
// one in memory.
bool firewallPasswordStored() {
    const std::string stored = readStr(kFirewallSection, "PWD", kSealedRead);
    if (stored.empty()) {
        return false;
    }
    const std::string uid = readStr(kFirewallSection, "UID", kFieldRead);
    return !unscramblePassword(kFirewallSection, uid, stored).empty();
}

int readOrvenFirewallFlag() {
    return readInt(kOrvenSection, "FIREWALL", 0);
}

std::string scramblePassword(const std::string& section, const std::string& userId,
                             const std::string& password) {
    // Only this exact lower-case spelling is stored as it is; "Anonymous" is sealed.
    // unscramblePassword must make the same test, or values written by one could not be read by
    // the other.
    if (userId == "anonymous") {
        return password;
    }
    return sealPassword(passwordContext(section, userId), password);
}

std::string unscramblePassword(const std::string& section, const std::string& userId,
                               const std::string& stored) {
    if (userId == "anonymous") {
        return stored;
    }
    std::string password;
    // A changed section or user ID, damaged text or a different key all end here. Callers see an
    // empty string, the same as for an empty password, and treat it as none stored.
    if (!openPassword(passwordContext(section, userId), stored, password)) {
        return {};
    }
    return password;
}

} // namespace orven
