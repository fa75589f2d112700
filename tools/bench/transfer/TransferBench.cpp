// A 50 MB ZMODEM download as the user runs it: inetutils telnetd on loopback
// runs sz in a shell, talma's auto-start takes it up and rz writes the file
// into the download folder. Beside it, in the same run and taking turns, sz
// piped straight into rz over a local socket pair: the protocol's own
// ceiling on this machine. Prints both rates and their ratio.

#include "peers/EventWait.h"
#include "peers/RealServers.h"
#include "platform/core/PipedProgram.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "shell/StatusLine.h"
#include "shell/TTerminal.h"
#include "shell/TalmaSettings.h"
#include "shell/TransferController.h"
#include "transfer/TransferSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using namespace talma;

namespace {

constexpr std::size_t kFileSize = 50u * 1024 * 1024;

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir, int fd) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(fd, 0);
        dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// sz | rz over a socket pair; seconds, or -1.
double Anchor(const fs::path& host, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        return -1;
    }
    QElapsedTimer t;
    t.start();
    const pid_t sz = Spawn({"sz", "-q", "big.bin"}, host, sv[0]);
    const pid_t rz = Spawn({"rz", "-q", "-R", "-E"}, out, sv[1]);
    ::close(sv[0]);
    ::close(sv[1]);
    int status = 0;
    waitpid(rz, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    waitpid(sz, nullptr, 0);
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    return ok && fs::exists(out / "big.bin") && fs::file_size(out / "big.bin") == kFileSize
               ? seconds
               : -1;
}

// sz on a pseudo-terminal, as a host runs it, straight into rz (socat joins
// the two): what the host's side alone allows, before telnetd and talma.
double HostSide(const fs::path& host, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    QElapsedTimer t;
    t.start();
    const int null = ::open("/dev/null", O_RDWR);
    const pid_t socat =
        Spawn({"socat", "EXEC:sz -q big.bin,pty,rawer", "EXEC:rz -q -R -E"}, host, null);
    ::close(null);
    int status = 0;
    waitpid(socat, &status, 0);
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    // rz ran in the host folder too; its copy is renamed beside the original.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(host, ec)) {
        if (e.path().filename() != "big.bin") {
            fs::rename(e.path(), out / e.path().filename(), ec);
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The download through the terminal; seconds from the typed command to the
// end of the transfer, or -1.
double Terminal(peers::TelnetdServer& server, const fs::path& host, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    TTerminal w({"telnet://127.0.0.1:" + std::to_string(server.port())});
    if (!w.Transfers() ||
        !peers::WaitFor([&] { return w.Status()->StatusText() == "Connection established"; }, 20000,
                        2)) {
        return -1;
    }
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit); // the shell's prompt
    settle.exec();
    const std::string command = "cd '" + host.string() + "' && sz big.bin\r";
    QElapsedTimer t;
    t.start();
    for (char c : command) {
        w.SendMessage(platform::ui::WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    if (!peers::WaitFor([&] { return w.Transfers()->Active(); }, 20000, 2) ||
        !peers::WaitFor([&] { return !w.Transfers()->Active(); }, 600000, 2)) {
        return -1;
    }
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    return fs::exists(out / "big.bin") && fs::file_size(out / "big.bin") == kFileSize ? seconds
                                                                                      : -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    qputenv("TALMA_HOME", QByteArray::fromStdString((root / "talma").string()));
    fs::create_directories(root / "talma");
    QApplication app(argc, argv);
    if (platform::PipedProgram::findProgram("sz").empty() || !peers::TelnetdServer::available()) {
        std::printf("skipped: lrzsz, telnetd or socat missing (./dev setup installs them)\n");
        return 0;
    }
    const fs::path host = root / "host";
    fs::create_directories(host);
    {
        std::mt19937 gen(7);
        std::string bytes(kFileSize, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(gen() & 0xFF);
        }
        std::ofstream(host / "big.bin", std::ios::binary) << bytes;
    }
    const fs::path downloads = root / "downloads";
    {
        platform::ProfileFile ini = TalmaIni();
        ini.writeString(kTransferSection, "DownloadFolder", downloads.string());
        ini.writeString("Terminal", "ShowSitelist", "0");
        const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/../bin";
        ini.writeString("Terminal", "Emulation", "vt100.so");
        ini.writeString("Terminal", "DLLDirectory", bin);
    }
    platform::ui::ScriptedMessageBoxes boxes;
    peers::TelnetdServer server;
    if (!server.start()) {
        std::printf("skipped: %s\n", server.skipReason().c_str());
        return 0;
    }
    std::vector<double> anchor, terminal, hostSide;
    for (int round = 0; round < 3; ++round) {
        // Taking turns, so that the machine's load falls on all alike.
        const double a = Anchor(host, root / "anchor");
        const double h = HostSide(host, root / "pty");
        if (h > 0) {
            hostSide.push_back(h);
        }
        const double t = Terminal(server, host, downloads);
        if (a <= 0 || t <= 0) {
            std::printf("round %d failed (anchor %.2f s, talma %.2f s)\n", round, a, t);
            for (const auto& b : boxes.boxes()) {
                std::printf("  box: %s\n", b.text.c_str());
            }
            return 1;
        }
        anchor.push_back(a);
        terminal.push_back(t);
    }
    const double mb = static_cast<double>(kFileSize) / 1e6;
    const double bestAnchor = *std::min_element(anchor.begin(), anchor.end());
    const double bestTerminal = *std::min_element(terminal.begin(), terminal.end());
    std::printf("sz | rz over a socket pair:       %7.1f MB/s (best of 3, %.2f s)\n",
                mb / bestAnchor, bestAnchor);
    std::printf("talma through telnetd (auto-start): %7.1f MB/s (best of 3, %.2f s)\n",
                mb / bestTerminal, bestTerminal);
    std::printf("ratio: %.2f\n", bestAnchor / bestTerminal);
    if (!hostSide.empty()) {
        const double bestHost = *std::min_element(hostSide.begin(), hostSide.end());
        std::printf("sz on a pty straight into rz:     %7.1f MB/s (best of %zu, %.2f s), "
                    "ratio %.2f: the host side's own share\n",
                    mb / bestHost, hostSide.size(), bestHost, bestAnchor / bestHost);
    }
    return 0;
}
