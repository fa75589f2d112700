#pragma once

// The current session profile and the option values read from ORVEN.INI.
// Text fields hold at most width - 1 characters (the widths below), which
// readProfile and the dialogs enforce.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orven {

// The password of an anonymous logon when no MAILADDR is saved: servers that
// look at it want an address form.
inline constexpr char kDefaultAnonymousPassword[] = "anonymous@";

inline constexpr std::size_t kProfileFieldWidth = 80; // name, host, userId, ...
inline constexpr std::size_t kProfileDirWidth = 144;  // remoteDir, localDir
inline constexpr unsigned kHostTypeAuto = 6000;       // "Automatic detect"
inline constexpr int kDefaultTimeout = 65;
inline constexpr int kDefaultPort = 21;

struct SessionProfile {
    std::string name;
    std::string host;
    std::string userId;   // "anonymous" in any case means an anonymous logon
    std::string password; // clear text in memory only
    std::string account;
    std::string remoteDir;
    std::string localDir; // "origdir" means the start-up directory
    std::string initCommand;
    std::int16_t timeout = kDefaultTimeout;
    std::uint16_t hostType = kHostTypeAuto;
    int port = kDefaultPort; // 1..65535 (more than a signed 16-bit field holds)
    std::int16_t firewallType = 0;
    std::int16_t retries = 0;
    bool savePassword = false;
    bool passiveMode = false;
    bool useFirewall = false;
    // How a passive data connection is asked for on IPv4 (PASVCMD); on IPv6
    // it is always EPSV. EPSV and automatic also read FEAT after the logon.
    enum class PassiveCommand { Pasv = 0, Epsv = 1, Automatic = 2 };
    PassiveCommand passiveCommand = PassiveCommand::Pasv;
    // TLS on the connection (TLS): none, AUTH TLS after the greeting (the
    // session ends when the server refuses it), TLS from the first byte, or
    // AUTH TLS when the server takes it and plain FTP when not. A profile
    // without the key is plain FTP; the dialog's new profiles ask for TLS
    // when available (kNewProfileEncryption).
    enum class Encryption { None = 0, RequireExplicit = 1, Implicit = 2, ExplicitIfAvailable = 3 };
    Encryption encryption = Encryption::None;
    // Data connections in the clear (PROT C) on a secured session (TLSDATA=C).
    bool clearData = false;
    // FTP (no PROTOCOL key) or SFTP over SSH (PROTOCOL=SFTP). An SFTP
    // profile logs in with the SSH agent (unless AGENT=0), the key file of
    // KEYFILE or the usual ones in ~/.ssh, then the password; host types,
    // firewall, passive and TLS settings do not apply to it.
    enum class Protocol { Ftp = 0, Sftp = 1 };
    Protocol protocol = Protocol::Ftp;
    std::string keyFile;
    bool useAgent = true;
    // With a hand-set host type the exchange is the plain one (no FEAT,
    // SIZE, MDTM or MFMT around a transfer) unless this asks for the
    // server's extensions (FEATURES=1); a type left to detection uses them
    // where the server offers them.
    bool useExtensions = false;
    // Seconds between the NOOPs that keep an idle browsing connection open
    // (KEEPALIVE); 0 sends none. Profiles made with the dialog's New start
    // at kNewProfileKeepAlive, those without the key send none.
    int keepAlive = 0;
};

inline constexpr int kSftpPort = 22;
// The port a profile of the protocol uses unless it names one.
inline constexpr int defaultPortOf(SessionProfile::Protocol protocol) {
    return protocol == SessionProfile::Protocol::Sftp ? kSftpPort : kDefaultPort;
}

inline constexpr SessionProfile::Encryption kNewProfileEncryption =
    SessionProfile::Encryption::ExplicitIfAvailable;
inline constexpr int kImplicitTlsPort = 990;
inline constexpr int kNewProfileKeepAlive = 60;
inline constexpr int kMaxKeepAlive = 3600;

// Per-session switches kept as program state; a profile may override them.
struct SessionOptions {
    int recu = 0;     // RECU
    int stou = 0;     // STOU
    int bell = 1;     // BELL
    int prompt = 0;   // PROMPT
    int doUpdate = 1; // DOUPDATE
    int sortLbx = 0;  // SORTLBX
    char mode = 'I';  // MODE: 'A', 'I' or 'L'
    int amode = 0;    // AMODE
    int vlink = 1;    // VLINK
    int hash = 1;     // HASH ([_config_] only)
};

// Program-wide options, kept only in [_config_].
struct ProgramOptions {
    std::string session;             // SESSION
    std::string mailAddr;            // MAILADDR (kDefaultAnonymousPassword when none)
    std::string viewer = "xdg-open"; // the desktop's opener
    int verbose = 0;
    int autoSave = 0;
    int longDir = 0;
    int dblClk = 0;
    int autoStart = 1;
    int layout = 0;
    int bOnTop = 0;
    int font = 1;
    int scale = 0;
    int vrfyDel = 1;
    int rbp = 4096;
    int sbp = 512;
    // DOSNAMES: downloads get DOS 8.3 local names instead of the remote
    // name itself.
    int dosNames = 0;
    // KEEPTIME: a download takes the server's modification time (MDTM), an
    // upload gives the server the local one (MFMT), where the server offers it.
    int keepTime = 1;
    // QUEUECONN: connections the transfer queue runs on (1 to 10).
    int queueConnections = 2;
    // RETRIES: tries after the first for a queued file that failed for a
    // reason a try may mend (a broken connection, a 4yz refusal).
    int retries = 3;
};

// The firewall of [FIREWALL], kept in memory for the rest of the run.
struct FirewallSettings {
    std::string host;
    std::string userId;   // at most 79 characters
    std::string password; // at most 79 characters, clear text in memory
    int port = kDefaultPort;
    int type = 1;
};

SessionProfile& currentProfile();
SessionOptions& sessionOptions();
ProgramOptions& programOptions();
FirewallSettings& firewallSettings();

// The directory that was current when the program started ("origdir").
std::string& startupDir();

} // namespace orven
