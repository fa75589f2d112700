// What Copy and the primary selection take from the screen, in both forms.

#include "screen/SelectionText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talma {
namespace {

// Either position may come first; the later one is exclusive, so {0, 0} to {0, 10} takes cells 0
// to 9.
struct Case {
    const char* name;
    std::vector<std::string> rows; // UTF-8, written from column 0 of rows 0, 1, ...
    LinePosition from, to;         // ring line, column (the screen starts at line 0)
    std::string trimmed, padded;
};

// n must not be negative, since the cast would turn it into a huge length.
std::string Spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

TEST(SelectionText, TrimmedWithLfOrPaddedWithCrLf) {
    // Bytes and cells differ here: e is two bytes in one cell, wide three bytes in two cells, mark
    // a letter and a combining accent in one cell. Two wide, a blank, mark and e fill 7 cells, so
    // a selection up to column 9 ends in two blanks.
    const std::string e = "\xc3\xa9", wide = "\xe6\x97\xa5", mark = "e\xcc\x81";
    // Padded fills a held line before the last to column 80, so "bc" from column 1 takes 77
    // blanks. The last line stops at the selection's end: "de" up to column 20 takes 18.
    const Case cases[] = {
        {.name = "blanks inside stay, trailing ones go",
         .rows = {"ls  -l"},
         .from = {0, 0},
         .to = {0, 10},
         .trimmed = "ls  -l",
         .padded = "ls  -l" + Spaces(4)},
        {.name = "ends in either order",
         .rows = {"abc", "", "de"},
         .from = {2, 20},
         .to = {0, 1},
         .trimmed = "bc\n\nde",
         .padded = "bc" + Spaces(77) + "\r\n" + Spaces(80) + "\r\n" + "de" + Spaces(18)},
        {.name = "up to column 0 of the next line",
         .rows = {"abc", "next"},
         .from = {0, 0},
         .to = {1, 0},
         .trimmed = "abc\n",
         .padded = "abc" + Spaces(77) + "\r\n"},
        {.name = "a line of blanks only",
         .rows = {"", "x"},
         .from = {0, 3},
         .to = {1, 1},
         .trimmed = "\nx",
         .padded = Spaces(77) + "\r\nx"},
        {.name = "wide characters and combining marks come whole",
         .rows = {wide + wide + " " + mark + e + "  "},
         .from = {0, 0},
         .to = {0, 9},
         .trimmed = wide + wide + " " + mark + e,
         .padded = wide + wide + " " + mark + e + Spaces(2)},
        {.name = "lines the ring does not hold give their line ends only",
         .rows = {},
         .from = {1500, 0},
         .to = {1502, 5},
         .trimmed = "\n\n",
         .padded = "\r\n\r\n"},
        {.name = "an empty selection",
         .rows = {"abc"},
         .from = {0, 2},
         .to = {0, 2},
         .trimmed = "",
         .padded = ""},
    };
    for (const Case& c : cases) {
        ScreenBuffer s(80, 24);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const std::string blanks = Spaces(80); // the row is a line of blanks first
            s.SetCursor(0, static_cast<int>(r));
            s.WriteUnicode(reinterpret_cast<const std::uint8_t*>(blanks.data()), 80);
            // The 80 blanks have left the cursor past the last column, so it must go back, or the
            // text would start in the next row.
            s.SetCursor(0, static_cast<int>(r));
            s.WriteUnicode(reinterpret_cast<const std::uint8_t*>(c.rows[r].data()),
                           static_cast<int>(c.rows[r].size()));
        }
        EXPECT_EQ(SelectionText(s, c.from, c.to, CopyForm::Trimmed), c.trimmed) << c.name;
        EXPECT_EQ(SelectionText(s, c.from, c.to, CopyForm::Padded), c.padded) << c.name;
    }
}

} // namespace
} // namespace talma
