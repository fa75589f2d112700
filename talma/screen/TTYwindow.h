#pragma once

// The terminal window: shows the screen buffer, keeps the eight fonts, the
// caret, the vertical scroll bar over the scroll-back, the mouse selection
// and the keys that move the view. It interprets no byte stream itself; the
// emulation window (a subclass) binds an emulation module to it.
//
// What the main window uses: Receive, KeyDown, MapChar, CopySelection,
// SetReplyTarget, SelectEmulation, GetEmulationName, SetFont, Rows/Cols and
// SetScreenSize, GetFontDescription, SetHold, SetVerticalScrollBar, FitTo.
// Key-down, character and right-button messages the window does not use go
// to its parent when the parent is a platform::MessageTarget.

#include "platform/ui/VirtualKeys.h"
#include "screen/FontDescription.h"
#include "screen/ReplyTarget.h"
#include "screen/ScreenBuffer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QScrollBar;
class QTimer;

namespace talma {

class TTYwindow : public QWidget {
    Q_OBJECT
public:
    // Reads ScreenHeight, ScreenWidth, FontName, FontWeight and FontCharSet
    // from [Terminal] of TALMA.INI.
    explicit TTYwindow(QWidget* parent = nullptr);
    // Writes FontName, FontWeight and FontCharSet back.
    ~TTYwindow() override;

    // --- the hooks the emulation window overrides ---------------------------
    virtual void SetReplyTarget(ReplyTarget* target) { reply_ = target; }
    ReplyTarget* GetReplyTarget() const { return reply_; }
    virtual void SelectEmulation() {}
    virtual std::string GetEmulationName() { return {}; }
    // Non-zero when the key was handled.
    virtual int KeyDown(platform::ui::KeyMessage& message) { return 0; }
    // 2 when the character was taken and nothing is to be sent.
    virtual int MapChar(platform::ui::KeyMessage& message) { return 0; }
    virtual void Receive(const char* bytes, std::size_t count) {}
    // True when character messages are to carry UTF-16 code units (and
    // characters beyond Windows-1252) rather than Windows-1252 codes.
    virtual bool WantsUnicodeCharacters() const { return false; }

    // The selection to the clipboard as text; false when it is empty.
    bool CopySelection();
    // The selection's text: lines without trailing blanks and ending in LF,
    // or, with CopyPaddedCRLF=1 in [Terminal] of TALMA.INI, every cell and
    // CR LF as copies always had.
    QString SelectedText() const;
    static constexpr char kCopyPaddedCrLfKey[] = "CopyPaddedCRLF";
    // Whether the module encodes PgUp, PgDn and End for the host; the
    // window keeps them for the scroll-back otherwise.
    virtual bool ModuleTakesPageKeys() { return false; }

    // --- screen --------------------------------------------------------------
    ScreenBuffer& Screen() { return screen_; }
    const ScreenBuffer& Screen() const { return screen_; }
    int Rows() const { return screen_.Rows(); }
    int Cols() const { return screen_.Cols(); }
    // Sizes the model cannot hold are clamped (1..132 columns, 1..256 rows).
    // The frame then lays out again (FitTo).
    void SetScreenSize(int cols, int rows);

    // Default colours from the system's window colours.
    void DefaultColors();
    void PlaceCaret();
    void SetHold(bool on);
    bool IsHolding() const { return screen_.IsHolding(); }

