// The line-drawing painter: lines reach the cell's edges (full height, and
// joined to the next cell), corners stop at the middle, scan lines sit at
// their height, and what it does not draw is left to the font.

#include "screen/LineDrawing.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talma::LineDrawing::Draw;
using talma::LineDrawing::Handles;

// Draws rows of characters in cells of w x h; black on white.
QImage Paint(const std::vector<std::u32string>& rows, int w, int h) {
    QImage img(w * static_cast<int>(rows[0].size()), h * static_cast<int>(rows.size()),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] != U' ') {
                EXPECT_TRUE(Draw(p, QRect(static_cast<int>(c) * w, static_cast<int>(r) * h, w, h),
                                 rows[r][c], Qt::black));
            }
        }
    }
    return img;
}

bool Ink(const QImage& img, int x, int y) {
    return img.pixel(x, y) != QColor(Qt::white).rgb();
}

TEST(LineDrawing, BoxLinesJoinAcrossCellsAndFillTheCellHeight) {
    struct Size {
        int w, h;
    };
    for (Size s : {Size{7, 14}, Size{8, 16}, Size{9, 18}, Size{10, 21}, Size{16, 32}}) {
        const QImage img = Paint({U"┌─┬─┐", U"│ │ │", U"├─┼─┤", U"└─┴─┘"}, s.w, s.h);
        const int cx = s.w / 2, cy = s.h / 2;
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        // The top line runs unbroken from the first corner to the last.
        for (int x = cx; x <= 4 * s.w + cx; ++x) {
            ASSERT_TRUE(Ink(img, x, cy)) << size << " x " << x;
        }
        // The left line runs unbroken from the top corner to the bottom one,
        // through the whole height of the cells between.
        for (int y = cy; y <= 3 * s.h + cy; ++y) {
            ASSERT_TRUE(Ink(img, cx, y)) << size << " y " << y;
        }
        // Corners stop at the middle: nothing left of or above the first.
        for (int x = 0; x < cx - 2; ++x) {
            EXPECT_FALSE(Ink(img, x, cy)) << size << " x " << x;
        }
        for (int y = 0; y < cy - 2; ++y) {
            EXPECT_FALSE(Ink(img, cx, y)) << size << " y " << y;
        }
        // The empty cells stay empty.
        EXPECT_FALSE(Ink(img, s.w + cx, s.h + cy)) << size;
    }
}

TEST(LineDrawing, DoubleAndHeavyLinesJoinTheirNeighbours) {
    const int w = 10, h = 20;
    const QImage img = Paint({U"╔═╗", U"━╋━"}, w, h);
    // Two lines, both reaching from one cell into the next.
    int lines = 0;
    for (int y = 0; y < h; ++y) {
        if (Ink(img, w - 1, y) && Ink(img, w, y) && Ink(img, 2 * w, y)) {
            ++lines;
        }
    }
    EXPECT_GE(lines, 2);
    // The heavy line is thicker than a light one would be, and unbroken.
    int thick = 0;
    for (int y = h; y < 2 * h; ++y) {
        thick += Ink(img, w / 2, y);
    }
    EXPECT_GE(thick, 3);
    for (int x = 0; x < 3 * w; ++x) {
        ASSERT_TRUE(Ink(img, x, h + h / 2)) << x;
    }
}

TEST(LineDrawing, ScanLinesBlocksAndWhatIsLeftToTheFont) {
    const int w = 8, h = 18;
    const QImage scan = Paint({U"⎺⎽▀▄█"}, w, h);
    EXPECT_TRUE(Ink(scan, w / 2, 0));          // scan line 1 at the top
    EXPECT_FALSE(Ink(scan, w / 2, h / 2));
    EXPECT_TRUE(Ink(scan, w + w / 2, h - 1));  // scan line 9 at the bottom
    EXPECT_FALSE(Ink(scan, w + w / 2, h / 2));
    EXPECT_TRUE(Ink(scan, 2 * w, 0));          // upper half
    EXPECT_FALSE(Ink(scan, 2 * w, h - 1));
    EXPECT_TRUE(Ink(scan, 3 * w, h - 1));      // lower half
    EXPECT_FALSE(Ink(scan, 3 * w, 0));
    for (int y = 0; y < h; ++y) {               // full block, every pixel
        for (int x = 4 * w; x < 5 * w; ++x) {
            ASSERT_TRUE(Ink(scan, x, y)) << x << "," << y;
        }
    }
    for (char32_t c : {U'A', U'\u2504', U'\u256D', U'\u2594', U' '}) {
        EXPECT_FALSE(Handles(c)) << static_cast<unsigned>(c);
        QImage img(8, 16, QImage::Format_RGB32);
        QPainter p(&img);
        EXPECT_FALSE(Draw(p, QRect(0, 0, 8, 16), c, Qt::black));
    }
    for (char32_t c : {U'┌', U'─', U'│', U'┼', U'⎻', U'▒', U'◆', U'╬', U'╴'}) {
        EXPECT_TRUE(Handles(c)) << static_cast<unsigned>(c);
    }
}

} // namespace
