// The terminal window over its buffer: painting, fonts fitted to the frame,
// the scroll bar, the view keys and the selection. testPattern also writes
// the picture it checks to the build folder (screen-pattern.png).

#include "screen/TTYwindow.h"

#include "platform/core/CodePages.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QtTest>

#include <cstdlib>

using namespace talma;

namespace {

void WriteUtf8(TTYwindow& w, const std::string& s) {
    w.Screen().WriteUnicode(reinterpret_cast<const std::uint8_t*>(s.data()),
                            static_cast<int>(s.size()));
}

struct Recorder : ReplyTarget {
    std::string sent;
    void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
};

void Write(TTYwindow& w, const std::string& s) {
    w.Screen().WriteText(reinterpret_cast<const std::uint8_t*>(s.data()),
                         static_cast<int>(s.size()));
}

QColor Pixel(const QImage& img, const TTYwindow& w, int col, int row, int dx = 1, int dy = 1) {
    return img.pixelColor(TTYwindow::BorderWidth + col * w.CellWidth() + dx,
                          TTYwindow::BorderWidth + row * w.CellHeight() + dy);
}

// Every byte of the code page in every attribute combination, in colour
// runs of a few cells and, on every fourth row, one run across the row.
void FillMixed(TTYwindow& w) {
    ScreenBuffer& s = w.Screen();
    s.ClearScreen();
    static const std::uint8_t attrs[] = {0,
                                         AttrUnderline,
                                         AttrBold,
                                         AttrItalic,
                                         AttrBold | AttrItalic,
                                         AttrBold | AttrUnderline,
                                         AttrItalic | AttrUnderline,
                                         AttrBold | AttrItalic | AttrUnderline};
    const int cols = w.Cols();
    for (int r = 0; r < w.Rows(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            const int run = r % 4 == 0 ? i / cols : i / (3 + r % 5);
            std::uint8_t attr = attrs[(i / 256 + run) % 8];
            if (run % 5 == 2) {
                attr |= AttrInverse;
            }
            s.SetAttribute(attr);
            s.SetForeground(MakeColorRef(run * 37 % 256, run * 91 % 256, run * 53 % 256));
            s.SetBackground(
                MakeColorRef(255 - run * 29 % 256, run * 17 % 256, 255 - run * 71 % 256));
            s.SetCursor(c, r);
            const std::uint8_t byte = static_cast<std::uint8_t>(i % 256);
            s.WriteText(&byte, 1);
        }
    }
    // Words, where a face with kerning or ligatures would show it.
    s.SetCurrentColors(s.DefaultColors());
    s.SetAttribute(0);
    s.SetCursor(0, w.Rows() - 1);
    Write(w, "AVATAR To Wa fi ffl LT Yo -- == != <= www.example");
    s.SetAttribute(AttrBold | AttrItalic);
    Write(w, " AVATAR To Wa fi ffl");
    s.SetAttribute(0);
}

} // namespace

// Draws the pattern the screenshot check looks at: the sixteen colours as
// backgrounds, attributes, inverse, CP437 line graphics, and scroll-back.
void DrawTestPattern(TTYwindow& w) {
    ScreenBuffer& s = w.Screen();
    s.ClearScreen();
    static const ColorRef palette[16] = {
        MakeColorRef(0, 0, 0),      MakeColorRef(170, 0, 0),     MakeColorRef(0, 170, 0),
        MakeColorRef(170, 85, 0),   MakeColorRef(0, 0, 170),     MakeColorRef(170, 0, 170),
        MakeColorRef(0, 170, 170),  MakeColorRef(170, 170, 170), MakeColorRef(85, 85, 85),
        MakeColorRef(255, 85, 85),  MakeColorRef(85, 255, 85),   MakeColorRef(255, 255, 85),
        MakeColorRef(85, 85, 255),  MakeColorRef(255, 85, 255),  MakeColorRef(85, 255, 255),
        MakeColorRef(255, 255, 255)};
    Write(w, "Test pattern: 16 backgrounds, attributes, inverse, code page 437");
    for (int i = 0; i < 16; ++i) {
        s.SetCursor(i * 5, 2);
        s.SetBackground(palette[i]);
        s.SetForeground(palette[15 - i]);
        Write(w, " " + std::to_string(i) + (i < 10 ? "  " : " "));
    }
    s.SetCurrentColors(s.DefaultColors());
    const struct {
        std::uint8_t attr;
        const char* text;
    } attrs[] = {{0, "normal"},
                 {AttrUnderline, "underline"},
                 {AttrBold, "bold"},
                 {AttrItalic, "italic"},
                 {AttrBold | AttrItalic | AttrUnderline, "all three"},
                 {AttrInverse, "inverse"}};
    int col = 0;
    for (const auto& a : attrs) {
        s.SetCursor(col, 4);
        s.SetAttribute(a.attr);
        Write(w, a.text);
        col += 13;
    }
    s.SetAttribute(0);
    s.SetCursor(0, 6);
    std::string box = "\xC9";
    box += std::string(20, '\xCD') + "\xBB \xB0\xB1\xB2\xDB";
    Write(w, box);
    s.SetCursor(0, 7);
    Write(w, "\xBA ANSI picture bytes \xBA \x03\x04\x05\x06");
    s.SetCursor(0, 8);
    Write(w, "\xC8" + std::string(20, '\xCD') + "\xBC");
    s.SetCursor(0, 10);
    s.SetForeground(MakeColorRef(255, 255, 255));
    s.SetBackground(MakeColorRef(0, 0, 170));
    Write(w, std::string(80, ' '));
    s.SetCursor(2, 10);
    Write(w, "full-width blue row written to the last column");
    s.SetCurrentColors(s.DefaultColors());
    s.SetCursor(0, 12);
    Write(w, "cursor here>");
}

