/*
 * Shows a ScreenBuffer in a Qt widget and turns keys, mouse and wheel into view moves, selections,
 * calls to the module or reports to the host. A change in the buffer marks rows dirty and its
 * listener schedules FlushDirt; Redraw then paints those rows into an off-screen canvas and has
 * the widget repainted from it. The caret is inverted over that copy and is not part of the
 * canvas. SetFont must run before cells can be drawn, since it sets the cell size that painting
 * and mouse positions share.
 */
#include "TTYwindow.h"

#include "platform/core/CodePages.h"
#include "platform/core/Locations.h"
#include "platform/core/MessageTarget.h"
#include "platform/core/ProfileFile.h"
#include "screen/LineDrawing.h"
#include "screen/MouseReport.h"
#include "screen/SelectionText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace talma {

namespace {

constexpr char kSection[] = "Terminal";
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr int kAutoScrollMs = 50;
constexpr int kBlinkMs = 500;

platform::ProfileFile Settings() {
    return platform::ProfileFile(platform::settingsHome("talma") + "/TALMA.INI");
}

ColorRef ToColorRef(const QColor& c) {
    return MakeColorRef(c.red(), c.green(), c.blue());
}
QColor ToQColor(ColorRef c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Font index by attribute bits 0..2: normal, underline, italic,
// italic+underline, bold, bold+underline, bold+italic, all three.
int FontIndex(std::uint8_t attr) {
    const bool u = attr & AttrUnderline, b = attr & AttrBold, i = attr & AttrItalic;
    // Bold with underline is 4 + 1 = 5. SetFont builds its faces by the same bits, and the glyph
    // cache takes an odd index to mean an underlined face.
    return (b ? 4 : 0) + (i ? 2 : 0) + (u ? 1 : 0);
}

// Both tables are built on the first call, whichever is asked for, and kept. The index is the low
// byte of a Cell::Byte word.
const std::array<QChar, 256>& Glyphs(bool oem) {
    static const auto make = [](platform::CodePage cp) {
        std::array<QChar, 256> t{};
        for (int i = 0; i < 256; ++i) {
            char16_t u = platform::toUnicode(cp, static_cast<unsigned char>(i));
            // Control positions without a glyph are drawn blank.
            t[i] = (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) ? QChar(u' ') : QChar(u);
        }
        return t;
    };
    static const std::array<QChar, 256> oemTable = make(platform::CodePage::Oem437);
    static const std::array<QChar, 256> ansiTable = make(platform::CodePage::Windows1252);
    return oem ? oemTable : ansiTable;
}

bool ProbeScrollLock() {
    return platform::ui::isScrollLockOn();
}

} // namespace

// The order counts: the settings are read while there is no scroll bar yet, which ReadSettings
// allows for, and the buffer gets its size and colours before the dirt listener is set.
TTYwindow::TTYwindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("TTYwindow"));
    setObjectName(QStringLiteral("TTYwindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    const platform::ProfileFile ini = Settings();
    font_.weight = ini.readInt(kSection, "FontWeight", 400);
    font_.charSet = ini.readInt(kSection, "FontCharSet", 1);
    ini.readString(kSection, "FontName", "Courier New", font_.faceName, 32);
    fontSize_ = startFontSize_ = std::clamp(ini.readInt(kSection, kFontSizeKey, kDefaultFontSize),
                                            kMinFontSize, kMaxFontSize);
    ReadSettings();
    screen_.SetSize(ini.readInt(kSection, "ScreenWidth", 80),
                    ini.readInt(kSection, "ScreenHeight", 24));
    screen_.SetScrollRegion(0, screen_.Rows() - 1);
    screen_.SetScrollLockProbe(&ProbeScrollLock);
    DefaultColors();
    screen_.SetCurrentColors(screen_.DefaultColors());
    const QPalette pal = QApplication::palette();
    selectionColors_ = {ToColorRef(pal.color(QPalette::HighlightedText)),
                        ToColorRef(pal.color(QPalette::Highlight))};
    screen_.SetDirtListener([](void* self) { static_cast<TTYwindow*>(self)->ScheduleFlush(); },
                            this);
    // The listener hears of the first dirt after a ClearDirt. Without this call the marks left by
    // the set-up above would keep the buffer dirty, and the next change would schedule no picture.
    screen_.ClearDirt();

    vbar_ = new QScrollBar(Qt::Vertical, this);
    // The bar's value is minus the number of lines the view lies behind the live screen: 0 at the
    // bottom is live, -10 is ten lines back.
    vbar_->setRange(-screen_.RingSize(), 0);
    vbar_->setValue(0);
    vbar_->setFocusPolicy(Qt::NoFocus);
    // Qt sends this signal when the slider position has moved but the value has not, so VScroll
    // can move the view itself and then put the slider where the view is.
    connect(vbar_, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            VScroll(SB_LINEUP);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            VScroll(SB_LINEDOWN);
            break;
        case QAbstractSlider::SliderPageStepSub:
            VScroll(SB_PAGEUP);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            VScroll(SB_PAGEDOWN);
            break;
        case QAbstractSlider::SliderMove:
            VScroll(SB_THUMBTRACK, vbar_->sliderPosition());
            break;
        case QAbstractSlider::SliderToMaximum:
            VScroll(SB_BOTTOM);
            break;
        default:
            VScroll(SB_TOP);
            break;
        }
    });

    caretBlink_ = new QTimer(this);
    // The flash time covers a full cycle of on and off, so the caret toggles at half of it: 1000
    // ms gives 500. Where the desktop asks for no flashing, 500 ms is used.
    caretBlink_->setInterval(
        QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    connect(caretBlink_, &QTimer::timeout, this, [this] {
        // Styles 2, 4 and 6 are steady.
        const int style = CursorStyle();
        const bool steady = style == 2 || style == 4 || style == 6;
        // A steady caret needs no more repainting once it is on. If the style became steady during
        // the off phase, this tick still turns it on.
        if (steady && caretOn_) {
            return;
        }
        caretOn_ = steady || !caretOn_;
        update(caretRect_);
    });
    run_.reserve(ScreenBuffer::LineCells);
    frame_ = new QTimer(this);
    // Single shot, because ScheduleFlush starts it for one postponed frame at a time and Redraw
    // stops it when a picture comes about some other way.
    frame_->setSingleShot(true);
    frame_->setTimerType(Qt::PreciseTimer);
    connect(frame_, &QTimer::timeout, this, &TTYwindow::FlushDirt);
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(kAutoScrollMs);
    connect(autoScroll_, &QTimer::timeout, this, &TTYwindow::AutoScrollStep);
    blink_ = new QTimer(this);
    blink_->setInterval(kBlinkMs);
    connect(blink_, &QTimer::timeout, this, &TTYwindow::BlinkStep);
    SetHold(false);
}

void TTYwindow::ReadSettings() {
    const platform::ProfileFile ini = Settings();
    scrollOnKey_ = ini.readInt(kSection, kScrollOnKeyKey, 0) != 0;
    scrollOnOutput_ = ini.readInt(kSection, kScrollOnOutputKey, 0) != 0;
    const int ring = ini.readInt(kSection, kScrollbackLinesKey, ScreenBuffer::RingLines);
    // The value is compared after clamping because SetRingSize drops the selection and returns to
    // the live screen. A setting of 100 with a ring already at 300 lines therefore disturbs
    // nothing.
    if (std::clamp(ring, ScreenBuffer::MinRingLines, ScreenBuffer::MaxRingLines) !=
        screen_.RingSize()) {
        screen_.SetRingSize(ring);
        if (vbar_) {
            const QSignalBlocker block(vbar_);
            vbar_->setRange(-screen_.RingSize(), 0);
            vbar_->setValue(0);
        }
    }
    const int style = ini.readInt(kSection, kCursorStyleKey, -1);
    // Just 1 to 6 count as a choice. 0 and values out of range become -1, which leaves the bar
    // caret.
    userCursorStyle_ = style >= 1 && style <= 6 ? style : -1;
    const QString words = QString::fromStdString(
        ini.readString(kSection, kWordCharactersKey, kDefaultWordCharacters));
    wordCharacters_.clear();
    for (const char32_t c : words.toUcs4()) {
        wordCharacters_ += c;
    }
    // The old caret's area is repainted before its rectangle is forgotten. With caretRect_ empty,
    // PlaceCaret sees a difference and shows the new style at once.
    update(caretRect_);
    caretRect_ = QRect();
    PlaceCaret();
}

// Ends a hold made with the Scroll Lock key too, and ViewChanged then releases the hold flag. If
// the view is live already, nothing is redrawn and the hold flag stays as it is.
void TTYwindow::ToLiveScreen() {
    heldByKey_ = false;
    if (screen_.View() != screen_.Origin()) {
        screen_.SetView(screen_.Origin());
        ViewChanged();
    }
}

// A selection being dragged also keeps the view where it is, or the lines under the pointer would
// change in the middle of the drag.
void TTYwindow::OutputArrives() {
    // Scroll Lock pressed by the user holds the view whatever comes.
    if (scrollOnOutput_ && !heldByKey_ && !screen_.Selecting() &&
        screen_.View() != screen_.Origin()) {
        ToLiveScreen();
    }
}

TTYwindow::~TTYwindow() {
    platform::ProfileFile ini = Settings();
    ini.writeString(kSection, "FontName", font_.faceName);
    ini.writeInt(kSection, "FontWeight", font_.weight);
    ini.writeInt(kSection, "FontCharSet", font_.charSet);
}

