// The terminal window draws line-drawing cells with the line-drawing
// painter: a frame of DEC graphics (Unicode text) and one of code page 437
// bytes both come out as unbroken lines from cell to cell and row to row.

#include "screen/TTYwindow.h"

#include <QImage>
#include <QtTest>

#include <string>

using namespace talma;

class LineDrawingWindowTest : public QObject {
    Q_OBJECT

    static bool Ink(const QImage& img, int x, int y) {
        return qGray(img.pixel(x, y)) < 128; // black lines on the white screen
    }

private slots:
    void framesAreUnbrokenAcrossCellsAndRows() {
        TTYwindow w;
        FontDescription f = w.GetFontDescription();
        f.charSet = 255; // OEM: code page 437 for the byte cells
        w.SetFont(f, QRect(0, 0, 800, 480));
        w.resize(w.FitTo(QSize(900, 500)));
        ScreenBuffer& s = w.Screen();
        const std::string unicode[] = {"┌──┐", "│  │", "└──┘"};
        const std::string bytes[] = {"\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"};
        for (int r = 0; r < 3; ++r) {
            s.SetCursor(0, r);
            s.WriteUnicode(reinterpret_cast<const std::uint8_t*>(unicode[r].data()),
                           static_cast<int>(unicode[r].size()));
            s.SetCursor(10, r);
            s.WriteText(reinterpret_cast<const std::uint8_t*>(bytes[r].data()),
                        static_cast<int>(bytes[r].size()));
        }
        w.FlushDirt();
        const QImage img = w.grab().toImage();
        const int cw = w.CellWidth(), ch = w.CellHeight(), b = TTYwindow::BorderWidth;
        for (const int first : {0, 10}) {
            const int left = b + first * cw + cw / 2, right = b + (first + 3) * cw + cw / 2;
            const int top = b + ch / 2, bottom = b + 2 * ch + ch / 2;
            for (int x = left; x <= right; ++x) {
                QVERIFY2(Ink(img, x, top) && Ink(img, x, bottom),
                         qPrintable(QStringLiteral("column %1, x %2").arg(first).arg(x)));
            }
            for (int y = top; y <= bottom; ++y) {
                QVERIFY2(Ink(img, left, y) && Ink(img, right, y),
                         qPrintable(QStringLiteral("column %1, y %2").arg(first).arg(y)));
            }
            // Inside the frame nothing is drawn.
            QVERIFY(!Ink(img, b + (first + 1) * cw + cw / 2, b + ch + ch / 2));
        }
    }

    // Scan line 1 runs along the very top of its cells and the medium shade
    // covers its cells to their corners: shapes of the cell, not of a font.
    void scanLinesAndShadesFillTheirCells() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 480));
        w.resize(w.FitTo(QSize(900, 500)));
        const std::string text = "\u23BA\u23BA\u23BA \u2592\u2592";
        w.Screen().WriteUnicode(reinterpret_cast<const std::uint8_t*>(text.data()),
                                static_cast<int>(text.size()));
        w.FlushDirt();
        const QImage img = w.grab().toImage();
        const int cw = w.CellWidth(), ch = w.CellHeight(), b = TTYwindow::BorderWidth;
        for (int x = b; x < b + 3 * cw; ++x) {
            QVERIFY2(Ink(img, x, b), qPrintable(QStringLiteral("x %1").arg(x)));
            QVERIFY(!Ink(img, x, b + ch / 2));
        }
        // Every 2 x 2 block of the shade has ink, the cells' corners too.
        for (int y = b; y + 1 < b + ch; y += 2) {
            for (int x = b + 4 * cw; x + 1 < b + 6 * cw; x += 2) {
                QVERIFY2(Ink(img, x, y) || Ink(img, x + 1, y) || Ink(img, x, y + 1) ||
                             Ink(img, x + 1, y + 1),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }
};

QTEST_MAIN(LineDrawingWindowTest)
#include "LineDrawingWindowTest.moc"