class TTYwindowTest : public QObject {
    Q_OBJECT
private slots:
    void testPattern() {
        TTYwindow w;
        FontDescription f = w.GetFontDescription();
        f.charSet = 255; // OEM: code page 437
        w.SetFont(f, QRect(0, 0, 800, 480));
        const QSize size = w.FitTo(QSize(900, 500));
        w.resize(size);
        DrawTestPattern(w);
        w.FlushDirt();
        // The grid is whole cells: border plus cols cells plus the bar.
        QCOMPARE(size.height(), 2 * TTYwindow::BorderWidth + 24 * w.CellHeight());
        QVERIFY(80 * w.CellWidth() < 900);
        QImage img = w.grab().toImage();
        const QString dir = QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR"));
        if (!dir.isEmpty()) {
            img.save(dir + QStringLiteral("/screen-pattern.png"));
        }
        // Backgrounds of the colour row: cell 0 of block i has colour i.
        QCOMPARE(Pixel(img, w, 5 * 1, 2), QColor(170, 0, 0));
        QCOMPARE(Pixel(img, w, 5 * 12 + 3, 2), QColor(85, 85, 255));
        // The blue row reaches the last column.
        QCOMPARE(Pixel(img, w, 79, 10, w.CellWidth() - 2), QColor(0, 0, 170));
        // Inverse: default black on white drawn as white on black.
        QCOMPARE(Pixel(img, w, 5 * 13 + 6, 4, 0, 0), QColor(0, 0, 0));
        // An absent row is the default background.
        QCOMPARE(Pixel(img, w, 40, 20), QColor(255, 255, 255));
        // A cell's background covers its whole height, the last pixel row too,
        // whatever the font's own (fractional) line height: painted over black,
        // no black strip may show below a row of text, at any font size.
        for (const QRect area : {QRect(0, 0, 800, 480), QRect(0, 0, 700, 420),
                                 QRect(0, 0, 1000, 600), QRect(0, 0, 560, 330)}) {
            w.SetFont(f, area);
            w.resize(w.FitTo(area.size() + QSize(40, 40)));
            DrawTestPattern(w);
            w.FlushDirt();
            QImage over(w.size(), QImage::Format_RGB32);
            over.fill(Qt::black);
            w.render(&over, QPoint(), QRegion(), QWidget::DrawChildren);
            const int last = w.CellHeight() - 1;
            QCOMPARE(Pixel(over, w, 5 * 1, 2, 1, last), QColor(170, 0, 0));
            QCOMPARE(Pixel(over, w, 79, 10, 1, last), QColor(0, 0, 170));
            QCOMPARE(Pixel(over, w, 2, 4, 1, last), QColor(255, 255, 255));
        }
    }

    void cachedGlyphsPaintTheSamePicture() {
        // Both character sets, several cell sizes (so letter spacing of
        // either sign), 80 and 132 columns: drawn from the glyph cache and
        // laid out by the painter, the pictures agree pixel for pixel.
        const struct {
            int cols, rows;
            QRect area;
        } cases[] = {{80, 24, QRect(0, 0, 800, 480)},
                     {80, 24, QRect(0, 0, 700, 420)},
                     {80, 25, QRect(0, 0, 1100, 650)},
                     {132, 50, QRect(0, 0, 1320, 900)},
                     {132, 50, QRect(0, 0, 1000, 700)}};
        // The default face, a monospaced one with the line graphics, and a
        // proportional one with kerning pairs.
        for (const char* face : {"Courier New", "DejaVu Sans Mono", "DejaVu Sans"}) {
            for (const int charSet : {0, 255}) {
                for (const auto& k : cases) {
                    TTYwindow w;
                    w.SetScreenSize(k.cols, k.rows);
                    FontDescription f = w.GetFontDescription();
                    f.faceName = face;
                    f.charSet = charSet;
                    f.height = k.area.height() / k.rows;
                    w.SetFont(f, k.area);
                    w.resize(w.FitTo(k.area.size()));
                    FillMixed(w);
                    const QString at = QStringLiteral("%6, set %1, %2x%3 in %4x%5")
                                           .arg(charSet)
                                           .arg(k.cols)
                                           .arg(k.rows)
                                           .arg(k.area.width())
                                           .arg(k.area.height())
                                           .arg(QLatin1String(face));
                    w.SetGlyphCache(false);
                    const QImage laidOut = w.RenderCells();
                    w.SetGlyphCache(true);
                    const QImage cached = w.RenderCells();
                    QVERIFY2(!laidOut.isNull(), qPrintable(at));
                    if (laidOut != cached) {
                        const QString dir = QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR"));
                        laidOut.save(dir + QStringLiteral("/glyphs-laid-out.png"));
                        cached.save(dir + QStringLiteral("/glyphs-cached.png"));
                    }
                    QVERIFY2(laidOut == cached, qPrintable(at));
                    // Drawn again from the filled cache; and the window's own
                    // flushed picture is the same one.
                    QVERIFY2(w.RenderCells() == laidOut, qPrintable(at));
                    w.FlushDirt();
                    QVERIFY2(w.Canvas() == laidOut, qPrintable(at));
                }
            }
        }
    }