void TTYwindow::DefaultColors() {
    const QPalette pal = QApplication::palette();
    screen_.SetDefaultColors(
        {ToColorRef(pal.color(QPalette::WindowText)), ToColorRef(pal.color(QPalette::Base))});
}

void TTYwindow::SetScreenSize(int cols, int rows) {
    screen_.SetSize(cols, rows);
    // Flushed at once, so that the canvas is made again for the new number of cells before the
    // caller goes on.
    FlushDirt();
}

// --- hold, caret ------------------------------------------------------------

void TTYwindow::SetHold(bool on) {
    // Both are set because IsHolding is true when either one is on: clearing just the flag would
    // leave the view held by the keyboard's state.
    platform::ui::setScrollLock(on);
    screen_.SetHoldFlag(on);
}

int TTYwindow::CursorStyle() const {
    // The host's DECSCUSR over the user's choice; its 0 is the user's.
    const int host = screen_.Modes().cursorStyle;
    // With a user style of 4, a host style of 0 gives 4; without a user style it gives 0, a
    // blinking block. A host style of 6 wins over the user's, and -1 leaves the user's choice or
    // the bar.
    if (host == 0 && userCursorStyle_ > 0) {
        return userCursorStyle_;
    }
    return host >= 0 ? host : userCursorStyle_;
}

bool TTYwindow::HollowCursor() const {
    return !hasFocus() && userCursorStyle_ > 0;
}

QRect TTYwindow::CaretRect() const {
    // One caret, where the cursor is on the live screen; none while the view
    // shows the scroll-back. Without the focus a chosen cursor shows as a
    // hollow block, the bar caret not at all.
    const bool hollow = HollowCursor();
    if ((!hasFocus() && !hollow) || screen_.View() != screen_.Origin() || !haveFonts_) {
        return QRect();
    }
    const CursorPosition c = screen_.Cursor();
    if (c.row < 0 || c.row >= screen_.Rows() || c.column < 0) {
        return QRect();
    }
    const ScreenModes& m = screen_.Modes();
    if (!m.cursorVisible) {
        return QRect();
    }
    // A pending wrap has the cursor at column Cols(), so on 80 columns the caret stands just right
    // of cell 79. The block case tests col again before it reads the line, whose array ends at 132
    // cells.
    const int col = std::min<int>(c.column, screen_.Cols());
    const int x = BorderWidth + col * cellWidth_, y = BorderWidth + c.row * cellHeight_;
    switch (hollow ? 2 : CursorStyle()) {
    case 0:
    case 1:
    case 2: {
        // A block over the whole character, both halves of a wide one.
        int width = cellWidth_;
        const ScreenBuffer::Line* line = screen_.ScreenLine(c.row);
        if (line && col < screen_.Cols() && (line->characters[col] & Cell::Wide)) {
            width *= 2;
        }
        return QRect(x, y, width, cellHeight_);
    }
    case 3:
    case 4: {
        // An eighth of the cell, but two pixels at least: 3 for a cell of 24, and 2 for one of 10.
        const int h = std::max(2, cellHeight_ / 8);
        return QRect(x, y + cellHeight_ - h, cellWidth_, h);
    }
    default:
        return QRect(x, y, caretWidth_, cellHeight_);
    }
}

void TTYwindow::PlaceCaret() {
    const QRect r = CaretRect();
    // A caret that moved is shown lit at once, so the eye can follow it while typing. One that
    // stayed where it was keeps its blink phase.
    if (r != caretRect_) {
        // The old place is drawn again from the canvas, so no copy stays.
        update(caretRect_);
        caretRect_ = r;
        caretOn_ = true;
        update(caretRect_);
    }
}

void TTYwindow::focusInEvent(QFocusEvent* event) {
    // Scroll Lock is shared by the whole keyboard and may have been changed elsewhere meanwhile,
    // so it is set again to this window's hold flag.
    SetHold(screen_.HoldFlag());
    QWidget::focusInEvent(event);
    update(caretRect_);
    caretRect_ = QRect();
    caretWidth_ = 2;
    caretOn_ = true;
    caretBlink_->start();
    PlaceCaret();
}

