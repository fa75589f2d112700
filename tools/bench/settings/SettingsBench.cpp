// Reading settings from a large profile file, as the programs do at start:
// a few dozen keys from a 10 MB file that was written in an earlier session.
// Each iteration dates the file anew, so the first read of it finds a changed
// file and reads it from disk, and the other reads find it unchanged.
// The time of one iteration is the settings part of a start-up; it must stay
// far below 0.3 s.

#include "platform/core/ProfileFile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/time.h>

namespace {

namespace fs = std::filesystem;

constexpr int kKeysAtStart = 60;

const std::string& largeFile() {
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / ("settings-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string p = (dir / "TALMA.INI").string();
        std::ofstream out(p, std::ios::binary);
        out << "[Terminal]\r\n";
        for (int i = 0; i < kKeysAtStart; ++i) {
            out << "Setting" << i << "=" << i << "\r\n";
        }
        // Ten megabytes of sections the start-up never asks for.
        std::size_t written = 0;
        for (int s = 0; written < (10u << 20); ++s) {
            const std::string header = "\r\n[Session" + std::to_string(s) + "]\r\n";
            out << header;
            written += header.size();
            for (int k = 0; k < 40; ++k) {
                const std::string line =
                    "Key" + std::to_string(k) + "=" + std::string(48, 'a' + k % 26) + "\r\n";
                out << line;
                written += line.size();
            }
        }
        return p;
    }();
    return path;
}

void dateBack(const std::string& path, long seconds) {
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
}

void BM_StartUpReadsFromTenMegabytes(benchmark::State& state) {
    const std::string& path = largeFile();
    long age = 3600;
    long sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dateBack(path, age++);
        state.ResumeTiming();
        const platform::ProfileFile ini(path);
        for (int i = 0; i < kKeysAtStart; ++i) {
            sum += ini.readInt("Terminal", "Setting" + std::to_string(i), 0);
        }
        sum += static_cast<long>(ini.readString("Session7", "Key3").size());
    }
    benchmark::DoNotOptimize(sum);
    state.counters["file MB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_StartUpReadsFromTenMegabytes)->Unit(benchmark::kMillisecond);

void BM_ReadOfAnUnchangedFile(benchmark::State& state) {
    const std::string& path = largeFile();
    dateBack(path, 7200);
    const platform::ProfileFile ini(path);
    long sum = ini.readInt("Terminal", "Setting1", 0);
    for (auto _ : state) {
        sum += ini.readInt("Session99", "Key7", 0);
        sum += static_cast<long>(ini.readString("Terminal", "Setting59").size());
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ReadOfAnUnchangedFile)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(fs::path(largeFile()).parent_path());
    return 0;
}