    void fitToFollowsTheFrame() {
        TTYwindow w;
        w.SetVerticalScrollBar(false);
        // Width and height are fitted each on its own: the widest cell that
        // keeps 80 of them narrower than the frame, and the frame's height
        // shared by 24 rows. So a larger frame never gives a smaller window.
        QSize previous;
        for (const QSize frame : {QSize(300, 200), QSize(640, 400), QSize(900, 700),
                                  QSize(1000, 800), QSize(1200, 900), QSize(1279, 1000)}) {
            const QSize s = w.FitTo(frame);
            const QString at = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
            QCOMPARE(s.width(), TTYwindow::BorderWidth + 80 * w.CellWidth());
            QVERIFY2(w.CellWidth() == (frame.width() - 1) / 80, qPrintable(at));
            QVERIFY2(w.CellHeight() == frame.height() / 24, qPrintable(at));
            QVERIFY2(s.width() >= previous.width() && s.height() >= previous.height(),
                     qPrintable(at));
            previous = s;
        }
        // Ten columns more narrow the cells, the rows keep their height.
        w.SetScreenSize(90, 24);
        w.FitTo(QSize(1279, 1000));
        QCOMPARE(w.CellWidth(), 1278 / 90);
        QCOMPARE(w.CellHeight(), 1000 / 24);
    }

