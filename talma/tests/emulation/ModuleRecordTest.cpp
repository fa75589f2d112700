// Both emulation modules, fed a corpus (the fuzz seeds, the recorded host
// captures and generated mixes of every kind of sequence) whole and split in
// two at every byte, each run applied to a real screen so that the sequences
// that wait for the cursor read the one the blocks made. Every run must give
// the blocks and the screen recorded in records/modules.txt. That file was
// written from the modules as they were before their parser moved into
// shared code; TALMA_RECORD_MODULES=path writes it afresh.

#include "../support/BlockCapture.h"
#include "Vt100Emulation.h"
#include "XtermEmulation.h"

#include "emulation/BlockInterpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using talma::BlockInterpreter;
using talma::ScreenBuffer;

// The root for both the corpus folders and the record file. Without the variable the current
// directory is used, so the test then has to be started from the top of the source tree.
std::string SourceDir() {
    const char* src = std::getenv("TEST_SOURCE_DIR");
    return src ? src : ".";
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which the test turns into a failure by requiring that every input has bytes.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Pieces of host output of every kind both modules read; a mix strings
// random ones together, so sequences meet text, the right edge, each other
// and the cursor waits in every order.
const std::vector<std::string>& Pieces() {
    // Mix picks by index modulo the size of this list, so adding, removing or moving one piece
    // changes the generated mixes and makes their records stale. Some literals are split, as in
    // ESC followed by 7, because a hex escape would otherwise take the next digit or letter as
    // part of its value.
    static const std::vector<std::string> pieces = {
        "hello",
        "wide \xe6\x97\xa5\xe6\x9c\xac",
        "\xc3\xa9",
        "\xf0\x9f\x98\x80",
        "e\xcc\x81",
        "\xff",
        "\xc3",
        "\xe2\x82",
        "\x80",
        "\xa9\xb1",
        "\r",
        "\n",
        "\r\n",
        "\b",
        "\t",
        "\x7f",
        "\x05",
        "\x07",
        "\x1b[1;31m",
        "\x1b[0m",
        "\x1b[m",
        "\x1b[1;4;5;7;9m",
        "\x1b[22;24;27m",
        "\x1b[38;5;200m",
        "\x1b[48;5;17m",
        "\x1b[38:2::10:20:30m",
        "\x1b[48;2;1;2;3m",
        "\x1b[39;49m",
        "\x1b[92;104m",
        "\x1b[4:0m",
        "\x1b[58;5;3m",
        "\x1b[H",
        "\x1b[5;70H",
        "\x1b[24;80H",
        "\x1b[6n",
        "\x1b[?6n",
        "\x1b[5n",
        "\x1b[G",
        "\x1b[40G",
        "\x1b[80`",
        "\x1b[d",
        "\x1b[12d",
        "\x1b[2J",
        "\x1b[J",
        "\x1b[1J",
        "\x1b[3J",
        "\x1b[K",
        "\x1b[1K",
        "\x1b[2K",
        "\x1b[3L",
        "\x1b[2M",
        "\x1b[4@",
        "\x1b[3P",
        "\x1b[5X",
        "\x1b[2S",
        "\x1b[T",
        "\x1b[3b",
        "\x1b[4;20r",
        "\x1b[r",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[20h",
        "\x1b[20l",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?47h",
        "\x1b[?47l",
        "\x1b[?1047l",
        "\x1b[?1h",
        "\x1b[?1l",
        "\x1b=",
        "\x1b>",
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b[s",
        "\x1b[u",
        "\x1b"
        "D",
        "\x1bM",
        "\x1b"
        "E",
        "\x1bH",
        "\x1b[g",
        "\x1b[3g",
        "\x1b(0",
        "lqkxjmntuvw`afg~",
        "\x1b(B",
        "\x1b)0",
        "\x1b(A#",
        "\x0e",
        "\x0f",
        "\x1b]0;title \xc3\xa9\x07",
        "\x1b]2;t\x1b\\",
        "\x1b]4;1;rgb:0/0/0\x07",
        "\x1bP1$q\x1b\\",
        "\x1b_apc\x1b\\",
        "\x1b[c",
        "\x1b[>c",
        "\x1b"
        "Z",
        "\x1b[18t",
        "\x1b[A",
        "\x1b[3B",
        "\x1b[10C",
        "\x1b[2D",
        "\x1b[E",
        "\x1b[F",
        "\x1b[2I",
        "\x1b[e",
        "\x1b[a",
        "\x1b[ 2q",
        "\x1b[!p",
        "\x1b#8",
        "\x18",
        "\x1a",
        "\x1b[99999999999;1H",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;"
        "30;31;32;33;34m",
        "\x1b[?1000h",
        "\x1b[?1006h",
        "\x1b[?1000l",
        "\x1b[?2004h",
        "\x1b[?25l",
        "\x1b[?25h",
        "\x1b[?5h",
        "\x1b[?5l",
        "\x85",
        "\x9b"
        "2J",
        "\x9d"
        "0;c1\x9c",
        "\x84",
        "\x8d",
        "\x1b[1\x1b[2m",
        "\x1b[1;\n2H",
        "\x1b[?1;2$p",
        "\x1b[=c",
        "\x1b[1 p",
        std::string(100, 'x'),
        std::string(79, '.'),
        "\x1b[80G"
        "ab",
        "\x1b[80G\t\tz",
        "\x1b[78G\x1b[5C"
        "q",
        "\x1b[80G\b"
        "b",
        "\x1b[80G"
        "c\x1b[6n",
        "\x1b[80G"
        "d\x1b[K",
        "\x1b[80G"
        "e\x1b[A"
        "f",
    };
    return pieces;
}

// The same seed has to give the same bytes everywhere, since the digests are on record. The
// standard fixes the output of mt19937, and a plain remainder is used because the library
// distributions may differ between implementations. The length is a minimum: the last piece is
// added whole, and as the longest has 100 bytes, a mix for 800 ends at 899 at most.
std::string Mix(unsigned seed, std::size_t length) {
    std::mt19937 rng(seed);
    const auto& pieces = Pieces();
    std::string s;
    while (s.size() < length) {
        s += pieces[rng() % pieces.size()];
    }
    return s;
}

struct Input {
    std::string name;
    std::string bytes;
};

std::vector<Input> Corpus() {
    std::vector<Input> corpus;
    const std::filesystem::path src = SourceDir();
    for (const char* folder : {"tools/fuzz/seeds/fuzz_xterm", "tools/fuzz/seeds/fuzz_vt100",
                               "talma/tests/vt100/captures"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(src / folder)) {
            files.push_back(e.path());
        }
        // directory_iterator gives no fixed order. Sorting makes a newly written record list its
        // inputs in the same order each time, so two records can be compared line by line.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            // Only the file name, without its folder, becomes part of the key in the record, so
            // renaming a seed or a capture means recording again.
            corpus.push_back({f.filename().string(), ReadFile(f)});
        }
    }
    for (unsigned seed = 1; seed <= 8; ++seed) {
        corpus.push_back({"mix" + std::to_string(seed), Mix(seed, 800)});
    }
    return corpus;
}

// FNV-1a in 64 bits: each byte is xored in before the multiplication, which wraps. It takes the
// running value h and returns the next, so calls can be chained over several fields, and the order
// of those calls is part of the result.
std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}

// One module on an 80x24 screen: the blocks as printed, then every cell
// and the cursor.
template <class Emulation>
struct Run {
    ScreenBuffer screen{80, 24};
    BlockInterpreter interpreter{screen};
    // Points at the live cursor of the screen above, so the module sees each move as soon as a
    // block is applied. This needs screen to be declared first and its cursor to match
    // EmulationCursor in layout. A Run also has to stay where it was built, as the pointer leads
    // into the object itself.
    Emulation emulation{reinterpret_cast<const EmulationCursor*>(&screen.Cursor())};
    blockcapture::Capture capture;

    Run(const char* charset, int version) {
        interpreter.SetVersion(version);
        // A null charset leaves the module on the character set it starts with, which is a setup
        // of its own in the test.
        if (charset) {
            emulation.SetCharacterSet(charset);
        }
        emulation.SetScreenSize(80, 24);
    }
    void Feed(const std::string& s) {
        emulation.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        EmulationBlock b;
        // Takes one block at a time and applies it before asking for the next. A sequence that
        // waits for the cursor can only go on once the earlier blocks have moved it, so draining
        // all blocks first and applying them afterwards would give it an old position. The count
        // is read again each round because more blocks may come up that way.
        while (emulation.BlockCount() != 0) {
            emulation.NextBlock(b);
            interpreter.Apply(b);
            capture.Add(b);
        }
    }
    // Chains the printed blocks, the rows from top to bottom and the cursor into one value. Two
    // runs agree only if both the blocks and the resulting screen do, barring a hash collision.
    std::uint64_t Digest() const {
        const std::string out = capture.Output();
        std::uint64_t h = Fnv(0xCBF29CE484222325ull, out.data(), out.size());
        for (int r = 0; r < screen.Rows(); ++r) {
            const ScreenBuffer::Line* l = screen.ScreenLine(r);
            if (!l) {
                // Marks a row that has no line, so that it does not hash like a row that was
                // skipped or one that holds blanks.
                h = Fnv(h, "-", 1);
                continue;
            }
            h = Fnv(h, l->characters, sizeof l->characters);
            // Hashes the two members separately and not the struct as a whole, so padding bytes,
            // whose values are not defined, cannot get into the digest.
            for (const auto& c : l->colors) {
                h = Fnv(h, &c.foreground, sizeof c.foreground);
                h = Fnv(h, &c.background, sizeof c.background);
            }
            h = Fnv(h, l->attributes, sizeof l->attributes);
        }
        const int cursor[2] = {screen.Cursor().column, screen.Cursor().row};
        return Fnv(h, cursor, sizeof cursor);
    }
};

// The digest of the whole feed, and one over the digests of every split.
template <class Emulation>
std::pair<std::uint64_t, std::uint64_t> Record(const std::string& bytes, const char* charset,
                                               int version) {
    Run<Emulation> whole(charset, version);
    whole.Feed(bytes);
    std::uint64_t splits = 0xCBF29CE484222325ull;
    // An input of n bytes has n - 1 inner split points, each run on a fresh screen and module so
    // that no state carries over. The bytes fed grow with the square of the length: a mix of 800
    // bytes is run 799 times. An input of one byte has no split, and its second digest is just the
    // starting value.
    for (std::size_t k = 1; k < bytes.size(); ++k) {
        Run<Emulation> r(charset, version);
        r.Feed(bytes.substr(0, k));
        r.Feed(bytes.substr(k));
        const std::uint64_t d = r.Digest();
        splits = Fnv(splits, &d, sizeof d);
    }
    return {whole.Digest(), splits};
}

// Reads lines of the form key, tab, value. The tab is the separator because keys contain spaces.
// Lines without one are skipped, and a file that cannot be opened gives an empty map.
std::map<std::string, std::string> Recorded() {
    std::map<std::string, std::string> lines;
    std::ifstream f(SourceDir() + "/talma/tests/emulation/records/modules.txt");
    std::string line;
    while (std::getline(f, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) {
            lines[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return lines;
}

// Has two modes. Normally each digest is compared with its record; with TALMA_RECORD_MODULES set
// nothing is compared and the digests are collected for a new file. The split digest is checked
// against its own record and not against the whole one, so a module whose blocks depend on how the
// input was cut can still pass if it does so as recorded.
TEST(ModuleRecord, BlocksAndScreensAsRecordedWholeAndSplitAtEveryByte) {
    struct Setup {
        const char* module;
        const char* charset;
    };
    static constexpr Setup kSetups[] = {
        {"xterm", EMULATION_CHARSET_UTF8},   {"xterm", EMULATION_CHARSET_CP437},
        {"xterm", EMULATION_CHARSET_LATIN1}, {"vt100", nullptr},
        {"vt100", EMULATION_CHARSET_UTF8},
    };
    const std::map<std::string, std::string> recorded = Recorded();
    const char* out = std::getenv("TALMA_RECORD_MODULES");
    if (!out) {
        // Without this check a wrong source directory would show up only as a missing key. When
        // recording, the file may well not exist yet.
        ASSERT_FALSE(recorded.empty());
    }
    std::string written;
    for (const Input& in : Corpus()) {
        ASSERT_FALSE(in.bytes.empty()) << in.name;
        for (const Setup& s : kSetups) {
            // For example "vt100 bytes mix1" for the setup with no character set. This text is the
            // only link between an input and its record, so changing its form invalidates the
            // whole file.
            const std::string key =
                std::string(s.module) + " " + (s.charset ? s.charset : "bytes") + " " + in.name;
            const auto [whole, splits] =
                std::string(s.module) == "xterm"
                    ? Record<xterm::XtermEmulation>(in.bytes, s.charset, 2)
                    : Record<vt100::Vt100Emulation>(in.bytes, s.charset, 1);
            char value[64];
            // Two numbers of 16 hex digits padded with zeros and one space between them, 33
            // characters in all. The fixed width is what lets the checks below take the first from
            // 0 to 15 and the second from 17 on.
            std::snprintf(value, sizeof value, "%016llx %016llx",
                          static_cast<unsigned long long>(whole),
                          static_cast<unsigned long long>(splits));
            written += key + "\t" + value + "\n";
            if (!out) {
                const auto it = recorded.find(key);
                // An input with no record ends the test at once, so a new seed or capture has to
                // be recorded before it can pass. A digest that differs is reported without
                // stopping, so that one run shows all of them.
                ASSERT_NE(it, recorded.end()) << key;
                EXPECT_EQ(it->second.substr(0, 16), std::string(value).substr(0, 16))
                    << key << ": fed whole";
                EXPECT_EQ(it->second.substr(17), std::string(value).substr(17))
                    << key << ": split at every byte";
            }
        }
    }
    // Written in one go after the last input. If an assertion stops the test earlier, the file at
    // that path is left untouched and not cut short.
    if (out) {
        std::ofstream(out, std::ios::binary) << written;
    }
}

} // namespace