void TTYwindow::showEvent(QShowEvent* event) {
    // Typing goes to the terminal unless something else already has the focus.
    if (!window()->focusWidget()) {
        setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

void TTYwindow::focusOutEvent(QFocusEvent* event) {
    caretBlink_->stop();
    QWidget::focusOutEvent(event);
    // The blink timer is stopped now. A hollow caret caught in its off phase would otherwise stay
    // unseen until the focus returns.
    caretOn_ = true;
    update(caretRect_);
    caretRect_ = QRect();
    PlaceCaret();
}

// --- fonts ------------------------------------------------------------------

void TTYwindow::SetFont(const FontDescription& description, const QRect& area) {
    // Underline and italic are taken off the working copy because the eight faces below add them
    // by index.
    FontDescription d = description;
    d.underline = false;
    d.italic = false;
    if (resizeChangesScreen_) {
        d.height = fontSize_;
    }
    gridFontStale_ = false;
    const int cols = screen_.Cols();
    const int right = area.right() + 1; // the area's right edge, exclusive
    const int height = std::max(1, std::abs(d.height));
    // The height asked for is the cell's: the pixel size is lowered until
    // the face's line fits it.
    int pixel = height;
    // A face's line is often taller than its pixel size. Asked for 20 and measuring 24, the next
    // try is the smaller of 19 and 20 * 20 / 24 = 16. Each try is at least one pixel lower, and
    // the search ends at 1 pixel or after 64 tries.
    for (int tries = 0; tries < 64; ++tries) {
        d.height = pixel;
        const qreal h = QFontMetricsF(d.ToQFont()).height();
        if (h <= height || pixel <= 1) {
            break;
        }
        pixel = std::max(1, std::min(pixel - 1, static_cast<int>(std::floor(pixel * height / h))));
    }
    d.height = pixel;
    QFont normal = d.ToQFont();
    const QFontMetricsF fm(normal);
    const qreal advance = fm.horizontalAdvance(QLatin1Char('M'));
    // The width is chosen on its own, not through the height: the widest
    // cell that keeps cols cells narrower than the area, the glyphs
    // stretched to it. Too narrow an area keeps the face's own width.
    int width = right / cols;
    // With 80 columns and a right edge of 800, the width starts at 10, but 80 * 10 is not below
    // 800, so it drops to 9; an edge of 805 keeps 10. It ends at 0 when the area is too narrow for
    // one pixel per column.
    while (width > 0 && cols * width >= right) {
        --width;
    }
    if (resizeChangesScreen_) {
        // The face's own width: the screen's columns follow the window.
        width = std::max(1, static_cast<int>(std::lround(advance)));
    }
    if (width > 0 && advance > 0) {
        // Stretch is a percentage of the face's own width: a cell of 9 with an advance of 8 gives
        // 112.5, rounded to 113.
        normal.setStretch(
            std::clamp(static_cast<int>(std::lround(100.0 * width / advance)), 1, 4000));
        cellWidth_ = width;
    } else {
        cellWidth_ = std::max(1, static_cast<int>(std::lround(advance)));
    }
    const qreal line = QFontMetricsF(normal).height();
    // The stretched face may measure taller than the height asked for, so the cell grows with it
    // rather than cut the text.
    cellHeight_ = std::max(height, static_cast<int>(std::ceil(line)));
    // What the line leaves of the cell is shared above and below it.
    ascent_ =
        static_cast<int>(std::lround(QFontMetricsF(normal).ascent() + (cellHeight_ - line) / 2));
    // Eight faces; each is spaced so that its glyphs advance one cell.
    for (int i = 0; i < 8; ++i) {
        // The bits of i are those of FontIndex: 1 underline, 2 italic, 4 bold. Bold adds 400 to
        // the weight up to a limit of 1000, so 400 becomes 800 and 700 becomes 1000.
        QFont f = normal;
        f.setUnderline(i & 1);
        f.setItalic(i & 2);
        if (i & 4) {
            f.setWeight(static_cast<QFont::Weight>(std::clamp(d.weight + 400, 1, 1000)));
        }
        // The spacing makes up what the glyph lacks or has too much. An M of 9.5 in a cell of 9
        // gets -0.5; without it, a long run would drift out of its columns.
        const qreal a = QFontMetricsF(f).horizontalAdvance(QLatin1Char('M'));
        f.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - a);
        fonts_[i] = f;
    }
    // Cached glyphs, their advances and their overflow marks were measured with the faces just
    // replaced.
    DropGlyphCache();
    haveFonts_ = true;
    // The request is kept, not the lowered size: RefitFont starts from font_ again, and would
    // otherwise make the text smaller with each call.
    font_ = description;
    caretWidth_ = std::max(1, cellWidth_ / 4);
    PlaceCaret();
    update();
}

// Gives the size the widget should take inside the frame. In one mode the font stays and the
// columns and rows follow the frame; in the other the grid stays and the font is fitted to it. An
// empty frame changes nothing and gives 0 by 0.
QSize TTYwindow::FitTo(const QSize& frame) {
    if (frame.isEmpty()) {
        return QSize(0, 0);
    }
    if (resizeChangesScreen_) {
        // The font is built here just when there is none or its size or mode changed, so dragging
        // the window's edge does not measure faces and empty the glyph cache at every step.
        if (!haveFonts_ || gridFontStale_) {
            SetFont(font_, QRect(0, 0, frame.width(), frame.height()));
        }
        const int bar = HasVerticalScrollBar() ? vbar_->sizeHint().width() : 0;
        // The division drops a partial cell: 805 pixels at 10 per cell hold 80 columns. A frame
        // too small for one cell still gets one.
        const int cols = std::max(1, (frame.width() - BorderWidth - bar) / cellWidth_);
        const int rows = std::max(1, (frame.height() - 2 * BorderWidth) / cellHeight_);
        if (cols != screen_.Cols() || rows != screen_.Rows()) {
            SetScreenSize(cols, rows);
        }
        // Taken from the buffer because SetSize clamps the counts: a frame with room for 200
        // columns gets the width of 132.
        return SizeFor(screen_.Cols(), screen_.Rows());
    }
    FontDescription d = font_;
    // The frame's height is shared among the rows: 600 pixels and 24 rows ask for cells of 25.
    d.height = frame.height() / screen_.Rows();
    SetFont(d, QRect(0, 0, frame.width(), frame.height()));
    const int bar = HasVerticalScrollBar() ? vbar_->sizeHint().width() : 0;
    return QSize(BorderWidth + screen_.Cols() * cellWidth_ + bar,
                 2 * BorderWidth + screen_.Rows() * cellHeight_);
}

QSize TTYwindow::SizeFor(int cols, int rows) const {
    const int bar = HasVerticalScrollBar() ? vbar_->sizeHint().width() : 0;
    return QSize(BorderWidth + cols * cellWidth_ + bar, 2 * BorderWidth + rows * cellHeight_);
}

void TTYwindow::SetResizeChangesScreen(bool on) {
    if (on != resizeChangesScreen_) {
        resizeChangesScreen_ = on;
        gridFontStale_ = true;
    }
}

void TTYwindow::SetFontSize(int pixels) {
    const int size = std::clamp(pixels, kMinFontSize, kMaxFontSize);
    if (size != fontSize_) {
        fontSize_ = size;
        // Takes effect at the next FitTo while the window's size sets the grid. In the other mode
        // the size is just remembered, since the cell height then comes from the frame.
        gridFontStale_ = true;
    }
}

void TTYwindow::RefitFont() {
    SetFont(font_, contentsRect());
}

QString TTYwindow::DrawnFamily() const {
    return QFontInfo(haveFonts_ ? fonts_[0] : font_.ToQFont()).family();
}

void TTYwindow::SetVerticalScrollBar(bool on) {
    vbar_->setVisible(on);
    // Called without an event just to place the bar; the handler does not use its argument.
    resizeEvent(nullptr);
}

bool TTYwindow::HasVerticalScrollBar() const {
    // isHidden rather than isVisible: a bar that is on in a window not yet shown must already
    // count in the widths FitTo and SizeFor work out.
    return !vbar_->isHidden();
}

void TTYwindow::resizeEvent(QResizeEvent*) {
    const int w = vbar_->sizeHint().width();
    vbar_->setGeometry(width() - w, 0, w, height());
}

// --- invalidation -------------------------------------------------------------

void TTYwindow::ScheduleFlush() {
    // At most one picture per frame while output keeps arriving; a change
    // that comes while no frame is due (a typed echo, the first output after
    // a quiet spell) is drawn as soon as the data that came with it has been
    // taken in, whatever was drawn just before it (the key press, the caret).
    if (flushQueued_ || frame_->isActive()) {
        return;
    }
    // Before the first output picture the clock is not running, which counts as a full frame gone
    // by. Otherwise the timer waits for the rest of the frame: 5 ms when the last picture is
    // FrameMs - 5 old.
    const qint64 since = sinceOutputFlush_.isValid() ? sinceOutputFlush_.elapsed() : FrameMs;
    if (since >= FrameMs) {
        flushQueued_ = true;
        // Queued, because the listener is called from inside a buffer operation, and a direct call
        // would draw a change that is half done.
        QMetaObject::invokeMethod(this, &TTYwindow::FlushDirt, Qt::QueuedConnection);
    } else {
        frame_->start(static_cast<int>(FrameMs - since));
    }
}

bool TTYwindow::FrameDue() const {
    return flushQueued_ || frame_->isActive() ||
           (sinceOutputFlush_.isValid() && sinceOutputFlush_.elapsed() < FrameMs);
}

void TTYwindow::OutputArrived() {
    // The mark tells the next Redraw to start the frame clock, and it must be set even when a
    // picture is already scheduled and ScheduleFlush returns at once.
    outputFlush_ = true;
    ScheduleFlush();
}

QRect TTYwindow::CellArea() const {
    return QRect(BorderWidth, BorderWidth, screen_.Cols() * cellWidth_,
                 screen_.Rows() * cellHeight_);
}

// When one of these values changes, the whole canvas is out of date although no row is marked
// dirty. Redraw and paintEvent therefore compare the key with the one the canvas was drawn under.
QString TTYwindow::CanvasKey() const {
    const ColorPair def = screen_.DefaultColors();
    return fonts_[0].key() + QLatin1Char('/') + QString::number(cellWidth_) + QLatin1Char('x') +
           QString::number(cellHeight_) + QLatin1Char('/') + QString::number(ascent_) +
           QLatin1Char('/') + QString::number(OemCharSet()) + QLatin1Char('/') +
           QString::number(def.foreground) + QLatin1Char('/') + QString::number(def.background) +
           QLatin1Char('/') + QString::number(selectionColors_.foreground) + QLatin1Char('/') +
           QString::number(selectionColors_.background);
}

QImage TTYwindow::NewCanvas() const {
    // In device pixels, so that text stays sharp on a scaled screen.
    const qreal dpr = devicePixelRatioF();
    // The new image's pixels are undefined, so a caller has to draw the whole screen into it, as
    // Redraw and RenderCells do.
    QImage canvas((QSizeF(CellArea().size()) * dpr).toSize(), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    return canvas;
}

bool TTYwindow::CanvasFits() const {
    // The pixel ratio changes when the window moves to a screen of another scale, the size also
    // when columns, rows or the cell size change.
    return !canvas_.isNull() && canvas_.devicePixelRatio() == devicePixelRatioF() &&
           canvas_.size() == (QSizeF(CellArea().size()) * devicePixelRatioF()).toSize();
}

bool TTYwindow::ScrollCanvas(int lines) {
    const qreal exact = lines * cellHeight_ * canvas_.devicePixelRatio();
    // At a scale of 1.5, one line of 15 pixels is 22.5 device pixels and cannot be moved by whole
    // pixel rows, while two lines are 45 and can. False has the caller draw the whole screen.
    const int dy = static_cast<int>(std::lround(exact));
    const int h = canvas_.height();
    if (dy != exact || dy <= 0 || dy >= h) {
        return false; // rows that do not start on a device pixel: drawn again
    }
    const qsizetype bpl = canvas_.bytesPerLine();
    uchar* bits = canvas_.bits();
    // memmove, because the two areas overlap. The lowest dy pixel rows keep their old content
    // until Redraw draws the dirty rows there.
    std::memmove(bits, bits + dy * bpl, static_cast<std::size_t>((h - dy) * bpl));
    return true;
}

void TTYwindow::FlushDirt() {
    if (screen_.ScrollPositionDirty()) {
        // How many lines back the view's slots are, over the whole ring: a
        // held view stays on its lines while the origin wraps past the end.
        const int back = screen_.WrapIndex(screen_.Origin() - screen_.View());
        const QSignalBlocker block(vbar_);
        // In a ring of 2000 with the origin at 5 and the view at 1995, the difference of -1990 is
        // reduced to 10 lines back, so the bar goes to -10. Its signals are blocked so that
        // setting it does not act as a scroll.
        vbar_->setValue(-back);
    }
    Redraw();
}

void TTYwindow::Redraw() {
    // This picture serves whatever was scheduled. Clearing both marks lets the next change
    // schedule a new one.
    flushQueued_ = false;
    frame_->stop();
    // Only pictures that output asked for pace the next one.
    if (outputFlush_) {
        outputFlush_ = false;
        sinceOutputFlush_.start();
    }
    const QRect area = CellArea();
    QRegion changed;
    if (haveFonts_) {
        const QString key = CanvasKey();
        const bool fresh = !CanvasFits() || key != canvasKey_;
        if (fresh) {
            canvas_ = NewCanvas();
            canvasKey_ = key;
        }
        const int scrolled = screen_.ScrolledLines();
        // ScrollCanvas comes last in the test because it alters the canvas: it may run just when
        // the canvas is current and not everything is dirty. It must also run before the dirty
        // rows are drawn, since DirtyOf numbers them as they stand after the scroll.
        if (fresh || screen_.AllDirty() || (scrolled > 0 && !ScrollCanvas(scrolled))) {
            DrawCells(0, screen_.Rows() - 1, 0, screen_.Cols());
            changed = area;
        } else if (screen_.HasDirt()) {
            if (scrolled > 0) {
                // The lines that stayed were moved as they are, in one copy;
                // only the new rows are drawn.
                changed = area;
            }
            for (int r = 0; r < screen_.Rows(); ++r) {
                const ScreenBuffer::DirtyRow& d = screen_.DirtyOf(r);
                if (d.from != d.to) {
                    const int to = std::min<int>(d.to, screen_.Cols());
                    DrawCells(r, r, d.from, to);
                    changed +=
                        QRect(BorderWidth + d.from * cellWidth_, BorderWidth + r * cellHeight_,
                              (to - d.from) * cellWidth_, cellHeight_);
                }
            }
        }
    } else if (screen_.HasDirt()) {
        changed = rect();
    }
    // Not before the drawing, which reads the scroll count and the dirty rows. From here on, the
    // next change calls the listener again.
    screen_.ClearDirt();
    // Qt reports motion without a pressed button just while mouse tracking is on, and mode 1003 is
    // the one that needs it.
    if (const bool all = screen_.Modes().mouse == 1003; hasMouseTracking() != all) {
        setMouseTracking(all);
    }
    // Blinking text blinks while some of it shows.
    if (sawBlink_ != blink_->isActive()) {
        if (sawBlink_) {
            blink_->start();
        } else {
            blink_->stop();
            // The phase goes back to shown, so that text set blinking later does not start out
            // hidden.
            blinkOff_ = false;
        }
    }
    if (!changed.isEmpty()) {
        // Painted now rather than at the loop's next pass, which a flood of
        // posted data could put off.
        if (isVisible() && updatesEnabled()) {
            repaint(changed);
        } else {
            update(changed);
        }
    }
    PlaceCaret();
}

// --- painting -----------------------------------------------------------------

void TTYwindow::DrawCells(int top, int bottom, int left, int right) {
    // Paints columns left to right - 1 of the rows top to bottom. On the canvas the first cell is
    // at pixel 0, 0; the border is added when paintEvent copies it to the widget.
    if (canvas_.isNull() || top > bottom || left >= right) {
        return;
    }
    QPainter p(&canvas_);
    const ColorPair def = screen_.DefaultColors();
    const bool reverse = screen_.Modes().reverse;
    const QColor background = ToQColor(reverse ? def.foreground : def.background);
    // The selection in order: ring line, then column.
    LinePosition start = screen_.anchor, finish = screen_.currentEnd;
    if (finish.line < start.line || (finish.line == start.line && finish.column < start.column)) {
        std::swap(start, finish);
    }
    const bool selection = !(screen_.anchor == screen_.currentEnd);
    const auto selected = [&](int line, int c) {
        if (!selection) {
            return false;
        }
        if (start.line == finish.line) {
            // The later end is exclusive: ends at columns 3 and 6 of one line select cells 3, 4
            // and 5. Over several lines, the first is selected from its column on, the last up to
            // its column, and those between whole.
            return line == start.line && start.column <= c && c < finish.column;
        }
        return (line > start.line && line < finish.line) ||
               (line == start.line && c >= start.column) ||
               (line == finish.line && c < finish.column);
    };
    glyphsOem_ = OemCharSet();
    if (top == 0 && bottom >= screen_.Rows() - 1 && left == 0 && right >= screen_.Cols()) {
        sawBlink_ = false; // counted afresh over the whole screen
    }
    p.setBackgroundMode(Qt::TransparentMode);
    // The painter is new and has none of the window's faces set, so what fontIndex_ remembers from
    // the last one must not count.
    fontIndex_ = -1;
    const int cols = screen_.Cols();
    for (int r = top; r <= bottom; ++r) {
        const int slot = screen_.WrapIndex(screen_.View() + r);
        const ScreenBuffer::Line* line = screen_.LineAt(slot);
        const int y = r * cellHeight_;
        if (!line) {
            // An absent line stands for blanks in the default colours. It is filled with the
            // background and shows no selection.
            p.fillRect(QRect(left * cellWidth_, y, (right - left) * cellWidth_, cellHeight_),
                       background);
            continue;
        }
        // A wide character is drawn whole: both halves, whichever was asked.
        int from = left, to = std::min(right, cols);
        // Asked for column 5 when a wide character sits in 4 and 5, the drawing starts at 4. In
        // the same way, a right edge that falls between two halves moves one cell on.
        if (from > 0 && from < cols && (line->characters[from] & Cell::Continuation)) {
            --from;
        }
        if (to > 0 && to < cols && (line->characters[to] & Cell::Continuation)) {
            ++to;
        }
        if (right > to) {
            p.fillRect(QRect(to * cellWidth_, y, (right - to) * cellWidth_, cellHeight_),
                       background);
        }
        int first = from;
        ColorPair runColors{};
        int runAttr = 0;
        // The extra pass with c == to looks at no cell and just closes the last run. Ten cells, of
        // which 5 to 9 are bold, give DrawRun 0 to 5 when the attribute changes and 5 to 10 on
        // that pass.
        for (int c = from; c <= to; ++c) {
            ColorPair colors{};
            int attr = 0;
            if (c < to) {
                if ((line->characters[c] & Cell::Continuation) && c > first) {
                    continue; // in its left half's run
                }
                // The selection's colours replace the cell's before the comparison, so an edge of
                // the selection also ends a run.
                colors = selected(slot, c) ? selectionColors_ : line->colors[c];
                attr = line->attributes[c] |
                       ((line->characters[c] & Cell::DoubleUnderline) ? kDoubleUnderline : 0);
            }
            if (c > first && (c == to || !(colors == runColors) || attr != runAttr)) {
                DrawRun(p, *line, first, c, y, runColors, runAttr);
                first = c;
            }
            runColors = colors;
            runAttr = attr;
        }
    }
}

namespace {
// What a character is drawn as: controls blank.
char32_t Drawable(char32_t u) {
    return (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) ? U' ' : u;
}
void AppendCodePoint(QString& s, char32_t c) {
    if (c < 0x10000) {
        s.append(QChar(static_cast<char16_t>(c)));
    } else {
        s.append(QChar::highSurrogate(c));
        s.append(QChar::lowSurrogate(c));
    }
}
QRgb Blend(ColorRef a, ColorRef b) {
    const QColor x = ToQColor(a), y = ToQColor(b);
    // The mean of each channel puts dim text halfway to its background: 0 and 255 give 127.
    return qRgb((x.red() + y.red()) / 2, (x.green() + y.green()) / 2, (x.blue() + y.blue()) / 2);
}
} // namespace

// Draws cells from..to-1 of one row, which share colours and attribute: first their boxes, then
// the text, then the second underline and the strike line over it. y is the row's top on the
// canvas.
void TTYwindow::DrawRun(QPainter& p, const ScreenBuffer::Line& line, int from, int to, int y,
                        ColorPair colors, int attr) {
    ColorPair draw = colors;
    if (attr & AttrInverse) {
        // Inverse complements each colour instead of swapping the two: 0x0000FF, red, becomes
        // 0xFFFF00, cyan. For black on white the result is the same as a swap, and a reversed
        // screen, which does swap, turns it back.
        draw.foreground ^= 0xFFFFFF;
        draw.background ^= 0xFFFFFF;
    }
    if (screen_.Modes().reverse) {
        std::swap(draw.foreground, draw.background);
    }
    // The cell boxes first: a font's own line height may fall short of the
    // cell and leave a strip of the old picture below the text.
    p.fillRect(QRect(from * cellWidth_, y, (to - from) * cellWidth_, cellHeight_),
               ToQColor(draw.background));
    if (attr & AttrBlink) {
        // Noted before the return below. In the off phase the text is not drawn, yet it has to
        // count, or Redraw would stop the timer and leave it hidden.
        sawBlink_ = true;
    }
    if ((attr & AttrInvisible) || ((attr & AttrBlink) && blinkOff_)) {
        return;
    }
    const QColor pen = (attr & AttrDim) ? QColor(Blend(draw.foreground, draw.background))
                                        : ToQColor(draw.foreground);
    p.setPen(pen);
    const int f = FontIndex(attr);
    const std::array<QChar, 256>& glyphs = Glyphs(glyphsOem_);
    // Plain cells go in segments of one call; a wide cell or one with marks
    // is drawn on its own.
    int segment = from, n = 0;
    // segmentCodes_ holds codes without their columns, so a segment must cover neighbouring cells
    // from segment on. It is drawn and ended before any cell that is handled on its own.
    const auto flush = [&](int end) {
        if (n > 0) {
            DrawSegment(p, f, segment, n, y);
        }
        n = 0;
        segment = end;
    };
    for (int k = from; k < to;) {
        const std::uint32_t w = line.characters[k];
        if (w & Cell::Continuation) {
            // The wide case below steps over both halves, so a right half met here has no left
            // half in this run. Its box is filled and no character is drawn.
            flush(k + 1);
            ++k;
            continue;
        }
        if (w & (Cell::Wide | Cell::Marks)) {
            flush(k);
            const int width = (w & Cell::Wide) ? 2 : 1;
            DrawCluster(p, f, line, k, width, y);
            k += width;
            segment = k;
            continue;
        }
        const char32_t code =
            (w & Cell::Byte) ? glyphs[w & 0xFF].unicode() : Drawable(Cell::Code(w));
        if (LineDrawing::Handles(code)) {
            // Lines and blocks fill their cell and meet the next one's.
            flush(k);
            LineDrawing::Draw(p, QRect(k * cellWidth_, y, cellWidth_, cellHeight_), code, pen);
            // No face draws this cell, so its underline is filled by hand, one pixel below the
            // baseline or on the cell's last pixel row if that is higher.
            if (attr & AttrUnderline) {
                p.fillRect(QRect(k * cellWidth_, y + std::min(ascent_ + 1, cellHeight_ - 1),
                                 cellWidth_, std::max(1, cellHeight_ / 16)),
                           pen);
            }
            ++k;
            segment = k;
            continue;
        }
        // A character beyond ASCII may come from a fallback face whose ink leaves the cell. Such a
        // one goes to DrawCluster, which clips it to its box.
        if (code > 0x7F && GlyphOf(f, code).overflows) {
            flush(k);
            DrawCluster(p, f, line, k, 1, y);
            ++k;
            segment = k;
            continue;
        }
        segmentCodes_[n++] = code;
        ++k;
    }
    flush(to);
    if ((attr & kDoubleUnderline) && (attr & AttrUnderline)) {
        // The face draws the first line; the second goes below it.
        const int thick = std::max(1, cellHeight_ / 16);
        // Kept inside the cell: with a height of 32 and the baseline at 26, thick is 2 and 26 + 1
        // + 4 = 31 is lowered to 30, so that both pixel rows fit.
        const int uy = std::min(y + ascent_ + 1 + 2 * thick, y + cellHeight_ - thick);
        p.fillRect(QRect(from * cellWidth_, uy, (to - from) * cellWidth_, thick), pen);
    }
    if (attr & AttrStrike) {
        // The line lies three tenths of the ascent above the baseline: for an ascent of 12, 3
        // pixels up, at y + 9.
        const int sy = y + ascent_ - std::max(1, (ascent_ * 3) / 10);
        p.fillRect(
            QRect(from * cellWidth_, sy, (to - from) * cellWidth_, std::max(1, cellHeight_ / 16)),
            pen);
    }
}

void TTYwindow::UseFont(QPainter& p, int f) {
    // fontIndex_ stands for the face the current painter holds. Code that sets a font in another
    // way has to put it back to -1, as DrawCluster does.
    if (f != fontIndex_) {
        p.setFont(fonts_[f]);
        fontIndex_ = f;
    }
}

void TTYwindow::DrawSegment(QPainter& p, int f, int col, int count, int y) {
    const QPoint origin(col * cellWidth_, y + ascent_);
    // DrawGlyphs draws the whole segment or nothing, so after a false the text can go to the
    // painter without any glyph being drawn twice.
    if (DrawGlyphs(p, f, segmentCodes_.data(), count, origin)) {
        return;
    }
    QString& run = run_;
    run.resize(0);
    for (int k = 0; k < count; ++k) {
        AppendCodePoint(run, segmentCodes_[k]);
    }
    UseFont(p, f);
    p.drawText(origin, run);
}

// Draws one character with its marks, clipped to its one or two cells. Ink outside them would stay
// on the neighbours, which may not be redrawn with it.
void TTYwindow::DrawCluster(QPainter& p, int f, const ScreenBuffer::Line& line, int col, int width,
                            int y) {
    const std::uint32_t w = line.characters[col];
    const char32_t base =
        (w & Cell::Byte) ? Glyphs(glyphsOem_)[w & 0xFF].unicode() : Drawable(Cell::Code(w));
    const QRect box(col * cellWidth_, y, width * cellWidth_, cellHeight_);
    const QPoint origin(box.x(), y + ascent_);
    if (!(w & Cell::Marks) && useGlyphCache_ && !(f & 1)) {
        // A wide character from the cache, where the painter would put it.
        const CachedGlyph& g = GlyphOf(f, base);
        // A negative raw means that no single cached glyph stands for the character, and the
        // painter lays it out below.
        if (g.raw >= 0) {
            runIndexes_.resize(1);
            runPositions_.resize(1);
            runIndexes_[0] = g.index;
            runPositions_[0] = QPointF(origin);
            glyphRun_.setRawFont(rawFonts_[f][g.raw]);
            glyphRun_.setGlyphIndexes(runIndexes_);
            glyphRun_.setPositions(runPositions_);
            p.save();
            p.setClipRect(box);
            p.drawGlyphRun(QPointF(0, 0), glyphRun_);
            p.restore();
            glyphRun_.clear();
            fontIndex_ = -1; // restore() may have put another font back
            return;
        }
    }
    QString& text = run_;
    text.resize(0);
    AppendCodePoint(text, base);
    char32_t marks[Cell::MaxMarks];
    for (int k = 0, n = line.MarksOf(col, marks); k < n; ++k) {
        AppendCodePoint(text, marks[k]);
    }
    p.save();
    p.setClipRect(box);
    p.setFont(fonts_[f]);
    p.drawText(origin, text);
    p.restore();
    fontIndex_ = -1; // restore() may have put another font back
}

// --- cached glyphs ---------------------------------------------------------------
//
// The painter lays a run of text out anew on every call: shaping, the font's
// letter spacing, fallback faces for what the chosen one lacks. A run that a
// single face draws glyph by glyph is laid out here from what that face did
// for each character on its own, and handed over as glyphs at their
// positions. The glyphs are kept per face and code point. What this cannot
// reproduce exactly is left to the painter: underlined faces (their line
// follows the text's own width), characters laid out as more or less than
// one glyph, and runs whose glyphs come from more than one face.

void TTYwindow::SetGlyphCache(bool on) {
    useGlyphCache_ = on;
}

// Both lists go together: a glyph's raw is an index into rawFonts_, and would name another face if
// just that list were filled anew.
void TTYwindow::DropGlyphCache() {
    for (auto& font : glyphCache_) {
        font.clear();
    }
    for (auto& raws : rawFonts_) {
        raws.clear();
    }
}

// Looks the character up in pages of 256, made when first needed: U+4E2D is entry 0x2D of page
// 0x4E. The pages are held by pointer, so a reference returned here outlasts the growth of the
// page list, up to the next DropGlyphCache.
const TTYwindow::CachedGlyph& TTYwindow::GlyphOf(int font, char32_t code) {
    static const CachedGlyph none{0, 0, CachedGlyph::Text};
    // The code field of a cell is 21 bits wide and can hold values past the last Unicode
    // character. These share one fixed entry and make no pages.
    if (code > 0x10FFFF) {
        return none;
    }
    auto& pages = glyphCache_[font];
    const std::size_t page = code >> 8;
    if (pages.size() <= page) {
        pages.resize(page + 1);
    }
    if (!pages[page]) {
        pages[page] = std::make_unique<GlyphPage>();
    }
    CachedGlyph& g = (*pages[page])[code & 0xFF];
    if (g.raw != CachedGlyph::Unknown) {
        return g;
    }
    // Set before the tests: each early return then leaves the character to the painter, and the
    // layout is not tried again at the next look-up.
    g.raw = CachedGlyph::Text;
    if (code >= 0xD800 && code <= 0xDFFF) {
        return g;
    }
    const char32_t twice[2] = {code, code};
    const QString pair = QString::fromUcs4(twice, 2);
    const QChar::Category cat = QChar::category(code);
    // Marks, format characters, the soft hyphen and right-to-left letters take their form or place
    // from the text around them, so measuring them alone does not tell how a run would show them.
    if (code == 0x00AD || cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing ||
        cat == QChar::Mark_SpacingCombining || cat == QChar::Other_Format ||
        QChar::direction(code) == QChar::DirR || QChar::direction(code) == QChar::DirAL) {
        return g;
    }
    // Two of the character in a row: the second glyph's position is the
    // first's advance with the face's letter spacing, as the painter places it.
    QTextLayout layout(pair, fonts_[font], &canvas_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) {
        return g;
    }
    const QList<quint32> indexes = runs[0].glyphIndexes();
    const QList<QPointF> positions = runs[0].positions();
    // Two equal glyphs on one baseline show that the character is a single glyph with a plain
    // advance. A pair that joins into one glyph, or a character made of several, fails here.
    if (indexes.size() != 2 || positions.size() != 2 || indexes[0] != indexes[1] ||
        positions[0].y() != positions[1].y() || runs[0].flags() != QGlyphRun::GlyphRunFlags()) {
        return g;
    }
    const QRawFont raw = runs[0].rawFont();
    std::vector<QRawFont>& raws = rawFonts_[font];
    // A face already in the list keeps its index, so equal raw values mean the same face.
    // DrawGlyphs relies on this.
    auto it = std::find(raws.begin(), raws.end(), raw);
    if (it == raws.end()) {
        raws.push_back(raw);
        it = raws.end() - 1;
    }
    g.index = indexes[0];
    g.advance = positions[1].x() - positions[0].x();
    // Ink beyond the cell's box (a pixel of slack for antialiasing) would
    // be left on the neighbours' cells.
    const QRectF ink = raw.boundingRect(g.index);
    // The ink box is measured from the baseline, so the cell reaches from -ascent_ to cellHeight_
    // - ascent_. With an ascent of 12 and a height of 16, ink above -13 or below 5 overflows.
    g.overflows = ink.left() < -1 || ink.right() > cellWidth_ + 1 || ink.top() < -ascent_ - 1 ||
                  ink.bottom() > cellHeight_ - ascent_ + 1;
    g.raw = static_cast<std::int16_t>(it - raws.begin());
    return g;
}

// Puts each glyph where the advances before it add up to. A glyph run can hold one face, so a
// character from another ends the attempt; nothing has been painted by then.
bool TTYwindow::DrawGlyphs(QPainter& p, int font, const char32_t* codes, int count, QPoint origin) {
    if (!useGlyphCache_ || (font & 1) || count <= 0) {
        return false;
    }
    const int raw = GlyphOf(font, codes[0]).raw;
    if (raw < 0) {
        return false;
    }
    runIndexes_.resize(count);
    runPositions_.resize(count);
    qreal x = origin.x();
    for (int k = 0; k < count; ++k) {
        const CachedGlyph& g = GlyphOf(font, codes[k]);
        if (g.raw != raw) {
            return false; // another face or the painter's layout
        }
        runIndexes_[k] = g.index;
        runPositions_[k] = QPointF(x, origin.y());
        x += g.advance;
    }
    glyphRun_.setRawFont(rawFonts_[font][raw]);
    glyphRun_.setGlyphIndexes(runIndexes_);
    glyphRun_.setPositions(runPositions_);
    p.drawGlyphRun(QPointF(0, 0), glyphRun_);
    // Lets go of the lists so that the next run fills them in place.
    glyphRun_.clear();
    return true;
}

// Lends DrawCells a new image in place of canvas_ and swaps it back afterwards. The window's own
// canvas keeps its picture, and the dirty marks stay for the next Redraw.
QImage TTYwindow::RenderCells() {
    QImage fresh = NewCanvas();
    std::swap(fresh, canvas_);
    DrawCells(0, screen_.Rows() - 1, 0, screen_.Cols());
    std::swap(fresh, canvas_);
    return fresh;
}

// Copies what Redraw left on the canvas and draws no cells itself, so uncovering the window costs
// no text layout.
void TTYwindow::paintEvent(QPaintEvent* event) {
    ++paints_;
    QPainter p(this);
    const ColorPair def = screen_.DefaultColors();
    const QColor background = ToQColor(screen_.Modes().reverse ? def.foreground : def.background);
    const QRect area = CellArea();
    // Outside the cells (border, the rest of an oversized window).
    const QRegion outside = QRegion(rect()) - QRegion(area);
    for (const QRect& r : outside & event->region()) {
        p.fillRect(r, background);
    }
    if (!haveFonts_ || !CanvasFits() || CanvasKey() != canvasKey_) {
        if (haveFonts_) {
            // A new size or font not flushed yet: draw it all now.
            flushQueued_ = true;
            // Queued, because Redraw calls repaint, which must not be entered from inside a paint
            // event. Until it has run, the area shows the plain background.
            QMetaObject::invokeMethod(this, &TTYwindow::FlushDirt, Qt::QueuedConnection);
        }
        for (const QRect& r : event->region() & area) {
            p.fillRect(r, background);
        }
        return;
    }
    for (const QRect& r : event->region() & area) {
        const qreal dpr = canvas_.devicePixelRatio();
        const QRectF source = QRectF(r.translated(-area.topLeft()));
        // The target is in widget units but the source in image pixels: at a pixel ratio of 2, a
        // rectangle of 10 by 20 reads 20 by 40 from the canvas.
        p.drawImage(QRectF(r), canvas_, QRectF(source.topLeft() * dpr, source.size() * dpr));
    }
    // The caret: an inverting bar, as the system's caret was; a hollow
    // block (its outline inverted) while the window has no focus.
    if (caretOn_ && !caretRect_.isEmpty() && event->region().intersects(caretRect_)) {
        // Exclusive-or with white inverts what the canvas copy put there, so the caret shows on
        // any background and repainting its area removes it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (HollowCursor()) {
            const QRect r = caretRect_;
            p.fillRect(QRect(r.left(), r.top(), r.width(), 1), Qt::white);
            p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Qt::white);
            // The sides leave out the top and bottom pixels. A corner covered twice would be
            // inverted twice and so disappear.
            p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), Qt::white);
            p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), Qt::white);
        } else {
            p.fillRect(caretRect_, Qt::white);
        }
    }
}