    // --- fonts and geometry --------------------------------------------------
    const FontDescription& GetFontDescription() const { return font_; }
    // Fits the font to area's width: cols cells stay narrower than it.
    void SetFont(const FontDescription& description, const QRect& area);
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    // Fits the window into a frame: the outer size becomes whole cells
    // (plus border and scroll bar), which it returns. The font follows the
    // frame (its height the frame's, fitted to its width), or, while resizing
    // changes the screen, the font keeps its size and the screen takes as
    // many rows and columns as the frame holds.
    QSize FitTo(const QSize& frame);
    void SetResizeChangesScreen(bool on);
    bool ResizeChangesScreen() const { return resizeChangesScreen_; }
    // The cell height in pixels while resizing changes the screen (FontSize
    // in [Terminal], 16 when absent); clamped to 6..72.
    int FontSize() const { return fontSize_; }
    void SetFontSize(int pixels);
    // The font made again (after SetFontSize) without touching the grid.
    void RefitFont();
    // The size FontSize starts with, which Ctrl+0 goes back to.
    int StartFontSize() const { return startFontSize_; }
    static constexpr char kFontSizeKey[] = "FontSize";
    // Keys of [Terminal] for the scroll-back and the cursor; a file without
    // them keeps a view that stays where the user left it, 2000 lines, and
    // the bar caret.
    static constexpr char kScrollOnKeyKey[] = "ScrollOnKey";
    static constexpr char kScrollOnOutputKey[] = "ScrollOnOutput";
    static constexpr char kScrollbackLinesKey[] = "ScrollbackLines";
    static constexpr char kCursorStyleKey[] = "CursorStyle";
    static constexpr char kWordCharactersKey[] = "WordCharacters";
    // What a new installation starts with: 10,000 lines, a steady block.
    static constexpr int kNewScrollbackLines = 10000;
    static constexpr int kNewCursorStyle = 2;
    static constexpr char kDefaultWordCharacters[] = "-#%&+,./:=?@_~";
    // Reads the keys above (the constructor does too).
    void ReadSettings();
    // Double-click: the word at a cell (letters, digits, what the setting
    // adds, or a run of blanks); triple-click: the whole line.
    void SelectWord(int x, int y);
    void SelectLine(int x, int y);
    // Shift+click: the selection's far end moves to the cell.
    void ExtendSelection(int x, int y);
    static constexpr int kDefaultFontSize = 16, kMinFontSize = 6, kMaxFontSize = 72;
    // The outer size that shows cols x rows cells with the font as it is.
    QSize SizeFor(int cols, int rows) const;
    // The face the window draws with (the system's substitute when the one
    // asked for is not installed).
    QString DrawnFamily() const;
    void SetVerticalScrollBar(bool on);
    bool HasVerticalScrollBar() const;
    // The character set to draw with: code page 437 for OEM fonts.
    bool OemCharSet() const { return font_.charSet == 255; }

    // Draws what the buffer marked dirty (a whole-screen scroll moves the
    // picture and draws the new rows only), shows it, sets the scroll bar
    // and the caret. Changes are flushed by themselves, at most once a frame
    // while they keep coming.
    void FlushDirt();
    // Asks for a flush at the next frame, for a change the buffer does not
    // mark (the cursor moved).
    void ScheduleFlush();
    // The same for a change made by output from the host: only such changes
    // pace the pictures, so a typed echo is never held for a frame by what
    // the key press itself drew.
    void OutputArrived();
    static constexpr int FrameMs = 16;
    // Test hook: paint events handled so far.
    unsigned long PaintCount() const { return paints_; }
    // True while a picture is queued or paced, or output was drawn less than
    // a frame ago (the next change would wait for the frame).
    bool FrameDue() const;
    // What the window shows in its cells, as drawn so far.
    const QImage& Canvas() const { return canvas_; }
    // The cells drawn afresh from the buffer, to compare with Canvas().
    QImage RenderCells();
    // Runs are drawn from the glyphs cached per font (on, the default) or
    // laid out afresh by the painter each time; both give the same picture.
    void SetGlyphCache(bool on);
    // The caret's rectangle; empty when none shows.
    QRect CaretRect() const;

    // The scroll-bar codes the window's scrolling speaks, which the bar's
    // actions map to.
    enum ScrollCode {
        SB_LINEUP = 0,
        SB_LINEDOWN = 1,
        SB_PAGEUP = 2,
        SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_TOP = 6,
        SB_BOTTOM = 7,
    };
    void VScroll(int code, int position = 0);

    // The key-down table of the window (view keys, module, then parent).
    void HandleKeyDown(platform::ui::KeyMessage& message);

    // Selection (cell coordinates in client pixels).
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    void AutoScrollStep();
    bool AutoScrollRunning() const;
    // Blinking text: shown and hidden in turn while some of it is on the
    // screen.
    void BlinkStep();
    bool BlinkRunning() const;

    static constexpr int BorderWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override { return false; }

    // New output: back to the live screen where that is the setting and no
    // selection is being made.
    void OutputArrives();
    // Back to the live screen from the scroll-back.
    void ToLiveScreen();

