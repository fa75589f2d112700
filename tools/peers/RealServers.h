#pragma once

// Real servers for integration tests, started on 127.0.0.1 with their own
// temporary configuration and stopped when the object goes away.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace peers {

// vsftpd in standalone mode: anonymous login with a download root that holds
// pub/, a writable upload/ directory, a local test user, a passive port range.
class VsftpdServer {
public:
    // ipv6: listening on ::1 only (listen_ipv6=YES).
    explicit VsftpdServer(bool ipv6 = false);
    ~VsftpdServer();

    // True when the server runs and accepts connections; otherwise
    // skipReason() tells why (binary missing, failed to start).
    bool start();
    static bool available();
    const std::string& skipReason() const { return skip_; }

    std::uint16_t port() const { return port_; }
    const std::string& anonRoot() const { return anonRoot_; }   // anonymous "/"
    const std::string& uploadDir() const { return uploadDir_; } // writable, "/upload"
    const std::string& userName() const { return user_; }       // local user, "" when none
    const std::string& userPassword() const { return password_; }
    const std::string& userHome() const { return userHome_; }
    // The listening server; each session runs in processes below it.
    pid_t pid() const { return pid_; }

private:
    std::string dir_, anonRoot_, uploadDir_, user_, password_, userHome_, skip_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ipv6_ = false;

public:
    // Extra configuration lines written before the server starts.
    std::string extraConfig;

    // TLS before start(): a self-signed certificate made for the server with
    // the subject alternative names given ("IP:127.0.0.1,DNS:localhost"),
    // logons and data connections forced to TLS, the TLS session's reuse
    // required on data connections; implicit: TLS from the first byte.
    void enableTls(bool implicit = false, std::string subjectAltNames = "IP:127.0.0.1");
    // The certificate (PEM) clients are to trust; "" before start().
    const std::string& certificateFile() const { return certFile_; }

private:
    bool tls_ = false, implicitTls_ = false;
    std::string san_, certFile_;

public:
    std::string logFile() const { return dir_ + "/vsftpd.log"; }
};

// GNU inetutils telnetd behind socat: every connection runs /bin/sh, or the
// program given (with the terminal type the client reported in TERM).
class TelnetdServer {
public:
    explicit TelnetdServer(std::string program = "/bin/sh");
    ~TelnetdServer();
    bool start();
    static bool available();
    const std::string& skipReason() const { return skip_; }
    std::uint16_t port() const { return port_; }

private:
    std::string program_, skip_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A serial line with a shell on its other end: socat makes a pseudo-terminal
// pair, device() is the end a terminal opens, and program (an interactive
// shell by default) runs on the other. kill() ends it, as an unplugged
// device does.
class SerialShell {
public:
    explicit SerialShell(std::string program = "/bin/sh -i");
    ~SerialShell();
    SerialShell(const SerialShell&) = delete;
    SerialShell& operator=(const SerialShell&) = delete;
    bool start();
    void kill();
    static bool available();
    const std::string& device() const { return device_; }
    const std::string& skipReason() const { return skip_; }

private:
    std::string program_, dir_, device_, skip_;
    pid_t pid_ = -1;
};

// OpenSSH's sshd on 127.0.0.1 with its own configuration and host key. It
// lets the user running the test log in with a key made for the test
// (clientHome() is a home directory holding it in .ssh/id_ed25519, to use as
// HOME for the client); as root it runs as root and also lets passwordUser()
// log in with passwordOf() when that user could be made.
class SshdServer {
public:
    SshdServer();
    ~SshdServer();
    bool start();
    void stop();
    static bool available();
    const std::string& skipReason() const { return skip_; }
    std::uint16_t port() const { return port_; }
    const std::string& clientHome() const { return clientHome_; }
    const std::string& dir() const { return dir_; }
    // The host key's line for a known-hosts file ("[127.0.0.1]:port ssh-ed25519 AAAA...").
    std::string knownHostsLine() const;
    // The public line of another host key, for a known-hosts file that
    // names this server with a key it does not have.
    std::string otherKeyLine() const;
    const std::string& passwordUser() const { return pwUser_; }
    const std::string& passwordOf() const { return pwPassword_; }

    // Extra sshd_config lines, ahead of the defaults they replace (a
    // "Subsystem sftp" line of its own stands for internal-sftp).
    std::string extraConfig;
    std::string logFile() const { return dir_ + "/sshd.log"; }

    // The processes serving connections now (the children of this server,
    // and theirs): a test stops them to play a server that stalls
    // (SIGSTOP) or one that goes away in the middle of a transfer (SIGKILL).
    std::vector<pid_t> sessionProcesses() const;
    void signalSessions(int signal) const;

private:
    std::string dir_, clientHome_, skip_, hostPublic_, otherPublic_, pwUser_, pwPassword_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// pyftpdlib's FTP server (a small script beside this file) on 127.0.0.1: a
// user with a password and a writable home folder; FEAT offers MLST/MLSD,
// UTF8, MDTM, MFMT, SIZE and REST STREAM. kill() ends it at once, in the
// middle of a transfer if one runs; start() again serves the same home on
// the same port where it is still free.
class PyftpdlibServer {
public:
    PyftpdlibServer();
    ~PyftpdlibServer();
    PyftpdlibServer(const PyftpdlibServer&) = delete;
    PyftpdlibServer& operator=(const PyftpdlibServer&) = delete;

    bool start();
    void kill();
    static bool available();
    const std::string& skipReason() const { return skip_; }

    std::uint16_t port() const { return port_; }
    const std::string& home() const { return home_; }
    const std::string& userName() const { return user_; }
    const std::string& userPassword() const { return password_; }

    // Before start(): commands the server is not to know ("REST", "MFMT",
    // "MLSD", ...; refused with 500 and left out of FEAT); a download that
    // stops sending after this many bytes and waits, connection open, until
    // the server is killed (0: never); anonymous logins (read-only, home as
    // root) besides the user.
    std::vector<std::string> disabledCommands;
    std::uint64_t stallAfterBytes = 0;
    bool anonymous = false;

    // Waits until a download has stopped at stallAfterBytes (all of them
    // handed to the system to send).
    bool waitForStall(int timeoutMs) const;

    // Every command received since the first start(), one per line, the
    // password hidden.
    std::vector<std::string> commands() const;
    std::string logFile() const { return dir_ + "/pyftpdlib.log"; }

private:
    std::string dir_, home_, user_ = "tester", password_, skip_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 where every connect is refused for as long as the
// object lives: bound but not listening, so no other program can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A self-signed certificate and its key (PEM, RSA 2048) for the subject
// alternative names given, made with openssl req -x509. false when the tool
// failed.
bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                               const std::string& commonName, const std::string& subjectAltNames);

// A free TCP port on 127.0.0.1 (or ::1) (bound and released; good enough for tests).
std::uint16_t freeLoopbackPort(bool ipv6 = false);

// Waits until something accepts connections on 127.0.0.1:port (or ::1).
bool waitForListener(std::uint16_t port, int timeoutMs, bool ipv6 = false);

// Whether this machine has the IPv6 loopback address.
bool ipv6LoopbackAvailable();

// Connections to 127.0.0.1:port still open on this machine's client side
// (ESTABLISHED, or CLOSE_WAIT once the server has closed its end).
int openConnectionsTo(std::uint16_t port);

} // namespace peers
