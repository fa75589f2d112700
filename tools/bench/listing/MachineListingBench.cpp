// A 100,000-entry listing from the received listing file to both remote
// lists of the main window filled and shown (offscreen platform), once as
// LIST lines read by the UNIX rules and once as MLSD fact lines, in the same
// run so that their ratio means something on a busy machine; each as the
// name lists and in the details view (argument 1).

#include "UnixListing.h"

#include "listing/MlsdParser.h"
#include "listing/RemoteListing.h"
#include "profiles/SessionProfile.h"
#include "shell/BrowsingConnection.h"
#include "shell/ListBox.h"
#include "shell/MainWindow.h"
#include "shell/PaneCommands.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

orven::MainWindow* g_window = nullptr;
std::string g_dir;

std::string writeListing(const char* name, const std::string& text) {
    const std::string path = g_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// What follows the last byte of the listing: the file read and parsed into
// the remote lists, both lists filled and painted.
void fileToPanes(benchmark::State& state, bool machine) {
    const std::string path = machine ? writeListing("mlsd", machineListing(100000))
                                     : writeListing("list", unixListing(100000));
    orven::noteListingFile(orven::browsingConnection(), path, machine);
    orven::setDetailsView(state.range(0) != 0, false);
    orven::currentProfile().hostType = orven::host::Unix;
    orven::remoteLists().directory.assign(1, '/');
    for (auto _ : state) {
        orven::parseListingFile(orven::browsingConnection(), path);
        orven::showRemoteListsIn(*g_window);
        QApplication::processEvents();
        benchmark::DoNotOptimize(g_window->list(orven::cmd::RemoteFileList)->count());
    }
    if (g_window->list(orven::cmd::RemoteFileList)->count() != 90000 ||
        g_window->list(orven::cmd::RemoteDirList)->count() != 10001) {
        state.SkipWithError("the lists were not filled");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_ListFileToPanes100k(benchmark::State& state) {
    fileToPanes(state, false);
}
void BM_MlsdFileToPanes100k(benchmark::State& state) {
    fileToPanes(state, true);
}
BENCHMARK(BM_ListFileToPanes100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MlsdFileToPanes100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fact-line reader alone.
void BM_ParseMlsd100k(benchmark::State& state) {
    const std::string text = machineListing(100000);
    for (auto _ : state) {
        auto entries = orven::parseMlsdListing(text);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseMlsd100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path().toStdString();
    orven::MainWindow window;
    window.show();
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
