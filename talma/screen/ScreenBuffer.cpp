#include "ScreenBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace talma {

namespace {

constexpr std::array<std::uint8_t, ScreenBuffer::LineCells> kSpaceCells = [] {
    std::array<std::uint8_t, ScreenBuffer::LineCells> a{};
    a.fill(' ');
    return a;
}();
constexpr const std::uint8_t* kSpaces = kSpaceCells.data();

int ClampCols(int cols) {
    return std::clamp(cols, 1, ScreenBuffer::LineCells);
}
int ClampRows(int rows) {
    return std::clamp(rows, 1, ScreenBuffer::MaxRows);
}

} // namespace

ScreenBuffer::ScreenBuffer(int cols, int rows) : rows_(ClampRows(rows)), cols_(ClampCols(cols)) {
    SetScrollRegion(0, rows_ - 1);
    for (int c = 0; c < TabStopCount; c += 8) {
        tabStops_[c] = true;
    }
}

ScreenBuffer::~ScreenBuffer() {
    for (Line*& l : ring_) {
        delete l;
        l = nullptr;
    }
    for (Line* l : freeLines_) {
        delete l;
    }
}

// --- lines ----------------------------------------------------------------

ScreenBuffer::Line* ScreenBuffer::NewBlankLine() {
    Line* l;
    if (!freeLines_.empty()) {
        l = freeLines_.back();
        freeLines_.pop_back();
    } else {
        l = new (std::nothrow) Line;
        if (!l) {
            // No room for a line: the terminal cannot go on.
            std::_Exit(1);
        }
        ++linesAllocated_;
    }
    std::memcpy(l->characters, kSpaces, LineCells);
    std::fill(std::begin(l->colors), std::end(l->colors), defaultColors_);
    std::memset(l->attributes, defaultAttribute_, LineCells);
    return l;
}

void ScreenBuffer::AllocateSlot(int slot) {
    FreeSlot(slot);
    ring_[WrapIndex(slot)] = NewBlankLine();
    scrollDirty_ = true;
    Touch();
}

void ScreenBuffer::FreeSlot(int slot) {
    Line*& l = ring_[WrapIndex(slot)];
    if (l) {
        freeLines_.push_back(l);
        l = nullptr;
    }
}

void ScreenBuffer::MoveRow(int from, int to) {
    Line*& dst = ring_[WrapIndex(origin_ + to)];
    Line*& src = ring_[WrapIndex(origin_ + from)];
    if (&dst == &src) {
        return;
    }
    if (dst) {
        freeLines_.push_back(dst);
    }
    dst = src;
    src = nullptr;
}

// --- dirt -----------------------------------------------------------------

void ScreenBuffer::Touch() {
    if (!dirty_) {
        dirty_ = true;
        if (dirtListener_) {
            dirtListener_(dirtContext_);
        }
    }
}

void ScreenBuffer::ClearDirt() {
    if (!dirty_ && !scrollDirty_) {
        return;
    }
    dirty_ = false;
    allDirty_ = false;
    allDirtyErase_ = false;
    scrollDirty_ = false;
    scrolled_ = 0;
    for (DirtyRow& d : dirtyRows_) {
        d = DirtyRow{};
    }
}

void ScreenBuffer::InvalidateAll(bool erase) {
    allDirty_ = true;
    allDirtyErase_ = allDirtyErase_ || erase;
    Touch();
}

void ScreenBuffer::InvalidateWindowRows(int first, int count) {
    for (int r = std::max(first, 0); r < std::min(first + count, rows_); ++r) {
        dirtyRows_[r] = DirtyRow{0, static_cast<std::int16_t>(cols_ + 1)};
    }
    Touch();
}

// Screen row r shows in window row r + d, d the distance from the view to
// the origin. A view that went past the live screen gives a negative d.
static int ViewDistance(int origin, long view) {
    int d = ScreenBuffer::WrapIndex(origin - view);
    return d > ScreenBuffer::RingLines / 2 ? d - ScreenBuffer::RingLines : d;
}

