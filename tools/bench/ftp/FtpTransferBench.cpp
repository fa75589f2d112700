// Download and upload of 1 GiB against vsftpd on loopback in passive mode:
// the client with the default RBP/SBP and with both at 4096, and curl doing
// the same transfers in the same run. Rounds are interleaved and the median
// of each is reported, since only figures taken together mean anything on a
// shared machine.

#include "control/Logon.h"
#include "peers/RealServers.h"
#include "platform/core/AsyncSocket.h"
#include "profiles/SessionProfile.h"
#include "transfer/Transfers.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t fileBytes() {
    if (const char* s = std::getenv("FTP_BENCH_BYTES")) {
        return std::strtoull(s, nullptr, 10);
    }
    return std::uint64_t(1) << 30;
}

bool makeFile(const std::string& path, std::uint64_t bytes) {
    std::vector<char> block(1 << 20);
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i < block.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(block.data() + i, &v, 8);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
        block[0]++; // no two blocks alike
    }
    return bool(out);
}

int runCurl(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // curl's own output (the version text) is not part of the report.
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, 1);
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::StartSockets();
    peers::VsftpdServer server;
    if (!server.start()) {
        std::printf("ftp_transfer_bench: skipped: %s\n", server.skipReason().c_str());
        return 0;
    }
    if (runCurl({"curl", "--version"}) != 0) {
        std::printf("ftp_transfer_bench: skipped: curl not found\n");
        return 0;
    }
    const std::uint64_t bytes = fileBytes();
    const std::string work = std::filesystem::temp_directory_path() / "ftp-bench-XXXXXX";
    std::vector<char> tmpl(work.begin(), work.end());
    tmpl.push_back('\0');
    const std::string dir = ::mkdtemp(tmpl.data());
    const std::string source = server.anonRoot() + "/pub/big.bin";
    const std::string local = dir + "/upload.bin";
    if (!makeFile(source, bytes) || !makeFile(local, bytes)) {
        std::printf("ftp_transfer_bench: cannot write the test files\n");
        return 1;
    }
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port());

    orven::SessionProfile& p = orven::currentProfile();
    p.host = "127.0.0.1";
    p.port = static_cast<std::int16_t>(server.port());
    p.userId = "anonymous";
    p.password = "bench@example.org";
    p.passiveMode = true;
    orven::sessionOptions().bell = 0;
    orven::sessionOptions().hash = 1;

    auto clientRun = [&](bool upload, int rbp, int sbp) -> double {
        orven::programOptions().rbp = rbp;
        orven::programOptions().sbp = sbp;
        orven::resetSession();
        orven::FtpSession& s = orven::session();
        s.setControlSocket(orven::doLogon(p));
        if (s.ctrlSocket() == -1) {
            return -1;
        }
        const std::string out = dir + "/down.bin";
        const auto t0 = Clock::now();
        const int cls = upload ? orven::sendFile(s.ctrlSocket(), "STOR upload/up.bin", local, 'I')
                               : orven::receiveFile(s.ctrlSocket(), "RETR pub/big.bin", out, 'I');
        const auto t1 = Clock::now();
        s.close(orven::FtpSession::Close::NoQuit);
        const bool whole = upload
                               ? std::filesystem::file_size(server.uploadDir() + "/up.bin") == bytes
                               : std::filesystem::file_size(out) == bytes;
        std::filesystem::remove(upload ? server.uploadDir() + "/up.bin" : out);
        return cls == 2 && whole ? seconds(t0, t1) : -1;
    };
    auto curlRun = [&](bool upload) -> double {
        const std::string out = dir + "/curl.bin";
        const auto t0 = Clock::now();
        const int rc = upload ? runCurl({"curl", "-s", "-S", "-T", local, url + "/upload/curl.bin"})
                              : runCurl({"curl", "-s", "-S", "-o", out, url + "/pub/big.bin"});
        const auto t1 = Clock::now();
        std::filesystem::remove(upload ? server.uploadDir() + "/curl.bin" : out);
        return rc == 0 ? seconds(t0, t1) : -1;
    };

    struct Case {
        std::string name;
        std::function<double()> run;
    };
    const std::vector<Case> cases = {
        {"download curl", [&] { return curlRun(false); }},
        {"download orven RBP 4096 (default)", [&] { return clientRun(false, 4096, 512); }},
        {"download orven RBP/SBP 4096", [&] { return clientRun(false, 4096, 4096); }},
        {"upload curl", [&] { return curlRun(true); }},
        {"upload orven SBP 512 (default)", [&] { return clientRun(true, 4096, 512); }},
        {"upload orven RBP/SBP 4096", [&] { return clientRun(true, 4096, 4096); }},
    };
    const int rounds =
        std::getenv("FTP_BENCH_ROUNDS") ? std::atoi(std::getenv("FTP_BENCH_ROUNDS")) : 3;
    std::map<std::string, std::vector<double>> times;
    bool failed = false;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& c : cases) {
            const double t = c.run();
            if (t < 0) {
                std::printf("%s: FAILED\n", c.name.c_str());
                failed = true;
            } else {
                times[c.name].push_back(t);
            }
        }
    }
    std::printf("ftp_transfer_bench: %llu bytes, passive, loopback vsftpd, median of %d rounds\n",
                static_cast<unsigned long long>(bytes), rounds);
    auto rate = [&](const std::string& name) {
        const double t = median(times[name]);
        return t > 0 ? double(bytes) / t / 1e6 : 0.0;
    };
    for (const auto& c : cases) {
        const bool upload = c.name.rfind("upload", 0) == 0;
        const double mbs = rate(c.name);
        const double ref = rate(upload ? "upload curl" : "download curl");
        std::printf("  %-36s %9.1f MB/s   ratio to curl %.2f\n", c.name.c_str(), mbs,
                    ref > 0 ? mbs / ref : 0.0);
    }
    std::filesystem::remove_all(dir);
    return failed ? 1 : 0;
}
