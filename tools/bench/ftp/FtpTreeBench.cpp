// Many small files against vsftpd on loopback, as a user runs them: the
// built program started unattended with -r (a flat directory of 2,000 files
// of 4 KiB, and a tree of 200 directories of 10 such files, each fetched and
// sent), timed from start to exit, beside lftp's "mirror -P 4" (and
// "mirror -R -P 4") in the same run. From vsftpd's protocol log: the
// connections each used and the commands per file.
//
// FTP_TREE_ROUNDS sets the rounds (default 3; the median is reported).

#include "peers/RealServers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs args as a child process and waits for it, with dir as its working directory and settings
// home. Returns the exit status, or -1 when a signal ended the child.
int run(const std::vector<std::string>& args, const std::string& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, 1);
        }
        // The child's messages go to stderr.txt in dir. O_TRUNC empties it at each start, so it
        // holds only the latest run's text.
        if (const int err =
                ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            err >= 0) {
            ::dup2(err, 2);
        }
        // The child leaves through _exit, which does not flush the stdio buffers it inherited, so
        // the parent's pending output is not printed twice. 126 means the directory could not be
        // entered, 127 that the program could not be executed.
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("ORVEN_HOME", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1); // lftp reads no user settings
        ::unsetenv("DISPLAY");
        // The pointers refer to the strings in args, which stay alive until execvp replaces the
        // process.
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execvp reads the array up to a null pointer, so this entry has to come last.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Goes up two levels from the running executable: /x/build/bench/tool gives /x/build/bin/orven,
// whatever the current directory is.
std::string programPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "orven").string();
}

// Counts regular files at any depth below root. A root that cannot be opened yields the end
// iterator and so 0, which main then reports as a short transfer.
std::size_t countFiles(const std::string& root) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        n += it->is_regular_file();
    }
    return n;
}

// Lines of the protocol log since offset: connections and commands.
struct LogCounts {
    std::size_t connections = 0, commands = 0;
};
// Reads the log from byte offset from to its end. Replies are logged under other words than
// commands, so they add to neither count.
LogCounts countLog(const std::string& log, std::streamoff from) {
    std::ifstream in(log);
    in.seekg(from);
    LogCounts c;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("] FTP command: Client") != std::string::npos) {
            ++c.commands;
        } else if (line.find(" CONNECT: Client") != std::string::npos) {
            ++c.connections;
        }
    }
    return c;
}
// Gives 0 when the log cannot be measured, for instance before it exists, so that counting then
// starts at its beginning.
std::streamoff logSize(const std::string& log) {
    std::error_code ec;
    const auto n = fs::file_size(log, ec);
    return ec ? 0 : static_cast<std::streamoff>(n);
}

// Writes count files of 4096 bytes, numbered upward from from: count 10 and from 0 give f0.dat to
// f9.dat. Missing parent directories are created too.
void makeFiles(const std::string& dir, int count, int from) {
    fs::create_directories(dir);
    const std::string body(4096, 'q');
    for (int i = 0; i < count; ++i) {
        std::ofstream(dir + "/f" + std::to_string(from + i) + ".dat", std::ios::binary) << body;
    }
}