    void scrollBarTable() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        s.SetCursor(0, 23);
        for (int i = 0; i < 300; ++i) {
            Write(w, "line " + std::to_string(i));
            s.LineFeed();
            s.CarriageReturn();
        }
        const int origin = s.Origin();
        w.VScroll(TTYwindow::SB_THUMBTRACK, -100);
        QCOMPARE(s.View(), long(origin - 100));
        w.VScroll(TTYwindow::SB_LINEUP);
        QCOMPARE(s.View(), long(origin - 101));
        w.VScroll(TTYwindow::SB_PAGEDOWN);
        QCOMPARE(s.View(), long(origin - 101 + 24));
        w.VScroll(TTYwindow::SB_TOP); // not in the table: nothing
        QCOMPARE(s.View(), long(origin - 77));
        w.VScroll(TTYwindow::SB_BOTTOM);
        QCOMPARE(s.View(), long(origin));
    }

    // The bar shows how far back the view is over the whole ring, also
    // after the live screen moved on below a held view and the origin
    // wrapped round the ring's end.
    void scrollBarFarBack() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        auto* bar = w.findChild<QScrollBar*>();
        QVERIFY(bar);
        auto lines = [&](int n) {
            for (int i = 0; i < n; ++i) {
                Write(w, "line");
                s.LineFeed();
                s.CarriageReturn();
            }
        };
        s.SetCursor(0, 23);
        lines(1900);
        const int origin = s.Origin();
        for (const int back : {1001, 1500, 1900}) {
            w.VScroll(TTYwindow::SB_THUMBTRACK, -back);
            QCOMPARE(s.View(), long(origin - back));
            QCOMPARE(bar->value(), -back);
            w.FlushDirt();
            QCOMPARE(bar->value(), -back);
        }
        w.VScroll(TTYwindow::SB_BOTTOM);
        for (int i = 0; i < 50; ++i) {
            w.VScroll(TTYwindow::SB_PAGEUP);
        }
        QCOMPARE(s.View(), long(origin - 1200));
        QCOMPARE(bar->value(), -1200);
        // Held 1200 lines back while 300 more lines come: the origin
        // passes the ring's end, the view stays on its lines.
        s.SetHoldFlag(true);
        lines(300);
        QVERIFY(s.Origin() < origin);
        w.FlushDirt();
        QCOMPARE(bar->value(), -1500);
    }

    void viewKeys() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        s.SetView(10);
        platform::ui::KeyMessage up{platform::ui::WM_KEYDOWN, platform::ui::vk::Prior, 1};
        w.HandleKeyDown(up);
        QCOMPARE(s.View(), 0L);
        QVERIFY(!s.HoldFlag()); // view == origin == 0
        platform::ui::KeyMessage down{platform::ui::WM_KEYDOWN, platform::ui::vk::Next, 1};
        w.HandleKeyDown(down);
        QCOMPARE(s.View(), 24L);
        QVERIFY(s.HoldFlag());
        QVERIFY(platform::ui::isScrollLockOn());
        platform::ui::KeyMessage end{platform::ui::WM_KEYDOWN, platform::ui::vk::End, 1};
        w.HandleKeyDown(end);
        QCOMPARE(s.View(), long(s.Origin()));
        QVERIFY(!s.HoldFlag());
        // Without Scroll Lock, Up goes to the emulation only: nothing here.
        platform::ui::KeyMessage arrow{platform::ui::WM_KEYDOWN, platform::ui::vk::Up, 1};
        w.HandleKeyDown(arrow);
        QCOMPARE(s.View(), long(s.Origin()));
    }

    void copySelection() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        for (int r = 0; r < 4; ++r) {
            s.SetCursor(0, r);
            Write(w, std::string(80, 'a' + r));
        }
        s.anchor = {0, 5};
        s.currentEnd = {0, 5};
        QVERIFY(!w.CopySelection());
        s.anchor = {0, 2};
        s.currentEnd = {0, 7};
        QVERIFY(w.CopySelection());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("aaaaa"));
        QVERIFY(s.anchor == s.currentEnd);
        s.anchor = {3, 10};
        s.currentEnd = {0, 70}; // ends in either order
        QVERIFY(w.CopySelection());
        QCOMPARE(QApplication::clipboard()->text(), QString(10, 'a') + "\n" + QString(80, 'b') +
                                                        "\n" + QString(80, 'c') + "\n" +
                                                        QString(10, 'd'));
        // The setting keeps the lines as copies always had them.
        platform::ProfileFile ini(platform::settingsHome("talma") + "/TALMA.INI");
        ini.writeString("Terminal", TTYwindow::kCopyPaddedCrLfKey, "1");
        s.anchor = {3, 10};
        s.currentEnd = {0, 70};
        QVERIFY(w.CopySelection());
        ini.deleteKey("Terminal", TTYwindow::kCopyPaddedCrLfKey);
        QCOMPARE(QApplication::clipboard()->text(), QString(10, 'a') + "\r\n" + QString(80, 'b') +
                                                        "\r\n" + QString(80, 'c') + "\r\n" +
                                                        QString(10, 'd'));
    }

    void pageKeysGoToAModuleThatTakesThem() {
        // A module that encodes the page keys for the host; taken says
        // whether it handled the last key offered.
        struct Window : TTYwindow {
            bool pageKeys = true;
            int taken = 1;
            std::vector<std::uintptr_t> offered;
            bool ModuleTakesPageKeys() override { return pageKeys; }
            int KeyDown(platform::ui::KeyMessage& m) override {
                offered.push_back(m.wParam);
                return taken;
            }
        } w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        for (int i = 0; i < 100; ++i) {
            s.LineFeed();
        }
        const long origin = s.Origin();
        namespace vk = platform::ui::vk;
        const auto press = [&](unsigned key, bool shift) {
            platform::ui::forceModifiers(shift, false);
            platform::ui::KeyMessage m{platform::ui::WM_KEYDOWN, key, 1};
            w.HandleKeyDown(m);
            platform::ui::clearForcedModifiers();
        };
        for (unsigned key : {vk::Prior, vk::Next, vk::End}) {
            press(key, false);
        }
        QCOMPARE(w.offered, (std::vector<std::uintptr_t>{vk::Prior, vk::Next, vk::End}));
        QCOMPARE(s.View(), origin);
        // Shift+PgUp and Shift+PgDn page the scroll-back, never past the live screen.
        press(vk::Prior, true);
        press(vk::Prior, true);
        QCOMPARE(s.View(), origin - 48);
        press(vk::Next, true);
        press(vk::Next, true);
        press(vk::Next, true);
        QCOMPARE(s.View(), origin);
        QCOMPARE(w.offered.size(), std::size_t{3});
        // A key the module leaves does what it always did; so do all three
        // for a module that does not take them.
        w.taken = 0;
        press(vk::Prior, false);
        QCOMPARE(s.View(), origin - 24);
        w.pageKeys = false;
        w.offered.clear();
        press(vk::End, false);
        QCOMPARE(s.View(), origin);
        press(vk::Next, true);
        QCOMPARE(s.View(), origin + 24);
        QVERIFY(w.offered.empty());
    }

    void mouseSelectionHoldsTheView() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        Write(w, "hello world");
        const int cw = w.CellWidth(), ch = w.CellHeight();
        w.MouseDown(1 + 6 * cw + 1, 1 + ch / 2);
        QVERIFY(w.IsHolding());
        w.MouseMove(1 + 11 * cw + 1, 1 + ch / 2);
        w.MouseUp(1 + 11 * cw + 1, 1 + ch / 2);
        QVERIFY(!s.Selecting());
        QVERIFY(w.CopySelection());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
    }

    void autoScrollNeedsEightRows() {
        TTYwindow w;
        w.SetScreenSize(80, 7);
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        w.Screen().SetView(50);
        w.MouseDown(5, 5);
        w.MouseMove(5, -20);
        QVERIFY(w.AutoScrollRunning());
        w.AutoScrollStep();
        QCOMPARE(w.Screen().View(), 50L);
        w.MouseUp(5, 5);
        QVERIFY(!w.AutoScrollRunning());
    }
};

