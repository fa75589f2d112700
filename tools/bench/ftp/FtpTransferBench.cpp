// Download and upload of 1 GiB against vsftpd on loopback in passive mode,
// as a user runs them: the built program started unattended
// ("orven ftp://127.0.0.1:PORT/pub/big.bin local:FILE" and the upload form),
// timed from start to exit, beside curl doing the same transfers in the same
// run. Uploads are sent from a file on tmpfs (/dev/shm, the page cache
// alone) and from one on disk. The order alternates from round to round (5
// by default) and the median of each is reported, since only figures taken
// together mean anything on a shared machine; vsftpd's own rate for each
// transfer is read from its log.

#include "peers/RealServers.h"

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

namespace fs = std::filesystem;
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

// Runs a program to its end with its output dropped; its exit status.
int run(const std::vector<std::string>& args, const std::string& dir = {},
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [k, v] : env) {
            if (v.empty()) {
                ::unsetenv(k.c_str());
            } else {
                ::setenv(k.c_str(), v.c_str(), 1);
            }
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

// The program beside this benchmark: build/bench/.. /bin/orven.
std::string programPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "orven").string();
}

// The rate vsftpd logged for the last transfer ("..., 123.45Kbyte/sec"), in MB/s.
double lastServerRate(const std::string& log) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find("OK DOWNLOAD") != std::string::npos ||
            line.find("OK UPLOAD") != std::string::npos) {
            last = line;
        }
    }
    const auto unit = last.rfind("Kbyte/sec");
    if (unit == std::string::npos) {
        return 0;
    }
    const auto start = last.rfind(' ', unit);
    return std::atof(last.substr(start + 1, unit - start - 1).c_str()) * 1024 / 1e6;
}

// Built twice: plain FTP, and with FTP_BENCH_TLS through explicit TLS
// (AUTH TLS, protected data connections) against a vsftpd that insists on
// it, curl with --ssl-reqd trusting the same test certificate.
#ifdef FTP_BENCH_TLS
constexpr bool kTls = true;
constexpr char kName[] = "ftps_transfer_bench";
#else
constexpr bool kTls = false;
constexpr char kName[] = "ftp_transfer_bench";
#endif

} // namespace

