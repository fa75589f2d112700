#pragma once

// The terminal's screen buffer: a ring of 2000 lines of 132 cells holding the
// visible screen and the scroll-back, the cursor, colours, attribute, scroll
// region and tab stops, the alternate screen and the modes a module sets,
// and the screen operations an emulation drives.
//
// A cell holds one character word: a code point (or a byte of single-byte
// text) and what kind of cell it is (see Cell). Combining marks, rare, are
// kept beside the line rather than in every cell.
// No window system here: what the window must redraw is collected as dirty
// rows of the view, which the window turns into invalidated rectangles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talma {

// 0x00BBGGRR, as the colour blocks carry it.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

struct ColorPair {
    ColorRef foreground;
    ColorRef background;
    bool operator==(const ColorPair&) const = default;
};

// Attribute bits.
enum : std::uint8_t {
    AttrUnderline = 1,
    AttrBold = 2,
    AttrItalic = 4,
    AttrBlink = 8,
    AttrInverse = 16,
    AttrDim = 32,
    AttrStrike = 64,
    AttrInvisible = 128,
};

// A cell's character word: the code in the low 21 bits, flags above.
namespace Cell {
constexpr std::uint32_t CodeMask = 0x1FFFFF;
// A byte of single-byte text: drawn in the window's code page (437 for an
// OEM font, else Windows-1252) and copied as Windows-1252.
constexpr std::uint32_t Byte = 1u << 21;
// The left half of a double-width character; the cell after it is its
// continuation.
constexpr std::uint32_t Wide = 1u << 22;
// The right half of a double-width character (code 0): drawn by the left.
constexpr std::uint32_t Continuation = 1u << 23;
// Combining marks follow the character (Line::marks).
constexpr std::uint32_t Marks = 1u << 24;
// An underlined cell's underline is a double one.
constexpr std::uint32_t DoubleUnderline = 1u << 25;
// What an erased cell holds.
constexpr std::uint32_t Blank = ' ' | Byte;
// Marks kept on one cell at most; more are dropped.
constexpr int MaxMarks = 8;

constexpr char32_t Code(std::uint32_t w) {
    return w & CodeMask;
}
// The Unicode character of a word, bytes taken in the given page.
char32_t Unicode(std::uint32_t w, bool oem = false);
} // namespace Cell

// The modes a module sets (all off when a module starts, except autowrap and
// the visible cursor).
struct ScreenModes {
    bool autowrap = true;
    bool reverse = false;
    bool cursorVisible = true;
    bool bracketedPaste = false;
    bool applicationCursor = false;
    // 0 none, 1000 presses and releases, 1002 also motion with a button
    // held, 1003 all motion.
    int mouse = 0;
    bool mouseSgr = false;
    // As DECSCUSR (0..6); -1 the window's own caret, a bar.
    int cursorStyle = -1;
};

// How erased, inserted and scrolled-in cells are coloured: in the default
// colours (a VT100), or in the background colour the text has now (an
// xterm's background colour erase).
enum class EraseColoring { Default, CurrentBackground };

// A ring line and a column, as the selection ends are kept.
struct LinePosition {
    std::int32_t line = 0;
    std::int16_t column = 0;
    bool operator==(const LinePosition&) const = default;
};

// Cursor position, column then row, 0-based. The layout is the one the
// emulation modules read through the pointer they are given.
struct CursorPosition {
    std::int16_t column = 0;
    std::int16_t row = 0;
};

class ScreenBuffer {
public:
    // The ring's size unless SetRingSize says otherwise, and its limits.
    static constexpr int RingLines = 2000;
    static constexpr int MinRingLines = 300, MaxRingLines = 100000;
    static constexpr int LineCells = 132; // the widest VT100 screen
    static constexpr int MaxRows = 256;
    static constexpr int TabStopCount = 301;

    struct Mark {
        std::uint8_t column;
        char32_t code;
    };
    struct Line {
        std::uint32_t characters[LineCells]; // Cell words
        ColorPair colors[LineCells];
        std::uint8_t attributes[LineCells];
        // The marks of the cells flagged Cell::Marks, in arrival order.
        std::vector<Mark> marks;
        // The text went on to the next line by itself (autowrap): the two
        // are one line of the host's.
        bool wrapped = false;

        // The marks of column c (at most Cell::MaxMarks); their count.
        int MarksOf(int c, char32_t* out) const;
        // Cells from..to-1 as UTF-8: continuations skipped (a range that
        // starts on one takes its character), marks after their character,
        // bytes as Windows-1252.
        std::string Text(int from, int to) const;
        // Cells from..to-1 one byte each: a byte cell's byte, an ASCII
        // character, else '?' (what single-byte text reads back as).
        std::string Bytes(int from, int to) const;
    };