// The window side of the Unicode screen and of a version-2 module's modes.
class UnicodeWindowTest : public QObject {
    Q_OBJECT
private slots:
    void wideAndCombiningCellsPaintAlike() {
        // Wide, combining, box-drawing and symbol cells among single-byte
        // ones, in colour runs: the glyph cache and the painter's own layout
        // give the same picture, and a wide cell's right half is its own
        // background, not the next cell's.
        for (const char* face : {"DejaVu Sans Mono", "Courier New"}) {
            TTYwindow w;
            FontDescription f = w.GetFontDescription();
            f.faceName = face;
            f.height = 18;
            w.SetFont(f, QRect(0, 0, 800, 18 * 24));
            w.resize(w.FitTo(QSize(800, 18 * 24)));
            FillMixed(w);
            ScreenBuffer& s = w.Screen();
            for (int r = 0; r < 6; ++r) {
                s.SetCursor(r, r * 3);
                s.SetBackground(MakeColorRef(0, 40 * r, 200));
                WriteUtf8(w, "é●日本 e\xCC\x81 \xF0\x9F\x98\x80x─┼│ ĳ Ω \xE2\x80\x8B!");
                s.SetBackground(MakeColorRef(250, 250, 0));
                WriteUtf8(w, "\xE4\xB8\xAD");
            }
            const QString at = QLatin1String(face);
            w.SetGlyphCache(false);
            const QImage laidOut = w.RenderCells();
            w.SetGlyphCache(true);
            const QImage cached = w.RenderCells();
            if (laidOut != cached) {
                const QString dir = QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR"));
                laidOut.save(dir + QStringLiteral("/unicode-laid-out.png"));
                cached.save(dir + QStringLiteral("/unicode-cached.png"));
            }
            QVERIFY2(laidOut == cached, qPrintable(at));
            if (const QString dir = QString::fromLocal8Bit(std::getenv("TEST_BINARY_DIR"));
                !dir.isEmpty()) {
                cached.save(dir +
                            QStringLiteral("/unicode-cells-%1.png").arg(QString(face).remove(' ')));
            }
            // Row 0: "é●日本 ..." from column 0; 日 takes cells 2 and 3.
            const int cw = w.CellWidth(), ch = w.CellHeight();
            QCOMPARE(laidOut.pixelColor(3 * cw + cw - 1, ch - 1), QColor(0, 0, 200));
            // The last wide character's right half keeps its yellow.
            const int end = s.Cursor().column;
            QCOMPARE(laidOut.pixelColor((end - 1) * cw + cw - 1, 15 * ch + ch - 1),
                     QColor(250, 250, 0));
        }
    }

    void reverseScreenAndCaretStyles() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        w.resize(w.FitTo(QSize(800, 400)));
        ScreenBuffer& s = w.Screen();
        const ColorPair def = s.DefaultColors();
        const auto bg = [&] { return w.RenderCells().pixelColor(3, 3); };
        const QColor normal = bg();
        QCOMPARE(normal.rgb() & 0xFFFFFF,
                 QColor(def.background & 0xFF, (def.background >> 8) & 0xFF,
                        (def.background >> 16) & 0xFF)
                         .rgb() &
                     0xFFFFFF);
        s.SetReverseScreen(true);
        QVERIFY(bg() != normal);
        s.SetReverseScreen(false);
        QCOMPARE(bg(), normal);

