// Parse rate of the xterm module on UTF-8 host output, beside libvterm's on
// the same bytes: the module's parser alone (blocks made and taken, as the
// program takes them), and libvterm's parser alone, with its state layer
// (which decodes the UTF-8 and acts on the sequences) and with its screen;
// then the module run by the emulation host into the screen buffer beside
// libvterm's screen. The input is 32 MB in the main window's 2049-byte
// chunks: lines of words where 30 % of the characters are not ASCII (accents,
// symbols, box drawing, CJK, emoji), coloured with 16-colour, 256-colour and
// direct-colour SGR, with cursor moves and line erases between them.

#include "XtermEmulation.h"
#include "emulation/EmulationHost.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <vterm.h>
}

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

// The corpus is cut to end with a whole line near this size, so it usually comes out slightly
// under 33,554,432 bytes.
constexpr std::size_t kInputSize = 32u << 20;
// An odd size, so chunk ends fall in the middle of escape sequences and UTF-8 characters, and each
// engine has to carry a half-read one over to the next chunk.
constexpr std::size_t kChunk = 2049;

struct Corpus {
    std::string bytes;
    double nonAsciiShare = 0; // of the characters printed
};

// Builds the text on the first call and returns the same object afterwards, so every engine reads
// identical bytes. The fixed seed repeats the text from run to run.
const Corpus& Input() {
    static const Corpus corpus = [] {
        static const char* const kOthers[] = {
            "\xc3\xa9", "\xc3\xbc", "\xc3\xb1", "\xc3\x9f", "\xc3\xa5", "\xce\xbb", "\xd0\xb4",
            "\xe2\x97\x8f", "\xe2\x86\x92", "\xe2\x94\x80", "\xe2\x94\x82", "\xe2\x82\xac",
            "\xe6\x97\xa5", "\xe6\x9c\xac", "\xe8\xaa\x9e", "\xf0\x9f\x98\x80",
        };
        Corpus c;
        std::string& s = c.bytes;
        // The loop below stops only at the end of a line and so overshoots the target; the spare
        // room takes a usual line, and a longer one only costs a reallocation.
        s.reserve(kInputSize + 256);
        std::mt19937 engine(7);
        // Draws as unsigned, the type the formats below print.
        auto rng = [&engine] { return static_cast<unsigned>(engine()); };
        std::size_t chars = 0, others = 0;
        unsigned line = 0;
        while (s.size() < kInputSize) {
            if (line % 24 == 0) {
                char cup[16];
                std::snprintf(cup, sizeof cup, "\x1b[%u;1H", 1 + rng() % 24);
                s += cup;
            }
            int col = 0;
            // Counts characters, not cells: a last word starting at 69 with 9 letters and its
            // blank ends at 79, but double-width characters can still carry the line past 80
            // columns and make it wrap.
            while (col < 70) {
                // Three words in eight start with a colour change; the other five keep the
                // attributes already set.
                switch (rng() % 8) {
                case 0: {
                    char sgr[24];
                    std::snprintf(sgr, sizeof sgr, "\x1b[%u;%um", rng() % 2, 30 + rng() % 8);
                    s += sgr;
                    break;
                }
                case 1: {
                    char sgr[24];
                    std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%um", rng() % 256);
                    s += sgr;
                    break;
                }
                case 2: {
                    char sgr[32];
                    std::snprintf(sgr, sizeof sgr, "\x1b[48;2;%u;%u;%um", rng() % 256,
                                  rng() % 256, rng() % 256);
                    s += sgr;
                    break;
                }
                default:
                    break;
                }
                // Lengths run from 2 to 9, 5.5 on average, and each word adds one ASCII blank. A
                // 35.5 % chance per letter thus gives 5.5 * 0.355 / 6.5, about 30 % of all
                // characters.
                const int len = 2 + static_cast<int>(rng() % 8);
                for (int k = 0; k < len; ++k) {
                    // With the blanks between words, 30 % of all characters.
                    if (rng() % 1000 < 355) {
                        s += kOthers[rng() % (sizeof kOthers / sizeof *kOthers)];
                        ++others;
                    } else {
                        s += static_cast<char>('a' + rng() % 26);
                    }
                    ++chars;
                }
                s += ' ';
                ++chars;
                col += len + 1;
            }
            // The attributes are reset before the erase, else a terminal that erases in the
            // current background would paint the rest of the line in the last colour.
            s += "\x1b[0m\x1b[K\r\n";
            ++line;
        }
        // Cut after a whole line so that no character is cut.
        s.resize(s.rfind('\n', kInputSize) + 1);
        // Both counts still include the partial line just cut off, which is too little to show in
        // the printed percentage.
        c.nonAsciiShare = static_cast<double>(others) / static_cast<double>(chars);
        return c;
    }();
    return corpus;
}

// Timed writes the entries and main reads them by the same literal keys, so a key changed in one
// place must be changed in the other.
std::map<std::string, double> g_rate; // bytes per second, by engine