// --- scroll bar and view ------------------------------------------------------

void TTYwindow::VScroll(int code, int position) {
    // May run below 0 or past the ring's end here; the buffer reduces the view when it uses it.
    long view = screen_.View();
    bool changed = true;
    switch (code) {
    case SB_LINEUP:
        view -= 1;
        break;
    case SB_LINEDOWN:
        view += 1;
        break;
    case SB_PAGEUP:
        view -= screen_.Rows();
        break;
    case SB_PAGEDOWN:
        view += screen_.Rows();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The position is the bar's own value, 0 or negative, so -10 shows the lines ten above the
        // live screen.
        view = screen_.Origin() + position;
        break;
    case SB_BOTTOM:
        view = screen_.Origin();
        break;
    default:
        changed = false;
        break;
    }
    if (changed) {
        screen_.SetView(view);
    }
    // Marked even when the view did not change, so that FlushDirt sets the bar's value from the
    // view again.
    screen_.MarkScrollPosition();
    FlushDirt();
    // The bar's own movement is replaced by the view's.
    vbar_->setSliderPosition(vbar_->value());
}

void TTYwindow::ViewChanged() {
    const long diff = screen_.View() - screen_.Origin();
    screen_.InvalidateAll();
    {
        const QSignalBlocker block(vbar_);
        vbar_->setValue(std::labs(diff) >= 32000 ? 0 : static_cast<int>(diff));
    }
    // Away from the live screen the hold keeps the view on its lines while output scrolls; back on
    // it, the hold ends. As Scroll Lock follows along, the Up and Down keys also move the view for
    // as long as it is away.
    SetHold(screen_.View() != screen_.Origin());
    Redraw();
}