        w.show();
        w.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&w) || true);
        if (!w.hasFocus()) {
            QSKIP("no focus for the caret on this display");
        }
        s.SetCursor(3, 2);
        const int cw = w.CellWidth(), ch = w.CellHeight();
        const QRect bar = w.CaretRect();
        QCOMPARE(bar.height(), ch);
        QVERIFY(bar.width() < cw);
        s.SetCursorStyle(2);
        QCOMPARE(w.CaretRect(), QRect(1 + 3 * cw, 1 + 2 * ch, cw, ch));
        WriteUtf8(w, "日");
        s.SetCursor(3, 2);
        QCOMPARE(w.CaretRect().width(), 2 * cw); // a block over both halves
        s.SetCursorStyle(4);
        QCOMPARE(w.CaretRect().bottom(), 1 + 3 * ch - 1);
        QVERIFY(w.CaretRect().height() < ch / 2);
        s.SetCursorVisible(false);
        QVERIFY(w.CaretRect().isEmpty());
    }

    void mouseReportsGoToTheHostUnlessShiftIsHeld() {
        TTYwindow w;
        Recorder host;
        w.SetReplyTarget(&host);
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        w.resize(w.FitTo(QSize(800, 400)));
        w.show();
        ScreenBuffer& s = w.Screen();
        const int cw = w.CellWidth(), ch = w.CellHeight();
        const QPoint cell(1 + 4 * cw + 1, 1 + 2 * ch + 1); // column 5, row 3
        const QPoint next(1 + 6 * cw + 1, 1 + 2 * ch + 1);
        // No tracking: a press selects here.
        QTest::mousePress(&w, Qt::LeftButton, {}, cell);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, cell);
        QCOMPARE(host.sent, std::string());
        s.SetMouse(1000);
        QTest::mousePress(&w, Qt::LeftButton, {}, cell);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, cell);
        QCOMPARE(host.sent, std::string("\x1b[M %#\x1b[M#%#"));
        host.sent.clear();
        s.SetMouseSgr(true);
        QTest::mousePress(&w, Qt::RightButton, Qt::ControlModifier, cell);
        QTest::mouseRelease(&w, Qt::RightButton, Qt::ControlModifier, cell);
        QCOMPARE(host.sent, std::string("\x1b[<18;5;3M\x1b[<18;5;3m"));
        host.sent.clear();
        // 1002: motion with the button held, once per cell.
        s.SetMouse(1002);
        QTest::mousePress(&w, Qt::LeftButton, {}, cell);
        QMouseEvent move(QEvent::MouseMove, QPointF(next), w.mapToGlobal(QPointF(next)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QApplication::sendEvent(&w, &move);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, next);
        QCOMPARE(host.sent, std::string("\x1b[<0;5;3M\x1b[<32;7;3M\x1b[<0;7;3m"));
        host.sent.clear();
        // Shift: the selection, as always, and nothing to the host.
        QTest::mousePress(&w, Qt::LeftButton, Qt::ShiftModifier, cell);
        QVERIFY(s.Selecting());
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::ShiftModifier, next);
        QCOMPARE(host.sent, std::string());
        // The wheel is two buttons of its own.
        QWheelEvent wheel(QPointF(cell), w.mapToGlobal(QPointF(cell)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &wheel);
        QCOMPARE(host.sent, std::string("\x1b[<64;5;3M"));
    }

    void blinkingTextBlinksWhileItShows() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        w.resize(w.FitTo(QSize(800, 400)));
        ScreenBuffer& s = w.Screen();
        const auto inked = [&](int col) {
            // Pixels of the cell that are not the background: its glyph.
            const QImage& c = w.Canvas();
            const QColor bg = c.pixelColor(col * w.CellWidth(), 0);
            int n = 0;
            for (int y = 0; y < w.CellHeight(); ++y) {
                for (int x = 0; x < w.CellWidth(); ++x) {
                    n += c.pixelColor(col * w.CellWidth() + x, y) != bg;
                }
            }
            return n;
        };
        s.SetAttribute(AttrBlink);
        WriteUtf8(w, "M");
        s.SetAttribute(0);
        WriteUtf8(w, "M");
        w.FlushDirt();
        QVERIFY(w.BlinkRunning());
        QVERIFY(inked(0) > 0);
        w.BlinkStep();
        QCOMPARE(inked(0), 0);
        QVERIFY(inked(1) > 0); // steady text stays
        w.BlinkStep();
        QVERIFY(inked(0) > 0);
        // Gone from the screen: the blinking stops.
        s.ClearScreen();
        w.FlushDirt();
        QVERIFY(!w.BlinkRunning());
    }

    void theWheelOnTheAlternateScreenMovesTheProgram() {
        struct Keys : TTYwindow {
            std::vector<std::uintptr_t> keys;
            int KeyDown(platform::ui::KeyMessage& m) override {
                keys.push_back(m.wParam);
                return 1;
            }
        } w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        const auto wheel = [&](int dy, Qt::KeyboardModifiers mods = {}) {
            QWheelEvent e(QPointF(20, 20), w.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, dy),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&w, &e);
        };
        for (int i = 0; i < 100; ++i) {
            s.LineFeed(); // some scroll-back
        }
        const long live = s.View();
        s.SetAlternateScreen(true);
        wheel(120);
        wheel(-120);
        namespace vk = platform::ui::vk;
        QCOMPARE(w.keys, (std::vector<std::uintptr_t>{vk::Up, vk::Up, vk::Up, vk::Down, vk::Down,
                                                      vk::Down}));
        QCOMPARE(s.View(), live);
        wheel(120, Qt::ShiftModifier); // Shift: the scroll-back as ever
        QCOMPARE(s.View(), live - 3);
        s.SetAlternateScreen(false);
        w.keys.clear();
        wheel(120);
        QVERIFY(w.keys.empty());
    }

    void copyCarriesUnicode() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        WriteUtf8(w, "a日本e\xCC\x81\xF0\x9F\x98\x80");
        const std::uint8_t euro = 0x80; // Windows-1252's euro sign
        s.WriteText(&euro, 1);
        s.anchor = {s.Origin(), 0};
        s.currentEnd = {s.Origin(), 9};
        QVERIFY(w.CopySelection());
        QCOMPARE(QApplication::clipboard()->text(),
                 QString::fromUtf8("a日本e\xCC\x81\xF0\x9F\x98\x80\xE2\x82\xAC"));
    }
};

// What the window does as today's terminals do: a screen that follows the
// frame, the scroll-back's settings, word and line selection, the cursor.
class TerminalBehaviourTest : public QObject {
    Q_OBJECT

