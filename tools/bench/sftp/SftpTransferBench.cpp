// SFTP against OpenSSH's sshd on loopback (internal-sftp), beside OpenSSH's
// sftp client and curl's sftp:// in the same run, the order alternating
// from round to round, medians reported:
//  - 1 GiB down and up, as a user runs them: the built program unattended
//    ("orven -batch sftp://127.0.0.1:PORT/path local:FILE" and the upload
//    form), timed from start to exit;
//  - 2,000 files of 4 KiB down: the program's "-r" tree form, sftp's
//    "get -r" and curl with a URL range.
// All three log on with the same key and check the same known-hosts file.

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
constexpr char kName[] = "sftp_transfer_bench";

// SFTP_BENCH_BYTES is read as a decimal number and sets the size of both big files: 1048576 makes
// them 1 MiB each. Without it they are 1 GiB.
std::uint64_t fileBytes() {
    if (const char* s = std::getenv("SFTP_BENCH_BYTES")) {
        return std::strtoull(s, nullptr, 10);
    }
    return std::uint64_t(1) << 30;
}

// Writes one pseudo-random block of 1 MiB over and over, which costs far less than fresh random
// data for the whole file. A fixed seed gives the same content on every run.
bool makeFile(const std::string& path, std::uint64_t bytes, unsigned seed) {
    std::vector<char> block(1 << 20);
    std::mt19937_64 gen(seed);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(block.data() + i, &v, 8);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t left = bytes; left > 0;) {
        // The last piece may be shorter than the block. A small file of 4096 bytes is written from
        // the first 4096 bytes of the block alone.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
        // Changes one byte per block, so that neighbouring blocks of a big file are not identical.
        block[0]++;
    }
    return bool(out);
}

// Runs a program and waits for it. The result is its exit status, or -1 if a signal ended it; 126
// means the directory could not be entered and 127 that the program could not be started.
int run(const std::vector<std::string>& args, const std::string& dir,
        const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The clients' output would mix with the report, and with no terminal on standard input a
        // prompt cannot hold up a run.
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [k, v] : env) {
            // An empty value removes the variable instead of setting it to an empty string, which
            // a program could still take as present.
            if (v.empty()) {
                ::unsetenv(k.c_str());
            } else {
                ::setenv(k.c_str(), v.c_str(), 1);
            }
        }
        // The pointers refer to the strings in args, which stay alive until the exec replaces the
        // child. execvp needs the null pointer at the end.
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

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values:
// 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Goes up from this executable's directory to its sibling bin: /b/bench/sftp_transfer_bench leads
// to /b/bin/orven.
std::string programPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "orven").string();
}

// Adds up the regular files at every depth and sets files to their number. A directory that cannot
// be opened counts as no files and 0 bytes, which then fails the check in timed.
std::uint64_t treeBytes(const std::string& dir, std::size_t& files) {
    std::uint64_t total = 0;
    files = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        if (e.is_regular_file()) {
            total += e.file_size();
            ++files;
        }
    }
    return total;
}

} // namespace