    // Screen sizes beyond the model are clamped to 1..132 columns and
    // 1..256 rows.
    ScreenBuffer(int cols = 80, int rows = 24);
    ~ScreenBuffer();
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    int WrapIndex(long line) const {
        // Most slots asked for are the origin (always reduced) plus a row:
        // one subtraction instead of a division.
        if (line >= 0 && line < 2L * ringLines_) {
            return static_cast<int>(line < ringLines_ ? line : line - ringLines_);
        }
        long r = line % ringLines_;
        return static_cast<int>(r < 0 ? r + ringLines_ : r);
    }
    // Lines in the ring: the screen, its spare and the scroll-back.
    int RingSize() const { return ringLines_; }
    // A ring of this many lines (clamped to MinRingLines..MaxRingLines):
    // the screen and the newest scroll-back stay, the view goes back to the
    // live screen, the selection is dropped.
    void SetRingSize(int lines);
    // The scroll-back is emptied; the screen stays as it is.
    void ClearScrollback();

    // --- screen operations -------------------------------------------------
    void PutChars(int col, int row, const std::uint8_t* bytes, int count);
    // Single-byte text at the cursor, wrapping (or not, see autowrap).
    void WriteText(const std::uint8_t* bytes, int count);
    // UTF-8 text at the cursor: a character of East Asian width W or F takes
    // two cells, a zero-width one (combining mark, joiner, variation
    // selector) joins the cell before the cursor. What does not decode is
    // U+FFFD; a sequence cut at the end is U+FFFD too.
    void WriteUnicode(const std::uint8_t* utf8, int count);
    // One character at the cursor (width from the Unicode data).
    void WriteCodePoint(char32_t c);
    // Blanks at the cursor, the rest of the line moves right / left; blanks
    // from the cursor without moving anything.
    void InsertCharacters(int count);
    void DeleteCharacters(int count);
    void EraseCharacters(int count);
    // The scroll region's lines move up / down count times; the cursor stays.
    void ScrollRegionBy(int count, bool up);
    // Every cell of the screen holds c in the default colours, no attribute.
    void FillScreen(char32_t c);
    void ClearScreen();
    void LineFeed();
    void ScrollUp();
    void ScrollDown();
    void Backspace(bool destructive);
    void CursorUp(int count, bool scrollAtTop);
    void CursorDown(int count, bool scrollAtBottom);
    void CursorLeft(int count);
    void CursorRight(int count);
    void Tab();
    void EraseToCursor();
    // With lastCellWhenPending, a cursor waiting to wrap erases from the
    // last column, where a terminal that keeps its cursor on that column
    // shows it.
    void EraseToEndOfLine(bool lastCellWhenPending = false);
    void EraseToEndOfScreen(bool lastCellWhenPending = false);
    void EraseFromStartOfScreen();
    void EraseLine();
    void InsertLines(int count);
    void DeleteLines(int count);
    int SetScrollRegion(int top, int bottom);

    // The screen's width in cells of code point c: 0 for a mark that joins
    // the cell before, 1, or 2.
    static int WidthOf(char32_t c);

    // --- modes ---------------------------------------------------------------
    const ScreenModes& Modes() const { return modes_; }
    // Everything back to how a module starts: the main screen shown.
    void ResetModes();
    void SetAutowrap(bool on) { modes_.autowrap = on; }
    void SetReverseScreen(bool on);
    void SetCursorVisible(bool on);
    void SetCursorStyle(int style);
    void SetBracketedPaste(bool on) { modes_.bracketedPaste = on; }
    void SetApplicationCursor(bool on) { modes_.applicationCursor = on; }
    void SetMouse(int tracking);
    void SetMouseSgr(bool on) { modes_.mouseSgr = on; }
    // The alternate screen: shown and written while on, with no scroll-back
    // of its own; off shows the main screen as it was left.
    void SetAlternateScreen(bool on);
    bool AlternateScreen() const { return alternate_; }

    void SetEraseColoring(EraseColoring e) { eraseColoring_ = e; }
    EraseColoring GetEraseColoring() const { return eraseColoring_; }
    // The colours a blank cell gets now.
    ColorPair EraseColors() const {
        return eraseColoring_ == EraseColoring::CurrentBackground
                   ? ColorPair{defaultColors_.foreground, currentColors_.background}
                   : defaultColors_;
    }

