// Filling the main window's lists: 100,000 entries in one model reset,
// sorted and unsorted, beside a plain case-sensitive sort of the same
// strings (the anchor).

#include "shell/ListBox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The generator is seeded with a constant, so repeated runs and the three benchmarks work on the
// same strings for the same n. Zero padding keeps the names equally long: a draw of 42 gives
// "file000042.txt".
std::vector<QString> entries(int n) {
    std::vector<QString> v;
    v.reserve(static_cast<std::size_t>(n));
    std::mt19937 rng(7);
    for (int i = 0; i < n; ++i) {
        v.push_back(QStringLiteral("file%1.txt    \t| %2  12-21-26  10:02")
                        .arg(rng() % 1000000, 6, 10, QLatin1Char('0'))
                        .arg(rng() % 100000));
    }
    return v;
}

void BM_SortStringsOnly(benchmark::State& state) {
    const auto base = entries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The copy is made inside the timed loop because sorting base itself would hand later
        // iterations input that is already in order.
        auto v = base;
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_SetItems(benchmark::State& state) {
    const auto base = entries(static_cast<int>(state.range(0)));
    orven::ListBox list;
    list.resize(300, 400);
    // The second argument picks the mode: {100000, 1} fills a sorted list, {100000, 0} an unsorted
    // one.
    list.setSorted(state.range(1) != 0);
    list.setUseTabStops(true);
    for (auto _ : state) {
        list.setItems(base);
        benchmark::DoNotOptimize(list.count());
    }
}

void BM_AddStringEach(benchmark::State& state) {
    const auto base = entries(static_cast<int>(state.range(0)));
    orven::ListBox list;
    list.setSorted(true);
    for (auto _ : state) {
        // Without this the list would keep growing from one iteration to the next.
        list.resetContent();
        for (const auto& s : base) {
            list.addString(s);
        }
        benchmark::DoNotOptimize(list.count());
    }
}

} // namespace

BENCHMARK(BM_SortStringsOnly)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetItems)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddStringEach)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // QApplication picks its platform while it is constructed, so the default has to be set before
    // that. A value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
