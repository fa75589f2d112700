// Parsing a 100,000-entry UNIX listing and filling both remote lists of the
// main window with it (offscreen platform).

#include "UnixListing.h"

#include "listing/RemoteListing.h"
#include "listing/RemoteListingParser.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/PaneCommands.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Borrowed pointer to the window on main's stack. main sets it before the benchmarks run, so they
// use it without a null check.
orven::MainWindow* g_window = nullptr;

void BM_ParseAndFillRemoteLists100k(benchmark::State& state) {
    // Built once outside the loop, so making the text does not count towards the measured time.
    const std::string text = unixListing(100000);
    const bool longDir = state.range(0) != 0;
    for (auto _ : state) {
        orven::ParsedListing parsed =
            orven::parseRemoteListing(orven::host::Unix, {longDir, false}, "/", "", text);
        orven::RemoteLists& l = orven::remoteLists();
        l.directory.assign(1, '/');
        // The assign drops the entries of the iteration before, so the insert below starts from
        // ".." alone and the list does not grow from run to run.
        l.directories.assign(1, "..");
        l.directories.insert(l.directories.end(), parsed.directories.begin(),
                             parsed.directories.end());
        l.files = std::move(parsed.files);
        l.longestFileIndex = parsed.longestFileIndex;
        orven::showRemoteListsIn(*g_window);
        // Handles the events the fill has queued, so their cost falls into the iteration that
        // caused them.
        QApplication::processEvents();
        benchmark::DoNotOptimize(g_window->list(orven::cmd::RemoteFileList)->count());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseAndFillRemoteLists100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt needs the application object before any widget, so it comes ahead of the window.
    QApplication app(argc, argv);
    orven::MainWindow window;
    window.show();
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