    void SetTabStop(int column, bool on);
    void ClearAllTabStops();
    bool TabStop(int column) const;

    // --- state -------------------------------------------------------------
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    // New sizes are clamped as in the constructor. A scroll region that
    // covered the whole screen keeps covering it, and the cursor stays on
    // the screen.
    void SetSize(int cols, int rows);

    // Where the next character goes. Column Cols() is one past the last
    // column: the line's last cell was written and the next character wraps
    // first. The modules read the cursor in this form through the address
    // they are given.
    const CursorPosition& Cursor() const { return cursor_; }
    const CursorPosition* CursorAddress() const { return &cursor_; }
    bool WrapPending() const { return wrapPending_; }
    // Moves the cursor, kept on the screen (a column past the last one is a
    // pending wrap).
    void SetCursor(int col, int row);
    void CarriageReturn() { MoveCursor(0, cursor_.row); }

    ColorPair DefaultColors() const { return defaultColors_; }
    void SetDefaultColors(ColorPair colors) { defaultColors_ = colors; }
    ColorPair CurrentColors() const { return currentColors_; }
    void SetCurrentColors(ColorPair colors) { currentColors_ = colors; }
    void SetForeground(ColorRef c) { currentColors_.foreground = c; }
    void SetBackground(ColorRef c) { currentColors_.background = c; }
    std::uint8_t Attribute() const { return attribute_; }
    // Underlined text written from now on is drawn with a double line.
    void SetDoubleUnderline(bool on) { doubleUnderline_ = on; }
    void SetAttribute(std::uint8_t a) { attribute_ = a; }

    int Origin() const { return origin_; }
    long View() const { return view_; }
    // The view may leave 0..RingSize()-1; it is reduced when used.
    void SetView(long view);
    int RegionTop() const { return regionTop_; }
    int RegionBottom() const { return regionBottom_; }

    // The line of ring slot s, or null when it is absent.
    const Line* LineAt(long slot) const { return ring_[WrapIndex(slot)]; }
    // Screen row r's line (r may be rows, the spare).
    const Line* ScreenLine(int row) const { return LineAt(origin_ + row); }

    // Hold: the view stays where it is while the screen scrolls.
    void SetHoldFlag(bool on) { hold_ = on; }
    bool HoldFlag() const { return hold_; }
    void SetSelecting(bool on) { selecting_ = on; }
    bool Selecting() const { return selecting_; }
    // Scroll Lock lives in the keyboard; the window tells how to read it.
    using ScrollLockProbe = bool (*)();
    void SetScrollLockProbe(ScrollLockProbe probe) { scrollLock_ = probe; }
    bool IsHolding() const { return selecting_ || hold_ || (scrollLock_ && scrollLock_()); }

    // Selection ends (ring line, column).
    LinePosition anchor, previousEnd, currentEnd;

    // --- what changed since the window last looked ------------------------
    struct DirtyRow {
        std::int16_t from = 0; // first column
        std::int16_t to = 0;   // one past the last column; from == to: clean
    };
    bool HasDirt() const { return dirty_; }
    bool AllDirty() const { return allDirty_; }
    bool AllDirtyErase() const { return allDirtyErase_; }
    const DirtyRow& DirtyOf(int windowRow) const {
        return dirtyRows_[(dirtyBase_ + static_cast<unsigned>(windowRow)) % MaxRows];
    }
    bool ScrollPositionDirty() const { return scrollDirty_; }
    // Whole-screen scrolls of the live view since ClearDirt: the picture of
    // the window rows moves up by this many rows, and DirtyOf already speaks
    // of the moved rows. 0 when nothing scrolled or everything is dirty.
    int ScrolledLines() const { return allDirty_ ? 0 : scrolled_; }
    void ClearDirt();
    // Window rows row..row+count-1 (as they appear in the view) need a redraw.
    void InvalidateWindowRows(int first, int count);
    void InvalidateAll(bool erase = false);
    void MarkScrollPosition() { scrollDirty_ = true; }
    // Called once when the first dirt after ClearDirt appears.
    using DirtListener = void (*)(void* context);
    void SetDirtListener(DirtListener listener, void* context) {
        dirtListener_ = listener;
        dirtContext_ = context;
    }