// Takes its own copy to sort. Three values give the middle one, index 1; an even count gives the
// upper of the two middle ones, so four values give index 2. Empty input gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main() {
    peers::VsftpdServer server;
    // countLog depends on log_ftp_protocol, which makes vsftpd log each command. max_clients=0
    // lifts the limit on simultaneous connections.
    server.extraConfig = "log_ftp_protocol=YES\nxferlog_enable=YES\nmax_clients=0\n";
    // FTP_TREE_HOST: the server's address as the clients reach it (the
    // slow-link run puts them in another network namespace, behind a delayed
    // link); FTP_TREE_CLIENT_WRAP: the command the clients run under there.
    std::string host = "127.0.0.1";
    if (const char* h = std::getenv("FTP_TREE_HOST")) {
        host = h;
        // pasv_address is what vsftpd announces for data connections, so it must be the address
        // the clients can reach, not the one it listens on.
        server.extraConfig += "listen_address=0.0.0.0\npasv_address=" + host + "\n";
    }
    std::vector<std::string> wrap;
    if (const char* w = std::getenv("FTP_TREE_CLIENT_WRAP")) {
        std::string word;
        for (const char* c = w;; ++c) {
            // The terminating zero counts as a separator, so the last word is stored before the
            // loop ends. Runs of spaces add no empty words, and quotes have no special meaning.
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
    if (!server.start()) {
        std::printf("ftp_tree_bench: skipped: %s\n", server.skipReason().c_str());
        return 0;
    }
    const std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) {
        std::printf("ftp_tree_bench: skipped: %s not built\n", program.c_str());
        return 0;
    }
    // mkdtemp replaces the six X characters in place, so the string must be writable.
    std::string work = (fs::temp_directory_path() / "ftp-tree-bench-XXXXXX").string();
    const std::string dir = ::mkdtemp(work.data());
    std::ofstream(dir + "/ORVEN.INI") << "[_config_]\nMAILADDR=bench@example.org\nPASVMODE=1\n"
                                         "BELL=0\n";
    // FTP_TREE_FILES: files in the flat directory (default 2000);
    // FTP_TREE_FLAT_ONLY: leave the 200 x 10 tree out (the slow-link run).
    int flatFiles = 2000;
    if (const char* n = std::getenv("FTP_TREE_FILES")) {
        // Text that is no number reads as 0 and is raised to 1, which also keeps the later
        // division by the file count valid.
        flatFiles = std::max(1, std::atoi(n));
    }
    const bool flatOnly = std::getenv("FTP_TREE_FLAT_ONLY") != nullptr;
    makeFiles(server.anonRoot() + "/pub/flat", flatFiles, 0);
    // Twenty leaf directories share each parent: d = 45 goes to d2/s45. That makes 10 parents and,
    // with 10 files in each leaf, the 2000 files the tree cases expect.
    for (int d = 0; d < (flatOnly ? 0 : 200); ++d) {
        makeFiles(server.anonRoot() + "/pub/tree/d" + std::to_string(d / 20) + "/s" +
                      std::to_string(d),
                  10, 0);
    }
    const std::string url = "ftp://" + host + ":" + std::to_string(server.port());
    const std::string log = server.logFile();
    int rounds = 3;
    if (const char* r = std::getenv("FTP_TREE_ROUNDS")) {
        rounds = std::max(1, std::atoi(r));
    }

    struct Case {
        std::string name;
        const char* remote; // below /pub or /upload
        bool up;
        int files;
    };
    const std::string flatName = std::to_string(flatFiles) + " x 4 KiB";
    std::vector<Case> cases = {{flatName + " down", "flat", false, flatFiles},
                               {"200 x 10 tree down", "tree", false, 2000},
                               {flatName + " up", "flat", true, flatFiles},
                               {"200 x 10 tree up", "tree", true, 2000}};
    // The tree was not created in this mode, so its cases have to go as well.
    if (flatOnly) {
        std::erase_if(cases, [](const Case& c) { return std::string(c.remote) == "tree"; });
    }
    std::printf("ftp_tree_bench: vsftpd on %s, %d rounds, median seconds (start to exit)\n",
                host.c_str(), rounds);
    // orven with its default of 2 queue connections, and with 4 (QUEUECONN=4)
    // as lftp's -P 4 uses; each from its own settings home.
    const std::string home4 = dir + "/four";
    fs::create_directories(home4);
    std::ofstream(home4 + "/ORVEN.INI") << "[_config_]\nMAILADDR=bench@example.org\nPASVMODE=1\n"
                                           "BELL=0\nQUEUECONN=4\n";
    std::printf("%-20s %8s %8s %9s %7s %7s  %s\n", "case", "orven", "orven x4", "lftp -P4", "ratio",
                "x4", "connections, commands/file: orven | orven x4 | lftp");
    bool allWhole = true;
    for (const Case& c : cases) {
        // These arrays are indexed by who: 0 is orven, 1 is orven x4 and 2 is lftp.
        std::vector<double> times[3];
        LogCounts counts[3];
        const char* names[3] = {"orven", "orven x4", "lftp"};
        for (int r = 0; r < rounds; ++r) {
            for (int step = 0; step < 3; ++step) {
                // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so over
                // three rounds each client takes each position once.
                const int who = (step + r) % 3; // the order turns from round to round
                const std::string tag = std::string("abc").substr(static_cast<std::size_t>(who), 1);
                // Client and round are part of the name, as in a1flat for orven in round 1. Each
                // run therefore starts with an empty destination, and countFiles sees only what
                // that run delivered.
                const std::string target = dir + "/" + tag + std::to_string(r) + c.remote;
                const std::string remoteUp =
                    std::string("/upload/") + tag + std::to_string(r) + c.remote;
                std::vector<std::string> args;
                if (who < 2) {
                    args = c.up ? std::vector<std::string>{program, "-batch", "-r",
                                                           "local:" + server.anonRoot() + "/pub/" +
                                                               c.remote,
                                                           url + remoteUp + "/"}
                                : std::vector<std::string>{program, "-batch", "-r",
                                                           url + "/pub/" + c.remote + "/",
                                                           "local:" + target};
                } else {
                    // mirror takes the source first: the remote path when fetching, the local one
                    // with -R.
                    const std::string mirror =
                        c.up ? "mirror -R -P 4 " + server.anonRoot() + "/pub/" + c.remote + " " +
                                   remoteUp
                             : "mirror -P 4 /pub/" + std::string(c.remote) + " " + target;
                    // The closing quit is needed because lftp stays at its prompt after -e
                    // commands, and run would wait for it without end.
                    args = {"lftp", "-e",
                            "set ftp:passive-mode yes; set net:max-retries 1; " + mirror + "; quit",
                            url};
                }
                args.insert(args.begin(), wrap.begin(), wrap.end());
                // Taken just before the start, so that countLog leaves out the lines of earlier
                // runs.
                const std::streamoff before = logSize(log);
                const auto t0 = Clock::now();
                const int status = run(args, who == 1 ? home4 : dir);
                const double s = std::chrono::duration<double>(Clock::now() - t0).count();
                // Counting happens after the clock is read and is not part of the time. substr(7)
                // drops "/upload", so /upload/a1flat becomes /a1flat below the upload directory.
                const std::size_t got =
                    countFiles(c.up ? server.uploadDir() + remoteUp.substr(7) : target);
                // A failed or short run makes the final exit status 1, but its time and counts are
                // still recorded.
                if (status != 0 || got != static_cast<std::size_t>(c.files)) {
                    std::printf("  %s %s: exit %d, %zu files\n", names[who], c.name.c_str(), status,
                                got);
                    allWhole = false;
                }
                times[who].push_back(s);
                // Times gather over the rounds, while the counts are overwritten, so the table
                // shows those of the last round.
                counts[who] = countLog(log, before);
            }
        }
        // With medians of 4.0 s for orven and 6.0 s for lftp the ratio prints as 1.50x. Dividing
        // by a double keeps the fraction in commands per file: 5000 commands for 2000 files print
        // as 2.5.
        const double o = median(times[0]), o4 = median(times[1]), l = median(times[2]);
        std::printf("%-20s %8.2f %8.2f %9.2f %6.2fx %6.2fx  %zu, %.1f | %zu, %.1f | %zu, %.1f\n",
                    c.name.c_str(), o, o4, l, o > 0 ? l / o : 0, o4 > 0 ? l / o4 : 0,
                    counts[0].connections, counts[0].commands / double(c.files),
                    counts[1].connections, counts[1].commands / double(c.files),
                    counts[2].connections, counts[2].commands / double(c.files));
    }
    std::printf("(ratio: lftp's time over orven's; above 1.0 orven is faster; connections\n"
                " include the one that walks the tree)\n");
    fs::remove_all(dir);
    return allWhole ? 0 : 1;
}
