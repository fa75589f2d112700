/*
 * Starts real servers as child processes so that tests can talk to them over loopback or a
 * pseudo-terminal. A start() first looks for the installed programs, then prepares what its server
 * needs (scratch directory, keys, configuration) and hands the command line to spawn(). The
 * network servers count as started only once a connection to their port succeeds, while the serial
 * line counts as started once its device link exists. A start() that fails returns false with the
 * reason in skip_. The destructors end the process before they remove its directory, and stop()
 * resets the pid so that ending a server twice does no harm.
 */
#include "RealServers.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace peers {

namespace fs = std::filesystem;

namespace {

constexpr char kVsftpd[] = "/usr/sbin/vsftpd";
constexpr char kTelnetd[] = "/usr/sbin/telnetd";
constexpr char kSocat[] = "/usr/bin/socat";
constexpr char kTestUser[] = "orventest";

// mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
// copy of the pattern. An empty result means that no directory was made.
std::string makeTempDir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// The server in a process group of its own, its output in logFile (emptied
// first, or appended to), its input /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile,
            bool appendLog = false, int deathSignal = SIGTERM) {
    // Taken before the fork, so that the child has a number to compare with its own view of its
    // parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The new group has the child's pid as its number. That is what lets stop() reach the server
    // and the helpers it forked with one kill(-pid).
    if (pid == 0) {
        ::setpgid(0, 0);
        // A test that crashes or is killed by its time-out runs no destructor:
        // the server must not outlive it.
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        // The death signal covers only a parent that ends after prctl. If the parent was gone
        // before that, getppid() already names another process and no signal would come, so the
        // child ends here by itself.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // An empty logFile sends the output to /dev/null, as the telnet server does. Mode 0600
        // applies only when the file is created here.
        const int fd = ::open(logFile.empty() ? "/dev/null" : logFile.c_str(),
                              O_WRONLY | O_CREAT | (appendLog ? O_APPEND : O_TRUNC), 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        const int nul = ::open("/dev/null", O_RDONLY);
        if (nul >= 0) {
            ::dup2(nul, 0);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the list by this null pointer. It returns only when it fails, and
        // the exit with 127 then shows up in childListening() as a child that has ended.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Only the parent gets here. A failed fork comes back as -1, which stop() treats as nothing to
    // stop.
    return pid;
}

// Asks with SIGTERM first and uses SIGKILL only on a process that stays. Both the group and the
// pid are signalled, because the group does not exist until the child has run its setpgid. The pid
// must be an unreaped child of this process or not positive.
void stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    // 100 looks 20 ms apart give the server about two seconds to end by itself.
    for (int i = 0; i < 100; ++i) {
        // A successful waitpid also reaps the child, so the number may be given to another process
        // from here on and must be forgotten at once.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Runs a helper program to its end and returns true only for exit status 0. A death by signal
// gives false, and so does a program that cannot be executed, through status 127. Unlike spawn(),
// it uses execvp, so a bare name such as "openssl" is looked up in PATH.
bool runQuiet(const std::vector<std::string>& argv, const std::string& input = {}) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    // The child has to close its own copy of the pipe's write end. While that stayed open, a
    // helper reading its input to the end would wait for ever.
    if (pid == 0) {
        ::dup2(pipefd[0], 0);
        ::close(pipefd[1]);
        const int nul = ::open("/dev/null", O_WRONLY);
        ::dup2(nul, 1);
        ::dup2(nul, 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[0]);
    // The input goes into the pipe before the wait, and closing the write end afterwards gives the
    // helper its end of file. With no input the helper sees the end of file at once.
    if (!input.empty()) {
        (void)!::write(pipefd[1], input.data(), input.size());
    }
    ::close(pipefd[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives 16 characters, letters and digits only, so the password cannot contain the colon or line
// end that would break the "name:password" line given to chpasswd.
std::string randomPassword() {
    std::random_device rd;
    std::mt19937 gen(rd());
    const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string p;
    for (int i = 0; i < 16; ++i) {
        // sizeof counts the closing null of the literal, so one is taken off to keep it out of the
        // password.
        p += alphabet[gen() % (sizeof alphabet - 1)];
    }
    return p;
}

} // namespace

namespace {

// Fills ss with the loopback address of the chosen family and returns the length that bind and
// connect need for that family. Port 0 leaves the choice of a port to the system when the address
// is bound.
socklen_t loopback(sockaddr_storage& ss, std::uint16_t port, bool ipv6) {
    ss = sockaddr_storage{};
    if (ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        a6->sin6_addr = in6addr_loopback;
        return sizeof *a6;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof *a;
}

// The family stored in ss decides which of the two layouts is read, so ss must have been filled by
// loopback() or by the system.
std::uint16_t portOf(const sockaddr_storage& ss) {
    return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
}

} // namespace

// Binds to port 0, reads back which port the system picked and releases it again. The port was
// free at that moment but is not reserved, which is why the callers try up to three times with a
// fresh one.
std::uint16_t freeLoopbackPort(bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss;
    socklen_t len = loopback(ss, 0, ipv6);
    ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
    // getsockname takes the room available in len and puts the used length back, so len is set to
    // the whole storage first.
    len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    ::close(fd);
    return portOf(ss);
}

constexpr int kPassivePorts = 2000;

// The first of kPassivePorts passive ports, chosen at random between 20000
// and the start of the outgoing range (32768 by default), so that servers
// started side by side seldom share ports.
std::uint16_t passivePortBase() {
    // This default stays in place when the file cannot be opened. The file's first number is the
    // low end of the outgoing range, and only that one is read.
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    // Without room for the passive ports above 20000, span would be zero or negative and the
    // modulo below meaningless. A low end of 22000, for example, gives 22000 - 2000 = 20000 and so
    // falls back to the default.
    if (low - kPassivePorts <= 20000) {
        low = 32768;
    }
    std::random_device random;
    // With low at 32768 the span is 32768 - 2000 - 20000 = 10768. The base then lies between 20000
    // and 30767, and the last passive port is at most 30767 + 1999 = 32766, still below the
    // outgoing range.
    const int span = low - kPassivePorts - 20000;
    return static_cast<std::uint16_t>(20000 +
                                      static_cast<int>(random() % static_cast<unsigned>(span)));
}

// Counts the connections whose remote end is the given port. A loopback connection has a row for
// each of its two ends, and only the client's row has the server's port as the remote one, so it
// counts once. The table read here lists IPv4 sockets only.
int openConnectionsTo(std::uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[16];
    // The table writes ports as four upper-case hex digits, so port 2121 is looked for as ":0849".
    std::snprintf(want, sizeof want, ":%04X", port);
    int n = 0;
    while (std::getline(in, line)) {
        // "  sl local_address rem_address st ..."
        char remote[64] = {}, state[8] = {};
        // The heading line also yields two words here, but "rem_address" does not end in a colon
        // and the port, so the comparison below drops it.
        if (std::sscanf(line.c_str(), "%*s %*s %63s %7s", remote, state) != 2) {
            continue;
        }
        const std::string r(remote), st(state);
        // In Linux's numbering 01 is an established connection and 08 is close-wait, where the
        // server has closed its side and the client has not yet. Connections in time-wait are left
        // out, as both sides are done with them.
        if (r.size() > 5 && r.compare(r.size() - 5, 5, want) == 0 && (st == "01" || st == "08")) {
            ++n;
        }
    }
    return n;
}

bool ipv6LoopbackAvailable() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_storage ss;
    const socklen_t len = loopback(ss, 0, true);
    // Creating an IPv6 socket can succeed on a machine whose loopback has no IPv6 address. Binding
    // to ::1 shows whether the address is there.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
    ::close(fd);
    return ok;
}

// Binds a port but never calls listen on it, so connections to it are refused. As long as the
// object holds the socket, no other program can take the port and start answering there.
RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Tries real connections until one succeeds, and closes it at once without sending anything. The
// server therefore sees at least one short, empty connection before the test's own.
bool waitForListener(std::uint16_t port, int timeoutMs, bool ipv6) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // Each try gets a new socket, because the state of a socket after a failed connect is not
        // one to rely on for another try.
        const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage ss;
        const socklen_t len = loopback(ss, port, ipv6);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
        ::close(fd);
        if (ok) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until the child accepts connections on port. A child that ends first
// (its port was taken between choosing and binding it) is reaped and pid is
// set to -1, so nobody signals a number the system may give to another.
bool childListening(pid_t& pid, std::uint16_t port, int timeoutMs, bool ipv6 = false) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        // The wait is cut into slices of 50 ms so that a child that has ended is noticed soon, and
        // not only after the whole time-out.
        if (waitForListener(port, 50, ipv6)) {
            // Something answered, but it may be the other program that took the port while this
            // child failed to bind it. The second look keeps such a stranger from passing for our
            // server.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            return true;
        }
    }
    // After a time-out pid is still set and the child may still be running, so the caller has to
    // stop it.
    return false;
}

bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                               const std::string& commonName, const std::string& subjectAltNames) {
    return runQuiet({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                     "-subj", "/CN=" + commonName, "-addext", "subjectAltName=" + subjectAltNames,
                     "-keyout", keyFile, "-out", certFile});
}

// The local test user (as root only): made once per machine, with a random
// password kept in a root-only file, so servers started in parallel by
// different tests agree on it. password is empty when it could not be made.
static void sharedTestUser(std::string& password) {
    // The lock spans the whole sequence of reading the password, making the user and storing the
    // password, so two test processes cannot both find the user missing. It belongs to the process
    // and does not keep threads of one process apart. If the file cannot be opened, the work goes
    // on without a lock.
    const int lock = ::open("/var/tmp/orventest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) {
        ::lockf(lock, F_LOCK, 0);
    }
    const std::string passFile = "/var/tmp/orventest.pass";
    {
        std::ifstream in(passFile);
        std::getline(in, password);
    }
    // This home lies outside the servers' scratch directories, so it is still there after the
    // server that made the user has removed its own.
    const std::string stableHome = "/var/tmp/orventest-home";
    fs::create_directories(stableHome);
    if (!::getpwnam(kTestUser)) {
        runQuiet({"useradd", "-M", "-s", "/bin/sh", "-d", stableHome, kTestUser});
        // A password read from the file belonged to an earlier account of this name. Clearing it
        // forces a new one to be set below.
        password.clear();
    } else if (std::string(::getpwnam(kTestUser)->pw_dir) != stableHome) {
        runQuiet({"usermod", "-d", stableHome, kTestUser});
    }
    if (::getpwnam(kTestUser) && password.empty()) {
        password = randomPassword();
        // The file is written only after chpasswd has succeeded, so it does not record a password
        // the account never got.
        if (runQuiet({"chpasswd"}, std::string(kTestUser) + ":" + password + "\n")) {
            std::ofstream out(passFile);
            out << password << "\n";
            out.close();
            ::chmod(passFile.c_str(), 0600);
        } else {
            // An empty password tells the callers to offer no local user.
            password.clear();
        }
    }
    if (lock >= 0) {
        ::lockf(lock, F_ULOCK, 0);
        ::close(lock);
    }
}

// --- vsftpd ---------------------------------------------------------------

void VsftpdServer::enableTls(bool implicit, std::string subjectAltNames) {
    // start() reads these settings when it writes the configuration, so they have to be set before
    // it runs.
    tls_ = true;
    implicitTls_ = implicit;
    san_ = std::move(subjectAltNames);
}

VsftpdServer::VsftpdServer(bool ipv6) : ipv6_(ipv6) {}

VsftpdServer::~VsftpdServer() {
    // The server is ended first, as it could otherwise still write into the directory being
    // removed. The error_code form of remove_all reports a failure without throwing out of the
    // destructor.
    stop(pid_);
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool VsftpdServer::available() {
    return ::access(kVsftpd, X_OK) == 0;
}

bool VsftpdServer::start() {
    if (!available()) {
        skip_ = "vsftpd is not installed (run ./dev setup)";
        return false;
    }
    dir_ = makeTempDir("vsftpd-test-");
    if (dir_.empty()) {
        skip_ = "cannot create a temporary directory";
        return false;
    }
    ::chmod(dir_.c_str(), 0755);
    const bool root = ::geteuid() == 0;
    const passwd* ftp = ::getpwnam("ftp");
    anonRoot_ = dir_ + "/anon";
    uploadDir_ = anonRoot_ + "/upload";
    fs::create_directories(anonRoot_ + "/pub");
    fs::create_directories(uploadDir_);
    fs::create_directories(dir_ + "/empty");
    // The anonymous root must not be writable by the anonymous user; the
    // upload directory must be.
    ::chmod(anonRoot_.c_str(), 0755);
    ::chmod((anonRoot_ + "/pub").c_str(), 0755);
    ::chmod(uploadDir_.c_str(), 0777);
    // getpwnam returns storage that a later call may overwrite, so ftp has to be used before
    // sharedTestUser() looks up its own user.
    if (root && ftp) {
        (void)!::chown(uploadDir_.c_str(), ftp->pw_uid, ftp->pw_gid);
    }

    // A local user exists only when we can make one (as root); each server
    // gives it its own home through local_root.
    if (root) {
        userHome_ = dir_ + "/home";
        fs::create_directories(userHome_);
        sharedTestUser(password_);
        // user_ stays empty unless the account exists and its password is known. The configuration
        // below then switches local logins off.
        if (const passwd* pw = ::getpwnam(kTestUser); pw && !password_.empty()) {
            (void)!::chown(userHome_.c_str(), pw->pw_uid, pw->pw_gid);
            user_ = kTestUser;
        }
    }

    std::string tlsConfig;
    if (tls_) {
        certFile_ = dir_ + "/server.pem";
        const std::string key = dir_ + "/server.key";
        if (!makeSelfSignedCertificate(certFile_, key, "orven test server", san_)) {
            skip_ = "openssl could not make a test certificate";
            certFile_.clear();
            return false;
        }
        // The force lines make vsftpd refuse logins and data in plain text, for anonymous and
        // local users alike. require_ssl_reuse also demands that a data connection resume the TLS
        // session of its control connection.
        tlsConfig = "ssl_enable=YES\n"
                    "rsa_cert_file=" +
                    certFile_ +
                    "\n"
                    "rsa_private_key_file=" +
                    key +
                    "\n"
                    "allow_anon_ssl=YES\n"
                    "force_anon_logins_ssl=YES\n"
                    "force_anon_data_ssl=YES\n"
                    "force_local_logins_ssl=YES\n"
                    "force_local_data_ssl=YES\n"
                    "require_ssl_reuse=YES\n"
                    "ssl_ciphers=HIGH\n";
        // With implicit TLS the handshake comes before the greeting. The start check still works,
        // since it only needs the TCP connection to succeed.
        if (implicitTls_) {
            tlsConfig += "implicit_ssl=YES\n";
        }
    }

    // A port is chosen, released and bound again by the server, so another
    // program may take it in between: then the server ends and we try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort(ipv6_);
        // Passive ports below the system's range for outgoing connections:
        // there the data connections' own client ports (thousands in a tree
        // transfer) never take the port the server is about to listen on,
        // and a wide range leaves its few random tries room.
        const std::uint16_t pasvMin = passivePortBase();
        // Opening the file empties it, so each attempt writes a whole configuration with its own
        // ports.
        std::ofstream conf(dir_ + "/vsftpd.conf");
        if (ipv6_) {
            conf << "listen=NO\n"
                 << "listen_ipv6=YES\n"
                 << "listen_address6=::1\n";
        } else {
            conf << "listen=YES\n"
                 << "listen_address=127.0.0.1\n"
                 << "pasv_address=127.0.0.1\n";
        }
        // background=NO keeps the server in the process that spawn() forked, so pid_ stays the
        // right one to wait for and signal. The passive range runs from pasvMin to pasvMin + 1999.
        // The xferlog_enable line is left out when extraConfig brings its own.
        conf << "listen_port=" << port_ << "\n"
             << "background=NO\n"
             << "anonymous_enable=YES\n"
             << "anon_root=" << anonRoot_ << "\n"
             << "write_enable=YES\n"
             << "anon_upload_enable=YES\n"
             << "anon_mkdir_write_enable=YES\n"
             << "anon_other_write_enable=YES\n"
             << "anon_umask=022\n"
             << "local_enable=" << (user_.empty() ? "NO" : "YES") << "\n"
             << "local_umask=022\n"
             << "local_root=" << userHome_ << "\n"
             << "dirmessage_enable=NO\n"
             << "pasv_enable=YES\n"
             << "pasv_min_port=" << pasvMin << "\n"
             << "pasv_max_port=" << (pasvMin + kPassivePorts - 1) << "\n"
             << "port_enable=YES\n"
             << "connect_from_port_20=NO\n"
             << "seccomp_sandbox=NO\n"
             << "isolate=NO\n"
             << "isolate_network=NO\n"
             << "secure_chroot_dir=" << dir_ << "/empty\n"
             << (extraConfig.find("xferlog_enable") == std::string::npos ? "xferlog_enable=NO\n"
                                                                         : "")
             << "vsftpd_log_file=" << dir_ << "/vsftpd.log\n"
             << "max_per_ip=0\n"
             << "max_clients=0\n"
             << "delay_failed_login=0\n"
             << "pam_service_name=vsftpd\n"
             << tlsConfig << extraConfig;
        // vsftpd refuses to run for an ordinary user unless this option is set.
        if (!root) {
            conf << "run_as_launching_user=YES\n";
        }
        // The file must be closed, and so flushed, before the server reads it.
        conf.close();
        pid_ = spawn({kVsftpd, dir_ + "/vsftpd.conf"}, dir_ + "/stderr.log");
        if (childListening(pid_, port_, 10000, ipv6_)) {
            return true;
        }
        // The log is read before the next attempt, because spawn() empties it again.
        std::ifstream err(dir_ + "/stderr.log");
        std::string why((std::istreambuf_iterator<char>(err)), {});
        skip_ = "vsftpd did not start: " + why;
        // This ends a server that ran but did not answer in time. For one that ended by itself,
        // childListening() has already set pid_ to -1 and nothing happens.
        stop(pid_);
    }
    return false;
}

// --- telnetd behind socat ---------------------------------------------------

TelnetdServer::TelnetdServer(std::string program) : program_(std::move(program)) {}

TelnetdServer::~TelnetdServer() {
    stop(pid_);
}

bool TelnetdServer::available() {
    return ::access(kTelnetd, X_OK) == 0 && ::access(kSocat, X_OK) == 0;
}

bool TelnetdServer::start() {
    if (!available()) {
        skip_ = "telnetd or socat is not installed (run ./dev setup)";
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        // The fork option gives each connection a socat process of its own, and nofork lets
        // telnetd replace that process and work on the socket directly. The -E option names
        // program_ as what telnetd runs in place of login.
        pid_ =
            spawn({kSocat, "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                   std::string("EXEC:\"") + kTelnetd + " -h -E " + program_ + "\",nofork"},
                  {});
        if (childListening(pid_, port_, 10000)) {
            return true;
        }
        skip_ = "socat did not start listening";
        stop(pid_);
    }
    return false;
}

// --- serial line ----------------------------------------------------------

SerialShell::SerialShell(std::string program) : program_(std::move(program)) {}

SerialShell::~SerialShell() {
    kill();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool SerialShell::available() {
    return ::access(kSocat, X_OK) == 0;
}

bool SerialShell::start() {
    if (!available()) {
        skip_ = "socat is not installed (run ./dev setup)";
        return false;
    }
    dir_ = makeTempDir("serial");
    device_ = dir_ + "/ttyline";
    // socat makes one pseudo-terminal for the test, reachable through the link device_, and a
    // second one for the program. With setsid and ctty the second becomes the program's
    // controlling terminal, so that a typed interrupt, for instance, reaches it as a signal.
    pid_ = spawn({kSocat, "PTY,link=" + device_ + ",raw,echo=0",
                  "EXEC:\"" + program_ + "\",pty,stderr,setsid,ctty,sane"},
                 dir_ + "/socat.log");
    // The link appears once socat has made the terminal, so its presence is the sign to go on. 500
    // looks 10 ms apart allow about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (::access(device_.c_str(), F_OK) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    skip_ = "socat made no pseudo-terminal";
    return false;
}

void SerialShell::kill() {
    stop(pid_);
}

// --- sshd -----------------------------------------------------------------

namespace {

constexpr char kSshd[] = "/usr/sbin/sshd";
constexpr char kSshKeygen[] = "/usr/bin/ssh-keygen";

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

SshdServer::SshdServer() = default;

SshdServer::~SshdServer() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void SshdServer::stop() {
    // The namespace has to be named, because inside the class the member stop() hides the function
    // that takes a pid.
    peers::stop(pid_);
}

bool SshdServer::available() {
    return ::access(kSshd, X_OK) == 0 && ::access(kSshKeygen, X_OK) == 0;
}

// Lists the descendants of the listening server at any depth, without the server itself. It
// follows parent numbers because session processes may have left the server's process group, where
// kill(-pid) would miss them. The parents are read once, so a process forked during the walk can
// be missed.
std::vector<pid_t> SshdServer::sessionProcesses() const {
    // Parent of every process, from /proc/N/stat ("N (name) S PPID ...").
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(e.path() / "stat");
        std::string line;
        std::getline(in, line);
        // The name may itself contain spaces and brackets, so the last closing bracket marks its
        // end. In "812 (sshd) S 799" the parent's number starts four characters after that
        // bracket. A process that has ended since the directory was read gives an empty line and
        // is skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size()) {
            continue;
        }
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        parents.emplace_back(static_cast<pid_t>(std::atoi(name.c_str())), parent);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> frontier{pid_};
    // With no server running pid_ is not positive, and the result is empty.
    while (!frontier.empty() && pid_ > 0) {
        const pid_t p = frontier.back();
        frontier.pop_back();
        for (const auto& [child, parent] : parents) {
            if (parent == p) {
                found.push_back(child);
                frontier.push_back(child);
            }
        }
    }
    return found;
}

// The listening server is not in the list, so it goes on accepting new connections while its
// sessions get the signal.
void SshdServer::signalSessions(int signal) const {
    for (pid_t p : sessionProcesses()) {
        ::kill(p, signal);
    }
}

// The address stands in brackets with the port after it, the form known-hosts files use for a port
// other than 22.
std::string SshdServer::knownHostsLine() const {
    return "[127.0.0.1]:" + std::to_string(port_) + " " + hostPublic_;
}

// Names a key the server does not use, so a client that is given this line finds a host key that
// does not match.
std::string SshdServer::otherKeyLine() const {
    return "[127.0.0.1]:" + std::to_string(port_) + " " + otherPublic_;
}

bool SshdServer::start() {
    if (!available()) {
        skip_ = "sshd or ssh-keygen is not installed (run ./dev setup)";
        return false;
    }
    dir_ = makeTempDir("talma-sshd-");
    clientHome_ = dir_ + "/home";
    fs::create_directories(clientHome_ + "/.ssh");
    ::chmod((clientHome_ + "/.ssh").c_str(), 0700);
    const std::string hostKey = dir_ + "/host_ed25519";
    const std::string otherKey = dir_ + "/other_ed25519";
    const std::string clientKey = clientHome_ + "/.ssh/id_ed25519";
    // Three keys without a passphrase: the one the server shows, the one for otherKeyLine() and
    // the client's own, which lies under the usual name in its .ssh directory.
    for (const std::string& key : {hostKey, otherKey, clientKey}) {
        if (!runQuiet(
                {kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "talma-test", "-f", key})) {
            skip_ = "ssh-keygen could not make a key";
            return false;
        }
    }
    auto publicPart = [](const std::string& line) {
        // "type base64 comment" -> "type base64"
        const std::size_t a = line.find(' ');
        // For "ssh-ed25519 AAAA talma-test" a is 11 and b is 16, which leaves "ssh-ed25519 AAAA".
        // If a space is missing, b is npos and the whole line is kept.
        const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        return line.substr(0, b);
    };
    hostPublic_ = publicPart(readLine(hostKey + ".pub"));
    otherPublic_ = publicPart(readLine(otherKey + ".pub"));
    fs::copy_file(clientKey + ".pub", dir_ + "/authorized_keys",
                  fs::copy_options::overwrite_existing);

    const bool root = ::geteuid() == 0;
    if (root) {
        // The privilege-separation directory sshd insists on.
        fs::create_directories("/run/sshd");
        ::chmod("/run/sshd", 0755);
        sharedTestUser(pwPassword_);
        if (!pwPassword_.empty()) {
            pwUser_ = kTestUser;
        }
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        // StrictModes is off because sshd would otherwise reject an authorized_keys file below a
        // directory that others can write to, as the temporary directory usually is.
        std::ofstream conf(dir_ + "/sshd_config");
        // sshd takes the first value of a keyword: the extra lines go first.
        conf << extraConfig << "\n"
             << "ListenAddress 127.0.0.1\n"
             << "Port " << port_ << "\n"
             << "HostKey " << hostKey << "\n"
             << "PidFile " << dir_ << "/sshd.pid\n"
             << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
             << "StrictModes no\n"
             << "UsePAM no\n"
             << "PermitRootLogin yes\n"
             << "PasswordAuthentication yes\n"
             << "KbdInteractiveAuthentication no\n"
             << "PrintMotd no\n"
             << "PrintLastLog no\n"
             << "UseDNS no\n"
             << (extraConfig.find("Subsystem sftp") == std::string::npos
                     ? "Subsystem sftp internal-sftp\n"
                     : "")
             << "LogLevel VERBOSE\n";
        conf.close();
        // The -D option keeps sshd in the foreground, so pid_ remains the listening process. With
        // -e it logs to its error output, which spawn() sends to the log file that is read below
        // for the reason of a failure.
        pid_ = spawn({kSshd, "-D", "-e", "-f", dir_ + "/sshd_config"}, logFile());
        if (childListening(pid_, port_, 10000)) {
            return true;
        }
        std::ifstream err(logFile());
        skip_ = "sshd did not start: " + std::string((std::istreambuf_iterator<char>(err)),
                                                     std::istreambuf_iterator<char>());
        stop();
    }
    return false;
}

// --- pyftpdlib ----------------------------------------------------------------

namespace {

constexpr char kPython[] = "/usr/bin/python3";

std::string pyftpdScript() {
    return std::string(PEERS_SOURCE_DIR) + "/pyftpd_peer.py";
}

} // namespace

PyftpdlibServer::PyftpdlibServer() = default;

PyftpdlibServer::~PyftpdlibServer() {
    stop(pid_);
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool PyftpdlibServer::available() {
    // The answer is kept for the life of the process, because the last check starts a Python
    // interpreter.
    static const bool found = ::access(kPython, X_OK) == 0 &&
                              ::access(pyftpdScript().c_str(), R_OK) == 0 &&
                              runQuiet({kPython, "-c", "import pyftpdlib"});
    return found;
}

// Ends the server at once with SIGKILL, giving it no chance to finish a transfer or say goodbye.
// The directory, password and port_ are kept, so start() can bring it back for the same client.
void PyftpdlibServer::kill() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool PyftpdlibServer::start() {
    if (!available()) {
        skip_ = "pyftpdlib is not installed (run ./dev setup)";
        return false;
    }
    if (pid_ > 0) {
        return true;
    }
    // Only the first start makes the directory and the password. A restart finds the files of the
    // earlier run in the same home.
    if (dir_.empty()) {
        dir_ = makeTempDir("pyftpd-test-");
        if (dir_.empty()) {
            skip_ = "cannot create a temporary directory";
            return false;
        }
        ::chmod(dir_.c_str(), 0755);
        home_ = dir_ + "/home";
        fs::create_directories(home_);
        password_ = randomPassword();
    }
    std::string disabled;
    for (const auto& c : disabledCommands) {
        disabled += (disabled.empty() ? "" : ",") + c;
    }
    const std::string portFile = dir_ + "/port";
    std::error_code ec;
    // A port file left by an earlier run would be read below before the new process has written
    // its own. The stall mark goes too, so that waitForStall() reports only on the current run.
    fs::remove(portFile, ec);
    fs::remove(dir_ + "/stalled", ec);
    std::vector<std::string> argv = {kPython,          pyftpdScript(),
                                     "--port",         std::to_string(port_),
                                     "--port-file",    portFile,
                                     "--home",         home_,
                                     "--user",         user_,
                                     "--password",     password_,
                                     "--commands-log", dir_ + "/commands.log",
                                     "--disable",      disabled,
                                     "--stall-after",  std::to_string(stallAfterBytes),
                                     "--stall-file",   dir_ + "/stalled"};
    if (anonymous) {
        argv.push_back("--anonymous");
    }
    {
        // Each start appends to the log, so a restart keeps what came before.
        std::ofstream mark(logFile(), std::ios::app);
    }
    // The death signal is SIGKILL here, which the script can neither catch nor delay.
    pid_ = spawn(argv, logFile(), true, SIGKILL);
    // The script writes the port file once it listens.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::ifstream in(portFile);
        unsigned port = 0;
        // A file that is still empty fails the read, and the loop looks again. Reading into an
        // unsigned lets a number above 65535 be refused instead of being cut down to 16 bits.
        if (in >> port && port > 0 && port < 65536) {
            port_ = static_cast<std::uint16_t>(port);
            if (waitForListener(port_, 5000)) {
                return true;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The log is appended to across restarts, so this text may begin with the output of earlier
    // runs.
    std::ifstream err(logFile());
    skip_ = "pyftpdlib did not start: " +
            std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    stop(pid_);
    return false;
}

bool PyftpdlibServer::waitForStall(int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // The path matches the --stall-file argument given in start(), and the mere presence of
        // the file counts as the stall.
        if (::access((dir_ + "/stalled").c_str(), F_OK) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> PyftpdlibServer::commands() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/commands.log");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace peers