void ScreenBuffer::InvalidateScreenRows(int firstRow, int lastRow) {
    if (allDirty_) {
        return;
    }
    const int d = view_ == origin_ ? 0 : ViewDistance(origin_, view_);
    InvalidateWindowRows(firstRow + d, lastRow - firstRow + 1);
}

void ScreenBuffer::InvalidateCells(int row, int from, int to) {
    if (allDirty_) {
        Touch();
        return;
    }
    const int d = view_ == origin_ ? 0 : ViewDistance(origin_, view_);
    const int w = row + d;
    if (w < 0 || w >= rows_) {
        Touch();
        return;
    }
    DirtyRow& r = dirtyRows_[w];
    if (r.from == r.to) {
        r.from = static_cast<std::int16_t>(from);
        r.to = static_cast<std::int16_t>(to);
    } else {
        r.from = static_cast<std::int16_t>(std::min<int>(r.from, from));
        r.to = static_cast<std::int16_t>(std::max<int>(r.to, to));
    }
    Touch();
}

// --- writing --------------------------------------------------------------

void ScreenBuffer::PutChars(int col, int row, const std::uint8_t* bytes, int count) {
    if (row < 0 || row > rows_ || col < 0 || col > cols_) {
        return;
    }
    if (count < 0) {
        count = 0;
    }
    if (col + count > cols_) {
        count = cols_ - col;
    }
    // origin_ is always reduced and row is at most rows_: one wrap at most.
    const int at = origin_ + row;
    Line*& slot = ring_[at < RingLines ? at : at - RingLines];
    bool fresh = false;
    if (!slot) {
        slot = NewBlankLine();
        scrollDirty_ = true;
        fresh = true;
    }
    Line& l = *slot;
    std::memcpy(l.characters + col, bytes, static_cast<std::size_t>(count));
    std::fill(l.colors + col, l.colors + col + count, currentColors_);
    std::memset(l.attributes + col, attribute_, static_cast<std::size_t>(count));
    if (fresh) {
        InvalidateCells(row, 0, cols_);
    } else if (count > 0) {
        InvalidateCells(row, col, col + count);
    }
}

void ScreenBuffer::BlankCells(int col, int row, int count) {
    PutChars(col, row, kSpaces, std::min(count, static_cast<int>(LineCells)));
}

void ScreenBuffer::WriteText(const std::uint8_t* bytes, int count) {
    if (count < 0) {
        count = 0;
    }
    while (cursor_.column + count > cols_) {
        const int n = std::max(cols_ - cursor_.column, 0);
        PutChars(cursor_.column, cursor_.row, bytes, n);
        LineFeed();
        cursor_.column = 0;
        bytes += n;
        count -= n;
    }
    PutChars(cursor_.column, cursor_.row, bytes, count);
    CursorRight(count);
}

// --- cursor ---------------------------------------------------------------

void ScreenBuffer::SetCursor(int col, int row) {
    cursor_.column = static_cast<std::int16_t>(col);
    cursor_.row = static_cast<std::int16_t>(row);
}

void ScreenBuffer::CursorUp(int n, bool scroll) {
    if (n <= 0) {
        n = 1;
    }
    // Once the region is scrolled through, further scrolls change nothing.
    int scrolls = 0;
    const int height = std::abs(regionBottom_ - regionTop_) + 1;
    for (; n > 0; --n) {
        if (regionTop_ < cursor_.row) {
            --cursor_.row;
        } else if (scroll) {
            if (scrolls++ > height) {
                break;
            }
            ScrollDown();
        } else {
            break;
        }
    }
}

void ScreenBuffer::CursorDown(int n, bool scroll) {
    if (n <= 0) {
        n = 1;
    }
    for (; n > 0; --n) {
        if (cursor_.row < regionBottom_) {
            ++cursor_.row;
        } else if (scroll) {
            if (RegionIsWholeScreen()) {
                ScrollUpTimes(n);
            } else {
                const int height = std::abs(regionBottom_ - regionTop_) + 1;
                for (int i = 0; i < std::min(n, height + 1); ++i) {
                    ScrollRegionUp();
                }
                scrollDirty_ = true;
            }
            break;
        } else {
            break;
        }
    }
}

