// Bytes per second from host output to the screen model, without painting:
// the VT100 module run by the emulation host as the program runs it, its
// blocks applied to the screen buffer, fed in the main window's 2049-byte
// chunks; and libvterm's parser, state and screen fed the same chunks. Three inputs of
// 64 MB: plain text lines, text dense with SGR colours, and cursor-addressed
// full-screen redraws. The ratios are printed at the end, from each engine's
// fastest of its three runs: on a shared machine a run slowed by another
// program's load says nothing of either engine.

#include "emulation/EmulationHost.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// 67,108,864 bytes. Each generator builds a little past this and then cuts to it, so every input
// has the same length and the rates compare directly.
constexpr std::size_t kInputSize = 64u << 20;
constexpr std::size_t kChunk = 2049;

const char* kWords[] = {"alpha",   "beta", "gamma", "delta",  "epsilon", "zeta",   "eta",
                        "theta",   "iota", "kappa", "lambda", "mu",      "nu",     "xi",
                        "omicron", "pi",   "rho",   "sigma",  "tau",     "upsilon"};

// Numbered lines of words. n has already moved on when the words are picked: the first line starts
// as "0:", gets a blank and is 3 long, so the index is (1 * 7 + 3) % 20 = 10 and the first word is
// "lambda".
std::string Plain() {
    std::string s;
    s.reserve(kInputSize + 256);
    unsigned n = 0;
    while (s.size() < kInputSize) {
        std::string line = std::to_string(n++) + ":";
        while (line.size() < 72) {
            line += ' ';
            line += kWords[(n * 7 + line.size()) % 20];
        }
        // The loop above can end at 79 characters (71, a blank and a seven-letter word). The cut
        // to 78 keeps a line inside the 80 columns, so it does not wrap.
        s += line.substr(0, 78);
        s += "\r\n";
    }
    s.resize(kInputSize);
    return s;
}

// Each word gets its own colour sequence and a reset. For n = 9 the sequence is 1;31;41: 9 divides
// by 3, 9 % 8 is 1, and 9 / 8 is 1.
std::string DenseSgr() {
    std::string s;
    s.reserve(kInputSize + 256);
    unsigned n = 0;
    while (s.size() < kInputSize) {
        int col = 0;
        // col counts only what shows on the screen, not the escape bytes. The last word starts at
        // column 69 at the latest and adds at most 8, so a row ends by column 77 and does not
        // wrap.
        while (col < 70) {
            const char* w = kWords[n % 20];
            char sgr[32];
            std::snprintf(sgr, sizeof sgr, "\x1b[%d;%d;%dm", n % 3 == 0 ? 1 : 0, 30 + n % 8,
                          40 + (n / 8) % 8);
            s += sgr;
            s += w;
            s += "\x1b[0m ";
            col += static_cast<int>(std::strlen(w)) + 1;
            ++n;
        }
        s += "\r\n";
    }
    s.resize(kInputSize);
    return s;
}

std::string Redraws() {
    std::string s;
    // A frame is at most 2,082 bytes: 3 for the home sequence, 1,920 of text and 159 for the 24
    // row addresses. The reserve therefore covers the last frame's overshoot without a
    // reallocation.
    s.reserve(kInputSize + 4096);
    unsigned frame = 0;
    while (s.size() < kInputSize) {
        s += "\x1b[H";
        for (int r = 1; r <= 24; ++r) {
            char cup[16];
            std::snprintf(cup, sizeof cup, "\x1b[%d;1H", r);
            s += cup;
            std::string line;
            while (line.size() < 80) {
                // The frame number shifts the choice of words, so a row does not simply repeat
                // what the frame before wrote there.
                line += kWords[(frame + r + line.size()) % 20];
                line += ' ';
            }
            // Exactly 80 characters fill the row with no line end. The next cursor address moves
            // on explicitly, so the full last column does not scroll the screen.
            s += line.substr(0, 80);
        }
        ++frame;
    }
    s.resize(kInputSize);
    return s;
}

const std::string& Input(int which) {
    // The first call builds all three inputs, whichever index it asks for, and they stay in memory
    // until exit.
    static const std::string inputs[3] = {Plain(), DenseSgr(), Redraws()};
    return inputs[which];
}

const char* kNames[3] = {"plain", "sgr", "redraw"};
std::map<std::string, double> g_rate; // bytes per second, by "engine/input"

// The library gets the total bytes and so reports an average over the runs, while g_rate keeps the
// rate of the fastest run for the table. A fastest of 0 means no run was completed, and nothing is
// stored.
void Record(benchmark::State& state, const std::string& key, double fastest, std::size_t size,
            std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (fastest > 0) {
        g_rate[key] = static_cast<double>(size) / fastest;
    }
}

void BM_Talma(benchmark::State& state) {
    const std::string& in = Input(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    double fastest = 0;
    for (auto _ : state) {
        // Screen and host are new in each iteration, so no cursor position or attribute carries
        // over from the run before.
        talma::ScreenBuffer screen(80, 24);
        talma::EmulationHost host(screen);
        if (host.Load(VT100_MODULE_PATH) != talma::EmulationHost::LoadResult::Loaded) {
            state.SkipWithError("vt100.so did not load");
            return;
        }
        // This clock starts after the module is loaded, so the table's rate covers feeding only.
        // The library's own figure includes the set-up.
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < in.size(); i += kChunk) {
            // The input is 32,752 full chunks and a rest of 16 bytes; the min keeps the last call
            // inside the string.
            host.Feed(in.data() + i, std::min(kChunk, in.size() - i));
        }
        const double run =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 0 stands for "no run yet", so the first run is taken as it is.
        fastest = fastest == 0 ? run : std::min(fastest, run);
        bytes += in.size();
        benchmark::DoNotOptimize(screen.Cursor());
    }
    Record(state, std::string("talma/") + kNames[state.range(0)], fastest, in.size(), bytes);
}

void BM_Vterm(benchmark::State& state) {
    const std::string& in = Input(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    double fastest = 0;
    for (auto _ : state) {
        // libvterm takes the rows first: 24 rows of 80 columns.
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 0);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        // A hard reset puts the screen into a defined state before the first byte is written.
        vterm_screen_reset(screen, 1);
        char out[256];
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < in.size(); i += kChunk) {
            const std::size_t n = std::min(kChunk, in.size() - i);
            vterm_input_write(vt, in.data() + i, n);
            // Reads and drops whatever libvterm has queued for the host, so that its output buffer
            // cannot fill up.
            while (vterm_output_read(vt, out, sizeof out) > 0) {
            }
        }
        const double run =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fastest = fastest == 0 ? run : std::min(fastest, run);
        bytes += in.size();
        vterm_free(vt);
    }
    Record(state, std::string("libvterm/") + kNames[state.range(0)], fastest, in.size(), bytes);
}

// The arguments 0 to 2 index both the inputs and kNames, so those two must keep the same order.
BENCHMARK(BM_Talma)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vterm)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 0; i < 3; ++i) {
        Input(i); // built before any timing
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-8s %14s %14s %8s\n", "input", "talma MB/s", "libvterm MB/s", "ratio");
    for (const char* name : kNames) {
        // A benchmark that was filtered out or failed has no entry, and the lookup then gives 0.
        // The ratio guards against dividing by that.
        const double a = g_rate[std::string("talma/") + name] / 1e6;
        const double b = g_rate[std::string("libvterm/") + name] / 1e6;
        std::printf("%-8s %14.1f %14.1f %8.2f\n", name, a, b, b > 0 ? a / b : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