// The body times itself and returns seconds, which keeps its setup and teardown out of g_rate. The
// library's own time and byte rate span the whole body, so its figures can be lower than the
// closing table's. The stored rate is total bytes over total seconds, a mean and not a best run.
template <class Body>
void Timed(benchmark::State& state, const char* key, Body&& body) {
    const std::string& in = Input().bytes;
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        seconds += body(in);
        bytes += in.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // A body that could not run returns 0; with no time at all there is no entry, and main then
    // prints 0.
    if (seconds > 0) {
        g_rate[key] = static_cast<double>(bytes) / seconds;
    }
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_XtermParser(benchmark::State& state) {
    Timed(state, "xterm parser", [](const std::string& in) {
        // The emulation is given this cursor's address, so the cursor is declared first and
        // outlives it.
        EmulationCursor cursor{0, 0};
        xterm::XtermEmulation e(&cursor);
        e.SetCharacterSet(EMULATION_CHARSET_UTF8);
        std::size_t out = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < in.size(); i += kChunk) {
            e.Feed(reinterpret_cast<const std::uint8_t*>(in.data()) + i,
                   std::min(kChunk, in.size() - i));
            std::uint32_t size = 0;
            // Emptied after every chunk, inside the timed span, so that handing the blocks over
            // counts as part of the parser's work.
            while (e.TakeBlocks(size)) {
                out += size;
            }
        }
        const double s = Since(t0);
        benchmark::DoNotOptimize(out);
        return s;
    });
}

int NoText(const char*, size_t, void*) {
    return 1;
}
int NoControl(unsigned char, void*) {
    return 1;
}
int NoEscape(const char*, size_t, void*) {
    return 1;
}
int NoCsi(const char*, const long[], int, const char*, char, void*) {
    return 1;
}
int NoString(const char*, size_t, void*) {
    return 1;
}

// Which of libvterm's layers the bytes go through.
enum class Layer { Parser, State, Screen };

// Makes a fresh terminal for each pass and times only the feeding, not the creation, reset or
// release.
double RunVterm(const std::string& in, Layer layer) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    // Static because libvterm keeps the pointer. The two NoString entries stand for OSC and DCS
    // strings, the null for resize.
    static const VTermParserCallbacks kNone = {NoText, NoControl, NoEscape, NoCsi,
                                               NoString, NoString, nullptr};
    if (layer == Layer::Parser) {
        vterm_parser_set_callbacks(vt, &kNone, nullptr);
    } else if (layer == Layer::State) {
        // Obtaining the state layer makes it the parser's receiver; the screen layer below in turn
        // sits on the state, so each choice includes the work of the one before.
        vterm_state_reset(vterm_obtain_state(vt), 1);
    } else {
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    char out[256];
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < in.size(); i += kChunk) {
        vterm_input_write(vt, in.data() + i, std::min(kChunk, in.size() - i));
        // Drains any replies until a read returns 0, so they cannot pile up in the terminal's
        // output buffer.
        while (vterm_output_read(vt, out, sizeof out) > 0) {
        }
    }
    const double s = Since(t0);
    vterm_free(vt);
    return s;
}

void BM_VtermParser(benchmark::State& state) {
    Timed(state, "libvterm parser", [](const std::string& in) { return RunVterm(in, Layer::Parser); });
}
void BM_VtermState(benchmark::State& state) {
    Timed(state, "libvterm state", [](const std::string& in) { return RunVterm(in, Layer::State); });
}
void BM_VtermScreen(benchmark::State& state) {
    Timed(state, "libvterm screen", [](const std::string& in) { return RunVterm(in, Layer::Screen); });
}

void BM_XtermScreen(benchmark::State& state) {
    Timed(state, "xterm screen", [&state](const std::string& in) {
        // Columns come first here, rows first in vterm_new: both screens are 80 by 24 and must
        // stay equal for the ratio to mean anything.
        talma::ScreenBuffer screen(80, 24);
        talma::EmulationHost host(screen);
        // Loading happens on every pass but before the clock starts; on failure the 0 keeps this
        // engine out of g_rate.
        if (host.Load(XTERM_MODULE_PATH) != talma::EmulationHost::LoadResult::Loaded) {
            state.SkipWithError("xterm.so did not load");
            return 0.0;
        }
        host.SetCharacterSet(EMULATION_CHARSET_UTF8);
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < in.size(); i += kChunk) {
            host.Feed(in.data() + i, std::min(kChunk, in.size() - i));
        }
        const double s = Since(t0);
        benchmark::DoNotOptimize(screen.Cursor());
        return s;
    });
}

// Three fixed passes, about 100 MB per engine, with no trial runs to find a count.
BENCHMARK(BM_XtermParser)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtermParser)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtermState)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XtermScreen)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtermScreen)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Corpus& c = Input(); // built before any timing
    benchmark::RunSpecifiedBenchmarks();
    // An engine left out by a command-line filter has no entry; the lookup then yields 0, and the
    // ratio below avoids dividing by it.
    const auto rate = [](const char* k) { return g_rate[k] / 1e6; };
    const auto ratio = [&](const char* a, const char* b) {
        return rate(b) > 0 ? rate(a) / rate(b) : 0.0;
    };
    std::printf("\nUTF-8 input: %.1f MB, %.0f %% of its characters not ASCII\n",
                static_cast<double>(c.bytes.size()) / 1e6, 100 * c.nonAsciiShare);
    std::printf("%-16s %10s\n", "engine", "MB/s");
    for (const char* k : {"xterm parser", "libvterm parser", "libvterm state", "xterm screen",
                          "libvterm screen"}) {
        std::printf("%-16s %10.1f\n", k, rate(k));
    }
    std::printf("xterm parser / libvterm parser %6.2f\n", ratio("xterm parser", "libvterm parser"));
    std::printf("xterm parser / libvterm state  %6.2f\n", ratio("xterm parser", "libvterm state"));
    std::printf("xterm screen / libvterm screen %6.2f\n", ratio("xterm screen", "libvterm screen"));
    benchmark::Shutdown();
    return 0;
}