void ScreenBuffer::CursorLeft(int n) {
    if (n <= 0) {
        n = 1;
    }
    cursor_.column = static_cast<std::int16_t>(std::max(cursor_.column - n, 0));
}

void ScreenBuffer::CursorRight(int n) {
    if (n <= 0) {
        n = 1;
    }
    cursor_.column = static_cast<std::int16_t>(std::min(cursor_.column + n, cols_));
}

void ScreenBuffer::Backspace(bool destructive) {
    CursorLeft(1);
    if (destructive) {
        BlankCells(cursor_.column, cursor_.row, 1);
    }
}

void ScreenBuffer::Tab() {
    if (cursor_.column < cols_) {
        ++cursor_.column;
        while (cursor_.column < cols_ && !TabStop(cursor_.column)) {
            ++cursor_.column;
        }
    }
}

void ScreenBuffer::LineFeed() {
    ++cursor_.row;
    if (cursor_.row > regionBottom_) {
        cursor_.row = regionBottom_;
        ScrollUp();
    }
    scrollDirty_ = true;
}

// --- scrolling ------------------------------------------------------------

void ScreenBuffer::ScrollRegionUp() {
    FreeRow(regionTop_);
    for (int r = regionTop_ + 1; r <= regionBottom_; ++r) {
        MoveRow(r, r - 1);
    }
    AllocateRow(regionBottom_);
    InvalidateScreenRows(std::min<int>(regionTop_, regionBottom_), regionBottom_);
}

void ScreenBuffer::ScrollRegionDown() {
    FreeRow(regionBottom_);
    for (int r = regionBottom_ - 1; r >= regionTop_; --r) {
        MoveRow(r, r + 1);
    }
    AllocateRow(regionTop_);
    InvalidateScreenRows(std::min<int>(regionTop_, regionBottom_), regionBottom_);
}

void ScreenBuffer::ScrollUpTimes(long n) {
    const bool liveView = view_ == origin_;
    if (n >= RingLines) {
        // Every slot has been the spare once: the whole ring is blank.
        for (int s = 0; s < RingLines; ++s) {
            AllocateSlot(s);
        }
        origin_ = WrapIndex(origin_ + n);
    } else {
        for (long i = 0; i < n; ++i) {
            origin_ = WrapIndex(origin_ + 1);
            AllocateSlot(origin_ + rows_);
        }
    }
    if (!IsHolding() && liveView && n < rows_ && !allDirty_) {
        // The view follows: what it showed moves up n rows; the rows that
        // come in at the bottom are new.
        view_ = origin_;
        scrolled_ += static_cast<int>(n);
        if (scrolled_ >= rows_) {
            InvalidateAll();
        } else {
            const int k = static_cast<int>(n);
            std::memmove(&dirtyRows_[0], &dirtyRows_[k], sizeof(DirtyRow) * (rows_ - k));
            for (int r = rows_ - k; r < rows_; ++r) {
                dirtyRows_[r] = DirtyRow{};
            }
            InvalidateWindowRows(rows_ - k, k);
        }
    } else if (!IsHolding() || n >= RingLines) {
        if (!IsHolding()) {
            view_ = origin_;
        }
        InvalidateAll();
    } else {
        // The view stays: the rows that show the screen change, and so does
        // a row whose old line was reused as the new spare.
        InvalidateScreenRows(0, rows_ - 1);
        for (long i = 0; i < n; ++i) {
            const int w = WrapIndex(origin_ - i + rows_ - view_);
            if (w < rows_) {
                InvalidateWindowRows(w, 1);
            }
        }
    }
    scrollDirty_ = true;
}

void ScreenBuffer::ScrollUp() {
    if (RegionIsWholeScreen()) {
        ScrollUpTimes(1);
    } else {
        ScrollRegionUp();
    }
    scrollDirty_ = true;
}

void ScreenBuffer::ScrollDown() {
    ScrollRegionDown();
    scrollDirty_ = true;
}

// --- erasing --------------------------------------------------------------

void ScreenBuffer::EraseToCursor() {
    BlankCells(0, cursor_.row, cursor_.column);
}