    // The 16-bit number modules know this window by (0 while it is made).
    std::uint16_t WindowHandle() const { return handle_; }
    std::uint16_t handle_ = 0;

private:
    void ViewChanged();
    bool MouseGoesToHost(Qt::KeyboardModifiers modifiers) const;
    // kind a MouseEvent::Kind; at in client pixels.
    void SendMouse(int kind, int button, QPointF at, Qt::KeyboardModifiers modifiers);
    LinePosition CellOf(int x, int y) const;
    LinePosition Reduce(long line, int column) const;
    void InvalidateBetween(LinePosition a, LinePosition b);
    void ForwardToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    QRect CellArea() const;
    void Redraw();
    void DrawCells(int top, int bottom, int left, int right);
    // Cells from..to-1 of line in one colour pair and attribute.
    // attr: the attribute bits, with kDoubleUnderline for a cell so flagged.
    void DrawRun(QPainter& p, const ScreenBuffer::Line& line, int from, int to, int y,
                 ColorPair colors, int attr);
    static constexpr int kDoubleUnderline = 0x100;
    // count plain cells from column col, their characters in segmentCodes_.
    void DrawSegment(QPainter& p, int font, int col, int count, int y);
    // A wide cell or one with combining marks, clipped to its cells.
    void DrawCluster(QPainter& p, int font, const ScreenBuffer::Line& line, int col, int width,
                     int y);
    void UseFont(QPainter& p, int font);
    // Draws a run of characters in one font and colour from cached glyphs,
    // the first one's baseline at origin; false when the painter is to lay
    // it out.
    bool DrawGlyphs(QPainter& p, int font, const char32_t* codes, int count, QPoint origin);
    // How font f lays out a character on its own; kept until the fonts change.
    struct CachedGlyph {
        quint32 index = 0;
        qreal advance = 0;
        // Into rawFonts_[f]; Unknown until looked up, Text when the
        // character is left to the painter's own layout (several glyphs, a
        // mark, ...).
        std::int16_t raw = Unknown;
        // The glyph reaches outside its cell (a wide face's substitute):
        // it is drawn clipped to the cell, on its own.
        bool overflows = false;
        static constexpr std::int16_t Unknown = -1, Text = -2;
    };
    using GlyphPage = std::array<CachedGlyph, 256>;
    const CachedGlyph& GlyphOf(int font, char32_t code);
    void DropGlyphCache();
    QString CanvasKey() const;
    QImage NewCanvas() const;
    bool CanvasFits() const;
    // Moves the picture up; false when it cannot be moved by whole pixels.
    bool ScrollCanvas(int lines);

    ScreenBuffer screen_;
    ReplyTarget* reply_ = nullptr;
    FontDescription font_;
    std::array<QFont, 8> fonts_;
    bool haveFonts_ = false;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    ColorPair selectionColors_{};
    QScrollBar* vbar_ = nullptr;
    QTimer* caretBlink_ = nullptr;
    QTimer* autoScroll_ = nullptr;
    QTimer* blink_ = nullptr;
    bool blinkOff_ = false;
    bool sawBlink_ = false;
    bool autoScrollUp_ = false;
    int caretWidth_ = 2;
    bool caretOn_ = true;
    QRect caretRect_;
    bool flushQueued_ = false;
    QTimer* frame_ = nullptr;
    QElapsedTimer sinceOutputFlush_; // since the last picture output asked for
    bool outputFlush_ = false;       // the coming picture was asked for by output
    QImage canvas_;
    QString canvasKey_;
    QString run_;
    bool useGlyphCache_ = true;
    bool glyphsOem_ = false;
    // Per face, pages of 256 code points made as they are first drawn.
    std::array<std::vector<std::unique_ptr<GlyphPage>>, 8> glyphCache_;
    std::array<char32_t, ScreenBuffer::LineCells> segmentCodes_{};
    int fontIndex_ = -1;
    std::array<std::vector<QRawFont>, 8> rawFonts_;
    QList<quint32> runIndexes_;
    QList<QPointF> runPositions_;
    QGlyphRun glyphRun_;
    unsigned long paints_ = 0;
    // The button pressed while the host has the mouse, -1 for none.
    int mouseButton_ = -1;
    QPoint mouseCell_{-1, -1};
    bool resizeChangesScreen_ = false;
    bool scrollOnKey_ = false;
    bool scrollOnOutput_ = false;
    // The user pressed Scroll Lock to hold the view.
    bool heldByKey_ = false;
    // The cursor the user chose (DECSCUSR numbers), -1 the bar caret.
    int userCursorStyle_ = -1;
    std::u32string wordCharacters_;
    // Clicks in a row at one place: 2 a word, 3 a line.
    int clicks_ = 0;
    QElapsedTimer lastClick_;
    QPoint lastClickAt_;
    bool WordCharacter(char32_t c) const;
    // The selection is drawn and becomes the primary selection.
    void SelectionMade();
    // The cursor drawn: the host's DECSCUSR, else the user's (-1 the bar).
    int CursorStyle() const;
    bool HollowCursor() const;

    int fontSize_ = kDefaultFontSize;
    int startFontSize_ = kDefaultFontSize;
    // The font must be made again before the grid is fitted.
    bool gridFontStale_ = true;
};

} // namespace talma
