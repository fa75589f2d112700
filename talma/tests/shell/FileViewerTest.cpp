/*
 * Plays files through a FileViewer by sending it timer messages by hand, so each step happens at
 * once and no event loop is needed. The viewer hands its bytes to a sink callback and reports the
 * end through a second callback; the tests check both against the number of ticks sent.
 */
#include "shell/FileViewer.h"

#include "platform/core/Locations.h"

#include <gtest/gtest.h>

#include <fstream>

namespace talma {
namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = platform::joinPath(platform::settingsHome("talma"), name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a viewer opens it. Binary mode keeps the bytes exact.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Played {
    std::string bytes;
    std::vector<std::size_t> steps;
    int done = 0;
};

void Tick(FileViewer& v) {
    v.SendMessage(platform::WM_TIMER, FileViewer::kTimer);
}

TEST(FileViewer, PlaysTenBytesPerTickAndEndsOnTheNext) {
    Played p;
    FileViewer v(
        WriteFile("25.ans", "0123456789abcdefghijKLMNO"),
        [&](const char* d, std::size_t n) {
            p.bytes.append(d, n);
            p.steps.push_back(n);
        },
        [&](FileViewer*) { ++p.done; });
    // 25 bytes take three ticks: 10, 10 and 5. The short last piece does not end playback; that
    // takes a fourth tick, which finds nothing left.
    for (int i = 0; i < 3; ++i) {
        Tick(v);
    }
    EXPECT_EQ(p.steps, (std::vector<std::size_t>{10, 10, 5}));
    EXPECT_EQ(p.done, 0);
    Tick(v);
    EXPECT_EQ(p.done, 1);
    EXPECT_TRUE(v.Finished());
    Tick(v); // a late tick does nothing more
    EXPECT_EQ(p.done, 1);
    EXPECT_EQ(p.bytes, "0123456789abcdefghijKLMNO");
}

TEST(FileViewer, TwoViewersInterleave) {
    std::string screen;
    auto sink = [&](const char* d, std::size_t n) { screen.append(d, n); };
    // Both write to one string, so its order shows whose tick ran. The third round has no bytes to
    // give and only finishes them.
    FileViewer a(WriteFile("a.ans", std::string(15, 'a')), sink, nullptr);
    FileViewer b(WriteFile("b.ans", std::string(15, 'b')), sink, nullptr);
    for (int i = 0; i < 3; ++i) {
        Tick(a);
        Tick(b);
    }
    EXPECT_EQ(screen, std::string(10, 'a') + std::string(10, 'b') + std::string(5, 'a') +
                          std::string(5, 'b'));
    EXPECT_TRUE(a.Finished() && b.Finished());
}

TEST(FileViewer, UnreadableFileEndsAtTheFirstTick) {
    int done = 0;
    // The sink may be null here because no bytes ever reach it.
    FileViewer v("/nonexistent/file.ans", nullptr, [&](FileViewer*) { ++done; });
    Tick(v);
    EXPECT_EQ(done, 1);
}

TEST(FileViewer, LargeFileIsNeverReadAtOnce) {
    // 2 MB of garbage: each tick hands over at most 10 bytes, whatever is in the file.
    std::string garbage(2 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // A fixed formula instead of random numbers, so every run plays the same bytes.
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    std::size_t most = 0, total = 0;
    FileViewer v(
        WriteFile("big.bin", garbage),
        [&](const char*, std::size_t n) {
            most = std::max(most, n);
            total += n;
        },
        nullptr);
    // 1000 ticks of 10 bytes cover 10000 of 2097152, so the viewer must still be unfinished.
    for (int i = 0; i < 1000; ++i) {
        Tick(v);
    }
    EXPECT_EQ(most, 10u);
    EXPECT_EQ(total, 10000u);
    EXPECT_FALSE(v.Finished());
}

} // namespace
} // namespace talma