void ScreenBuffer::EraseToEndOfLine() {
    BlankCells(cursor_.column, cursor_.row, cols_ - cursor_.column);
}

void ScreenBuffer::EraseLine() {
    FreeRow(cursor_.row);
    InvalidateScreenRows(cursor_.row, cursor_.row);
    scrollDirty_ = true;
}

void ScreenBuffer::EraseToEndOfScreen() {
    EraseToEndOfLine();
    for (int r = cursor_.row + 1; r < rows_; ++r) {
        FreeRow(r);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::EraseFromStartOfScreen() {
    EraseToCursor();
    for (int r = 0; r < cursor_.row && r < rows_; ++r) {
        FreeRow(r);
    }
    InvalidateScreenRows(0, std::min<int>(cursor_.row, rows_ - 1));
    scrollDirty_ = true;
}

void ScreenBuffer::InsertLines(int n) {
    if (n <= 0) {
        return;
    }
    const int row = cursor_.row;
    // Past the region's height every further insertion gives the same lines.
    n = std::min(n, std::max(regionBottom_ - row + 1, 1));
    for (int i = 0; i < n; ++i) {
        FreeRow(regionBottom_);
        for (int r = regionBottom_ - 1; r >= row; --r) {
            MoveRow(r, r + 1);
        }
        AllocateRow(row);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::DeleteLines(int n) {
    if (n < 1) {
        return;
    }
    const int row = cursor_.row;
    n = std::min(n, std::max(regionBottom_ - row + 1, 1));
    for (int i = 0; i < n; ++i) {
        FreeRow(row);
        int r = row;
        for (; r < regionBottom_; ++r) {
            MoveRow(r + 1, r);
        }
        AllocateRow(r);
    }
    InvalidateAll();
    scrollDirty_ = true;
}

void ScreenBuffer::ClearScreen() {
    cursor_ = CursorPosition{};
    origin_ = WrapIndex(origin_ + rows_);
    if (!IsHolding()) {
        view_ = origin_;
    }
    currentColors_ = defaultColors_;
    for (int r = 0; r <= rows_; ++r) {
        AllocateRow(r);
    }
    SetScrollRegion(0, rows_ - 1);
    scrollDirty_ = true;
    InvalidateAll(true);
}

int ScreenBuffer::SetScrollRegion(int top, int bottom) {
    if (top == 0 && bottom == 0) {
        regionTop_ = 0;
        regionBottom_ = static_cast<std::uint8_t>(rows_ - 1);
    } else {
        // The bounds are bytes; what does not fit is cut, not checked.
        regionTop_ = static_cast<std::uint8_t>(top);
        regionBottom_ = static_cast<std::uint8_t>(bottom);
    }
    return 0;
}

// --- tab stops ------------------------------------------------------------

void ScreenBuffer::SetTabStop(int column, bool on) {
    if (column >= 0 && column < TabStopCount) {
        tabStops_[column] = on;
    }
}

void ScreenBuffer::ClearAllTabStops() {
    tabStops_.fill(false);
}

bool ScreenBuffer::TabStop(int column) const {
    return column >= 0 && column < TabStopCount && tabStops_[column];
}

// --- size and view --------------------------------------------------------

void ScreenBuffer::SetSize(int cols, int rows) {
    const bool whole = RegionIsWholeScreen();
    const int oldRows = rows_;
    cols_ = ClampCols(cols);
    rows_ = ClampRows(rows);
    // Rows the screen gains would show the oldest scroll-back: start them
    // blank instead.
    for (int r = oldRows + 1; r <= rows_; ++r) {
        FreeRow(r);
    }
    if (whole || regionBottom_ >= rows_) {
        SetScrollRegion(0, rows_ - 1);
    }
    cursor_.column = static_cast<std::int16_t>(std::min<int>(cursor_.column, cols_));
    cursor_.row = static_cast<std::int16_t>(std::min<int>(cursor_.row, rows_ - 1));
    InvalidateAll(true);
    scrollDirty_ = true;
}

void ScreenBuffer::SetView(long view) {
    view_ = view;
    scrollDirty_ = true;
    InvalidateAll(true);
}

} // namespace talma