int main() {
    peers::VsftpdServer server;
    server.extraConfig = "xferlog_enable=YES\n";
    if (kTls) {
        server.enableTls();
    }
    if (!server.start()) {
        std::printf("%s: skipped: %s\n", kName, server.skipReason().c_str());
        return 0;
    }
    if (run({"curl", "--version"}) != 0) {
        std::printf("%s: skipped: curl not found\n", kName);
        return 0;
    }
    const std::string program = programPath();
    // FTP_BENCH_WRAP: a command the program is run under (strace, perf record).
    std::vector<std::string> wrap;
    if (const char* w = std::getenv("FTP_BENCH_WRAP")) {
        std::string word;
        for (const char* c = w;; ++c) {
            if (*c == ' ' || *c == 0) {
                if (!word.empty()) {
                    wrap.push_back(word);
                }
                word.clear();
                if (*c == 0) {
                    break;
                }
            } else {
                word += *c;
            }
        }
    }
    auto orvenArgs = [&](std::vector<std::string> args) {
        args.insert(args.begin(), wrap.begin(), wrap.end());
        return args;
    };
    if (::access(program.c_str(), X_OK) != 0) {
        std::printf("%s: skipped: %s not built\n", kName, program.c_str());
        return 0;
    }
    const std::uint64_t bytes = fileBytes();
    std::string work = (fs::temp_directory_path() / "ftp-bench-XXXXXX").string();
    const std::string dir = ::mkdtemp(work.data());
    const std::string source = server.anonRoot() + "/pub/big.bin";
    const std::string local = dir + "/upload.bin";
    std::string shmWork = "/dev/shm/ftp-bench-XXXXXX";
    const char* shmDir = ::mkdtemp(shmWork.data());
    const std::string shmLocal = shmDir ? std::string(shmDir) + "/upload.bin" : std::string();
    if (!makeFile(source, bytes) || !makeFile(local, bytes) ||
        (shmDir && !makeFile(shmLocal, bytes))) {
        std::printf("%s: cannot write the test files\n", kName);
        return 1;
    }
    {
        // Passive mode, no prompts: the settings a user of the unattended form has.
        std::ofstream ini(dir + "/ORVEN.INI");
        ini << "[_config_]\nMAILADDR=bench@example.org\nPASVMODE=1\nBELL=0\n";
        // FTP_BENCH_CONFIG: more [_config_] lines, such as "RBP=1048576".
        if (const char* extra = std::getenv("FTP_BENCH_CONFIG")) {
            ini << extra << "\n";
        }
    }
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::string url = "ftp://" + hostPort;
    const std::string orvenUrl = (kTls ? "ftpes://" : "ftp://") + hostPort;
    std::vector<std::string> curlTls;
    if (kTls) {
        curlTls = {"--ssl-reqd", "--cacert", server.certificateFile()};
    }
    auto curlArgs = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, curlTls.begin(), curlTls.end());
        return args;
    };
    const std::vector<std::pair<std::string, std::string>> env = {
        {"ORVEN_HOME", dir},     {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""},
        {"SSL_CERT_FILE", kTls ? server.certificateFile() : std::string()}};

    struct Result {
        std::vector<double> seconds, serverRates;
    };
    std::map<std::string, Result> results;
    auto timed = [&](const std::string& name, const std::vector<std::string>& args,
                     const std::string& produced) {
        const auto t0 = Clock::now();
        const int rc =
            run(args, dir, name.find("orven") != std::string::npos ? env : decltype(env){});
        const auto t1 = Clock::now();
        std::error_code ec;
        const bool whole = rc == 0 && fs::file_size(produced, ec) == bytes;
        fs::remove(produced, ec);
        if (!whole) {
            std::printf("%s: FAILED (status %d)\n", name.c_str(), rc);
            return false;
        }
        results[name].seconds.push_back(seconds(t0, t1));
        results[name].serverRates.push_back(lastServerRate(server.logFile()));
        if (std::getenv("FTP_BENCH_VERBOSE")) {
            std::printf("    %-16s %7.3f s, vsftpd's rate %8.1f MB/s\n", name.c_str(),
                        results[name].seconds.back(), results[name].serverRates.back());
        }
        return true;
    };
    const std::string down = dir + "/down.bin";
    const std::string upOrven = server.uploadDir() + "/orven.bin";
    const std::string upCurl = server.uploadDir() + "/curl.bin";
    const std::vector<std::pair<std::string, std::function<bool()>>> downloads = {
        {"download curl",
         [&] {
             return timed("download curl",
                          curlArgs({"curl", "-s", "-S", "-o", down, url + "/pub/big.bin"}), down);
         }},
        {"download orven",
         [&] {
             return timed("download orven",
                          orvenArgs({program, orvenUrl + "/pub/big.bin", "local:" + down}), down);
         }},
    };
    using Pair = std::vector<std::pair<std::string, std::function<bool()>>>;
    auto uploadsFrom = [&](const std::string& file, const std::string& where) {
        const std::string c = "upload curl (" + where + ")", o = "upload orven (" + where + ")";
        return Pair{
            {c,
             [&, c, file] {
                 return timed(c,
                              curlArgs({"curl", "-s", "-S", "-T", file, url + "/upload/curl.bin"}),
                              upCurl);
             }},
            {o,
             [&, o, file] {
                 return timed(o,
                              orvenArgs({program, "local:" + file, orvenUrl + "/upload/orven.bin"}),
                              upOrven);
             }},
        };
    };
    const Pair uploadsDisk = uploadsFrom(local, "disk");
    const Pair uploadsShm = shmDir ? uploadsFrom(shmLocal, "tmpfs") : Pair{};
    const int rounds =
        std::getenv("FTP_BENCH_ROUNDS") ? std::atoi(std::getenv("FTP_BENCH_ROUNDS")) : 5;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        // curl first in even rounds, the program first in odd ones.
        for (const auto* set : {&downloads, &uploadsShm, &uploadsDisk}) {
            if (set->empty()) {
                continue;
            }
            // FTP_BENCH_ONLY=download or upload: one direction.
            const char* only = std::getenv("FTP_BENCH_ONLY");
            if (only && (*set)[0].first.find(only) == std::string::npos) {
                continue;
            }
            const auto& first = (*set)[r % 2];
            const auto& second = (*set)[1 - r % 2];
            ok = first.second() && ok;
            ok = second.second() && ok;
        }
    }
    std::printf("%s: %llu bytes, passive, loopback vsftpd%s, whole program start to "
                "exit, median of %d rounds, order alternating\n",
                kName, static_cast<unsigned long long>(bytes),
                kTls ? " through TLS" : "", rounds);
    // Median and best of the rounds: the best run is the least disturbed by
    // the rest of the machine.
    auto rate = [&](const std::string& name, bool best) {
        const auto& v = results[name].seconds;
        const double t = best ? (v.empty() ? 0 : *std::min_element(v.begin(), v.end())) : median(v);
        return t > 0 ? double(bytes) / t / 1e6 : 0.0;
    };
    for (const char* name : {"download curl", "download orven", "upload curl (tmpfs)",
                             "upload orven (tmpfs)", "upload curl (disk)", "upload orven (disk)"}) {
        const std::string n = name;
        const std::string ref = n.rfind("upload orven", 0) == 0
                                    ? "upload curl" + n.substr(std::strlen("upload orven"))
                                : n.rfind("download", 0) == 0 ? std::string("download curl")
                                                              : n;
        if (results[name].seconds.empty()) {
            continue;
        }
        const double mbs = rate(name, false), best = rate(name, true);
        const double refMbs = rate(ref, false), refBest = rate(ref, true);
        const double server = median(results[name].serverRates);
        const double serverRef = median(results[ref].serverRates);
        std::printf("  %-21s median %7.1f MB/s (%.2f x curl)  best %7.1f MB/s (%.2f x curl)  "
                    "vsftpd's rate %7.1f MB/s (%.2f x curl)\n",
                    name, mbs, refMbs > 0 ? mbs / refMbs : 0.0, best,
                    refBest > 0 ? best / refBest : 0.0, server,
                    serverRef > 0 ? server / serverRef : 0.0);
    }
    fs::remove_all(dir);
    if (shmDir) {
        fs::remove_all(shmDir);
    }
    return ok ? 0 : 1;
}