    // Lines obtained from the heap so far (reuse of freed lines not counted).
    std::size_t LinesAllocated() const { return linesAllocated_; }

private:
    // Every move of the cursor goes through here.
    void MoveCursor(int column, int row) {
        cursor_.column = static_cast<std::int16_t>(column);
        cursor_.row = static_cast<std::int16_t>(row);
        wrapPending_ = column >= cols_;
    }
    // In the default colours, or the erase colours for a line that an erase,
    // an insertion or a scroll brings in.
    Line* NewBlankLine(bool erased = false);
    void BlankLine(Line& l, int cells, bool erased);
    void TrimFreeLines();
    // The cursor's line is continued on the next one.
    void MarkWrapped();
    // An erased screen row: absent when blanks are default-coloured.
    void EraseRow(int row);
    DirtyRow& DirtyAt(int windowRow) {
        return dirtyRows_[(dirtyBase_ + static_cast<unsigned>(windowRow)) % MaxRows];
    }
    void AllocateSlot(int slot);
    void FreeSlot(int slot);
    void AllocateRow(int row) { AllocateSlot(origin_ + row); }
    void FreeRow(int row) { FreeSlot(origin_ + row); }
    // Moves the line of screen row from to screen row to (to's line is gone).
    void MoveRow(int from, int to);
    bool RegionIsWholeScreen() const { return regionTop_ == 0 && regionBottom_ == rows_ - 1; }
    void ScrollUpTimes(long n);
    void ScrollRegionUp();
    void ScrollRegionDown();
    void InvalidateScreenRows(int firstRow, int lastRow);
    void InvalidateCells(int row, int from, int to);
    void Touch() {
        if (!dirty_) {
            FirstTouch();
        }
    }
    void FirstTouch();
    void BlankCells(int col, int row, int count);
    // PutChars with flag (Cell::Byte or 0) on every cell word.
    void PutBytes(int col, int row, const std::uint8_t* bytes, int count, std::uint32_t flag);
    // The line of screen row r, made when absent.
    Line& RowLine(int row);
    // Before cells from..to-1 of l are overwritten: a wide pair cut by
    // either end loses its other half, marks of the cells go.
    void Unpair(Line& l, int from, int to);
    void DropMarks(Line& l, int from, int to);
    void AddMark(char32_t mark);
    // Writes one cell word (and its continuation when wide) at the cursor.
    void PutWord(std::uint32_t word, int width);

    // Freed lines are kept for reuse: a scrolling screen then needs no heap.
    int ringLines_ = RingLines;
    std::vector<Line*> ring_ = std::vector<Line*>(RingLines, nullptr);
    std::vector<Line*> freeLines_;
    std::size_t linesAllocated_ = 0;

    bool hold_ = false;
    bool selecting_ = false;
    ScrollLockProbe scrollLock_ = nullptr;
    CursorPosition cursor_;
    bool wrapPending_ = false;
    ColorPair defaultColors_{MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 255)};
    ColorPair currentColors_ = defaultColors_;
    std::uint8_t defaultAttribute_ = 0;
    std::uint8_t attribute_ = 0;
    bool doubleUnderline_ = false;
    std::uint32_t UnderlineFlag() const {
        return doubleUnderline_ && (attribute_ & AttrUnderline) ? Cell::DoubleUnderline : 0;
    }
    int origin_ = 0;
    long view_ = 0;
    int rows_ = 24;
    int cols_ = 80;
    std::uint8_t regionTop_ = 0;
    std::uint8_t regionBottom_ = 23;
    std::array<bool, TabStopCount> tabStops_{};

    bool dirty_ = false;
    bool allDirty_ = false;
    bool allDirtyErase_ = false;
    bool scrollDirty_ = false;
    int scrolled_ = 0;
    // Window row r's marks are at (dirtyBase_ + r) % MaxRows.
    std::array<DirtyRow, MaxRows> dirtyRows_{};
    unsigned dirtyBase_ = 0;
    ScreenModes modes_;
    EraseColoring eraseColoring_ = EraseColoring::Default;
    // Lines may have gone to the scroll-back since it was last emptied.
    bool scrollbackFilled_ = true;
    bool alternate_ = false;
    // A blank line's colours, copied into every new line.
    std::array<ColorPair, LineCells> blankColors_{};
    ColorPair blankColorsOf_{0xFFFFFFFFu, 0xFFFFFFFFu};
    // The cell the last character went to and where that left the cursor:
    // a combining mark that follows joins it.
    struct LastWrite {
        std::int16_t row = -1;
        std::int16_t column = -1;
        std::int16_t cursorAfter = -1;
    } lastWrite_;
    // The main screen's rows while the alternate one shows.
    std::vector<Line*> mainRows_;
    DirtListener dirtListener_ = nullptr;
    void* dirtContext_ = nullptr;
};

} // namespace talma
