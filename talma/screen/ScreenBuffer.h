#pragma once

// The terminal's screen buffer: a ring of 2000 lines of 132 cells holding the
// visible screen and the scroll-back, the cursor, colours, attribute, scroll
// region and tab stops, and the screen operations an emulation drives.
// No window system here: what the window must redraw is collected as dirty
// rows of the view, which the window turns into invalidated rectangles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Attribute bits; the others are kept and mean nothing.
enum : std::uint8_t {
    AttrUnderline = 1,
    AttrBold = 2,
    AttrItalic = 4,
    AttrInverse = 16,
};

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
    static constexpr int RingLines = 2000;
    static constexpr int LineCells = 132; // the widest VT100 screen
    static constexpr int MaxRows = 256;
    static constexpr int TabStopCount = 301;

    struct Line {
        std::uint8_t characters[LineCells];
        ColorPair colors[LineCells];
        std::uint8_t attributes[LineCells];
    };

    // Screen sizes beyond the model are clamped to 1..132 columns and
    // 1..256 rows.
    ScreenBuffer(int cols = 80, int rows = 24);
    ~ScreenBuffer();
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    static constexpr int WrapIndex(long line) {
        long r = line % RingLines;
        return static_cast<int>(r < 0 ? r + RingLines : r);
    }

    // --- screen operations -------------------------------------------------
    void PutChars(int col, int row, const std::uint8_t* bytes, int count);
    void WriteText(const std::uint8_t* bytes, int count);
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
    void EraseToEndOfLine();
    void EraseToEndOfScreen();
    void EraseFromStartOfScreen();
    void EraseLine();
    void InsertLines(int count);
    void DeleteLines(int count);
    int SetScrollRegion(int top, int bottom);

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

    CursorPosition& Cursor() { return cursor_; }
    const CursorPosition& Cursor() const { return cursor_; }
    void SetCursor(int col, int row);

    ColorPair DefaultColors() const { return defaultColors_; }
    void SetDefaultColors(ColorPair colors) { defaultColors_ = colors; }
    ColorPair CurrentColors() const { return currentColors_; }
    void SetCurrentColors(ColorPair colors) { currentColors_ = colors; }
    void SetForeground(ColorRef c) { currentColors_.foreground = c; }
    void SetBackground(ColorRef c) { currentColors_.background = c; }
    std::uint8_t Attribute() const { return attribute_; }
    void SetAttribute(std::uint8_t a) { attribute_ = a; }

    int Origin() const { return origin_; }
    long View() const { return view_; }
    // The view may leave 0..1999; it is reduced when used.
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
    const DirtyRow& DirtyOf(int windowRow) const { return dirtyRows_[windowRow]; }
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
    Line* NewBlankLine();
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
    void Touch();
    void BlankCells(int col, int row, int count);

    // Freed lines are kept for reuse: a scrolling screen then needs no heap.
    std::array<Line*, RingLines> ring_{};
    std::vector<Line*> freeLines_;
    std::size_t linesAllocated_ = 0;

    bool hold_ = false;
    bool selecting_ = false;
    ScrollLockProbe scrollLock_ = nullptr;
    CursorPosition cursor_;
    ColorPair defaultColors_{MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 255)};
    ColorPair currentColors_ = defaultColors_;
    std::uint8_t defaultAttribute_ = 0;
    std::uint8_t attribute_ = 0;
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
    std::array<DirtyRow, MaxRows> dirtyRows_{};
    DirtListener dirtListener_ = nullptr;
    void* dirtContext_ = nullptr;
};

} // namespace talma