    static platform::ProfileFile Ini() {
        return platform::ProfileFile(platform::settingsHome("talma") + "/TALMA.INI");
    }
    static void Wheel(TTYwindow& w, int dy) {
        QWheelEvent e(QPointF(20, 20), w.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }
    static long Back(const TTYwindow& w) {
        return w.Screen().WrapIndex(w.Screen().Origin() - w.Screen().View());
    }

private slots:
    void init() { std::remove(Ini().path().c_str()); }

    void theScreenFollowsTheFrameAndTheFontKeepsItsSize() {
        TTYwindow w;
        w.SetResizeChangesScreen(true);
        const QSize first = w.FitTo(QSize(800, 400));
        const int cw = w.CellWidth(), ch = w.CellHeight();
        QCOMPARE(ch, TTYwindow::kDefaultFontSize);
        const int bar = first.width() - 1 - w.Cols() * cw;
        QCOMPARE(w.Cols(), (800 - 1 - bar) / cw);
        QCOMPARE(w.Rows(), (400 - 2) / ch);
        QCOMPARE(first, w.SizeFor(w.Cols(), w.Rows()));
        w.FitTo(QSize(1000, 600));
        QCOMPARE(w.CellHeight(), ch);
        QCOMPARE(w.Cols(), std::min((1000 - 1 - bar) / cw, ScreenBuffer::LineCells));
        QCOMPARE(w.Rows(), (600 - 2) / ch);
        w.SetFontSize(24);
        w.FitTo(QSize(1000, 600));
        QCOMPARE(w.CellHeight(), 24);
        QCOMPARE(w.Rows(), (600 - 2) / 24);
        w.SetFontSize(1000);
        QCOMPARE(w.FontSize(), TTYwindow::kMaxFontSize);
        // The other way the grid stays and the font follows.
        w.SetResizeChangesScreen(false);
        const int rows = w.Rows();
        w.FitTo(QSize(700, 300));
        QCOMPARE(w.Rows(), rows);
    }

    // The lines the text of one host line wrapped over are one line.
    void aShrinkingScreenKeepsTheCursorLine() {
        TTYwindow w;
        w.SetResizeChangesScreen(true);
        w.FitTo(QSize(800, 24 * 16 + 2));
        QCOMPARE(w.Rows(), 24);
        ScreenBuffer& s = w.Screen();
        s.SetCursor(0, 23);
        Write(w, "prompt>");
        w.FitTo(QSize(800, 10 * 16 + 2));
        QCOMPARE(w.Rows(), 10);
        QCOMPARE(s.Cursor().row, 9);
        QCOMPARE(s.ScreenLine(9)->Bytes(0, 7), std::string("prompt>"));
    }

    void scrollbackSettingsOldAndNew() {
        struct Row {
            const char* name;
            bool newKeys;
            int ring;
            bool keyReturns, outputReturns;
        };
        const Row rows[] = {{"old file", false, 2000, false, false},
                            {"new installation", true, 10000, true, true}};
        for (const Row& r : rows) {
            std::remove(Ini().path().c_str());
            if (r.newKeys) {
                auto ini = Ini();
                ini.writeInt("Terminal", TTYwindow::kScrollbackLinesKey, 10000);
                ini.writeString("Terminal", TTYwindow::kScrollOnKeyKey, "1");
                ini.writeString("Terminal", TTYwindow::kScrollOnOutputKey, "1");
            }
            struct Window : TTYwindow {
                using TTYwindow::OutputArrives;
            } w;
            w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
            QCOMPARE(w.Screen().RingSize(), r.ring);
            for (int i = 0; i < 100; ++i) {
                w.Screen().LineFeed();
            }
            w.show();
            Wheel(w, 120);
            QCOMPARE(Back(w), 3L);
            QTest::keyClick(&w, Qt::Key_Shift); // a modifier alone never returns
            QCOMPARE(Back(w), 3L);
            QTest::keyClick(&w, Qt::Key_A);
            QVERIFY2((Back(w) == 0) == r.keyReturns, r.name);
            Wheel(w, 120);
            w.OutputArrives();
            QVERIFY2((Back(w) == 0) == r.outputReturns, r.name);
            // Scroll Lock held by the user keeps the view over any output.
            Wheel(w, 120);
            QTest::keyClick(&w, Qt::Key_ScrollLock);
            w.OutputArrives();
            QVERIFY2(Back(w) != 0, r.name);
            QTest::keyClick(&w, Qt::Key_ScrollLock);
            platform::ui::setScrollLock(false);
        }
    }

    // The wheel stops at the live screen (and at the oldest line), where
    // the scroll bar's thumb shows it.
    void theWheelStopsAtTheLiveScreen() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        for (int i = 0; i < 50; ++i) {
            w.Screen().LineFeed();
        }
        Wheel(w, 240);
        QCOMPARE(Back(w), 6L);
        Wheel(w, -120);
        Wheel(w, -120);
        Wheel(w, -120);
        QCOMPARE(Back(w), 0L);
        QCOMPARE(w.Screen().View(), static_cast<long>(w.Screen().Origin()));
        for (int i = 0; i < 1000; ++i) {
            Wheel(w, 1200);
        }
        QVERIFY(Back(w) <= w.Screen().RingSize() - 2 * w.Rows());
        QVERIFY(Back(w) > 1000);
    }