// --- keys -----------------------------------------------------------------------

void TTYwindow::ForwardToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (auto* target = dynamic_cast<platform::MessageTarget*>(parentWidget())) {
        target->SendMessage(message, wParam, lParam);
    }
}

void TTYwindow::HandleKeyDown(platform::ui::KeyMessage& m) {
    namespace vk = platform::ui::vk;
    const bool scrollLock = platform::ui::isScrollLockOn();
    const long view = screen_.View();
    const int rows = screen_.Rows();
    // A module that encodes the page keys for the host gets them; Shift
    // with PgUp and PgDn still pages through the scroll-back here.
    const bool pageKeys = ModuleTakesPageKeys();
    const bool shift = pageKeys && platform::ui::isShiftDown();
    // For a module that takes the page keys, PgUp goes to it and Shift with PgUp pages here, while
    // End goes to it with or without Shift. If KeyDown returns 0, the key is still handled below.
    const bool toModule = pageKeys && !(shift && m.wParam != vk::End) &&
                          (m.wParam == vk::Next || m.wParam == vk::Prior || m.wParam == vk::End);
    if (toModule && KeyDown(m) != 0) {
        return;
    }
    switch (m.wParam) {
    case vk::Next:
        // Paging on past the live screen only shows lines long gone.
        if (!pageKeys) {
            screen_.SetView(view + rows);
        } else if (view < screen_.Origin()) {
            screen_.SetView(std::min<long>(view + rows, screen_.Origin()));
        }
        ViewChanged();
        return;
    case vk::Prior:
        screen_.SetView(view < rows ? 0 : view - rows);
        ViewChanged();
        return;
    case vk::End:
        screen_.SetView(screen_.Origin());
        ViewChanged();
        return;
    case vk::Up:
        // With Scroll Lock on, the arrow moves the view by one line; otherwise it goes to the
        // module.
        if (scrollLock) {
            screen_.SetView(std::max(view - 1, 0L));
            ViewChanged();
        } else {
            KeyDown(m);
        }
        return;
    case vk::Down:
        if (scrollLock) {
            screen_.SetView(view + 1);
            ViewChanged();
        } else {
            KeyDown(m);
        }
        return;
    case vk::Left:
    case vk::Right:
        KeyDown(m);
        return;
    case vk::Scroll:
        return;
    default:
        // A 0 means the module did not take the key, and just then the parent is offered it.
        if (KeyDown(m) == 0) {
            ForwardToParent(m.message, m.wParam, m.lParam);
        }
        return;
    }
}

