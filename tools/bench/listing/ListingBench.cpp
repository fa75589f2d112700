// Parsing a 100,000-entry UNIX listing.

#include "listing/RemoteListingParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::string unixListing(int entries) {
    std::string text = "total 400000\r\n";
    char line[160];
    for (int i = 0; i < entries; ++i) {
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line,
                          "drwxr-xr-x    2 1000     1000         4096 Jan 10 12:34 dir%06d\r\n", i);
        } else {
            std::snprintf(line, sizeof line,
                          "-rw-r--r--    1 1000     1000     %8d Mar  3  2024 file %06d.txt\r\n",
                          i * 37, i);
        }
        text += line;
    }
    return text;
}

void BM_ParseUnixListing100k(benchmark::State& state) {
    const std::string text = unixListing(100000);
    const bool longDir = state.range(0) != 0;
    for (auto _ : state) {
        orven::ParsedListing r =
            orven::parseRemoteListing(orven::host::Unix, {longDir, false}, "/", "", text);
        benchmark::DoNotOptimize(r.files.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseUnixListing100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