    void doubleAndTripleClickSelectWordsAndLines() {
        auto ini = Ini();
        ini.writeString("Terminal", TTYwindow::kWordCharactersKey, "/.-");
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        w.resize(800, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ScreenBuffer& s = w.Screen();
        s.SetSize(20, 10);
        Write(w, "ls /usr/bin-x, foo; and this line wraps");
        const int cw = w.CellWidth(), ch = w.CellHeight();
        const auto at = [&](int col, int row) {
            return QPoint(1 + col * cw + 1, 1 + row * ch + 2);
        };
        const auto selected = [&] { return w.SelectedText(); };
        const auto click = [&](QPoint p, Qt::KeyboardModifiers mods = {}) {
            QTest::mousePress(&w, Qt::LeftButton, mods, p);
            QTest::mouseRelease(&w, Qt::LeftButton, mods, p);
        };
        const auto doubleClick = [&](QPoint p) {
            click(p);
            click(p);
        };
        doubleClick(at(6, 0));
        QCOMPARE(selected(), QStringLiteral("/usr/bin-x"));
        click(at(6, 0)); // the third click: the line
        QCOMPARE(selected(), QStringLiteral("ls /usr/bin-x, foo; and this line wraps"));
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        doubleClick(at(13, 0)); // punctuation alone
        QCOMPARE(selected(), QStringLiteral(","));
        // Shift+click moves the nearer end.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        doubleClick(at(15, 0));
        QCOMPARE(selected(), QStringLiteral("foo"));
        click(at(7, 1), Qt::ShiftModifier); // up to the cell, as a drag selects
        QCOMPARE(selected(), QStringLiteral("foo; and thi"));
        click(at(1, 0), Qt::ShiftModifier); // nearer the start: that end moves
        QCOMPARE(selected(), QStringLiteral("s /usr/bin-x, foo; and thi"));
        // A copied wrapped line has no line end where it wrapped.
        s.anchor = {s.Origin(), 0};
        s.currentEnd = {s.Origin() + 2, 0};
        QCOMPARE(selected(), QStringLiteral("ls /usr/bin-x, foo; and this line wraps\n"));
    }

    // A glyph from a wider substitute face stays inside its cell: the next
    // cells show their own background only.
    void glyphsAreClippedToTheirCells() {
        TTYwindow w;
        FontDescription f = w.GetFontDescription();
        f.faceName = "DejaVu Sans Mono";
        f.height = 18;
        w.SetFont(f, QRect(0, 0, 800, 400));
        w.resize(w.FitTo(QSize(800, 400)));
        for (const bool cache : {true, false}) {
            w.SetGlyphCache(cache);
            w.Screen().ClearScreen();
            w.Screen().SetCursor(3, 1);
            WriteUtf8(w, "\xe2\xa8\x8c"); // U+2A0C, not in the monospaced face
            const QImage img = w.RenderCells();
            const QColor bg = Pixel(img, w, 0, 0);
            const auto inkIn = [&](int col) {
                for (int x = 0; x < w.CellWidth(); ++x) {
                    for (int y = 0; y < w.CellHeight(); ++y) {
                        if (img.pixelColor(col * w.CellWidth() + x, w.CellHeight() + y) != bg) {
                            return true;
                        }
                    }
                }
                return false;
            };
            if (!inkIn(3)) {
                QSKIP("no face here draws U+2A0C");
            }
            QVERIFY2(!inkIn(2) && !inkIn(4), cache ? "cached" : "painter");
        }
    }

    // SGR 21: a second line under the first.
    void doubleUnderlineDrawsTwoLines() {
        TTYwindow w;
        w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
        ScreenBuffer& s = w.Screen();
        s.SetAttribute(AttrUnderline);
        Write(w, "_ ");
        s.SetDoubleUnderline(true);
        Write(w, "_ ");
        s.SetAttribute(0);
        Write(w, "_"); // not underlined: no line of its own
        QVERIFY(s.ScreenLine(0)->characters[2] & Cell::DoubleUnderline);
        QVERIFY(!(s.ScreenLine(0)->characters[4] & Cell::DoubleUnderline));
        const QImage img = w.RenderCells();
        const QColor bg = Pixel(img, w, 0, 1);
        // Rows of the lower half of a blank cell with ink in them.
        const auto inkRows = [&](int col) {
            int n = 0;
            for (int y = w.CellHeight() / 2; y < w.CellHeight(); ++y) {
                n += img.pixelColor(col * w.CellWidth() + w.CellWidth() / 2, y) != bg ? 1 : 0;
            }
            return n;
        };
        QVERIFY(inkRows(1) >= 1);
        QVERIFY2(inkRows(3) > inkRows(1),
                 (std::to_string(inkRows(3)) + " " + std::to_string(inkRows(1))).c_str());
    }

    void cursorStylesAndTheHollowBlock() {
        for (const int setting : {-1, 1, 6}) {
            std::remove(Ini().path().c_str());
            if (setting > 0) {
                Ini().writeInt("Terminal", TTYwindow::kCursorStyleKey, setting);
            }
            TTYwindow w;
            w.SetFont(w.GetFontDescription(), QRect(0, 0, 800, 400));
            w.resize(w.FitTo(QSize(800, 400)));
            w.show();
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            w.setFocus();
            if (!w.hasFocus()) {
                QSKIP("no focus on this display");
            }
            const int cw = w.CellWidth(), ch = w.CellHeight();
            w.Screen().SetCursor(2, 1);
            w.PlaceCaret();
            const QRect r = w.CaretRect();
            QCOMPARE(r.height(), ch);
            QCOMPARE(r.width() == cw, setting == 1); // a block; the bar and the caret thin
            w.Screen().SetCursorStyle(4);            // the host's DECSCUSR wins
            QVERIFY(w.CaretRect().height() < ch / 2);
            w.Screen().SetCursorStyle(0); // and 0 gives the user's back
            QCOMPARE(w.CaretRect().width() == cw, setting != 6);
            w.clearFocus();
            QTRY_VERIFY(!w.hasFocus());
            // Without the focus: a hollow block over the cell, or (the bar
            // caret of an old settings file) nothing.
            QCOMPARE(w.CaretRect(), setting > 0 ? QRect(1 + 2 * cw, 1 + ch, cw, ch) : QRect());
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TTYwindowTest a;
    UnicodeWindowTest b;
    TerminalBehaviourTest c;
    return QTest::qExec(&a, argc, argv) | QTest::qExec(&b, argc, argv) |
           QTest::qExec(&c, argc, argv);
}
#include "TTYwindowTest.moc"