void TTYwindow::keyPressEvent(QKeyEvent* event) {
    if (scrollOnKey_ && screen_.View() != screen_.Origin()) {
        // A key meant for the host shows the live screen; modifiers alone
        // and the keys that move the view do not.
        const int k = event->key();
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        const bool modifier = k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt ||
                              k == Qt::Key_Meta || k == Qt::Key_AltGr || k == Qt::Key_CapsLock ||
                              k == Qt::Key_NumLock || k == Qt::Key_ScrollLock;
        const bool pageKey = k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_End;
        const bool viewKey =
            (pageKey && (shift || !ModuleTakesPageKeys())) ||
            ((k == Qt::Key_Up || k == Qt::Key_Down) && platform::ui::isScrollLockOn());
        if (!modifier && !viewKey) {
            ToLiveScreen();
        }
    }
    std::vector<platform::ui::KeyMessage> messages = platform::ui::translateKeyPress(*event);
    if (event->key() == Qt::Key_ScrollLock) {
        // Tells a hold the user asked for from one that paging back has set. OutputArrives leaves
        // the first alone and may end the second.
        heldByKey_ = platform::ui::isScrollLockOn();
    }
    if (WantsUnicodeCharacters()) {
        // Characters as UTF-16 code units, also those Windows-1252 lacks.
        bool typed = false;
        for (platform::ui::KeyMessage& m : messages) {
            if (m.message == platform::ui::WM_CHAR || m.message == platform::ui::WM_SYSCHAR) {
                typed = true;
                // These character messages carry Windows-1252 bytes: 0x80 becomes U+20AC, the euro
                // sign. Codes below 0x80 are the same in both.
                if (m.wParam >= 0x80 && m.wParam <= 0xFF) {
                    m.wParam = platform::toUnicode(platform::CodePage::Windows1252,
                                                   static_cast<unsigned char>(m.wParam));
                }
            }
        }
        const QString text = event->text();
        // Serves keys for which the translation gave no character message. A lone control
        // character is left out, and a character beyond 16 bits makes two messages, one for each
        // surrogate.
        if (!typed && !text.isEmpty() && !(text.size() == 1 && text.at(0).unicode() < 0x20)) {
            const bool alt = event->modifiers().testFlag(Qt::AltModifier);
            // Laid out as in a Windows character message: a repeat count of 1 in the low word, and
            // bit 29 set while Alt is down.
            const std::intptr_t lParam = 1 | (alt ? (1 << 29) : 0);
            for (const QChar unit : text) {
                if (unit.unicode() >= 0x20 && unit.unicode() != 0x7F) {
                    messages.push_back({alt ? platform::ui::WM_SYSCHAR : platform::ui::WM_CHAR,
                                        unit.unicode(), lParam});
                }
            }
        }
    }
    for (platform::ui::KeyMessage m : messages) {
        if (m.message == platform::ui::WM_KEYDOWN || m.message == platform::ui::WM_SYSKEYDOWN) {
            HandleKeyDown(m);
        } else {
            // Characters go to the main window, which offers them to MapChar.
            ForwardToParent(m.message, m.wParam, m.lParam);
        }
    }
    event->accept();
}

