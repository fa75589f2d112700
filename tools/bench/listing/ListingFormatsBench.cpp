// The further listing formats: a 100,000-entry "ls -l" listing read with
// the automatic type's fallback switched on (the common case: the rule
// reads every line), and 100,000 lines of the other formats, which the
// UNIX rule cannot read and the formats must.

#include "UnixListing.h"

#include "listing/RemoteListingParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Compares two texts under the same parse options, with the host type given as Unix in both. The
// text is built before parse starts its loop, so only parsing and freeing the result are timed.
// This function deals the sample lines out in turn, which mixes the formats line by line instead
// of in blocks.
std::string otherFormats(int entries) {
    static const char* const lines[] = {
        "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF",
        "-rw-r--r--  1 user group   1234 2009-07-25 12:34 report.pdf",
        "-rw-r--r--  1 user group  52301 25. Jul 12:34 Bericht.txt",
        "d [RWCEAFMS] Supervisor                      512 Jul 25 10:32 SYSTEM",
        "   206876  Apr 04, 2000 21:06 VShell",
        "nortel.wfftp 1014196 06/03/04 Thur. 10:20:03",
        "2009-07-25  10:32                     12 iso.txt",
        "           0           DIR   07-25-09   10:32  subdir",
        "USER1            4096 07/25/09 10:32:17 *STMF      annual report.txt",
        "WYOSPT 3390   2009/07/25  1   15  U        0 27998  PO  USER.LOADLIB",
        "MEMBER1   01.01 2009/07/25 2009/07/26 14:22    10    10     0 USER1",
        "PROFILE  EXEC     V         80         23          1 2009-07-25 10:32:17 TCP191",
        "MYFILE         101          1234  25-Jul-09 10:32:17  255,255 NNNN",
        "      12345    JUL-25-2009  10:32:17   file.txt",
        "  0.0     09/07/25 1032  d-ewrewr     4A0       700 CMDS",
    };
    std::string text;
    for (int i = 0; i < entries; ++i) {
        // With 15 samples, 100,000 entries make 6666 full rounds and 10 lines more, so the first
        // ten samples occur once more than the rest.
        text += lines[i % (sizeof lines / sizeof lines[0])];
        text += "\r\n";
    }
    return text;
}

void parse(benchmark::State& state, const std::string& text) {
    orven::ListingParseOptions options{false, false};
    // A fixed time instead of the clock gives every run the same input.
    options.now = 1718452800;
    options.automaticType = true;
    for (auto _ : state) {
        orven::ParsedListing r =
            orven::parseRemoteListing(orven::host::Unix, options, "/", "", text);
        benchmark::DoNotOptimize(r.files.data());
    }
    // The count is fixed here and not taken from the text, so both callers must pass 100,000
    // entries; another size would make the rate wrong.
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_AutomaticUnixListing100k(benchmark::State& state) {
    parse(state, unixListing(100000));
}
BENCHMARK(BM_AutomaticUnixListing100k)->Unit(benchmark::kMillisecond);

void BM_FurtherFormats100k(benchmark::State& state) {
    parse(state, otherFormats(100000));
}
BENCHMARK(BM_FurtherFormats100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
