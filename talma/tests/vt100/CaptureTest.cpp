// Recorded host output through the shipped module (loaded as the program
// loads it), the block interpreter and the screen: a shell session with
// coloured ls, a full-screen editor redraw with scroll regions, and an ANSI
// picture in code page 437. Each is fed in the main window's 2049-byte
// chunks and again one byte at a time; both must give the same cells.

#include "emulation/EmulationHost.h"
#include "platform/core/Locations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talma {
namespace {

// Replays recorded output through an EmulationHost into an 80 by 24 ScreenBuffer and checks the
// resulting text, colours, attributes and cursor. Check drives each test: it reads a capture,
// feeds it to one Terminal, compares the rows and hands that terminal to an optional callback. It
// then replays the same bytes into a second Terminal and compares the two cell by cell. Captures
// are looked up under TEST_SOURCE_DIR, or under the current folder when that is not set. A file
// that cannot be opened reads as empty, which Check reports as a failure.
std::string Capture(const char* name) {
    const char* src = std::getenv("TEST_SOURCE_DIR");
    std::ifstream f(std::string(src ? src : ".") + "/talma/tests/vt100/captures/" + name,
                    std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Terminal {
    ScreenBuffer screen{80, 24};
    // Must stay below screen: members are built in order and destroyed in reverse, so the screen
    // outlives the host that was given it.
    EmulationHost host{screen};

    Terminal() {
        const std::string path =
            platform::joinPath(platform::programDirectory(), "../bin/vt100.so");
        // An ASSERT cannot be used in a constructor because it returns a value-less result, so a
        // failed load is recorded and the test goes on.
        EXPECT_EQ(host.Load(path), EmulationHost::LoadResult::Loaded) << path;
    }
    // The last piece may be shorter: 5000 bytes in chunks of 2049 go in as 2049, 2049 and 902. A
    // chunk of 0 would loop for ever.
    void Feed(const std::string& bytes, std::size_t chunk) {
        for (std::size_t i = 0; i < bytes.size(); i += chunk) {
            EXPECT_TRUE(host.Feed(bytes.data() + i, std::min(chunk, bytes.size() - i)));
        }
    }
    std::string Row(int r) const {
        const ScreenBuffer::Line* l = screen.ScreenLine(r);
        if (!l) {
            return "";
        }
        std::string t = l->Bytes(0, 80);
        // Trailing blanks are cut, so expected rows are written without them. For a blank row
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    // Does not check for a missing line as Row does, so use it only for rows known to exist.
    const ScreenBuffer::Line& Line(int r) const { return *screen.ScreenLine(r); }
};

void ExpectSameCells(const Terminal& a, const Terminal& b) {
    for (int r = 0; r < 24; ++r) {
        const ScreenBuffer::Line* x = a.screen.ScreenLine(r);
        const ScreenBuffer::Line* y = b.screen.ScreenLine(r);
        // ASSERT leaves the function on a mismatch, so below this line y is valid whenever x is.
        ASSERT_EQ(x == nullptr, y == nullptr) << r;
        if (x) {
            for (int c = 0; c < ScreenBuffer::LineCells; ++c) {
                EXPECT_EQ(x->characters[c], y->characters[c]) << "row " << r << " col " << c;
                EXPECT_EQ(x->colors[c], y->colors[c]) << "row " << r << " col " << c;
                EXPECT_EQ(x->attributes[c], y->attributes[c]) << "row " << r << " col " << c;
            }
        }
    }
    EXPECT_EQ(a.screen.Cursor().row, b.screen.Cursor().row);
    EXPECT_EQ(a.screen.Cursor().column, b.screen.Cursor().column);
}

// Rows beyond the given list are not checked against expected text, only between the two replays.
// The callback is a plain function pointer, so a lambda passed here cannot capture anything.
void Check(const char* name, const std::vector<std::string>& rows,
           void (*more)(const Terminal&) = nullptr) {
    const std::string bytes = Capture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    Terminal chunked;
    chunked.Feed(bytes, 2049);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(chunked.Row(static_cast<int>(r)), rows[r]) << name << " row " << r;
    }
    if (more) {
        more(chunked);
    }
    Terminal bytewise;
    bytewise.Feed(bytes, 1);
    ExpectSameCells(chunked, bytewise);
}

constexpr ColorRef Rgb(unsigned r, unsigned g, unsigned b) {
    return MakeColorRef(r, g, b);
}

TEST(Captures, ShellSessionWithColouredLs) {
    Check("ls-color.vt",
          {
              "user@host:~/demo$ ls --color=always -l",
              "total 16",
              "-rw-r--r-- 1 root root    0 Dec 22 02:15 archive.tar.gz",
              "-rwxr-xr-x 1 root root    8 Dec 22 02:15 build.sh",
              "drwxr-xr-x 2 root root 4096 Dec 22 02:15 docs",
              "lrwxrwxrwx 1 root root    9 Dec 22 02:15 link -> notes.txt",
              "-rw-r--r-- 1 root root    5 Dec 22 02:15 notes.txt",
              "drwxr-xr-x 2 root root 4096 Dec 22 02:15 src",
              "user@host:~/demo$ ls --color=always",
              "archive.tar.gz  build.sh  docs  link  notes.txt  src",
              "user@host:~/demo$ exit",
              "exit",
              "",
          },
          [](const Terminal& t) {
              // Bold green prompt and executable, bold blue directory, then
              // the defaults again.
              EXPECT_EQ(t.Line(0).colors[0].foreground, Rgb(85, 255, 85));
              EXPECT_EQ(t.Line(0).attributes[0], AttrBold);
              // user@host fills columns 0 to 8; column 9 is the colon after it.
              EXPECT_EQ(t.Line(0).colors[9].foreground, t.screen.DefaultColors().foreground);
              // In the long listing names begin at column 41, so column 42 is the second letter of
              // each name.
              EXPECT_EQ(t.Line(3).colors[42].foreground, Rgb(85, 255, 85));
              EXPECT_EQ(t.Line(4).colors[42].foreground, Rgb(85, 85, 255));
              // Column 40 is the blank before the name, which must not pick up the bold.
              EXPECT_EQ(t.Line(4).attributes[40], 0);
              EXPECT_EQ(t.Line(5).colors[42].foreground, Rgb(85, 255, 255));
              // link ends at column 44, and column 47 is the > of the arrow.
              EXPECT_EQ(t.Line(5).colors[47].foreground, t.screen.DefaultColors().foreground);
          });
}

TEST(Captures, FullScreenRedrawWithScrollRegions) {
    std::vector<std::string> rows = {"inserted at the top", "line number 1", "line number 2",
                                     "line number 3"};
    // There is no line number 4 on the final screen. Four rows above, nineteen here and the empty
    // one below make up the 24 rows.
    for (int n = 5; n <= 23; ++n) {
        rows.push_back("line number " + std::to_string(n));
    }
    rows.push_back("");
    Check("vim-redraw.vt", rows, [](const Terminal& t) {
        EXPECT_EQ(t.screen.Cursor().row, 23);
        // Rows count from 0, so 0 to 23 is the full screen: the regions set during the redraw are
        // no longer in force.
        EXPECT_EQ(t.screen.RegionTop(), 0);
        EXPECT_EQ(t.screen.RegionBottom(), 23);
    });
}

TEST(Captures, AnsiPictureInCodePage437) {
    // The border is 1 + 13 + 1 = 15 cells wide, so the padding of 32 - 15 blanks in the first row
    // puts \xFE at column 32. Rows hold the raw code page bytes, not converted text.
    const std::string top = "\xC9" + std::string(13, '\xCD') + "\xBB";
    Check("ansi-picture.vt",
          {
              top + std::string(32 - 15, ' ') + "\xFE",
              "\xBA\xB2\xB1\xB0 TALMA \xB0\xB1\xB2\xBA",
              "\xC8" + std::string(13, '\xCD') + "\xBC",
              std::string(10, ' ') + "\xDC\xDF!",
              "dark grey reverse",
          },
          [](const Terminal& t) {
              // In this row column 0 is the border, 1 to 3 are the shades, 4 is a blank and 5 is
              // the T.
              const ScreenBuffer::Line& l = t.Line(1);
              EXPECT_EQ(l.colors[0].foreground, Rgb(255, 255, 85)); // bold yellow
              EXPECT_EQ(l.colors[0].background, Rgb(0, 0, 170));
              EXPECT_EQ(l.colors[1].foreground, Rgb(255, 85, 85)); // blink: bright back
              EXPECT_EQ(l.colors[1].background, Rgb(85, 85, 255));
              EXPECT_EQ(l.colors[4].background, Rgb(0, 0, 170));
              EXPECT_EQ(l.colors[5].foreground, Rgb(255, 255, 255));
              EXPECT_EQ(t.Line(4).colors[0].foreground, Rgb(85, 85, 85));
              // Column 10 is the r of reverse, after the nine letters and blank of dark grey and
              // one more blank.
              EXPECT_EQ(t.Line(4).attributes[10], AttrInverse);
          });
}

} // namespace
} // namespace talma