// --- selection ------------------------------------------------------------------

LinePosition TTYwindow::Reduce(long line, int column) const {
    LinePosition p;
    p.line = screen_.WrapIndex(line);
    // The column may equal Cols(), since the later end is exclusive: ends at 0 and 80 take in all
    // of an 80-column line.
    p.column = static_cast<std::int16_t>(std::clamp(column, 0, screen_.Cols()));
    return p;
}

LinePosition TTYwindow::CellOf(int x, int y) const {
    const int cx = x - BorderWidth, cy = y - BorderWidth;
    // Above the cells the row has to be negative: with cells of 16, cy = -1 gives -1 and -17 gives
    // -2, where plain division would give 0 and -1. Left of the cells, the column is 0.
    const int row = cy >= 0 ? cy / cellHeight_ : -((-cy + cellHeight_ - 1) / cellHeight_);
    const int col = cx >= 0 ? cx / cellWidth_ : 0;
    return Reduce(screen_.View() + row, col);
}

void TTYwindow::InvalidateBetween(LinePosition a, LinePosition b) {
    const int rows = screen_.Rows();
    // Counted from the view and reduced to the ring, a line above the view becomes a large number:
    // with the view at 100 in a ring of 2000, slot 98 gives 1998, well past the rows.
    const int wa = screen_.WrapIndex(a.line - screen_.View());
    const int wb = screen_.WrapIndex(b.line - screen_.View());
    if (wa >= rows || wb >= rows) {
        screen_.InvalidateAll(); // an end outside the view: auto-scroll redraws anyway
        return;
    }
    // When the end moves, the selection changes just on the rows between its old and new place, so
    // the others need no redraw.
    const int top = std::min(wa, wb), bottom = std::max(wa, wb);
    screen_.InvalidateWindowRows(top, bottom - top + 1);
}

// Three equal ends make an empty selection, and the full redraw takes away the highlight of the
// one before. Selecting makes IsHolding true, so that output does not move the view during the
// drag.
void TTYwindow::MouseDown(int x, int y) {
    screen_.anchor = CellOf(x, y);
    screen_.previousEnd = screen_.currentEnd = screen_.anchor;
    screen_.SetSelecting(true);
    screen_.InvalidateAll();
    Redraw();
}

bool TTYwindow::WordCharacter(char32_t c) const {
    return QChar::isLetterOrNumber(c) || wordCharacters_.find(c) != std::u32string::npos;
}

void TTYwindow::SelectWord(int x, int y) {
    const LinePosition at = CellOf(x, y);
    const ScreenBuffer::Line* line = screen_.LineAt(at.line);
    const int cols = screen_.Cols();
    int col = std::min<int>(at.column, cols - 1);
    if (!line || col < 0) {
        return;
    }
    const bool oem = OemCharSet();
    const auto code = [&](int c) {
        // A click on the right half of a wide character is judged by its left half, as the right
        // one has no code of its own.
        while (c > 0 && (line->characters[c] & Cell::Continuation)) {
            --c;
        }
        return Cell::Unicode(line->characters[c], oem);
    };
    // Cells of the clicked one's kind: word characters, blanks, or one
    // other character alone.
    const auto kind = [&](int c) {
        const char32_t u = code(c);
        return u == U' ' ? 1 : WordCharacter(u) ? 2 : 0;
    };
    const int k = kind(col);
    int from = col, to = col + 1;
    // A double click on column 3 of "a foo b" widens to the ends 2 and 5. The search stays on this
    // screen line, even where the text wrapped.
    if (k != 0) {
        while (from > 0 && kind(from - 1) == k) {
            --from;
        }
        while (to < cols && kind(to) == k) {
            ++to;
        }
    } else if (line->characters[col] & Cell::Wide) {
        to = col + 2;
    }
    screen_.anchor = Reduce(at.line, from);
    screen_.previousEnd = screen_.currentEnd = Reduce(at.line, to);
    SelectionMade();
}

void TTYwindow::SelectLine(int x, int y) {
    // The host's whole line: the screen lines it wrapped over.
    long first = CellOf(x, y).line, last = first;
    const auto wrapped = [&](long l) {
        const ScreenBuffer::Line* line = screen_.LineAt(l);
        return line && line->wrapped;
    };
    // The mark sits on the line that runs on, so going up the line before is tested, and going
    // down the last one itself. Half the ring limits each search in case every line is marked; a
    // negative slot is brought back by Reduce.
    for (int n = 0; n < screen_.RingSize() / 2 && wrapped(first - 1); ++n) {
        --first;
    }
    for (int n = 0; n < screen_.RingSize() / 2 && wrapped(last); ++n) {
        ++last;
    }
    screen_.anchor = Reduce(first, 0);
    screen_.previousEnd = screen_.currentEnd = Reduce(last, screen_.Cols());
    SelectionMade();
}

void TTYwindow::ExtendSelection(int x, int y) {
    // The end nearer the click moves; the other one stays as the anchor.
    const LinePosition at = CellOf(x, y);
    const auto order = [&](LinePosition p) {
        // Ranks positions by age: the slot just after the screen counts 0 and the last screen row
        // the highest. With the origin at 100 and 24 rows in a ring of 2000, slot 124 gives 0 and
        // slot 123 gives 1999. The factor 1000 leaves room for a column of up to 132.
        return static_cast<long>(screen_.WrapIndex(p.line - screen_.Origin() - screen_.Rows())) *
                   1000 +
               p.column;
    };
    const long a = order(screen_.anchor), b = order(screen_.currentEnd), c = order(at);
    // A click nearer the anchor makes the far end the new anchor. At equal distance the anchor
    // stays.
    if (std::labs(c - a) < std::labs(c - b)) {
        screen_.anchor = screen_.currentEnd;
    }
    screen_.previousEnd = screen_.currentEnd = at;
    screen_.SetSelecting(true);
    screen_.InvalidateAll();
    Redraw();
}

void TTYwindow::SelectionMade() {
    // A double or triple click is complete at the press, so the release that follows finds no
    // selection in progress and does nothing.
    screen_.SetSelecting(false);
    screen_.InvalidateAll();
    Redraw();
    QClipboard* cb = QApplication::clipboard();
    if (!(screen_.anchor == screen_.currentEnd) && cb && cb->supportsSelection()) {
        cb->setText(SelectedText(), QClipboard::Selection);
    }
}

void TTYwindow::MouseMove(int x, int y) {
    if (!screen_.Selecting()) {
        return;
    }
    const int cy = y - BorderWidth;
    const int rows = screen_.Rows();
    if (cy > 0 && cy / cellHeight_ < rows) {
        screen_.currentEnd = CellOf(x, y);
        autoScroll_->stop();
    } else {
        const long line =
            cy < 0 ? screen_.View() : screen_.View() + std::min(cy / cellHeight_, rows);
        // Outside the rows the end is set to the view's edge, while the column still follows the
        // pointer; left of the cells it is 0.
        screen_.currentEnd = Reduce(line, std::max(x - BorderWidth, 0) / cellWidth_);
        if (!autoScroll_->isActive()) {
            autoScroll_->start();
        }
        autoScrollUp_ = cy <= 0;
    }
    // Just marks the rows. The picture follows through the dirt listener, so a fast drag draws no
    // more than the frame rate allows.
    if (!(screen_.previousEnd == screen_.currentEnd)) {
        InvalidateBetween(screen_.previousEnd, screen_.currentEnd);
    }
    screen_.previousEnd = screen_.currentEnd;
}

void TTYwindow::MouseUp(int x, int y) {
    if (!screen_.Selecting()) {
        return;
    }
    autoScroll_->stop();
    screen_.currentEnd = CellOf(x, y);
    screen_.SetSelecting(false);
    screen_.InvalidateAll();
    Redraw();
    // What is selected is also the desktop's primary selection, kept there
    // until something else is selected.
    QClipboard* cb = QApplication::clipboard();
    if (!(screen_.anchor == screen_.currentEnd) && cb && cb->supportsSelection()) {
        cb->setText(SelectedText(), QClipboard::Selection);
    }
}

void TTYwindow::BlinkStep() {
    blinkOff_ = !blinkOff_;
    // A full redraw also counts the blinking text afresh, so the timer stops by itself at the
    // first step that finds none in view.
    screen_.InvalidateAll();
    FlushDirt();
}

bool TTYwindow::BlinkRunning() const {
    return blink_->isActive();
}

bool TTYwindow::AutoScrollRunning() const {
    return autoScroll_->isActive();
}

