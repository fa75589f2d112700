// Parsing a 100,000-entry UNIX listing.

#include "UnixListing.h"

#include "listing/RemoteListingParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Times the UNIX parser alone: the text is built before the loop, so an iteration covers one parse
// and freeing its result. The argument, 0 or 1, sets longDir, and the item count gives entries per
// second.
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
