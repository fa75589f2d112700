// Whole-screen repaints of the terminal window, offscreen: 80x24 and 132x50
// screens of text in changing colours and attributes (every byte of the
// code page, or Unicode text: accented letters, Greek, Cyrillic, box
// drawing, arrows and one wide character in ten), drawn from the cached
// glyphs and by the painter's own layout.

#include "screen/TTYwindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// What the Unicode screens are made of, as UTF-8.
const char* const kUnicode[] = {"é", "ü", "ß", "α", "Ω", "ж", "Я", "─", "│", "┼",
                                "→", "●", "a", "b", "c", "日", "x", "y", "z", "1"};

// Writes the screen cell by cell, setting attribute, colours and cursor before each character. All
// of it derives from the cell number, so the cached and the laid-out run of one size and character
// set get the same content.
void Fill(talma::TTYwindow& w, bool unicode) {
    talma::ScreenBuffer& s = w.Screen();
    s.ClearScreen();
    const int cols = w.Cols();
    for (int r = 0; r < w.Rows(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            // Runs of 4 to 11 cells, plain text mostly, some bold, italic,
            // underlined or inverse.
            const int run = i / (4 + (r * 7 + c / 16) % 8);
            static const std::uint8_t attrs[] = {0,
                                                 0,
                                                 0,
                                                 talma::AttrBold,
                                                 talma::AttrItalic,
                                                 talma::AttrUnderline,
                                                 talma::AttrInverse,
                                                 0};
            s.SetAttribute(attrs[run % 8]);
            s.SetForeground(talma::MakeColorRef(run * 37 % 256, run * 91 % 256, 40));
            // The remainder is taken before the subtraction, which keeps each part within 0 to
            // 255: run 3 gives 255 - 87 = 168 for red and 255 - 213 = 42 for blue.
            s.SetBackground(talma::MakeColorRef(255 - run * 29 % 256, 200, 255 - run * 71 % 256));
            s.SetCursor(c, r);
            if (unicode) {
                const char* u = kUnicode[(i * 7) % 20];
                s.WriteUnicode(reinterpret_cast<const std::uint8_t*>(u),
                               static_cast<int>(std::strlen(u)));
                // Follows the cursor, since a wide character takes two cells: written at column 10
                // it leaves the cursor at 12, c becomes 11 and the loop's increment makes it 12.
                // The row ends once the reported column reaches cols.
                c = s.Cursor().column - 1;
                continue;
            }
            const std::uint8_t byte = static_cast<std::uint8_t>(32 + (i * 7) % 224);
            s.WriteText(&byte, 1);
        }
    }
}

std::map<std::string, double> g_rate; // screens per second, by "size/way"

void BM_Paint(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0));
    const int rows = cols == 80 ? 24 : 50;
    const bool cached = state.range(1) != 0;
    const bool unicode = state.range(2) == 1;
    // The third argument carries two things: 0 and 255 are character sets, while 1 picks the
    // Unicode text and is drawn with character set 0.
    const int charSet = unicode ? 0 : static_cast<int>(state.range(2));
    talma::TTYwindow w;
    w.SetScreenSize(cols, rows);
    talma::FontDescription f = w.GetFontDescription();
    f.charSet = charSet;
    f.height = 16;
    w.SetFont(f, QRect(0, 0, cols * 9 + 2, rows * 16));
    w.resize(w.FitTo(QSize(cols * 9 + 2, rows * 16)));
    w.SetGlyphCache(cached);
    Fill(w, unicode);
    // Paints once before the loop, so that the first timed repaint doesn't also pay for the
    // filling above.
    w.FlushDirt();
    double seconds = 0;
    long screens = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        w.Screen().InvalidateAll();
        w.FlushDirt();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++screens;
        benchmark::DoNotOptimize(w.Canvas().constBits());
    }
    // The library divides this counter by CPU time, while g_rate below uses the wall clock, so the
    // two rates can differ.
    state.counters["screens/s"] =
        benchmark::Counter(static_cast<double>(screens), benchmark::Counter::kIsRate);
    if (seconds > 0) {
        // The key, such as "80x24/oem/cached", must match what main puts together. The library may
        // call this function several times with growing iteration counts; the last call's rate
        // stays.
        g_rate[std::to_string(cols) + "x" + std::to_string(rows) + "/" +
               (unicode ? "unicode" : charSet == 255 ? "oem" : "ansi") + "/" +
               (cached ? "cached" : "text")] =
            screens / seconds;
    }
}

BENCHMARK(BM_Paint)
    ->ArgsProduct({{80, 132}, {0, 1}, {0, 255, 1}})
    ->ArgNames({"cols", "cached", "charset"})
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is made, which reads the platform name; one set by the
    // user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-16s %16s %16s %8s\n", "screen", "laid out /s", "cached /s", "ratio");
    for (const char* size : {"80x24", "132x50"}) {
        for (const char* set : {"ansi", "oem", "unicode"}) {
            const std::string key = std::string(size) + "/" + set;
            // A run left out by a benchmark filter has no entry, so the lookup yields 0 and the
            // ratio prints as 0 instead of dividing by it.
            const double a = g_rate[key + "/text"];
            const double b = g_rate[key + "/cached"];
            std::printf("%-16s %16.0f %16.0f %8.2f\n", key.c_str(), a, b, a > 0 ? b / a : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