void TTYwindow::AutoScrollStep() {
    if (!autoScroll_->isActive()) {
        return;
    }
    // An eighth of the screen per tick: 24 rows give 3 lines every 50 ms, or 60 a second.
    const int step = screen_.Rows() / 8;
    const long view = screen_.View();
    if (autoScrollUp_) {
        screen_.SetView(view >= step ? screen_.WrapIndex(view - step) : 0);
    } else {
        screen_.SetView(screen_.WrapIndex(view + step));
    }
    // A pointer resting outside the window sends no events, so its place is asked for. MouseMove
    // then stretches the selection to the newly shown line, or stops the timer if the pointer is
    // back inside.
    const QPoint p = mapFromGlobal(QCursor::pos());
    MouseMove(p.x(), p.y());
    FlushDirt();
}

// --- mouse reports ----------------------------------------------------------------
//
// A host that asked for the mouse gets its presses, releases and (as asked)
// motion; with Shift held the mouse selects here as always.

bool TTYwindow::MouseGoesToHost(Qt::KeyboardModifiers modifiers) const {
    // A selection already begun here stays here, even if the host asks for the mouse in the middle
    // of the drag.
    return screen_.Modes().mouse != 0 && reply_ && !modifiers.testFlag(Qt::ShiftModifier) &&
           !screen_.Selecting();
}

void TTYwindow::SendMouse(int kind, int button, QPointF at, Qt::KeyboardModifiers modifiers) {
    const int cx = static_cast<int>(std::floor(at.x())) - BorderWidth;
    const int cy = static_cast<int>(std::floor(at.y())) - BorderWidth;
    MouseEvent e;
    e.kind = static_cast<MouseEvent::Kind>(kind);
    e.button = button;
    // A drag that leaves the window reports the nearest edge cell. The lower limit of 1 avoids a
    // division by zero while no font has set the cell size.
    e.column = std::clamp(cx / std::max(cellWidth_, 1), 0, screen_.Cols() - 1);
    e.row = std::clamp(cy / std::max(cellHeight_, 1), 0, screen_.Rows() - 1);
    e.alt = modifiers.testFlag(Qt::AltModifier);
    e.control = modifiers.testFlag(Qt::ControlModifier);
    // mouseCell_ is the cell last reported. Presses and releases are not held back by it, and a
    // press stores its cell, so the first motion sent is one into another cell.
    if (kind == MouseEvent::Motion && e.column == mouseCell_.x() && e.row == mouseCell_.y()) {
        return; // motion within one cell is not news
    }
    mouseCell_ = QPoint(e.column, e.row);
    const std::string bytes = MouseReport(e, screen_.Modes().mouseSgr);
    if (!bytes.empty()) {
        reply_->SendData(bytes.data(), bytes.size());
    }
}

static int ReportButton(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}

void TTYwindow::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (MouseGoesToHost(event->modifiers()) && ReportButton(event->button()) >= 0) {
        setFocus(Qt::MouseFocusReason);
        // A press given to the host must not count as the first half of a double click here.
        lastClick_.invalidate();
        mouseButton_ = ReportButton(event->button());
        mouseCell_ = QPoint(-1, -1);
        SendMouse(MouseEvent::Press, mouseButton_, event->position(), event->modifiers());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        const bool again = !shift && lastClick_.isValid() &&
                           lastClick_.elapsed() < QApplication::doubleClickInterval() &&
                           (p - lastClickAt_).manhattanLength() <= 4;
        // Quick clicks on nearly the same spot count 1, 2, 3 and then 1 again, for a drag, a word
        // and a line.
        clicks_ = again ? clicks_ % 3 + 1 : 1;
        lastClick_.start();
        lastClickAt_ = p;
        if (clicks_ == 2) {
            SelectWord(p.x(), p.y());
        } else if (clicks_ == 3) {
            SelectLine(p.x(), p.y());
        } else if (shift && !(screen_.anchor == screen_.currentEnd)) {
            grabMouse();
            ExtendSelection(p.x(), p.y());
        } else {
            grabMouse();
            MouseDown(p.x(), p.y());
        }
    } else if (event->button() == Qt::MiddleButton) {
        // Pastes the primary selection, as in every X terminal.
        ForwardToParent(
            WM_MBUTTONDOWN, 0,
            static_cast<std::intptr_t>((static_cast<std::uint32_t>(p.y() & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(p.x() & 0xFFFF)));
    } else if (event->button() == Qt::RightButton) {
        // The position is packed as in a Windows mouse message, y in the high word and x in the
        // low: x 10 and y 20 give 20 * 65536 + 10 = 1310730.
        ForwardToParent(
            WM_RBUTTONDOWN, 0,
            static_cast<std::intptr_t>((static_cast<std::uint32_t>(p.y() & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(p.x() & 0xFFFF)));
    }
    event->accept();
}

void TTYwindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press that came with it has counted the click already.
    event->accept();
}

void TTYwindow::mouseMoveEvent(QMouseEvent* event) {
    const int tracking = screen_.Modes().mouse;
    if (MouseGoesToHost(event->modifiers())) {
        // With a button held, motion goes out in modes 1002 and 1003; without one, just in 1003,
        // where button 3 stands for none. In mode 1000 it is dropped, and it does not select here
        // either.
        if (mouseButton_ >= 0 && (tracking == 1002 || tracking == 1003)) {
            SendMouse(MouseEvent::Motion, mouseButton_, event->position(), event->modifiers());
        } else if (mouseButton_ < 0 && tracking == 1003) {
            SendMouse(MouseEvent::Motion, 3, event->position(), event->modifiers());
        }
        return;
    }
    const QPoint p = event->position().toPoint();
    MouseMove(p.x(), p.y());
}

void TTYwindow::mouseReleaseEvent(QMouseEvent* event) {
    // Goes by the button whose press was reported, not by Shift, so the host gets its release even
    // if Shift went down meanwhile. If the host has turned the mouse off since, the button is just
    // forgotten.
    if (mouseButton_ >= 0 && ReportButton(event->button()) == mouseButton_) {
        const int button = mouseButton_;
        mouseButton_ = -1;
        if (screen_.Modes().mouse != 0 && reply_) {
            mouseCell_ = QPoint(-1, -1);
            SendMouse(MouseEvent::Release, button, event->position(), event->modifiers());
        }
        return;
    }
    if (event->button() == Qt::LeftButton && screen_.Selecting()) {
        releaseMouse();
        const QPoint p = event->position().toPoint();
        MouseUp(p.x(), p.y());
    }
}

void TTYwindow::wheelEvent(QWheelEvent* event) {
    if (MouseGoesToHost(event->modifiers()) && event->angleDelta().y() != 0) {
        mouseCell_ = QPoint(-1, -1);
        // A turn of the wheel is reported as a press of button 4 for up or 5 for down, with no
        // release after it.
        SendMouse(MouseEvent::Press, event->angleDelta().y() > 0 ? 4 : 5, event->position(),
                  event->modifiers());
        event->accept();
        return;
    }
    // A usual wheel notch is 120 units and so 3 lines. A turn of less than 40 units moves nothing.
    const int steps = event->angleDelta().y() / 40;
    if (screen_.AlternateScreen() && !event->modifiers().testFlag(Qt::ShiftModifier)) {
        // The alternate screen has no scroll-back of its own: the wheel
        // moves the program on it (less, a pager) with the cursor keys, as
        // the module encodes them. Shift keeps the local scroll-back.
        for (int i = 0; i < std::abs(steps); ++i) {
            // The key goes straight to the module, past HandleKeyDown, where Scroll Lock would
            // turn it into a move of the view.
            platform::ui::KeyMessage key{platform::ui::WM_KEYDOWN,
                                         steps > 0 ? platform::ui::vk::Up : platform::ui::vk::Down,
                                         1 | (1 << 24)};
            KeyDown(key);
        }
        event->accept();
        return;
    }
    // The wheel goes no further down than the live screen, and no further
    // up than the oldest line the ring holds.
    // (Page Down may have left the view up to a screen or two past it.)
    const int oldest = screen_.RingSize() - 2 * screen_.Rows();
    for (int i = 0; i < std::abs(steps); ++i) {
        const int back = screen_.WrapIndex(screen_.Origin() - screen_.View());
        // A view 10 lines past the live screen measures 1990 lines back in a ring of 2000. That is
        // more than the oldest, 2000 - 2 * 24 = 1952, so it is taken as being below the live
        // screen and brought back to it.
        if (steps < 0 && (back == 0 || back > oldest)) {
            ToLiveScreen();
            break;
        }
        if (steps > 0 && back >= oldest) {
            break;
        }
        VScroll(steps > 0 ? SB_LINEUP : SB_LINEDOWN);
    }
    event->accept();
}

QString TTYwindow::SelectedText() const {
    // Read at each call, so a changed setting already holds for the next copy.
    const bool padded = Settings().readInt(kSection, kCopyPaddedCrLfKey, 0) != 0;
    const LinePosition a = Reduce(screen_.anchor.line, screen_.anchor.column);
    const LinePosition b = Reduce(screen_.currentEnd.line, screen_.currentEnd.column);
    return QString::fromUtf8(
        SelectionText(screen_, a, b, padded ? CopyForm::Padded : CopyForm::Trimmed));
}

bool TTYwindow::CopySelection() {
    if (screen_.anchor == screen_.currentEnd) {
        return false;
    }
    if (QClipboard* cb = QApplication::clipboard()) {
        cb->setText(SelectedText());
    }
    // Copying ends the selection: with the ends equal it is empty, and the redraw takes the
    // highlight away. The primary selection is not touched.
    screen_.anchor = screen_.currentEnd = screen_.previousEnd = LinePosition{};
    screen_.InvalidateAll();
    Redraw();
    return true;
}

} // namespace talma