int main() {
    peers::SshdServer server;
    // A missing server or program is a skip with exit status 0, so it is not taken for a failed
    // benchmark.
    if (!server.start()) {
        std::printf("%s: skipped: %s\n", kName, server.skipReason().c_str());
        return 0;
    }
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        std::printf("%s: skipped: %s not built\n", kName, program.c_str());
        return 0;
    }
    const std::vector<std::pair<std::string, std::string>> noEnv;
    // Only 127 counts as "not there", because an sftp that rejects -V still exits with some other
    // status. The file must also be at /usr/bin/sftp.
    const bool haveSftp =
        run({"sftp", "-V"}, {}, noEnv) != 127 && ::access("/usr/bin/sftp", X_OK) == 0;
    const bool haveCurl = run({"curl", "--version"}, {}, noEnv) == 0;
    const std::string home = server.clientHome();
    const std::string key = home + "/.ssh/id_ed25519";
    const std::string knownHosts = home + "/.ssh/known_hosts";
    // The temporary stream is closed at the end of this statement, so the line is on file before a
    // client looks for it.
    std::ofstream(knownHosts) << server.knownHostsLine() << "\n";

    const std::uint64_t bytes = fileBytes();
    const std::string dir = server.dir() + "/bench";
    const std::string files = server.dir() + "/files";
    fs::create_directories(dir);
    fs::create_directories(files + "/small");
    const std::string source = files + "/big.bin";
    const std::string local = dir + "/upload.bin";
    // Different seeds give the download source and the upload source different content.
    if (!makeFile(source, bytes, 1) || !makeFile(local, bytes, 2)) {
        std::printf("%s: cannot write the test files\n", kName);
        return 1;
    }
    constexpr int kSmallFiles = 2000;
    for (int i = 0; i < kSmallFiles; ++i) {
        char name[32];
        // Four digits with leading zeros, f0000 to f1999: curl's URL range further down has to
        // match these names and their number.
        std::snprintf(name, sizeof name, "/small/f%04d", i);
        makeFile(files + name, 4096, 100 + i);
    }
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nBELL=0\n";

    const std::string port = std::to_string(server.port());
    const std::string url = "sftp://127.0.0.1:" + port;
    // Used for the orven runs only. HOME leads to the key and the known-hosts file, ORVEN_HOME to
    // the INI file just written. The empty entries are removed by run, so the program starts
    // without a display, an SSH agent or a session bus.
    const std::vector<std::pair<std::string, std::string>> env = {{"ORVEN_HOME", dir},
                                                                  {"HOME", home},
                                                                  {"DISPLAY", ""},
                                                                  {"WAYLAND_DISPLAY", ""},
                                                                  {"QT_QPA_PLATFORM", ""},
                                                                  {"SSH_AUTH_SOCK", ""},
                                                                  {"DBUS_SESSION_BUS_ADDRESS", ""}};
    // "-b" must stay last, because sftpBatch appends the name of the batch file right behind it.
    const std::vector<std::string> sftpOptions = {"sftp", "-q",
                                                  "-P",   port,
                                                  "-i",   key,
                                                  "-o",   "BatchMode=yes",
                                                  "-o",   "IdentitiesOnly=yes",
                                                  "-o",   "UserKnownHostsFile=" + knownHosts,
                                                  "-b"};
    // With an effective user id of 0 the name is root, whatever USER says.
    const std::string user =
        ::geteuid() == 0 ? "root" : (std::getenv("USER") ? std::getenv("USER") : "");
    // Every sftp run rewrites the same batch file. That works because the runs follow one another
    // and the stream is closed before the client starts.
    auto sftpBatch = [&](const std::string& commands) {
        const std::string batch = dir + "/batch.txt";
        std::ofstream(batch) << commands << "\n";
        std::vector<std::string> args = sftpOptions;
        args.push_back(batch);
        args.push_back(user + "@127.0.0.1");
        return args;
    };
    // The colon after the user name gives curl an empty password, so it does not ask for one.
    const std::vector<std::string> curlOptions = {
        "curl", "-s", "-S", "-u", user + ":", "--key", key, "--pubkey", key + ".pub"};
    auto curl = [&](std::vector<std::string> more) {
        std::vector<std::string> args = curlOptions;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    // Seconds of the successful runs by "kind client". The report puts the same keys together
    // again, so the names given to timed must keep that form.
    std::map<std::string, std::vector<double>> seconds;
    bool ok = true;
    // One timed run; produced is checked for the bytes expected, then removed.
    auto timed = [&](const std::string& name, const std::function<bool()>& body,
                     const std::string& produced, std::uint64_t expected, std::size_t count) {
        std::error_code ec;
        // Removes what an earlier run left, so that old output cannot pass for this run's result.
        // The error code keeps a missing path from throwing.
        fs::remove_all(produced, ec);
        const auto t0 = Clock::now();
        const bool ran = body();
        const auto t1 = Clock::now();
        // A single file counts as 1; for a directory treeBytes replaces this with the number of
        // files found.
        std::size_t n = 1;
        // For a missing file file_size returns the largest possible value, which does not match
        // the expected size, so the run is reported as failed.
        const std::uint64_t got =
            fs::is_directory(produced) ? treeBytes(produced, n) : fs::file_size(produced, ec);
        fs::remove_all(produced, ec);
        // A client can exit with 0 and still leave files out, so exit status, bytes and number of
        // files must all be right.
        if (!ran || got != expected || n != count) {
            std::printf("%s: FAILED (%llu bytes in %zu files)\n", name.c_str(),
                        static_cast<unsigned long long>(got), n);
            // A failed run adds no time to the medians. The remaining runs go on, and main returns
            // 1 at the end.
            ok = false;
            return;
        }
        seconds[name].push_back(std::chrono::duration<double>(t1 - t0).count());
        if (std::getenv("SFTP_BENCH_VERBOSE")) {
            std::printf("    %-18s %7.3f s\n", name.c_str(), seconds[name].back());
        }
    };
    // All clients write to the same paths, one after another; timed clears the path before and
    // after each run.
    const std::string down = dir + "/down.bin";
    const std::string upPath = files + "/up.bin";
    const std::string smallDown = dir + "/small";
    using Case = std::pair<std::string, std::function<void()>>;
    // source is an absolute path, so joining it to url gives the slash after the port. The body's
    // result is true only for exit status 0.
    std::vector<Case> downloads = {
        {"download orven", [&] {
             timed(
                 "download orven",
                 [&] {
                     return run({program, "-batch", url + source, "local:" + down}, dir, env) == 0;
                 },
                 down, bytes, 1);
         }}};
    // The server runs on this machine, so the uploaded file can be measured and removed directly
    // at upPath.
    std::vector<Case> uploads = {
        {"upload orven", [&] {
             timed(
                 "upload orven",
                 [&] {
                     return run({program, "-batch", "local:" + local, url + upPath}, dir, env) == 0;
                 },
                 upPath, bytes, 1);
         }}};
    // The expected tree is 2,000 files with 8,192,000 bytes together.
    std::vector<Case> small = {{"2000 files orven", [&] {
                                    timed(
                                        "2000 files orven",
                                        [&] {
                                            return run({program, "-batch", "-r",
                                                        url + files + "/small",
                                                        "local:" + smallDown},
                                                       dir, env) == 0;
                                        },
                                        smallDown, 4096ull * kSmallFiles, kSmallFiles);
                                }}};
    // A client that was not found adds no cases; the rotation then runs over the shorter lists and
    // the report leaves out its rows.
    if (haveSftp) {
        downloads.push_back(
            {"download sftp", [&] {
                 timed(
                     "download sftp",
                     [&] { return run(sftpBatch("get " + source + " " + down), dir, noEnv) == 0; },
                     down, bytes, 1);
             }});
        uploads.push_back(
            {"upload sftp", [&] {
                 timed(
                     "upload sftp",
                     [&] { return run(sftpBatch("put " + local + " " + upPath), dir, noEnv) == 0; },
                     upPath, bytes, 1);
             }});
        small.push_back(
            {"2000 files sftp", [&] {
                 timed(
                     "2000 files sftp",
                     [&] {
                         // smallDown does not exist at this point, since timed has just removed
                         // it, so sftp creates it as the copy of the tree.
                         return run(sftpBatch("get -r " + files + "/small " + smallDown), dir,
                                    noEnv) == 0;
                     },
                     smallDown, 4096ull * kSmallFiles, kSmallFiles);
             }});
    }
    if (haveCurl) {
        downloads.push_back(
            {"download curl", [&] {
                 timed(
                     "download curl",
                     [&] {
                         return run(curl({"-o", down, url + source}), dir, noEnv) == 0;
                     },
                     down, bytes, 1);
             }});
        uploads.push_back(
            {"upload curl", [&] {
                 timed(
                     "upload curl",
                     [&] {
                         return run(curl({"-T", local, url + upPath}), dir, noEnv) == 0;
                     },
                     upPath, bytes, 1);
             }});
        small.push_back({"2000 files curl", [&] {
                             timed(
                                 "2000 files curl",
                                 [&] {
                                     // curl does not create the target directory by itself without
                                     // a further option, and timed has just removed it. Making it
                                     // here counts towards curl's time.
                                     fs::create_directories(smallDown);
                                     // One curl process fetches the whole range and puts the
                                     // current number in place of #1: f0007 on the server becomes
                                     // f0007 in smallDown.
                                     return run(curl({"-o", smallDown + "/f#1",
                                                      url + files + "/small/f[0000-1999]"}),
                                                dir, noEnv) == 0;
                                 },
                                 smallDown, 4096ull * kSmallFiles, kSmallFiles);
                         }});
    }
    // With 0 rounds nothing is run, and the report has its heading but no rows.
    const int rounds =
        std::getenv("SFTP_BENCH_ROUNDS") ? std::atoi(std::getenv("SFTP_BENCH_ROUNDS")) : 3;
    for (int r = 0; r < rounds; ++r) {
        // With all three clients, round 0 runs orven, sftp, curl; round 1 sftp, curl, orven; round
        // 2 curl, orven, sftp. No client always profits from what the one before left in the file
        // cache.
        for (auto* set : {&downloads, &uploads, &small}) {
            // Each round starts with another of the clients.
            for (std::size_t i = 0; i < set->size(); ++i) {
                (*set)[(i + static_cast<std::size_t>(r)) % set->size()].second();
            }
        }
    }
    std::printf("%s: %llu bytes and %d files of 4 KiB, loopback sshd (internal-sftp), median of %d "
                "rounds, order rotating%s%s\n",
                kName, static_cast<unsigned long long>(bytes), kSmallFiles, rounds,
                haveSftp ? "" : "; OpenSSH sftp not found", haveCurl ? "" : "; curl not found");
    for (const char* kind : {"download", "upload", "2000 files"}) {
        // The lower median of sftp and curl, the yardstick for this kind. It stays 0 if neither
        // has a time.
        double fastest = 0;
        for (const char* other : {"sftp", "curl"}) {
            // Looking up a client that did not run creates an empty list, which the test below
            // passes over.
            const auto& v = seconds[std::string(kind) + " " + other];
            if (!v.empty() && (fastest == 0 || median(v) < fastest)) {
                fastest = median(v);
            }
        }
        for (const char* who : {"orven", "sftp", "curl"}) {
            const std::string name = std::string(kind) + " " + who;
            if (seconds[name].empty()) {
                continue;
            }
            const double t = median(seconds[name]);
            // Bytes moved in one run of this kind. The rate below is in units of 1,000,000 bytes:
            // 1 GiB in 2 s gives 536.9 MB/s.
            const double size =
                std::strcmp(kind, "2000 files") == 0 ? 4096.0 * kSmallFiles : double(bytes);
            // The last figure is the yardstick divided by this client's median, so above 1 is
            // faster: 4 s against 2 s gives 0.50. The faster of sftp and curl shows 1.00 in its
            // own row.
            std::printf("  %-18s median %7.3f s  %8.1f MB/s  %.2f x the faster of sftp and curl\n",
                        name.c_str(), t, size / t / 1e6, t > 0 && fastest > 0 ? fastest / t : 0.0);
        }
    }
    return ok ? 0 : 1;
}
